// The decimal conversion behind every layer's _wtol, so that all platforms
// agree on range: texts for -2147483648 to 4294967295 convert exactly to
// their 32-bit pattern (a process identifier above 2147483647 still names
// its process, and -1 still means an unbounded wait); beyond that range the
// value saturates at the nearer end instead of wrapping, so an oversized
// number can never alias another process.
#ifndef LAZARIX_PLATFORM_WIDE_TO_LONG_H_
#define LAZARIX_PLATFORM_WIDE_TO_LONG_H_

#include "platform/platform.h"

namespace lazarix {

// Optional leading white space (as `is_space` reports it), an optional sign,
// then decimal digits up to the first other character; 0 when there are none.
LONG WideToLong(LPCWSTR text, bool (*is_space)(WCHAR));

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_WIDE_TO_LONG_H_

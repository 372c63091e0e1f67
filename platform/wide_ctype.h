// Character classes for layers whose C runtime has no UTF-16 functions of its
// own (POSIX and the simulated device). Fixed tables rather than the C
// locale, so the program reads a command line the same way in every locale.
#ifndef LAZARIX_PLATFORM_WIDE_CTYPE_H_
#define LAZARIX_PLATFORM_WIDE_CTYPE_H_

#include "platform/platform.h"

namespace lazarix {

// The space class of the Windows runtime: tab to carriage return, space,
// and the Unicode space separators.
bool IsWideSpace(WCHAR c);
// Case mapping of ASCII and Latin-1 letters; every other unit maps to itself.
WCHAR WideToLower(WCHAR c);
WCHAR WideToUpper(WCHAR c);

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_WIDE_CTYPE_H_

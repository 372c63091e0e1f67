// Where the option scanner finds what it finds: the same two questions as
// option_scanner.h, answered with positions, for explaining a command line.
//
// The scanner asks these and keeps only the value or the flag, so the two
// can never disagree; a position is an index into the command string, which,
// behind its leading space, is also the 1-based column in the raw command line.
#ifndef LAZARIX_OPTIONS_OPTION_SIGHTING_H_
#define LAZARIX_OPTIONS_OPTION_SIGHTING_H_

#include <cstddef>

#include "options/wide_text.h"
#include "platform/platform.h"

namespace lazarix {

struct ValueSighting {
  // True when GetOptionValue returns a value: command[begin, end).
  bool found = false;
  char16_t introducer = 0;
  std::size_t option_at = 0;  // the introducer that found it
  std::size_t begin = 0;
  std::size_t end = 0;
  // An occurrence whose candidate value began with its own introducer, so
  // that introducer yielded nothing (at most one per introducer).
  std::size_t refused_count = 0;
  std::size_t refused_at[2] = {};
  char16_t refused_introducer[2] = {};
};

struct FlagSighting {
  bool found = false;
  char16_t introducer = 0;
  std::size_t at = 0;  // the introducer
};

ValueSighting SightOptionValue(Platform& platform, const WideText& command,
                               char16_t letter);
FlagSighting SightOptionFlag(Platform& platform, const WideText& command,
                             char16_t letter);

}  // namespace lazarix

#endif  // LAZARIX_OPTIONS_OPTION_SIGHTING_H_

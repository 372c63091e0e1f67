// The command string and the two questions asked of it: is a flag present,
// and what is the value of a value option.
//
// Options are single letters after " -" or " /". There is no tokenising and
// no quoting: each question scans the whole command string afresh for its one
// letter, so options may stand in any order. Both questions are pure.
#ifndef LAZARIX_OPTIONS_OPTION_SCANNER_H_
#define LAZARIX_OPTIONS_OPTION_SCANNER_H_

#include "options/wide_text.h"
#include "platform/platform.h"

namespace lazarix {

// One space followed by the raw command line, so that an option at its very
// start is found by the same " -" / " /" search as every other.
WideText BuildCommandString(const char16_t* raw_command_line);

// True when `letter` (either case) follows an introducer and is itself
// followed by a space or the end of the command string.
bool IsOptionPresent(Platform& platform, const WideText& command,
                     char16_t letter);

// The value of option `letter`: the text after "<introducer><letter> " up to
// the next space followed by the same introducer, white space trimmed. Empty
// when the option is absent or has no value. "-" wins over "/".
WideText GetOptionValue(Platform& platform, const WideText& command,
                        char16_t letter);

}  // namespace lazarix

#endif  // LAZARIX_OPTIONS_OPTION_SCANNER_H_

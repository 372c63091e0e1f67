// The single-letter grammar's door: reads a RelaunchRequest off the command
// string with the option scanner, single letter by single letter.
#ifndef LAZARIX_OPTIONS_LETTER_DOOR_H_
#define LAZARIX_OPTIONS_LETTER_DOOR_H_

#include "options/relaunch_request.h"
#include "options/wide_text.h"
#include "platform/platform.h"

namespace lazarix {

inline constexpr char16_t MissingProcessIdMessage[] =
    u"Missing -p <process id>";
inline constexpr char16_t MissingExecutableMessage[] =
    u"Missing -x <executable>";

// Fills `request` and returns null, or returns the message for a missing
// mandatory option (p is tested first). Options are asked for in the order
// p, x, t, d, f, c, a; asking is pure, as are the conversions of the
// process identifier and the time-out (`_wtol`, the time-out read as an
// unsigned count, so -1 waits without limit).
const char16_t* ReadLetterRequest(Platform& platform, const WideText& command,
                                  RelaunchRequest& request);

}  // namespace lazarix

#endif  // LAZARIX_OPTIONS_LETTER_DOOR_H_

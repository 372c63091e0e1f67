// The front door's entry: chosen by the program's entry point when the
// first argument is one of its long options; answers help and version,
// explains, reports usage errors, runs the relaunch procedure and tells its
// outcome by exit code (see front_door_text.h) and on standard error.
#ifndef LAZARIX_APP_FRONT_DOOR_ENTRY_H_
#define LAZARIX_APP_FRONT_DOOR_ENTRY_H_

#include <cstddef>

#include "platform/platform.h"

namespace lazarix {

// True when this entry takes the command line: `words` are the program's
// arguments, its name excluded.
bool TakesFrontDoor(const char16_t* const* words, std::size_t count);

// True when the front door answers `words` without a relaunch: help,
// version, an explanation or a usage error. Such a line needs nothing of
// the program's hand-over (on Windows, no copy outside the caller's job).
bool FrontDoorAnswersAlone(const char16_t* const* words, std::size_t count);

// `letter_line` is the command line that Run would be handed for the same
// arguments without the first: --explain reads the single-letter grammar
// from it. Each entry point knows how its platform's line is made.
int RunFrontDoor(Platform& platform, const char16_t* const* words,
                 std::size_t count, const char16_t* letter_line);

}  // namespace lazarix

#endif  // LAZARIX_APP_FRONT_DOOR_ENTRY_H_

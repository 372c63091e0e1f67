// The relaunch procedure as the command string asks for it: the single-letter
// grammar's door, the procedure, and the outcome as one of three messages.
#ifndef LAZARIX_RELAUNCH_RELAUNCH_APPLICATION_H_
#define LAZARIX_RELAUNCH_RELAUNCH_APPLICATION_H_

#include "options/letter_door.h"
#include "options/relaunch_request.h"
#include "options/wide_text.h"
#include "platform/platform.h"
#include "relaunch/relaunch_procedure.h"

namespace lazarix {

inline constexpr char16_t ShutdownFailedMessage[] =
    u"Process shutdown failed or timed out";
// The system could not open the process (out of descriptors or memory): it
// may still run, so nothing was started.
inline constexpr char16_t OpenFailedMessage[] =
    u"Process could not be opened; nothing was started";

// Returns null on success, or one of the four messages (see
// letter_door.h for the two of missing options). Every handle is closed
// and touch input enabled again before it returns.
const char16_t* RelaunchApplication(Platform& platform,
                                    const WideText& command);

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_RELAUNCH_APPLICATION_H_

// The relaunch procedure: checks the mandatory options, waits for the old
// process to end (terminating it on request), runs the optional command line
// and launches the executable through the shell.
#ifndef LAZARIX_RELAUNCH_RELAUNCH_APPLICATION_H_
#define LAZARIX_RELAUNCH_RELAUNCH_APPLICATION_H_

#include "options/wide_text.h"
#include "platform/platform.h"

namespace lazarix {

inline constexpr char16_t MissingProcessIdMessage[] =
    u"Missing -p <process id>";
inline constexpr char16_t MissingExecutableMessage[] =
    u"Missing -x <executable>";
inline constexpr char16_t ShutdownFailedMessage[] =
    u"Process shutdown failed or timed out";

// The shutdown wait when option t has no value.
inline constexpr DWORD DefaultTimeoutMs = 2000;
// Exit code given to a terminated process: "TERM" in little-endian bytes.
inline constexpr UINT TerminationExitCode = 0x4D524554;
// How long a terminated process is given to be gone: termination completes
// asynchronously, and the successor must not race its predecessor's locks,
// ports and files.
inline constexpr DWORD TerminationWaitMs = 5000;

// Returns null on success, or one of the three messages above. Every handle
// is closed and touch input enabled again before it returns.
const char16_t* RelaunchApplication(Platform& platform,
                                    const WideText& command);

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_RELAUNCH_APPLICATION_H_

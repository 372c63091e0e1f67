// --explain: how Lazarix reads a command line, in either grammar, and what
// the run would then do. Nothing is waited for, terminated or started.
#ifndef LAZARIX_APP_EXPLANATION_H_
#define LAZARIX_APP_EXPLANATION_H_

#include "options/front_door.h"
#include "options/wide_text.h"
#include "platform/platform.h"

namespace lazarix {

// The single-letter grammar's reading of the command string, with its traps
// shown: a flag or option found inside another option's value, and an
// option whose value counts as none because it begins with the introducer.
WideText ExplainLetterOptions(Platform& platform, const WideText& command);

// The front door's reading of its arguments (one that is no usage error);
// arguments are numbered from 1. Then the facts a run would meet now:
// whether the named process runs, where the executable resolves and whether
// it can be started. The process is opened and closed, never waited for.
WideText ExplainFrontDoor(Platform& platform, const FrontDoorReading& reading);

}  // namespace lazarix

#endif  // LAZARIX_APP_EXPLANATION_H_

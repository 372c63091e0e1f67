// The optional stage between the end of the old process and the launch of
// the new one: runs option c's command line through the command interpreter
// and waits, without limit, until the interpreter has finished.
#ifndef LAZARIX_RELAUNCH_COMMAND_STAGE_H_
#define LAZARIX_RELAUNCH_COMMAND_STAGE_H_

#include "options/wide_text.h"
#include "platform/platform.h"

namespace lazarix {

// Nothing in this stage is reported: a failed launch, or one that hands back
// no process, goes straight on.
void RunCommandStage(Platform& platform, const WideText& command);

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_COMMAND_STAGE_H_

// The optional stage between the end of the old process and the launch of
// the new one: runs a command line through the command interpreter and
// waits, without limit, until the interpreter has finished.
#ifndef LAZARIX_RELAUNCH_COMMAND_STAGE_H_
#define LAZARIX_RELAUNCH_COMMAND_STAGE_H_

#include "options/wide_text.h"
#include "platform/platform.h"
#include "relaunch/relaunch_reporter.h"

namespace lazarix {

// What became of a command.
struct CommandResult {
  bool started = false;
  // The interpreter's exit code, when it was asked for and could be read.
  bool exit_code_known = false;
  DWORD exit_code = 0;

  // Cannot run, exited non-zero or was killed. A command whose exit code
  // was not asked for counts as succeeded once started.
  bool failed() const { return !started || (exit_code_known && exit_code); }
};

// Runs `command_text`, which is not empty, and tells `reporter` how it
// went. The result's exit code is kept when `want_exit_code`.
CommandResult RunCommand(Platform& platform, const WideText& command_text,
                         bool want_exit_code, RelaunchReporter& reporter);

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_COMMAND_STAGE_H_

#include "relaunch/command_stage.h"

#include "relaunch/launch_record.h"
#include "relaunch/process_handle.h"

namespace lazarix {

CommandResult RunCommand(Platform& platform, const WideText& command_text,
                         bool want_exit_code, RelaunchReporter& reporter) {
  CommandResult result;
  CommandRun run;
  // Lives until the stage ends, so it outlives the launch.
  const WideText parameters = WideText::Concat(u"/c ", command_text.view());
  LaunchRecord record(u"Cmd", parameters.c_str(), /*allow_error_ui=*/true);
  // Replaces the composed mask: the shell must hand back the interpreter.
  record.info().fMask = SEE_MASK_NOCLOSEPROCESS;
  run.started = record.Launch(platform);
  result.started = run.started;
  if (!run.started || record.info().hProcess == nullptr) {
    // Started without its process: it cannot be waited for, and a caller
    // that stops on a failure cannot rule one out.
    if (run.started && want_exit_code) {
      result.exit_code_known = true;
      result.exit_code = STILL_ACTIVE;
    }
    reporter.RanCommand(command_text, run);
    return result;
  }
  run.waited = true;

  ProcessHandle interpreter(platform);
  interpreter.Adopt(record.info().hProcess);
  interpreter.Wait(INFINITE);
  DWORD code = 0;
  if (platform.GetExitCodeProcess(interpreter.get(), &code) &&
      code != STILL_ACTIVE) {
    run.exit_code_known = true;
    run.exit_code = code;
  }
  reporter.RanCommand(command_text, run);
  if (want_exit_code) {
    // Unknown, the failure cannot be ruled out, and the caller asked to
    // stop on one.
    result.exit_code_known = true;
    result.exit_code = run.exit_code_known ? run.exit_code : STILL_ACTIVE;
  }
  return result;
}

}  // namespace lazarix

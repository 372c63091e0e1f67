#include "relaunch/command_stage.h"

#include "options/option_scanner.h"
#include "options/text_builder.h"
#include "relaunch/launch_record.h"
#include "relaunch/process_handle.h"

namespace lazarix {

void RunCommandStage(Platform& platform, const WideText& command) {
  const WideText command_text = GetOptionValue(platform, command, u'c');
  if (command_text.empty()) return;
  StepLog log(platform);
  RunCommand(platform, command_text, /*want_exit_code=*/false, log);
}

CommandResult RunCommand(Platform& platform, const WideText& command_text,
                         bool want_exit_code, StepLog& log) {
  CommandResult result;
  TextBuilder line;
  // Lives until the stage ends, so it outlives the launch.
  const WideText parameters = WideText::Concat(u"/c ", command_text.view());
  LaunchRecord record(u"Cmd", parameters.c_str(), /*allow_error_ui=*/true);
  // Replaces the composed mask: the shell must hand back the interpreter.
  record.info().fMask = SEE_MASK_NOCLOSEPROCESS;
  const bool launched = record.Launch(platform);
  if (!launched || record.info().hProcess == nullptr) {
    result.started = launched;
    // Started without its process: it cannot be waited for, and a caller
    // that stops on a failure cannot rule one out.
    if (launched && want_exit_code) {
      result.exit_code_known = true;
      result.exit_code = STILL_ACTIVE;
    }
    if (log.enabled()) {
      line.Add("command: ").Quoted(command_text.view());
      line.Add(launched ? " started without its process, not waited for"
                        : " could not be started");
      log.Write(line);
    }
    return result;
  }
  result.started = true;

  ProcessHandle interpreter(platform);
  interpreter.Adopt(record.info().hProcess);
  interpreter.Wait(INFINITE);
  if (want_exit_code || log.enabled()) {
    DWORD code = 0;
    if (platform.GetExitCodeProcess(interpreter.get(), &code) &&
        code != STILL_ACTIVE) {
      result.exit_code_known = true;
      result.exit_code = code;
    }
  }
  if (log.enabled()) {
    line.Add("command: ").Quoted(command_text.view());
    if (result.exit_code_known)
      line.Add(" exited with code ").Number(result.exit_code);
    else
      line.Add(" finished, exit code unknown");
    log.Write(line);
  }
  if (want_exit_code && !result.exit_code_known) {
    // The failure cannot be ruled out, and the caller asked to stop on one.
    result.exit_code_known = true;
    result.exit_code = STILL_ACTIVE;
  }
  return result;
}

}  // namespace lazarix

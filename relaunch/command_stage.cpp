#include "relaunch/command_stage.h"

#include "options/option_scanner.h"
#include "relaunch/launch_record.h"
#include "relaunch/process_handle.h"

namespace lazarix {

void RunCommandStage(Platform& platform, const WideText& command) {
  const WideText command_text = GetOptionValue(platform, command, u'c');
  if (command_text.empty()) return;

  // Lives until the stage ends, so it outlives the launch.
  const WideText parameters = WideText::Concat(u"/c ", command_text.view());
  LaunchRecord record(u"Cmd", parameters.c_str(), /*allow_error_ui=*/true);
  // Replaces the composed mask: the shell must hand back the interpreter.
  record.info().fMask = SEE_MASK_NOCLOSEPROCESS;
  if (!record.Launch(platform) || record.info().hProcess == nullptr) return;

  ProcessHandle interpreter(platform);
  interpreter.Adopt(record.info().hProcess);
  interpreter.Wait(INFINITE);
}

}  // namespace lazarix

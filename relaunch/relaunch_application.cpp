#include "relaunch/relaunch_application.h"

#include "options/option_scanner.h"
#include "relaunch/command_stage.h"
#include "relaunch/launch_record.h"
#include "relaunch/process_handle.h"
#include "relaunch/touch_lock.h"

namespace lazarix {
namespace {

// Waits for the old process and terminates it when asked to. False when it
// is still running and termination was not requested.
//
// The touch lock is made before the process handle, so on every way out the
// handle is closed first and touch input is enabled right after.
bool ShutDownProcess(Platform& platform, const WideText& command,
                     const WideText& process_id_text, DWORD timeout_ms) {
  TouchLock touch_lock(platform);
  if (IsOptionPresent(platform, command, u'd'))
    touch_lock.Acquire(CLSID_TouchLock);

  const auto process_id =
      static_cast<DWORD>(platform._wtol(process_id_text.c_str()));
  // A process that cannot be opened counts as already ended.
  ProcessHandle process = ProcessHandle::Open(platform, process_id);
  // Held, ended or refused: the caller no longer needs to stay alive.
  platform.SignalArmed();
  if (process && !process.Wait(timeout_ms)) {
    if (!IsOptionPresent(platform, command, u'f')) return false;
    // A refused termination is not noticed, and there is nothing to wait
    // for. The second wait's result changes nothing either: the launch
    // follows it in every case, with the touch lock still held until then.
    if (platform.TerminateProcess(process.get(), TerminationExitCode))
      process.Wait(TerminationWaitMs);
  }
  return true;
}

}  // namespace

const char16_t* RelaunchApplication(Platform& platform,
                                    const WideText& command) {
  const WideText process_id_text = GetOptionValue(platform, command, u'p');
  if (process_id_text.empty()) return MissingProcessIdMessage;
  const WideText executable = GetOptionValue(platform, command, u'x');
  if (executable.empty()) return MissingExecutableMessage;

  DWORD timeout_ms = DefaultTimeoutMs;
  const WideText timeout_text = GetOptionValue(platform, command, u't');
  // Read as an unsigned count, so -1 waits without limit.
  if (!timeout_text.empty())
    timeout_ms = static_cast<DWORD>(platform._wtol(timeout_text.c_str()));

  if (!ShutDownProcess(platform, command, process_id_text, timeout_ms))
    return ShutdownFailedMessage;

  RunCommandStage(platform, command);

  // A failed launch is left to the shell's own error UI.
  const WideText arguments = GetOptionValue(platform, command, u'a');
  LaunchRecord(executable.c_str(), arguments.c_str(), /*allow_error_ui=*/true)
      .Launch(platform);
  return nullptr;
}

}  // namespace lazarix

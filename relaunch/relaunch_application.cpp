#include "relaunch/relaunch_application.h"

#include "relaunch/step_log_reporter.h"

namespace lazarix {

const char16_t* RelaunchApplication(Platform& platform,
                                    const WideText& command) {
  RelaunchRequest request;
  if (const char16_t* missing = ReadLetterRequest(platform, command, request)) {
    StepLogReporter(platform).StoppedForMissing(missing);
    return missing;
  }
  // Launch failures are left to the shell's own error UI, and a failing
  // command goes on to the launch: only the shutdown is reported, and a
  // process the system could not open.
  switch (RunRelaunch(platform, request).outcome) {
    case RelaunchOutcome::kNotEnded:
      return ShutdownFailedMessage;
    case RelaunchOutcome::kOpenFailed:
      return OpenFailedMessage;
    default:
      return nullptr;
  }
}

}  // namespace lazarix

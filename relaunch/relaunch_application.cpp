#include "relaunch/relaunch_application.h"

namespace lazarix {

const char16_t* RelaunchApplication(Platform& platform,
                                    const WideText& command) {
  RelaunchRequest request;
  if (const char16_t* missing =
          ReadSpecifiedRequest(platform, command, request))
    return missing;
  // Launch failures are left to the shell's own error UI, and a failing
  // command goes on to the launch: only the shutdown is reported.
  if (RunRelaunch(platform, request).outcome == RelaunchOutcome::kNotEnded)
    return ShutdownFailedMessage;
  return nullptr;
}

}  // namespace lazarix

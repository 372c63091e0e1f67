#include "relaunch/relaunch_application.h"

#include <string_view>

#include "options/text_builder.h"
#include "relaunch/step_log.h"

namespace lazarix {

const char16_t* RelaunchApplication(Platform& platform,
                                    const WideText& command) {
  RelaunchRequest request;
  if (const char16_t* missing = ReadLetterRequest(platform, command, request)) {
    StepLog log(platform);
    if (log.enabled()) {
      TextBuilder line;
      line.Add("stopped: ").Add(std::u16string_view(missing));
      log.Write(line);
    }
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

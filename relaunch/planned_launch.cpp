#include "relaunch/planned_launch.h"

#include "relaunch/argument_quoting.h"
#include "relaunch/launch_record.h"

namespace lazarix {

PlannedLaunch::PlannedLaunch(const RelaunchRequest& request)
    : request_(request),
      words_(request.argument_words.size() + 1),
      command_line_(QuoteCommandLine(request.argument_words)) {
  const WideWords& words = request.argument_words;
  for (std::size_t i = 0; i < words.size(); ++i) words_[i] = words[i].c_str();
}

DWORD PlannedLaunch::Plan(Platform& platform) {
  if (!request_.has_words) return ERROR_SUCCESS;
  // A plan made again (after a roll-back) keeps nothing of the last one.
  plan_ = LaunchPlan();
  return platform.CheckExecutable(
      request_.executable.c_str(), words_.data(),
      static_cast<DWORD>(request_.argument_words.size()), command_line_.c_str(),
      plan_);
}

DWORD PlannedLaunch::LaunchPlanned(Platform& platform, DWORD* process_id) {
  return platform.LaunchExecutable(
      plan_, words_.data(), static_cast<DWORD>(request_.argument_words.size()),
      command_line_.c_str(), process_id);
}

bool PlannedLaunch::LaunchThroughShell(Platform& platform) {
  return LaunchRecord(request_.executable.c_str(),
                      request_.argument_text.c_str(),
                      /*allow_error_ui=*/true)
      .Launch(platform);
}

}  // namespace lazarix

// PlannedLaunch: the successor's launch as a request asks for it, planned
// before it is started. With argument words the platform answers how it
// would start the executable (its CheckExecutable: the file found, directly
// or through cmd.exe, or why not), and the launch starts what that plan
// says, so the check, --explain, the messages and the launch never
// disagree. With argument text the launch goes to the shell, which has no
// check and tells the user itself about a failure.
#ifndef LAZARIX_RELAUNCH_PLANNED_LAUNCH_H_
#define LAZARIX_RELAUNCH_PLANNED_LAUNCH_H_

#include "options/relaunch_request.h"
#include "options/wide_text.h"
#include "platform/launch_plan.h"
#include "platform/owned_array.h"
#include "platform/platform.h"

namespace lazarix {

class PlannedLaunch {
 public:
  // `request` outlives this object.
  explicit PlannedLaunch(const RelaunchRequest& request);
  PlannedLaunch(const PlannedLaunch&) = delete;
  PlannedLaunch& operator=(const PlannedLaunch&) = delete;

  // Asks the platform for the plan, afresh each time, or plans the shell's
  // launch without asking anything; starts nothing. Returns the plan's
  // error.
  DWORD Plan(Platform& platform);
  // The plan; through the shell until Plan is called.
  const LaunchPlan& plan() const { return plan_; }

  // Starts what a successful plan says, with the words: ERROR_SUCCESS and
  // the new process's identifier, or the platform's error.
  DWORD LaunchPlanned(Platform& platform, DWORD* process_id);
  // Hands the executable and the argument text to the shell; true when it
  // accepted them.
  bool LaunchThroughShell(Platform& platform);

 private:
  const RelaunchRequest& request_;
  // Null-terminated pointers into the request's words, and the same words
  // quoted; both empty of words for a request with argument text.
  OwnedArray<LPCWSTR> words_;
  WideText command_line_;
  LaunchPlan plan_;
};

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_PLANNED_LAUNCH_H_

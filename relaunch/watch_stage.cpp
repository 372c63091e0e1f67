/*
 * Runs the --expect-running watch on the launched successor. When the successor ends within the
 * watch, the stage either records kEndedAtOnce, or runs the --rollback command. It then plans and
 * launches the executable again through the same PlannedLaunch and watches that instance once.
 * Otherwise the outcome stays kLaunched.
 */
#include "relaunch/watch_stage.h"

#include "relaunch/command_stage.h"

namespace lazarix {
namespace {

// Watches the instance; true when it ended within the watch.
bool EndedAtOnce(Platform& platform, const RelaunchRequest& request,
                 DWORD process_id, ProcessEnd& end,
                 RelaunchReporter& reporter) {
  // Only WAIT_OBJECT_0 counts as ended. WAIT_TIMEOUT and WAIT_FAILED both leave the instance taken
  // as running.
  const DWORD result =
      platform.WatchLaunched(process_id, request.expect_running_ms, &end);
  reporter.Watched(process_id, request.expect_running_ms, result, end);
  return result == WAIT_OBJECT_0;
}

RollbackFailure RollBack(Platform& platform, const RelaunchRequest& request,
                         PlannedLaunch& launch, RelaunchResult& result,
                         RelaunchReporter& reporter) {
  reporter.RollingBack(request.rollback);
  const CommandResult command =
      RunCommand(platform, request.rollback, /*want_exit_code=*/true, reporter);
  // The roll-back records whether its command started, and its exit code. STILL_ACTIVE stands for
  // a code that could not be read.
  if (command.failed()) {
    result.rollback_started = command.started;
    result.rollback_exit_code =
        command.exit_code_known ? command.exit_code : STILL_ACTIVE;
    return RollbackFailure::kCommand;
  }
  // The command may have changed the file: it is planned again.
  DWORD error = launch.Plan(platform);
  reporter.Checked(request, launch.plan());
  DWORD process_id = 0;
  // A plan error skips the launch. Launched then reports that error with process_id 0.
  if (error == ERROR_SUCCESS)
    error = launch.LaunchPlanned(platform, &process_id);
  reporter.Launched(request, error, process_id);
  if (error != ERROR_SUCCESS) {
    result.launch_error = error;
    const std::u16string_view interpreter = launch.plan().interpreter();
    result.interpreter = WideText(interpreter.data(), interpreter.size());
    return RollbackFailure::kLaunch;
  }
  // From here, successor_id names the instance started again, even if it ends within its own
  // watch.
  result.successor_id = process_id;
  if (EndedAtOnce(platform, request, process_id, result.rollback_end, reporter))
    return RollbackFailure::kEndedAgain;
  return RollbackFailure::kNone;
}

}  // namespace

void WatchSuccessor(Platform& platform, const RelaunchRequest& request,
                    PlannedLaunch& launch, RelaunchResult& result,
                    RelaunchReporter& reporter) {
  if (!EndedAtOnce(platform, request, result.successor_id, result.watched_end,
                   reporter))
    return;
  // watched_id is set before RollBack can overwrite successor_id, so the first successor stays
  // recorded.
  result.watched_id = result.successor_id;
  if (request.rollback.empty()) {
    result.outcome = RelaunchOutcome::kEndedAtOnce;
    return;
  }
  result.rollback_failure =
      RollBack(platform, request, launch, result, reporter);
  // RolledBack is reported on every roll-back path. It reports running only when no failure was
  // recorded.
  const bool running = result.rollback_failure == RollbackFailure::kNone;
  reporter.RolledBack(running);
  result.outcome =
      running ? RelaunchOutcome::kRolledBack : RelaunchOutcome::kRollbackFailed;
}

}  // namespace lazarix

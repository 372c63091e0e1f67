#include "relaunch/relaunch_procedure.h"

#include <optional>

#include "relaunch/command_stage.h"
#include "relaunch/planned_launch.h"
#include "relaunch/process_handle.h"
#include "relaunch/step_log_reporter.h"
#include "relaunch/touch_lock.h"
#include "relaunch/watch_stage.h"

namespace lazarix {
namespace {

// Ends the process after its wait ran out: asks it to close first when the
// request says so, then terminates it and waits for it to be gone. A
// refused termination is not waited for, and the second wait's result
// changes nothing: the launch follows it in every case.
void Terminate(Platform& platform, const RelaunchRequest& request,
               ProcessHandle& process, RelaunchReporter& reporter) {
  if (request.graceful) {
    const bool asked = platform.RequestClose(process.get()) != FALSE;
    reporter.AskedToClose(asked);
    if (asked || request.grace_ms != 0) {
      const bool ended = process.Wait(request.grace_ms);
      reporter.Waited(WaitStep::kGrace, request.grace_ms, ended);
      if (ended) return;
    }
  }
  const bool terminated =
      platform.TerminateProcess(process.get(), TerminationExitCode) != FALSE;
  reporter.Terminated(terminated);
  if (!terminated) return;
  reporter.Waited(WaitStep::kTermination, TerminationWaitMs,
                  process.Wait(TerminationWaitMs));
}

// Waits for the old process and terminates it when asked to. Returns how
// the shutdown went: ended (no stop), or why the relaunch stops. Open
// failures and thread identifiers stop before anything is held, and
// without arming: the caller must not let go of a process nobody holds.
//
// The touch lock is made before the process handle, so on every way out the
// handle is closed first and touch input is enabled right after.
std::optional<RelaunchStop> ShutDownProcess(Platform& platform,
                                            const RelaunchRequest& request,
                                            RelaunchReporter& reporter,
                                            DWORD* open_error) {
  TouchLock touch_lock(platform);
  if (request.touch_lock) touch_lock.Acquire(CLSID_TouchLock);

  // A process that is gone, refused or not the one meant counts as already
  // ended; any other failure to open it stops here.
  OpenVerdict verdict;
  ProcessHandle process =
      ProcessHandle::Open(platform, request.process_id, &verdict, open_error);
  // Reported first, so the log never shows a caller let go before its
  // process was held.
  reporter.Opened(request, verdict, *open_error);
  if (verdict == OpenVerdict::kError) return RelaunchStop::kOpenFailed;
  if (verdict == OpenVerdict::kThread && request.thread_id_stops)
    return RelaunchStop::kNotAProcess;
  // Held, ended or refused: the caller no longer needs to stay alive.
  if (platform.SignalArmed() == FALSE) return RelaunchStop::kCallerGone;
  if (!process) return std::nullopt;
  const bool ended = process.Wait(request.timeout_ms);
  reporter.Waited(WaitStep::kWait, request.timeout_ms, ended);
  if (ended) return std::nullopt;
  if (!request.force) return RelaunchStop::kNotEnded;
  Terminate(platform, request, process, reporter);
  return std::nullopt;
}

RelaunchOutcome OutcomeOf(RelaunchStop stop) {
  switch (stop) {
    case RelaunchStop::kNotEnded:
      return RelaunchOutcome::kNotEnded;
    case RelaunchStop::kCallerGone:
      return RelaunchOutcome::kCallerGone;
    case RelaunchStop::kOpenFailed:
      return RelaunchOutcome::kOpenFailed;
    case RelaunchStop::kNotAProcess:
      return RelaunchOutcome::kNotAProcess;
    case RelaunchStop::kCommandFailed:
      return RelaunchOutcome::kCommandFailed;
    case RelaunchStop::kBeforeHandOver:
      break;
  }
  return RelaunchOutcome::kLaunched;
}

// A launch error's outcome, with the first word its plan refused.
void FailLaunch(DWORD error, const LaunchPlan& plan, RelaunchResult& result) {
  result.launch_error = error;
  result.outcome = error == ERROR_FILE_NOT_FOUND ? RelaunchOutcome::kNotFound
                                                 : RelaunchOutcome::kCannotRun;
  if (const LaunchRefusal* refusal = plan.WordRefusal())
    result.word_refusal = *refusal;
  const std::u16string_view interpreter = plan.interpreter();
  result.interpreter = WideText(interpreter.data(), interpreter.size());
}

// The executable's plan, reported. False when it cannot be started.
bool CheckExecutable(Platform& platform, const RelaunchRequest& request,
                     PlannedLaunch& launch, RelaunchResult& result,
                     RelaunchReporter& reporter) {
  const DWORD error = launch.Plan(platform);
  reporter.Checked(request, launch.plan());
  if (error == ERROR_SUCCESS) return true;
  FailLaunch(error, launch.plan(), result);
  return false;
}

bool CheckInterpreter(Platform& platform, RelaunchResult& result,
                      RelaunchReporter& reporter) {
  const DWORD error = platform.CheckInterpreter();
  reporter.CheckedInterpreter(error);
  if (error == ERROR_SUCCESS) return true;
  result.outcome = RelaunchOutcome::kNoInterpreter;
  result.launch_error = error;
  return false;
}

// Runs the request's command. False when its failure stops the relaunch.
bool RunRequestCommand(Platform& platform, const RelaunchRequest& request,
                       RelaunchResult& result, RelaunchReporter& reporter) {
  const CommandResult command = RunCommand(
      platform, request.command,
      request.command_failure_stops || request.command_failure_reported,
      reporter);
  if (!command.failed()) return true;
  result.command_failed = true;
  result.command_started = command.started;
  result.command_exit_code = command.exit_code;
  if (request.command_failure_stops) return false;
  if (request.command_failure_reported) reporter.WentOnAfterFailedCommand();
  return true;
}

}  // namespace

RelaunchResult RunRelaunch(Platform& platform, const RelaunchRequest& request,
                           RelaunchReporter& reporter) {
  reporter.Requested(request);
  RelaunchResult result;
  PlannedLaunch launch(request);
  const bool shell = !request.has_words;

  // What can be checked before the caller lets go is checked now. A command
  // may put the executable in place, so the executable waits for it; the
  // shell's launch has no check.
  if (request.check_first) {
    const bool ready = !request.command.empty()
                           ? CheckInterpreter(platform, result, reporter)
                           : shell || CheckExecutable(platform, request, launch,
                                                      result, reporter);
    if (!ready) {
      reporter.Stopped(request, RelaunchStop::kBeforeHandOver);
      return result;
    }
  }

  if (const std::optional<RelaunchStop> stop =
          ShutDownProcess(platform, request, reporter, &result.open_error)) {
    // Armed unless the caller could not be let go.
    result.armed = *stop == RelaunchStop::kNotEnded;
    reporter.Stopped(request, *stop);
    result.outcome = OutcomeOf(*stop);
    return result;
  }
  result.armed = true;

  if (!request.command.empty() &&
      !RunRequestCommand(platform, request, result, reporter)) {
    reporter.Stopped(request, RelaunchStop::kCommandFailed);
    result.outcome = RelaunchOutcome::kCommandFailed;
    return result;
  }

  if (shell) {
    reporter.LaunchedThroughShell(request, launch.LaunchThroughShell(platform));
    return result;
  }
  // Checked before the hand-over unless a command came between.
  const bool checked = request.check_first && request.command.empty();
  if (!checked && !CheckExecutable(platform, request, launch, result, reporter))
    return result;
  const DWORD error = launch.LaunchPlanned(platform, &result.successor_id);
  if (error != ERROR_SUCCESS) {
    result.successor_id = 0;
    FailLaunch(error, launch.plan(), result);
  }
  reporter.Launched(request, error, result.successor_id);
  if (error == ERROR_SUCCESS && request.expect_running)
    WatchSuccessor(platform, request, launch, result, reporter);
  return result;
}

RelaunchResult RunRelaunch(Platform& platform, const RelaunchRequest& request) {
  StepLogReporter reporter(platform);
  return RunRelaunch(platform, request, reporter);
}

}  // namespace lazarix

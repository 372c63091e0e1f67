// The relaunch procedure: waits for the old process to end (asking it to
// close and terminating it on request), runs the optional command line and
// launches the successor, as one RelaunchRequest describes, and tells
// exactly how it went: each step to a RelaunchReporter as it happens, the
// outcome in the result.
#ifndef LAZARIX_RELAUNCH_RELAUNCH_PROCEDURE_H_
#define LAZARIX_RELAUNCH_RELAUNCH_PROCEDURE_H_

#include "options/relaunch_request.h"
#include "options/wide_text.h"
#include "platform/launch_plan.h"
#include "platform/platform.h"
#include "relaunch/relaunch_reporter.h"

namespace lazarix {

// Exit code given to a terminated process: "TERM" in little-endian bytes.
inline constexpr UINT TerminationExitCode = 0x4D524554;
// How long a terminated process is given to be gone: termination completes
// asynchronously, and the successor must not race its predecessor's locks,
// ports and files.
inline constexpr DWORD TerminationWaitMs = 5000;

enum class RelaunchOutcome {
  // The successor was launched; for a launch through the shell, the shell
  // accepted it (or failed and told the user itself).
  kLaunched,
  // The old process did not end in time and termination was not requested.
  kNotEnded,
  // The old process could not be opened for want of the system's resources
  // and may still run: nothing was held, signalled or started.
  kOpenFailed,
  // The identifier names a thread, and the request stops on that: nothing
  // was held, signalled or started.
  kNotAProcess,
  // The command failed, and the request stops on that.
  kCommandFailed,
  // The executable, launched by itself, was not found.
  kNotFound,
  // The executable exists but cannot be run.
  kCannotRun,
  // The command's interpreter is missing or cannot be run (launch_error
  // says which); checked first, so nothing was done.
  kNoInterpreter,
  // The caller gave up before the program was armed: nothing was done.
  kCallerGone,
  // --expect-running: the successor ended within the watch (`watched_end`),
  // and no roll-back was asked for.
  kEndedAtOnce,
  // --rollback: the successor ended within the watch, the roll-back ran, and
  // the instance started after it (`successor_id`) ran through its watch.
  kRolledBack,
  // --rollback: the successor ended within the watch, and the roll-back
  // failed as `rollback_failure` says.
  kRollbackFailed,
};

// Where a roll-back failed.
enum class RollbackFailure {
  kNone,
  kCommand,     // its command failed
  kLaunch,      // the executable could not be started again (`launch_error`)
  kEndedAgain,  // the instance started again ended within the watch too
};

struct RelaunchResult {
  RelaunchOutcome outcome = RelaunchOutcome::kLaunched;
  // The successor, when its identifier is known; 0 otherwise.
  DWORD successor_id = 0;
  // False when the relaunch ended before the caller was let go: the named
  // process was neither held nor signalled, and nothing was started.
  bool armed = false;
  // The command failed: it stopped the relaunch (kCommandFailed) or, when
  // its failure does not stop it, the relaunch went on.
  bool command_failed = false;
  // For a failed command: the interpreter's exit code, or STILL_ACTIVE when
  // it could not be read; `command_started` is false when it never ran.
  bool command_started = false;
  DWORD command_exit_code = 0;
  // For kNotFound, kCannotRun and kNoInterpreter: the platform's error.
  DWORD launch_error = ERROR_SUCCESS;
  // For kOpenFailed: the platform's error.
  DWORD open_error = ERROR_SUCCESS;
  // For kCannotRun: the first argument word the launch's plan refused, if
  // any (reason null when none).
  LaunchRefusal word_refusal = {0, nullptr};
  // For kNotFound and kCannotRun: the interpreter the executable names,
  // when the error lies with it; empty otherwise.
  WideText interpreter;
  // For kEndedAtOnce, kRolledBack and kRollbackFailed: the successor first
  // watched and how it ended.
  DWORD watched_id = 0;
  ProcessEnd watched_end;
  RollbackFailure rollback_failure = RollbackFailure::kNone;
  // For kCommand: whether the roll-back's command ran, and its exit code
  // (STILL_ACTIVE when it could not be read).
  bool rollback_started = false;
  DWORD rollback_exit_code = 0;
  // For kEndedAgain: how the instance started again ended.
  ProcessEnd rollback_end;
};

// Every handle is closed and touch input enabled again before it returns.
RelaunchResult RunRelaunch(Platform& platform, const RelaunchRequest& request,
                           RelaunchReporter& reporter);
// The same, told to the step log.
RelaunchResult RunRelaunch(Platform& platform, const RelaunchRequest& request);

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_RELAUNCH_PROCEDURE_H_

// RelaunchReporter: what the relaunch procedure tells as it goes, one call
// per step, in the order the steps happen, with what each step met. The
// procedure composes no text; a reporter decides what to make of an event
// (StepLogReporter writes the step log's line), as a build loop tells a
// status printer what happened and leaves the printing to it.
#ifndef LAZARIX_RELAUNCH_RELAUNCH_REPORTER_H_
#define LAZARIX_RELAUNCH_RELAUNCH_REPORTER_H_

#include "options/relaunch_request.h"
#include "options/wide_text.h"
#include "platform/launch_plan.h"
#include "platform/platform.h"
#include "relaunch/process_handle.h"

namespace lazarix {

// Which wait on the old process ended or ran out.
enum class WaitStep {
  kWait,         // the request's time-out
  kGrace,        // after it was asked to close
  kTermination,  // for a terminated process to be gone
};

// Why the relaunch stopped before its launch.
enum class RelaunchStop {
  kBeforeHandOver,  // the check refused it: nothing held or started
  kNotEnded,
  kCallerGone,
  kOpenFailed,
  kNotAProcess,
  kCommandFailed,
};

// How a command went, as far as the interpreter told.
struct CommandRun {
  bool started = false;
  // The shell handed back the interpreter, which was waited for.
  bool waited = false;
  bool exit_code_known = false;
  DWORD exit_code = 0;
};

class RelaunchReporter {
 public:
  virtual void Requested(const RelaunchRequest& request) = 0;
  // The executable's plan, whether it can be started or not.
  virtual void Checked(const RelaunchRequest& request,
                       const LaunchPlan& plan) = 0;
  // ERROR_SUCCESS, or why the command's interpreter cannot be started.
  virtual void CheckedInterpreter(DWORD error) = 0;
  // `error` is the platform's when the verdict is kError.
  virtual void Opened(const RelaunchRequest& request, OpenVerdict verdict,
                      DWORD error) = 0;
  virtual void Waited(WaitStep step, DWORD milliseconds, bool ended) = 0;
  virtual void AskedToClose(bool sent) = 0;
  virtual void Terminated(bool done) = 0;
  virtual void RanCommand(const WideText& command, const CommandRun& run) = 0;
  // The command failed, is reported, and the launch follows all the same.
  virtual void WentOnAfterFailedCommand() = 0;
  virtual void LaunchedThroughShell(const RelaunchRequest& request,
                                    bool accepted) = 0;
  // The plan started: ERROR_SUCCESS and the successor, or the error.
  virtual void Launched(const RelaunchRequest& request, DWORD error,
                        DWORD process_id) = 0;
  virtual void Stopped(const RelaunchRequest& request, RelaunchStop why) = 0;
  // --expect-running: the watch of `process_id` for `milliseconds` gave
  // `result` (WAIT_TIMEOUT: still running; WAIT_OBJECT_0: ended as `end`
  // says; WAIT_FAILED: could not be watched).
  virtual void Watched(DWORD process_id, DWORD milliseconds, DWORD result,
                       const ProcessEnd& end) = 0;
  // --rollback: the successor ended at once, and `command` runs now.
  virtual void RollingBack(const WideText& command) = 0;
  // How the roll-back ended: the instance started again runs, or not.
  virtual void RolledBack(bool running) = 0;

 protected:
  ~RelaunchReporter() = default;
};

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_RELAUNCH_REPORTER_H_

/*
 * Turns each relaunch event into one step-log line. Every method first checks whether the log is
 * enabled, and returns at once if it is not, so nothing is composed without a log. Otherwise it
 * builds the line in the StepLog's single shared TextBuilder and ends with log_.Write(), which
 * hands the line to the platform and empties the builder for the next event. Fixed texts go
 * through Write and WritePrefixed. The tables in Opened, Waited and Stopped are indexed by enum
 * value, so their order must follow OpenVerdict, WaitStep and RelaunchStop.
 */
#include "relaunch/step_log_reporter.h"

#include "options/text_builder.h"
#include "relaunch/outcome_wording.h"

namespace lazarix {
namespace {

// Shared head of the Launched and LaunchedThroughShell lines. It returns the builder so the caller
// can chain the rest of the line.
TextBuilder& AddLaunchHead(TextBuilder& line, const RelaunchRequest& request) {
  return line.Add("launch: ").Quoted(request.executable.view());
}

}  // namespace

// Passes empty text, so fixed lines get WritePrefixed's enabled check and its single write.
void StepLogReporter::Write(const char* text) { WritePrefixed(text, {}); }

void StepLogReporter::Requested(const RelaunchRequest& request) {
  if (!log_.enabled()) return;
  TextBuilder& line = log_.line();
  line.Add("request: process ").Number(request.process_id);
  line.Add(", executable ").Quoted(request.executable.view());
  // With words, each word from index 1 on is quoted and separated by ", ". For example, the words
  // app, -a, b give [ "-a", "b" ]. Without words, the raw argument text is logged instead.
  if (request.has_words) {
    line.Add(", argument words [");
    // The first word is the executable's own.
    for (std::size_t i = 1; i < request.argument_words.size(); ++i) {
      if (i > 1) line.Add(", ");
      line.Quoted(request.argument_words[i].view());
    }
    line.Add("]");
  } else {
    line.Add(", argument text ").Quoted(request.argument_text.view());
  }
  AddDuration(line.Add(", time-out "), request.timeout_ms);
  line.Add(request.force ? ", force" : ", no force");
  // The grace period is logged only when a graceful close was requested.
  if (request.graceful) AddDuration(line.Add(", grace "), request.grace_ms);
  if (!request.command.empty()) {
    line.Add(", command ").Quoted(request.command.view());
    // "Stops" takes precedence over "reported". When neither flag is set, the command gets no
    // note.
    if (request.command_failure_stops)
      line.Add(" (a failure stops)");
    else if (request.command_failure_reported)
      line.Add(" (a failure is reported and the start goes on)");
  }
  line.Add(request.touch_lock ? ", touch lock" : ", no touch lock");
  log_.Write();
}

void StepLogReporter::Checked(const RelaunchRequest& request,
                              const LaunchPlan& plan) {
  if (!log_.enabled()) return;
  TextBuilder& line = log_.line();
  AddCheckResult(line.Add("check: "), request.executable.view(), plan);
  log_.Write();
}

void StepLogReporter::CheckedInterpreter(DWORD error) {
  // A usable interpreter writes no line. Only a failure is logged.
  if (error == ERROR_SUCCESS || !log_.enabled()) return;
  TextBuilder& line = log_.line();
  AddLaunchError(line.Add("check: the command interpreter cannot be started: "),
                 error);
  log_.Write();
}

void StepLogReporter::Opened(const RelaunchRequest& request,
                             OpenVerdict verdict, DWORD error) {
  if (!log_.enabled()) return;
  TextBuilder& line = log_.line();
  line.Add("process ").Number(request.process_id);
  // Only kError carries the platform's error number. Every other verdict takes its text from the
  // table below.
  if (verdict == OpenVerdict::kError) {
    line.Add(": cannot be opened, error ").Number(error);
    line.Add("; it may still run");
  } else {
    // By OpenVerdict, up to kError.
    static constexpr const char* kHeld[] = {
        ": opened",
        ": this program itself",
        ": cannot be opened (ended, or refused)",
        ": younger than this program, so not the one meant",
        ": a thread, not a process",
    };
    // The table is indexed by the verdict's value, so its entries must stay in OpenVerdict's
    // order.
    line.Add(kHeld[static_cast<int>(verdict)]);
    // Every verdict but kOpened lets the relaunch go on as if the process had ended. A thread does
    // not, when request.thread_id_stops is set.
    if (verdict != OpenVerdict::kOpened &&
        !(verdict == OpenVerdict::kThread && request.thread_id_stops))
      line.Add("; counts as ended");
  }
  log_.Write();
}

void StepLogReporter::Waited(WaitStep step, DWORD milliseconds, bool ended) {
  if (!log_.enabled()) return;
  TextBuilder& line = log_.line();
  // By WaitStep.
  static constexpr const char* kStep[] = {"wait", "grace", "termination wait"};
  // The table is indexed by the WaitStep value: kWait, kGrace, kTermination.
  line.Add(kStep[static_cast<int>(step)]);
  AddDuration(line.Add(ended ? ": ended within " : ": still running after "),
              milliseconds);
  log_.Write();
}

void StepLogReporter::AskedToClose(bool sent) {
  Write(sent ? "close request: sent" : "close request: not sent");
}

void StepLogReporter::Terminated(bool done) {
  Write(done ? "terminate: done" : "terminate: refused");
}

void StepLogReporter::RanCommand(const WideText& command,
                                 const CommandRun& run) {
  if (!log_.enabled()) return;
  TextBuilder& line = log_.line();
  line.Add("command: ").Quoted(command.view());
  // The checks run in order: not started, then not waited for, then exit code known. A run that
  // was waited for but gave no code ends as "exit code unknown".
  if (!run.started)
    line.Add(" could not be started");
  else if (!run.waited)
    line.Add(" started without its process, not waited for");
  else if (run.exit_code_known)
    line.Add(" exited with code ").Number(run.exit_code);
  else
    line.Add(" finished, exit code unknown");
  log_.Write();
}

void StepLogReporter::WentOnAfterFailedCommand() {
  Write("the command failed; the start goes on");
}

void StepLogReporter::LaunchedThroughShell(const RelaunchRequest& request,
                                           bool accepted) {
  if (!log_.enabled()) return;
  TextBuilder& line = log_.line();
  AddLaunchHead(line, request)
      .Add(" with ")
      .Quoted(request.argument_text.view());
  line.Add(accepted ? " through the shell: accepted"
                    : " through the shell: failed");
  log_.Write();
}

void StepLogReporter::Launched(const RelaunchRequest& request, DWORD error,
                               DWORD process_id) {
  if (!log_.enabled()) return;
  TextBuilder& line = log_.line();
  AddLaunchHead(line, request);
  // ERROR_FILE_NOT_FOUND gets its own wording. Any other error is logged with its number.
  if (error == ERROR_SUCCESS)
    line.Add(" started, process ").Number(process_id);
  else if (error == ERROR_FILE_NOT_FOUND)
    line.Add(" not found");
  else
    line.Add(" cannot be run, error ").Number(error);
  log_.Write();
}

void StepLogReporter::Stopped(const RelaunchRequest& request,
                              RelaunchStop why) {
  if (!log_.enabled()) return;
  TextBuilder& line = log_.line();
  // kBeforeHandOver names the process left alone. The other reasons come from the table.
  if (why == RelaunchStop::kBeforeHandOver) {
    line.Add("stopped before the hand-over: process ")
        .Number(request.process_id)
        .Add(" left alone, nothing started");
  } else {
    // By RelaunchStop, after kBeforeHandOver.
    static constexpr const char* kWhy[] = {
        "the process did not end in time",
        ("the caller ended this program before it was armed; nothing was "
         "done"),
        "the process could not be opened",
        "the identifier is a thread's",
        "the command failed",
    };
    // The table skips kBeforeHandOver, value 0, so it is indexed by value minus one. For example,
    // kNotEnded, value 1, reads entry 0.
    line.Add("stopped: ").Add(kWhy[static_cast<int>(why) - 1]);
  }
  log_.Write();
}

// Used for a command line refused before any request existed.
void StepLogReporter::RefusedUsage(std::u16string_view problem) {
  WritePrefixed("usage error: ", problem);
}

void StepLogReporter::StoppedForMissing(std::u16string_view message) {
  WritePrefixed("stopped: ", message);
}

// Shared by fixed texts and the two pre-procedure lines. The text may be empty.
void StepLogReporter::WritePrefixed(const char* prefix,
                                    std::u16string_view text) {
  if (!log_.enabled()) return;
  log_.line().Add(prefix).Add(text);
  log_.Write();
}

void StepLogReporter::Watched(DWORD process_id, DWORD milliseconds,
                              DWORD result, const ProcessEnd& end) {
  if (!log_.enabled()) return;
  TextBuilder& line = log_.line();
  line.Add("watch: process ").Number(process_id);
  // Only WAIT_OBJECT_0 means the process ended, described from `end`. Any other result than
  // WAIT_TIMEOUT is logged as unwatchable and taken as running.
  if (result == WAIT_TIMEOUT)
    AddDuration(line.Add(" still running after "), milliseconds);
  else if (result == WAIT_OBJECT_0)
    AddProcessEnd(line.Add(" "), milliseconds, end);
  else
    line.Add(" cannot be watched; taken as running");
  log_.Write();
}

void StepLogReporter::RollingBack(const WideText& command) {
  if (!log_.enabled()) return;
  log_.line()
      .Add("rollback: the new instance ended at once; running ")
      .Quoted(command.view());
  log_.Write();
}

void StepLogReporter::RolledBack(bool running) {
  // "Failed" covers all three RollbackFailure cases. The earlier lines say which one it was.
  Write(running ? "rollback: done, the instance started again is running"
                : "rollback: failed");
}

}  // namespace lazarix

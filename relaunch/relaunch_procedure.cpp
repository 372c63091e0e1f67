#include "relaunch/relaunch_procedure.h"

#include <optional>

#include "options/text_builder.h"
#include "relaunch/argument_quoting.h"
#include "relaunch/command_stage.h"
#include "relaunch/direct_launch.h"
#include "relaunch/launch_record.h"
#include "relaunch/process_handle.h"
#include "relaunch/step_log.h"
#include "relaunch/touch_lock.h"

namespace lazarix {
namespace {

TextBuilder& AddDuration(TextBuilder& line, DWORD milliseconds) {
  if (milliseconds == INFINITE) return line.Add("no limit");
  return line.Number(milliseconds).Add(" ms");
}

void LogRequest(StepLog& log, const RelaunchRequest& request) {
  if (!log.enabled()) return;
  TextBuilder line;
  line.Add("request: process ").Number(request.process_id);
  line.Add(", executable ").Quoted(request.executable.view());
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
  if (request.graceful) AddDuration(line.Add(", grace "), request.grace_ms);
  if (!request.command.empty()) {
    line.Add(", command ").Quoted(request.command.view());
    if (request.command_failure_stops)
      line.Add(" (a failure stops)");
    else if (request.command_failure_reported)
      line.Add(" (a failure is reported and the start goes on)");
  }
  line.Add(request.touch_lock ? ", touch lock" : ", no touch lock");
  log.Write(line);
}

void LogOpen(StepLog& log, DWORD process_id, OpenVerdict verdict, DWORD error,
             bool thread_id_stops) {
  if (!log.enabled()) return;
  TextBuilder line;
  line.Add("process ").Number(process_id);
  switch (verdict) {
    case OpenVerdict::kOpened:
      line.Add(": opened");
      break;
    case OpenVerdict::kThisProgram:
      line.Add(": this program itself; counts as ended");
      break;
    case OpenVerdict::kNotOpened:
      line.Add(": cannot be opened (ended, or refused); counts as ended");
      break;
    case OpenVerdict::kYounger:
      line.Add(
          ": younger than this program, so not the one meant; counts as "
          "ended");
      break;
    case OpenVerdict::kThread:
      line.Add(": a thread, not a process");
      if (!thread_id_stops) line.Add("; counts as ended");
      break;
    case OpenVerdict::kError:
      line.Add(": cannot be opened, error ").Number(error);
      line.Add("; it may still run");
      break;
  }
  log.Write(line);
}

void LogWait(StepLog& log, const char* what, DWORD milliseconds, bool ended) {
  if (!log.enabled()) return;
  TextBuilder line;
  line.Add(what);
  AddDuration(line.Add(ended ? ": ended within " : ": still running after "),
              milliseconds);
  log.Write(line);
}

void LogText(StepLog& log, const char* text) {
  if (!log.enabled()) return;
  TextBuilder line;
  line.Add(text);
  log.Write(line);
}

// Ends the process after its wait ran out: asks it to close first when the
// request says so, then terminates it and waits for it to be gone. A
// refused termination is not waited for, and the second wait's result
// changes nothing: the launch follows it in every case.
void Terminate(Platform& platform, const RelaunchRequest& request,
               ProcessHandle& process, StepLog& log) {
  if (request.graceful) {
    const bool asked = platform.RequestClose(process.get()) != FALSE;
    LogText(log, asked ? "close request: sent" : "close request: not sent");
    if (asked || request.grace_ms != 0) {
      const bool ended = process.Wait(request.grace_ms);
      LogWait(log, "grace", request.grace_ms, ended);
      if (ended) return;
    }
  }
  if (!platform.TerminateProcess(process.get(), TerminationExitCode)) {
    LogText(log, "terminate: refused");
    return;
  }
  LogText(log, "terminate: done");
  LogWait(log, "termination wait", TerminationWaitMs,
          process.Wait(TerminationWaitMs));
}

// How the old process's shutdown went.
enum class Shutdown {
  kEnded,
  kNotEnded,
  kOpenFailed,
  kNotAProcess,
  kCallerGone
};

// Waits for the old process and terminates it when asked to. kNotEnded when
// it is still running and termination was not requested; kOpenFailed and
// kNotAProcess before anything is held, and without arming: the caller must
// not let go of a process nobody holds. kCallerGone when the caller ended
// this program before it could arm.
//
// The touch lock is made before the process handle, so on every way out the
// handle is closed first and touch input is enabled right after.
Shutdown ShutDownProcess(Platform& platform, const RelaunchRequest& request,
                         StepLog& log, DWORD* open_error) {
  TouchLock touch_lock(platform);
  if (request.touch_lock) touch_lock.Acquire(CLSID_TouchLock);

  // A process that is gone, refused or not the one meant counts as already
  // ended; any other failure to open it stops here.
  OpenVerdict verdict;
  ProcessHandle process =
      ProcessHandle::Open(platform, request.process_id, &verdict, open_error);
  // Logged first, so the log never shows a caller let go before its process
  // was held.
  LogOpen(log, request.process_id, verdict, *open_error,
          request.thread_id_stops);
  if (verdict == OpenVerdict::kError) return Shutdown::kOpenFailed;
  if (verdict == OpenVerdict::kThread && request.thread_id_stops)
    return Shutdown::kNotAProcess;
  // Held, ended or refused: the caller no longer needs to stay alive.
  const bool armed = platform.SignalArmed() != FALSE;
  if (!armed) return Shutdown::kCallerGone;
  if (!process) return Shutdown::kEnded;
  const bool ended = process.Wait(request.timeout_ms);
  LogWait(log, "wait", request.timeout_ms, ended);
  if (ended) return Shutdown::kEnded;
  if (!request.force) return Shutdown::kNotEnded;
  Terminate(platform, request, process, log);
  return Shutdown::kEnded;
}

// The launch through the shell, which tells the user itself about a
// failure.
void LaunchThroughShell(Platform& platform, const RelaunchRequest& request,
                        StepLog& log) {
  const bool accepted =
      LaunchRecord(request.executable.c_str(), request.argument_text.c_str(),
                   /*allow_error_ui=*/true)
          .Launch(platform);
  if (log.enabled()) {
    TextBuilder line;
    line.Add("launch: ").Quoted(request.executable.view());
    line.Add(" with ").Quoted(request.argument_text.view());
    line.Add(accepted ? " through the shell: accepted"
                      : " through the shell: failed");
    log.Write(line);
  }
}

// The executable's check: the file found, or why it cannot be started.
// False when it cannot.
bool CheckExecutable(Platform& platform, const RelaunchRequest& request,
                     DirectLaunch& launch, RelaunchResult& result,
                     StepLog& log) {
  const DWORD error = launch.Check(platform);
  if (log.enabled()) {
    TextBuilder line;
    line.Add("check: ").Quoted(request.executable.view());
    if (error == ERROR_SUCCESS)
      line.Add(" found at ").Quoted(launch.found());
    else if (error == ERROR_FILE_NOT_FOUND)
      line.Add(" not found");
    else
      AddLaunchError(line.Add(" cannot be started: "), error);
    log.Write(line);
  }
  if (error == ERROR_SUCCESS) return true;
  result.launch_error = error;
  result.outcome = error == ERROR_FILE_NOT_FOUND ? RelaunchOutcome::kNotFound
                                                 : RelaunchOutcome::kCannotRun;
  return false;
}

bool CheckInterpreter(Platform& platform, RelaunchResult& result,
                      StepLog& log) {
  const DWORD error = platform.CheckInterpreter();
  if (error == ERROR_SUCCESS) return true;
  if (log.enabled()) {
    TextBuilder line;
    AddLaunchError(line.Add("check: the command interpreter cannot be "
                            "started: "),
                   error);
    log.Write(line);
  }
  result.outcome = RelaunchOutcome::kNoInterpreter;
  result.launch_error = error;
  return false;
}

void LaunchDirectly(Platform& platform, const RelaunchRequest& request,
                    DirectLaunch& launch, RelaunchResult& result,
                    StepLog& log) {
  const DWORD error = launch.Launch(platform, &result.successor_id);
  if (error != ERROR_SUCCESS) {
    result.successor_id = 0;
    result.launch_error = error;
    result.outcome = error == ERROR_FILE_NOT_FOUND
                         ? RelaunchOutcome::kNotFound
                         : RelaunchOutcome::kCannotRun;
  }
  if (log.enabled()) {
    TextBuilder line;
    line.Add("launch: ").Quoted(request.executable.view());
    if (error == ERROR_SUCCESS)
      line.Add(" started, process ").Number(result.successor_id);
    else if (error == ERROR_FILE_NOT_FOUND)
      line.Add(" not found");
    else
      line.Add(" cannot be run, error ").Number(error);
    log.Write(line);
  }
}

void LogRefusal(StepLog& log, const RelaunchRequest& request) {
  if (!log.enabled()) return;
  TextBuilder line;
  line.Add("stopped before the hand-over: process ")
      .Number(request.process_id)
      .Add(" left alone, nothing started");
  log.Write(line);
}

}  // namespace

RelaunchResult RunRelaunch(Platform& platform, const RelaunchRequest& request) {
  StepLog log(platform);
  LogRequest(log, request);
  RelaunchResult result;

  // Made for a direct launch only: the shell's launch has no check.
  std::optional<DirectLaunch> direct;
  if (request.has_words) direct.emplace(request);
  // What can be checked before the caller lets go is checked now. A command
  // may put the executable in place, so the executable waits for it.
  if (request.check_first) {
    const bool ready = !request.command.empty()
                           ? CheckInterpreter(platform, result, log)
                           : !direct || CheckExecutable(platform, request,
                                                        *direct, result, log);
    if (!ready) {
      LogRefusal(log, request);
      return result;
    }
  }

  switch (ShutDownProcess(platform, request, log, &result.open_error)) {
    case Shutdown::kEnded:
      result.armed = true;
      break;
    case Shutdown::kNotEnded:
      result.armed = true;
      LogText(log, "stopped: the process did not end in time");
      result.outcome = RelaunchOutcome::kNotEnded;
      return result;
    case Shutdown::kCallerGone:
      LogText(log,
              "stopped: the caller ended this program before it was armed; "
              "nothing was done");
      result.outcome = RelaunchOutcome::kCallerGone;
      return result;
    case Shutdown::kOpenFailed:
      LogText(log, "stopped: the process could not be opened");
      result.outcome = RelaunchOutcome::kOpenFailed;
      return result;
    case Shutdown::kNotAProcess:
      LogText(log, "stopped: the identifier is a thread's");
      result.outcome = RelaunchOutcome::kNotAProcess;
      return result;
  }

  if (!request.command.empty()) {
    const CommandResult command = RunCommand(
        platform, request.command,
        request.command_failure_stops || request.command_failure_reported, log);
    if (command.failed()) {
      result.command_failed = true;
      result.command_started = command.started;
      result.command_exit_code = command.exit_code;
      if (request.command_failure_stops) {
        LogText(log, "stopped: the command failed");
        result.outcome = RelaunchOutcome::kCommandFailed;
        return result;
      }
      if (request.command_failure_reported)
        LogText(log, "the command failed; the start goes on");
    }
  }

  if (!direct) {
    LaunchThroughShell(platform, request, log);
    return result;
  }
  // Checked before the hand-over unless a command came between.
  const bool checked = request.check_first && request.command.empty();
  if (!checked && !CheckExecutable(platform, request, *direct, result, log))
    return result;
  LaunchDirectly(platform, request, *direct, result, log);
  return result;
}

}  // namespace lazarix

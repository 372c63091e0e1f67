#include "app/front_door_entry.h"

#include <string_view>

#include "app/explanation.h"
#include "app/front_door_text.h"
#include "options/front_door.h"
#include "options/option_scanner.h"
#include "options/text_builder.h"
#include "relaunch/outcome_wording.h"
#include "relaunch/relaunch_procedure.h"
#include "relaunch/step_log_reporter.h"

namespace lazarix {
namespace {

int UsageError(Platform& platform, const WideText& problem) {
  // A caller that discards standard error still finds why nothing ran.
  StepLogReporter(platform).RefusedUsage(problem.view());
  TextBuilder text;
  text.Add("lazarix: ").Add(problem.view()).Add("\n").Add(TryHelpLine);
  platform.WriteStandard(STD_ERROR_HANDLE, text.Take().c_str());
  return ExitUsage;
}

int Failure(Platform& platform, TextBuilder& message, int exit_code) {
  TextBuilder text;
  text.Add("lazarix: ").Add(message.view()).Add("\n");
  platform.WriteStandard(STD_ERROR_HANDLE, text.Take().c_str());
  return exit_code;
}

// "the --before command failed with exit code 3", or how else it failed.
TextBuilder& AddCommandFailure(TextBuilder& message,
                               const RelaunchResult& result) {
  message.Add("the --before command ");
  if (!result.command_started) return message.Add("could not be run");
  if (result.command_exit_code == STILL_ACTIVE)
    return message.Add("gave no exit code");
  return message.Add("failed with exit code ").Number(result.command_exit_code);
}

// What a refusal before the hand-over left as it was.
TextBuilder& AddLeftAlone(TextBuilder& message, const RelaunchRequest& request,
                          const RelaunchResult& result) {
  if (result.armed) return message;
  return message.Add("; process ")
      .Number(request.process_id)
      .Add(" was left alone and nothing was started");
}

// "\"./app\" (process 41) ended within 5000 ms with exit code 3".
TextBuilder& AddWatchedEnd(TextBuilder& text, const RelaunchRequest& request,
                           DWORD process_id, const ProcessEnd& end) {
  text.Quoted(request.executable.view()).Add(" (process ");
  text.Number(process_id).Add(") ");
  return AddProcessEnd(text, request.expect_running_ms, end);
}

// The successor that --expect-running saw end at once, and the roll-back.
int ReportWatch(Platform& platform, const RelaunchRequest& request,
                const RelaunchResult& result) {
  TextBuilder message;
  AddWatchedEnd(message, request, result.watched_id, result.watched_end);
  if (result.outcome == RelaunchOutcome::kEndedAtOnce)
    return Failure(platform, message, ExitEndedAtOnce);
  if (result.outcome == RelaunchOutcome::kRolledBack) {
    message.Add("; rolled back: ").Quoted(request.executable.view());
    message.Add(" (process ").Number(result.successor_id).Add(") is running");
    return Failure(platform, message, ExitRolledBack);
  }
  message.Add("; the roll-back failed: ");
  switch (result.rollback_failure) {
    case RollbackFailure::kCommand:
      message.Add("the --rollback command ");
      if (!result.rollback_started)
        message.Add("could not be run");
      else if (result.rollback_exit_code == STILL_ACTIVE)
        message.Add("gave no exit code");
      else
        message.Add("failed with exit code ").Number(result.rollback_exit_code);
      break;
    case RollbackFailure::kLaunch:
      message.Quoted(request.executable.view());
      if (!result.interpreter.empty())
        AddInterpreterFault(message.Add(": "), result.interpreter.view(),
                            result.launch_error);
      else if (result.launch_error == ERROR_FILE_NOT_FOUND)
        message.Add(" not found");
      else
        AddLaunchError(message.Add(" cannot be started: "),
                       result.launch_error);
      break;
    case RollbackFailure::kEndedAgain:
    case RollbackFailure::kNone:
      AddWatchedEnd(message, request, result.successor_id, result.rollback_end);
      break;
  }
  return Failure(platform, message, ExitRollbackFailed);
}

int Report(Platform& platform, const RelaunchRequest& request,
           const RelaunchResult& result) {
  TextBuilder message;
  if (result.command_failed &&
      result.outcome != RelaunchOutcome::kCommandFailed) {
    // The relaunch went on (--keep-going); the failure is still told.
    AddCommandFailure(message, result)
        .Add("; the executable is started anyway");
    Failure(platform, message, 0);
  }
  switch (result.outcome) {
    case RelaunchOutcome::kLaunched:
      return ExitLaunched;
    case RelaunchOutcome::kNotEnded:
      message.Add("process ").Number(request.process_id);
      message.Add(" did not end within ");
      if (request.timeout_ms == INFINITE)
        message.Add("its wait");
      else
        message.Number(request.timeout_ms).Add(" ms");
      message.Add("; nothing was started (--force terminates it)");
      return Failure(platform, message, ExitNotEnded);
    case RelaunchOutcome::kOpenFailed:
      message.Add("process ").Number(request.process_id);
      AddLaunchError(message.Add(" cannot be opened: "), result.open_error);
      message.Add("; it may still run, and nothing was started");
      return Failure(platform, message, ExitNotOpened);
    case RelaunchOutcome::kNotAProcess: {
      TextBuilder problem;
      problem.Add("--pid ").Number(request.process_id);
      problem.Add(" is a thread's identifier, not a process's");
      return UsageError(platform, problem.Take());
    }
    case RelaunchOutcome::kCommandFailed:
      AddCommandFailure(message, result).Add("; nothing was started");
      return Failure(platform, message, ExitCommandFailed);
    case RelaunchOutcome::kCallerGone:
      // The caller that gave up reads nothing.
      return ExitNotEnded;
    case RelaunchOutcome::kNotFound:
      message.Quoted(request.executable.view());
      if (!result.interpreter.empty())
        AddInterpreterFault(message.Add(": "), result.interpreter.view(),
                            result.launch_error);
      else
        message.Add(": not found");
      AddLeftAlone(message, request, result);
      return Failure(platform, message, ExitNotFound);
    case RelaunchOutcome::kCannotRun:
      message.Add("cannot run ").Quoted(request.executable.view());
      if (!result.interpreter.empty())
        AddInterpreterFault(message.Add(": "), result.interpreter.view(),
                            result.launch_error);
      else
        AddCannotRun(message.Add(": "), request, result.launch_error,
                     result.word_refusal);
      AddLeftAlone(message, request, result);
      return Failure(platform, message, ExitCannotRun);
    case RelaunchOutcome::kEndedAtOnce:
    case RelaunchOutcome::kRolledBack:
    case RelaunchOutcome::kRollbackFailed:
      return ReportWatch(platform, request, result);
    case RelaunchOutcome::kNoInterpreter:
      message.Add("the command interpreter for --before cannot be started: ");
      AddLaunchError(message, result.launch_error);
      AddLeftAlone(message, request, result);
      return Failure(platform, message,
                     result.launch_error == ERROR_FILE_NOT_FOUND
                         ? ExitNotFound
                         : ExitCannotRun);
  }
  return ExitLaunched;
}

int Explain(Platform& platform, const char16_t* const* words, std::size_t count,
            const char16_t* letter_line) {
  WideText text;
  if (count > 0 && ChoosesFrontDoor(words[0])) {
    const FrontDoorReading reading = ReadFrontDoor(words, count);
    if (reading.action == FrontDoorAction::kUsageError)
      return UsageError(platform, reading.problem);
    text = ExplainFrontDoor(platform, reading);
  } else {
    text = ExplainLetterOptions(platform, BuildCommandString(letter_line));
  }
  platform.WriteStandard(STD_OUTPUT_HANDLE, text.c_str());
  return 0;
}

}  // namespace

bool TakesFrontDoor(const char16_t* const* words, std::size_t count) {
  return count > 0 && ChoosesFrontDoor(words[0]);
}

bool FrontDoorAnswersAlone(const char16_t* const* words, std::size_t count) {
  if (count > 0 && std::u16string_view(words[0]) == u"--explain") return true;
  return ReadFrontDoor(words, count).action != FrontDoorAction::kRelaunch;
}

int RunFrontDoor(Platform& platform, const char16_t* const* words,
                 std::size_t count, const char16_t* letter_line) {
  if (count > 0 && std::u16string_view(words[0]) == u"--explain")
    return Explain(platform, words + 1, count - 1, letter_line);
  FrontDoorReading reading = ReadFrontDoor(words, count);
  switch (reading.action) {
    case FrontDoorAction::kHelp:
    case FrontDoorAction::kVersion: {
      TextBuilder text;
      text.Add(reading.action == FrontDoorAction::kHelp ? FrontDoorUsage
                                                        : VersionLine);
      platform.WriteStandard(STD_OUTPUT_HANDLE, text.Take().c_str());
      return 0;
    }
    case FrontDoorAction::kUsageError:
      return UsageError(platform, reading.problem);
    case FrontDoorAction::kRelaunch:
      break;
  }
  const RelaunchResult result = RunRelaunch(platform, reading.request);
  return Report(platform, reading.request, result);
}

}  // namespace lazarix

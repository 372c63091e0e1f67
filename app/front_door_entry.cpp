#include "app/front_door_entry.h"

#include <string_view>

#include "app/explanation.h"
#include "app/front_door_text.h"
#include "options/front_door.h"
#include "options/option_scanner.h"
#include "options/text_builder.h"
#include "relaunch/relaunch_procedure.h"
#include "relaunch/step_log.h"

namespace lazarix {
namespace {

int UsageError(Platform& platform, const WideText& problem) {
  // A caller that discards standard error still finds why nothing ran.
  StepLog log(platform);
  if (log.enabled()) {
    TextBuilder line;
    line.Add("usage error: ").Add(problem.view());
    log.Write(line);
  }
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

TextBuilder& AddLaunchError(TextBuilder& text, DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return text.Add("permission denied");
    case ERROR_BAD_EXE_FORMAT:
      return text.Add("not an executable format");
    case ERROR_SHARING_VIOLATION:
      return text.Add("the file is in use");
    case ERROR_NOT_ENOUGH_MEMORY:
      return text.Add("not enough memory");
    case ERROR_TOO_MANY_OPEN_FILES:
      return text.Add("too many open files");
    case ERROR_NO_PROC_SLOTS:
      return text.Add("too many processes (the process limit is reached)");
    default:
      return text.Add("error ").Number(error);
  }
}

int Report(Platform& platform, const RelaunchRequest& request,
           const RelaunchResult& result) {
  TextBuilder message;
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
      message.Add("the --before command ");
      if (!result.command_started)
        message.Add("could not be run");
      else if (result.command_exit_code == STILL_ACTIVE)
        message.Add("gave no exit code");
      else
        message.Add("failed with exit code ").Number(result.command_exit_code);
      message.Add("; nothing was started");
      return Failure(platform, message, ExitCommandFailed);
    case RelaunchOutcome::kNotFound:
      message.Quoted(request.executable.view()).Add(": not found");
      return Failure(platform, message, ExitNotFound);
    case RelaunchOutcome::kCannotRun:
      message.Add("cannot run ").Quoted(request.executable.view());
      AddLaunchError(message.Add(": "), result.launch_error);
      return Failure(platform, message, ExitCannotRun);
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
    text = ExplainFrontDoor(reading);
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

#include "app/explanation.h"

#include <string_view>

#include "options/letter_door.h"
#include "options/option_sighting.h"
#include "options/relaunch_request.h"
#include "options/text_builder.h"
#include "platform/launch_plan.h"
#include "platform/owned_array.h"
#include "relaunch/argument_quoting.h"
#include "relaunch/outcome_wording.h"
#include "relaunch/planned_launch.h"
#include "relaunch/process_handle.h"

namespace lazarix {
namespace {

constexpr char16_t kValueLetters[] = {u'p', u'x', u'a', u'c', u't'};
constexpr char16_t kFlagLetters[] = {u'f', u'd'};

// A duration as the step log gives it, INFINITE named.
TextBuilder& AddLimit(TextBuilder& text, DWORD milliseconds) {
  AddDuration(text, milliseconds);
  return milliseconds == INFINITE ? text.Add(" (INFINITE)") : text;
}

// The option at `at` (its introducer) as it stands in the line: "-F" for
// flag f found as "-F".
TextBuilder& AddOption(TextBuilder& text, const WideText& command,
                       std::size_t at) {
  return text.Add(command[at]).Add(command[at + 1]);
}

// The value option whose value holds position `at`, if any but `self`.
char16_t ValueHolding(const ValueSighting (&values)[5], std::size_t at,
                      char16_t self) {
  for (std::size_t i = 0; i < 5; ++i) {
    const ValueSighting& value = values[i];
    if (kValueLetters[i] != self && value.found && at >= value.begin &&
        at < value.end)
      return kValueLetters[i];
  }
  return 0;
}

void AddPlan(TextBuilder& text, const RelaunchRequest& request) {
  text.Add("run: ");
  if (request.check_first) {
    text.Add("check that ");
    if (!request.command.empty())
      text.Add("the command interpreter");
    else
      text.Quoted(request.executable.view());
    text.Add(" can be started, or stop before letting the caller go; ");
  }
  text.Add("wait ");
  AddLimit(text, request.timeout_ms).Add(" for process ");
  text.Number(request.process_id);
  if (request.touch_lock) text.Add(" with touch input disabled");
  if (!request.force) {
    text.Add("; if it is still running, stop (nothing is started)");
  } else if (request.graceful) {
    text.Add("; if it is still running, ask it to close, give it ");
    AddLimit(text, request.grace_ms).Add(", then terminate it");
  } else {
    text.Add("; if it is still running, terminate it");
  }
  if (!request.command.empty()) {
    text.Add("; then run ").Quoted(request.command.view());
    text.Add(" through the command interpreter");
    if (request.command_failure_stops)
      text.Add(" (a failure stops here)");
    else if (request.command_failure_reported)
      text.Add(" (a failure is reported, and the start goes on)");
  }
  text.Add("; then ");
  if (request.check_first && !request.command.empty()) text.Add("check and ");
  text.Add("start ").Quoted(request.executable.view());
  if (request.has_words) {
    text.Add(" with the argument words above");
  } else {
    text.Add(" through the shell with the argument text ")
        .Quoted(request.argument_text.view());
  }
  if (request.expect_running) {
    AddLimit(text.Add("; then watch it for "), request.expect_running_ms);
    if (request.rollback.empty()) {
      text.Add(" (exit 4 when it ends within that time)");
    } else {
      text.Add(": if it ends within that time, run ")
          .Quoted(request.rollback.view());
      text.Add(" through the command interpreter, start ")
          .Quoted(request.executable.view());
      text.Add(
          " once more and watch it again (exit 5 when it runs, 6 when "
          "not)");
    }
  }
  text.Add("\n");
}

// Text that belongs to no option is never read: words the caller meant for
// a value that an option inside it cut short, say.
void AddIgnoredText(Platform& platform, const WideText& command,
                    const ValueSighting (&values)[5], TextBuilder& text) {
  const std::size_t n = command.size();
  OwnedArray<bool> read(n + 1);
  const auto mark = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < n; ++i) read[i] = true;
  };
  for (const ValueSighting& value : values) {
    if (value.found) mark(value.option_at, value.end);
    for (std::size_t r = 0; r < value.refused_count; ++r)
      mark(value.refused_at[r], value.refused_at[r] + 2);
  }
  for (const char16_t letter : {u'f', u'd', u'?', u'h'}) {
    const FlagSighting flag = SightOptionFlag(platform, command, letter);
    if (flag.found) mark(flag.at, flag.at + 2);
  }
  for (std::size_t i = 0; i < n;) {
    if (read[i] || platform.iswctype(command[i], CT_SPACE)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    std::size_t last = i;
    while (end < n && !read[end]) {
      if (!platform.iswctype(command[end], CT_SPACE)) last = end;
      ++end;
    }
    text.Add("ignored: ").Quoted(Slice(command.view(), i, last + 1 - i));
    text.Add(" at column ").Number(i);
    text.Add(" belongs to no option and is never read (trap)\n");
    i = end;
  }
}

// Whether the named process runs now, as a run would find it when it opens
// it. Nothing is waited for.
void AddProcessNow(Platform& platform, DWORD process_id, TextBuilder& text) {
  text.Add("process now: ").Number(process_id);
  OpenVerdict verdict;
  DWORD error = ERROR_SUCCESS;
  ProcessHandle process =
      ProcessHandle::Open(platform, process_id, &verdict, &error);
  switch (verdict) {
    case OpenVerdict::kOpened:
      text.Add(process.Wait(0) ? " has ended; a run starts at once"
                               : " is running");
      break;
    case OpenVerdict::kThisProgram:
      text.Add(" is this program itself; a run counts it as ended");
      break;
    case OpenVerdict::kNotOpened:
      text.Add(
          " is not running, or cannot be opened; a run counts it as ended "
          "and starts at once");
      break;
    case OpenVerdict::kYounger:
      text.Add(
          " is younger than this program, so not the one meant; a run "
          "counts it as ended and starts at once");
      break;
    case OpenVerdict::kThread:
      text.Add(
          " is a thread's identifier, not a process's; a run stops here "
          "(exit 125)");
      break;
    case OpenVerdict::kError:
      AddLaunchError(text.Add(" cannot be opened: "), error);
      text.Add("; it may still run, and a run stops here (exit 3)");
      break;
  }
  text.Add("\n");
}

// Where the executable resolves now and whether it can be started, by the
// run's own plan. Nothing is started.
void AddExecutableNow(const RelaunchRequest& request, const LaunchPlan& plan,
                      TextBuilder& text) {
  AddCheckResult(text.Add("executable now: "), request.executable.view(), plan);
  if (plan.error() == ERROR_SUCCESS) text.Add(", can be started");
  if (!request.command.empty()) {
    text.Add(
        "; checked again after the --before command, which may put it "
        "in place");
  } else if (plan.error() != ERROR_SUCCESS) {
    text.Add("; a run stops here, before letting the caller go (exit ");
    text.Number(plan.error() == ERROR_FILE_NOT_FOUND ? 127 : 126).Add(")");
  }
  text.Add("\n");
}

// A file the plan runs through cmd.exe, which reads its line by its own
// rules: the line started, or every part of it refused.
void AddLineThroughCmd(const RelaunchRequest& request, const LaunchPlan& plan,
                       TextBuilder& text) {
  if (plan.way() != LaunchWay::kThroughCmd) return;
  for (std::size_t i = 0; i < plan.refusal_count(); ++i) {
    const LaunchRefusal& refusal = plan.refusal(i);
    text.Add("refused for the batch file: ");
    if (refusal.word == RefusedLine)
      text.Add("the words ");
    else if (refusal.word == 0)
      text.Add("its path ");
    else
      text.Add("argv[").Number(refusal.word).Add("] ");
    AddRefusal(text, request, refusal).Add("\n");
  }
  if (*plan.line() == 0) return;
  text.Add(
      "as a batch file's command line (cmd.exe from the system "
      "directory): \"cmd.exe\"");
  text.Escaped(plan.parameters()).Add("\n");
}

}  // namespace

WideText ExplainLetterOptions(Platform& platform, const WideText& command) {
  TextBuilder text;
  text.Add("grammar: single-letter options\n");
  text.Add("command string: ").Quoted(command.view()).Add("\n");
  text.Add("(columns count from 1 in the command line)\n");

  ValueSighting values[5];
  for (std::size_t i = 0; i < 5; ++i)
    values[i] = SightOptionValue(platform, command, kValueLetters[i]);

  // Help comes first, and wins wherever it is found.
  bool help = false;
  for (const char16_t letter : {u'?', u'h'}) {
    const FlagSighting flag = SightOptionFlag(platform, command, letter);
    if (!flag.found) continue;
    help = true;
    AddOption(text, command, flag.at).Add(": found at column ");
    text.Number(flag.at);
    if (const char16_t holder = ValueHolding(values, flag.at, 0)) {
      text.Add(", inside the value of -").Add(holder);
      text.Add(" (trap: a flag counts wherever it stands)");
    }
    text.Add("\n");
  }

  for (std::size_t i = 0; i < 5; ++i) {
    const ValueSighting& value = values[i];
    const char16_t letter = kValueLetters[i];
    text.Add(u'-').Add(letter).Add(": ");
    if (value.found) {
      text.Quoted(Slice(command.view(), value.begin, value.end - value.begin));
      AddOption(text.Add(" (after "), command, value.option_at);
      text.Add(" at column ").Number(value.option_at).Add(")");
      if (const char16_t holder = ValueHolding(values, value.option_at, letter))
        text.Add(", found inside the value of -").Add(holder).Add(" (trap)");
    } else {
      text.Add("no value");
    }
    for (std::size_t r = 0; r < value.refused_count; ++r) {
      text.Add("; ");
      AddOption(text, command, value.refused_at[r]);
      text.Add(" at column ").Number(value.refused_at[r]);
      text.Add(" counts as no value: its value would begin with \"");
      text.Add(value.refused_introducer[r]).Add("\" (trap)");
    }
    text.Add("\n");
  }
  for (const char16_t letter : kFlagLetters) {
    const FlagSighting flag = SightOptionFlag(platform, command, letter);
    text.Add(u'-').Add(letter).Add(": ");
    if (!flag.found) {
      text.Add("absent\n");
      continue;
    }
    text.Add("present (");
    AddOption(text, command, flag.at);
    text.Add(" at column ").Number(flag.at).Add(")");
    if (const char16_t holder = ValueHolding(values, flag.at, 0))
      text.Add(", found inside the value of -")
          .Add(holder)
          .Add(" (trap: a flag counts wherever it stands)");
    text.Add("\n");
  }

  AddIgnoredText(platform, command, values, text);

  if (help) {
    text.Add("run: show the help and do nothing else\n");
    return text.Take();
  }
  RelaunchRequest request;
  if (const char16_t* missing = ReadLetterRequest(platform, command, request)) {
    text.Add("run: report \"").Add(missing).Add("\" and do nothing else\n");
    return text.Take();
  }
  text.Add("process id: ").Number(request.process_id).Add("\n");
  AddLimit(text.Add("time-out: "), request.timeout_ms).Add("\n");
  AddPlan(text, request);
  return text.Take();
}

WideText ExplainFrontDoor(Platform& platform, const FrontDoorReading& reading) {
  TextBuilder text;
  text.Add("grammar: long options\n");
  if (reading.action == FrontDoorAction::kHelp ||
      reading.action == FrontDoorAction::kVersion) {
    text.Add(reading.action == FrontDoorAction::kHelp
                 ? "run: show the usage and do nothing else\n"
                 : "run: show the version and do nothing else\n");
    return text.Take();
  }
  const RelaunchRequest& request = reading.request;
  for (std::size_t i = 0; i < FrontOptionCount; ++i) {
    const auto option = static_cast<FrontOption>(i);
    if (option == FrontOption::kExplain || option == FrontOption::kHelp ||
        option == FrontOption::kVersion)
      continue;
    const FrontDoorReading::Sighting& sighting = reading.options[i];
    text.Add(FrontOptionName(option)).Add(": ");
    if (!sighting.given) {
      text.Add("not given");
      if (option == FrontOption::kTimeout)
        AddLimit(text.Add(" (default "), request.timeout_ms).Add(")");
    } else {
      if (option == FrontOption::kForce || option == FrontOption::kKeepGoing ||
          option == FrontOption::kTouchLock)
        text.Add("given");
      else
        text.Quoted(sighting.value.view());
      text.Add(" (argument ").Number(sighting.word + 1).Add(")");
      if (option == FrontOption::kTimeout)
        AddLimit(text.Add(" = "), request.timeout_ms);
      if (option == FrontOption::kGrace)
        AddLimit(text.Add(" = "), request.grace_ms);
      if (option == FrontOption::kExpectRunning)
        AddLimit(text.Add(" = "), request.expect_running_ms);
    }
    text.Add("\n");
  }
  text.Add("executable: ").Quoted(request.executable.view());
  text.Add(" (argument ").Number(reading.executable_word + 1).Add(")");
  bool slash = false;
  bool windows_path = false;
  for (const char16_t c : request.executable.view()) {
    slash = slash || c == u'/';
    windows_path = windows_path || c == u'\\' || c == u':';
  }
  if (slash)
    text.Add("\n");
  else if (windows_path)
    text.Add(", a path on Windows, searched in PATH on Linux\n");
  else
    text.Add(", searched in PATH\n");
  const WideWords& argv = request.argument_words;
  text.Add("argument words: ").Number(argv.size() - 1).Add("\n");
  for (std::size_t i = 1; i < argv.size(); ++i) {
    text.Add("  argv[").Number(i).Add("] = ").Quoted(argv[i].view());
    text.Add(" (argument ").Number(reading.executable_word + i + 1);
    text.Add(")\n");
  }
  text.Add("as a Windows command line: ");
  text.Escaped(QuoteCommandLine(argv).view()).Add("\n");
  AddProcessNow(platform, request.process_id, text);
  PlannedLaunch launch(request);
  launch.Plan(platform);
  AddExecutableNow(request, launch.plan(), text);
  AddLineThroughCmd(request, launch.plan(), text);
  AddPlan(text, request);
  return text.Take();
}

}  // namespace lazarix

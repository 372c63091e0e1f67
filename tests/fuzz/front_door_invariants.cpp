#include "tests/fuzz/front_door_invariants.h"

#include <algorithm>
#include <string_view>

namespace lazarix::fuzz {
namespace {

using simulated::Narrow;

// The exit codes and texts a user relies on, written out here.
constexpr int kLaunched = 0;
constexpr int kNotEnded = 1;
constexpr int kCommandFailed = 2;
constexpr int kUsage = 125;
constexpr int kCannotRun = 126;
constexpr int kNotFound = 127;
constexpr std::string_view kUsageStart = "WriteStandard(err, \"lazarix: ";
constexpr std::string_view kUsageEnd =
    "\\u000ATry 'lazarix --help'.\\u000A\") = 1";
constexpr std::string_view kHelpStart =
    "WriteStandard(out, \"Usage: lazarix --pid PID";
constexpr std::string_view kVersion =
    "WriteStandard(out, \"lazarix 6.1.4 (6491)\\u000A\") = 1";
constexpr std::string_view kExplainsLong =
    "WriteStandard(out, \"grammar: long options\\u000A";
constexpr std::string_view kExplainsLetters =
    "WriteStandard(out, \"grammar: single-letter options\\u000A";

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         text.substr(text.size() - end.size()) == end;
}

std::string Name(const std::string& entry) {
  return entry.substr(0, entry.find('('));
}

// The text between the last ", " and ") = ", the call's last argument.
std::string LastArgument(const std::string& entry) {
  const std::size_t close = entry.rfind(") = ");
  if (close == std::string::npos) return "";
  const std::size_t comma = entry.rfind(", ", close);
  const std::size_t open = entry.find('(');
  const std::size_t from =
      comma == std::string::npos || comma < open ? open + 1 : comma + 2;
  return entry.substr(from, close - from);
}

std::string FirstArgument(const std::string& entry) {
  const std::size_t open = entry.find('(');
  const std::size_t comma = entry.find(", ", open);
  const std::size_t close = entry.rfind(") = ");
  return entry.substr(open + 1, std::min(comma, close) - open - 1);
}

std::string Result(const std::string& entry) {
  const std::size_t close = entry.rfind(") = ");
  return close == std::string::npos ? "" : entry.substr(close + 4);
}

std::string Quoted(std::u16string_view text) {
  return "\"" + Narrow(text) + "\"";
}

class Checker {
 public:
  Checker(const FrontReference& expected, simulated::SimulatedPlatform& device,
          int exit_code)
      : expected_(expected),
        device_(device),
        journal_(device.journal()),
        exit_code_(exit_code) {}

  std::vector<std::string> Run() {
    for (const std::string& problem : device_.Problems())
      Breach("teardown: " + problem);
    switch (expected_.reading) {
      case FrontReading::kUsageError:
        CheckUsageError();
        break;
      case FrontReading::kHelp:
        CheckOneWrite(0, kHelpStart, "the usage");
        break;
      case FrontReading::kVersion:
        CheckOneWrite(0, kVersion, "the version line");
        break;
      case FrontReading::kExplain:
        if (expected_.explain_usage_error)
          CheckUsageError();
        else if (expected_.explains_long_options)
          CheckLongExplanation();
        else
          CheckOneWrite(0, kExplainsLetters, "the explanation in its grammar");
        break;
      case FrontReading::kRelaunch:
        CheckRelaunch();
        break;
    }
    return breaches_;
  }

 private:
  void Breach(std::string what) { breaches_.push_back(std::move(what)); }

  std::vector<std::size_t> Find(std::string_view name) const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < journal_.size(); ++i)
      if (Name(journal_[i]) == name) found.push_back(i);
    return found;
  }

  void CheckUsageError() {
    if (exit_code_ != kUsage)
      Breach("a usage error ended with " + std::to_string(exit_code_));
    if (journal_.size() != 1 || !StartsWith(journal_[0], kUsageStart) ||
        !EndsWith(journal_[0], kUsageEnd))
      Breach("a usage error is not one line and the pointer to the help");
  }

  void CheckOneWrite(int exit_code, std::string_view start, const char* what) {
    if (exit_code_ != exit_code)
      Breach(std::string(what) + " ended with " + std::to_string(exit_code_));
    if (journal_.size() != 1 || !StartsWith(journal_[0], start))
      Breach(std::string("not ") + what + " on standard output alone");
  }

  // The long options' explanation also tells what a run meets now: the
  // process opened, looked at without a wait and closed, and the
  // executable checked; then the one write. Nothing waits, signals or
  // starts.
  void CheckLongExplanation() {
    if (exit_code_ != 0)
      Breach("the explanation ended with " + std::to_string(exit_code_));
    if (journal_.empty() || !StartsWith(journal_.back(), kExplainsLong))
      Breach("not the explanation in its grammar on standard output last");
    for (std::size_t i = 0; i + 1 < journal_.size(); ++i) {
      const std::string name = Name(journal_[i]);
      const bool looks = name == "OpenProcess" || name == "GetProcessTimes" ||
                         name == "IsChildOfCurrentProcess" ||
                         name == "CloseHandle" || name == "CheckExecutable" ||
                         (name == "WaitForSingleObject" &&
                          StartsWith(LastArgument(journal_[i]), "0"));
      if (!looks) Breach("the explanation did more than look: " + journal_[i]);
    }
  }

  // The check before the hand-over: the executable's, or with --before the
  // interpreter's. True when it refused the run.
  // The journal quotes texts as they are, so the executable's own ") = "
  // must not be taken for the end of the call: the entry is read past the
  // argument the line gave.
  bool RefusedFirst() const {
    const bool interpreter = !expected_.before.empty();
    const std::vector<std::size_t> checks =
        Find(interpreter ? "CheckInterpreter" : "CheckExecutable");
    if (checks.empty()) return false;
    const std::string call =
        interpreter ? "CheckInterpreter() = "
                    : "CheckExecutable(" + Quoted(expected_.words[0]) + ") = ";
    const std::string& entry = journal_[checks[0]];
    return StartsWith(entry, call) &&
           !StartsWith(entry.substr(call.size()), "0");
  }

  void CheckRelaunch() {
    const int e = exit_code_;
    if (e != kLaunched && e != kNotEnded && e != kCommandFailed &&
        e != kCannotRun && e != kNotFound)
      Breach("a relaunch ended with " + std::to_string(e));
    if (!Find("MessageBox").empty()) Breach("a box from the long options");
    if (RefusedFirst()) {
      // Nothing held, signalled or started: the check and its one line.
      if (e != kCannotRun && e != kNotFound)
        Breach("a refusal ended with " + std::to_string(e));
      if (journal_.size() != 2 || !StartsWith(journal_[1], "WriteStandard(err"))
        Breach("a refusal did more than check and say so");
      return;
    }
    if (Find("SignalArmed").size() != 1) Breach("not armed exactly once");

    const std::vector<std::size_t> opens = Find("OpenProcess");
    if (opens.size() > 1) Breach("OpenProcess more than once");
    std::string handle;
    if (!opens.empty()) {
      if (LastArgument(journal_[opens[0]]) !=
          std::to_string(expected_.process_id))
        Breach("OpenProcess for another identifier than --pid's");
      const std::string result = Result(journal_[opens[0]]);
      if (result != "null") handle = result;
    }
    for (const std::size_t i : Find("WaitForSingleObject")) {
      if (handle.empty() || FirstArgument(journal_[i]) != handle) continue;
      const std::uint32_t ms = expected_.timeout_ms;
      if (LastArgument(journal_[i]) !=
          (ms == 0xFFFFFFFF ? "INFINITE" : std::to_string(ms)))
        Breach("the shutdown wait is not for --timeout's time");
      break;  // the first wait on the handle only
    }
    if (!Find("TerminateProcess").empty() && !expected_.force)
      Breach("TerminateProcess without --force");
    if (!Find("RequestClose").empty() && !expected_.grace)
      Breach("a close request without --grace");
    if (!Find("CoCreateInstance").empty() && !expected_.touch_lock)
      Breach("the touch lock without --touch-lock");
    if (e == kNotEnded && expected_.force)
      Breach("not ended, though --force was given");
    CheckBefore();
    CheckLaunch();
  }

  // The --before command through the interpreter, once, before the launch.
  void CheckBefore() {
    const std::vector<std::size_t> shells = Find("ShellExecuteEx");
    if (expected_.before.empty()) {
      if (!shells.empty()) Breach("the interpreter without --before");
      if (exit_code_ == kCommandFailed) Breach("a command failed without one");
      return;
    }
    const std::string start =
        "ShellExecuteEx(\"Cmd\", " + Quoted(u"/c " + expected_.before) + ", ";
    if (shells.size() > 1) Breach("the interpreter started more than once");
    if (!shells.empty() && !StartsWith(journal_[shells[0]], start))
      Breach("the interpreter is not Cmd with /c and --before's command");
    if (exit_code_ == kLaunched && shells.empty())
      Breach("launched without running --before's command");
    if (exit_code_ == kCommandFailed && expected_.keep_going)
      Breach("stopped on a failing command despite --keep-going");
  }

  // The executable with exactly the words after "--", last of all, exactly
  // when the run reports it started.
  void CheckLaunch() {
    const std::vector<std::size_t> launches = Find("LaunchExecutable");
    // The file the check found (as given on this device), with the words.
    std::string start =
        "LaunchExecutable(" + Quoted(expected_.words.front()) + ", [";
    for (std::size_t i = 0; i < expected_.words.size(); ++i)
      start += (i ? ", " : "") + Quoted(expected_.words[i]);
    start += "], ";
    // A check that refused after the command leaves nothing to try.
    const std::vector<std::size_t> checks = Find("CheckExecutable");
    const bool found =
        !checks.empty() && StartsWith(Result(journal_[checks.back()]), "0");
    const bool tried =
        exit_code_ == kLaunched ||
        (found && (exit_code_ == kCannotRun || exit_code_ == kNotFound));
    if (launches.size() != (tried ? 1u : 0u)) {
      Breach(std::to_string(launches.size()) + " launches with exit " +
             std::to_string(exit_code_));
      return;
    }
    if (!tried) return;
    const std::string& entry = journal_[launches[0]];
    if (!StartsWith(entry, start))
      Breach("the launch is not the executable with the words after '--'");
    const bool started = StartsWith(Result(entry), "0, process ");
    if (started != (exit_code_ == kLaunched))
      Breach("the launch's outcome and the exit code disagree");
    if (exit_code_ == kLaunched && launches[0] + 1 != journal_.size())
      Breach("a call follows the launch");
  }

  const FrontReference& expected_;
  simulated::SimulatedPlatform& device_;
  const std::vector<std::string>& journal_;
  const int exit_code_;
  std::vector<std::string> breaches_;
};

}  // namespace

std::vector<std::string> CheckLongOptionsRun(
    const FrontReference& expected, simulated::SimulatedPlatform& device,
    int exit_code) {
  return Checker(expected, device, exit_code).Run();
}

}  // namespace lazarix::fuzz

#include "tests/fuzz/program_invariants.h"

#include <cstddef>
#include <string_view>

#include "tests/fuzz/command_line_reference.h"
#include "tests/fuzz/front_door_invariants.h"
#include "tests/fuzz/front_door_reference.h"

namespace lazarix::fuzz {
namespace {

using simulated::Narrow;
using simulated::SimulatedPlatform;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// What the user sees and what the program gives its processes, written out
// here rather than taken from the program, so that a changed letter or
// number in the program is a breach.
constexpr std::u16string_view kHelpText =
    u"mandatory: -p <process id>\n"
    u"mandatory: -x <exe path>\n"
    u"optional: -a <exe argument>\n"
    u"optional: -c <cmd line>\n"
    u"optional: -t <timeout> (in ms)\n"
    u"optional: -f (force termination)\n"
    u"optional: -d (disable touch)";
constexpr std::u16string_view kHelpCaption = u"Lazarix help";
constexpr std::u16string_view kErrorCaption = u"Lazarix";
constexpr std::u16string_view kMissingProcessId = u"Missing -p <process id>";
constexpr std::u16string_view kMissingExecutable = u"Missing -x <executable>";
constexpr std::u16string_view kShutdownFailed =
    u"Process shutdown failed or timed out";
constexpr DWORD kDefaultTimeoutMs = 2000;
constexpr const char* kTerminationExitCode = "0x4D524554";
constexpr DWORD kTerminationWaitMs = 5000;

// One journal entry taken apart: "Name(arguments) = result". The result is
// found after the last " = ", since texts in the arguments are the caller's.
struct Call {
  std::string name;
  std::string arguments;
  std::string result;
};

Call Parse(const std::string& entry) {
  Call call;
  const std::size_t open = entry.find('(');
  const std::size_t close = entry.rfind(") = ");
  call.name = entry.substr(0, open);
  if (open != std::string::npos && close != std::string::npos && close > open) {
    call.arguments = entry.substr(open + 1, close - open - 1);
    call.result = entry.substr(close + 4);
  }
  return call;
}

std::string FirstArgument(const Call& call) {
  return call.arguments.substr(0, call.arguments.find(", "));
}

std::string LastArgument(const Call& call) {
  const std::size_t comma = call.arguments.rfind(", ");
  return comma == std::string::npos ? call.arguments
                                    : call.arguments.substr(comma + 2);
}

// "WAIT_TIMEOUT at 2000 ms" -> "WAIT_TIMEOUT".
std::string WaitOutcome(const Call& call) {
  return call.result.substr(0, call.result.find(" at "));
}

// The process handle a launch handed back ("1, process H3"), or "".
std::string LaunchedProcess(const Call& call) {
  const std::size_t at = call.result.find(", process ");
  return at == std::string::npos ? "" : call.result.substr(at + 10);
}

std::string Milliseconds(DWORD value) {
  return value == INFINITE ? "INFINITE" : std::to_string(value);
}

// `style` as the journal writes it: "0" for the help box's MB_OK, "10" for
// the error box's MB_ICONERROR.
std::string BoxArguments(std::u16string_view text, std::u16string_view caption,
                         const char* style) {
  return "0, \"" + Narrow(text) + "\", \"" + Narrow(caption) + "\", 0x" + style;
}

bool IsTouchCall(const std::string& name) {
  return name == "CoCreateInstance" || name.rfind("ITouchLock::", 0) == 0;
}

class Checker {
 public:
  Checker(const Scenario& scenario, SimulatedPlatform& device, int exit_code)
      : scenario_(scenario),
        device_(device),
        exit_code_(exit_code),
        command_(u" " + scenario.command_line) {
    for (const std::string& entry : device.journal())
      calls_.push_back(Parse(entry));
  }

  std::vector<std::string> Run() {
    for (const std::string& problem : device_.Problems())
      Breach("teardown: " + problem);
    if (exit_code_ != 0 && exit_code_ != 1)
      Breach("exit code " + std::to_string(exit_code_));
    if (Present(u'?') || Present(u'h')) {
      CheckHelp();
    } else {
      CheckOutcome();
      CheckTouch();
      CheckProcess();
      CheckLaunches();
      CheckArmed();
    }
    return breaches_;
  }

 private:
  void Breach(std::string what) { breaches_.push_back(std::move(what)); }

  bool Present(char16_t letter) const {
    return ReferenceFlag(command_, letter);
  }
  std::u16string_view Value(char16_t letter) const {
    return ReferenceValue(command_, letter);
  }

  // Indices of the calls named `name`.
  std::vector<std::size_t> Find(std::string_view name) const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < calls_.size(); ++i)
      if (calls_[i].name == name) found.push_back(i);
    return found;
  }

  // Help: one box, and no other call.
  void CheckHelp() {
    if (exit_code_ != 0) Breach("help ended with exit code 1");
    if (calls_.size() != 1 || calls_[0].name != "MessageBox" ||
        calls_[0].arguments != BoxArguments(kHelpText, kHelpCaption, "0"))
      Breach("help is not one help box and nothing else");
  }

  // Exit code 1 exactly when one error box was shown, as the last call, with
  // the message the options and the wait call for.
  void CheckOutcome() {
    const std::vector<std::size_t> boxes = Find("MessageBox");
    if (exit_code_ == 0 && !boxes.empty()) Breach("a box on success");
    if (exit_code_ != 1) return;
    if (boxes.size() != 1) {
      Breach("exit code 1 with " + std::to_string(boxes.size()) + " boxes");
      return;
    }
    if (boxes[0] + 1 != calls_.size()) Breach("a call follows the box");

    std::u16string_view message = kShutdownFailed;
    if (Value(u'p').empty())
      message = kMissingProcessId;
    else if (Value(u'x').empty())
      message = kMissingExecutable;
    if (calls_[boxes[0]].arguments !=
        BoxArguments(message, kErrorCaption, "10"))
      Breach("the box is not the error box for \"" + Narrow(message) + "\"");
    if (message != kShutdownFailed && calls_.size() != 1)
      Breach("calls before the box for a missing option");
  }

  // Touch is disabled before the process is opened and enabled as often,
  // after its handle is closed and before any box or launch.
  void CheckTouch() {
    const std::vector<std::size_t> creations = Find("CoCreateInstance");
    if (!Present(u'd') && !creations.empty()) Breach("COM without d");
    if (creations.size() > 1) Breach("the component created twice");
    const std::size_t disables = Find("ITouchLock::DisableTouch").size();
    const std::size_t enables = Find("ITouchLock::EnableTouch").size();
    if (disables != enables)
      Breach("touch disabled " + std::to_string(disables) + " times, enabled " +
             std::to_string(enables));

    const std::size_t open = First("OpenProcess");
    const std::size_t closed = HandleClosed(OpenedHandle());
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      const std::string& name = calls_[i].name;
      if (name == "MessageBox" || name == "ShellExecuteEx") {
        for (std::size_t j = i; j < calls_.size(); ++j)
          if (IsTouchCall(calls_[j].name))
            Breach("touch call " + std::to_string(j) + " after " + name);
        break;
      }
      const bool enabling =
          name == "ITouchLock::EnableTouch" || name == "ITouchLock::Release";
      const bool disabling =
          name == "CoCreateInstance" || name == "ITouchLock::DisableTouch";
      if (disabling && open != kNone && i > open)
        Breach("touch disabled after the process was opened");
      if (enabling && closed != kNone && i < closed)
        Breach("touch enabled before the process handle was closed");
    }
  }

  std::size_t First(std::string_view name) const {
    const std::vector<std::size_t> found = Find(name);
    return found.empty() ? kNone : found[0];
  }

  // The handle OpenProcess gave for option p, or "".
  std::string OpenedHandle() const {
    const std::size_t open = First("OpenProcess");
    if (open == kNone || calls_[open].result == "null") return "";
    return calls_[open].result;
  }

  // Where `handle` was closed, or kNone.
  std::size_t HandleClosed(const std::string& handle) const {
    if (handle.empty()) return kNone;
    for (std::size_t i = 0; i < calls_.size(); ++i)
      if (calls_[i].name == "CloseHandle" && FirstArgument(calls_[i]) == handle)
        return i;
    return kNone;
  }

  // The named process: opened at most once, for the identifier option p
  // gives; waited for with the time-out option t gives; terminated only with
  // f after a wait that did not end it, never when it is the program itself
  // or younger than the program, and waited for again when terminated.
  void CheckProcess() {
    const std::vector<std::size_t> opens = Find("OpenProcess");
    const std::vector<std::size_t> terminations = Find("TerminateProcess");
    if (opens.size() > 1) Breach("OpenProcess called more than once");
    if (terminations.size() > 1) Breach("TerminateProcess more than once");
    if (device_.TerminationCode(SimulatedPlatform::kProgramId))
      Breach("the program terminated itself");
    const DWORD expected_id = ReferenceToLong(Value(u'p'));
    if (!opens.empty() &&
        LastArgument(calls_[opens[0]]) != std::to_string(expected_id))
      Breach("OpenProcess for another identifier than p's");
    const std::string handle = OpenedHandle();
    const std::size_t closed = HandleClosed(handle);

    // Never held: the program itself; a younger process unless its creation
    // time could not be read (then it is judged as before).
    bool times_unreadable = false;
    for (const std::size_t i : Find("GetProcessTimes"))
      times_unreadable |= calls_[i].result == "0";
    const bool must_not_hold =
        expected_id == SimulatedPlatform::kProgramId ||
        (expected_id == scenario_.named_id && scenario_.NamedIsYounger() &&
         !times_unreadable);

    std::vector<std::size_t> waits;
    for (const std::size_t i : Find("WaitForSingleObject"))
      if (!handle.empty() && FirstArgument(calls_[i]) == handle)
        waits.push_back(i);
    if (must_not_hold && (!waits.empty() || !terminations.empty()))
      Breach("waited for or terminated a process that is not the named one");

    if (!waits.empty()) {
      const std::u16string_view timeout = Value(u't');
      const DWORD expected_ms =
          timeout.empty() ? kDefaultTimeoutMs : ReferenceToLong(timeout);
      if (LastArgument(calls_[waits[0]]) != Milliseconds(expected_ms))
        Breach("the shutdown wait is not for t's time-out");
      if (closed != kNone && waits.back() > closed)
        Breach("a wait after the handle was closed");
    }
    const bool wait_failed =
        !waits.empty() && WaitOutcome(calls_[waits[0]]) != "WAIT_OBJECT_0";
    const bool force = Present(u'f');
    if (wait_failed && force && terminations.empty())
      Breach("no TerminateProcess with f after a failed wait");
    if (wait_failed && !force && exit_code_ != 1)
      Breach("a failed wait without f is not reported");
    if (!wait_failed && exit_code_ == 1 && !Value(u'p').empty() &&
        !Value(u'x').empty())
      Breach("shutdown reported failed though the wait did not fail");

    if (terminations.empty()) return;
    const std::size_t t = terminations[0];
    const Call& terminate = calls_[t];
    if (!force) Breach("TerminateProcess without f");
    if (handle.empty() || FirstArgument(terminate) != handle)
      Breach("TerminateProcess on another handle than p's");
    if (LastArgument(terminate) != kTerminationExitCode)
      Breach("TerminateProcess with another exit code");
    if (waits.empty() || waits[0] > t ||
        WaitOutcome(calls_[waits[0]]) == "WAIT_OBJECT_0")
      Breach("TerminateProcess without a wait that did not end the process");
    if (closed != kNone && closed < t)
      Breach("TerminateProcess after the handle was closed");
    if (terminate.result == "1") {
      const bool waited = t + 1 < calls_.size() &&
                          calls_[t + 1].name == "WaitForSingleObject" &&
                          calls_[t + 1].arguments ==
                              handle + ", " + Milliseconds(kTerminationWaitMs);
      if (!waited)
        Breach("a successful TerminateProcess not followed by its wait");
      if (closed == kNone || closed < t + 1)
        Breach("the terminated process's handle closed before its wait");
    } else if (!waits.empty() && waits.back() > t) {
      Breach("a failed TerminateProcess waited for");
    }
  }

  // Once both mandatory options are given, the program says once that it no
  // longer needs to be kept alive: after it opened (or refused) the named
  // process and read its times, before any wait, termination or launch.
  void CheckArmed() {
    const std::vector<std::size_t> armed = Find("SignalArmed");
    const bool expected = !Value(u'p').empty() && !Value(u'x').empty();
    if (armed.size() != (expected ? 1u : 0u)) {
      Breach("the armed point signalled " + std::to_string(armed.size()) +
             " times");
      return;
    }
    if (!expected) return;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      const std::string& name = calls_[i].name;
      const bool before = name == "OpenProcess" || name == "GetProcessTimes" ||
                          name == "IsChildOfCurrentProcess";
      const bool after = name == "WaitForSingleObject" ||
                         name == "TerminateProcess" ||
                         name == "ShellExecuteEx" || name == "MessageBox";
      if ((before && i > armed[0]) || (after && i < armed[0]))
        Breach(name + " on the wrong side of the armed point");
    }
  }

  // The final launch happens exactly on success, last of all, with x and a;
  // the interpreter launch before it, exactly when c has a value.
  void CheckLaunches() {
    const std::vector<std::size_t> entries = Find("ShellExecuteEx");
    const auto& launches = device_.launches();
    if (entries.size() != launches.size()) {
      Breach("launch journal and launch records disagree");
      return;
    }
    std::vector<std::size_t> interpreter, final_launch;
    for (std::size_t k = 0; k < launches.size(); ++k) {
      if (launches[k].fMask == SEE_MASK_NOCLOSEPROCESS)
        interpreter.push_back(k);
      else
        final_launch.push_back(k);
    }
    const bool success = exit_code_ == 0;
    if (final_launch.size() != (success ? 1u : 0u))
      Breach(std::to_string(final_launch.size()) +
             " final launches with exit " + std::to_string(exit_code_));
    if (final_launch.size() == 1) {
      const simulated::LaunchLog& log = launches[final_launch[0]];
      if (entries[final_launch[0]] + 1 != calls_.size())
        Breach("a call follows the final launch");
      if (log.file != Value(u'x') || log.parameters != Value(u'a') ||
          log.fMask != 0)
        Breach("the final launch is not x with a");
    }
    const std::u16string_view command_text = Value(u'c');
    const bool expect_interpreter = success && !command_text.empty();
    if (interpreter.size() != (expect_interpreter ? 1u : 0u))
      Breach(std::to_string(interpreter.size()) + " interpreter launches");
    if (interpreter.size() != 1) return;
    const std::size_t at = entries[interpreter[0]];
    const simulated::LaunchLog& log = launches[interpreter[0]];
    if (log.file != u"Cmd" ||
        log.parameters != u"/c " + std::u16string(command_text))
      Breach("the interpreter launch is not Cmd with /c and c");
    if (!final_launch.empty() && at > entries[final_launch[0]])
      Breach("the interpreter launch after the final launch");
    // Its process, when handed back, is waited for without limit and closed
    // before the final launch.
    const std::string process = LaunchedProcess(calls_[at]);
    if (!process.empty()) {
      const bool waited = at + 1 < calls_.size() &&
                          calls_[at + 1].name == "WaitForSingleObject" &&
                          calls_[at + 1].arguments == process + ", INFINITE";
      const std::size_t closed = HandleClosed(process);
      if (!waited || closed == kNone ||
          (!final_launch.empty() && closed > entries[final_launch[0]]))
        Breach("the interpreter not waited for and closed before the launch");
    }
  }

  const Scenario& scenario_;
  SimulatedPlatform& device_;
  const int exit_code_;
  const std::u16string command_;
  std::vector<Call> calls_;
  std::vector<std::string> breaches_;
};

}  // namespace

std::vector<std::string> CheckRun(const Scenario& scenario,
                                  SimulatedPlatform& device, int exit_code) {
  if (scenario.has_words && !scenario.words.empty() &&
      ReferenceTakesLongOptions(scenario.words[0]))
    return CheckLongOptionsRun(ReadReferenceLongOptions(scenario.words), device,
                               exit_code);
  return Checker(scenario, device, exit_code).Run();
}

}  // namespace lazarix::fuzz

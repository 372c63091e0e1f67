// The relaunch procedure on a request with argument words: the verbatim
// launch and its failures, the polite close before termination, a command
// whose failure stops the relaunch, and the step log of every path.
#include "relaunch/relaunch_procedure.h"

#include <string>
#include <vector>

#include "app/front_door_entry.h"
#include "options/front_door.h"
#include "platform/launch_plan.h"
#include "relaunch/argument_quoting.h"
#include "relaunch/planned_launch.h"
#include "tests/unit/device_test.h"

namespace lazarix {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ProcedureTest : public DeviceTest {
 protected:
  // Runs the front door on `words`.
  int Door(std::vector<std::u16string> words) {
    std::vector<const char16_t*> pointers;
    for (const std::u16string& word : words) pointers.push_back(word.c_str());
    return RunFrontDoor(device, pointers.data(), pointers.size(), u"");
  }
};

// The executable is checked before the caller is let go, and the launch
// starts the very file the check found, with the words as given.
TEST_F(ProcedureTest, WordsReachTheLaunchUnchanged) {
  device.ProcessEndsAfter(7, 100);
  device.ExecutableFoundAt(u"app", u"/usr/bin/app");
  EXPECT_EQ(Door({u"--pid", u"7", u"--", u"app", u"a b", u"-x", u""}), 0);
  EXPECT_THAT(
      Journal(),
      ElementsAre("CheckExecutable(\"app\") = 0, \"/usr/bin/app\"",
                  "OpenProcess(0x0, 0, 7) = H1", "GetProcessTimes(H1) = 1",
                  "GetProcessTimes(current process) = 1", "SignalArmed()",
                  "WaitForSingleObject(H1, 2000) = WAIT_OBJECT_0 at 100 ms",
                  "CloseHandle(H1) = 1",
                  "LaunchExecutable(\"/usr/bin/app\", [\"app\", \"a b\", "
                  "\"-x\", \"\"], \"app \"a b\" -x \"\"\") = 0, process 9000"));
  EXPECT_THAT(device.launches(), IsEmpty());
}

struct ExitCase {
  std::vector<std::u16string> words;
  int exit_code;
  const char* message;  // on standard error; null: none
};

TEST_F(ProcedureTest, EachOutcomeHasItsExitCode) {
  const ExitCase cases[] = {
      {{u"--pid", u"7", u"--", u"app"}, 0, nullptr},
      {{u"--pid", u"8", u"--timeout", u"300", u"--", u"app"},
       1,
       "lazarix: process 8 did not end within 300 ms; nothing was started "
       "(--force terminates it)"},
      {{u"--pid", u"7", u"--before", u"false", u"--", u"app"},
       2,
       "lazarix: the --before command failed with exit code 3; nothing was "
       "started"},
      {{u"--pid", u"7", u"--", u"missing"},
       127,
       "lazarix: \"missing\": not found; process 7 was left alone and "
       "nothing was started"},
      {{u"--pid", u"7", u"--", u"plain.txt"},
       126,
       "lazarix: cannot run \"plain.txt\": permission denied; process 7 was "
       "left alone and nothing was started"},
      {{u"--pid", u"7", u"--", u"busy"},
       126,
       "lazarix: cannot run \"busy\": too many processes (the process limit "
       "is reached); process 7 was left alone and nothing was started"},
      // Found at the check, gone by the launch: told as before.
      {{u"--pid", u"7", u"--", u"vanishing"},
       126,
       "lazarix: cannot run \"vanishing\": permission denied"},
      {{u"--pid", u"7", u"--before", u"false", u"--keep-going", u"--", u"app"},
       0,
       "lazarix: the --before command failed with exit code 3; the "
       "executable is started anyway"},
      {{u"--pid", u"7", u"--", u"run.bat", u"ok", u"100%", u"a\"b"},
       126,
       "lazarix: cannot run \"run.bat\": argument word 2 \"100%\" holds "
       "'%', which cmd expands; process 7 was left alone and nothing was "
       "started"},
      {{u"--pid", u"9", u"--", u"app"},
       3,
       "lazarix: process 9 cannot be opened: too many open files; it may "
       "still run, and nothing was started"},
      {{u"--pid", u"10", u"--", u"app"},
       125,
       "lazarix: --pid 10 is a thread's identifier, not a process's\\u000A"
       "Try 'lazarix --help'."},
  };
  for (const ExitCase& c : cases) {
    simulated::SimulatedPlatform fresh;
    fresh.ProcessEndsAfter(7, 10);
    fresh.ProcessNeverEnds(8);
    fresh.SetInterpreterExitCode(3);
    fresh.ExecutableFails(u"missing", ERROR_FILE_NOT_FOUND);
    fresh.ExecutableFails(u"plain.txt", ERROR_ACCESS_DENIED);
    fresh.ExecutableFails(u"run.bat", ERROR_BAD_ARGUMENTS);
    fresh.ExecutableFails(u"busy", ERROR_NO_PROC_SLOTS);
    fresh.ProcessOpenFails(9, ERROR_TOO_MANY_OPEN_FILES);
    fresh.ProcessOpenFails(10, ERROR_THREAD_NOT_PROCESS);
    if (c.words.back() == u"vanishing") fresh.Fail("LaunchExecutable");
    std::vector<const char16_t*> pointers;
    for (const std::u16string& word : c.words) pointers.push_back(word.c_str());
    EXPECT_EQ(RunFrontDoor(fresh, pointers.data(), pointers.size(), u""),
              c.exit_code);
    const auto errors = JournalCalls(fresh, "WriteStandard(err");
    if (c.message == nullptr) {
      EXPECT_THAT(errors, IsEmpty());
    } else {
      EXPECT_THAT(errors,
                  ElementsAre("WriteStandard(err, \"" + std::string(c.message) +
                              "\\u000A\") = 1"));
    }
    // Nothing is launched after a failure; a failed check neither opens
    // nor signals anything, and a process that cannot be opened (or is a
    // thread) is not signalled.
    const bool late = c.words.back() == u"vanishing";
    const bool checked_out =
        (c.exit_code == 126 || c.exit_code == 127) && !late;
    const bool not_held = c.exit_code == 3 || c.exit_code == 125;
    EXPECT_EQ(JournalCalls(fresh, "LaunchExecutable").size(),
              c.exit_code == 0 || late ? 1u : 0u);
    EXPECT_EQ(JournalCalls(fresh, "SignalArmed").size(),
              checked_out || not_held ? 0u : 1u);
    EXPECT_EQ(JournalCalls(fresh, "OpenProcess").size(), checked_out ? 0u : 1u);
    EXPECT_THAT(fresh.Problems(), IsEmpty());
  }
}

TEST_F(ProcedureTest, GraceAsksFirstAndTerminatesOnlyWhenIgnored) {
  // Closes 300 ms after the request, within the grace of 1 s.
  device.ProcessNeverEnds(7);
  device.ClosesOnRequest(7, 300);
  EXPECT_EQ(Door({u"--pid", u"7", u"--timeout", u"100", u"--force", u"--grace",
                  u"1s", u"--", u"app"}),
            0);
  EXPECT_THAT(Calls("RequestClose"), ElementsAre("RequestClose(H1) = 1"));
  EXPECT_THAT(Calls("WaitForSingleObject"),
              ElementsAre("WaitForSingleObject(H1, 100) = WAIT_TIMEOUT at "
                          "100 ms",
                          "WaitForSingleObject(H1, 1000) = WAIT_OBJECT_0 at "
                          "400 ms"));
  EXPECT_THAT(Calls("TerminateProcess"), IsEmpty());

  // Ignores the request: terminated once the grace runs out.
  simulated::SimulatedPlatform stubborn;
  stubborn.ProcessNeverEnds(7);
  std::vector<const char16_t*> words = {u"--pid", u"7",       u"--timeout",
                                        u"100",   u"--force", u"--grace",
                                        u"500ms", u"--",      u"app"};
  EXPECT_EQ(RunFrontDoor(stubborn, words.data(), words.size(), u""), 0);
  EXPECT_THAT(JournalCalls(stubborn, "WaitForSingleObject"),
              ElementsAre("WaitForSingleObject(H1, 100) = WAIT_TIMEOUT at "
                          "100 ms",
                          "WaitForSingleObject(H1, 500) = WAIT_TIMEOUT at "
                          "600 ms",
                          "WaitForSingleObject(H1, 5000) = WAIT_OBJECT_0 at "
                          "600 ms"));
  EXPECT_EQ(stubborn.TerminationCode(7), TerminationExitCode);
  EXPECT_THAT(stubborn.Problems(), IsEmpty());
}

// A caller that gave up before the program was armed ends the run there:
// nothing is waited for, terminated or started, and touch input is back.
TEST_F(ProcedureTest, NothingIsDoneOnceTheCallerHasGivenUp) {
  device.InstallTouchLock();
  device.ProcessNeverEnds(7);
  device.Fail("SignalArmed");
  EXPECT_EQ(Door({u"--pid", u"7", u"--timeout", u"0", u"--force", u"--before",
                  u"make", u"--touch-lock", u"--", u"app"}),
            1);
  EXPECT_THAT(
      Journal(),
      ElementsAre(
          "CheckInterpreter() = 0",
          "CoCreateInstance(CLSID_TouchLock, null, 0x1, IID_ITouchLock) = 0x0",
          "ITouchLock::DisableTouch() = S_OK", "OpenProcess(0x0, 0, 7) = H1",
          "GetProcessTimes(H1) = 1", "GetProcessTimes(current process) = 1",
          "SignalArmed() = 0", "CloseHandle(H1) = 1",
          "ITouchLock::EnableTouch() = S_OK", "ITouchLock::Release() = 0"));
  // The letters' run ends the same way, without a box.
  simulated::SimulatedPlatform letters;
  letters.ProcessNeverEnds(7);
  letters.Fail("SignalArmed");
  ExpectRun(letters, u"-p 7 -t 0 -f -x app -c make", 0);
  EXPECT_THAT(JournalCalls(letters, "ShellExecuteEx"), IsEmpty());
  EXPECT_THAT(JournalCalls(letters, "MessageBox"), IsEmpty());
  EXPECT_THAT(JournalCalls(letters, "TerminateProcess"), IsEmpty());
}

TEST_F(ProcedureTest, ForceWithoutGraceTerminatesAtOnce) {
  device.ProcessNeverEnds(7);
  EXPECT_EQ(
      Door({u"--pid", u"7", u"--timeout", u"0", u"--force", u"--", u"app"}), 0);
  EXPECT_THAT(Calls("RequestClose"), IsEmpty());
  EXPECT_EQ(device.TerminationCode(7), TerminationExitCode);
}

TEST_F(ProcedureTest, ACommandThatCannotRunStopsTheRelaunch) {
  device.ProcessNeverEnds(7);
  device.SetInterpreter(simulated::Interpreter::kMissing);
  // Known before the hand-over: the caller is never let go.
  EXPECT_EQ(Door({u"--pid", u"7", u"--before", u"make", u"--", u"app"}), 127);
  EXPECT_THAT(
      Journal(),
      ElementsAre("CheckInterpreter() = 2",
                  "WriteStandard(err, \"lazarix: the command interpreter for "
                  "--before cannot be started: not found; process 7 was left "
                  "alone and nothing was started\\u000A\") = 1"));
  // --keep-going does not change that: the refusal leaves the old version
  // running, which is what it asks for.
  simulated::SimulatedPlatform keep_going;
  keep_going.SetInterpreter(simulated::Interpreter::kMissing);
  const char16_t* words[] = {u"--pid",        u"7",  u"--before", u"make",
                             u"--keep-going", u"--", u"app"};
  EXPECT_EQ(RunFrontDoor(keep_going, words, 7, u""), 127);
  EXPECT_THAT(JournalCalls(keep_going, "SignalArmed"), IsEmpty());
  // Started but failing to run the command: the launch is not attempted.
  device.ProcessEndsAfter(7, 10);
  device.SetInterpreter(simulated::Interpreter::kEndsAfter);
  device.Fail("ShellExecuteEx", 1);
  EXPECT_EQ(Door({u"--pid", u"7", u"--before", u"make", u"--", u"app"}), 2);
  EXPECT_THAT(Calls("LaunchExecutable"), IsEmpty());
  // The single-letter grammar's -c goes on to the launch, as before.
  EXPECT_EQ(RunWith(u"-p 7 -x app -c make"), 0);
  EXPECT_EQ(Calls("ShellExecuteEx(\"app\"").size(), 1u);
}

// The log reads the same in lines whichever door was used, and writing it
// changes nothing the program asks of the device.
TEST_F(ProcedureTest, TheLogHasALinePerStepAndChangesNothing) {
  struct LogCase {
    const char16_t* letters;  // null: the front door's words below
    std::vector<std::u16string> words;
    std::vector<const char*> lines;  // fragments, one per line, in order
  };
  const LogCase cases[] = {
      {u"-p 7 -x app -a one two",
       {},
       {"request: process 7, executable \"app\", argument text \"one two\", "
        "time-out 2000 ms, no force, no touch lock",
        "process 7: opened", "wait: ended within 2000 ms",
        "launch: \"app\" with \"one two\" through the shell: accepted"}},
      {u"-p 8 -x app -t 50",
       {},
       {"request: process 8", "process 8: opened",
        "wait: still running after 50 ms",
        "stopped: the process did not end in time"}},
      {u"-p 8 -x app -t 50 -f -c make",
       {},
       {"request: process 8", "process 8: opened",
        "wait: still running after 50 ms", "terminate: done",
        "termination wait: ended within 5000 ms",
        "command: \"make\" exited with code 3",
        "launch: \"app\" with \"\" through the shell: accepted"}},
      {u"-p 9 -x app",
       {},
       {"request: process 9",
        "process 9: cannot be opened (ended, or refused); counts as ended",
        "launch: \"app\""}},
      {nullptr,
       {u"--pid", u"8", u"--timeout", u"50", u"--force", u"--grace", u"1s",
        u"--before", u"make", u"--", u"app", u"a b"},
       {"request: process 8, executable \"app\", argument words [\"a b\"], "
        "time-out 50 ms, force, grace 1000 ms, command \"make\" (a failure "
        "stops), no touch lock",
        "process 8: opened", "wait: still running after 50 ms",
        "close request: sent", "grace: still running after 1000 ms",
        "terminate: done", "termination wait: ended within 5000 ms",
        "command: \"make\" exited with code 3", "stopped: the command failed"}},
      {nullptr,
       {u"--pid", u"7", u"--", u"missing"},
       {"request: process 7", "check: \"missing\" not found",
        "stopped before the hand-over: process 7 left alone, nothing "
        "started"}},
      {nullptr,
       {u"--pid", u"7", u"--", u"app"},
       {"request: process 7", "check: \"app\" found at \"app\"",
        "process 7: opened", "wait: ended within 2000 ms",
        "launch: \"app\" started, process 9000"}},
      // The command may put the executable in place: checked after it.
      {nullptr,
       {u"--pid", u"7", u"--before", u"make", u"--keep-going", u"--",
        u"missing"},
       {"request: process 7, executable \"missing\", argument words [], "
        "time-out 2000 ms, no force, command \"make\" (a failure is "
        "reported and the start goes on), no touch lock",
        "process 7: opened", "wait: ended within 2000 ms",
        "command: \"make\" exited with code 3",
        "the command failed; the start goes on",
        "check: \"missing\" not found"}},
      // Launched after a failing command: the same words in the log.
      {nullptr,
       {u"--pid", u"7", u"--before", u"make", u"--keep-going", u"--", u"app"},
       {"request: process 7", "process 7: opened", "wait: ended within 2000 ms",
        "command: \"make\" exited with code 3",
        "the command failed; the start goes on",
        "check: \"app\" found at \"app\"",
        "launch: \"app\" started, process 9001"}},
  };
  for (const LogCase& c : cases) {
    std::vector<std::string> journals[2];
    for (const bool logged : {false, true}) {
      simulated::SimulatedPlatform fresh;
      if (logged) fresh.EnableLog();
      fresh.ProcessEndsAfter(7, 10);
      fresh.ProcessNeverEnds(8);
      fresh.SetInterpreterExitCode(3);
      fresh.ExecutableFails(u"missing", ERROR_FILE_NOT_FOUND);
      if (c.letters != nullptr) {
        lazarix::Run(fresh, c.letters);
      } else {
        std::vector<const char16_t*> pointers;
        for (const std::u16string& word : c.words)
          pointers.push_back(word.c_str());
        RunFrontDoor(fresh, pointers.data(), pointers.size(), u"");
      }
      journals[logged] = fresh.journal();
      if (!logged) {
        EXPECT_THAT(fresh.log(), IsEmpty());
        continue;
      }
      const std::string where =
          c.letters ? simulated::Narrow(c.letters) : "front door";
      ASSERT_EQ(fresh.log().size(), c.lines.size())
          << where << ::testing::PrintToString(fresh.log());
      for (std::size_t i = 0; i < c.lines.size(); ++i)
        EXPECT_THAT(fresh.log()[i], HasSubstr(c.lines[i])) << where;
    }
    EXPECT_EQ(journals[0], journals[1]);
  }
}

// Every step told, in the order it happens, with what it met.
class RecordingReporter final : public RelaunchReporter {
 public:
  std::vector<std::string> events;

  void Requested(const RelaunchRequest& request) override {
    Add("requested " + std::to_string(request.process_id));
  }
  void Checked(const RelaunchRequest&, const LaunchPlan& plan) override {
    Add("checked " + std::to_string(plan.error()) + " " +
        simulated::Narrow(plan.found()));
  }
  void CheckedInterpreter(DWORD error) override {
    Add("interpreter " + std::to_string(error));
  }
  void Opened(const RelaunchRequest&, OpenVerdict verdict, DWORD) override {
    Add("opened " + std::to_string(static_cast<int>(verdict)));
  }
  void Waited(WaitStep step, DWORD milliseconds, bool ended) override {
    Add("waited " + std::to_string(static_cast<int>(step)) + " " +
        std::to_string(milliseconds) + (ended ? " ended" : " running"));
  }
  void AskedToClose(bool sent) override { Add(sent ? "asked" : "not asked"); }
  void Terminated(bool done) override {
    Add(done ? "terminated" : "not terminated");
  }
  void RanCommand(const WideText& command, const CommandRun& run) override {
    Add("ran " + simulated::Narrow(command.view()) + " " +
        (run.waited ? std::to_string(run.exit_code) : "-"));
  }
  void WentOnAfterFailedCommand() override { Add("went on"); }
  void LaunchedThroughShell(const RelaunchRequest&, bool accepted) override {
    Add(accepted ? "shell accepted" : "shell failed");
  }
  void Launched(const RelaunchRequest&, DWORD error,
                DWORD process_id) override {
    Add("launched " + std::to_string(error) + " " + std::to_string(process_id));
  }
  void Stopped(const RelaunchRequest&, RelaunchStop why) override {
    Add("stopped " + std::to_string(static_cast<int>(why)));
  }
  void Watched(DWORD process_id, DWORD, DWORD result,
               const ProcessEnd&) override {
    Add("watched " + std::to_string(process_id) + " " + std::to_string(result));
  }
  void RollingBack(const WideText& command) override {
    Add("rolling back " + simulated::Narrow(command.view()));
  }
  void RolledBack(bool running) override {
    Add(running ? "rolled back" : "not rolled back");
  }

 private:
  void Add(std::string event) { events.push_back(std::move(event)); }
};

RelaunchRequest FrontDoorRequest(std::vector<const char16_t*> words) {
  return ReadFrontDoor(words.data(), words.size()).request;
}

// The procedure tells its reporter each step as it happens, and only its
// reporter: the step log is the default reporter's, not the procedure's.
TEST_F(ProcedureTest, EachStepIsToldToTheReporterInOrder) {
  device.EnableLog();
  device.ProcessNeverEnds(8);
  device.SetInterpreterExitCode(4);
  device.ExecutableFoundAt(u"app", u"/opt/app");
  const RelaunchRequest request = FrontDoorRequest(
      {u"--pid", u"8", u"--timeout", u"50", u"--force", u"--grace", u"1s",
       u"--before", u"make", u"--keep-going", u"--", u"app"});
  RecordingReporter reporter;
  const RelaunchResult result = RunRelaunch(device, request, reporter);
  EXPECT_EQ(result.outcome, RelaunchOutcome::kLaunched);
  EXPECT_THAT(
      reporter.events,
      ElementsAre("requested 8", "interpreter 0", "opened 0",
                  "waited 0 50 running", "asked", "waited 1 1000 running",
                  "terminated", "waited 2 5000 ended", "ran make 4", "went on",
                  "checked 0 /opt/app", "launched 0 9001"));
  EXPECT_THAT(device.log(), IsEmpty());

  // A refusal before the hand-over is told, and nothing after it.
  simulated::SimulatedPlatform missing;
  missing.ExecutableFails(u"gone", ERROR_FILE_NOT_FOUND);
  RecordingReporter refusal;
  RunRelaunch(missing, FrontDoorRequest({u"--pid", u"8", u"--", u"gone"}),
              refusal);
  EXPECT_THAT(refusal.events,
              ElementsAre("requested 8", "checked 2 ", "stopped 0"));
}

// The device plans as Windows does: a batch file through cmd.exe, planned
// by its name when it is not found; any other file by itself.
TEST_F(ProcedureTest, TheDevicePlansEachLaunch) {
  device.ExecutableFoundAt(u"app", u"/usr/bin/app");
  device.ExecutableFails(u"gone.cmd", ERROR_FILE_NOT_FOUND);
  const RelaunchRequest app =
      FrontDoorRequest({u"--pid", u"8", u"--", u"app", u"x"});
  PlannedLaunch direct(app);
  EXPECT_EQ(direct.Plan(device), ERROR_SUCCESS);
  EXPECT_EQ(direct.plan().way(), LaunchWay::kDirectly);
  EXPECT_EQ(direct.plan().found(), u"/usr/bin/app");
  EXPECT_EQ(std::u16string_view(direct.plan().program()), u"/usr/bin/app");

  const RelaunchRequest gone =
      FrontDoorRequest({u"--pid", u"8", u"--", u"gone.cmd", u"a b"});
  PlannedLaunch batch(gone);
  EXPECT_EQ(batch.Plan(device), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(batch.plan().way(), LaunchWay::kThroughCmd);
  EXPECT_EQ(batch.plan().found(), u"");
  EXPECT_EQ(batch.plan().parameters(),
            u" /d /e:on /v:off /s /c \"\"gone.cmd\" \"a b\"\"");

  // Text goes to the shell, and the plan asks the device nothing.
  simulated::SimulatedPlatform quiet;
  RelaunchRequest text;
  text.executable = WideText(u"app", 3);
  PlannedLaunch shell(text);
  EXPECT_EQ(shell.Plan(quiet), ERROR_SUCCESS);
  EXPECT_EQ(shell.plan().way(), LaunchWay::kThroughShell);
  EXPECT_THAT(quiet.journal(), IsEmpty());
}

struct QuotingCase {
  std::vector<std::u16string> words;
  const char16_t* line;
};

// Read back by CommandLineToArgvW: 2n backslashes before a quotation mark
// are n backslashes, 2n+1 are n and a literal quotation mark; backslashes
// elsewhere are literal. The program's name is read up to its closing
// quotation mark.
TEST(ArgumentQuotingTest, QuotesWordsForCommandLineToArgvW) {
  const QuotingCase cases[] = {
      {{u"app"}, u"app"},
      {{u"C:\\Program Files\\app.exe", u"x"},
       u"\"C:\\Program Files\\app.exe\" x"},
      {{u"app", u"plain", u"-x", u"/f"}, u"app plain -x /f"},
      {{u"app", u""}, u"app \"\""},
      {{u"app", u"a b"}, u"app \"a b\""},
      {{u"app", u"tab\there"}, u"app \"tab\there\""},
      {{u"app", u"say \"hi\""}, u"app \"say \\\"hi\\\"\""},
      {{u"app", u"q\"q"}, u"app \"q\\\"q\""},
      {{u"app", u"C:\\dir\\"}, u"app C:\\dir\\"},
      {{u"app", u"C:\\my dir\\"}, u"app \"C:\\my dir\\\\\""},
      {{u"app", u"a\\\"b"}, u"app \"a\\\\\\\"b\""},
      {{u"app", u"\\\\server\\share"}, u"app \\\\server\\share"},
  };
  for (const QuotingCase& c : cases) {
    WideWords words;
    for (const std::u16string& word : c.words)
      words.Append(WideText(word.data(), word.size()));
    EXPECT_EQ(QuoteCommandLine(words).view(), std::u16string_view(c.line))
        << simulated::Narrow(c.line);
  }
}

// The words of a command line as CommandLineToArgvW's documented rules read
// them: the program's name up to its closing quotation mark or the first
// blank; then words split at spaces and tabs outside quotation marks, where
// 2n backslashes before a quotation mark are n and the mark opens or closes
// a quoted part, 2n+1 are n and a literal mark, and other backslashes are
// literal.
std::vector<std::u16string> ReadBack(std::u16string_view line) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  std::vector<std::u16string> words(1);
  std::size_t i = 0;
  const std::size_t n = line.size();
  if (n > 0 && line[0] == u'"') {
    for (i = 1; i < n && line[i] != u'"'; ++i) words[0] += line[i];
    if (i < n) ++i;
  } else {
    for (; i < n && !blank(line[i]); ++i) words[0] += line[i];
  }
  for (;;) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) return words;
    std::u16string word;
    bool quoted = false;
    while (i < n && (quoted || !blank(line[i]))) {
      if (line[i] == u'\\') {
        std::size_t count = 0;
        for (; i < n && line[i] == u'\\'; ++i) ++count;
        const bool before_mark = i < n && line[i] == u'"';
        word.append(before_mark ? count / 2 : count, u'\\');
        if (before_mark && count % 2 == 1) {
          word += u'"';
          ++i;
        }
      } else if (line[i] == u'"') {
        quoted = !quoted;
        ++i;
      } else {
        word += line[i++];
      }
    }
    words.push_back(word);
  }
}

TEST(ArgumentQuotingTest, NastyWordsAreReadBackExactly) {
  const std::vector<std::u16string> programs = {
      u"app", u"C:\\Program Files\\app.exe", u"C:\\my dir\\app.exe",
      u"C:\\dir\\app.exe"};
  const std::vector<std::u16string> nasty = {u"",
                                             u" ",
                                             u"\t",
                                             u"\\",
                                             u"\\\\",
                                             u"\"",
                                             u"\\\"",
                                             u"\"\"",
                                             u"\"edge\"",
                                             u"a b\\",
                                             u"a b\\\\",
                                             u"x\\\\\"y z",
                                             u"tab\there",
                                             u"C:\\my dir\\",
                                             u"\\\\server\\share\\",
                                             u"say \"hi\"",
                                             u"-x",
                                             u" /f ",
                                             u"new\nline"};
  for (const std::u16string& program : programs) {
    std::vector<std::u16string> expected = {program};
    expected.insert(expected.end(), nasty.begin(), nasty.end());
    WideWords words;
    for (const std::u16string& word : expected)
      words.Append(WideText(word.data(), word.size()));
    const WideText line = QuoteCommandLine(words);
    EXPECT_EQ(ReadBack(line.view()), expected)
        << simulated::Narrow(line.c_str());
  }
}

}  // namespace
}  // namespace lazarix

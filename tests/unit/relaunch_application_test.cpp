// The relaunch procedure on the simulated device: the shutdown wait, forced
// termination, the launch record and the outcome.
#include "relaunch/relaunch_application.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/front_door_entry.h"
#include "app/run.h"
#include "tests/unit/device_test.h"

namespace lazarix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RelaunchTest : public DeviceTest {};

TEST_F(RelaunchTest, WaitsForTheProcessThenLaunches) {
  device.ProcessEndsAfter(1234, 500);
  EXPECT_EQ(RunWith(u"-p 1234 -x \\Windows\\app.exe"), 0);
  EXPECT_THAT(
      Journal(),
      ElementsAre("OpenProcess(0x0, 0, 1234) = H1", "GetProcessTimes(H1) = 1",
                  "GetProcessTimes(current process) = 1", "SignalArmed()",
                  "WaitForSingleObject(H1, 2000) = WAIT_OBJECT_0 at 500 ms",
                  "CloseHandle(H1) = 1",
                  "ShellExecuteEx(\"\\Windows\\app.exe\", \"\", "
                  "mask 0x0) = 1"));
}

TEST_F(RelaunchTest, TheWorkedExample) {
  device.ProcessNeverEnds(1234);
  EXPECT_EQ(RunWith(u"-p 1234 -x \\Program Files\\App\\app.exe -a /autostart "
                    u"-t 5000 -f"),
            0);
  EXPECT_EQ(device.TerminationCode(1234), 0x4D524554u);
  ASSERT_EQ(device.launches().size(), 1u);
  EXPECT_EQ(device.launches()[0].file, u"\\Program Files\\App\\app.exe");
  EXPECT_EQ(device.launches()[0].parameters, u"/autostart");
  EXPECT_THAT(Calls("WaitForSingleObject"),
              ElementsAre("WaitForSingleObject(H1, 5000) = WAIT_TIMEOUT at "
                          "5000 ms",
                          "WaitForSingleObject(H1, 5000) = WAIT_OBJECT_0 at "
                          "5000 ms"));
}

struct TimeoutCase {
  const char16_t* command_line;
  const char* wait;
  int exit_code;  // 1 when the process outlives the time-out
};

const TimeoutCase kTimeouts[] = {
    {u"-p 7 -x a", "WaitForSingleObject(H1, 2000)", 0},
    {u"-p 7 -x a -t 5000", "WaitForSingleObject(H1, 5000)", 0},
    {u"-p 7 -x a -t 0", "WaitForSingleObject(H1, 0)", 1},
    // Digits up to the first other character.
    {u"-p 7 -x a -t 5s", "WaitForSingleObject(H1, 5)", 0},
    // "-1" begins with the introducer that found t: no value.
    {u"-p 7 -x a -t -1", "WaitForSingleObject(H1, 2000)", 0},
    {u"-p 7 -x a /t -1", "WaitForSingleObject(H1, INFINITE)", 0},
    {u"-p 7 -x a -t 99999999999", "WaitForSingleObject(H1, INFINITE)", 0},
};

TEST_F(RelaunchTest, TimeOutComesFromOptionT) {
  for (const TimeoutCase& c : kTimeouts) {
    simulated::SimulatedPlatform fresh;
    fresh.ProcessEndsAfter(7, 1);
    ExpectRun(fresh, c.command_line, c.exit_code);
    const std::string& wait = fresh.journal().at(4);
    EXPECT_EQ(wait.rfind(c.wait, 0), 0u)
        << simulated::Narrow(c.command_line) << ": " << wait;
  }
}

TEST_F(RelaunchTest, TimeOutWithoutForceReportsAndLaunchesNothing) {
  device.ProcessNeverEnds(1234);
  EXPECT_EQ(RunWith(u"-p 1234 -x app.exe -t 300"), 1);
  // The handle is closed before the message comes back to be shown.
  EXPECT_THAT(
      Journal(),
      ElementsAre("OpenProcess(0x0, 0, 1234) = H1", "GetProcessTimes(H1) = 1",
                  "GetProcessTimes(current process) = 1", "SignalArmed()",
                  "WaitForSingleObject(H1, 300) = WAIT_TIMEOUT at "
                  "300 ms",
                  "CloseHandle(H1) = 1",
                  "MessageBox(0, \"Process shutdown failed or timed "
                  "out\", \"Lazarix\", 0x10) = 1"));
  EXPECT_TRUE(device.IsRunning(1234));
}

TEST_F(RelaunchTest, TimeOutWithForceTerminatesAndLaunchesOnceGone) {
  device.ProcessNeverEnds(1234);
  device.TerminationTakes(1234, 300);
  EXPECT_EQ(RunWith(u"-p 1234 -x app.exe -f"), 0);
  EXPECT_THAT(
      Journal(),
      ElementsAre("OpenProcess(0x0, 0, 1234) = H1", "GetProcessTimes(H1) = 1",
                  "GetProcessTimes(current process) = 1", "SignalArmed()",
                  "WaitForSingleObject(H1, 2000) = WAIT_TIMEOUT at "
                  "2000 ms",
                  "TerminateProcess(H1, 0x4D524554) = 1",
                  // The successor never races a predecessor still dying.
                  "WaitForSingleObject(H1, 5000) = WAIT_OBJECT_0 at 2300 ms",
                  "CloseHandle(H1) = 1",
                  "ShellExecuteEx(\"app.exe\", \"\", mask 0x0) = 1"));
  EXPECT_EQ(device.TerminationCode(1234), 0x4D524554u);
}

// The wait after a termination: bounded, its result ignored, and skipped
// when the termination itself failed.
TEST_F(RelaunchTest, TerminationWait) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> dying_ms;  // none: never goes
    bool terminate_fails;
    std::vector<std::string> waits;
  };
  const Case cases[] = {
      {"gone within the wait",
       4999,
       false,
       {"WaitForSingleObject(H1, 2000) = WAIT_TIMEOUT at 2000 ms",
        "WaitForSingleObject(H1, 5000) = WAIT_OBJECT_0 at 6999 ms"}},
      {"outlasts the wait",
       std::nullopt,
       false,
       {"WaitForSingleObject(H1, 2000) = WAIT_TIMEOUT at 2000 ms",
        "WaitForSingleObject(H1, 5000) = WAIT_TIMEOUT at 7000 ms"}},
      {"termination refused",
       0,
       true,
       {"WaitForSingleObject(H1, 2000) = WAIT_TIMEOUT at 2000 ms"}},
  };
  for (const Case& c : cases) {
    simulated::SimulatedPlatform fresh;
    fresh.ProcessNeverEnds(5);
    fresh.TerminationTakes(5, c.dying_ms);
    if (c.terminate_fails) fresh.Fail("TerminateProcess");
    EXPECT_EQ(lazarix::Run(fresh, u"-p 5 -x app.exe -f"), 0) << c.name;
    EXPECT_EQ(JournalCalls(fresh, "WaitForSingleObject"), c.waits) << c.name;
    EXPECT_EQ(fresh.journal().back(),
              "ShellExecuteEx(\"app.exe\", \"\", mask 0x0) = 1")
        << c.name;
    EXPECT_THAT(fresh.Problems(), IsEmpty()) << c.name;
  }
}

// Only the process the caller named is waited for or terminated: never this
// program, never a process created after it (a recycled identifier).
TEST_F(RelaunchTest, OnlyTheNamedProcess) {
  using simulated::Age;
  struct Case {
    const char* name;
    DWORD process_id;
    Age age;
    bool times_unreadable;
    bool waited;
  };
  constexpr DWORD self = simulated::SimulatedPlatform::kProgramId;
  const Case cases[] = {
      {"older", 5, Age::kOlder, false, true},
      // Coarse clocks: the same tick may still be the older process.
      {"created in the same tick", 5, Age::kSameTick, false, true},
      {"younger", 5, Age::kYounger, false, false},
      // Nothing to judge by: waited for, as without the check.
      {"younger, times unreadable", 5, Age::kYounger, true, true},
      {"this program", self, Age::kSameTick, false, false},
  };
  for (const Case& c : cases) {
    for (const char16_t* line : {u"-x app.exe", u"-x app.exe -f"}) {
      simulated::SimulatedPlatform fresh;
      if (c.process_id != self) {
        fresh.ProcessNeverEnds(c.process_id);
        fresh.ProcessCreated(c.process_id, c.age);
      }
      if (c.times_unreadable) fresh.Fail("GetProcessTimes");
      std::u16string command =
          u"-p " + std::u16string(c.process_id == self ? u"4242 " : u"5 ") +
          line;
      const bool forced = command.ends_with(u"-f");
      const int exit_code = lazarix::Run(fresh, command.c_str());
      const std::string where =
          std::string(c.name) + ", " + simulated::Narrow(command);
      const bool waited = !JournalCalls(fresh, "WaitForSingleObject").empty();
      EXPECT_EQ(waited, c.waited) << where;
      EXPECT_EQ(fresh.IsRunning(c.process_id), !(c.waited && forced)) << where;
      EXPECT_EQ(exit_code, c.waited && !forced ? 1 : 0) << where;
      EXPECT_EQ(fresh.launches().size(), c.waited && !forced ? 0u : 1u)
          << where;
      EXPECT_THAT(fresh.Problems(), IsEmpty()) << where;
    }
  }
  // This program is never even opened.
  simulated::SimulatedPlatform fresh;
  ExpectRun(fresh, u"-p 4242 -x app.exe -f", 0);
  EXPECT_THAT(fresh.journal(),
              ElementsAre("SignalArmed()",
                          "ShellExecuteEx(\"app.exe\", \"\", mask 0x0) = 1"));
}

// The program's own child is the one younger process it may be named: a
// script that ends in `exec lazarix -p $!` hands its child to the program.
TEST_F(RelaunchTest, AYoungerChildOfTheProgramIsTheNamedProcess) {
  for (const bool child : {true, false}) {
    simulated::SimulatedPlatform fresh;
    fresh.ProcessNeverEnds(5);
    fresh.ProcessCreated(5, simulated::Age::kYounger);
    if (child) fresh.ProcessIsChild(5);
    EXPECT_EQ(lazarix::Run(fresh, u"-p 5 -x app.exe -f"), 0);
    EXPECT_EQ(fresh.IsRunning(5), !child) << child;
    EXPECT_EQ(
        JournalCalls(fresh, "IsChildOfCurrentProcess"),
        std::vector<std::string>{std::string("IsChildOfCurrentProcess(H1) = ") +
                                 (child ? "1" : "0")});
    EXPECT_THAT(fresh.Problems(), IsEmpty());
  }
}

// The caller learns that it is held once the process is opened, found
// ended or refused, and not before: the wait comes after it.
TEST_F(RelaunchTest, ArmedOnceTheProcessIsHeldEndedOrRefused) {
  struct Case {
    const char* name;
    const char16_t* line;
    const char* before;  // the journal entry just before the armed point
  };
  const Case cases[] = {
      {"opened", u"-p 5 -x a", "GetProcessTimes(current process) = 1"},
      {"ended", u"-p 6 -x a", "OpenProcess(0x0, 0, 6) = null"},
      {"refused", u"-p 7 -x a", "OpenProcess(0x0, 0, 7) = null"},
      {"younger", u"-p 8 -x a", "CloseHandle(H1) = 1"},
      {"this program", u"-p 4242 -x a", nullptr},
  };
  for (const Case& c : cases) {
    simulated::SimulatedPlatform fresh;
    fresh.ProcessEndsAfter(5, 10);
    fresh.ProcessEndsAfter(6, 0);
    fresh.ProcessRefusesOpen(7);
    fresh.ProcessNeverEnds(8);
    fresh.ProcessCreated(8, simulated::Age::kYounger);
    ExpectRun(fresh, c.line, 0);
    const auto& journal = fresh.journal();
    const auto armed =
        std::find(journal.begin(), journal.end(), "SignalArmed()");
    ASSERT_NE(armed, journal.end()) << c.name;
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "SignalArmed()"), 1)
        << c.name;
    if (c.before == nullptr)
      EXPECT_EQ(armed, journal.begin()) << c.name;
    else
      EXPECT_EQ(*(armed - 1), c.before) << c.name;
    // Nothing is waited for, terminated or launched before it.
    for (auto it = journal.begin(); it != armed; ++it) {
      EXPECT_EQ(it->find("WaitForSingleObject"), std::string::npos) << c.name;
      EXPECT_EQ(it->find("ShellExecuteEx"), std::string::npos) << c.name;
    }
  }
}

// Only "no such process" (or a refusal) counts as ended. When the system
// cannot open the process, it may still run: nothing is armed, waited for,
// terminated or started, in either grammar; a thread's identifier stops
// the long options only.
TEST_F(RelaunchTest, AnOpenThatFailsArmsNothingAndStartsNothing) {
  struct Case {
    const char* name;
    std::vector<std::u16string> words;  // front door; empty: `line`
    const char16_t* line;
    DWORD error;
    int exit_code;
    const char* logged;  // the step log's line on the open
  };
  const Case cases[] = {
      {"letters, descriptors",
       {},
       u"-p 5 -x a -f",
       ERROR_TOO_MANY_OPEN_FILES,
       1,
       "process 5: cannot be opened, error 4; it may still run"},
      {"letters, memory",
       {},
       u"-p 5 -x a -f",
       ERROR_NOT_ENOUGH_MEMORY,
       1,
       "process 5: cannot be opened, error 8; it may still run"},
      {"words, memory",
       {u"--pid", u"5", u"--force", u"--", u"a"},
       nullptr,
       ERROR_NOT_ENOUGH_MEMORY,
       3,
       "process 5: cannot be opened, error 8; it may still run"},
      {"words, thread",
       {u"--pid", u"5", u"--force", u"--", u"a"},
       nullptr,
       ERROR_THREAD_NOT_PROCESS,
       125,
       "process 5: a thread, not a process"},
      {"letters, thread",
       {},
       u"-p 5 -x a -f",
       ERROR_THREAD_NOT_PROCESS,
       0,
       "process 5: a thread, not a process; counts as ended"},
  };
  for (const Case& c : cases) {
    simulated::SimulatedPlatform fresh;
    fresh.EnableLog();
    fresh.ProcessOpenFails(5, c.error);
    if (c.words.empty()) {
      EXPECT_EQ(lazarix::Run(fresh, c.line), c.exit_code) << c.name;
    } else {
      std::vector<const char16_t*> words;
      for (const std::u16string& word : c.words) words.push_back(word.c_str());
      EXPECT_EQ(RunFrontDoor(fresh, words.data(), words.size(), u""),
                c.exit_code)
          << c.name;
    }
    EXPECT_TRUE(fresh.IsRunning(5)) << c.name;
    EXPECT_FALSE(fresh.TerminationCode(5)) << c.name;
    const bool launched = c.exit_code == 0;
    EXPECT_EQ(fresh.launches().size(), launched ? 1u : 0u) << c.name;
    const auto& journal = fresh.journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "SignalArmed()"),
              launched ? 1 : 0)
        << c.name;
    EXPECT_THAT(fresh.log(), ::testing::Contains(c.logged)) << c.name;
    EXPECT_THAT(fresh.Problems(), IsEmpty()) << c.name;
  }
  simulated::SimulatedPlatform letters;
  letters.ProcessOpenFails(5, ERROR_TOO_MANY_OPEN_FILES);
  lazarix::Run(letters, u"-p 5 -x a");
  EXPECT_EQ(
      letters.journal().back(),
      "MessageBox(0, \"Process could not be opened; nothing was started\", "
      "\"Lazarix\", 0x10) = 1");
}

TEST_F(RelaunchTest, ForceWhenTheProcessEndsInTimeTerminatesNothing) {
  device.ProcessEndsAfter(1234, 100);
  EXPECT_EQ(RunWith(u"-p 1234 -x app.exe -f"), 0);
  EXPECT_THAT(Calls("TerminateProcess"), IsEmpty());
  EXPECT_EQ(device.launches().size(), 1u);
}

TEST_F(RelaunchTest, AFailedWaitCountsAsATimeOut) {
  device.ProcessEndsAfter(1234, 100);
  device.Fail("WaitForSingleObject");
  EXPECT_EQ(RunWith(u"-p 1234 -x app.exe"), 1);
  EXPECT_THAT(device.launches(), IsEmpty());
}

TEST_F(RelaunchTest, AProcessThatCannotBeOpenedCountsAsEnded) {
  const char16_t* lines[] = {u"-p 5 -x app.exe", u"-p 6 -x app.exe",
                             u"-p abc -x app.exe", u"-p 0x10 -x app.exe"};
  for (const char16_t* line : lines) {
    simulated::SimulatedPlatform fresh;
    fresh.ProcessEndsAfter(5, 0);  // already gone
    fresh.ProcessRefusesOpen(6);
    ExpectRun(fresh, line, 0);
    ASSERT_EQ(fresh.journal().size(), 3u) << simulated::Narrow(line);
    EXPECT_THAT(fresh.journal()[0], ::testing::EndsWith(") = null"));
    EXPECT_EQ(fresh.launches().size(), 1u);
    EXPECT_EQ(fresh.now(), 0u);
  }
  // A text that is no number is passed on as identifier 0.
  simulated::SimulatedPlatform fresh;
  ExpectRun(fresh, u"-p abc -x app.exe", 0);
  EXPECT_EQ(fresh.journal()[0], "OpenProcess(0x0, 0, 0) = null");
}

TEST_F(RelaunchTest, IdentifiersKeepTheirThirtyTwoBitPattern) {
  device.ProcessEndsAfter(4294967295u, 10);
  device.ProcessEndsAfter(1215752191u, 10);  // 99999999999 wrapped
  EXPECT_EQ(RunWith(u"-p 4294967295 -x a"), 0);
  EXPECT_EQ(RunWith(u"-p 99999999999 -x a"), 0);
  EXPECT_THAT(Calls("OpenProcess"),
              ElementsAre("OpenProcess(0x0, 0, 4294967295) = H1",
                          "OpenProcess(0x0, 0, 4294967295) = null"));
}

TEST_F(RelaunchTest, ComposesTheLaunchRecord) {
  EXPECT_EQ(
      RunWith(u"-p 5 -x \\Program Files\\my app.exe -a one \"two three\""), 0);
  ASSERT_EQ(device.launches().size(), 1u);
  const simulated::LaunchLog& launch = device.launches()[0];
  EXPECT_EQ(launch.cbSize, sizeof(SHELLEXECUTEINFO));
  EXPECT_EQ(launch.fMask, 0u);
  EXPECT_TRUE(launch.hwnd_null);
  EXPECT_EQ(launch.verb, u"Open");
  // Spaces reach the shell unchanged, without quotation marks added.
  EXPECT_EQ(launch.file, u"\\Program Files\\my app.exe");
  EXPECT_EQ(launch.parameters, u"one \"two three\"");
  EXPECT_EQ(launch.directory, u"");
  EXPECT_FALSE(launch.directory_null);
  EXPECT_EQ(launch.nShow, SW_SHOWNORMAL);
  EXPECT_TRUE(launch.other_fields_zero);
}

TEST_F(RelaunchTest, EmptyArgumentsArePassedAsAnEmptyText) {
  EXPECT_EQ(RunWith(u"-p 5 -x app.exe"), 0);
  ASSERT_EQ(device.launches().size(), 1u);
  EXPECT_EQ(device.launches()[0].parameters, u"");
  EXPECT_FALSE(device.launches()[0].parameters_null);
  EXPECT_FALSE(device.launches()[0].directory_null);
}

TEST_F(RelaunchTest, AFailedLaunchIsStillSuccess) {
  device.Fail("ShellExecuteEx");
  EXPECT_EQ(RunWith(u"-p 5 -x missing.exe"), 0);
  EXPECT_THAT(Calls("MessageBox"), IsEmpty());
}

TEST_F(RelaunchTest, AFailedTerminationIsNotNoticed) {
  device.ProcessNeverEnds(5);
  device.Fail("TerminateProcess");
  EXPECT_EQ(RunWith(u"-p 5 -x app.exe -f"), 0);
  EXPECT_EQ(device.launches().size(), 1u);
  EXPECT_TRUE(device.IsRunning(5));
}

}  // namespace
}  // namespace lazarix

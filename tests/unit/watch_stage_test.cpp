// --expect-running and --rollback on the device: the new instance watched
// for its time, its end reported with the exit code of its kind, the
// roll-back's command, launch and second watch, and the step log's stages.
#include "relaunch/watch_stage.h"

#include <string>
#include <vector>

#include "app/front_door_entry.h"
#include "tests/unit/device_test.h"

namespace lazarix {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The first field marks a kill by signal; otherwise the second is an exit code.
constexpr ProcessEnd kExit3 = {false, 3};
constexpr ProcessEnd kSignal11 = {true, 11};

// One scenario of the watch and roll-back.
struct WatchCase {
  const char* name;
  // Used in order: the first entry ends the launch of "app" (process 9000), the second ends the
  // relaunch (process 9002). An empty list means every launch keeps running.
  std::vector<ProcessEnd> ends;  // of the launched processes, 200 ms in
  bool with_rollback;
  // What the interpreter reports for the --rollback command. Any nonzero value makes the roll-back
  // fail before a relaunch.
  DWORD rollback_exit_code;
  // 0 when the instance survives, 4 when it ends with no roll-back, 5 when the roll-back's
  // instance runs, and 6 when the roll-back fails in any way.
  int exit_code;
  const char* message;  // on standard error; null: none
  // The expected WatchLaunched entries in order. "5s" becomes a 5000 ms watch.
  std::vector<const char*> watches;
};

// "survives" passes --rollback but nothing ends, so the roll-back never runs and only one launch
// is made.
const WatchCase kCases[] = {
    {"survives",
     {},
     true,
     0,
     0,
     nullptr,
     {"WatchLaunched(9000, 5000) = running"}},
    {"ends at once",
     {kExit3},
     false,
     0,
     4,
     "lazarix: \"app\" (process 9000) ended within 5000 ms with exit code "
     "3",
     {"WatchLaunched(9000, 5000) = exit code 3"}},
    {"killed at once",
     {kSignal11},
     false,
     0,
     4,
     "lazarix: \"app\" (process 9000) ended within 5000 ms, killed by "
     "signal 11",
     {"WatchLaunched(9000, 5000) = signal 11"}},
    {"rolled back",
     {kExit3},
     true,
     0,
     5,
     "lazarix: \"app\" (process 9000) ended within 5000 ms with exit code "
     "3; rolled back: \"app\" (process 9002) is running",
     {"WatchLaunched(9000, 5000) = exit code 3",
      "WatchLaunched(9002, 5000) = running"}},
    {"roll-back command fails",
     {kExit3},
     true,
     1,
     6,
     "lazarix: \"app\" (process 9000) ended within 5000 ms with exit code "
     "3; the roll-back failed: the --rollback command failed with exit code 1",
     {"WatchLaunched(9000, 5000) = exit code 3"}},
    {"ends again",
     {kExit3, kSignal11},
     true,
     0,
     6,
     "lazarix: \"app\" (process 9000) ended within 5000 ms with exit code "
     "3; the roll-back failed: \"app\" (process 9002) ended within 5000 "
     "ms, "
     "killed by signal 11",
     {"WatchLaunched(9000, 5000) = exit code 3",
      "WatchLaunched(9002, 5000) = signal 11"}},
};

// Each case gets a fresh device. Process 7 ends at 10 ms so the hand-over goes ahead, and the case
// name tags every failed expectation.
TEST(WatchStageTest, TheNewInstanceIsWatchedAndRolledBack) {
  for (const WatchCase& c : kCases) {
    simulated::SimulatedPlatform device;
    device.ProcessEndsAfter(7, 10);
    device.SetInterpreterExitCode(c.rollback_exit_code);
    for (const ProcessEnd& end : c.ends) device.LaunchedEndsAfter(200, end);
    std::vector<const char16_t*> words = {u"--pid", u"7", u"--expect-running",
                                          u"5s"};
    if (c.with_rollback) {
      words.push_back(u"--rollback");
      words.push_back(u"restore");
    }
    // "--" ends the options; what follows is the program to launch.
    words.push_back(u"--");
    words.push_back(u"app");
    EXPECT_EQ(RunFrontDoor(device, words.data(), words.size(), u""),
              c.exit_code)
        << c.name;
    const auto errors = JournalCalls(device, "WriteStandard(err");
    if (c.message == nullptr)
      EXPECT_THAT(errors, IsEmpty()) << c.name;
    else
      EXPECT_THAT(errors,
                  ElementsAre("WriteStandard(err, \"" + std::string(c.message) +
                              "\\u000A\") = 1"))
          << c.name;
    EXPECT_THAT(JournalCalls(device, "WatchLaunched"),
                ElementsAreArray(c.watches))
        << c.name;
    // One launch, and a second one only after a roll-back's command ran.
    const bool relaunched =
        c.with_rollback && !c.ends.empty() && c.rollback_exit_code == 0;
    // A failed roll-back command or an empty ends list leaves a single launch.
    EXPECT_EQ(JournalCalls(device, "LaunchExecutable").size(),
              relaunched ? 2u : 1u)
        << c.name;
    // Each case must also leave the device's problem list empty.
    EXPECT_THAT(device.Problems(), IsEmpty()) << c.name;
  }
}

// Each stage is named in the step log, in order.
TEST(WatchStageTest, TheStepLogNamesEachStage) {
  simulated::SimulatedPlatform device;
  // Logging is enabled so the step log can be read back after the run.
  device.EnableLog();
  device.ProcessEndsAfter(7, 10);
  device.LaunchedEndsAfter(200, kExit3);
  const char16_t* words[] = {u"--pid", u"7",          u"--expect-running",
                             u"5s",    u"--rollback", u"restore",
                             u"--",    u"app"};
  // The first instance exits with 3 and the roll-back's instance survives, so the run exits with
  // 5.
  EXPECT_EQ(RunFrontDoor(device, words, 8, u""), 5);
  // Only the last eight entries are compared, starting at the first launch; earlier stages are not
  // pinned here.
  std::vector<std::string> tail(device.log().end() - 8, device.log().end());
  EXPECT_THAT(
      tail, ElementsAre(
                "launch: \"app\" started, process 9000",
                "watch: process 9000 ended within 5000 ms with exit code 3",
                "rollback: the new instance ended at once; running \"restore\"",
                "command: \"restore\" exited with code 0",
                "check: \"app\" found at \"app\"",
                "launch: \"app\" started, process 9002",
                "watch: process 9002 still running after 5000 ms",
                "rollback: done, the instance started again is running"));
}

// A roll-back whose executable is gone reports the launch's error.
TEST(WatchStageTest, ARollBackThatCannotStartTheExecutableFails) {
  simulated::SimulatedPlatform device;
  device.ProcessEndsAfter(7, 10);
  device.LaunchedEndsAfter(200, kExit3);
  // The check before the hand-over passes; the one after the roll-back not.
  device.Fail("CheckExecutable", 2);
  const char16_t* words[] = {u"--pid", u"7",          u"--expect-running",
                             u"5s",    u"--rollback", u"restore",
                             u"--",    u"app"};
  // The check's error, "permission denied", follows "the roll-back failed:", and the run exits
  // with 6.
  EXPECT_EQ(RunFrontDoor(device, words, 8, u""), 6);
  EXPECT_THAT(
      JournalCalls(device, "WriteStandard(err"),
      ElementsAre("WriteStandard(err, \"lazarix: \"app\" (process 9000) "
                  "ended within 5000 ms with exit code 3; the roll-back "
                  "failed: \"app\" cannot be started: permission "
                  "denied\\u000A\") = 1"));
}

}  // namespace
}  // namespace lazarix

// The command-line stage: what reaches the interpreter, and the wait on it.
#include "relaunch/command_stage.h"

#include "tests/unit/device_test.h"

namespace lazarix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CommandStageTest : public DeviceTest {};

// The expected journal shows the order. Process 5 is opened and comes back null, then the signal
// is armed. Next the interpreter starts with mask 0x40 and is waited on with no timeout until it
// ends at 700 ms. Its handle is closed, and only then is app.exe launched.
TEST_F(CommandStageTest, RunsTheInterpreterAndWaitsBeforeTheLaunch) {
  device.SetInterpreter(simulated::Interpreter::kEndsAfter, 700);
  EXPECT_EQ(RunWith(u"-p 5 -x app.exe -c dir /s"), 0);
  EXPECT_THAT(
      Journal(),
      ElementsAre("OpenProcess(0x0, 0, 5) = null", "SignalArmed()",
                  "ShellExecuteEx(\"Cmd\", \"/c dir /s\", mask 0x40) = 1, "
                  "process H1",
                  "WaitForSingleObject(H1, INFINITE) = WAIT_OBJECT_0 at 700 ms",
                  "CloseHandle(H1) = 1",
                  "ShellExecuteEx(\"app.exe\", \"\", mask 0x0) = 1"));
  // The first recorded launch is the interpreter. These fields are checked here because its
  // journal entry leaves them out.
  const simulated::LaunchLog& interpreter = device.launches().at(0);
  EXPECT_EQ(interpreter.verb, u"Open");
  EXPECT_EQ(interpreter.cbSize, sizeof(SHELLEXECUTEINFO));
  EXPECT_FALSE(interpreter.directory_null);
  EXPECT_EQ(interpreter.nShow, SW_SHOWNORMAL);
}

struct ParametersCase {
  const char16_t* command_line;
  const char16_t* parameters;  // null: no interpreter is started
};

// In the first four cases -c has no value: it is missing, only blanks, or followed straight by
// another option. None of these starts an interpreter. Quoted text and trailing switches such as
// /q stay inside the value.
const ParametersCase kParameters[] = {
    {u"-p 5 -x a", nullptr},
    {u"-p 5 -x a -c", nullptr},
    {u"-p 5 -x a -c   ", nullptr},
    {u"-p 5 -x a -c -x", nullptr},
    {u"/c dir /s -p 5 -x a", u"/c dir"},
    {u"-p 5 -x a -c del \"my file\" /q", u"/c del \"my file\" /q"},
};

TEST_F(CommandStageTest, ParametersAreSlashCAndTheValueOfC) {
  for (const ParametersCase& c : kParameters) {
    // Each case gets a fresh platform, so launches from one case are never counted in the next.
    // ExpectRun also checks that platform's problems.
    simulated::SimulatedPlatform fresh;
    ExpectRun(fresh, c.command_line, 0);
    const auto& launches = fresh.launches();
    if (c.parameters == nullptr) {
      EXPECT_EQ(launches.size(), 1u) << simulated::Narrow(c.command_line);
    } else {
      ASSERT_EQ(launches.size(), 2u) << simulated::Narrow(c.command_line);
      EXPECT_EQ(launches[0].file, u"Cmd");
      EXPECT_EQ(launches[0].parameters, c.parameters);
      EXPECT_EQ(launches[0].fMask, SEE_MASK_NOCLOSEPROCESS);
    }
  }
}

// Both behaviours hand back no process handle. The journal then has no wait and no close, only
// four entries, and app.exe is still launched second.
TEST_F(CommandStageTest, NoProcessBackMeansNoWait) {
  for (const auto behaviour :
       {simulated::Interpreter::kMissing, simulated::Interpreter::kNoHandle}) {
    simulated::SimulatedPlatform fresh;
    fresh.SetInterpreter(behaviour);
    EXPECT_EQ(lazarix::Run(fresh, u"-p 5 -x app.exe -c dir"), 0);
    ASSERT_EQ(fresh.launches().size(), 2u);
    EXPECT_EQ(fresh.launches()[1].file, u"app.exe");
    EXPECT_EQ(fresh.journal().size(), 4u);  // open, armed, interpreter, launch
    EXPECT_THAT(fresh.Problems(), IsEmpty());
  }
}

// With process 5 never ending, the run exits 1 before launching anything.
TEST_F(CommandStageTest, DoesNotRunAfterAFailedShutdown) {
  device.ProcessNeverEnds(5);
  EXPECT_EQ(RunWith(u"-p 5 -x app.exe -c dir"), 1);
  EXPECT_THAT(device.launches(), IsEmpty());
}

// With -f the same process is forced, the run exits 0, and the interpreter is still launched
// before app.exe.
TEST_F(CommandStageTest, RunsAfterAForcedTermination) {
  device.ProcessNeverEnds(5);
  EXPECT_EQ(RunWith(u"-p 5 -x app.exe -c dir -f"), 0);
  EXPECT_THAT(Calls("ShellExecuteEx"),
              ElementsAre(::testing::StartsWith("ShellExecuteEx(\"Cmd\""),
                          ::testing::StartsWith("ShellExecuteEx(\"app.exe\"")));
}

}  // namespace
}  // namespace lazarix

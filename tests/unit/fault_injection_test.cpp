// Every platform call the program makes, failing in turn on every path: the
// outcome stays the one the failure calls for, every handle is closed
// exactly once, every interface released, and touch input is enabled as
// often as it was disabled.
#include <string>

#include "relaunch/relaunch_application.h"
#include "tests/unit/device_test.h"

namespace lazarix {
namespace {

using ::testing::IsEmpty;

enum class Target { kEnds, kNeverEnds, kYounger, kDiesSlowly };

struct Path {
  const char* name;
  const char16_t* command_line;
  Target target;
  int exit_code;  // without any fault
};

const Path kPaths[] = {
    {"help", u"-h -p 5 -x a.exe", Target::kNeverEnds, 0},
    {"missing -p", u"-x a.exe", Target::kEnds, 1},
    {"ended", u"-p 5 -x a.exe", Target::kEnds, 0},
    {"timed out", u"-p 5 -x a.exe", Target::kNeverEnds, 1},
    {"forced", u"-p 5 -x a.exe -f", Target::kNeverEnds, 0},
    {"command", u"-p 5 -x a.exe -c dir", Target::kEnds, 0},
    {"touch", u"-p 5 -x a.exe -d", Target::kEnds, 0},
    {"touch, timed out", u"-p 5 -x a.exe -d", Target::kNeverEnds, 1},
    {"touch, forced, command", u"-p 5 -x a.exe -d -f -c dir",
     Target::kNeverEnds, 0},
    {"forced, dies slowly", u"-p 5 -x a.exe -d -f", Target::kDiesSlowly, 0},
    // A recycled identifier: never waited for, never terminated.
    {"younger, forced", u"-p 5 -x a.exe -d -f", Target::kYounger, 0},
    {"this program, forced", u"-p 4242 -x a.exe -d -f", Target::kNeverEnds, 0},
};

const char* const kCalls[] = {
    "OpenProcess", "WaitForSingleObject", "TerminateProcess",
    "CloseHandle", "GetProcessTimes",     "ShellExecuteEx",
    "MessageBox",  "CoCreateInstance",    "DisableTouch",
    "EnableTouch",
};

// The exit code a fault leads to. Only two faults change the outcome: a
// process that cannot be opened counts as ended, and a failed first wait
// counts as a time-out. (A younger process whose creation time cannot be
// read is waited for like any other, but every such path here is forced.)
int ExpectedExit(const Path& path, const std::string& call, int occurrence) {
  const std::u16string_view line = path.command_line;
  const bool relaunch_runs = path.exit_code == 0
                                 ? line.find(u"-h") == line.npos
                                 : line.find(u"-p") != line.npos;
  if (!relaunch_runs) return path.exit_code;
  const bool forced = line.find(u"-f") != line.npos;
  const bool first_call = occurrence == 0 || occurrence == 1;
  if (call == "OpenProcess" && first_call) return 0;
  if (call == "WaitForSingleObject" && first_call && !forced) return 1;
  return path.exit_code;
}

void SetUpTarget(simulated::SimulatedPlatform& device, Target target) {
  switch (target) {
    case Target::kEnds:
      device.ProcessEndsAfter(5, 100);
      break;
    case Target::kNeverEnds:
      device.ProcessNeverEnds(5);
      break;
    case Target::kYounger:
      device.ProcessNeverEnds(5);
      device.ProcessCreated(5, simulated::Age::kYounger);
      break;
    case Target::kDiesSlowly:
      device.ProcessNeverEnds(5);
      device.TerminationTakes(5, 7000);
      break;
  }
}

TEST(FaultInjectionTest, EveryCallFailingOnEveryPath) {
  int faults = 0;
  for (const Path& path : kPaths) {
    for (const char* call : kCalls) {
      for (const int occurrence : {0, 1, 2}) {
        simulated::SimulatedPlatform device;
        device.InstallTouchLock();
        device.SetInterpreter(simulated::Interpreter::kEndsAfter, 50);
        SetUpTarget(device, path.target);
        device.Fail(call, occurrence);
        ++faults;

        const std::string where = std::string(path.name) + ", " + call +
                                  " failing at call " +
                                  std::to_string(occurrence);
        const int exit_code = lazarix::Run(device, path.command_line);
        EXPECT_EQ(exit_code, ExpectedExit(path, call, occurrence)) << where;
        EXPECT_THAT(device.Problems(), IsEmpty()) << where;

        // The named process is terminated only on request, and nothing
        // else ever is; a reported failure launches nothing.
        if (exit_code == 1) {
          EXPECT_THAT(device.launches(), IsEmpty()) << where;
        }
        const auto code = device.TerminationCode(5);
        if (code) {
          EXPECT_EQ(*code, TerminationExitCode) << where;
          EXPECT_NE(std::u16string_view(path.command_line).find(u"-f"),
                    std::u16string_view::npos)
              << where;
        }
        EXPECT_FALSE(
            device.TerminationCode(simulated::SimulatedPlatform::kProgramId))
            << where;
      }
    }
  }
  RecordProperty("faults_injected", faults);
}

}  // namespace
}  // namespace lazarix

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

enum class Target { kEnds, kNeverEnds };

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
};

const char* const kCalls[] = {
    "OpenProcess",      "WaitForSingleObject", "TerminateProcess",
    "CloseHandle",      "ShellExecuteEx",      "MessageBox",
    "CoCreateInstance", "DisableTouch",        "EnableTouch",
};

// The exit code a fault leads to. Only two faults change the outcome: a
// process that cannot be opened counts as ended, and a failed first wait
// counts as a time-out.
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

TEST(FaultInjectionTest, EveryCallFailingOnEveryPath) {
  int faults = 0;
  for (const Path& path : kPaths) {
    for (const char* call : kCalls) {
      for (const int occurrence : {0, 1, 2}) {
        simulated::SimulatedPlatform device;
        device.InstallTouchLock();
        device.SetInterpreter(simulated::Interpreter::kEndsAfter, 50);
        if (path.target == Target::kEnds)
          device.ProcessEndsAfter(5, 100);
        else
          device.ProcessNeverEnds(5);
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
      }
    }
  }
  RecordProperty("faults_injected", faults);
}

}  // namespace
}  // namespace lazarix

// The Windows entry point: hands the command line, which the start-up code
// has already stripped of the program's own name, to Run.
//
// A relaunch started inside a job (a terminal's, a launcher's, a service
// host's) would die with the job, and so would its successor: it runs in a
// copy outside the job instead, where the job allows that. Help needs no such
// copy: the box comes up here, and only here.
#include <optional>

#include "app/run.h"
#include "platform/win32/job_breakaway.h"
#include "platform/win32/win32_platform.h"

// clang-format off
#include <windows.h>
// clang-format on

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  const auto* raw = reinterpret_cast<const char16_t*>(command_line);
  lazarix::Win32Platform platform(lazarix::JobCopyLink::Take());
  if (!platform.is_job_copy() && !lazarix::AsksForHelp(platform, raw)) {
    if (const std::optional<int> code = lazarix::RunCopyOutsideJob())
      return *code;
  }
  return lazarix::Run(platform, raw);
}

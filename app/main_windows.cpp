// The Windows entry point: hands the command line, which the start-up code
// has already stripped of the program's own name, to Run.
#include "app/run.h"
#include "platform/win32/win32_platform.h"

// clang-format off
#include <windows.h>
// clang-format on

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  lazarix::Win32Platform platform;
  return lazarix::Run(platform,
                      reinterpret_cast<const char16_t*>(command_line));
}

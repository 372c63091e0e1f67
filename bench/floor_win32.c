/* The least a Windows waiter can do: open the process for SYNCHRONIZE, wait
 * for it to end, then ask the shell to open the program.
 *   floor_win32.exe <pid> <program> [parameters] */
#include <windows.h>
/* shellapi.h needs the types of windows.h. */
#include <shellapi.h>
#include <stdlib.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line,
                    int show) {
  (void)instance;
  (void)previous;
  (void)command_line;
  (void)show;
  int argc;
  PWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL || argc < 3) return 2;

  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)_wtol(argv[1]));
  if (process != NULL) {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
  SHELLEXECUTEINFOW launch = {0};
  launch.cbSize = sizeof launch;
  launch.lpVerb = L"open";
  launch.lpFile = argv[2];
  launch.lpParameters = argc > 3 ? argv[3] : L"";
  launch.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&launch) ? 0 : 1;
}

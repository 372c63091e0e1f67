/* The least a Windows program can do to tell its caller that it holds a
 * process: open it for SYNCHRONIZE, then make its thread input-idle with a
 * message wait that ends at once.
 *   floor_armed.exe -p <pid> [ignored] */
#include <stdlib.h>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line,
                    int show) {
  (void)instance;
  (void)previous;
  (void)show;
  /* The command line starts with "-p <pid>". */
  const wchar_t* pid = command_line;
  while (*pid != L'\0' && (*pid < L'0' || *pid > L'9')) ++pid;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)_wtol(pid));
  MsgWaitForMultipleObjects(0, NULL, FALSE, 0, QS_ALLINPUT);
  if (process != NULL) CloseHandle(process);
  return 0;
}

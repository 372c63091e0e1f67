/* The smallest useful Windows GUI program: one message box. A yardstick for
 * the size of a statically linked mingw-w64 executable. */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line,
                    int show) {
  (void)instance;
  (void)previous;
  (void)command_line;
  (void)show;
  MessageBoxW(NULL, L"Hello", L"Message", MB_OK);
  return 0;
}

// The process's first code, in place of the C runtime's start-up code: the
// program has no static constructors, no standard streams, no thread-local
// data and no floating point for that code to prepare, and leaving it out
// takes a fifth off the program's size. The C library's functions the
// program calls (allocation, character classes) work without it: its DLL
// sets itself up when it is loaded.
// clang-format off
#include <windows.h>
// clang-format on

#include "app/command_line_rest.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int);

extern "C" IMAGE_DOS_HEADER __ImageBase;

// 32-bit Windows enters with the stack aligned to 4 bytes only.
extern "C" __attribute__((force_align_arg_pointer, noreturn)) void
LazarixStart() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ::GetStartupInfoW(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0
                       ? startup.wShowWindow
                       : SW_SHOWDEFAULT;
  const int code = wWinMain(reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr,
                            lazarix::AfterFirstWord(::GetCommandLineW()), show);
  ::ExitProcess(static_cast<UINT>(code));
}

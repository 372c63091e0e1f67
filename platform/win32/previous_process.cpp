#include "platform/win32/previous_process.h"

#include <windows.h>

namespace lazarix::win32 {

void NamePreviousProcess(unsigned long process_id) {
  // Decimal digits, written from the end; no C runtime is linked.
  wchar_t value[24];
  wchar_t* first = value + sizeof value / sizeof *value - 1;
  *first = L'\0';
  do {
    *--first = static_cast<wchar_t>(L'0' + process_id % 10);
    process_id /= 10;
  } while (process_id != 0);
  // Without room for it the new instance is merely not told.
  ::SetEnvironmentVariableW(L"LAZARIX_PREVIOUS_PID", first);
}

}  // namespace lazarix::win32

#include "platform/win32/input_idle.h"

#include <windows.h>

namespace lazarix {

void BecomeInputIdle() {
  ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
}

}  // namespace lazarix

#include "platform/win32/input_idle.h"

#include <windows.h>

namespace lazarix {

void PrepareForMessageCalls() {
  // Neither waits for nor takes a message, so neither makes the thread
  // input-idle: a caller still waits.
  ::IsGUIThread(TRUE);
  ::GetQueueStatus(QS_ALLINPUT);
}

void BecomeInputIdle() {
  ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
}

}  // namespace lazarix

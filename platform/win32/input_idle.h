// The Windows armed signal: a program that starts Lazarix learns that it is
// held through WaitForInputIdle, which returns once Lazarix's thread waits on
// its message queue with no input pending.
#ifndef LAZARIX_PLATFORM_WIN32_INPUT_IDLE_H_
#define LAZARIX_PLATFORM_WIN32_INPUT_IDLE_H_

namespace lazarix {

// Makes this thread a GUI thread with a message queue, without making it
// input-idle: a thread's first message call sets that up, which takes
// milliseconds (under Wine it loads the display driver), and
// BecomeInputIdle is then one quick call.
void PrepareForMessageCalls();

// Makes this thread input-idle with a message wait that ends at once. Only
// a wait counts: Wine does not take a bare PeekMessage for one.
void BecomeInputIdle();

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_WIN32_INPUT_IDLE_H_

// The system log, written without ever waiting long: syslog(3) blocks for
// good on a datagram /dev/log whose queue is full (a stalled journald or
// syslog daemon), and a program that has let its caller go must end all the
// same. Records go to /dev/log as syslog(3) words them ("<11>Mon dd
// hh:mm:ss lazarix[pid]: text", facility user, severity error), each
// through a non-blocking socket; a record waits for room at most
// kSystemLogBoundMs, and the first that cannot go ends the writing in
// silence. A stream /dev/log (some syslog daemons) is used the same way,
// each record ended by a NUL as syslog(3) ends it.
#ifndef LAZARIX_PLATFORM_POSIX_SYSTEM_LOG_H_
#define LAZARIX_PLATFORM_POSIX_SYSTEM_LOG_H_

#include <string_view>

namespace lazarix::posix {

// How long all the records of one call may wait for room, together.
inline constexpr int kSystemLogBoundMs = 500;

// Writes each line of `text` as one record, the program's name in front of
// it ("lazarix: ") left out, since the ident gives it; empty lines are
// skipped. `socket_path` is /dev/log but for tests.
void WriteSystemLog(std::string_view text,
                    const char* socket_path = "/dev/log");

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SYSTEM_LOG_H_

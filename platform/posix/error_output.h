// Standard error, and the system log behind it for a failure that would
// otherwise reach nobody: once the caller has been let go, it may have
// exited, and a standard error that is closed or /dev/null (as a service's
// often is) would lose the one line that says the restart did not happen.
// The same holds before that point for a caller that named no ready
// descriptor (a detached `setsid lazarix ... >/dev/null 2>&1 &`). Such a
// line then also goes to the system log (see system_log.h), facility user,
// ident "lazarix"; journald receives it on systemd machines.
#ifndef LAZARIX_PLATFORM_POSIX_ERROR_OUTPUT_H_
#define LAZARIX_PLATFORM_POSIX_ERROR_OUTPUT_H_

#include <string_view>

namespace lazarix::posix {

class ErrorOutput {
 public:
  // Looks at standard error at once, before the program opens a descriptor
  // that could take number 2 when it is closed.
  ErrorOutput();
  ErrorOutput(const ErrorOutput&) = delete;
  ErrorOutput& operator=(const ErrorOutput&) = delete;

  // From now on the caller may be gone.
  void Arm() { unread_ = true; }
  // The caller reads no ready descriptor: from the start, nobody may read
  // what standard error loses.
  void NobodyWaits() { unread_ = true; }
  // Writes `text` (whole lines) to standard error; once armed, or when
  // nobody waits, also to the system log, line by line, when standard
  // error goes nowhere or refuses it. False when standard error refused it.
  bool Write(std::string_view text);

 private:
  const bool closed_;
  const bool nowhere_;   // closed, or the null device
  bool unread_ = false;  // nobody may read what standard error loses
};

// True when descriptor `fd` is closed or is the null device.
bool GoesNowhere(int fd);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_ERROR_OUTPUT_H_

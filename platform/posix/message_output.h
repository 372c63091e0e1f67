// The program's message boxes on a terminal: whole lines written to standard
// output or standard error.
#ifndef LAZARIX_PLATFORM_POSIX_MESSAGE_OUTPUT_H_
#define LAZARIX_PLATFORM_POSIX_MESSAGE_OUTPUT_H_

#include <string_view>

namespace lazarix::posix {

// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
// False when the descriptor refuses them (closed, full disk, broken pipe).
bool WriteAll(int fd, std::string_view bytes);

// A reader that has gone away must make a write fail, not end the program
// with SIGPIPE before it has launched anything. Called once from main;
// launched programs get default dispositions back (see shell_launch.cpp).
void IgnoreBrokenPipe();

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_MESSAGE_OUTPUT_H_

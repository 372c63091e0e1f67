// The raw command line the core expects, made from main's arguments.
#ifndef LAZARIX_PLATFORM_POSIX_RAW_COMMAND_LINE_H_
#define LAZARIX_PLATFORM_POSIX_RAW_COMMAND_LINE_H_

#include <string>

namespace lazarix::posix {

// argv[1..argc-1] joined by single spaces and decoded from UTF-8; the
// program's own name is left out, as the device's start-up code leaves it out.
std::u16string BuildRawCommandLine(int argc, const char* const* argv);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_RAW_COMMAND_LINE_H_

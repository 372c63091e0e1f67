// The successor learns that it is one: once the program holds the process it
// replaces, it names that process in its own environment, which everything
// it starts afterwards (the new instance, a command run before it) inherits.
#ifndef LAZARIX_PLATFORM_WIN32_PREVIOUS_PROCESS_H_
#define LAZARIX_PLATFORM_WIN32_PREVIOUS_PROCESS_H_

namespace lazarix::win32 {

// Sets LAZARIX_PREVIOUS_PID to `process_id` in this program's environment.
void NamePreviousProcess(unsigned long process_id);

}  // namespace lazarix::win32

#endif  // LAZARIX_PLATFORM_WIN32_PREVIOUS_PROCESS_H_

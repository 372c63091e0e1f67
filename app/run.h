// The program's entry behind the platform's start-up code: answers help,
// runs the relaunch procedure and reports its outcome.
#ifndef LAZARIX_APP_RUN_H_
#define LAZARIX_APP_RUN_H_

#include "platform/platform.h"

namespace lazarix {

// True when the raw command line (without the program's name) asks for the
// help box, which Run shows in place of a relaunch.
bool AsksForHelp(Platform& platform, const char16_t* raw_command_line);

// Takes the raw command line (without the program's name) and returns the
// process exit code: 0 after help or success, 1 after a reported error.
int Run(Platform& platform, const char16_t* raw_command_line);

}  // namespace lazarix

#endif  // LAZARIX_APP_RUN_H_

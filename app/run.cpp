#include "app/run.h"

#include "app/help_text.h"
#include "options/option_scanner.h"
#include "relaunch/relaunch_application.h"

namespace lazarix {

namespace {

bool AsksForHelp(Platform& platform, const WideText& command) {
  return IsOptionPresent(platform, command, u'?') ||
         IsOptionPresent(platform, command, u'h');
}

}  // namespace

bool AsksForHelp(Platform& platform, const char16_t* raw_command_line) {
  return AsksForHelp(platform, BuildCommandString(raw_command_line));
}

int Run(Platform& platform, const char16_t* raw_command_line) {
  const WideText command = BuildCommandString(raw_command_line);

  if (AsksForHelp(platform, command)) {
    platform.MessageBox(nullptr, HelpText, HelpCaption, MB_OK);
    return 0;
  }

  // The box comes up only after the procedure has returned, when every
  // handle is closed and touch input is enabled again. Its own failure
  // changes nothing.
  const char16_t* message = RelaunchApplication(platform, command);
  if (message == nullptr) return 0;
  platform.MessageBox(nullptr, message, ErrorCaption, MB_ICONERROR);
  return 1;
}

}  // namespace lazarix

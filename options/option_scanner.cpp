#include "options/option_scanner.h"

#include "options/option_sighting.h"

namespace lazarix {

WideText BuildCommandString(const char16_t* raw_command_line) {
  return WideText::Concat(u" ",
                          {raw_command_line, WideLength(raw_command_line)});
}

bool IsOptionPresent(Platform& platform, const WideText& command,
                     char16_t letter) {
  return SightOptionFlag(platform, command, letter).found;
}

WideText GetOptionValue(Platform& platform, const WideText& command,
                        char16_t letter) {
  const ValueSighting sighting = SightOptionValue(platform, command, letter);
  if (!sighting.found) return {};
  return WideText(command.c_str() + sighting.begin,
                  sighting.end - sighting.begin);
}

}  // namespace lazarix

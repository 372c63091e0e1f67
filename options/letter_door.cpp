#include "options/letter_door.h"

#include <utility>

#include "options/option_scanner.h"

namespace lazarix {

const char16_t* ReadLetterRequest(Platform& platform, const WideText& command,
                                  RelaunchRequest& request) {
  const WideText process_id_text = GetOptionValue(platform, command, u'p');
  if (process_id_text.empty()) return MissingProcessIdMessage;
  WideText executable = GetOptionValue(platform, command, u'x');
  if (executable.empty()) return MissingExecutableMessage;

  request.timeout_ms = DefaultTimeoutMs;
  const WideText timeout_text = GetOptionValue(platform, command, u't');
  if (!timeout_text.empty())
    request.timeout_ms =
        static_cast<DWORD>(platform._wtol(timeout_text.c_str()));
  request.touch_lock = IsOptionPresent(platform, command, u'd');
  request.force = IsOptionPresent(platform, command, u'f');
  request.command = GetOptionValue(platform, command, u'c');
  request.argument_text = GetOptionValue(platform, command, u'a');
  request.process_id =
      static_cast<DWORD>(platform._wtol(process_id_text.c_str()));
  request.executable = std::move(executable);
  return nullptr;
}

}  // namespace lazarix

#include "platform/posix/raw_command_line.h"

#include "platform/posix/utf8_text.h"

namespace lazarix::posix {

std::u16string BuildRawCommandLine(int argc, const char* const* argv) {
  // Joined before decoding: a space is never part of a multi-byte sequence,
  // so this decodes each argument exactly as it would alone.
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return DecodeUtf8(joined);
}

}  // namespace lazarix::posix

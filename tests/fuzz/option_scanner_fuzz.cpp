// libFuzzer target for the option scanner. Input: one byte choosing the
// letter, then the raw command line as UTF-16 code units (little-endian).
//
// Checked for every input: value and flag are what the checks' own reading
// of the grammar finds (command_line_reference.h, with its own white space
// and letter forms, so the character runtime the device hands the scanner is
// judged too); a value is a contiguous part of the command string with no
// white space at either end. AddressSanitizer catches any read outside the
// text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "options/option_scanner.h"
#include "platform/simulated/simulated_platform.h"
#include "tests/fuzz/command_line_reference.h"

namespace {

using lazarix::fuzz::IsReferenceSpace;

constexpr char16_t kLetters[] = u"pxtcadfh?PX";

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const char16_t letter = kLetters[data[0] % (sizeof kLetters / 2 - 1)];
  std::u16string raw;
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;  // the platform hands over a zero-terminated text
    raw.push_back(unit);
  }

  lazarix::simulated::SimulatedPlatform device;
  const lazarix::WideText command = lazarix::BuildCommandString(raw.c_str());
  const std::u16string_view s = command.view();
  Check(s.size() == raw.size() + 1 && s[0] == u' ');

  const lazarix::WideText value = GetOptionValue(device, command, letter);
  const std::u16string_view v = value.view();

  // The reference takes the letter as the program is asked for it, in
  // lower case; the scanner must accept the upper-case form asked for too.
  const char16_t asked = letter == u'P' ? u'p' : letter == u'X' ? u'x' : letter;
  Check(v == lazarix::fuzz::ReferenceValue(s, asked));
  if (!v.empty()) {
    Check(s.find(v) != s.npos);
    Check(!IsReferenceSpace(v.front()) && !IsReferenceSpace(v.back()));
  }
  Check(IsOptionPresent(device, command, letter) ==
        lazarix::fuzz::ReferenceFlag(s, asked));
  return 0;
}

// libFuzzer target for the option scanner. Input: one byte choosing the
// letter, then the raw command line as UTF-16 code units (little-endian).
//
// Checked for every input: a value is a contiguous part of the command
// string with no white space at either end; it is found after
// "<introducer><letter> " and white space, never begins with the introducer
// that found it, and cannot run past the next " <introducer>"; it is empty
// exactly when the first usable occurrence of each introducer has no value.
// A flag is present exactly when some "<introducer><letter>" is followed by
// a space or the end. AddressSanitizer catches any read outside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "options/option_scanner.h"
#include "platform/simulated/simulated_platform.h"
#include "platform/wide_ctype.h"

namespace {

using lazarix::IsWideSpace;

constexpr char16_t kLetters[] = u"pxtcadfh?PX";

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsLetter(char16_t c, char16_t letter) {
  return c == lazarix::WideToLower(letter) ||
         c == lazarix::WideToUpper(lazarix::WideToLower(letter));
}

// What the first occurrence of " <introducer><letter> " yields, as the
// grammar reads: the value, nothing (a value that would begin with the
// introducer), or the end of the text (only white space follows).
enum class Site { kNone, kNoValue, kAtEnd, kValue };

Site FirstSite(std::u16string_view s, char16_t introducer, char16_t letter,
               std::u16string_view* value) {
  for (std::size_t k = 0; k + 3 < s.size(); ++k) {
    if (s[k] != u' ' || s[k + 1] != introducer || !IsLetter(s[k + 2], letter) ||
        s[k + 3] != u' ')
      continue;
    std::size_t start = k + 3;
    while (start < s.size() && IsWideSpace(s[start])) ++start;
    if (start == s.size()) return Site::kAtEnd;
    if (s[start] == introducer) return Site::kNoValue;
    const char16_t terminator[] = {u' ', introducer};
    std::size_t end = s.find(std::u16string_view(terminator, 2), start);
    if (end == s.npos) end = s.size();
    while (IsWideSpace(s[end - 1])) --end;
    *value = s.substr(start, end - start);
    return Site::kValue;
  }
  return Site::kNone;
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

  std::u16string_view expected;
  const Site dash = FirstSite(s, u'-', letter, &expected);
  if (dash != Site::kValue && dash != Site::kAtEnd)
    FirstSite(s, u'/', letter, &expected);
  Check(v == expected);
  if (!v.empty()) {
    Check(s.find(v) != s.npos);
    Check(!IsWideSpace(v.front()) && !IsWideSpace(v.back()));
  }

  bool present = false;
  for (std::size_t k = 0; k + 2 < s.size() && !present; ++k) {
    present = s[k] == u' ' && (s[k + 1] == u'-' || s[k + 1] == u'/') &&
              IsLetter(s[k + 2], letter) &&
              (k + 3 == s.size() || s[k + 3] == u' ');
  }
  Check(IsOptionPresent(device, command, letter) == present);
  return 0;
}

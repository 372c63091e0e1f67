#include "tests/fuzz/command_line_reference.h"

#include <cstddef>

namespace lazarix::fuzz {
namespace {

constexpr char16_t kIntroducers[] = {u'-', u'/'};

// Character at `i`, or the terminating zero past the end.
char16_t At(std::u16string_view s, std::size_t i) {
  return i < s.size() ? s[i] : u'\0';
}

}  // namespace

bool IsReferenceSpace(char16_t c) {
  if (c == u' ' || (c >= u'\t' && c <= u'\r')) return true;
  if (c >= u'\u2000' && c <= u'\u200A') return true;
  for (const char16_t other :
       u"\u0085\u00A0\u1680\u2028\u2029\u202F\u205F\u3000")
    if (other != u'\0' && c == other) return true;
  return false;
}

bool IsReferenceLetter(char16_t c, char16_t letter) {
  if (c == letter) return true;
  return letter >= u'a' && letter <= u'z' && c == letter - (u'a' - u'A');
}

std::u16string_view ReferenceValue(std::u16string_view s, char16_t letter) {
  for (const char16_t introducer : kIntroducers) {
    // The leftmost " <introducer><letter> " is the one that counts.
    std::size_t k = 0;
    while (k + 3 < s.size() &&
           !(s[k] == u' ' && s[k + 1] == introducer &&
             IsReferenceLetter(s[k + 2], letter) && s[k + 3] == u' '))
      ++k;
    if (k + 3 >= s.size()) continue;

    std::size_t start = k + 3;
    while (start < s.size() && IsReferenceSpace(s[start])) ++start;
    if (start == s.size()) return {};  // nothing but white space follows
    if (s[start] == introducer) continue;

    std::size_t end = start;
    while (end < s.size() && !(s[end] == u' ' && At(s, end + 1) == introducer))
      ++end;
    while (IsReferenceSpace(s[end - 1])) --end;
    return s.substr(start, end - start);
  }
  return {};
}

bool ReferenceFlag(std::u16string_view s, char16_t letter) {
  for (std::size_t k = 0; k + 2 < s.size(); ++k) {
    const char16_t after = At(s, k + 3);
    if (s[k] == u' ' && (s[k + 1] == u'-' || s[k + 1] == u'/') &&
        IsReferenceLetter(s[k + 2], letter) &&
        (after == u' ' || after == u'\0'))
      return true;
  }
  return false;
}

std::uint32_t ReferenceToLong(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsReferenceSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
    negative = text[i++] == u'-';
  // Ten digits past any leading zeros already exceed the range, so the
  // count of significant digits decides where a value stops growing.
  std::uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (magnitude < 10000000000u)
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - u'0');
  }
  if (negative) {
    if (magnitude > 2147483648u) magnitude = 2147483648u;
    return static_cast<std::uint32_t>(4294967296u - magnitude);
  }
  return magnitude > 4294967295u ? 4294967295u
                                 : static_cast<std::uint32_t>(magnitude);
}

}  // namespace lazarix::fuzz

// How a value (a path, a word, a command) is shown in messages, --explain
// and the step log: between double quotes and as written, backslashes
// included, so a Windows path reads as it was typed. Only what would break
// the line or the quotes is escaped: the quotation mark as \" and, as \u
// with four hexadecimal digits, control characters (C0, DEL and C1, U+0085
// among them), the line and paragraph separators U+2028 and U+2029, which
// common readers take for line breaks, and unpaired surrogates.
//
// Shared by the core and the layers, so a line every layer writes reads
// the same.
#ifndef LAZARIX_PLATFORM_SHOWN_TEXT_H_
#define LAZARIX_PLATFORM_SHOWN_TEXT_H_

#include <string_view>

namespace lazarix {

// Calls `add(unit)` for each UTF-16 unit of `text` as shown: escaped as
// above, the quotation mark too when `quoted`, when the text stands between
// quotes.
template <typename Add>
void ShowText(std::u16string_view text, bool quoted, Add&& add) {
  const auto high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  const auto low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool paired =
        (high(unit) && i + 1 < text.size() && low(text[i + 1])) ||
        (low(unit) && i > 0 && high(text[i - 1]));
    const bool escaped = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) ||
                         unit == 0x2028 || unit == 0x2029 ||
                         ((high(unit) || low(unit)) && !paired);
    if (quoted && unit == u'"') {
      add(u'\\');
      add(u'"');
    } else if (escaped) {
      constexpr char16_t kHex[] = u"0123456789ABCDEF";
      add(u'\\');
      add(u'u');
      for (int shift = 12; shift >= 0; shift -= 4)
        add(kHex[(unit >> shift) & 15]);
    } else {
      add(unit);
    }
  }
}

// `text` between double quotes, shown as above.
template <typename Add>
void ShowQuoted(std::u16string_view text, Add&& add) {
  add(u'"');
  ShowText(text, true, add);
  add(u'"');
}

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_SHOWN_TEXT_H_

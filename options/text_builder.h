// TextBuilder: composes a wide text piece by piece (log lines, messages,
// explanations), then hands it over as a WideText.
#ifndef LAZARIX_OPTIONS_TEXT_BUILDER_H_
#define LAZARIX_OPTIONS_TEXT_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "options/wide_text.h"

namespace lazarix {

class TextBuilder {
 public:
  TextBuilder() = default;
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;
  ~TextBuilder();

  TextBuilder& Add(std::u16string_view text);
  TextBuilder& Add(char16_t unit) { return Add(std::u16string_view(&unit, 1)); }
  // ASCII text, widened: the program's own texts are kept narrow, at half
  // the size in the Windows program.
  TextBuilder& Add(const char* ascii);
  TextBuilder& Number(std::uint64_t value);
  // `text` between double quotes, as written but for the few units that
  // would break the line or the quotes (see platform/shown_text.h).
  TextBuilder& Quoted(std::u16string_view text);
  // `text` as it stands, only control characters and line separators
  // escaped: a text that is not a value between quotes (a command line).
  TextBuilder& Escaped(std::u16string_view text);

  std::u16string_view view() const { return {data_ ? data_ : u"", size_}; }
  // Hands over the text and leaves the builder empty.
  WideText Take();

 private:
  char16_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace lazarix

#endif  // LAZARIX_OPTIONS_TEXT_BUILDER_H_

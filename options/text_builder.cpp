#include "options/text_builder.h"

#include <cstdlib>
#include <cstring>

namespace lazarix {
namespace {

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

TextBuilder::~TextBuilder() { std::free(data_); }

TextBuilder& TextBuilder::Add(std::u16string_view text) {
  if (text.empty()) return *this;
  if (size_ + text.size() > capacity_) {
    std::size_t capacity = capacity_ == 0 ? 64 : capacity_;
    while (capacity < size_ + text.size()) capacity *= 2;
    void* grown = std::realloc(data_, capacity * sizeof(char16_t));
    if (grown == nullptr) std::abort();
    data_ = static_cast<char16_t*>(grown);
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, text.data(), text.size() * sizeof(char16_t));
  size_ += text.size();
  return *this;
}

TextBuilder& TextBuilder::Add(const char* ascii) {
  for (; *ascii != 0; ++ascii) Add(static_cast<char16_t>(*ascii));
  return *this;
}

TextBuilder& TextBuilder::Number(std::uint64_t value) {
  char16_t digits[20];
  std::size_t count = 0;
  do {
    digits[sizeof digits / sizeof digits[0] - 1 - count++] =
        static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return Add({digits + sizeof digits / sizeof digits[0] - count, count});
}

TextBuilder& TextBuilder::Quoted(std::u16string_view text) {
  Add(u'"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool paired =
        (IsHighSurrogate(unit) && i + 1 < text.size() &&
         IsLowSurrogate(text[i + 1])) ||
        (IsLowSurrogate(unit) && i > 0 && IsHighSurrogate(text[i - 1]));
    if (unit == u'"' || unit == u'\\') {
      Add(u'\\').Add(unit);
    } else if (unit < 0x20 || unit == 0x7F || (IsSurrogate(unit) && !paired)) {
      constexpr char16_t kHex[] = u"0123456789ABCDEF";
      const char16_t escape[] = {u'\\',
                                 u'u',
                                 kHex[(unit >> 12) & 15],
                                 kHex[(unit >> 8) & 15],
                                 kHex[(unit >> 4) & 15],
                                 kHex[unit & 15]};
      Add({escape, 6});
    } else {
      Add(unit);
    }
  }
  return Add(u'"');
}

WideText TextBuilder::Take() {
  WideText text(data_, size_);
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  return text;
}

}  // namespace lazarix

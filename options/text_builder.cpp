#include "options/text_builder.h"

#include <cstdlib>
#include <cstring>

#include "platform/shown_text.h"

namespace lazarix {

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
  ShowQuoted(text, [this](char16_t unit) { Add(unit); });
  return *this;
}

TextBuilder& TextBuilder::Escaped(std::u16string_view text) {
  ShowText(text, false, [this](char16_t unit) { Add(unit); });
  return *this;
}

WideText TextBuilder::Take() {
  WideText text(data_, size_);
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  return text;
}

}  // namespace lazarix

#include "options/wide_text.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace lazarix {
namespace {

// Allocation failure is fatal, as in xmalloc-style tools: the program holds
// no handle and no touch lock while it builds texts, so ending here loses
// nothing and never launches with a silently shortened value.
char16_t* AllocateUnits(std::size_t size) {
  if (size >= static_cast<std::size_t>(-1) / sizeof(char16_t) - 1) std::abort();
  void* memory = std::malloc((size + 1) * sizeof(char16_t));
  if (memory == nullptr) std::abort();
  return static_cast<char16_t*>(memory);
}

}  // namespace

std::size_t WideLength(const char16_t* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

WideText::WideText(const char16_t* units, std::size_t size) {
  if (size == 0) return;
  data_ = AllocateUnits(size);
  std::memcpy(data_, units, size * sizeof(char16_t));
  data_[size] = 0;
  size_ = size;
}

WideText WideText::Concat(std::u16string_view first,
                          std::u16string_view second) {
  WideText text;
  const std::size_t size = first.size() + second.size();
  if (size == 0) return text;
  text.data_ = AllocateUnits(size);
  if (!first.empty())
    std::memcpy(text.data_, first.data(), first.size() * sizeof(char16_t));
  if (!second.empty())
    std::memcpy(text.data_ + first.size(), second.data(),
                second.size() * sizeof(char16_t));
  text.data_[size] = 0;
  text.size_ = size;
  return text;
}

WideText::WideText(WideText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

WideText& WideText::operator=(WideText&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

WideText::~WideText() { std::free(data_); }

}  // namespace lazarix

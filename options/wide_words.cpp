/*
 * Keeps a growable array of WideText in malloc'd memory, building each element in place with
 * placement new and destroying it by hand. Capacity starts at 8 and doubles, and a move hands the
 * buffer over and leaves the source empty.
 */
#include "options/wide_words.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace lazarix {

WideWords::WideWords(WideWords&& other) noexcept
    : words_(std::exchange(other.words_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

WideWords& WideWords::operator=(WideWords&& other) noexcept {
  if (this != &other) {
    // Clear destroys and frees this list's own words first, so the buffer taken from other below
    // is never freed with them.
    Clear();
    words_ = std::exchange(other.words_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

WideWords::~WideWords() { Clear(); }

void WideWords::Clear() {
  for (std::size_t i = 0; i < size_; ++i) words_[i].~WideText();
  std::free(words_);
  words_ = nullptr;
  size_ = capacity_ = 0;
}

void WideWords::Append(WideText word) {
  if (size_ == capacity_) {
    // Grown by hand: a WideText moves by its two fields and leaves nothing
    // behind, so the old slots need no destruction once moved from.
    const std::size_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
    // Aborts before capacity * sizeof(WideText) could wrap past the largest size_t and make malloc
    // return too small a buffer.
    if (capacity > static_cast<std::size_t>(-1) / sizeof(WideText))
      std::abort();
    auto* words =
        static_cast<WideText*>(std::malloc(capacity * sizeof(WideText)));
    if (words == nullptr) std::abort();
    for (std::size_t i = 0; i < size_; ++i) {
      new (&words[i]) WideText(std::move(words_[i]));
      words_[i].~WideText();
    }
    std::free(words_);
    words_ = words;
    capacity_ = capacity;
  }
  // The slot at size_ is raw malloc'd memory that was never constructed, so the word is built
  // there rather than assigned.
  new (&words_[size_]) WideText(std::move(word));
  ++size_;
}

}  // namespace lazarix

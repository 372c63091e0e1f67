// WideWords: an owned, move-only list of wide texts, the argument words a
// successor receives one by one.
//
// Like WideText it stays clear of the standard containers, and an allocation
// that fails ends the program.
#ifndef LAZARIX_OPTIONS_WIDE_WORDS_H_
#define LAZARIX_OPTIONS_WIDE_WORDS_H_

#include <cstddef>
#include <type_traits>

#include "options/wide_text.h"

namespace lazarix {

class WideWords {
 public:
  WideWords() = default;
  WideWords(WideWords&& other) noexcept;
  WideWords& operator=(WideWords&& other) noexcept;
  WideWords(const WideWords&) = delete;
  WideWords& operator=(const WideWords&) = delete;
  ~WideWords();

  void Append(WideText word);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const WideText& operator[](std::size_t index) const { return words_[index]; }

 private:
  void Clear();

  WideText* words_ = nullptr;  // null exactly when capacity_ is 0
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

static_assert(!std::is_copy_constructible_v<WideWords>);

}  // namespace lazarix

#endif  // LAZARIX_OPTIONS_WIDE_WORDS_H_

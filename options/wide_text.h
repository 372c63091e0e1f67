// WideText: an owned, move-only, zero-terminated text of UTF-16 code units.
//
// The standard containers would pull the C++ runtime's exception machinery
// into the static Windows build, so the program owns its text with this small
// type. It never throws: an allocation that fails ends the program (see
// wide_text.cpp), as command lines are short and nothing sensible can follow.
#ifndef LAZARIX_OPTIONS_WIDE_TEXT_H_
#define LAZARIX_OPTIONS_WIDE_TEXT_H_

#include <cstddef>
#include <string_view>

namespace lazarix {

// Length of a zero-terminated wide text, in code units.
std::size_t WideLength(const char16_t* text);

// `count` code units of `text` from `from` on, clipped to its end. Unlike
// substr it never throws, which would pull the C++ runtime's exception
// machinery into the Windows program.
inline std::u16string_view Slice(
    std::u16string_view text, std::size_t from,
    std::size_t count = std::u16string_view::npos) {
  if (from > text.size()) from = text.size();
  if (count > text.size() - from) count = text.size() - from;
  return {text.data() + from, count};
}

class WideText {
 public:
  WideText() = default;
  // Copies `size` code units from `units` and adds the terminating zero.
  WideText(const char16_t* units, std::size_t size);
  // Copies `first` followed by `second`.
  static WideText Concat(std::u16string_view first, std::u16string_view second);

  WideText(WideText&& other) noexcept;
  WideText& operator=(WideText&& other) noexcept;
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  ~WideText();

  // Never null: an empty text yields a pointer to an empty text.
  const char16_t* c_str() const { return data_ ? data_ : u""; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Code unit at `index`; index == size() yields the terminating zero.
  char16_t operator[](std::size_t index) const { return c_str()[index]; }
  std::u16string_view view() const { return {c_str(), size_}; }

 private:
  char16_t* data_ = nullptr;  // null exactly when size_ is 0
  std::size_t size_ = 0;
};

}  // namespace lazarix

#endif  // LAZARIX_OPTIONS_WIDE_TEXT_H_

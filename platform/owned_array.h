// OwnedArray: the single owner of an array of plain values (text units,
// pointers, small records) in memory of its own, for the platform floor and
// everything above it. Move-only, so no copy frees the memory a second time.
//
// Like WideText it stays clear of the standard containers, which would pull
// the C++ runtime's exception machinery into the Windows program, and an
// allocation that fails ends the program: nothing sensible can follow.
#ifndef LAZARIX_PLATFORM_OWNED_ARRAY_H_
#define LAZARIX_PLATFORM_OWNED_ARRAY_H_

#include <cstddef>
#include <cstdlib>
#include <type_traits>

namespace lazarix {

// `memory` (null, or from an earlier call) resized from `old_bytes` to
// `new_bytes`, the bytes added zeroed; null for 0 bytes. Never fails.
void* ResizeMemory(void* memory, std::size_t old_bytes, std::size_t new_bytes);

template <typename T>
class OwnedArray {
  static_assert(std::is_trivially_copyable_v<T>,
                "the memory is moved and zeroed as bytes");

 public:
  OwnedArray() = default;
  // `size` zeroed values.
  explicit OwnedArray(std::size_t size) { Resize(size); }
  OwnedArray(OwnedArray&& other) noexcept
      : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  OwnedArray& operator=(OwnedArray&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;
  ~OwnedArray() { std::free(data_); }

  // Null exactly when empty.
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t index) { return data_[index]; }
  const T& operator[](std::size_t index) const { return data_[index]; }

  // Keeps the first values; the values added are zeroed.
  void Resize(std::size_t size) {
    data_ = static_cast<T*>(
        ResizeMemory(data_, size_ * sizeof(T), size * sizeof(T)));
    size_ = size;
  }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

static_assert(!std::is_copy_constructible_v<OwnedArray<char16_t>>);

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_OWNED_ARRAY_H_

/*
 * Parses a decimal number by collecting its magnitude in 64 bits, then folding it to a 32-bit
 * pattern clamped at the end of the range its sign allows.
 */
#include "platform/wide_to_long.h"

#include <cstdint>

namespace lazarix {

LONG WideToLong(LPCWSTR text, bool (*is_space)(WCHAR)) {
  constexpr std::uint64_t kMaxMagnitude = 0xFFFFFFFFu;
  constexpr std::uint64_t kMaxNegative = 0x80000000u;

  while (is_space(*text)) ++text;
  bool negative = false;
  if (*text == u'-' || *text == u'+') negative = *text++ == u'-';

  // Saturates just past the largest magnitude, so long digit runs cannot
  // overflow the accumulator.
  std::uint64_t magnitude = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(*text - u'0');
    // Before this step the magnitude is at most 0x100000000, so 0x100000000 * 10 + 9 still fits in
    // 64 bits.
    if (magnitude > kMaxMagnitude) magnitude = kMaxMagnitude + 1;
  }

  std::uint32_t pattern;
  if (negative) {
    if (magnitude > kMaxNegative) magnitude = kMaxNegative;
    // Negating in 64 bits and keeping the low 32 gives two's complement: "-1" yields 0xFFFFFFFF,
    // and "-99999999999", clamped to 0x80000000, yields 0x80000000.
    pattern = static_cast<std::uint32_t>(0 - magnitude);
  } else {
    if (magnitude > kMaxMagnitude) magnitude = kMaxMagnitude;
    // "4294967295" keeps 0xFFFFFFFF, the same pattern as "-1"; any larger text stays at that
    // pattern.
    pattern = static_cast<std::uint32_t>(magnitude);
  }
  return static_cast<LONG>(pattern);
}

}  // namespace lazarix

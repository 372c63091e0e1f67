// Conversion between the program's UTF-16 text and the byte strings of
// POSIX calls (argv, paths, terminal output).
//
// Bytes that are not part of valid UTF-8 decode to the lone surrogates
// U+DC80..U+DCFF and encode back to the same bytes, so any argument survives
// the round trip through the core unchanged. Other lone surrogates, which no
// decoded text contains, encode as generalized UTF-8 (three bytes each) so
// that nothing is dropped.
#ifndef LAZARIX_PLATFORM_POSIX_UTF8_TEXT_H_
#define LAZARIX_PLATFORM_POSIX_UTF8_TEXT_H_

#include <string>
#include <string_view>

namespace lazarix::posix {

std::u16string DecodeUtf8(std::string_view bytes);
std::string EncodeUtf8(std::u16string_view text);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_UTF8_TEXT_H_

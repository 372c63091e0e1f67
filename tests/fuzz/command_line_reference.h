// The fuzzers' own reading of a command string, written from the grammar
// alone and sharing nothing with the program: its own white space and letter
// forms, its own option search and its own decimal conversion. The program's
// scanner, its character runtime and its number reader are all judged
// against it, so a fault in any of them shows as a disagreement.
#ifndef LAZARIX_TESTS_FUZZ_COMMAND_LINE_REFERENCE_H_
#define LAZARIX_TESTS_FUZZ_COMMAND_LINE_REFERENCE_H_

#include <cstdint>
#include <string_view>

namespace lazarix::fuzz {

// The platform's space class: the C locale's six, the Unicode spaces and
// separators, next line and the no-break spaces.
bool IsReferenceSpace(char16_t c);

// Whether `c` stands for the option letter `letter` (a lower-case ASCII
// letter or '?'): either case of it.
bool IsReferenceLetter(char16_t c, char16_t letter);

// The value of option `letter` in command string `s` (the leading space
// included): empty when absent or without a value.
std::u16string_view ReferenceValue(std::u16string_view s, char16_t letter);

// Whether flag `letter` stands in `s`: an introducer right after a space,
// the letter, then a space or the end.
bool ReferenceFlag(std::u16string_view s, char16_t letter);

// Decimal text to the 32-bit pattern the program reads: leading white
// space, one optional sign, digits up to the first other character; values
// past the unsigned range stay at 4294967295, negative ones below
// -2147483648 at that.
std::uint32_t ReferenceToLong(std::u16string_view text);

}  // namespace lazarix::fuzz

#endif  // LAZARIX_TESTS_FUZZ_COMMAND_LINE_REFERENCE_H_

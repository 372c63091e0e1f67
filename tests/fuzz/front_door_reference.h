// The fuzzers' own reading of the long options, written from the usage text
// alone and sharing nothing with the program's reader: which first word
// takes this grammar, what a line asks for, and which lines are usage
// errors. The program is judged against it, so a disagreement is a fault.
#ifndef LAZARIX_TESTS_FUZZ_FRONT_DOOR_REFERENCE_H_
#define LAZARIX_TESTS_FUZZ_FRONT_DOOR_REFERENCE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lazarix::fuzz {

enum class FrontReading { kUsageError, kHelp, kVersion, kExplain, kRelaunch };

struct FrontReference {
  FrontReading reading = FrontReading::kUsageError;
  // kExplain: how the words behind --explain read. Either grammar's
  // explanation, or a usage error of the long options.
  bool explains_long_options = false;
  bool explain_usage_error = false;
  // kRelaunch: what the line asks for.
  std::uint32_t process_id = 0;
  std::uint32_t timeout_ms = 2000;
  bool force = false;
  bool grace = false;
  std::uint32_t grace_ms = 0;
  std::u16string before;  // empty: none
  bool keep_going = false;
  bool touch_lock = false;
  std::vector<std::u16string> words;  // the executable's own word first
};

// Whether a first argument takes the long options: one of their names, or
// a value option's name with "=value".
bool ReferenceTakesLongOptions(std::u16string_view word);

// How the long options read `words`, a line whose first word takes them.
FrontReference ReadReferenceLongOptions(
    const std::vector<std::u16string>& words);

}  // namespace lazarix::fuzz

#endif  // LAZARIX_TESTS_FUZZ_FRONT_DOOR_REFERENCE_H_

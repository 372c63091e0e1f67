// One run of the whole program on the simulated device, decoded from fuzz
// input: the raw command line, how the named process and the command
// interpreter behave, whether the touch-lock component exists, and which
// platform calls fail at which occurrence.
//
// Input layout (missing bytes read as 0):
//   byte 0     bits 0-1 the named process: ends after N ms, never ends,
//              refuses to be opened, does not exist; bits 2-3 its creation:
//              older, same tick, younger, older; bit 4 the named process is
//              the program itself; bits 5-6 termination: at once, takes
//              M ms, never completes, at once; bit 7 touch-lock component
//              installed
//   bytes 1-2  N, little-endian
//   byte 3     M / 50
//   byte 4     bits 0-1 the interpreter: ends after, never ends, hands back
//              no process, missing; bits 2-7 its run time / 100 ms
//   byte 5     bits 0-1 the number of failures, each two bytes: the call
//              (mod 10) and its occurrence (mod 4, 0 = every call); bit 2
//              the command line is argument words, as the Linux entry point
//              gets them
//   the rest   the command line, one unit per byte: 1-127 are themselves,
//              128-255 pick a token (option introducers and letters, the
//              named identifier, numbers, odd white space; with words, the
//              long options and their values), 0 ends it. With words, a
//              line feed ends a word.
#ifndef LAZARIX_TESTS_FUZZ_PROGRAM_SCENARIO_H_
#define LAZARIX_TESTS_FUZZ_PROGRAM_SCENARIO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/simulated/simulated_platform.h"

namespace lazarix::fuzz {

enum class Lifetime { kEndsAfter, kNeverEnds, kRefusesOpen, kAbsent };
enum class Termination { kAtOnce, kTakes, kNever };

struct Scenario {
  // The raw command line; with words, the words joined by single spaces.
  std::u16string command_line;
  bool has_words = false;
  std::vector<std::u16string> words;
  // The identifier the device knows the named process by: an ordinary
  // process, or the program's own.
  DWORD named_id = 0;
  Lifetime lifetime = Lifetime::kEndsAfter;
  std::uint64_t ends_after_ms = 0;
  simulated::Age age = simulated::Age::kOlder;
  Termination termination = Termination::kAtOnce;
  std::uint64_t termination_ms = 0;
  bool touch_lock = false;
  simulated::Interpreter interpreter = simulated::Interpreter::kEndsAfter;
  std::uint64_t interpreter_ms = 0;
  // Call name and occurrence (1-based, 0 = every call).
  std::vector<std::pair<std::string, int>> failures;

  // True when the named process was created after the program.
  bool NamedIsYounger() const;
  // Sets the device up as described.
  void Apply(simulated::SimulatedPlatform& device) const;
  // A readable account, printed with the journal when a check fails.
  std::string Describe() const;
};

// The identifier of the named process unless it is the program itself.
inline constexpr DWORD kNamedProcessId = 5;

Scenario Decode(const std::uint8_t* data, std::size_t size);

}  // namespace lazarix::fuzz

#endif  // LAZARIX_TESTS_FUZZ_PROGRAM_SCENARIO_H_

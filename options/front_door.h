// The front door: a strict grammar of long options for today's callers,
//
//   --pid PID [--timeout DURATION] [--force [--grace DURATION]]
//   [--before COMMAND [--keep-going]]
//   [--expect-running DURATION [--rollback COMMAND]] [--touch-lock]
//   -- EXECUTABLE [ARGUMENT...]
//   --help | --version
//
// read from the program's arguments as separate words. A value follows its
// option as the next word (never "--") or after '='. Every word after "--"
// belongs to the successor and is never read as an option.
#ifndef LAZARIX_OPTIONS_FRONT_DOOR_H_
#define LAZARIX_OPTIONS_FRONT_DOOR_H_

#include <cstddef>
#include <string_view>

#include "options/relaunch_request.h"
#include "options/wide_text.h"
#include "platform/platform.h"

namespace lazarix {

// The options of this grammar, in the order of the usage line.
enum class FrontOption {
  kPid,
  kTimeout,
  kForce,
  kGrace,
  kBefore,
  kKeepGoing,
  kExpectRunning,
  kRollback,
  kTouchLock,
  kExplain,
  kHelp,
  kVersion,
};
inline constexpr std::size_t FrontOptionCount = 12;

// "--pid" and so on.
std::u16string_view FrontOptionName(FrontOption option);

// True when `word`, the first argument, chooses this grammar: exactly one
// of its long options, or a value option followed by '=' and its value.
// Everything else, "--" alone included, is left to the single-letter grammar.
bool ChoosesFrontDoor(std::u16string_view word);

// A duration: a whole number with an optional unit ms, s or m (none:
// milliseconds), or "infinite". False when malformed or when it does not
// fit below INFINITE milliseconds.
bool ParseDuration(std::u16string_view text, DWORD& milliseconds);

// A process identifier: a positive decimal no larger than MaxProcessId.
bool ParseProcessId(std::u16string_view text, DWORD& process_id);

enum class FrontDoorAction { kRelaunch, kHelp, kVersion, kUsageError };

struct FrontDoorReading {
  FrontDoorAction action = FrontDoorAction::kUsageError;
  RelaunchRequest request;
  // For a usage error: the problem, in one line.
  WideText problem;
  // Where each option was given: its word's index in the arguments (0 is
  // the first), and its value exactly as found. `given` is false for an
  // option that was not.
  struct Sighting {
    bool given = false;
    std::size_t word = 0;
    WideText value;
  };
  Sighting options[FrontOptionCount];
  // The index of the executable's word, after "--".
  std::size_t executable_word = 0;
};

// Reads `count` arguments (the program's name excluded).
FrontDoorReading ReadFrontDoor(const char16_t* const* words, std::size_t count);

}  // namespace lazarix

#endif  // LAZARIX_OPTIONS_FRONT_DOOR_H_

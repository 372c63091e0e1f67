#include "options/front_door.h"

#include <cstdint>
#include <utility>

#include "options/text_builder.h"

namespace lazarix {
namespace {

constexpr std::u16string_view kNames[FrontOptionCount] = {
    u"--pid",        u"--timeout",    u"--force",          u"--grace",
    u"--before",     u"--keep-going", u"--expect-running", u"--rollback",
    u"--touch-lock", u"--explain",    u"--help",           u"--version"};

// What a value option's value is, for "option '--pid' requires a process
// identifier".
const char* ValueName(FrontOption option) {
  switch (option) {
    case FrontOption::kPid:
      return "a process identifier";
    case FrontOption::kBefore:
    case FrontOption::kRollback:
      return "a command";
    default:
      return "a duration";
  }
}

// The accepted forms of a duration, for the message about a malformed one.
constexpr char kDurationForms[] =
    " (a whole number with ms, s or m, as in 500ms, 3s or 1m, or infinite)";

bool TakesValue(FrontOption option) {
  return option == FrontOption::kPid || option == FrontOption::kTimeout ||
         option == FrontOption::kGrace || option == FrontOption::kBefore ||
         option == FrontOption::kExpectRunning ||
         option == FrontOption::kRollback;
}

// The option a word names, with or without "=value"; `value_at` is the
// position after '=', or 0 without one.
bool Lookup(std::u16string_view word, FrontOption& option,
            std::size_t& value_at) {
  const std::size_t equals = word.find(u'=');
  const std::u16string_view name = Slice(word, 0, equals);
  for (std::size_t i = 0; i < FrontOptionCount; ++i) {
    if (name == kNames[i]) {
      option = static_cast<FrontOption>(i);
      value_at = equals == std::u16string_view::npos ? 0 : equals + 1;
      return true;
    }
  }
  return false;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A whole decimal number, without sign or white space, up to `limit`.
bool ParseWhole(std::u16string_view text, std::uint64_t limit,
                std::uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (const char16_t c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    if (value > limit) return false;
  }
  return true;
}

FrontDoorReading UsageError(FrontDoorReading reading, TextBuilder& problem) {
  reading.action = FrontDoorAction::kUsageError;
  reading.problem = problem.Take();
  return reading;
}

}  // namespace

std::u16string_view FrontOptionName(FrontOption option) {
  return kNames[static_cast<std::size_t>(option)];
}

bool ChoosesFrontDoor(std::u16string_view word) {
  FrontOption option;
  std::size_t value_at = 0;
  if (!Lookup(word, option, value_at)) return false;
  return value_at == 0 || TakesValue(option);
}

bool ParseDuration(std::u16string_view text, DWORD& milliseconds) {
  if (text == u"infinite") {
    milliseconds = INFINITE;
    return true;
  }
  std::uint64_t scale = 1;
  if (text.ends_with(u"ms")) {
    text.remove_suffix(2);
  } else if (text.ends_with(u"s")) {
    text.remove_suffix(1);
    scale = 1000;
  } else if (text.ends_with(u"m")) {
    text.remove_suffix(1);
    scale = 60000;
  }
  // INFINITE itself is reserved for "infinite".
  const std::uint64_t limit = (INFINITE - 1) / scale;
  std::uint64_t count = 0;
  if (!ParseWhole(text, limit, count)) return false;
  milliseconds = static_cast<DWORD>(count * scale);
  return true;
}

bool ParseProcessId(std::u16string_view text, DWORD& process_id) {
  std::uint64_t value = 0;
  if (!ParseWhole(text, MaxProcessId, value) || value == 0) return false;
  process_id = static_cast<DWORD>(value);
  return true;
}

FrontDoorReading ReadFrontDoor(const char16_t* const* words,
                               std::size_t count) {
  FrontDoorReading reading;
  TextBuilder problem;
  std::size_t index = 0;
  bool separated = false;
  for (; index < count; ++index) {
    const std::u16string_view word = words[index];
    if (word == u"--") {
      separated = true;
      ++index;
      break;
    }
    FrontOption option;
    std::size_t value_at = 0;
    if (!Lookup(word, option, value_at)) {
      if (word.starts_with(u"-"))
        problem.Add("unknown option ").Quoted(word);
      else
        problem.Add("unexpected argument ")
            .Quoted(word)
            .Add(" (the executable follows '--')");
      return UsageError(std::move(reading), problem);
    }
    const std::u16string_view name = FrontOptionName(option);
    if (option == FrontOption::kHelp || option == FrontOption::kVersion) {
      if (value_at != 0) {
        problem.Add("option '").Add(name).Add("' takes no value");
        return UsageError(std::move(reading), problem);
      }
      reading.action = option == FrontOption::kHelp ? FrontDoorAction::kHelp
                                                    : FrontDoorAction::kVersion;
      return reading;
    }
    if (option == FrontOption::kExplain) {
      problem.Add("option '--explain' must come first");
      return UsageError(std::move(reading), problem);
    }
    auto& sighting = reading.options[static_cast<std::size_t>(option)];
    if (sighting.given) {
      problem.Add("option '").Add(name).Add("' given more than once");
      return UsageError(std::move(reading), problem);
    }
    sighting.given = true;
    sighting.word = index;
    if (!TakesValue(option)) {
      if (value_at != 0) {
        problem.Add("option '").Add(name).Add("' takes no value");
        return UsageError(std::move(reading), problem);
      }
      continue;
    }
    std::u16string_view value;
    if (value_at != 0) {
      value = Slice(word, value_at);
    } else if (index + 1 < count &&
               std::u16string_view(words[index + 1]) != u"--") {
      value = words[++index];
    } else {
      // "--pid -- app" lacks the identifier, whatever follows the "--".
      problem.Add("option '").Add(name).Add("' requires ");
      problem.Add(ValueName(option));
      return UsageError(std::move(reading), problem);
    }
    sighting.value = WideText(value.data(), value.size());
  }

  using Option = FrontOption;
  const auto& options = reading.options;
  const auto& given = [&](Option option) -> const FrontDoorReading::Sighting& {
    return options[static_cast<std::size_t>(option)];
  };
  RelaunchRequest& request = reading.request;
  if (!given(Option::kPid).given) {
    problem.Add("missing '--pid PID'");
    return UsageError(std::move(reading), problem);
  }
  if (!ParseProcessId(given(Option::kPid).value.view(), request.process_id)) {
    problem.Add("invalid process id ").Quoted(given(Option::kPid).value.view());
    return UsageError(std::move(reading), problem);
  }
  for (const Option option :
       {Option::kTimeout, Option::kGrace, Option::kExpectRunning}) {
    const auto& sighting = given(option);
    DWORD& target = option == Option::kTimeout ? request.timeout_ms
                    : option == Option::kGrace ? request.grace_ms
                                               : request.expect_running_ms;
    if (sighting.given && !ParseDuration(sighting.value.view(), target)) {
      problem.Add("invalid duration ")
          .Quoted(sighting.value.view())
          .Add(" for '")
          .Add(FrontOptionName(option))
          .Add("'")
          .Add(kDurationForms);
      return UsageError(std::move(reading), problem);
    }
  }
  request.force = given(Option::kForce).given;
  request.graceful = given(Option::kGrace).given;
  if (request.graceful && !request.force) {
    problem.Add("option '--grace' requires '--force'");
    return UsageError(std::move(reading), problem);
  }
  if (given(Option::kBefore).given) {
    if (given(Option::kBefore).value.empty()) {
      problem.Add("option '--before' requires a command");
      return UsageError(std::move(reading), problem);
    }
    const std::u16string_view command = given(Option::kBefore).value.view();
    request.command = WideText(command.data(), command.size());
    request.command_failure_stops = !given(Option::kKeepGoing).given;
    request.command_failure_reported = true;
  } else if (given(Option::kKeepGoing).given) {
    problem.Add("option '--keep-going' requires '--before'");
    return UsageError(std::move(reading), problem);
  }
  request.expect_running = given(Option::kExpectRunning).given;
  if (request.expect_running && request.expect_running_ms == INFINITE) {
    problem.Add("option '--expect-running' requires a finite duration");
    return UsageError(std::move(reading), problem);
  }
  if (given(Option::kRollback).given) {
    if (!request.expect_running) {
      problem.Add("option '--rollback' requires '--expect-running'");
      return UsageError(std::move(reading), problem);
    }
    const std::u16string_view rollback = given(Option::kRollback).value.view();
    if (rollback.empty()) {
      problem.Add("option '--rollback' requires a command");
      return UsageError(std::move(reading), problem);
    }
    request.rollback = WideText(rollback.data(), rollback.size());
  }
  request.check_first = true;
  request.touch_lock = given(Option::kTouchLock).given;
  if (!separated || index >= count) {
    problem.Add(separated ? "missing executable after '--'"
                          : "missing '--' and executable");
    return UsageError(std::move(reading), problem);
  }
  const std::u16string_view executable = words[index];
  if (executable.empty()) {
    problem.Add("empty executable name after '--'");
    return UsageError(std::move(reading), problem);
  }
  reading.executable_word = index;
  request.executable = WideText(executable.data(), executable.size());
  request.has_words = true;
  request.thread_id_stops = true;
  // The executable's own word comes first, as the successor's argv[0].
  for (; index < count; ++index) {
    const std::u16string_view word = words[index];
    request.argument_words.Append(WideText(word.data(), word.size()));
  }
  reading.action = FrontDoorAction::kRelaunch;
  return reading;
}

}  // namespace lazarix

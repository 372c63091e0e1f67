#include "tests/fuzz/front_door_reference.h"

#include <map>
#include <optional>

namespace lazarix::fuzz {
namespace {

constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
// The largest process identifier: a DWORD on Windows, a positive pid_t on
// Linux, where the fuzzer runs.
#if defined(_WIN32)
constexpr std::uint64_t kLargestPid = 0xFFFFFFFF;
#else
constexpr std::uint64_t kLargestPid = 0x7FFFFFFF;
#endif

// Each name, and whether it takes a value.
const std::map<std::u16string_view, bool>& Options() {
  static const std::map<std::u16string_view, bool> options = {
      {u"--pid", true},         {u"--timeout", true},  {u"--grace", true},
      {u"--before", true},      {u"--force", false},   {u"--touch-lock", false},
      {u"--keep-going", false}, {u"--explain", false}, {u"--help", false},
      {u"--version", false},
  };
  return options;
}

// Digits only, at least one, no greater than `limit`.
std::optional<std::uint64_t> Whole(std::u16string_view text,
                                   std::uint64_t limit) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    if (value > limit) return std::nullopt;
  }
  return value;
}

// "infinite", or a whole number with an optional unit ms, s or m.
std::optional<std::uint32_t> Duration(std::u16string_view text) {
  if (text == u"infinite") return kInfinite;
  std::uint64_t unit = 1;
  for (const auto& [suffix, scale] :
       {std::pair<std::u16string_view, std::uint64_t>{u"ms", 1},
        {u"s", 1000},
        {u"m", 60000}}) {
    if (text.size() >= suffix.size() &&
        text.substr(text.size() - suffix.size()) == suffix) {
      text.remove_suffix(suffix.size());
      unit = scale;
      break;
    }
  }
  // The largest count whose time stays below "infinite".
  const auto count = Whole(text, (kInfinite - 1) / unit);
  if (!count) return std::nullopt;
  return static_cast<std::uint32_t>(*count * unit);
}

}  // namespace

bool ReferenceTakesLongOptions(std::u16string_view word) {
  const std::size_t equals = word.find(u'=');
  const auto found = Options().find(word.substr(0, equals));
  if (found == Options().end()) return false;
  return equals == std::u16string_view::npos || found->second;
}

namespace {

// The options of a line, where --explain is out of place.
FrontReference ReadOptions(const std::vector<std::u16string>& words) {
  FrontReference r;
  std::map<std::u16string_view, std::u16string> given;
  std::size_t i = 0;
  bool separated = false;
  for (; i < words.size(); ++i) {
    const std::u16string_view word = words[i];
    if (word == u"--") {
      separated = true;
      ++i;
      break;
    }
    const std::size_t equals = word.find(u'=');
    const bool has_value = equals != std::u16string_view::npos;
    const std::u16string_view name = word.substr(0, equals);
    const auto option = Options().find(name);
    // Unknown, misplaced, repeated, or a flag with a value.
    if (option == Options().end() || name == u"--explain" ||
        (has_value && !option->second))
      return r;
    if (name == u"--help" || name == u"--version") {
      r.reading =
          name == u"--help" ? FrontReading::kHelp : FrontReading::kVersion;
      return r;
    }
    if (given.count(name) != 0) return r;
    std::u16string value;
    if (has_value) {
      value = word.substr(equals + 1);
    } else if (option->second) {
      // A value is never "--".
      if (i + 1 == words.size() || words[i + 1] == u"--") return r;
      value = words[++i];
    }
    given[name] = value;
  }
  if (given.count(u"--pid") == 0) return r;
  const auto pid = Whole(given[u"--pid"], kLargestPid);
  if (!pid || *pid == 0) return r;
  r.process_id = static_cast<std::uint32_t>(*pid);
  if (given.count(u"--timeout") != 0) {
    const auto timeout = Duration(given[u"--timeout"]);
    if (!timeout) return r;
    r.timeout_ms = *timeout;
  }
  r.force = given.count(u"--force") != 0;
  r.grace = given.count(u"--grace") != 0;
  if (r.grace) {
    const auto grace = Duration(given[u"--grace"]);
    if (!grace || !r.force) return r;
    r.grace_ms = *grace;
  }
  if (given.count(u"--before") != 0) {
    r.before = given[u"--before"];
    if (r.before.empty()) return r;
  }
  r.keep_going = given.count(u"--keep-going") != 0;
  if (r.keep_going && r.before.empty()) return r;
  r.touch_lock = given.count(u"--touch-lock") != 0;
  if (!separated || i == words.size() || words[i].empty()) return r;
  r.words.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
  r.reading = FrontReading::kRelaunch;
  return r;
}

}  // namespace

// --explain only in first place: it reads the words behind it.
FrontReference ReadReferenceLongOptions(
    const std::vector<std::u16string>& words) {
  if (words.empty() || words[0] != u"--explain") return ReadOptions(words);
  FrontReference r;
  r.reading = FrontReading::kExplain;
  const std::vector<std::u16string> rest(words.begin() + 1, words.end());
  r.explains_long_options = !rest.empty() && ReferenceTakesLongOptions(rest[0]);
  r.explain_usage_error =
      r.explains_long_options &&
      ReadOptions(rest).reading == FrontReading::kUsageError;
  return r;
}

}  // namespace lazarix::fuzz

#include "tests/fuzz/program_scenario.h"

#include <array>
#include <optional>
#include <string_view>

namespace lazarix::fuzz {
namespace {

using simulated::Age;
using simulated::Interpreter;

// Stands for the named process's identifier in the token table.
constexpr std::u16string_view kNamedIdToken = u"<id>";

// What bytes 128-255 stand for: mostly the option grammar's own pieces, so
// that most inputs reach past the option checks, and the texts that have
// tripped scanners and converters before (odd white space, a dotted capital
// I, a lone surrogate, signs and numbers at and past both 32-bit edges).
constexpr std::array<std::u16string_view, 50> kTokens = {
    u" -p ",
    u" /p ",
    u" -x ",
    u" /x ",
    u" -a ",
    u" /a ",
    u" -c ",
    u" /c ",
    u" -t ",
    u" /t ",
    u" -f",
    u" /f",
    u" -d",
    u" /d",
    u" -h",
    u" -?",
    u" /?",
    u" -H",
    u" -P ",
    u" /X ",
    u" -F",
    u" /D",
    u" -T ",
    u" /C ",
    kNamedIdToken,
    kNamedIdToken,
    u"-1",
    u"0",
    u"100",
    u"5000",
    u"a.exe",
    u"Cmd",
    u"dir /s",
    u" ",
    u"\t",
    u"\u3000",
    u"\u00A0",
    u"\u0130",
    u"\xD800",
    u"-",
    u"/",
    u"4242",
    u"4294967295",
    u"99999999999",
    u"+",
    u"-2147483648",
    u"-2147483649",
    u"4294967296",
    u" -p 5 -x a.exe",
    u" -p 5 -x a.exe -f -d",
};

// The same for argument words: the long options, alone and with '=', the
// word break, values of each kind, and lines that are nearly right.
constexpr std::array<std::u16string_view, 44> kWordTokens = {
    u"--pid\n",
    u"--pid=",
    u"--timeout\n",
    u"--timeout=",
    u"--force\n",
    u"--grace\n",
    u"--grace=",
    u"--before\n",
    u"--before=",
    u"--touch-lock\n",
    u"--explain\n",
    u"--help\n",
    u"--version\n",
    u"--\n",
    u"--\n",
    u"\n",
    kNamedIdToken,
    kNamedIdToken,
    u"5s",
    u"100ms",
    u"2m",
    u"infinite",
    u"0",
    u"4294967295",
    u"4294967296",
    u"a.exe",
    u"make",
    u"dir /s",
    u"-p\n",
    u"-x\n",
    u"-f",
    u"=",
    u" ",
    u"\u00A0",
    u"\xD800",
    u"--frce\n",
    u"--PID\n",
    u"-",
    u"--pid\n<id>\n--\na.exe",
    u"--pid=<id>\n--force\n--timeout\n0\n--\na.exe\n",
    u"--pid\n<id>\n--before\nmake\n--touch-lock\n--\na.exe",
    u"--explain\n--pid\n<id>\n--\na.exe",
    u"--explain\n-p\n<id>\n-x\na.exe",
    u"--pid\n<id>\n--force\n--grace\n1s\n--\na.exe",
};

constexpr std::array<const char*, 10> kCalls = {
    "OpenProcess", "WaitForSingleObject", "TerminateProcess",
    "CloseHandle", "GetProcessTimes",     "ShellExecuteEx",
    "MessageBox",  "CoCreateInstance",    "DisableTouch",
    "EnableTouch",
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}
  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  bool AtEnd() const { return position_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

std::u16string Decimal(DWORD value) {
  std::u16string text;
  for (const char c : std::to_string(value)) text.push_back(char16_t(c));
  return text;
}

}  // namespace

bool Scenario::NamedIsYounger() const {
  return named_id == kNamedProcessId && age == Age::kYounger;
}

Scenario Decode(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  Scenario s;

  const std::uint8_t process = in.Byte();
  s.lifetime = static_cast<Lifetime>(process & 3);
  static constexpr Age kAges[] = {Age::kOlder, Age::kSameTick, Age::kYounger,
                                  Age::kOlder};
  s.age = kAges[(process >> 2) & 3];
  s.named_id = (process & 0x10) ? simulated::SimulatedPlatform::kProgramId
                                : kNamedProcessId;
  static constexpr Termination kTerminations[] = {
      Termination::kAtOnce, Termination::kTakes, Termination::kNever,
      Termination::kAtOnce};
  s.termination = kTerminations[(process >> 5) & 3];
  s.touch_lock = (process & 0x80) != 0;

  s.ends_after_ms = in.Byte();
  s.ends_after_ms |= std::uint64_t{in.Byte()} << 8;
  s.termination_ms = std::uint64_t{in.Byte()} * 50;

  const std::uint8_t interpreter = in.Byte();
  s.interpreter = static_cast<Interpreter>(interpreter & 3);
  s.interpreter_ms = std::uint64_t{interpreter} / 4 * 100;

  const std::uint8_t failures_and_words = in.Byte();
  const int failures = failures_and_words & 3;
  s.has_words = (failures_and_words & 4) != 0;
  for (int i = 0; i < failures; ++i) {
    const char* call = kCalls[in.Byte() % kCalls.size()];
    s.failures.emplace_back(call, in.Byte() % 4);
  }

  const std::u16string named = Decimal(s.named_id);
  while (!in.AtEnd()) {
    const std::uint8_t byte = in.Byte();
    if (byte == 0) break;  // the platform hands over a zero-terminated text
    if (byte < 0x80) {
      s.command_line.push_back(char16_t{byte});
      continue;
    }
    const std::u16string_view token =
        s.has_words ? kWordTokens[(byte - 0x80) % kWordTokens.size()]
                    : kTokens[(byte - 0x80) % kTokens.size()];
    for (std::size_t at = 0; at < token.size();) {
      if (token.substr(at, kNamedIdToken.size()) == kNamedIdToken) {
        s.command_line += named;
        at += kNamedIdToken.size();
      } else {
        s.command_line += token[at++];
      }
    }
  }
  if (s.has_words && !s.command_line.empty()) {
    // Words at each line feed; the raw line joins them as the Linux entry
    // point does.
    s.words.emplace_back();
    for (const char16_t unit : s.command_line) {
      if (unit == u'\n')
        s.words.emplace_back();
      else
        s.words.back() += unit;
    }
    s.command_line.clear();
    for (std::size_t i = 0; i < s.words.size(); ++i)
      s.command_line += (i ? u" " : u"") + s.words[i];
  }
  return s;
}

void Scenario::Apply(simulated::SimulatedPlatform& device) const {
  // The program's own process is the device's to describe.
  if (named_id == kNamedProcessId) {
    switch (lifetime) {
      case Lifetime::kEndsAfter:
        device.ProcessEndsAfter(named_id, ends_after_ms);
        break;
      case Lifetime::kNeverEnds:
        device.ProcessNeverEnds(named_id);
        break;
      case Lifetime::kRefusesOpen:
        device.ProcessRefusesOpen(named_id);
        break;
      case Lifetime::kAbsent:
        break;
    }
    if (lifetime != Lifetime::kAbsent) {
      device.ProcessCreated(named_id, age);
      std::optional<std::uint64_t> gone_after;  // none: never gone
      if (termination == Termination::kAtOnce) gone_after = 0;
      if (termination == Termination::kTakes) gone_after = termination_ms;
      device.TerminationTakes(named_id, gone_after);
    }
  }
  device.SetInterpreter(interpreter, interpreter_ms);
  if (touch_lock) device.InstallTouchLock();
  for (const auto& [call, occurrence] : failures) device.Fail(call, occurrence);
}

std::string Scenario::Describe() const {
  static constexpr const char* kLifetimes[] = {
      "ends after", "never ends", "refuses to be opened", "does not exist"};
  static constexpr const char* kAgeNames[] = {"older", "same tick", "younger"};
  static constexpr const char* kTerminationNames[] = {"at once", "takes",
                                                      "never completes"};
  static constexpr const char* kInterpreters[] = {
      "ends after", "never ends", "hands back no process", "missing"};

  std::string text =
      "command line: \"" + simulated::Narrow(command_line) + "\"\n";
  if (has_words) {
    text += "words:";
    for (const std::u16string& word : words)
      text += " \"" + simulated::Narrow(word) + "\"";
    text += "\n";
  }
  if (named_id == kNamedProcessId) {
    text += "named process " + std::to_string(named_id) + ": " +
            kLifetimes[static_cast<int>(lifetime)];
    if (lifetime == Lifetime::kEndsAfter)
      text += " " + std::to_string(ends_after_ms) + " ms";
    text += std::string(", ") + kAgeNames[static_cast<int>(age)] +
            ", termination " + kTerminationNames[static_cast<int>(termination)];
    if (termination == Termination::kTakes)
      text += " " + std::to_string(termination_ms) + " ms";
    text += "\n";
  } else {
    text += "named process: the program itself (" + std::to_string(named_id) +
            ")\n";
  }
  text += std::string("interpreter: ") +
          kInterpreters[static_cast<int>(interpreter)] + " " +
          std::to_string(interpreter_ms) + " ms\n";
  text += std::string("touch-lock component: ") +
          (touch_lock ? "installed" : "absent") + "\n";
  for (const auto& [call, occurrence] : failures)
    text += "fails: " + call + " at " +
            (occurrence == 0 ? std::string("every call")
                             : "call " + std::to_string(occurrence)) +
            "\n";
  return text;
}

}  // namespace lazarix::fuzz

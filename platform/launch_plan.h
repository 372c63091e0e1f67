// LaunchPlan: the platform's answer to "how would you start this": the file
// found, how it starts (by itself, through the system's cmd.exe with the
// line cmd reads, or through the shell's launch service), and why it cannot
// start when it cannot, down to each argument word that cannot reach it.
//
// A layer's CheckExecutable fills one and its LaunchExecutable starts what
// it says, so the check before the caller lets go, the launch, --explain and
// the messages all read the same plan and the file started is the file
// checked. Only the layers know the rules behind a plan.
#ifndef LAZARIX_PLATFORM_LAUNCH_PLAN_H_
#define LAZARIX_PLATFORM_LAUNCH_PLAN_H_

#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/owned_array.h"
#include "platform/platform.h"

namespace lazarix {

enum class LaunchWay {
  kDirectly,      // the file found, by itself, with the argument words
  kThroughCmd,    // the system's cmd.exe runs the file found, with line()
  kThroughShell,  // the shell's launch service, with the argument text
};

// Marks a refusal of the whole line rather than of one word.
inline constexpr std::size_t RefusedLine = static_cast<std::size_t>(-1);

// Something that cannot reach the program started exactly.
struct LaunchRefusal {
  // 1 and up: that argument word; 0: the file's own path; RefusedLine: the
  // whole line the words make.
  std::size_t word;
  // The layer's words for why: "holds '%', which cmd expands", ...
  const char* reason;
};

class LaunchPlan {
 public:
  LaunchPlan() = default;
  LaunchPlan(LaunchPlan&&) noexcept = default;
  LaunchPlan& operator=(LaunchPlan&&) noexcept = default;
  LaunchPlan(const LaunchPlan&) = delete;
  LaunchPlan& operator=(const LaunchPlan&) = delete;

  // ERROR_SUCCESS when the file can be started as planned; otherwise the
  // error a launch would give.
  DWORD error() const { return error_; }
  LaunchWay way() const { return way_; }
  // The file found; empty when none was.
  std::u16string_view found() const { return View(found_); }
  // The file the launch starts (the file found, or the interpreter that
  // runs it), zero-terminated; empty when there is none.
  const char16_t* program() const { return Text(program_); }
  // kThroughCmd: the interpreter's whole command line, zero-terminated,
  // and the part of it after the interpreter's quoted path. Empty when a
  // word is refused.
  const char16_t* line() const { return Text(line_); }
  std::u16string_view parameters() const;
  // Every refusal, the argument words first, in order.
  std::size_t refusal_count() const { return refusals_.size(); }
  const LaunchRefusal& refusal(std::size_t index) const {
    return refusals_[index];
  }
  // The first refused argument word; null when every word passes.
  const LaunchRefusal* WordRefusal() const;
  // When the error lies with an interpreter the file names (a script's
  // "#!" line, an ELF program's loader): that interpreter as named.
  // Empty otherwise.
  std::u16string_view interpreter() const { return View(interpreter_); }

  // Filled by a layer's CheckExecutable.
  void set_error(DWORD error) { error_ = error; }
  void set_way(LaunchWay way) { way_ = way; }
  void SetFound(std::u16string_view path) { Copy(found_, path); }
  void SetProgram(std::u16string_view path) { Copy(program_, path); }
  void SetInterpreter(std::u16string_view path) { Copy(interpreter_, path); }
  // `line` holds its length plus one units, the last one zero.
  void SetLine(OwnedArray<char16_t> line) { line_ = std::move(line); }
  void AddRefusal(std::size_t word, const char* reason);

 private:
  static std::u16string_view View(const OwnedArray<char16_t>& text) {
    return text.empty() ? std::u16string_view()
                        : std::u16string_view(text.data(), text.size() - 1);
  }
  static const char16_t* Text(const OwnedArray<char16_t>& text) {
    return text.empty() ? u"" : text.data();
  }
  static void Copy(OwnedArray<char16_t>& to, std::u16string_view text);

  DWORD error_ = ERROR_SUCCESS;
  // Until a layer plans a file, the launch is the shell's.
  LaunchWay way_ = LaunchWay::kThroughShell;
  OwnedArray<char16_t> found_;
  OwnedArray<char16_t> program_;
  OwnedArray<char16_t> line_;
  OwnedArray<char16_t> interpreter_;
  OwnedArray<LaunchRefusal> refusals_;
};

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_LAUNCH_PLAN_H_

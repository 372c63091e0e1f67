// The Windows entry point: hands a command line whose first argument is one
// of the long options to the front door, and every other, which the
// start-up code has already stripped of the program's own name, to Run.
//
// A relaunch started inside a job (a terminal's, a launcher's, a service
// host's) would die with the job, and so would its successor: it runs in a
// copy outside the job instead, where the job allows that. Help, version,
// explanations and usage errors need no such copy: they are answered here,
// and only here.
#include <optional>

#include "app/command_line_rest.h"
#include "app/front_door_entry.h"
#include "app/run.h"
#include "platform/win32/job_breakaway.h"
#include "platform/win32/win32_platform.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace {

// The arguments as the successor's runtime reads them, the program's name
// left out, when the line may be the front door's; none otherwise. Freed
// with LocalFree.
class ArgumentWords {
 public:
  explicit ArgumentWords(const char16_t* raw) {
    while (*raw == u' ' || *raw == u'\t') ++raw;
    // Only a line that may be the front door's is split into words: one
    // that begins with "--", or with a quotation mark, which the first word
    // may carry ("--pid" is --pid).
    if ((raw[0] != u'-' || raw[1] != u'-') && raw[0] != u'"') return;
    int count = 0;
    words_ = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (words_ != nullptr && count > 1)
      count_ = static_cast<std::size_t>(count - 1);
  }
  ArgumentWords(const ArgumentWords&) = delete;
  ArgumentWords& operator=(const ArgumentWords&) = delete;
  ~ArgumentWords() { ::LocalFree(words_); }

  const char16_t* const* get() const {
    return reinterpret_cast<const char16_t* const*>(words_ + 1);
  }
  std::size_t size() const { return count_; }
  bool TakenByFrontDoor() const {
    return count_ > 0 && lazarix::TakesFrontDoor(get(), count_);
  }

 private:
  LPWSTR* words_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  const auto* raw = reinterpret_cast<const char16_t*>(command_line);
  lazarix::Win32Platform platform(lazarix::JobCopyLink::Take());
  const ArgumentWords words(raw);
  const bool front_door = words.TakenByFrontDoor();
  const bool answered_here =
      front_door ? lazarix::FrontDoorAnswersAlone(words.get(), words.size())
                 : lazarix::AsksForHelp(platform, raw);
  if (!platform.is_job_copy() && !answered_here) {
    if (const std::optional<int> code = lazarix::RunCopyOutsideJob(
            reinterpret_cast<const wchar_t*>(platform.log_path()),
            platform.ready_pipe()))
      return *code;
  }
  if (front_door)
    return lazarix::RunFrontDoor(platform, words.get(), words.size(),
                                 lazarix::AfterFirstWord(raw));
  return lazarix::Run(platform, raw);
}

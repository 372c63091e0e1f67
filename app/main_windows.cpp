// The Windows entry point: hands a command line whose first argument is one
// of the long options to the front door, and every other, which the
// start-up code has already stripped of the program's own name, to Run.
#include "app/front_door_entry.h"
#include "app/run.h"
#include "platform/win32/win32_platform.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace {

// The arguments as the successor's runtime reads them, the program's name
// first; freed with LocalFree.
struct ArgumentWords {
  ArgumentWords() : words(::CommandLineToArgvW(::GetCommandLineW(), &count)) {}
  ArgumentWords(const ArgumentWords&) = delete;
  ArgumentWords& operator=(const ArgumentWords&) = delete;
  ~ArgumentWords() { ::LocalFree(words); }

  int count = 0;
  LPWSTR* words;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  lazarix::Win32Platform platform;
  const auto* raw = reinterpret_cast<const char16_t*>(command_line);
  const char16_t* first = raw;
  while (*first == u' ' || *first == u'\t') ++first;
  // Only a line that may be the front door's is split into words.
  if (first[0] == u'-' && first[1] == u'-') {
    const ArgumentWords arguments;
    if (arguments.words != nullptr && arguments.count > 1) {
      const auto* words =
          reinterpret_cast<const char16_t* const*>(arguments.words + 1);
      const auto count = static_cast<std::size_t>(arguments.count - 1);
      if (lazarix::TakesFrontDoor(words, count))
        return lazarix::RunFrontDoor(platform, words, count, raw);
    }
  }
  return lazarix::Run(platform, raw);
}

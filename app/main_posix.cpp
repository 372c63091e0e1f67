// The Linux program's entry: hands a command line whose first argument is
// one of the long options to the front door, and every other to Run, with
// the one platform of this executable.
#include <string>
#include <vector>

#include "app/front_door_entry.h"
#include "app/run.h"
#include "platform/posix/inherited_state.h"
#include "platform/posix/message_output.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/raw_command_line.h"
#include "platform/posix/utf8_text.h"

namespace {

// The arguments as the core's words, the program's name left out.
std::vector<std::u16string> DecodeArguments(int argc, char** argv) {
  std::vector<std::u16string> words;
  for (int i = 1; i < argc; ++i)
    words.push_back(lazarix::posix::DecodeUtf8(argv[i]));
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  lazarix::posix::RestoreChildSignal();
  lazarix::posix::IgnoreBrokenPipe();
  // The platform reads the program's start time and takes the caller's
  // descriptor before anything else. Descriptors are closed only once the
  // named process is held (and the program has left the caller's service
  // where it must): a caller may take their end as the sign that the
  // program holds on.
  lazarix::PosixPlatform platform;
  const std::u16string raw = lazarix::posix::BuildRawCommandLine(argc, argv);
  if (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') {
    const std::vector<std::u16string> words = DecodeArguments(argc, argv);
    std::vector<const char16_t*> pointers;
    for (const std::u16string& word : words) pointers.push_back(word.c_str());
    // The arguments behind the first, joined as `raw` joins them all.
    const std::u16string rest =
        lazarix::posix::BuildRawCommandLine(argc - 1, argv + 1);
    if (lazarix::TakesFrontDoor(pointers.data(), pointers.size()))
      return lazarix::RunFrontDoor(platform, pointers.data(), pointers.size(),
                                   rest.c_str());
  }
  return lazarix::Run(platform, raw.c_str());
}

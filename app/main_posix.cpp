// The Linux program's entry: answers --help and --version, and hands every
// other command line to Run with the one platform of this executable.
#include <string.h>
#include <unistd.h>

#include <string>

#include "app/help_text.h"
#include "app/run.h"
#include "platform/posix/inherited_state.h"
#include "platform/posix/message_output.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/raw_command_line.h"
#include "platform/posix/service_scope.h"
#include "platform/posix/utf8_text.h"

namespace {

constexpr char kVersionLine[] = "lazarix 6.1.4 (6491)\n";

// The conventional GNU flags, answered only when they stand alone.
bool AnswerConventionalFlag(int argc, char** argv) {
  if (argc != 2) return false;
  if (strcmp(argv[1], "--version") == 0) {
    lazarix::posix::WriteAll(STDOUT_FILENO, kVersionLine);
    return true;
  }
  if (strcmp(argv[1], "--help") == 0) {
    lazarix::posix::WriteAll(
        STDOUT_FILENO, lazarix::posix::EncodeUtf8(lazarix::HelpText) + "\n");
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Out of the caller's service first, so that the program outlives it. The
  // caller learns that the program holds on later, once it is armed.
  lazarix::posix::LeaveServiceUnit();
  lazarix::posix::RestoreChildSignal();
  lazarix::posix::IgnoreBrokenPipe();
  if (AnswerConventionalFlag(argc, argv)) return 0;
  const std::u16string raw = lazarix::posix::BuildRawCommandLine(argc, argv);
  lazarix::PosixPlatform platform;
  return lazarix::Run(platform, raw.c_str());
}

// The Linux layer's reading of LAZARIX_READY_FD.
#include "platform/posix/ready_descriptor.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace lazarix::posix {
namespace {

TEST(ReadyDescriptorTest, TakesOnlyADecimalNumberAboveTheStandardStreams) {
  const struct {
    const char* value;
    std::optional<int> fd;
  } cases[] = {
      {"3", 3},
      {"57", 57},
      {"2147483647", 2147483647},
      {"0", {}},
      {"2", {}},
      {"-3", {}},
      {"+3", {}},
      {" 3", {}},
      {"3 ", {}},
      {"3x", {}},
      {"", {}},
      {"ready", {}},
      {"2147483648", {}},
      {"99999999999", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseReadyDescriptor(c.value), c.fd) << '"' << c.value << '"';
}

// The signal on its own, with no general close of descriptors after it:
// the reader gets the line, then end-of-file, and the descriptor is gone.
TEST(ReadyDescriptorTest, SignalWritesTheLineAndClosesTheDescriptor) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK), 0);
  const int reader = pipe_ends[0];
  const int writer = pipe_ends[1];
  ASSERT_EQ(setenv(kReadyVariable, std::to_string(writer).c_str(), 1), 0);
  ReadyDescriptor ready = ReadyDescriptor::FromEnvironment();
  EXPECT_EQ(getenv(kReadyVariable), nullptr);

  ready.Signal();
  // The write end was the only one: with it closed, a read that finds no
  // more data reports end-of-file instead of "try again".
  char text[16] = {};
  EXPECT_EQ(read(reader, text, sizeof text), 6);
  EXPECT_STREQ(text, "ready\n");
  errno = 0;
  EXPECT_EQ(read(reader, text, sizeof text), 0)
      << "the write end is still open (errno " << errno << ")";
  EXPECT_EQ(fcntl(writer, F_GETFD), -1);
  close(reader);
  if (fcntl(writer, F_GETFD) != -1) close(writer);
}

// Lines written before the armed point reach the caller ahead of "ready";
// none after it, when the descriptor is closed.
TEST(ReadyDescriptorTest, CarriesLinesUntilSignalled) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int write_end = dup(ends[1]);  // above 2, whatever is open
  close(ends[1]);
  ASSERT_EQ(setenv(kReadyVariable, std::to_string(write_end).c_str(), 1), 0);
  ReadyDescriptor ready = ReadyDescriptor::FromEnvironment();
  EXPECT_EQ(getenv(kReadyVariable), nullptr);
  ready.Report("lazarix: first\n");
  ready.Signal();
  ready.Report("lazarix: late\n");
  std::string got;
  char buffer[64];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  close(ends[0]);
  EXPECT_EQ(got, "lazarix: first\nready\n");
}

// What one pipe write delivers whole: a longer text is cut at a
// character's start and still ends its line.
TEST(ReadyDescriptorTest, BoundsALineToOneWholePipeWrite) {
  EXPECT_EQ(BoundedLine("lazarix: short\n"), "lazarix: short\n");
  const std::string exact(PIPE_BUF - 1, 'a');
  EXPECT_EQ(BoundedLine(exact + "\n"), exact + "\n");
  // Two-byte characters across the cut: none is split.
  std::string wide;
  while (wide.size() < 3 * PIPE_BUF) wide += "\xC3\xA9";
  const std::string cut = BoundedLine(wide + "\n");
  EXPECT_LE(cut.size(), static_cast<std::size_t>(PIPE_BUF));
  EXPECT_TRUE(cut.ends_with("\xC3\xA9...\n")) << cut.substr(cut.size() - 8);
}

}  // namespace
}  // namespace lazarix::posix

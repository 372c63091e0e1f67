// The Linux layer's reading of LAZARIX_READY_FD.
#include "platform/posix/ready_descriptor.h"

#include <gtest/gtest.h>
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

}  // namespace
}  // namespace lazarix::posix

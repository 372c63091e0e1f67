// The Linux layer's reading of LAZARIX_READY_FD.
#include "platform/posix/ready_descriptor.h"

#include <gtest/gtest.h>

#include <optional>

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

}  // namespace
}  // namespace lazarix::posix

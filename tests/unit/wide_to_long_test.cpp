// The decimal conversion shared by every layer's _wtol.
#include "platform/wide_to_long.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/simulated/simulated_platform.h"
#include "platform/wide_ctype.h"

namespace lazarix {
namespace {

struct Case {
  const char16_t* text;
  std::uint32_t pattern;
};

const Case kCases[] = {
    {u"", 0},
    {u"abc", 0},
    {u"0x10", 0},
    {u"42", 42},
    {u"+7", 7},
    {u" \t12", 12},
    {u"- 5", 0},
    {u"5s", 5},
    {u"-1", 0xFFFFFFFF},
    // The whole unsigned range keeps its pattern: identifiers above
    // 2147483647 still name their process.
    {u"2147483648", 0x80000000},
    {u"3000000000", 3000000000u},
    {u"4294967295", 0xFFFFFFFF},
    {u"-2147483648", 0x80000000},
    // Beyond the range the value saturates rather than wraps.
    {u"4294967296", 0xFFFFFFFF},
    {u"99999999999", 0xFFFFFFFF},
    {u"999999999999999999999999999999", 0xFFFFFFFF},
    {u"-2147483649", 0x80000000},
    {u"-99999999999", 0x80000000},
    {u"0000000000000000000042", 42},
};

TEST(WideToLongTest, ConvertsWithinTheThirtyTwoBitRangeAndSaturates) {
  for (const Case& c : kCases) {
    EXPECT_EQ(static_cast<std::uint32_t>(WideToLong(c.text, IsWideSpace)),
              c.pattern)
        << simulated::Narrow(c.text);
  }
}

}  // namespace
}  // namespace lazarix

// The Linux layer's reading of a process's start time from /proc.
#include "platform/posix/proc_start_time.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace lazarix::posix {
namespace {

// A stat line: pid, the command name in parentheses, fields 3 to 21 of a
// real line, `start` as field 22, and field 23.
std::string Line(const std::string& name, const std::string& start) {
  return "42 (" + name + ") S 1 2 3 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 " +
         start + " 1000 0\n";
}

struct StatCase {
  const char* name;
  std::string text;
  std::optional<std::uint64_t> start;
};

TEST(ProcStartTimeTest, ParsesFieldTwentyTwoAfterTheLastParenthesis) {
  const StatCase cases[] = {
      {"plain", Line("sleep", "12345"), 12345},
      {"largest", Line("x", "18446744073709551615"), 18446744073709551615u},
      // A command name may hold spaces, parentheses and digits that look
      // like fields.
      {"name with spaces", Line("a b c d e f", "12345"), 12345},
      {"name with ') '", Line("x) 1 2 3 4 5", "12345"), 12345},
      {"name of parentheses", Line(")))", "12345"), 12345},
      {"name with a newline", Line("a\n) b", "12345"), 12345},
      {"empty name", Line("", "12345"), 12345},
      // Broken text is refused, never read as a time.
      {"no parenthesis",
       "42 sleep S 1 2 3 0 -1 4194560 100 0 0 0 1 2 0 0 20 "
       "0 1 0 12345 1000 0\n",
       std::nullopt},
      {"cut short", "42 (sleep) S 1 2 3", std::nullopt},
      {"cut inside the time", Line("sleep", "12345").substr(0, 60),
       std::nullopt},
      {"not a number", Line("x", "1e+04"), std::nullopt},
      {"negative", Line("x", "-1234"), std::nullopt},
      {"too large", Line("x", "18446744073709551616"), std::nullopt},
      {"double space", Line("x", " 12345"), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const StatCase& c : cases)
    EXPECT_EQ(ParseStartTime(c.text), c.start) << c.name;
}

TEST(ProcStartTimeTest, ParsesStateAndParent) {
  const auto fields = ParseStat(Line("x) Z 9", "12345"));
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->state, 'S');
  EXPECT_EQ(fields->parent, 1);
  EXPECT_EQ(fields->start, 12345u);
  const char* const refused[] = {
      "42 (x) SS 1 2 3 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 5 1000 0\n",
      "42 (x) S -1 2 3 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 5 1000 0\n",
      "42 (x)  1 2 3 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 5 1000 0\n",
  };
  for (const char* text : refused)
    EXPECT_FALSE(ParseStat(text).has_value()) << text;
  EXPECT_TRUE(ParseStat(std::string(refused[0]).replace(8, 1, "")))
      << "the same line with a one-letter state";
}

TEST(ProcStartTimeTest, ReadsThisProcessAndRefusesAnAbsentOne) {
  const auto self = ReadStartTime(0);
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(ReadStartTime(getpid()), self);
  EXPECT_EQ(ReadStat(0)->parent, getppid());
  // Pids stay below pid_max, which is at most 2^22.
  EXPECT_EQ(ReadStartTime(INT_MAX), std::nullopt);
}

TEST(ProcStartTimeTest, NowIsNeverBeforeThisProcessStarted) {
  const auto now = NowInStartTicks();
  ASSERT_TRUE(now.has_value());
  EXPECT_LE(*ReadStartTime(0), *now);
}

TEST(ProcStartTimeTest, ScalingKeepsOrderAndEquality) {
  EXPECT_LT(StartTimeIn100Ns(99), StartTimeIn100Ns(100));
  EXPECT_EQ(StartTimeIn100Ns(100), StartTimeIn100Ns(100));
  // At 100 ticks a second one tick is 10 ms.
  if (sysconf(_SC_CLK_TCK) == 100) {
    EXPECT_EQ(StartTimeIn100Ns(1), 100000u);
  }
}

}  // namespace
}  // namespace lazarix::posix

// The Linux layer's reading of a process's start time from /proc.
#include "platform/posix/proc_start_time.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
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

// The boot clock read here, in whole ticks.
std::uint64_t BootTicks(long per_second) {
  timespec now;
  EXPECT_EQ(clock_gettime(CLOCK_BOOTTIME, &now), 0);
  return (static_cast<std::uint64_t>(now.tv_sec) * 1000000000 +
          static_cast<std::uint64_t>(now.tv_nsec)) *
         static_cast<std::uint64_t>(per_second) / 1000000000;
}

TEST(ProcStartTimeTest, NowIsTheBootClockNotThisProcessStart) {
  const long per_second = sysconf(_SC_CLK_TCK);
  ASSERT_GT(per_second, 0);
  const auto self = ReadStartTime(0);
  ASSERT_TRUE(self.has_value());
  // Let the clock move past this process's start, so that "now" giving
  // back that start would fall outside the readings around it.
  while (BootTicks(per_second) <= *self + 1) usleep(1000);

  const std::uint64_t before = BootTicks(per_second);
  const auto now = NowInStartTicks();
  const std::uint64_t after = BootTicks(per_second);
  ASSERT_TRUE(now.has_value());
  EXPECT_LE(before, *now);
  EXPECT_LE(*now, after);

  // A process created after that moment is never older.
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  const auto started = ReadStartTime(child);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(started.has_value());
  EXPECT_LE(*now, *started);
}

TEST(ProcStartTimeTest, ScalesTicksToHundredsOfNanoseconds) {
  const long per_second = sysconf(_SC_CLK_TCK);
  // Every Linux tick rate divides a second into whole 100 ns units; were it
  // otherwise, the scaling would not be exact and this test says so.
  ASSERT_GT(per_second, 0);
  ASSERT_EQ(10000000 % per_second, 0) << per_second << " ticks a second";
  const auto hz = static_cast<std::uint64_t>(per_second);
  EXPECT_EQ(StartTimeIn100Ns(0), 0u);
  EXPECT_EQ(StartTimeIn100Ns(hz), 10000000u);
  EXPECT_EQ(StartTimeIn100Ns(3 * hz), 30000000u);
  EXPECT_LT(StartTimeIn100Ns(99), StartTimeIn100Ns(100));
}

}  // namespace
}  // namespace lazarix::posix

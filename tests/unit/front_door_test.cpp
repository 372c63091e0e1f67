// The front door: which lines it takes, the request each valid line builds,
// the usage errors, and durations.
#include "options/front_door.h"

#include <string>
#include <vector>

#include "app/command_line_rest.h"
#include "app/front_door_entry.h"
#include "tests/unit/device_test.h"

namespace lazarix {
namespace {

using ::testing::ElementsAre;

// Splits `line` at single spaces into words; "''" stands for an empty word.
struct Words {
  // Splits at every single space, so two spaces in a row give an empty word and a line ending in a
  // space gives a last empty word: for "a ", "a" is taken at start 0, then start becomes 2, which
  // equals the size, and substr returns "". An empty line gives no words at all.
  explicit Words(const std::u16string& line) {
    std::size_t start = 0;
    while (start <= line.size() && !line.empty()) {
      const std::size_t space = line.find(u' ', start);
      // When no space is left, space is npos, so the length npos - start is huge and substr takes
      // the rest of the line.
      std::u16string word = line.substr(start, space - start);
      storage.push_back(word == u"''" ? u"" : word);
      if (space == std::u16string::npos) break;
      start = space + 1;
    }
    // Pointers are taken only once storage has stopped growing; taking them while pushing would
    // leave earlier ones dangling whenever the vector reallocates.
    for (const std::u16string& word : storage) pointers.push_back(word.c_str());
  }
  std::vector<std::u16string> storage;
  // Points into storage's strings, so it is valid only while this Words lives and storage is not
  // changed.
  std::vector<const char16_t*> pointers;
};

// Hands ReadFrontDoor the words and their count the way an argument vector would come, without the
// program's name.
FrontDoorReading Read(const std::u16string& line) {
  const Words words(line);
  return ReadFrontDoor(words.pointers.data(), words.pointers.size());
}

// Copies each argument word into an owned string so the whole list can be compared with one
// expected vector.
std::vector<std::u16string> WordsOf(const RelaunchRequest& request) {
  std::vector<std::u16string> words;
  for (std::size_t i = 0; i < request.argument_words.size(); ++i)
    words.emplace_back(request.argument_words[i].view());
  return words;
}

// Only a first argument that is one of the long options, spelled out, or a
// value option with '=', takes the front door.
TEST(FrontDoorTest, ChosenOnlyByItsOwnLongOptions) {
  // Accepted: each long option spelled exactly, and each value option joined to its value by '='.
  for (const char16_t* word :
       {u"--pid", u"--pid=5", u"--timeout", u"--timeout=1s", u"--force",
        u"--grace", u"--grace=2s", u"--before", u"--before=make",
        u"--touch-lock", u"--explain", u"--help", u"--version"})
    EXPECT_TRUE(ChoosesFrontDoor(word)) << simulated::Narrow(word);
  // Refused: prefixes and extensions of a name, another letter case, '=' on a flag, a single dash
  // or slash, a leading blank, the empty word and "--" alone.
  for (const char16_t* word :
       {u"--", u"-p", u"--pi", u"--pids", u"--PID", u"--force=yes", u"--help=x",
        u"--explain=x", u"-pid", u"/pid", u"--time", u"", u" --pid"})
    EXPECT_FALSE(ChoosesFrontDoor(word)) << simulated::Narrow(word);
}

// One line and the request it must build; a null command marks a line that must be a usage error
// instead, and then the other fields are not read.
struct ValidCase {
  const char16_t* line;
  DWORD process_id;
  DWORD timeout_ms;
  bool force;
  bool graceful;
  DWORD grace_ms;
  const char16_t* command;
  bool touch_lock;
  std::vector<std::u16string> words;  // the executable's own first
};

TEST(FrontDoorTest, ValidLinesBuildTheirRequest) {
  // With no --timeout the request waits 2000 ms, and "infinite" gives INFINITE; with no --before
  // the command is empty.
  const ValidCase cases[] = {
      {u"--pid 42 -- app", 42, 2000, false, false, 0, u"", false, {u"app"}},
      {u"--pid=42 --timeout=5s -- app a",
       42,
       5000,
       false,
       false,
       0,
       u"",
       false,
       {u"app", u"a"}},
      {u"--timeout infinite --pid 7 --force -- /bin/app",
       7,
       INFINITE,
       true,
       false,
       0,
       u"",
       false,
       {u"/bin/app"}},
      {u"--pid 7 --force --grace 2s --touch-lock -- app",
       7,
       2000,
       true,
       true,
       2000,
       u"",
       true,
       {u"app"}},
      {u"--pid 7 --before make -- app",
       7,
       2000,
       false,
       false,
       0,
       u"make",
       false,
       {u"app"}},
      // A value is the next word whatever it looks like.
      {u"--pid 7 --before --force -- app",
       7,
       2000,
       false,
       false,
       0,
       u"--force",
       false,
       {u"app"}},
      {u"--pid 7 --before= -- app", 0, 0, false, false, 0, nullptr, false, {}},
      // Not even a long option right after "--" is read as one.
      {u"--pid 7 -- --version --help",
       7,
       2000,
       false,
       false,
       0,
       u"",
       false,
       {u"--version", u"--help"}},
      // After "--", nothing is an option.
      {u"--pid 7 -- app -x /f --pid -- '' -p",
       7,
       2000,
       false,
       false,
       0,
       u"",
       false,
       {u"app", u"-x", u"/f", u"--pid", u"--", u"", u"-p"}},
  };
  for (const ValidCase& c : cases) {
    const FrontDoorReading reading = Read(c.line);
    // Only "--before=" has a null command here: an empty value joined by '=' is refused, not taken
    // as an empty command.
    if (c.command == nullptr) {
      EXPECT_EQ(reading.action, FrontDoorAction::kUsageError)
          << simulated::Narrow(c.line);
      continue;
    }
    // ASSERT stops the case on a refused line before the request is read, and prints the reader's
    // problem.
    ASSERT_EQ(reading.action, FrontDoorAction::kRelaunch)
        << simulated::Narrow(c.line) << ": "
        << simulated::Narrow(reading.problem.view());
    const RelaunchRequest& request = reading.request;
    EXPECT_EQ(request.process_id, c.process_id);
    EXPECT_EQ(request.timeout_ms, c.timeout_ms);
    EXPECT_EQ(request.force, c.force);
    EXPECT_EQ(request.graceful, c.graceful);
    EXPECT_EQ(request.grace_ms, c.grace_ms);
    EXPECT_EQ(request.command.view(), std::u16string_view(c.command));
    // Without --keep-going, a command's failure both stops the run and is reported; with no
    // command both are false.
    EXPECT_EQ(request.command_failure_stops, !request.command.empty());
    EXPECT_EQ(request.command_failure_reported, !request.command.empty());
    EXPECT_TRUE(request.check_first);
    EXPECT_EQ(request.touch_lock, c.touch_lock);
    EXPECT_TRUE(request.has_words);
    // front() needs a non-empty list, which each case that reaches here gives.
    EXPECT_EQ(request.executable.view(), c.words.front());
    EXPECT_EQ(WordsOf(request), c.words) << simulated::Narrow(c.line);
  }
}

// --keep-going turns a failing command from a stop into a report.
TEST(FrontDoorTest, KeepGoingReportsTheCommandInsteadOfStopping) {
  // The same request comes whichever order --keep-going and --before are given in.
  for (const char16_t* line : {u"--pid 7 --before make --keep-going -- app",
                               u"--keep-going --before make --pid 7 -- app"}) {
    const FrontDoorReading reading = Read(line);
    ASSERT_EQ(reading.action, FrontDoorAction::kRelaunch)
        << simulated::Narrow(line);
    EXPECT_FALSE(reading.request.command_failure_stops);
    EXPECT_TRUE(reading.request.command_failure_reported);
  }
}

// --expect-running's duration, and --rollback's command, which needs it.
TEST(FrontDoorTest, ExpectRunningAndRollback) {
  const FrontDoorReading plain = Read(u"--pid 7 -- app");
  EXPECT_FALSE(plain.request.expect_running);
  EXPECT_TRUE(plain.request.rollback.empty());
  // Both spellings, a space or '=', in either order; "5000" with no unit counts as milliseconds,
  // as Durations shows.
  for (const char16_t* line :
       {u"--pid 7 --expect-running 5s --rollback=./restore -- app",
        u"--rollback ./restore --expect-running=5000 --pid 7 -- app"}) {
    FrontDoorReading reading = Read(line);
    ASSERT_EQ(reading.action, FrontDoorAction::kRelaunch)
        << simulated::Narrow(line);
    EXPECT_TRUE(reading.request.expect_running);
    EXPECT_EQ(reading.request.expect_running_ms, 5000u);
    EXPECT_EQ(reading.request.rollback.view(), u"./restore");
  }
}

struct UsageCase {
  const char16_t* line;
  const char* problem;
};

// Each line is refused with exactly this problem. Process ids are decimal, nonzero and must fit in
// a DWORD, so 0, -5, 0x10 and 12345678901 are all named as given.
const UsageCase kUsageErrors[] = {
    {u"--pid", "option '--pid' requires a process identifier"},
    // A value is never "--": the missing value is named, not the executable.
    {u"--pid -- app", "option '--pid' requires a process identifier"},
    {u"--pid 5 --timeout -- app", "option '--timeout' requires a duration"},
    {u"--pid 5 --force --grace -- app", "option '--grace' requires a duration"},
    {u"--pid 5 --before -- app", "option '--before' requires a command"},
    {u"--pid 5 --keep-going -- app",
     "option '--keep-going' requires '--before'"},
    {u"--pid 5 --before make --keep-going=yes -- app",
     "option '--keep-going' takes no value"},
    {u"--pid 5", "missing '--' and executable"},
    {u"--pid 5 --", "missing executable after '--'"},
    {u"--pid 5 -- ''", "empty executable name after '--'"},
    {u"--force -- app", "missing '--pid PID'"},
    {u"--pid abc -- app", "invalid process id \"abc\""},
    {u"--pid 0 -- app", "invalid process id \"0\""},
    {u"--pid -5 -- app", "invalid process id \"-5\""},
    {u"--pid 0x10 -- app", "invalid process id \"0x10\""},
    {u"--pid 12345678901 -- app", "invalid process id \"12345678901\""},
    {u"--pid 5 --pid 6 -- app", "option '--pid' given more than once"},
    {u"--pid 5 --timeout 1 --timeout=2 -- app",
     "option '--timeout' given more than once"},
    {u"--pid 5 --timeout 5x -- app",
     "invalid duration \"5x\" for '--timeout' (a whole number with ms, s or m, "
     "as in 500ms, 3s or 1m, or infinite)"},
    {u"--pid 5 --force --grace soon -- app",
     "invalid duration \"soon\" for '--grace' (a whole number with ms, s or "
     "m, as in 500ms, 3s or 1m, or infinite)"},
    {u"--pid 5 --grace 1s -- app", "option '--grace' requires '--force'"},
    {u"--pid 5 --force=yes -- app", "option '--force' takes no value"},
    // A flag counts once, as a value option does.
    {u"--pid 5 --force --force -- app",
     "option '--force' given more than once"},
    {u"--touch-lock --pid 5 --touch-lock -- app",
     "option '--touch-lock' given more than once"},
    {u"--pid 5 --frce -- app", "unknown option \"--frce\""},
    {u"--pid 5 -f -- app", "unknown option \"-f\""},
    {u"--pid 5 app",
     "unexpected argument \"app\" (the executable follows "
     "'--')"},
    {u"--pid 5 --explain -- app", "option '--explain' must come first"},
    {u"--pid 5 --before", "option '--before' requires a command"},
    {u"--pid 5 --before= -- app", "option '--before' requires a command"},
    {u"--pid 5 --rollback x -- app",
     "option '--rollback' requires '--expect-running'"},
    {u"--pid 5 --expect-running 1s --rollback= -- app",
     "option '--rollback' requires a command"},
    {u"--pid 5 --expect-running -- app",
     "option '--expect-running' requires a duration"},
    {u"--pid 5 --expect-running infinite -- app",
     "option '--expect-running' requires a finite duration"},
    {u"--pid 5 --expect-running soon -- app",
     "invalid duration \"soon\" for '--expect-running' (a whole number with "
     "ms, s or m, as in 500ms, 3s or 1m, or infinite)"},
};

// One line naming the problem, then the pointer to the help, on standard
// error; exit 125 and nothing else asked of the device.
TEST(FrontDoorTest, UsageErrorsNameTheProblemAndExitWith125) {
  for (const UsageCase& c : kUsageErrors) {
    // A fresh device for each line, so the journal holds only what this one line asked for.
    simulated::SimulatedPlatform device;
    // Process 5 exists and has ended, so the refusal cannot come from the device; the single
    // journal entry shows no other call was made.
    device.ProcessEndsAfter(5, 0);
    const Words words(c.line);
    EXPECT_EQ(RunFrontDoor(device, words.pointers.data(), words.pointers.size(),
                           c.line),
              125)
        << simulated::Narrow(c.line);
    EXPECT_THAT(
        device.journal(),
        ElementsAre("WriteStandard(err, \"lazarix: " + std::string(c.problem) +
                    "\\u000ATry 'lazarix --help'.\\u000A\") = 1"))
        << simulated::Narrow(c.line);
  }
}

TEST(FrontDoorTest, HelpAndVersionGoToStandardOutput) {
  // Help wins over what follows or precedes it: an unknown option after --help, or --help between
  // other options, still exits 0, whereas --explain out of first place is an error.
  for (const char16_t* line :
       {u"--help", u"--version", u"--pid 5 --help -- app", u"--help --frce"}) {
    simulated::SimulatedPlatform device;
    const Words words(line);
    EXPECT_EQ(RunFrontDoor(device, words.pointers.data(), words.pointers.size(),
                           line),
              0);
    ASSERT_EQ(device.journal().size(), 1u) << simulated::Narrow(line);
    // The version line is compared whole; the help text only by its first words.
    const std::string expected =
        std::u16string_view(line).find(u"version") != std::u16string_view::npos
            ? "WriteStandard(out, \"lazarix 6.1.4 (6491)\\u000A\") = 1"
            : "WriteStandard(out, \"Usage: lazarix --pid PID";
    // rfind with position 0 only matches at the start, so this tests that the entry begins with
    // the expected text.
    EXPECT_EQ(device.journal()[0].rfind(expected, 0), 0u)
        << device.journal()[0];
  }
}

struct DurationCase {
  const char16_t* text;
  bool valid;
  DWORD milliseconds;
};

TEST(FrontDoorTest, Durations) {
  // Limits: 4294967s is 4294967000 and fits, while 4294968s is 4294968000 and does not; 71582m is
  // 4294920000, and 71583m, at 4294980000, is too large. 4294967295 equals INFINITE and is refused
  // as a number. Units are lowercase; signs, blanks and fractions are refused.
  const DurationCase cases[] = {
      {u"0", true, 0},
      {u"250", true, 250},
      {u"250ms", true, 250},
      {u"5s", true, 5000},
      {u"2m", true, 120000},
      {u"infinite", true, INFINITE},
      {u"4294967294", true, 4294967294u},
      {u"4294967294ms", true, 4294967294u},
      {u"4294967s", true, 4294967000u},
      {u"71582m", true, 4294920000u},
      // INFINITE is spelled out, never reached by a number.
      {u"4294967295", false, 0},
      {u"4294968s", false, 0},
      {u"71583m", false, 0},
      {u"", false, 0},
      {u"s", false, 0},
      {u"ms", false, 0},
      {u"1.5", false, 0},
      {u"1.5s", false, 0},
      {u"-1", false, 0},
      {u"+1", false, 0},
      {u" 1", false, 0},
      {u"1 ", false, 0},
      {u"5x", false, 0},
      {u"5h", false, 0},
      {u"5S", false, 0},
      {u"10s5", false, 0},
      {u"Infinite", false, 0},
      {u"abc", false, 0},
  };
  for (const DurationCase& c : cases) {
    // A sentinel: a refused text must leave the output untouched, and only an accepted one may
    // overwrite it.
    DWORD milliseconds = 12345;
    EXPECT_EQ(ParseDuration(c.text, milliseconds), c.valid)
        << simulated::Narrow(c.text);
    EXPECT_EQ(milliseconds, c.valid ? c.milliseconds : 12345u)
        << simulated::Narrow(c.text);
  }
}

// The Windows start-up code hands Run the line behind the program's name and
// every blank after it; --explain must take its own word off the same way,
// or a tab or a quoted "--explain" would explain another line than a run
// reads.
TEST(FrontDoorTest, TheLineBehindTheFirstWordIsFoundAsTheStartUpCodeFindsIt) {
  // Quotes may open and close inside the first word, so in "--exp\"lain x\" /p 5" the space inside
  // the quotes belongs to it; spaces and tabs after the word are skipped, while blanks at the end
  // of the rest are kept.
  const struct {
    const char16_t* line;
    const char16_t* rest;
  } cases[] = {
      {u"--explain -p 5 -x app", u"-p 5 -x app"},
      {u"--explain\t-p 5 -x app", u"-p 5 -x app"},
      {u"--explain  \t -p 5 ", u"-p 5 "},
      {u"\"--explain\" -p 5", u"-p 5"},
      {u"--exp\"lain x\" /p 5", u"/p 5"},
      {u"\"C:\\Program Files\\lazarix.exe\" --pid 5", u"--pid 5"},
      {u"--explain", u""},
      {u"--explain   ", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::u16string_view(AfterFirstWord(c.line)),
              std::u16string_view(c.rest))
        << simulated::Narrow(c.line);
  }
}

}  // namespace
}  // namespace lazarix

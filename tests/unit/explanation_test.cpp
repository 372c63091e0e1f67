// The single-letter grammar beside the front door: lines that merely
// contain "--" keep their meaning, the sightings agree with the scanner, and
// --explain shows each trap as a run then meets it.
#include "app/explanation.h"

#include <cstdint>
#include <string>
#include <vector>

#include "app/front_door_entry.h"
#include "options/front_door.h"
#include "options/option_scanner.h"
#include "options/option_sighting.h"
#include "tests/unit/device_test.h"

namespace lazarix {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Words as the Linux entry point would get them: split at spaces.
std::vector<std::u16string> SplitWords(std::u16string_view line) {
  std::vector<std::u16string> words;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t space = line.find(u' ', start);
    words.emplace_back(line.substr(start, space - start));
    if (space == std::u16string_view::npos) break;
    start = space + 1;
  }
  return words;
}

bool TakenByFrontDoor(std::u16string_view line) {
  const std::vector<std::u16string> words = SplitWords(line);
  std::vector<const char16_t*> pointers;
  for (const std::u16string& word : words) pointers.push_back(word.c_str());
  return TakesFrontDoor(pointers.data(), pointers.size());
}

struct KeptCase {
  const char16_t* line;
  const char* launch;  // the last journal entry of the run
};

// "--" anywhere but as a long option in first place leaves the line to the
// single-letter grammar, which reads it exactly as before.
TEST(LetterOptionsTest, LinesThatContainDashDashKeepTheirMeaning) {
  const KeptCase cases[] = {
      {u"-- -p 5 -x app", "ShellExecuteEx(\"app\", \"\", mask 0x0) = 1"},
      // A value found through "-" ends before " --" as before any " -".
      {u"-p 5 -x app -- --pid 6",
       "ShellExecuteEx(\"app\", \"\", mask 0x0) = 1"},
      {u"-p 5 -x app -a --force --x",
       "ShellExecuteEx(\"app\", \"\", mask 0x0) = 1"},
      {u"-p 5 -x app /a --timeout 5s",
       "ShellExecuteEx(\"app /a\", \"--timeout 5s\", mask 0x0) = 1"},
      {u"-p 5 -x app -c make -- all",
       "ShellExecuteEx(\"app\", \"\", mask 0x0) = 1"},
      {u"/p 5 /x app --help",
       "ShellExecuteEx(\"app --help\", \"\", mask "
       "0x0) = 1"},
      {u"--pidfile 5 -p 5 -x app",
       "ShellExecuteEx(\"app\", \"\", mask 0x0) = 1"},
      {u"---pid 5 -p 5 -x app", "ShellExecuteEx(\"app\", \"\", mask 0x0) = 1"},
  };
  for (const KeptCase& c : cases) {
    EXPECT_FALSE(TakenByFrontDoor(c.line)) << simulated::Narrow(c.line);
    simulated::SimulatedPlatform device;
    device.ProcessEndsAfter(5, 10);
    EXPECT_EQ(lazarix::Run(device, c.line), 0) << simulated::Narrow(c.line);
    EXPECT_EQ(device.journal().back(), c.launch) << simulated::Narrow(c.line);
  }
}

// Where the sightings find a value or a flag is where the scanner finds it.
// The scanner keeps only what these find; they also say where. Positions
// index the command string, whose leading space makes them the raw line's
// columns.
TEST(LetterOptionsTest, SightingsNameWhereEachAnswerWasFound) {
  struct Case {
    const char16_t* line;
    char16_t letter;
    bool found;
    char16_t introducer;
    std::size_t option_at, begin, end;
    std::size_t refused_at;  // 0: none
  };
  const Case values[] = {
      {u"-p 5 -x app", u'p', true, u'-', 1, 4, 5, 0},
      {u"-p 5 -x app", u'x', true, u'-', 6, 9, 12, 0},
      // "-5" begins with "-": that introducer yields nothing; "/" does.
      {u"-p -5 /p 7", u'p', true, u'/', 7, 10, 11, 1},
      // A value ends before " -", with trailing blanks dropped.
      {u"-c del  -f x", u'c', true, u'-', 1, 4, 7, 0},
      {u"-a -x foo", u'a', false, 0, 0, 0, 0, 1},
      {u"", u'p', false, 0, 0, 0, 0, 0},
  };
  simulated::SimulatedPlatform device;
  for (const Case& c : values) {
    const WideText command = BuildCommandString(c.line);
    const ValueSighting seen = SightOptionValue(device, command, c.letter);
    const std::string where = simulated::Narrow(c.line) + " " + char(c.letter);
    EXPECT_EQ(seen.found, c.found) << where;
    if (c.found) {
      EXPECT_EQ(seen.introducer, c.introducer) << where;
      EXPECT_EQ(seen.option_at, c.option_at) << where;
      EXPECT_EQ(seen.begin, c.begin) << where;
      EXPECT_EQ(seen.end, c.end) << where;
    }
    EXPECT_EQ(seen.refused_count, c.refused_at == 0 ? 0u : 1u) << where;
    if (c.refused_at != 0) {
      EXPECT_EQ(seen.refused_at[0], c.refused_at) << where;
    }
  }
  // A flag: the letter, then a space or the end.
  const WideText flags = BuildCommandString(u"-c del -f x -hx -h");
  const FlagSighting f = SightOptionFlag(device, flags, u'f');
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.at, 8u);
  const FlagSighting h = SightOptionFlag(device, flags, u'h');
  EXPECT_TRUE(h.found);
  EXPECT_EQ(h.at, 17u);
  EXPECT_FALSE(SightOptionFlag(device, flags, u'x').found);
}

struct TrapCase {
  std::uint64_t ends_after_ms;  // the named process, 5
  const char16_t* line;
  const char* shown;   // a line of the explanation
  const char* launch;  // the journal entry a run then makes
};

// Each trap is shown, and the run does what the explanation says.
TEST(LetterOptionsTest, ExplainShowsTheTrapsARunMeets) {
  const TrapCase cases[] = {
      {3000, u"-p 5 -x app -c cp -f new old", "-f: present (-f at column 19)",
       "TerminateProcess(H1, 0x4D524554) = 1"},
      {3000, u"-p 5 -x app -c cp -f new old",
       "ignored: \"new old\" at column 22 belongs to no option",
       "ShellExecuteEx(\"Cmd\", \"/c cp\", mask 0x40) = 1, process H2"},
      // -C is option c again, and its second occurrence is never read.
      {10, u"-p 5 -x app -c tar -C upd -cf x.tar new",
       "ignored: \"-C upd -cf x.tar new\" at column 20",
       "ShellExecuteEx(\"Cmd\", \"/c tar\", mask 0x40) = 1, process H2"},
      {3000, u"-p 5 -x app /a q /f",
       "-f: present (/f at column 18), found inside the value of -x (trap",
       "TerminateProcess(H1, 0x4D524554) = 1"},
      {10, u"-p 5 -x app /a q /f",
       "-a: \"q\" (after /a at column 13), found inside the value of -x "
       "(trap)",
       "ShellExecuteEx(\"app /a q /f\", \"q\", mask 0x0) = 1"},
      {3000, u"-p 5 -x app -a q /f",
       "-f: present (/f at column 18), found inside the value of -a (trap",
       "TerminateProcess(H1, 0x4D524554) = 1"},
      {3000, u"-p 5 -x app -t -1",
       "-t: no value; -t at column 13 counts as no value: its value would "
       "begin with \"-\" (trap)",
       "WaitForSingleObject(H1, 2000) = WAIT_TIMEOUT at 2000 ms"},
      {3000, u"-p 5 -x app /t -1", "-t: \"-1\" (after /t at column 13)",
       "WaitForSingleObject(H1, INFINITE) = WAIT_OBJECT_0 at 3000 ms"},
      {10, u"-p 5 -x app -a Q3 -draft", "-d: absent",
       "ShellExecuteEx(\"app\", \"Q3\", mask 0x0) = 1"},
      {10, u"-p 5 -x app -a Q3 -draft", "ignored: \"-draft\" at column 19",
       "ShellExecuteEx(\"app\", \"Q3\", mask 0x0) = 1"},
      {10, u"-p 5 -x app -a run /c now",
       "-c: \"now\" (after /c at column 20), found inside the value of -a "
       "(trap)",
       "ShellExecuteEx(\"Cmd\", \"/c now\", mask 0x40) = 1, process H2"},
      {10, u"-p 5 -x a.exe -c attrib -h file", "-h: found at column 25",
       "MessageBox(0, \"mandatory: -p <process id>"},
      // Each option is shown as it stands in the line, upper case included.
      {3000, u"-P 5 -X app -F", "-f: present (-F at column 13)",
       "TerminateProcess(H1, 0x4D524554) = 1"},
      {10, u"/P 5 /X app", "-x: \"app\" (after /X at column 6)",
       "ShellExecuteEx(\"app\", \"\", mask 0x0) = 1"},
      {3000, u"-P 5 -X app -T -1", "-T at column 13 counts as no value",
       "WaitForSingleObject(H1, 2000) = WAIT_TIMEOUT at 2000 ms"},
  };
  for (const TrapCase& c : cases) {
    simulated::SimulatedPlatform device;
    device.ProcessEndsAfter(5, c.ends_after_ms);
    const std::string explanation = simulated::Narrow(
        ExplainLetterOptions(device, BuildCommandString(c.line)).view());
    EXPECT_THAT(explanation, HasSubstr(c.shown)) << explanation;
    // Explaining asks nothing of the device.
    EXPECT_TRUE(device.journal().empty());
    lazarix::Run(device, c.line);
    bool met = false;
    for (const std::string& entry : device.journal())
      met = met || entry.rfind(c.launch, 0) == 0;
    EXPECT_TRUE(met) << simulated::Narrow(c.line) << "\n"
                     << ::testing::PrintToString(device.journal());
  }
}

std::string ExplainWords(std::vector<std::u16string> words) {
  std::vector<const char16_t*> pointers;
  for (const std::u16string& word : words) pointers.push_back(word.c_str());
  simulated::SimulatedPlatform device;
  return simulated::Narrow(
      ExplainFrontDoor(device, ReadFrontDoor(pointers.data(), pointers.size()))
          .view());
}

// A batch file runs through cmd.exe: the explanation shows the line cmd
// reads, or names every word the launch refuses instead.
TEST(FrontDoorExplanationTest, BatchFilesShowCmdsLineOrTheWordsRefused) {
  const std::string passed =
      ExplainWords({u"--pid", u"5", u"--", u"C:\\app\\Run.CMD", u"hello",
                    u"a&X", u"two words"});
  EXPECT_THAT(
      passed,
      HasSubstr("as a batch file's command line (cmd.exe from the "
                "system directory): \"cmd.exe\" /d /e:on /v:off /s /c "
                "\"\"C:\\app\\Run.CMD\" hello \"a&X\" \"two words\"\"\\u000A"));
  EXPECT_THAT(passed, ::testing::Not(HasSubstr("refused")));

  const std::string refused = ExplainWords(
      {u"--pid", u"5", u"--", u"run.bat", u"%VAR%", u"ok", u"q\"&X"});
  EXPECT_THAT(refused,
              HasSubstr("refused for the batch file: argv[1] "
                        "\"%VAR%\" holds '%', which cmd expands\\u000A"));
  EXPECT_THAT(refused, HasSubstr("refused for the batch file: argv[3] "
                                 "\"q\\\"&X\" holds a quotation mark"));
  EXPECT_THAT(refused, ::testing::Not(HasSubstr("batch file's command line")));

  EXPECT_THAT(ExplainWords({u"--pid", u"5", u"--", u"app.exe", u"a&X"}),
              ::testing::Not(HasSubstr("batch")));
}

// Only a name without a folder part is searched in PATH on Windows.
TEST(FrontDoorExplanationTest, TheExecutableIsSearchedAsTheLaunchSearchesIt) {
  const struct {
    const char16_t* executable;
    const char* shown;
  } cases[] = {
      {u"app", "executable: \"app\" (argument 4), searched in PATH\\u000A"},
      {u"C:app",
       "executable: \"C:app\" (argument 4), a path on Windows, searched in "
       "PATH on Linux\\u000A"},
      {u"sub\\app",
       "(argument 4), a path on Windows, searched in PATH on "
       "Linux\\u000A"},
      {u"sub/app", "executable: \"sub/app\" (argument 4)\\u000A"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(ExplainWords({u"--pid", u"5", u"--", c.executable}),
                HasSubstr(c.shown));
  }
}

struct FactCase {
  const char16_t* line;  // after "--explain"
  std::vector<const char*> facts;
};

// --explain says what a run would meet now, in the words a run would use:
// whether the named process runs, where the executable is found and
// whether it can be started. It opens and closes the process, and neither
// waits for, signals nor starts anything.
TEST(FrontDoorExplainTest, TellsTheFactsARunMeets) {
  const FactCase cases[] = {
      {u"--pid 7 -- app",
       {"process now: 7 is running\n",
        "executable now: \"app\" found at \"/usr/bin/app\", can be started\n",
        "run: check that \"app\" can be started, or stop before letting the "
        "caller go; wait 2000 ms"}},
      {u"--pid 9 -- app",
       {"process now: 9 is not running, or cannot be opened; a run counts it "
        "as ended and starts at once\n"}},
      {u"--pid 10 -- app",
       {"process now: 10 is younger than this program, so not the one "
        "meant; a run counts it as ended and starts at once\n"}},
      {u"--pid 4242 -- app",
       {"process now: 4242 is this program itself; a run counts it as "
        "ended\n"}},
      {u"--pid 11 -- app",
       {"process now: 11 cannot be opened: too many open files; it may "
        "still run, and a run stops here (exit 3)\n"}},
      {u"--pid 12 -- app",
       {"process now: 12 is a thread's identifier, not a process's; a run "
        "stops here (exit 125)\n"}},
      {u"--pid 7 -- missing",
       {"executable now: \"missing\" not found; a run stops here, before "
        "letting the caller go (exit 127)\n"}},
      {u"--pid 7 -- C:\\dir\\plain.txt",
       {"executable now: \"C:\\dir\\plain.txt\" cannot be started: "
        "permission denied; a run stops here, before letting the caller go "
        "(exit 126)\n"}},
      {u"--pid 7 --before make --keep-going -- missing",
       {"executable now: \"missing\" not found; checked again after the "
        "--before command, which may put it in place\n",
        "run: check that the command interpreter can be started, or stop "
        "before letting the caller go;",
        "then run \"make\" through the command interpreter (a failure is "
        "reported, and the start goes on); then check and start "
        "\"missing\""}},
  };
  for (const FactCase& c : cases) {
    simulated::SimulatedPlatform device;
    device.ProcessNeverEnds(7);
    device.ProcessNeverEnds(10);
    device.ProcessCreated(10, simulated::Age::kYounger);
    device.ProcessOpenFails(11, ERROR_TOO_MANY_OPEN_FILES);
    device.ProcessOpenFails(12, ERROR_THREAD_NOT_PROCESS);
    device.ExecutableFoundAt(u"app", u"/usr/bin/app");
    device.ExecutableFails(u"missing", ERROR_FILE_NOT_FOUND);
    device.ExecutableFails(u"C:\\dir\\plain.txt", ERROR_ACCESS_DENIED);
    std::vector<std::u16string> words = SplitWords(c.line);
    words.insert(words.begin(), u"--explain");
    std::vector<const char16_t*> pointers;
    for (const std::u16string& word : words) pointers.push_back(word.c_str());
    EXPECT_EQ(RunFrontDoor(device, pointers.data(), pointers.size(), u""), 0);
    const std::vector<std::string> out =
        JournalCalls(device, "WriteStandard(out");
    ASSERT_EQ(out.size(), 1u) << simulated::Narrow(c.line);
    for (const char* fact : c.facts) {
      // The journal shows a line feed as \u000A.
      std::string expected = fact;
      for (std::size_t at; (at = expected.find('\n')) != std::string::npos;)
        expected.replace(at, 1, "\\u000A");
      EXPECT_THAT(out[0], HasSubstr(expected)) << simulated::Narrow(c.line);
    }
    for (const char* call :
         {"WaitForSingleObject(H1, 2", "SignalArmed", "TerminateProcess",
          "LaunchExecutable", "ShellExecuteEx", "RequestClose"})
      EXPECT_THAT(JournalCalls(device, call), ::testing::IsEmpty())
          << simulated::Narrow(c.line) << ": " << call;
    EXPECT_THAT(device.Problems(), ::testing::IsEmpty());
  }
}

// What a run reads is never called ignored: every flag, -d included, takes
// its own letters out of the text that belongs to no option.
TEST(LetterOptionsTest, ExplainCallsNoFlagThatARunReadsIgnored) {
  const struct {
    const char16_t* line;
    const char* shown;
    bool locks;  // the run engages the touch lock
  } cases[] = {
      {u"-p 5 -x app -d", "-d: present (-d at column 13)", true},
      {u"/P 5 /X app /D /F", "-d: present (/D at column 13)", true},
      {u"-p 5 -x app -f -d -a q -c make -t 10", "-d: present (-d at column 16)",
       true},
      {u"-p 5 -x app -f", "-d: absent", false},
  };
  for (const auto& c : cases) {
    simulated::SimulatedPlatform device;
    device.InstallTouchLock();
    device.ProcessEndsAfter(5, 10);
    const std::string explanation = simulated::Narrow(
        ExplainLetterOptions(device, BuildCommandString(c.line)).view());
    EXPECT_THAT(explanation, HasSubstr(c.shown)) << explanation;
    EXPECT_THAT(explanation, Not(HasSubstr("ignored"))) << explanation;
    EXPECT_THAT(explanation, Not(HasSubstr("never read"))) << explanation;
    EXPECT_EQ(lazarix::Run(device, c.line), 0);
    bool locked = false;
    for (const std::string& entry : device.journal())
      locked = locked || entry.rfind("CoCreateInstance(", 0) == 0;
    EXPECT_EQ(locked, c.locks) << simulated::Narrow(c.line);
  }
}

}  // namespace
}  // namespace lazarix

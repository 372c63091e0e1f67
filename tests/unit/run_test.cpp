// The entry: help requests, missing options and how the outcome is shown.
#include "app/run.h"

#include "tests/unit/device_test.h"

namespace lazarix {
namespace {

using ::testing::ElementsAre;

constexpr char kHelpBox[] =
    "MessageBox(0, \"mandatory: -p <process id>\\u000A"
    "mandatory: -x <exe path>\\u000A"
    "optional: -a <exe argument>\\u000A"
    "optional: -c <cmd line>\\u000A"
    "optional: -t <timeout> (in ms)\\u000A"
    "optional: -f (force termination)\\u000A"
    "optional: -d (disable touch)\", \"Lazarix help\", 0x0) = 1";

class RunTest : public DeviceTest {};

TEST_F(RunTest, HelpShowsOnlyTheHelpBox) {
  // Anywhere on the line, even inside another option's value; nothing else
  // is opened, waited for or launched.
  for (const char16_t* line :
       {u"-?", u"/?", u"-h", u"-H", u"/h", u"-p 5 -x a.exe -h",
        u"-c attrib -h file -p 5 -x a.exe", u"/? -p 5 -x a.exe -f"}) {
    simulated::SimulatedPlatform fresh;
    fresh.ProcessNeverEnds(5);
    ExpectRun(fresh, line, 0);
    EXPECT_THAT(fresh.journal(), ElementsAre(kHelpBox))
        << simulated::Narrow(line);
  }
}

TEST_F(RunTest, AsksForHelpAgreesWithTheHelpBox) {
  // The entry decides with it whether a run needs more than the box; it
  // reads the line exactly as Run does and calls nothing but the runtime.
  const struct {
    const char16_t* line;
    bool help;
  } cases[] = {
      {u"-?", true},
      {u"-c attrib -h file -p 5 -x a.exe", true},
      {u"-p 5 -x a.exe", false},
      {u"-help", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    simulated::SimulatedPlatform fresh;
    EXPECT_EQ(lazarix::AsksForHelp(fresh, c.line), c.help)
        << simulated::Narrow(c.line);
    EXPECT_THAT(fresh.journal(), ::testing::IsEmpty());
    EXPECT_EQ(lazarix::Run(fresh, c.line) == 0 &&
                  fresh.journal() == std::vector<std::string>{kHelpBox},
              c.help)
        << simulated::Narrow(c.line);
  }
}

struct MissingCase {
  const char16_t* command_line;
  const char* box;
};

const MissingCase kMissing[] = {
    {u"", "MessageBox(0, \"Missing -p <process id>\", \"Lazarix\", 0x10) = 1"},
    {u"-x a.exe",
     "MessageBox(0, \"Missing -p <process id>\", \"Lazarix\", 0x10) = 1"},
    {u"-p 5",
     "MessageBox(0, \"Missing -x <executable>\", \"Lazarix\", 0x10) = 1"},
    // Not help requests: the letter must stand alone.
    {u"-help",
     "MessageBox(0, \"Missing -p <process id>\", \"Lazarix\", 0x10) = 1"},
    {u"-hx -p 5",
     "MessageBox(0, \"Missing -x <executable>\", \"Lazarix\", 0x10) = 1"},
    {u"-p -x a.exe",
     "MessageBox(0, \"Missing -p <process id>\", \"Lazarix\", 0x10) = 1"},
};

TEST_F(RunTest, MissingOptionsShowOneErrorBoxAndExitWithOne) {
  for (const MissingCase& c : kMissing) {
    simulated::SimulatedPlatform fresh;
    ExpectRun(fresh, c.command_line, 1);
    EXPECT_THAT(fresh.journal(), ElementsAre(c.box))
        << simulated::Narrow(c.command_line);
  }
}

TEST_F(RunTest, AFailedBoxKeepsTheExitCode) {
  device.Fail("MessageBox");
  EXPECT_EQ(RunWith(u"-h"), 0);
  EXPECT_EQ(RunWith(u"-x a.exe"), 1);
  EXPECT_EQ(Calls("MessageBox").size(), 2u);
}

}  // namespace
}  // namespace lazarix

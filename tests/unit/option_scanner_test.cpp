// The option grammar, one table per question: raw command line, letter,
// expected answer.
#include "options/option_scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/simulated/simulated_platform.h"

namespace lazarix {
namespace {

using simulated::Narrow;

struct ValueCase {
  const char16_t* command_line;
  char16_t letter;
  const char16_t* value;
};

const ValueCase kValueCases[] = {
    {u"-p 42 -x \\Windows\\app.exe", u'p', u"42"},
    {u"-p 42 -x \\Windows\\app.exe", u'x', u"\\Windows\\app.exe"},
    // Either letter case and either introducer.
    {u"/P 42", u'p', u"42"},
    // A hyphen without a space before it does not end a value.
    {u"-x \\Storage Card\\my app-2.exe -a one two", u'x',
     u"\\Storage Card\\my app-2.exe"},
    {u"-x \\Storage Card\\my app-2.exe -a one two", u'a', u"one two"},
    // A " /" does not end a value found through "-", and vice versa.
    {u"-x foo /a bar", u'x', u"foo /a bar"},
    {u"-x foo /a bar", u'a', u"bar"},
    {u"/c dir /s", u'c', u"dir"},
    {u"-c dir /s", u'c', u"dir /s"},
    // A candidate that begins with the introducer is no value.
    {u"-a -x foo", u'a', u""},
    {u"-a -x foo", u'x', u"foo"},
    {u"-t -1", u't', u""},
    {u"/t -1", u't', u"-1"},
    {u"-c -x", u'c', u""},
    {u"-c -x /c run", u'c', u"run"},
    // "-" wins wherever it stands; the leftmost usable occurrence wins.
    {u"-p 5 -p 7", u'p', u"5"},
    {u"/p 7 -p 5", u'p', u"5"},
    {u"-p -5 /p 7", u'p', u"7"},
    // No value: alone, only spaces after it (returns at once, "/" untried).
    {u"-p", u'p', u""},
    {u"-p   ", u'p', u""},
    {u"/p 7 -p   ", u'p', u""},
    // Only U+0020 separates the letter from its value; white space before
    // and after the value is dropped.
    {u"-p\t42", u'p', u""},
    {u"-p \t42  ", u'p', u"42"},
    {u"-p 42\t\r\n -x a", u'p', u"42"},
    {u"-pid 42", u'p', u""},
    {u"-pid 42 -p 7", u'p', u"7"},
    // Quotation marks are ordinary characters.
    {u"-x \"\\Program Files\\a.exe\"", u'x', u"\"\\Program Files\\a.exe\""},
    {u"-a \"--restarted\"", u'a', u"\"--restarted\""},
    // An option at the very start needs no space of its own.
    {u"-x a.exe", u'x', u"a.exe"},
    {u"", u'p', u""},
    {u"x-p 1", u'p', u""},
    {u"-", u'p', u""},
    {u"-p 1 -", u'p', u"1"},
};

TEST(OptionScannerTest, GetOptionValue) {
  simulated::SimulatedPlatform device;
  for (const ValueCase& c : kValueCases) {
    const WideText command = BuildCommandString(c.command_line);
    EXPECT_EQ(Narrow(GetOptionValue(device, command, c.letter).view()),
              Narrow(c.value))
        << "command line: " << Narrow(c.command_line) << ", letter "
        << static_cast<char>(c.letter);
  }
}

struct FlagCase {
  const char16_t* command_line;
  char16_t letter;
  bool present;
};

const FlagCase kFlagCases[] = {
    {u"-f", u'f', true},
    {u"-F", u'f', true},
    {u"/f", u'f', true},
    {u"-f -x a.exe", u'f', true},
    {u"-force", u'f', false},
    {u"-f\t", u'f', false},
    {u"-", u'f', false},
    // Flags are found inside the values of other options.
    {u"-c del -f x", u'f', true},
    {u"-c attrib -h file -p 5", u'h', true},
    {u"-?", u'?', true},
    {u"/?", u'?', true},
    {u"-H", u'h', true},
    {u"-help", u'h', false},
    {u"-hx", u'h', false},
    {u"-hx -h", u'h', true},
    {u"", u'h', false},
    {u"a-h", u'h', false},
};

TEST(OptionScannerTest, IsOptionPresent) {
  simulated::SimulatedPlatform device;
  for (const FlagCase& c : kFlagCases) {
    const WideText command = BuildCommandString(c.command_line);
    EXPECT_EQ(IsOptionPresent(device, command, c.letter), c.present)
        << "command line: " << Narrow(c.command_line) << ", letter "
        << static_cast<char>(c.letter);
  }
}

TEST(OptionScannerTest, CommandStringIsOneSpaceAndTheRawLine) {
  EXPECT_EQ(BuildCommandString(u"").view(), u" ");
  EXPECT_EQ(BuildCommandString(u"-p 1").view(), u" -p 1");
  EXPECT_EQ(BuildCommandString(u"-p 1")[5], u'\0');
}

}  // namespace
}  // namespace lazarix

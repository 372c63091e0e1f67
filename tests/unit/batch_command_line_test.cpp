// The line that makes cmd.exe run a batch file: which words pass bare, which
// in quotation marks, which are refused and why, and which names are batch
// files.
#include "platform/win32/batch_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lazarix {
namespace {

std::u16string Line(std::vector<std::u16string> words) {
  std::vector<const char16_t*> pointers;
  for (const std::u16string& word : words) pointers.push_back(word.c_str());
  const std::u16string_view interpreter = u"C:\\Windows\\system32\\cmd.exe";
  const std::u16string_view batch = u"C:\\my app\\run.bat";
  const std::size_t length = BatchCommandLine(
      interpreter, batch, pointers.data(), pointers.size(), nullptr);
  std::u16string line(length + 1, u'#');
  EXPECT_EQ(BatchCommandLine(interpreter, batch, pointers.data(),
                             pointers.size(), line.data()),
            length);
  EXPECT_EQ(line[length], u'\0');
  line.resize(length);
  return line;
}

// A word of letters, digits and harmless signs is %1 itself; any other goes
// in quotation marks, inside which cmd runs, redirects and splits nothing.
TEST(BatchCommandLineTest, WordsPassBareOrQuoted) {
  const std::u16string head =
      u"\"C:\\Windows\\system32\\cmd.exe\" /d /e:on /v:off /s /c "
      u"\"\"C:\\my app\\run.bat\"";
  const struct {
    std::u16string word;
    std::u16string passed;
  } cases[] = {
      {u"hello", u"hello"},
      {u"-x", u"-x"},
      {u"C:\\dir\\", u"C:\\dir\\"},
      {u"a!b", u"a!b"},
      {u"two words", u"\"two words\""},
      {u"a&X", u"\"a&X\""},
      {u"a|X", u"\"a|X\""},
      {u"a>FILE", u"\"a>FILE\""},
      {u"a<b", u"\"a<b\""},
      {u"a^b", u"\"a^b\""},
      {u"(a)", u"\"(a)\""},
      {u"a,b", u"\"a,b\""},
      {u"a;b", u"\"a;b\""},
      {u"a=b", u"\"a=b\""},
      {u"tab\there", u"\"tab\there\""},
      {u"caf\u00e9", u"\"caf\u00e9\""},
      {u"", u"\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Line({c.word}), head + u" " + c.passed + u"\"");
    EXPECT_EQ(RefuseBatchWord(c.word), BatchRefusal::kNone);
  }
  EXPECT_EQ(Line({}), head + u"\"");
  EXPECT_EQ(Line({u"a", u"b c"}), head + u" a \"b c\"\"");
}

// No quoting keeps cmd from expanding '%' or pairing a quotation mark, and a
// line break ends its line.
TEST(BatchCommandLineTest, WordsCmdCannotPassAreRefused) {
  const struct {
    std::u16string word;
    BatchRefusal refusal;
  } cases[] = {
      {u"%VAR%", BatchRefusal::kPercent},
      {u"100%", BatchRefusal::kPercent},
      {u"q\"&X", BatchRefusal::kQuote},
      {u"\"", BatchRefusal::kQuote},
      {u"new\nline", BatchRefusal::kControl},
      {u"cr\rhere", BatchRefusal::kControl},
      {u"bell\a", BatchRefusal::kControl},
      {u"del\x7f", BatchRefusal::kControl},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RefuseBatchWord(c.word), c.refusal) << c.word.size();
  EXPECT_STREQ(BatchRefusalReason(BatchRefusal::kPercent),
               "holds '%', which cmd expands");
}

// The plan of a batch file: cmd.exe and its line when every word passes;
// otherwise each refused word by its place among the argument words, then
// the path, and no line to start.
TEST(BatchCommandLineTest, ThePlanHasTheLineOrEveryRefusal) {
  const std::u16string_view interpreter = u"C:\\Windows\\system32\\cmd.exe";
  const char16_t* passing[] = {u"hello", u"two words"};
  LaunchPlan plan;
  EXPECT_TRUE(
      PlanBatchLaunch(interpreter, u"C:\\a\\run.bat", passing, 2, plan));
  EXPECT_EQ(plan.way(), LaunchWay::kThroughCmd);
  EXPECT_EQ(std::u16string_view(plan.program()), interpreter);
  EXPECT_EQ(std::u16string_view(plan.line()),
            u"\"C:\\Windows\\system32\\cmd.exe\" /d /e:on /v:off /s /c "
            u"\"\"C:\\a\\run.bat\" hello \"two words\"\"");
  EXPECT_EQ(
      plan.parameters(),
      u" /d /e:on /v:off /s /c \"\"C:\\a\\run.bat\" hello \"two words\"\"");
  EXPECT_EQ(plan.refusal_count(), 0u);
  EXPECT_EQ(plan.WordRefusal(), nullptr);

  const char16_t* refused[] = {u"ok", u"100%", u"q\"q"};
  LaunchPlan refusing;
  EXPECT_FALSE(
      PlanBatchLaunch(interpreter, u"C:\\50%\\run.bat", refused, 3, refusing));
  ASSERT_EQ(refusing.refusal_count(), 3u);
  EXPECT_EQ(refusing.refusal(0).word, 2u);
  EXPECT_STREQ(refusing.refusal(0).reason, "holds '%', which cmd expands");
  EXPECT_EQ(refusing.refusal(1).word, 3u);
  EXPECT_EQ(refusing.refusal(2).word, 0u);
  EXPECT_EQ(refusing.WordRefusal(), &refusing.refusal(0));
  EXPECT_EQ(std::u16string_view(refusing.line()), u"");
}

// A line longer than cmd reads is refused as a whole; the line is kept for
// --explain to show.
TEST(BatchCommandLineTest, ALineTooLongIsRefusedAndKept) {
  const std::u16string long_word(8200, u'x');
  const char16_t* words[] = {long_word.c_str()};
  LaunchPlan plan;
  EXPECT_FALSE(PlanBatchLaunch(u"cmd.exe", u"run.bat", words, 1, plan));
  ASSERT_EQ(plan.refusal_count(), 1u);
  EXPECT_EQ(plan.refusal(0).word, RefusedLine);
  EXPECT_STREQ(plan.refusal(0).reason,
               "makes the command line longer than the 8191 characters cmd "
               "reads");
  EXPECT_EQ(plan.WordRefusal(), nullptr);
  EXPECT_GT(std::u16string_view(plan.line()).size(), 8191u);
}

TEST(BatchCommandLineTest, BatchFilesAreKnownByTheirExtension) {
  for (const char16_t* name :
       {u"run.bat", u"RUN.BAT", u"C:\\a\\run.Cmd", u"x.cmd"})
    EXPECT_TRUE(NamesBatchFile(name)) << std::u16string_view(name).size();
  for (const char16_t* name :
       {u"run", u"run.exe", u"run.bat.exe", u"bat", u".ba", u"run.batch"})
    EXPECT_FALSE(NamesBatchFile(name)) << std::u16string_view(name).size();
}

// cmd cannot run a batch file by a \\?\ or \\.\ path: it gets the path
// without the prefix, where Windows reads that as the same file.
TEST(BatchCommandLineTest, AVerbatimPathLosesItsPrefixWhereThatKeepsItsFile) {
  const struct {
    std::u16string path;
    std::u16string for_cmd;  // empty: refused
  } cases[] = {
      {u"C:\\my app\\run.bat", u"C:\\my app\\run.bat"},
      {u"\\\\server\\share\\run.bat", u"\\\\server\\share\\run.bat"},
      {u"\\\\?\\C:\\my app\\run.bat", u"C:\\my app\\run.bat"},
      {u"\\\\.\\c:\\run.cmd", u"c:\\run.cmd"},
      {u"\\\\?\\UNC\\server\\share\\run.bat", u"\\\\server\\share\\run.bat"},
      {u"\\\\?\\unc\\server\\share\\run.bat", u"\\\\server\\share\\run.bat"},
      // Without the prefix, a trailing dot or space is dropped, "." and
      // ".." step, '/' separates and a device name names the device.
      {u"\\\\?\\C:\\sub.\\run.bat", u""},
      {u"\\\\?\\C:\\sub \\run.bat", u""},
      {u"\\\\?\\C:\\run.bat.", u""},
      {u"\\\\?\\C:\\a\\..\\run.bat", u""},
      {u"\\\\?\\C:\\.\\run.bat", u""},
      {u"\\\\?\\C:\\a/b\\run.bat", u""},
      {u"\\\\?\\C:\\a\\\\run.bat", u""},
      {u"\\\\?\\C:\\nul.bat", u""},
      {u"\\\\?\\C:\\CON\\run.bat", u""},
      {u"\\\\?\\C:\\com7.x.bat", u""},
      {u"\\\\?\\C:\\lpt1\\run.bat", u""},
      // Not a drive or a share.
      {u"\\\\?\\Volume{0}\\run.bat", u""},
      {u"\\\\?\\GLOBALROOT\\Device\\run.bat", u""},
      {u"\\\\?\\UNC\\", u""},
      {u"\\\\?\\C:", u""},
  };
  for (const auto& c : cases) {
    std::u16string_view head;
    std::u16string_view rest;
    BatchRefusal refusal;
    const bool passes = BatchPathForCmd(c.path, head, rest, refusal);
    EXPECT_EQ(passes, !c.for_cmd.empty()) << c.path.size();
    if (passes) {
      EXPECT_EQ(std::u16string(head) + std::u16string(rest), c.for_cmd);
      EXPECT_EQ(refusal, BatchRefusal::kNone);
    } else {
      EXPECT_EQ(refusal, BatchRefusal::kPath) << c.path.size();
    }
  }
  // Names like the devices' that are not theirs pass.
  for (const char16_t* path : {u"\\\\?\\C:\\console\\run.bat",
                               u"\\\\?\\C:\\com0.bat", u"\\\\?\\C:\\lpt.bat"}) {
    std::u16string_view head;
    std::u16string_view rest;
    BatchRefusal refusal;
    EXPECT_TRUE(BatchPathForCmd(path, head, rest, refusal))
        << std::u16string_view(path).size();
  }
}

// The path without its prefix must still be one that cmd opens.
TEST(BatchCommandLineTest, AVerbatimPathTooLongWithoutItsPrefixIsRefused) {
  const std::u16string folder(240, u'a');
  for (const std::size_t extra : {0, 15, 16, 40}) {
    const std::u16string path =
        u"\\\\?\\C:\\" + folder + u"\\" + std::u16string(extra, u'b') + u".bat";
    std::u16string_view head;
    std::u16string_view rest;
    BatchRefusal refusal;
    // "C:\" + folder + "\" + extra + ".bat" must stay below 260.
    EXPECT_EQ(BatchPathForCmd(path, head, rest, refusal),
              3 + 240 + 1 + extra + 4 < 260)
        << extra;
  }
}

// A path cmd cannot read exactly is refused for that, with the word's
// reason.
TEST(BatchCommandLineTest, APathCmdCannotReadIsRefusedLikeAWord) {
  std::u16string_view head;
  std::u16string_view rest;
  BatchRefusal refusal;
  EXPECT_FALSE(BatchPathForCmd(u"C:\\100%\\run.bat", head, rest, refusal));
  EXPECT_EQ(refusal, BatchRefusal::kPercent);
  EXPECT_FALSE(
      BatchPathForCmd(u"\\\\?\\C:\\100%\\run.bat", head, rest, refusal));
  EXPECT_EQ(refusal, BatchRefusal::kPercent);
  EXPECT_EQ(RefuseBatchPath(u"\\\\?\\C:\\100%\\run.bat"),
            BatchRefusal::kPercent);
  EXPECT_EQ(RefuseBatchPath(u"\\\\?\\C:\\sub.\\run.bat"), BatchRefusal::kPath);
  EXPECT_EQ(RefuseBatchPath(u"\\\\?\\C:\\sub\\run.bat"), BatchRefusal::kNone);
}

// The line holds the path cmd can run.
TEST(BatchCommandLineTest, TheLineHoldsThePathWithoutItsPrefix) {
  const std::u16string_view batch = u"\\\\?\\UNC\\srv\\share\\run.bat";
  const std::u16string_view interpreter = u"C:\\cmd.exe";
  std::u16string line(
      BatchCommandLine(interpreter, batch, nullptr, 0, nullptr) + 1, u'#');
  BatchCommandLine(interpreter, batch, nullptr, 0, line.data());
  line.pop_back();
  EXPECT_EQ(
      line,
      u"\"C:\\cmd.exe\" /d /e:on /v:off /s /c \"\"\\\\srv\\share\\run.bat\"\"");
}

}  // namespace
}  // namespace lazarix

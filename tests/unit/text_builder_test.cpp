// How values are shown in messages, --explain and the log: as written,
// backslashes included, with only what would break the line or the quotes
// escaped.
#include "options/text_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace lazarix {
namespace {

struct ShownCase {
  std::u16string value;
  std::u16string quoted;
};

TEST(TextBuilderTest, QuotedShowsValuesAsWrittenEscapingOnlyWhatBreaksALine) {
  const ShownCase cases[] = {
      // A Windows path keeps its single backslashes, a trailing one too.
      {u"C:\\Program Files\\App\\app.exe",
       u"\"C:\\Program Files\\App\\app.exe\""},
      {u"C:\\dir\\", u"\"C:\\dir\\\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"", u"\"\""},
      // Control characters: C0, DEL and C1, U+0085 among them.
      {u"a\nb\rc\td", u"\"a\\u000Ab\\u000Dc\\u0009d\""},
      {u"\x7F\x80\x85\x9F\xA0", u"\"\\u007F\\u0080\\u0085\\u009F\xA0\""},
      // Line and paragraph separators, which common readers split at.
      {u"a\u2028b\u2029c", u"\"a\\u2028b\\u2029c\""},
      // Unpaired surrogates (bytes that were not UTF-8); a pair stays.
      {u"\xDC80x\xD83D", u"\"\\uDC80x\\uD83D\""},
      {u"\xD83D\xDE00", u"\"\xD83D\xDE00\""},
      {u"caf\u00E9 \u00FCber", u"\"caf\u00E9 \u00FCber\""},
  };
  for (const ShownCase& c : cases) {
    TextBuilder text;
    text.Quoted(c.value);
    EXPECT_EQ(std::u16string(text.view()), c.quoted);
  }
}

// Text that stands outside quotes (a command line) keeps its quotes; only
// what would break the line is escaped.
TEST(TextBuilderTest, EscapedKeepsQuotesAndEscapesLineBreaks) {
  TextBuilder text;
  text.Escaped(u"app \"a b\" C:\\dir\\ x\ny\u2028");
  EXPECT_EQ(std::u16string(text.view()),
            u"app \"a b\" C:\\dir\\ x\\u000Ay\\u2028");
}

}  // namespace
}  // namespace lazarix

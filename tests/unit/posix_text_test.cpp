// The Linux layer's text edges: how a launch's parameters split into
// argument words, and the byte-exact round trip of arguments through UTF-16.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/utf8_text.h"
#include "platform/posix/word_split.h"

namespace lazarix::posix {
namespace {

using Words = std::vector<std::string>;

struct SplitCase {
  const char* text;
  Words words;
};

const SplitCase kSplits[] = {
    {"", {}},
    {" \t\n ", {}},
    {"a  b\tc\nd", {"a", "b", "c", "d"}},
    // Quotes group and glue to their neighbours; empty quotes make a word.
    {"'a b' \"c d\" e'f'\"g\"", {"a b", "c d", "efg"}},
    {"'' \"\"", {"", ""}},
    // Single quotes keep everything, backslashes included.
    {R"('a\b "c"')", {R"(a\b "c")"}},
    // Inside double quotes a backslash escapes only $ ` " \ and newline.
    {R"("\$ \` \" \\ \a")", {R"($ ` " \ \a)"}},
    {"\"a\\\nb\"", {"ab"}},
    // Outside quotes a backslash makes the next character literal.
    {R"(a\ b \' \" \\)", {"a b", "'", "\"", "\\"}},
    {"a\\\nb", {"ab"}},
    {"a\\", {"a\\"}},
    // No expansion and no operators: no shell is involved.
    {"$HOME `id` $(id) * ~ #x a;b c|d e&f <g >h (i)",
     {"$HOME", "`id`", "$(id)", "*", "~", "#x", "a;b", "c|d", "e&f", "<g", ">h",
      "(i)"}},
};

TEST(WordSplitTest, SplitsAsShWithoutExpansion) {
  for (const SplitCase& c : kSplits) {
    Words words;
    EXPECT_TRUE(SplitWords(c.text, words)) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
  }
}

TEST(WordSplitTest, AnOpenQuoteFailsAndLeavesTheWordsAlone) {
  for (const char* text : {"'a", "a \"b", "\"a\\\"", "x 'y\"z"}) {
    Words words = {"kept"};
    EXPECT_FALSE(SplitWords(text, words)) << text;
    EXPECT_EQ(words, Words{"kept"}) << text;
  }
}

TEST(Utf8TextTest, EveryByteStringRoundTrips) {
  const std::string cases[] = {
      "plain",
      "caf\xC3\xA9 \xF0\x9F\x98\x80",  // two- and four-byte sequences
      "\xFF\xFE",                      // bytes that never start a sequence
      "\xC3",                          // a truncated sequence
      "\xC0\xAF",                      // an overlong "/"
      "\xED\xA0\x80",                  // an encoded surrogate
      "\xED\xB2\x80",                  // the surrogate used for byte 0x80
      "\xF4\x90\x80\x80",              // above U+10FFFF
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(EncodeUtf8(DecodeUtf8(bytes)), bytes);
  }
  EXPECT_EQ(DecodeUtf8("\xC3\xA9"), u"\u00E9");
  EXPECT_EQ(DecodeUtf8("\xFF"), u"\xDCFF");
}

}  // namespace
}  // namespace lazarix::posix

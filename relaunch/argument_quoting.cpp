#include "relaunch/argument_quoting.h"

#include <cstddef>
#include <string_view>

#include "options/text_builder.h"

namespace lazarix {
namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v';
}

bool NeedsQuotes(std::u16string_view word, bool program_name) {
  if (word.empty()) return true;
  for (const char16_t c : word) {
    if (IsBlank(c) || (!program_name && c == u'"')) return true;
  }
  return false;
}

void AddBackslashes(TextBuilder& line, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) line.Add(u'\\');
}

void AddQuotedWord(TextBuilder& line, std::u16string_view word) {
  line.Add(u'"');
  std::size_t backslashes = 0;
  for (const char16_t c : word) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      AddBackslashes(line, backslashes * 2 + 1);
    } else {
      AddBackslashes(line, backslashes);
    }
    backslashes = 0;
    line.Add(c);
  }
  // Doubled, so that the closing quotation mark is not escaped.
  AddBackslashes(line, backslashes * 2);
  line.Add(u'"');
}

}  // namespace

WideText QuoteCommandLine(const WideWords& words) {
  TextBuilder line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::u16string_view word = words[i].view();
    if (i > 0) line.Add(u' ');
    const bool program_name = i == 0;
    if (!NeedsQuotes(word, program_name)) {
      line.Add(word);
    } else if (program_name) {
      // Read up to the closing quotation mark, backslashes and all.
      line.Add(u'"').Add(word).Add(u'"');
    } else {
      AddQuotedWord(line, word);
    }
  }
  return line.Take();
}

}  // namespace lazarix

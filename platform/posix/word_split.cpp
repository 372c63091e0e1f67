#include "platform/posix/word_split.h"

#include <cstddef>
#include <utility>

namespace lazarix::posix {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool EscapableInDoubleQuotes(char c) {
  return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

}  // namespace

bool SplitWords(std::string_view text, std::vector<std::string>& words) {
  std::vector<std::string> found;
  std::string word;
  // A word exists once any part of it was read, even an empty quoted pair.
  bool in_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsBlank(c)) {
      if (in_word) found.push_back(std::exchange(word, {}));
      in_word = false;
      ++i;
    } else if (c == '\\') {
      if (i + 1 == text.size()) {
        word += '\\';
        in_word = true;
        ++i;
      } else if (text[i + 1] == '\n') {
        i += 2;
      } else {
        word += text[i + 1];
        in_word = true;
        i += 2;
      }
    } else if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return false;
      word.append(text.substr(i + 1, close - i - 1));
      in_word = true;
      i = close + 1;
    } else if (c == '"') {
      in_word = true;
      ++i;
      for (;;) {
        if (i == text.size()) return false;
        const char d = text[i];
        if (d == '"') {
          ++i;
          break;
        }
        if (d == '\\' && i + 1 < text.size() &&
            EscapableInDoubleQuotes(text[i + 1])) {
          if (text[i + 1] != '\n') word += text[i + 1];
          i += 2;
        } else {
          word += d;
          ++i;
        }
      }
    } else {
      word += c;
      in_word = true;
      ++i;
    }
  }
  if (in_word) found.push_back(std::move(word));
  for (std::string& w : found) words.push_back(std::move(w));
  return true;
}

}  // namespace lazarix::posix

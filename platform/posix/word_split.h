// Splits a launch's parameters text into argument words the way sh splits
// words, but with no expansion of any kind: no shell is involved.
//
// - Blanks (space, tab, newline) separate words.
// - Single quotes keep everything up to the next single quote literally.
// - Inside double quotes a backslash escapes only $ ` " \ and newline (a
//   backslash-newline pair disappears); any other backslash stays.
// - Outside quotes a backslash makes the next character literal, and a
//   backslash-newline pair disappears. A backslash that ends the text stays
//   as a literal backslash, as sh -c keeps it.
// - Quotes glue to their neighbours, and an empty quoted pair ('' or "")
//   makes an empty word.
// - $ ` * ? [ ~ # ; | & < > ( ) are ordinary characters.
// An unterminated single or double quote makes the whole text invalid.
#ifndef LAZARIX_PLATFORM_POSIX_WORD_SPLIT_H_
#define LAZARIX_PLATFORM_POSIX_WORD_SPLIT_H_

#include <string>
#include <string_view>
#include <vector>

namespace lazarix::posix {

// Appends the words of `text` to `words`; false (words untouched) when a
// quote is left open.
bool SplitWords(std::string_view text, std::vector<std::string>& words);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_WORD_SPLIT_H_

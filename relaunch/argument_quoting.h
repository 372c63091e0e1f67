// The successor's argument words as one Windows command line, quoted so that
// CommandLineToArgvW (and the C runtime's start-up code, which reads them
// the same way) gives back exactly those words.
#ifndef LAZARIX_RELAUNCH_ARGUMENT_QUOTING_H_
#define LAZARIX_RELAUNCH_ARGUMENT_QUOTING_H_

#include "options/wide_text.h"
#include "options/wide_words.h"

namespace lazarix {

// The first word is the program's name, which is read without backslash
// escapes: it is quoted whole when it holds white space or is empty. Every
// other word is left as it is when it holds no white space and no quotation
// mark and is not empty; otherwise it is put in quotation marks, with each
// quotation mark escaped by a backslash and the backslashes before it, and
// those at the end, doubled. Words are joined by single spaces.
WideText QuoteCommandLine(const WideWords& words);

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_ARGUMENT_QUOTING_H_

// The rest of a Windows command line behind its first word, found as the
// runtime's start-up code finds the line behind the program's name: the
// word may hold quoted parts and ends at the first code unit up to U+0020
// outside them, and every such code unit after it is skipped too. The
// program's entry takes its own name off this way, and --explain the word
// "--explain", so that an explained line reads exactly as a run reads it.
#ifndef LAZARIX_APP_COMMAND_LINE_REST_H_
#define LAZARIX_APP_COMMAND_LINE_REST_H_

namespace lazarix {

template <typename Char>
Char* AfterFirstWord(Char* line) {
  bool quoted = false;
  while (*line > Char(' ') || (*line != 0 && quoted)) {
    if (*line == Char('"')) quoted = !quoted;
    ++line;
  }
  while (*line != 0 && *line <= Char(' ')) ++line;
  return line;
}

}  // namespace lazarix

#endif  // LAZARIX_APP_COMMAND_LINE_REST_H_

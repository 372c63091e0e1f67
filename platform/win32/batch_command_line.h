// The command line that makes cmd.exe run a batch file with argument words,
// built by cmd's own rules so that every word reaches the batch file's
// parameters exactly: nothing runs, redirects, pipes or expands.
//
// The line is `"<cmd.exe>" /d /e:on /v:off /s /c ""<batch file>" <words>"`:
// /d skips the AutoRun commands, /e:on turns on the command extensions that
// %~1 and %* need whatever the registry says, /v:off keeps '!' literal, /s
// makes cmd drop just the outer pair of quotation marks. cmd cannot run a
// batch file named by a \\?\ or \\.\ path: it is given the same path
// without the prefix where Windows reads that as the same file, and refused
// otherwise.
//
// A word made only of letters, digits and -_.:\/+~!#$'@[]{}*? is passed as
// it is, so %1 is the word; any other word is put in quotation marks, inside
// which cmd treats & | < > ^ ( ) , ; = and blanks as text, so %~1 is the word
// and %1 the word in quotation marks. No quoting protects '%' (cmd expands
// %NAME% before it reads quotation marks) or a quotation mark inside a word
// (which ends the quoted part), and cmd ends a line at a line break: such words
// are refused, as are other control characters (a tab passes) and lines longer
// than cmd reads.
//
// Free of <windows.h> and portable, so that the rules are tested on the
// build machine and the simulated device plans as Windows does.
#ifndef LAZARIX_PLATFORM_WIN32_BATCH_COMMAND_LINE_H_
#define LAZARIX_PLATFORM_WIN32_BATCH_COMMAND_LINE_H_

#include <cstddef>
#include <string_view>

#include "platform/launch_plan.h"

namespace lazarix {

enum class BatchRefusal {
  kNone,
  kQuote,    // a quotation mark
  kPercent,  // '%'
  kControl,  // a line break or another control character but tab
  kTooLong,  // the whole line is longer than cmd reads
  kPath,     // a \\?\ or \\.\ path that means another file without it
};

// The longest command line cmd.exe reads, in characters.
inline constexpr std::size_t BatchLineLimit = 8191;

// Whether `name` names a batch file: it ends in ".bat" or ".cmd", in any
// case. A name without an extension gets ".exe", so this holds of the name
// as given as of the file it is found as.
bool NamesBatchFile(std::u16string_view name);

// Why `word` cannot reach the batch file exactly; kNone when it can.
BatchRefusal RefuseBatchWord(std::u16string_view word);

// The path cmd is given for the batch file found at `path` (a full path):
// `path` itself, or a \\?\ or \\.\ path without its prefix ("\\?\UNC\"
// becomes "\\"). `head` and `rest` make it up, in that order. False, with
// kPath, when the path without its prefix would name another file or none:
// a component "." or "..", or ending in '.' or ' ', a '/', an empty
// component, a device name (CON, NUL, COM1, ...), a volume or device
// rather than a drive or share, or MAX_PATH characters or more; false with
// the word's refusal when cmd could not read the path exactly.
bool BatchPathForCmd(std::u16string_view path, std::u16string_view& head,
                     std::u16string_view& rest, BatchRefusal& refusal);

// Why cmd cannot be given the batch file found at `path` (BatchPathForCmd's
// refusal); kNone when it can.
BatchRefusal RefuseBatchPath(std::u16string_view path);

// "holds '%', which cmd expands", and so on, for a message.
const char* BatchRefusalReason(BatchRefusal refusal);

// Writes the line that runs `batch` through `interpreter` with `words` to
// `out`, when not null, and returns its length, the terminating zero left
// out (`out` must hold that and the zero). The words must have passed
// RefuseBatchWord, and `batch` BatchPathForCmd, whose path the line holds.
std::size_t BatchCommandLine(std::u16string_view interpreter,
                             std::u16string_view batch,
                             const char16_t* const* words, std::size_t count,
                             char16_t* out);

// Plans the launch of `batch` through `interpreter` (its full path) with
// `words`, the argument words after the file's own: the way, the program
// and, when no word and not the path is refused, the line. Every refusal is
// added with its reason, the words first, then the path, then a line longer
// than cmd reads (whose line is kept). True when nothing is refused.
bool PlanBatchLaunch(std::u16string_view interpreter, std::u16string_view batch,
                     const char16_t* const* words, std::size_t count,
                     LaunchPlan& plan);

}  // namespace lazarix

#endif  // LAZARIX_PLATFORM_WIN32_BATCH_COMMAND_LINE_H_

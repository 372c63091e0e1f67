// Whether a launch would start what a service's ExecStart= starts: then the
// service's manager can start the successor itself, as the service's main
// process, and nothing runs beside the service.
#ifndef LAZARIX_PLATFORM_POSIX_EXEC_START_MATCH_H_
#define LAZARIX_PLATFORM_POSIX_EXEC_START_MATCH_H_

#include <string>
#include <vector>

namespace lazarix::posix {

// One command of the unit's ExecStart property: the file the manager
// starts and the argument vector it passes, argv[0] included, unexpanded.
struct ExecCommand {
  std::string path;
  std::vector<std::string> argv;
};

// Empty when `exec_start` is one command that starts the same file as
// `file` (after links, compared by device and inode) with the same words
// after the first as `words`; otherwise why not, for the log. What the
// manager would change before starting counts as different: a variable
// ($VAR, ${VAR}), a program named by a bare name or an argv[0] of its own
// ('@'). The words' first, the program's name as the caller gave it, is
// not compared.
std::string ExecStartDifference(const std::vector<ExecCommand>& exec_start,
                                const std::string& file,
                                const std::vector<std::string>& words);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_EXEC_START_MATCH_H_

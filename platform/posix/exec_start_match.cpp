#include "platform/posix/exec_start_match.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace lazarix::posix {
namespace {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

std::string ExecStartDifference(const std::vector<ExecCommand>& exec_start,
                                const std::string& file,
                                const std::vector<std::string>& words) {
  if (exec_start.size() != 1)
    return "it has " + std::to_string(exec_start.size()) +
           " ExecStart= commands";
  const ExecCommand& command = exec_start.front();
  if (command.path.empty() || command.path[0] != '/' || command.argv.empty())
    return "its ExecStart= names no file by its path";
  // The manager passes argv[0] as written: a bare name, or the word after
  // an '@', differs from the path it starts.
  if (command.argv[0] != command.path)
    return "its ExecStart= starts its file under another name (a bare name "
           "or '@')";
  for (const std::string& word : command.argv)
    if (word.find('$') != std::string::npos)
      return "its ExecStart= has a variable the manager expands";
  if (!SameFile(command.path, file))
    return "its ExecStart= starts another file";
  if (command.argv.size() != words.size()) return "the words differ";
  for (std::size_t i = 1; i < words.size(); ++i)
    if (command.argv[i] != words[i]) return "the words differ";
  return std::string();
}

}  // namespace lazarix::posix

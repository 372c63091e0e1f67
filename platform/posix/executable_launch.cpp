#include "platform/posix/executable_launch.h"

#include <errno.h>
#include <spawn.h>

#include "platform/posix/search_path.h"
#include "platform/posix/spawn_attributes.h"

extern char** environ;

namespace lazarix::posix {
namespace {

int Spawn(const std::string& path, std::vector<char*>& argv, pid_t& child) {
  // A new session with a clean signal state, as every successor starts.
  const SpawnAttributes attributes(Placement::kNewSession, false);
  return posix_spawn(&child, path.c_str(), nullptr, attributes.get(),
                     argv.data(), environ);
}

bool NotThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ||
         error == ELOOP;
}

}  // namespace

ExecutableLaunch LaunchExecutable(const std::string& file,
                                  std::vector<std::string>& argv) {
  ExecutableLaunch launch;
  if (file.empty()) {
    launch.error = ENOENT;
    return launch;
  }
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (std::string& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);

  if (file.find('/') != std::string::npos) {
    launch.error = Spawn(file, pointers, launch.child);
    if (launch.error != 0) launch.child = -1;
    return launch;
  }
  bool refused = false;
  const bool ended = VisitSearchPath(file, [&](const std::string& candidate) {
    const int error = Spawn(candidate, pointers, launch.child);
    if (error == 0) return true;
    launch.child = -1;
    if (error == EACCES) {
      refused = true;
      return false;
    }
    if (NotThere(error)) return false;
    // A file that is there and fails otherwise ends the search, as execvp
    // ends it.
    launch.error = error;
    return true;
  });
  if (ended) return launch;
  launch.error = refused ? EACCES : ENOENT;
  return launch;
}

}  // namespace lazarix::posix

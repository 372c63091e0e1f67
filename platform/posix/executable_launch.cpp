#include "platform/posix/executable_launch.h"

#include <errno.h>
#include <spawn.h>

#include <cstdlib>
#include <string_view>

#include "platform/posix/spawn_attributes.h"

extern char** environ;

namespace lazarix::posix {
namespace {

// The search path when PATH is unset, as the C library's exec*p use it.
constexpr char kDefaultSearchPath[] = "/bin:/usr/bin";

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
  const char* search = std::getenv("PATH");
  std::string_view rest = search != nullptr ? search : kDefaultSearchPath;
  bool refused = false;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    std::string candidate(dir.empty() ? "." : dir);
    candidate += '/';
    candidate += file;
    const int error = Spawn(candidate, pointers, launch.child);
    if (error == 0) return launch;
    launch.child = -1;
    if (error == EACCES) {
      refused = true;
    } else if (!NotThere(error)) {
      // A file that is there and fails otherwise ends the search, as execvp
      // ends it.
      launch.error = error;
      return launch;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  launch.error = refused ? EACCES : ENOENT;
  return launch;
}

}  // namespace lazarix::posix

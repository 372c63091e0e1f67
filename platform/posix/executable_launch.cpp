#include "platform/posix/executable_launch.h"

#include <errno.h>
#include <spawn.h>

#include <utility>

#include "platform/posix/executable_check.h"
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

}  // namespace

ExecutableLaunch LaunchExecutable(const std::string& file,
                                  std::vector<std::string>& argv) {
  ExecutableLaunch launch;
  // A path is spawned as it is: the check before it resolved it already,
  // and a second look would only cost the launch time.
  std::string path = file;
  if (file.find('/') == std::string::npos) {
    ResolvedExecutable resolved = ResolveExecutable(file);
    if (resolved.path.empty()) {
      launch.error = resolved.error;
      return launch;
    }
    path = std::move(resolved.path);
  }
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (std::string& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  launch.error = Spawn(path, pointers, launch.child);
  if (launch.error != 0) launch.child = -1;
  return launch;
}

}  // namespace lazarix::posix

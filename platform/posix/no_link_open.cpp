#include "platform/posix/no_link_open.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string_view>

namespace lazarix::posix {
namespace {

int Openat2(const std::string& path, int flags, unsigned mode) {
  open_how how{};
  how.flags = static_cast<unsigned>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(
      syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

// A folder descriptor closed when it goes out of scope; AT_FDCWD is never
// closed.
class Folder {
 public:
  explicit Folder(int fd) : fd_(fd) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { Reset(AT_FDCWD); }
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int Walk(const std::string& path, int flags, unsigned mode) {
  std::string_view rest = path;
  Folder folder(AT_FDCWD);
  if (rest.starts_with('/')) {
    folder.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return -1;
  }
  for (;;) {
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    if (slash == std::string_view::npos ||
        rest.find_first_not_of('/', slash) == std::string_view::npos) {
      // The last component: a trailing slash asks for a folder, which
      // open refuses for writing as it should.
      const std::string last =
          slash == std::string_view::npos ? name : name + "/";
      return openat(folder.get(), last.empty() ? "." : last.c_str(),
                    flags | O_NOFOLLOW, mode);
    }
    // O_NOFOLLOW with O_DIRECTORY: a link in the way is refused (ENOTDIR
    // for a path descriptor, ELOOP otherwise), never followed.
    const int next = openat(folder.get(), name.c_str(),
                            O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    folder.Reset(next);
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace

int OpenWithoutLinks(const std::string& path, int flags, unsigned mode,
                     LinkFreeWay way) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (way != LinkFreeWay::kWalk) {
    const int fd = Openat2(path, flags, mode);
    // A kernel without openat2 (before 5.6), or a filter that refuses it.
    if (fd >= 0 || way == LinkFreeWay::kOpenat2 ||
        (errno != ENOSYS && errno != EPERM))
      return fd;
  }
  return Walk(path, flags, mode);
}

}  // namespace lazarix::posix

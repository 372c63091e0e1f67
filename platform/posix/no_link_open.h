// Opening a path that no symbolic link may redirect, in any of its
// components: a folder others can write could otherwise hold a link to a
// folder of theirs (or to anyone's file), and a program run as root would
// write where that link points.
#ifndef LAZARIX_PLATFORM_POSIX_NO_LINK_OPEN_H_
#define LAZARIX_PLATFORM_POSIX_NO_LINK_OPEN_H_

#include <string>

namespace lazarix::posix {

enum class LinkFreeWay {
  kOpenat2,  // openat2 with RESOLVE_NO_SYMLINKS (Linux 5.6)
  kWalk,     // one component at a time, each opened with O_NOFOLLOW
  kAny,      // openat2, or the walk where the kernel lacks it
};

// open(path, flags, mode) where no component of `path` is a symbolic link
// ("." and ".." are followed as they stand): ELOOP (or ENOTDIR for a folder
// that is a link) when one is. A descriptor, or -1 with errno set.
int OpenWithoutLinks(const std::string& path, int flags, unsigned mode,
                     LinkFreeWay way = LinkFreeWay::kAny);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_NO_LINK_OPEN_H_

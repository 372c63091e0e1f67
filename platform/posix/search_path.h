// The places a file name without a slash is looked for, in the order the C
// library's exec*p look: each element of PATH in turn, an empty one meaning
// the working directory, or /bin:/usr/bin when PATH is unset.
#ifndef LAZARIX_PLATFORM_POSIX_SEARCH_PATH_H_
#define LAZARIX_PLATFORM_POSIX_SEARCH_PATH_H_

#include <cstdlib>
#include <string>
#include <string_view>

namespace lazarix::posix {

// Calls `visit(candidate)` with "<element>/<file>" for each element until it
// returns true; returns whether one did.
template <typename Visit>
bool VisitSearchPath(const std::string& file, Visit&& visit) {
  const char* search = std::getenv("PATH");
  std::string_view rest = search != nullptr ? search : "/bin:/usr/bin";
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    std::string candidate(dir.empty() ? "." : dir);
    candidate += '/';
    candidate += file;
    if (visit(candidate)) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_SEARCH_PATH_H_

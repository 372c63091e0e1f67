#include "platform/posix/service_cgroup.h"

#include <charconv>
#include <vector>

namespace lazarix::posix {
namespace {

constexpr std::string_view kSliceSuffix = ".slice";
constexpr std::string_view kServiceSuffix = ".service";
constexpr std::string_view kUserManagerPrefix = "user@";

bool IsUnitOfType(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && name.ends_with(suffix);
}

// systemd escapes a unit's control group name with a leading '_' where the
// bare name could clash with the kernel's own files ("cpu.x", "tasks").
std::string_view Unescape(std::string_view name) {
  if (name.starts_with('_')) name.remove_prefix(1);
  return name;
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(Unescape(part));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// The unit at `parts[*at]` after the slices that lead to it; `*at` moves
// onto the unit and `slice` receives the innermost slice. Empty when the
// path ends among slices.
std::string_view UnitAfterSlices(const std::vector<std::string_view>& parts,
                                 std::size_t* at, std::string_view* slice) {
  *slice = {};
  while (*at < parts.size() && IsUnitOfType(parts[*at], kSliceSuffix)) {
    *slice = parts[*at];
    ++*at;
  }
  return *at < parts.size() ? parts[*at] : std::string_view();
}

// The user of "user@UID.service", when `unit` is a user's manager.
bool UserManagerUid(std::string_view unit, uid_t* uid) {
  if (!unit.starts_with(kUserManagerPrefix) || !unit.ends_with(kServiceSuffix))
    return false;
  const std::string_view digits = unit.substr(
      kUserManagerPrefix.size(),
      unit.size() - kUserManagerPrefix.size() - kServiceSuffix.size());
  if (digits.empty()) return false;
  uid_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size())
    return false;
  *uid = value;
  return true;
}

ServiceUnit Service(ServiceManager manager, uid_t uid, std::string_view unit,
                    std::string_view slice) {
  return {manager, uid, std::string(unit), std::string(slice)};
}

}  // namespace

std::string_view SystemdCgroupPath(std::string_view proc_cgroup) {
  std::string_view unified;
  while (!proc_cgroup.empty()) {
    const std::size_t end = proc_cgroup.find('\n');
    std::string_view line = proc_cgroup.substr(0, end);
    proc_cgroup.remove_prefix(end == std::string_view::npos ? proc_cgroup.size()
                                                            : end + 1);
    // "hierarchy-id:controllers:path"; the path itself may hold ':'.
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers =
        line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (controllers == "name=systemd") return path;
    if (id == "0" && controllers.empty()) unified = path;
  }
  return unified;
}

ServiceUnit ServiceOfCgroup(std::string_view path) {
  if (!path.starts_with('/')) return {};
  const std::vector<std::string_view> parts = Components(path);
  std::size_t at = 0;
  std::string_view slice;
  const std::string_view unit = UnitAfterSlices(parts, &at, &slice);
  if (!IsUnitOfType(unit, kServiceSuffix)) return {};
  uid_t uid = 0;
  if (!UserManagerUid(unit, &uid))
    return Service(ServiceManager::kSystem, 0, unit, slice);
  // The manager's own processes sit in its init.scope; a user's services
  // below it, after the user manager's own slices.
  ++at;
  const std::string_view user_unit = UnitAfterSlices(parts, &at, &slice);
  if (!IsUnitOfType(user_unit, kServiceSuffix)) return {};
  return Service(ServiceManager::kUser, uid, user_unit, slice);
}

}  // namespace lazarix::posix

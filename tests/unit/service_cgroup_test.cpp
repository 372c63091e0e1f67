// The Linux layer's reading of which systemd service holds a process.
#include "platform/posix/service_cgroup.h"

#include <gtest/gtest.h>

#include <string>

namespace lazarix::posix {
namespace {

using enum ServiceManager;

struct PathCase {
  const char* path;
  ServiceManager manager;
  uid_t uid;
  const char* unit;
  const char* slice;
};

// A unit is the first name after the slices; below a user's manager the
// same rule picks the user's unit.
TEST(ServiceCgroupTest, NamesTheServiceThatOwnsAPath) {
  const PathCase cases[] = {
      {"/system.slice/app.service", kSystem, 0, "app.service", "system.slice"},
      {"/app.service", kSystem, 0, "app.service", ""},
      {"/system.slice/system-getty.slice/getty@tty1.service", kSystem, 0,
       "getty@tty1.service", "system-getty.slice"},
      // Below a delegated service: still that service.
      {"/system.slice/app.service/worker/x.service", kSystem, 0, "app.service",
       "system.slice"},
      {"/system.slice/_cpu.service", kSystem, 0, "cpu.service", "system.slice"},
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/a.service",
       kUser, 1000, "a.service", "app.slice"},
      {"/user.slice/user-0.slice/user@0.service/a.service", kUser, 0,
       "a.service", ""},
      {"/user.slice/user-1000.slice/user@1000.service/session.slice/"
       "dbus.service/sub",
       kUser, 1000, "dbus.service", "session.slice"},
      // A system service that only looks like a user's manager.
      {"/system.slice/user@x.service/app.slice/a.service", kSystem, 0,
       "user@x.service", "system.slice"},
      // Scopes, slices, the managers themselves, no systemd: no service.
      {"/init.scope", kNone, 0, "", ""},
      {"/user.slice/user-1000.slice/session-3.scope", kNone, 0, "", ""},
      {"/system.slice/lazarix-12-34.scope", kNone, 0, "", ""},
      {"/user.slice/user-1000.slice/user@1000.service/init.scope", kNone, 0, "",
       ""},
      {"/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-x-1.scope",
       kNone, 0, "", ""},
      {"/user.slice/user-1000.slice/user@1000.service", kNone, 0, "", ""},
      {"/user.slice/user-1000.slice/user@1000.service/worker", kNone, 0, "",
       ""},
      {"/system.slice", kNone, 0, "", ""},
      {"/", kNone, 0, "", ""},
      {"", kNone, 0, "", ""},
      {"/.service", kNone, 0, "", ""},
      {"/docker/4f2a", kNone, 0, "", ""},
      {"system.slice/app.service", kNone, 0, "", ""},
      // A removed group is no service to leave.
      {"/system.slice/app.service (deleted)", kNone, 0, "", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    const ServiceUnit service = ServiceOfCgroup(c.path);
    EXPECT_EQ(service.manager, c.manager);
    EXPECT_EQ(service.uid, c.uid);
    EXPECT_EQ(service.unit, c.unit);
    EXPECT_EQ(service.slice, c.slice);
  }
}

struct FileCase {
  const char* name;
  std::string text;
  const char* path;
};

// systemd's own hierarchy: the named one where mounted, else the unified one.
TEST(ServiceCgroupTest, PicksSystemdsHierarchyFromTheCgroupFile) {
  const FileCase cases[] = {
      {"unified", "0::/system.slice/a.service\n", "/system.slice/a.service"},
      {"hybrid",
       "12:pids:/system.slice/a.service\n"
       "1:name=systemd:/system.slice/a.service\n0::/other\n",
       "/system.slice/a.service"},
      {"legacy", "3:cpu,cpuacct:/\n1:name=systemd:/system.slice/b.service\n",
       "/system.slice/b.service"},
      {"colons in the path", "0::/a:b.slice/c:d.service\n",
       "/a:b.slice/c:d.service"},
      {"no final line feed", "0::/x.service", "/x.service"},
      {"controllers only", "4:memory:/system.slice/a.service\n", ""},
      {"empty", "", ""},
      {"garbage", "nonsense\n:\n", ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SystemdCgroupPath(c.text), c.path);
  }
}

}  // namespace
}  // namespace lazarix::posix

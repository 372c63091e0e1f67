// The Linux layer's process table: a start time read through a pid counts
// only while the pid still names the handle's process.
#include "platform/posix/pidfd_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/posix/process_by_number.h"

namespace lazarix::posix {
namespace {

// How the run inside the namespace ended; each setup failure has its own
// code so that a test that could not run says why.
enum Outcome {
  kRefused = 0,       // the recycled pid's time was not taken
  kTaken = 1,         // the stranger's start time was taken as the handle's
  kNoProc = 10,       // /proc could not be mounted for the namespace
  kNoOpen = 11,       // the first process could not be opened
  kNoFirstTime = 12,  // its start time could not be read while it ran
  kNoReuse = 13,      // the pid was not given out again
  kNoMaps = 14,       // the user namespace's identity maps were refused
  kNoFork = 15,
};

bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

pid_t Sleeper() {
  const pid_t pid = fork();
  if (pid == 0) {
    pause();
    _exit(0);
  }
  return pid;
}

// Runs as the first process of a fresh pid namespace with its own /proc,
// where the next pid can be chosen: opens a process, lets it be reaped,
// hands its pid to a stranger and asks for the handle's start time.
int RecycleInsideNamespace() {
  // Only /proc is made private: in a chroot the root is no mount point, and
  // its propagation cannot be changed.
  if (mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("proc", "/proc", "proc", 0, nullptr) != 0)
    return kNoProc;
  const pid_t first = Sleeper();
  if (first < 0) return kNoFork;
  ProcessTable table;
  int error = 0;
  const HANDLE handle = table.Open(static_cast<DWORD>(first), &error);
  if (handle == nullptr) return kNoOpen;
  if (!table.StartTime(handle)) return kNoFirstTime;

  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  if (!WriteFile("/proc/sys/kernel/ns_last_pid", std::to_string(first - 1)))
    return kNoReuse;
  const pid_t stranger = Sleeper();
  if (stranger != first) return kNoReuse;

  const bool taken = table.StartTime(handle).has_value();
  kill(stranger, SIGKILL);
  waitpid(stranger, nullptr, 0);
  return taken ? kTaken : kRefused;
}

// A user namespace makes the pid namespace available without privileges
// where the system allows it; the test fails, saying so, where it does not.
// Root needs none, and a chroot refuses one.
int InNewNamespaces() {
  const bool root = geteuid() == 0;
  const std::string uid = std::to_string(geteuid());
  const std::string gid = std::to_string(getegid());
  if (unshare((root ? 0 : CLONE_NEWUSER) | CLONE_NEWNS | CLONE_NEWPID) != 0)
    return -errno;
  if (!root && (!WriteFile("/proc/self/setgroups", "deny") ||
                !WriteFile("/proc/self/uid_map", "0 " + uid + " 1") ||
                !WriteFile("/proc/self/gid_map", "0 " + gid + " 1")))
    return kNoMaps;
  const pid_t init = fork();
  if (init < 0) return kNoFork;
  if (init == 0) _exit(RecycleInsideNamespace());
  int status = 0;
  if (waitpid(init, &status, 0) != init || !WIFEXITED(status)) return kNoFork;
  return WEXITSTATUS(status);
}

TEST(PidfdProcessTest, StartTimeOfARecycledPidIsRefused) {
  const pid_t helper = fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    const int outcome = InNewNamespaces();
    _exit(outcome < 0 ? 100 + (-outcome % 100) : outcome);
  }
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status));
  const int outcome = WEXITSTATUS(status);
  ASSERT_LT(outcome, 100) << "no user and pid namespace here: "
                          << std::strerror(outcome - 100);
  ASSERT_LT(outcome, 10) << "the scenario could not be set up (outcome "
                         << outcome << ")";
  EXPECT_EQ(outcome, kRefused)
      << "a start time was read for the process that took over the pid";
}

// Runs `look` in a child with no descriptor left to open, and returns the
// errno it reports.
template <typename Look>
int WithNoDescriptorLeft(Look look) {
  const pid_t child = fork();
  if (child == 0) {
    const int lowest_free = dup(0);
    close(lowest_free);
    const rlimit limit{static_cast<rlim_t>(lowest_free),
                       static_cast<rlim_t>(lowest_free)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(255);
    _exit(look());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only "no such process" means ended: a thread's number and a system that
// cannot open the process say so, by pidfd and by number alike.
TEST(PidfdProcessTest, OpenTellsWhyNothingWasOpened) {
  const pid_t reaped = Sleeper();
  kill(reaped, SIGKILL);
  waitpid(reaped, nullptr, 0);
  std::atomic<pid_t> thread_id{0};
  std::atomic<bool> done{false};
  std::thread thread([&] {
    thread_id = static_cast<pid_t>(syscall(SYS_gettid));
    while (!done) usleep(1000);
  });
  while (thread_id == 0) usleep(1000);
  const pid_t live = Sleeper();

  ProcessTable table;
  int error = 0;
  EXPECT_EQ(table.Open(static_cast<DWORD>(reaped), &error), nullptr);
  EXPECT_EQ(error, ESRCH);
  EXPECT_EQ(LookUpByNumber(reaped).error, ESRCH);
  EXPECT_EQ(table.Open(0, &error), nullptr);
  EXPECT_EQ(error, ESRCH);
  EXPECT_EQ(table.Open(static_cast<DWORD>(thread_id.load()), &error), nullptr);
  EXPECT_EQ(error, EINVAL);
  EXPECT_EQ(LookUpByNumber(thread_id).error, EINVAL);
  const HANDLE held = table.Open(static_cast<DWORD>(live), &error);
  EXPECT_NE(held, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(LookUpByNumber(live).error, 0);
  EXPECT_EQ(WithNoDescriptorLeft([&] {
              ProcessTable table_of_child;
              int child_error = 0;
              table_of_child.Open(static_cast<DWORD>(live), &child_error);
              return child_error;
            }),
            EMFILE);
  EXPECT_EQ(WithNoDescriptorLeft([&] { return LookUpByNumber(live).error; }),
            EMFILE);

  done = true;
  thread.join();
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
}

// Another user's process cannot be sent even signal 0 (EPERM), and yet it
// runs: its start time is read, by pidfd and by number, and it is not taken
// for ended. Needs root, to look as another user at a process of root's.
TEST(PidfdProcessTest, AnotherUsersProcessIsNotTakenForEnded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to look as another user";
  const pid_t other = Sleeper();
  ASSERT_GE(other, 0);
  const pid_t looker = fork();
  ASSERT_GE(looker, 0);
  if (looker == 0) {
    if (setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(10);
    if (kill(other, 0) == 0 || errno != EPERM) _exit(11);
    ProcessTable table;
    int error = 0;
    const HANDLE handle = table.Open(static_cast<DWORD>(other), &error);
    if (handle == nullptr) _exit(12);
    const std::optional<std::uint64_t> start = RunningStartTime(other);
    if (!start) _exit(13);
    if (table.StartTime(handle) != start) _exit(2);
    if (LookUpByNumber(other).error != 0) _exit(3);
    if (table.Wait(handle, 0) != WAIT_TIMEOUT) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(looker, &status, 0), looker);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  ASSERT_TRUE(WIFEXITED(status));
  const int outcome = WEXITSTATUS(status);
  ASSERT_LT(outcome, 10) << "the scenario could not be set up (outcome "
                         << outcome << ")";
  EXPECT_NE(outcome, 2) << "the start time of a running process was refused";
  EXPECT_NE(outcome, 3) << "the process held by number was taken for ended";
  EXPECT_NE(outcome, 4) << "the wait on a running process returned";
  EXPECT_EQ(outcome, 0);
}

}  // namespace
}  // namespace lazarix::posix

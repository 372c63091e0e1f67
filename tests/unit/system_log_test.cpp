// The system log's records, and its bound on a queue that is full.
#include "platform/posix/system_log.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace lazarix::posix {
namespace {

class SystemLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/lazarix-log-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    path_ = dir_ + "/log";
    log_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(log_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path_.c_str());
    ASSERT_EQ(bind(log_, reinterpret_cast<sockaddr*>(&address), sizeof address),
              0);
  }
  void TearDown() override {
    close(log_);
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string Receive() {
    char record[8192];
    const ssize_t size = recv(log_, record, sizeof record, MSG_DONTWAIT);
    return size < 0 ? std::string() : std::string(record, size);
  }
  std::string dir_;
  std::string path_;
  int log_ = -1;
};

TEST_F(SystemLogTest, WritesALineAsOneRecordWithoutTheProgramsName) {
  WriteSystemLog("lazarix: first\n\nsecond\n", path_.c_str());
  const std::string tail = "lazarix[" + std::to_string(getpid()) + "]: ";
  const std::string first = Receive();
  EXPECT_EQ(first.rfind("<11>", 0), 0u) << first;
  EXPECT_TRUE(first.ends_with(tail + "first")) << first;
  EXPECT_TRUE(Receive().ends_with(tail + "second"));
  EXPECT_EQ(Receive(), "");
}

// A reader that never reads: each record may wait, all of them together
// no longer than the bound, and then the writing gives up in silence.
TEST_F(SystemLogTest, AFullQueueHoldsTheWriterNoLongerThanTheBound) {
  const int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(filler, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path_.c_str());
  ASSERT_EQ(
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address),
      0);
  while (send(filler, "x", 1, MSG_DONTWAIT) == 1) {
  }
  ASSERT_EQ(errno, EAGAIN);
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  WriteSystemLog("one\ntwo\nthree\n", path_.c_str());
  clock_gettime(CLOCK_MONOTONIC, &end);
  const long long ms = (end.tv_sec - start.tv_sec) * 1000LL +
                       (end.tv_nsec - start.tv_nsec) / 1000000;
  // The bound, with room for a busy machine, far below "forever".
  EXPECT_LT(ms, kSystemLogBoundMs + 2000);
  close(filler);
}

}  // namespace
}  // namespace lazarix::posix

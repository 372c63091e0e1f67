// Opening a path that no symbolic link may redirect, by openat2 and by the
// walk used where the kernel lacks it.
#include "platform/posix/no_link_open.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace lazarix::posix {
namespace {

class NoLinkOpenTest : public ::testing::TestWithParam<LinkFreeWay> {
 protected:
  // Lays out real as a folder, link as a link to that folder, and real/final as a link to the
  // relative name "target", which does not exist.
  void SetUp() override {
    char name[] = "/tmp/lazarix-no-link-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    ASSERT_EQ(mkdir((dir_ + "/real").c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir_ + "/real").c_str(), (dir_ + "/link").c_str()), 0);
    ASSERT_EQ(symlink("target", (dir_ + "/real/final").c_str()), 0);
  }
  // Removes whatever either test may have created; entries that are absent simply fail to unlink
  // and are ignored.
  void TearDown() override {
    for (const char* name :
         {"/real/final", "/real/target", "/real/log", "/real/sub/log", "/link"})
      unlink((dir_ + name).c_str());
    rmdir((dir_ + "/real/sub").c_str());
    rmdir((dir_ + "/real").c_str());
    rmdir(dir_.c_str());
  }
  // O_CREAT makes a successful open create the file, which Exists can then see.
  int Open(const std::string& path) {
    return OpenWithoutLinks(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600,
                            GetParam());
  }
  // lstat looks at a link itself, not at where it points.
  bool Exists(const std::string& name) {
    struct stat status;
    return lstat((dir_ + name).c_str(), &status) == 0;
  }
  std::string dir_;
};

TEST_P(NoLinkOpenTest, OpensAPathWithoutLinks) {
  ASSERT_EQ(mkdir((dir_ + "/real/sub").c_str(), 0700), 0);
  // A doubled slash, "." and ".." are accepted; only links are refused.
  for (const std::string& path :
       {dir_ + "/real/log", dir_ + "//real/./sub/../sub/log"}) {
    const int fd = Open(path);
    EXPECT_GE(fd, 0) << path << ": errno " << errno;
    if (fd >= 0) close(fd);
  }
  EXPECT_TRUE(Exists("/real/sub/log"));
}

TEST_P(NoLinkOpenTest, RefusesALinkInAnyComponent) {
  // A linked folder on the way, and a link at the end.
  for (const std::string& path : {dir_ + "/link/log", dir_ + "/real/final"}) {
    const int fd = Open(path);
    EXPECT_LT(fd, 0) << path;
    if (fd >= 0) close(fd);
  }
  // Nothing was created through either link: neither real/log through the linked folder, nor
  // real/target through final.
  EXPECT_FALSE(Exists("/real/log"));
  EXPECT_FALSE(Exists("/real/target"));
}

INSTANTIATE_TEST_SUITE_P(Ways, NoLinkOpenTest,
                         ::testing::Values(LinkFreeWay::kOpenat2,
                                           LinkFreeWay::kWalk));

}  // namespace
}  // namespace lazarix::posix

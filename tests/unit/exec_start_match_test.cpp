// When a launch is the service's own ExecStart=: one command, the same file
// after links, the same words after the first, and nothing the manager
// would still change.
#include "platform/posix/exec_start_match.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace lazarix::posix {
namespace {

class ExecStartMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/lazarix-exec-start.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    app_ = dir_ + "/app";
    other_ = dir_ + "/other";
    link_ = dir_ + "/current";
    for (const std::string& file : {app_, other_}) {
      FILE* f = fopen(file.c_str(), "w");
      ASSERT_NE(f, nullptr);
      fclose(f);
    }
    ASSERT_EQ(symlink("app", link_.c_str()), 0);
  }
  void TearDown() override {
    for (const std::string& file : {link_, app_, other_}) unlink(file.c_str());
    rmdir(dir_.c_str());
  }

  std::string dir_, app_, other_, link_;
};

TEST_F(ExecStartMatchTest, ComparesTheFileAndTheWordsAfterTheFirst) {
  struct Case {
    std::vector<ExecCommand> exec_start;
    std::string file;
    std::vector<std::string> words;
    const char* difference;
  };
  const std::vector<std::string> words = {"./app", "--port", "80"};
  const ExecCommand plain{app_, {app_, "--port", "80"}};
  const Case cases[] = {
      {{plain}, app_, words, ""},
      // The same file through a link, either way round.
      {{plain}, link_, words, ""},
      {{{link_, {link_, "--port", "80"}}}, app_, words, ""},
      {{plain}, other_, words, "its ExecStart= starts another file"},
      {{plain}, app_, {"./app", "--port", "81"}, "the words differ"},
      {{plain}, app_, {"./app", "--port"}, "the words differ"},
      {{plain}, app_, {"./app", "--port", "80", "x"}, "the words differ"},
      // What the manager expands or renames before it starts.
      {{{app_, {app_, "--port", "$PORT"}}},
       app_,
       {"./app", "--port", "$PORT"},
       "its ExecStart= has a variable the manager expands"},
      {{{app_, {app_, "${ARGS}"}}},
       app_,
       {"./app", "${ARGS}"},
       "its ExecStart= has a variable the manager expands"},
      {{{app_, {"app", "--port", "80"}}},
       app_,
       words,
       "its ExecStart= starts its file under another name (a bare name or "
       "'@')"},
      {{}, app_, words, "it has 0 ExecStart= commands"},
      {{plain, plain}, app_, words, "it has 2 ExecStart= commands"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExecStartDifference(c.exec_start, c.file, c.words), c.difference)
        << c.file << " " << ::testing::PrintToString(c.words);
  }
}

}  // namespace
}  // namespace lazarix::posix

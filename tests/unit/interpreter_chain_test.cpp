// The "#!" line as the kernel reads it.
#include "platform/posix/interpreter_chain.h"

#include <gtest/gtest.h>

#include <string>

namespace lazarix::posix {
namespace {

using Kind = Interpreter::Kind;

TEST(InterpreterChainTest, ReadsTheScriptLineAsTheKernelDoes) {
  const std::string long_name = "#!/" + std::string(300, 'a');
  const struct {
    std::string head;
    Kind kind;
    std::string path;
  } cases[] = {
      {"#!/bin/sh\n", Kind::kScript, "/bin/sh"},
      // A carriage return is part of the name.
      {"#!/bin/sh\r\n", Kind::kScript, "/bin/sh\r"},
      // Blanks around the name; what follows a blank is its argument.
      {"#! \t/bin/sh -e \n", Kind::kScript, "/bin/sh"},
      {"#!/usr/bin/env\tpython3\n", Kind::kScript, "/usr/bin/env"},
      // No line end: the file's end (zeros in the kernel's buffer) ends it.
      {"#!/bin/sh", Kind::kScript, "/bin/sh"},
      // A name that runs past the 256 bytes read was cut: refused.
      {long_name, Kind::kMalformed, ""},
      {"#!\n", Kind::kMalformed, ""},
      {"#!   \n", Kind::kMalformed, ""},
      // Nothing but zeros after "#!": the kernel looks for an empty name.
      {"#!", Kind::kScript, ""},
      {"#/bin/sh\n", Kind::kNone, ""},
      {"echo hi\n", Kind::kNone, ""},
  };
  for (const auto& c : cases) {
    const Interpreter found = ParseScriptLine(c.head);
    EXPECT_EQ(found.kind, c.kind) << c.head;
    EXPECT_EQ(found.path, c.path) << c.head;
  }
}

// A line end within the 256 bytes makes a long line whole again.
TEST(InterpreterChainTest, ALineEndWithinTheBufferEndsTheName) {
  const std::string head = "#!/bin/sh " + std::string(300, 'x') + "\n";
  const Interpreter found = ParseScriptLine(head);
  EXPECT_EQ(found.kind, Kind::kScript);
  EXPECT_EQ(found.path, "/bin/sh");
}

}  // namespace
}  // namespace lazarix::posix

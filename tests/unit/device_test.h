// Fixture for tests that run the program on the simulated device: checks on
// teardown that every handle was closed exactly once, every interface
// released and touch input left enabled.
#ifndef LAZARIX_TESTS_UNIT_DEVICE_TEST_H_
#define LAZARIX_TESTS_UNIT_DEVICE_TEST_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "platform/simulated/simulated_platform.h"

namespace lazarix {

// Entries of `platform`'s journal that start with `prefix`.
inline std::vector<std::string> JournalCalls(
    const simulated::SimulatedPlatform& platform, const std::string& prefix) {
  std::vector<std::string> calls;
  for (const std::string& entry : platform.journal()) {
    if (entry.rfind(prefix, 0) == 0) calls.push_back(entry);
  }
  return calls;
}

// Runs the program on a platform of the test's own and checks there and
// then what the fixture checks of its device at teardown, and the exit code.
inline void ExpectRun(simulated::SimulatedPlatform& platform,
                      const char16_t* command_line, int exit_code) {
  SCOPED_TRACE(simulated::Narrow(command_line));
  EXPECT_EQ(lazarix::Run(platform, command_line), exit_code);
  EXPECT_THAT(platform.Problems(), ::testing::IsEmpty());
}

class DeviceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_THAT(device.Problems(), ::testing::IsEmpty());
  }

  int RunWith(const char16_t* command_line) {
    return lazarix::Run(device, command_line);
  }

  const std::vector<std::string>& Journal() const { return device.journal(); }

  // Journal entries that start with `prefix`.
  std::vector<std::string> Calls(const std::string& prefix) const {
    return JournalCalls(device, prefix);
  }

  simulated::SimulatedPlatform device;
};

}  // namespace lazarix

#endif  // LAZARIX_TESTS_UNIT_DEVICE_TEST_H_

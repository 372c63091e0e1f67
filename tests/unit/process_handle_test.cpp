// The process handle owner closes exactly once, whatever moves it.
#include "relaunch/process_handle.h"

#include "tests/unit/device_test.h"

namespace lazarix {
namespace {

class ProcessHandleTest : public DeviceTest {};

TEST_F(ProcessHandleTest, MovesKeepASingleOwner) {
  device.ProcessNeverEnds(1);
  device.ProcessNeverEnds(2);
  {
    ProcessHandle first = ProcessHandle::Open(device, 1);
    ProcessHandle moved(std::move(first));
    EXPECT_FALSE(first);
    ProcessHandle second = ProcessHandle::Open(device, 2);
    second = std::move(moved);  // closes the second process's handle
    EXPECT_TRUE(second);
    ProcessHandle empty(device);
    EXPECT_FALSE(empty.Wait(0));
  }
  EXPECT_EQ(Calls("CloseHandle").size(), 2u);
}

TEST_F(ProcessHandleTest, AdoptReplacesAndReleaseGivesUp) {
  device.ProcessNeverEnds(1);
  device.ProcessNeverEnds(2);
  ProcessHandle process = ProcessHandle::Open(device, 1);
  HANDLE other = device.OpenProcess(0, FALSE, 2);
  process.Adopt(other);
  EXPECT_EQ(process.get(), other);
  HANDLE released = process.release();
  EXPECT_FALSE(process);
  device.CloseHandle(released);
  EXPECT_EQ(Calls("CloseHandle").size(), 2u);
}

}  // namespace
}  // namespace lazarix

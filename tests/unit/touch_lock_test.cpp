// The touch lock: held over the shutdown wait only, and always given back
// before anything else happens.
#include "relaunch/touch_lock.h"

#include "tests/unit/device_test.h"

namespace lazarix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test in this fixture runs on a device that has the touch lock component installed, so the
// creation call made for -d succeeds and yields an ITouchLock.
class TouchLockTest : public DeviceTest {
 protected:
  void SetUp() override { device.InstallTouchLock(); }
};

// Process 5 ends at 10 ms, well inside the wait. Without -d there is no call starting with "Co"
// and no ITouchLock call at all, even though the component is installed.
TEST_F(TouchLockTest, NoComCallWithoutD) {
  device.ProcessEndsAfter(5, 10);
  EXPECT_EQ(RunWith(u"-p 5 -x app.exe -c dir"), 0);
  EXPECT_THAT(Calls("Co"), IsEmpty());
  EXPECT_THAT(Calls("ITouchLock"), IsEmpty());
}

// Process 5 never ends, so the 2000 ms wait times out and -f terminates it. EnableTouch and
// Release come only after the second wait and the CloseHandle. They also come before the -c
// command runs through Cmd and before app.exe is launched.
TEST_F(TouchLockTest, HeldOverTheWaitAndTerminationOnly) {
  device.ProcessNeverEnds(5);
  EXPECT_EQ(RunWith(u"-p 5 -x app.exe -d -f -c dir"), 0);
  EXPECT_THAT(
      Journal(),
      ElementsAre(
          "CoCreateInstance(CLSID_TouchLock, null, 0x1, IID_ITouchLock) = 0x0",
          "ITouchLock::DisableTouch() = S_OK", "OpenProcess(0x0, 0, 5) = H1",
          "GetProcessTimes(H1) = 1", "GetProcessTimes(current process) = 1",
          "SignalArmed()",
          "WaitForSingleObject(H1, 2000) = WAIT_TIMEOUT at 2000 ms",
          "TerminateProcess(H1, 0x4D524554) = 1",
          // Touch stays disabled until the terminated process is gone.
          "WaitForSingleObject(H1, 5000) = WAIT_OBJECT_0 at 2000 ms",
          "CloseHandle(H1) = 1", "ITouchLock::EnableTouch() = S_OK",
          "ITouchLock::Release() = 0",
          "ShellExecuteEx(\"Cmd\", \"/c dir\", mask 0x40) = 1, process H2",
          "WaitForSingleObject(H2, INFINITE) = WAIT_OBJECT_0 at 2000 ms",
          "CloseHandle(H2) = 1",
          "ShellExecuteEx(\"app.exe\", \"\", mask 0x0) = 1"));
}

// Without -f the surviving process is not terminated, and the run exits with 1. Touch is still
// enabled and the component released right after the handle is closed, before the message box.
TEST_F(TouchLockTest, EnabledBeforeTheErrorBox) {
  device.ProcessNeverEnds(5);
  EXPECT_EQ(RunWith(u"-p 5 -x app.exe -d"), 1);
  EXPECT_THAT(
      Journal(),
      ElementsAre(
          ::testing::StartsWith("CoCreateInstance"),
          "ITouchLock::DisableTouch() = S_OK", "OpenProcess(0x0, 0, 5) = H1",
          "GetProcessTimes(H1) = 1", "GetProcessTimes(current process) = 1",
          "SignalArmed()", ::testing::StartsWith("WaitForSingleObject(H1"),
          "CloseHandle(H1) = 1", "ITouchLock::EnableTouch() = S_OK",
          "ITouchLock::Release() = 0", ::testing::StartsWith("MessageBox")));
}

// No end is set for process 5, so OpenProcess returns null. No GetProcessTimes or wait is
// journalled, and EnableTouch follows SignalArmed directly.
TEST_F(TouchLockTest, NoWaitBetweenDisableAndEnableWhenNothingToWaitFor) {
  EXPECT_EQ(RunWith(u"-p 5 -x app.exe -d"), 0);
  EXPECT_THAT(Journal(),
              ElementsAre(::testing::StartsWith("CoCreateInstance"),
                          "ITouchLock::DisableTouch() = S_OK",
                          "OpenProcess(0x0, 0, 5) = null", "SignalArmed()",
                          "ITouchLock::EnableTouch() = S_OK",
                          "ITouchLock::Release() = 0",
                          ::testing::StartsWith("ShellExecuteEx")));
}

// Uses plain devices without the component, so creation fails with the class-not-registered code
// 0x80040154. After that one call, a -d run journals exactly what a run without -d does, and it
// exits with 0.
TEST(TouchLockAbsentTest, WithoutTheComponentDChangesNothing) {
  simulated::SimulatedPlatform with_d;
  simulated::SimulatedPlatform without_d;
  with_d.ProcessEndsAfter(5, 10);
  without_d.ProcessEndsAfter(5, 10);
  ExpectRun(with_d, u"-p 5 -x app.exe -d", 0);
  ExpectRun(without_d, u"-p 5 -x app.exe", 0);
  std::vector<std::string> journal = with_d.journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.front(),
            "CoCreateInstance(CLSID_TouchLock, null, 0x1, IID_ITouchLock) = "
            "0x80040154");
  // Only the failed creation is dropped, so every later call must match the run without -d in
  // number and order.
  journal.erase(journal.begin());
  EXPECT_EQ(journal, without_d.journal());
}

// Two Acquire calls on one lock create two components. Each is disabled once and enabled once: the
// second Acquire gives back the first component, and leaving the scope gives back the second.
TEST_F(TouchLockTest, AcquiringAgainGivesBackWhatItHeld) {
  {
    TouchLock lock(device);
    lock.Acquire(CLSID_TouchLock);
    lock.Acquire(CLSID_TouchLock);
  }
  ASSERT_EQ(device.touch_locks().size(), 2u);
  for (const auto& component : device.touch_locks()) {
    EXPECT_EQ(component->disables(), 1);
    EXPECT_EQ(component->enables(), 1);
  }
}

}  // namespace
}  // namespace lazarix

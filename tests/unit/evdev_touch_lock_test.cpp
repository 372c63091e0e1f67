// Which input devices the Linux touch lock takes: touchscreens only.
#include "platform/posix/evdev_touch_lock.h"

#include <gtest/gtest.h>

namespace lazarix::posix {
namespace {

struct DeviceCase {
  const char* name;
  InputTraits traits;
  bool grabbed;
};

TEST(EvdevTouchLockTest, TakesDirectTouchDevicesOnly) {
  // Fields: direct, pointer, position, mt_position.
  const DeviceCase cases[] = {
      {"multitouch screen", {true, false, true, true}, true},
      {"single-touch screen", {true, false, true, false}, true},
      // Older drivers leave the property unset; the axes tell.
      {"screen without the property", {false, false, true, true}, true},
      {"touchpad", {false, true, true, true}, false},
      {"touchpad marked direct as well", {true, true, true, true}, false},
      {"keyboard", {false, false, false, false}, false},
      {"mouse", {false, false, false, false}, false},
      {"joystick", {false, false, true, false}, false},
      // Direct but reporting no position, such as buttons beside a screen.
      {"direct without positions", {true, false, false, false}, false},
  };
  for (const DeviceCase& c : cases)
    EXPECT_EQ(IsDirectTouch(c.traits), c.grabbed) << c.name;
}

TEST(EvdevTouchLockTest, RefusesOtherInterfacesWithoutOpeningAnything) {
  const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  void* object = &object;
  EXPECT_EQ(CreateEvdevTouchLock(other, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
}  // namespace lazarix::posix

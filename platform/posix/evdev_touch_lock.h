// The touch-lock component on Linux: an ITouchLock over the direct-touch
// input devices, reached through the seam's CoCreateInstance.
//
// DisableTouch grabs (EVIOCGRAB) every touchscreen this component opened, so
// that no other reader of the device, the display server included, receives
// its events; EnableTouch releases them. Disables nest: the grab is taken by
// the first and released by the matching last enable. Keyboards, mice and
// touchpads are never opened for long and never grabbed.
//
// The devices are opened when the component is created, read-only and
// close-on-exec, so neither the command interpreter nor the successor
// inherits them, and they are closed when the last reference is released.
// A grab belongs to its open file: if the program dies, the kernel closes
// the descriptors and the touchscreen works again.
#ifndef LAZARIX_PLATFORM_POSIX_EVDEV_TOUCH_LOCK_H_
#define LAZARIX_PLATFORM_POSIX_EVDEV_TOUCH_LOCK_H_

#include "platform/platform.h"
#include "platform/touch_lock_component.h"

namespace lazarix::posix {

// What an input device reports about itself, as far as the choice needs.
struct InputTraits {
  bool direct = false;       // INPUT_PROP_DIRECT: input lands where it is shown
  bool pointer = false;      // INPUT_PROP_POINTER: moves a pointer (touchpads)
  bool position = false;     // ABS_X and ABS_Y
  bool mt_position = false;  // ABS_MT_POSITION_X and ABS_MT_POSITION_Y
};

// A direct-touch device: one that touches the screen where it is pressed,
// marked direct or carrying multitouch positions, and reporting positions at
// all; never one that drives a pointer.
bool IsDirectTouch(const InputTraits& traits);

// CoCreateInstance for the touch-lock class: S_OK with the component in
// `*object` when at least one direct-touch device under /dev/input could be
// opened; REGDB_E_CLASSNOTREG when none could, as on a device without the
// component; E_NOINTERFACE for any interface but ITouchLock and IUnknown.
HRESULT CreateEvdevTouchLock(const GUID& interface_id, void** object);

}  // namespace lazarix::posix

#endif  // LAZARIX_PLATFORM_POSIX_EVDEV_TOUCH_LOCK_H_

#include "platform/posix/evdev_touch_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace lazarix::posix {
namespace {

constexpr char kInputDirectory[] = "/dev/input";
// More touchscreens than any device carries; the rest would go ungrabbed.
constexpr int kMaxDevices = 32;
constexpr GUID kIID_IUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);

bool HasBit(const unsigned char* bits, unsigned bit) {
  return (bits[bit / 8] >> (bit % 8)) & 1;
}

InputTraits ReadTraits(int fd) {
  unsigned char props[INPUT_PROP_CNT / 8 + 1] = {};
  unsigned char axes[ABS_CNT / 8 + 1] = {};
  InputTraits traits;
  if (ioctl(fd, EVIOCGPROP(sizeof props), props) >= 0) {
    traits.direct = HasBit(props, INPUT_PROP_DIRECT);
    traits.pointer = HasBit(props, INPUT_PROP_POINTER);
  }
  if (ioctl(fd, EVIOCGBIT(EV_ABS, sizeof axes), axes) >= 0) {
    traits.position = HasBit(axes, ABS_X) && HasBit(axes, ABS_Y);
    traits.mt_position =
        HasBit(axes, ABS_MT_POSITION_X) && HasBit(axes, ABS_MT_POSITION_Y);
  }
  return traits;
}

bool IsEventNode(const char* name) {
  if (std::strncmp(name, "event", 5) != 0 || name[5] == '\0') return false;
  for (const char* c = name + 5; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

class EvdevTouchLock final : public ITouchLock {
 public:
  // Null when no direct-touch device could be opened.
  static EvdevTouchLock* Open();

  EvdevTouchLock(const EvdevTouchLock&) = delete;
  EvdevTouchLock& operator=(const EvdevTouchLock&) = delete;

  HRESULT LAZARIX_COMCALL QueryInterface(const GUID& iid,
                                         void** object) override;
  ULONG LAZARIX_COMCALL AddRef() override;
  ULONG LAZARIX_COMCALL Release() override;
  HRESULT LAZARIX_COMCALL Reserved() override;
  HRESULT LAZARIX_COMCALL EnableTouch() override;
  HRESULT LAZARIX_COMCALL DisableTouch() override;

 private:
  EvdevTouchLock() = default;
  // Closing a device also ends a grab still held on it.
  ~EvdevTouchLock();

  // Grabs (1) or releases (0) every device; true when any one took it.
  bool GrabAll(int grab);

  int devices_[kMaxDevices];
  int device_count_ = 0;
  ULONG references_ = 1;  // the creator's
  // Disables not yet matched by an enable; the grab is held while above 0.
  int disables_ = 0;
};

EvdevTouchLock* EvdevTouchLock::Open() {
  DIR* listing = opendir(kInputDirectory);
  if (listing == nullptr) return nullptr;
  EvdevTouchLock* lock = new (std::nothrow) EvdevTouchLock();
  if (lock == nullptr) {
    closedir(listing);
    return nullptr;
  }
  const int directory = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    if (lock->device_count_ == kMaxDevices) break;
    if (!IsEventNode(entry->d_name)) continue;
    // Close-on-exec: neither the interpreter nor the successor may hold a
    // grab, and inherited descriptors are told from the program's own by it.
    const int fd =
        openat(directory, entry->d_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;  // no permission, or gone since the listing
    if (IsDirectTouch(ReadTraits(fd)))
      lock->devices_[lock->device_count_++] = fd;
    else
      close(fd);
  }
  closedir(listing);
  if (lock->device_count_ == 0) {
    lock->Release();
    return nullptr;
  }
  return lock;
}

EvdevTouchLock::~EvdevTouchLock() {
  for (int i = 0; i < device_count_; ++i) close(devices_[i]);
}

bool EvdevTouchLock::GrabAll(int grab) {
  bool any = false;
  for (int i = 0; i < device_count_; ++i) {
    // A device grabbed by another reader refuses; the others still count.
    if (ioctl(devices_[i], EVIOCGRAB, grab) == 0) any = true;
  }
  return any;
}

HRESULT LAZARIX_COMCALL EvdevTouchLock::QueryInterface(const GUID& iid,
                                                       void** object) {
  if (object == nullptr) return E_FAIL;
  if (iid == IID_ITouchLock || iid == kIID_IUnknown) {
    AddRef();
    *object = static_cast<ITouchLock*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG LAZARIX_COMCALL EvdevTouchLock::AddRef() { return ++references_; }

ULONG LAZARIX_COMCALL EvdevTouchLock::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT LAZARIX_COMCALL EvdevTouchLock::Reserved() { return E_NOTIMPL; }

HRESULT LAZARIX_COMCALL EvdevTouchLock::DisableTouch() {
  if (disables_++ > 0) return S_OK;  // already held by an outer disable
  return GrabAll(1) ? S_OK : E_FAIL;
}

HRESULT LAZARIX_COMCALL EvdevTouchLock::EnableTouch() {
  // An enable without a disable changes nothing, so it cannot end the grab
  // of a disable still outstanding.
  if (disables_ == 0) return S_OK;
  if (--disables_ > 0) return S_OK;
  GrabAll(0);
  return S_OK;
}

}  // namespace

bool IsDirectTouch(const InputTraits& traits) {
  if (traits.pointer) return false;
  return (traits.direct && (traits.position || traits.mt_position)) ||
         traits.mt_position;
}

HRESULT CreateEvdevTouchLock(const GUID& interface_id, void** object) {
  if (object == nullptr) return E_FAIL;
  *object = nullptr;
  if (!(interface_id == IID_ITouchLock || interface_id == kIID_IUnknown))
    return E_NOINTERFACE;
  EvdevTouchLock* lock = EvdevTouchLock::Open();
  if (lock == nullptr) return REGDB_E_CLASSNOTREG;
  *object = static_cast<ITouchLock*>(lock);
  return S_OK;
}

}  // namespace lazarix::posix

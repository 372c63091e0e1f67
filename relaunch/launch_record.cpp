#include "relaunch/launch_record.h"

namespace lazarix {

LaunchRecord::LaunchRecord(LPCWSTR file, LPCWSTR parameters,
                           bool allow_error_ui)
    : info_{} {
  // The platform's own record size: 60 bytes on 32-bit devices.
  info_.cbSize = sizeof(SHELLEXECUTEINFO);
  info_.fMask = allow_error_ui ? 0 : SEE_MASK_FLAG_NO_UI;
  info_.lpVerb = u"Open";
  info_.lpFile = file;
  info_.lpParameters = parameters != nullptr ? parameters : u"";
  info_.lpDirectory = u"";
  info_.nShow = SW_SHOWNORMAL;
}

bool LaunchRecord::Launch(Platform& platform) {
  return platform.ShellExecuteEx(&info_) != FALSE;
}

}  // namespace lazarix

// LaunchRecord: one shell launch record, composed for a file and its
// parameters.
//
// The record points at the caller's texts, which must outlive the launch.
// No pointer in it is ever null: empty texts are passed as empty texts.
#ifndef LAZARIX_RELAUNCH_LAUNCH_RECORD_H_
#define LAZARIX_RELAUNCH_LAUNCH_RECORD_H_

#include "platform/platform.h"

namespace lazarix {

class LaunchRecord {
 public:
  // `allow_error_ui` lets the shell tell the user about a failed launch.
  LaunchRecord(LPCWSTR file, LPCWSTR parameters, bool allow_error_ui);

  SHELLEXECUTEINFO& info() { return info_; }
  const SHELLEXECUTEINFO& info() const { return info_; }

  // True when the shell accepted the launch. Afterwards info().hProcess holds
  // the new process's handle only when the mask asked for it; the caller then
  // owns that handle.
  bool Launch(Platform& platform);

 private:
  SHELLEXECUTEINFO info_;
};

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_LAUNCH_RECORD_H_

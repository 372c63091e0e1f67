// StepLog: one line per step of a relaunch, through the platform's log, for
// a caller who must find out later what happened. Asks the platform once
// whether there is a log; without one, nothing is composed or written.
#ifndef LAZARIX_RELAUNCH_STEP_LOG_H_
#define LAZARIX_RELAUNCH_STEP_LOG_H_

#include "options/text_builder.h"
#include "platform/platform.h"

namespace lazarix {

class StepLog {
 public:
  explicit StepLog(Platform& platform)
      : platform_(platform), enabled_(platform.LogEnabled() != FALSE) {}
  StepLog(const StepLog&) = delete;
  StepLog& operator=(const StepLog&) = delete;

  bool enabled() const { return enabled_; }
  // The line being composed, used only when enabled.
  TextBuilder& line() { return line_; }
  // Writes the line composed in line() and empties it.
  void Write();

 private:
  Platform& platform_;
  const bool enabled_;
  TextBuilder line_;
};

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_STEP_LOG_H_

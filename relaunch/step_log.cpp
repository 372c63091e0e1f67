/*
 * Hands the composed line to the platform's log, then empties it.
 */
#include "relaunch/step_log.h"

namespace lazarix {

void StepLog::Write() {
  const WideText text = line_.Take();
  if (enabled_) platform_.WriteLog(text.c_str());
}

}  // namespace lazarix

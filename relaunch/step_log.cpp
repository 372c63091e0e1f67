#include "relaunch/step_log.h"

namespace lazarix {

void StepLog::Write(TextBuilder& line) {
  const WideText text = line.Take();
  if (enabled_) platform_.WriteLog(text.c_str());
}

}  // namespace lazarix

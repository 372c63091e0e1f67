#include "platform/posix/previous_process.h"

#include <stdlib.h>

#include <string>

namespace lazarix::posix {

void NamePreviousProcess(unsigned long process_id) {
  // Without memory for it the new instance is merely not told.
  setenv(kPreviousVariable, std::to_string(process_id).c_str(), 1);
}

}  // namespace lazarix::posix

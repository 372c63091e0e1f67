/*
 * LaunchPlan keeps each text with a trailing zero, so View and Text can hand it out. parameters
 * cuts the line after the interpreter's quoted path.
 */
#include "platform/launch_plan.h"

namespace lazarix {

std::u16string_view LaunchPlan::parameters() const {
  const std::u16string_view whole = View(line_);
  // The line starts with the interpreter's path in quotation marks.
  const std::size_t after = View(program_).size() + 2;
  if (after > whole.size()) return {};
  return {whole.data() + after, whole.size() - after};
}

const LaunchRefusal* LaunchPlan::WordRefusal() const {
  for (std::size_t i = 0; i < refusals_.size(); ++i) {
    const std::size_t word = refusals_[i].word;
    if (word != 0 && word != RefusedLine) return &refusals_[i];
  }
  return nullptr;
}

void LaunchPlan::AddRefusal(std::size_t word, const char* reason) {
  const std::size_t count = refusals_.size();
  refusals_.Resize(count + 1);
  refusals_[count] = LaunchRefusal{word, reason};
}

void LaunchPlan::Copy(OwnedArray<char16_t>& to, std::u16string_view text) {
  to.Resize(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) to[i] = text[i];
  to[text.size()] = 0;
}

}  // namespace lazarix

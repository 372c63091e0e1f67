#include "platform/win32/batch_command_line.h"

#include <utility>

namespace lazarix {
namespace {

constexpr std::u16string_view kSwitches = u" /d /v:off /s /c \"";

bool PassesBare(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
      (c >= u'0' && c <= u'9'))
    return true;
  return std::u16string_view(u"-_.:\\/+~!#$'@[]{}*?").find(c) !=
         std::u16string_view::npos;
}

bool NeedsQuotes(std::u16string_view word) {
  if (word.empty()) return true;
  for (const char16_t c : word) {
    if (!PassesBare(c)) return true;
  }
  return false;
}

// Counts the characters put, and writes them when there is somewhere to.
class LineWriter {
 public:
  explicit LineWriter(char16_t* out) : out_(out) {}
  void Put(char16_t c) {
    if (out_ != nullptr) out_[length_] = c;
    ++length_;
  }
  void Put(std::u16string_view text) {
    for (const char16_t c : text) Put(c);
  }
  std::size_t Finish() {
    if (out_ != nullptr) out_[length_] = 0;
    return length_;
  }

 private:
  char16_t* out_;
  std::size_t length_ = 0;
};

char16_t Lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EndsWith(std::u16string_view name, std::u16string_view extension) {
  if (name.size() < extension.size()) return false;
  const std::u16string_view end = name.substr(name.size() - extension.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (Lower(end[i]) != extension[i]) return false;
  }
  return true;
}

}  // namespace

bool NamesBatchFile(std::u16string_view name) {
  return EndsWith(name, u".bat") || EndsWith(name, u".cmd");
}

BatchRefusal RefuseBatchWord(std::u16string_view word) {
  for (const char16_t c : word) {
    if (c == u'"') return BatchRefusal::kQuote;
    if (c == u'%') return BatchRefusal::kPercent;
    if ((c < 0x20 && c != u'\t') || c == 0x7F) return BatchRefusal::kControl;
  }
  return BatchRefusal::kNone;
}

const char* BatchRefusalReason(BatchRefusal refusal) {
  switch (refusal) {
    case BatchRefusal::kNone:
      break;
    case BatchRefusal::kQuote:
      return "holds a quotation mark, which cmd pairs with others instead of "
             "passing it";
    case BatchRefusal::kPercent:
      return "holds '%', which cmd expands";
    case BatchRefusal::kControl:
      return "holds a line break or another control character, where cmd "
             "ends or changes the line";
    case BatchRefusal::kTooLong:
      return "makes the command line longer than the 8191 characters cmd "
             "reads";
  }
  return "";
}

std::size_t BatchCommandLine(std::u16string_view interpreter,
                             std::u16string_view batch,
                             const char16_t* const* words, std::size_t count,
                             char16_t* out) {
  LineWriter line(out);
  line.Put(u'"');
  line.Put(interpreter);
  line.Put(u'"');
  line.Put(kSwitches);
  line.Put(u'"');
  line.Put(batch);
  line.Put(u'"');
  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string_view word(words[i]);
    line.Put(u' ');
    if (!NeedsQuotes(word)) {
      line.Put(word);
      continue;
    }
    line.Put(u'"');
    line.Put(word);
    line.Put(u'"');
  }
  line.Put(u'"');
  return line.Finish();
}

bool PlanBatchLaunch(std::u16string_view interpreter, std::u16string_view batch,
                     const char16_t* const* words, std::size_t count,
                     LaunchPlan& plan) {
  plan.set_way(LaunchWay::kThroughCmd);
  plan.SetProgram(interpreter);
  bool refused = false;
  for (std::size_t i = 0; i < count; ++i) {
    const BatchRefusal refusal = RefuseBatchWord(words[i]);
    if (refusal == BatchRefusal::kNone) continue;
    plan.AddRefusal(i + 1, BatchRefusalReason(refusal));
    refused = true;
  }
  if (const BatchRefusal refusal = RefuseBatchWord(batch);
      refusal != BatchRefusal::kNone) {
    plan.AddRefusal(0, BatchRefusalReason(refusal));
    refused = true;
  }
  if (refused) return false;
  const std::size_t length =
      BatchCommandLine(interpreter, batch, words, count, nullptr);
  OwnedArray<char16_t> line(length + 1);
  BatchCommandLine(interpreter, batch, words, count, line.data());
  plan.SetLine(std::move(line));
  if (length <= BatchLineLimit) return true;
  plan.AddRefusal(RefusedLine, BatchRefusalReason(BatchRefusal::kTooLong));
  return false;
}

}  // namespace lazarix

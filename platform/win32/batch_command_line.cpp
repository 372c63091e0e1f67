#include "platform/win32/batch_command_line.h"

#include <utility>

namespace lazarix {
namespace {

// The final quotation mark opens the outer pair that /s removes; BatchCommandLine closes it after
// the last word.
constexpr std::u16string_view kSwitches = u" /d /e:on /v:off /s /c \"";
// The longest path a program that is not aware of long paths opens, its
// terminating zero included.
constexpr std::size_t kMaxPath = 260;

bool PassesBare(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
      (c >= u'0' && c <= u'9'))
    return true;
  // '!' may pass bare only because /v:off keeps delayed expansion off.
  return std::u16string_view(u"-_.:\\/+~!#$'@[]{}*?").find(c) !=
         std::u16string_view::npos;
}

bool NeedsQuotes(std::u16string_view word) {
  // An empty word is written as "" so that it still fills a parameter position.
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
    // With no buffer only the count grows, so the same building code can measure a line before its
    // memory exists.
    if (out_ != nullptr) out_[length_] = c;
    ++length_;
  }
  void Put(std::u16string_view text) {
    for (const char16_t c : text) Put(c);
  }
  std::size_t Finish() {
    // The zero goes at index length_, so a buffer must hold the length plus one.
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

// Only the name is lowered, so `extension` must be given in lower case; "RUN.BAT" matches ".bat".
bool EndsWith(std::u16string_view name, std::u16string_view extension) {
  if (name.size() < extension.size()) return false;
  const std::u16string_view end = name.substr(name.size() - extension.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (Lower(end[i]) != extension[i]) return false;
  }
  return true;
}

// `text` from `from` on, and its first `count` units: substr without its
// exception, which the Windows program does without.
std::u16string_view From(std::u16string_view text, std::size_t from) {
  return from < text.size()
             ? std::u16string_view(text.data() + from, text.size() - from)
             : std::u16string_view();
}
// A count past the end, such as npos from a failed find, yields the whole text.
std::u16string_view First(std::u16string_view text, std::size_t count) {
  return std::u16string_view(text.data(),
                             count < text.size() ? count : text.size());
}

bool StartsWith(std::u16string_view text, std::u16string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (Lower(text[i]) != Lower(start[i])) return false;
  }
  return true;
}

// CON, NUL, COM1 and the like, which a path without the prefix names in
// every folder, whatever the extension.
bool NamesDevice(std::u16string_view component) {
  // Everything from the first '.' on is dropped, so "nul.txt" tests as "nul"; exactly three units
  // are then required, so "console" is not taken for "con".
  const std::u16string_view base = First(component, component.find(u'.'));
  static constexpr std::u16string_view kNames[] = {u"con", u"prn", u"aux",
                                                   u"nul"};
  for (const std::u16string_view name : kNames) {
    if (base.size() == 3 && StartsWith(base, name)) return true;
  }
  // Only 1 to 9 may follow COM or LPT; "COM0" and "COM10" are ordinary names.
  return base.size() == 4 &&
         (StartsWith(base, u"com") || StartsWith(base, u"lpt")) &&
         base[3] >= u'1' && base[3] <= u'9';
}

// Whether `rest`, the part after a drive's "X:\" or a share's "\\", reads
// the same without the prefix as with it.
bool SameWithoutPrefix(std::u16string_view rest) {
  std::size_t start = 0;
  // Using <= lets the component after a trailing backslash, or an empty `rest`, be checked and
  // refused as empty; the loop ends once `start` passes the end.
  while (start <= rest.size()) {
    std::size_t end = rest.find(u'\\', start);
    if (end == std::u16string_view::npos) end = rest.size();
    const std::u16string_view component = First(From(rest, start), end - start);
    // A trailing '.' also covers "." and ".."; for "dir\run.bat" both "dir" and "run.bat" pass.
    if (component.empty() || component.back() == u'.' ||
        component.back() == u' ' || component.find(u'/') != component.npos ||
        NamesDevice(component))
      return false;
    start = end + 1;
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

bool BatchPathForCmd(std::u16string_view path, std::u16string_view& head,
                     std::u16string_view& rest, BatchRefusal& refusal) {
  head = {};
  rest = path;
  refusal = BatchRefusal::kNone;
  if (StartsWith(path, u"\\\\?\\") || StartsWith(path, u"\\\\.\\")) {
    const std::u16string_view inner = From(path, 4);
    // A drive is a letter, a colon and a backslash: "\\?\C:\x.bat" becomes an empty head and the
    // rest "C:\x.bat".
    const bool drive = inner.size() >= 3 && inner[1] == u':' &&
                       inner[2] == u'\\' &&
                       ((inner[0] >= u'a' && inner[0] <= u'z') ||
                        (inner[0] >= u'A' && inner[0] <= u'Z'));
    if (drive) {
      rest = inner;
      if (!SameWithoutPrefix(From(inner, 3))) refusal = BatchRefusal::kPath;
    } else if (StartsWith(inner, u"UNC\\")) {
      // "\\?\UNC\srv\share\x.bat" becomes head "\\" and rest "srv\share\x.bat"; the two are joined
      // only when the line is written.
      head = u"\\\\";
      rest = From(inner, 4);
      if (!SameWithoutPrefix(rest)) refusal = BatchRefusal::kPath;
    } else {
      refusal = BatchRefusal::kPath;
    }
    // The length is the path as cmd gets it: 259 units pass, 260 are refused.
    if (head.size() + rest.size() >= kMaxPath) refusal = BatchRefusal::kPath;
  }
  // The character checks cover the whole path, prefix included, and run only when the path is not
  // already refused, so kPath takes precedence.
  if (refusal == BatchRefusal::kNone) refusal = RefuseBatchWord(path);
  return refusal == BatchRefusal::kNone;
}

BatchRefusal RefuseBatchPath(std::u16string_view path) {
  std::u16string_view head;
  std::u16string_view rest;
  BatchRefusal refusal;
  BatchPathForCmd(path, head, rest, refusal);
  return refusal;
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
    case BatchRefusal::kPath:
      return "is a \\\\?\\ or \\\\.\\ path, which cmd cannot run, and without "
             "that prefix names another file or none";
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
  std::u16string_view head;
  std::u16string_view rest;
  BatchRefusal refusal;
  // The refusal is ignored here, so callers must have vetted `batch`; the line uses head and rest
  // as BatchPathForCmd left them.
  BatchPathForCmd(batch, head, rest, refusal);
  line.Put(u'"');
  line.Put(head);
  line.Put(rest);
  line.Put(u'"');
  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string_view word(words[i]);
    line.Put(u' ');
    // For example "a&b" and "two words" are quoted, while "-x" and "C:\dir\f.txt" pass bare.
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
    // Words are numbered from 1 because position 0 is the batch file itself, under which the
    // path's refusal is added.
    plan.AddRefusal(i + 1, BatchRefusalReason(refusal));
    refused = true;
  }
  if (const BatchRefusal refusal = RefuseBatchPath(batch);
      refusal != BatchRefusal::kNone) {
    plan.AddRefusal(0, BatchRefusalReason(refusal));
    refused = true;
  }
  // All refused words and the path are reported before giving up, so one run shows every problem.
  if (refused) return false;
  const std::size_t length =
      BatchCommandLine(interpreter, batch, words, count, nullptr);
  OwnedArray<char16_t> line(length + 1);
  BatchCommandLine(interpreter, batch, words, count, line.data());
  plan.SetLine(std::move(line));
  // The line is kept even when too long, so it can still be shown; 8191 characters pass and 8192
  // are refused.
  if (length <= BatchLineLimit) return true;
  plan.AddRefusal(RefusedLine, BatchRefusalReason(BatchRefusal::kTooLong));
  return false;
}

}  // namespace lazarix

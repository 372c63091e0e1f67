// DirectLaunch: the executable of a request with argument words, started
// by itself. Its check (where the file is found and whether it can be
// started) and its launch go through the same words and the same file, so
// the two never disagree.
#ifndef LAZARIX_RELAUNCH_DIRECT_LAUNCH_H_
#define LAZARIX_RELAUNCH_DIRECT_LAUNCH_H_

#include <string_view>

#include "options/relaunch_request.h"
#include "options/text_builder.h"
#include "options/wide_text.h"
#include "platform/platform.h"

namespace lazarix {

class DirectLaunch {
 public:
  // `request` has words and outlives this object.
  explicit DirectLaunch(const RelaunchRequest& request);
  DirectLaunch(const DirectLaunch&) = delete;
  DirectLaunch& operator=(const DirectLaunch&) = delete;
  ~DirectLaunch();

  // Finds the executable and tells whether it can be started (the
  // platform's CheckExecutable); starts nothing.
  DWORD Check(Platform& platform);
  // Starts the file the last successful Check found.
  DWORD Launch(Platform& platform, DWORD* process_id);
  // The file the last successful Check found; empty before.
  std::u16string_view found() const { return {found_, found_size_}; }

 private:
  const RelaunchRequest& request_;
  // Null-terminated pointers into the request's words.
  LPCWSTR* words_;
  WideText command_line_;
  // MaxExecutablePath units; the file found is its first `found_size_`.
  WCHAR* found_;
  std::size_t found_size_ = 0;
};

// The words for why a file cannot be started, as messages, --explain and
// the log give them: "permission denied", "not an executable format", ...
TextBuilder& AddLaunchError(TextBuilder& text, DWORD error);

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_DIRECT_LAUNCH_H_

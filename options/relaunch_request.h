// RelaunchRequest: everything the relaunch procedure needs to know, read
// from a command line by either grammar (see letter_door.h and
// front_door.h). The procedure never learns which one built it.
#ifndef LAZARIX_OPTIONS_RELAUNCH_REQUEST_H_
#define LAZARIX_OPTIONS_RELAUNCH_REQUEST_H_

#include "options/wide_text.h"
#include "options/wide_words.h"
#include "platform/platform.h"

namespace lazarix {

// The shutdown wait when none is given.
inline constexpr DWORD DefaultTimeoutMs = 2000;

struct RelaunchRequest {
  DWORD process_id = 0;
  WideText executable;
  // The successor's arguments: one text handed to the shell as it is, or,
  // when `has_words`, its whole argument vector, the executable's own word
  // first, passed verbatim to the executable itself (which is then never
  // opened as a document).
  WideText argument_text;
  WideWords argument_words;
  bool has_words = false;
  DWORD timeout_ms = DefaultTimeoutMs;
  // When the wait runs out: terminate, after first asking the process to
  // close and giving it `grace_ms` when `graceful`.
  bool force = false;
  bool graceful = false;
  DWORD grace_ms = 0;
  // Run through the command interpreter after the old process has ended;
  // none when empty. A failing command stops the relaunch when
  // `command_failure_stops`, and is reported when
  // `command_failure_reported` even when the relaunch goes on.
  WideText command;
  bool command_failure_stops = false;
  bool command_failure_reported = false;
  // A process identifier that names a thread stops the relaunch before
  // anything is held or started; otherwise it counts as a process that
  // cannot be opened.
  bool thread_id_stops = false;
  bool touch_lock = false;
  // After the launch, watch the successor for `expect_running_ms`: when it
  // ends within that time, run `rollback` through the command interpreter
  // (when given), start the executable once more and watch it again.
  bool expect_running = false;
  DWORD expect_running_ms = 0;
  WideText rollback;
  // Before the caller is let go, make sure the successor can start: the
  // executable (after the command, which may put it in place) and the
  // command's interpreter. A relaunch that cannot happen then holds,
  // signals and starts nothing.
  bool check_first = false;
};

}  // namespace lazarix

#endif  // LAZARIX_OPTIONS_RELAUNCH_REQUEST_H_

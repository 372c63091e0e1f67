// The words for what a relaunch meets, shared by the step log, the front
// door's messages and --explain, so that one outcome is described in one
// place: durations, why a file cannot be started, where the executable was
// found, and why a word cannot reach it.
#ifndef LAZARIX_RELAUNCH_OUTCOME_WORDING_H_
#define LAZARIX_RELAUNCH_OUTCOME_WORDING_H_

#include <string_view>

#include "options/relaunch_request.h"
#include "options/text_builder.h"
#include "platform/launch_plan.h"
#include "platform/platform.h"

namespace lazarix {

// How a watched process ended: "ended within 5000 ms with exit code 3", or
// "ended within 5000 ms, killed by signal 11".
TextBuilder& AddProcessEnd(TextBuilder& text, DWORD milliseconds,
                           const ProcessEnd& end);

// "2000 ms", or "no limit" for INFINITE.
TextBuilder& AddDuration(TextBuilder& text, DWORD milliseconds);

// Why a file (or a process) cannot be started or opened: "not found",
// "permission denied", "not an executable format", ...
TextBuilder& AddLaunchError(TextBuilder& text, DWORD error);

// Why an interpreter the executable names stops it: "its interpreter
// \"/bin/sh\\u000D\" was not found", or "... cannot be started: <why>".
TextBuilder& AddInterpreterFault(TextBuilder& text,
                                 std::u16string_view interpreter, DWORD error);

// The executable and its plan: "\"app\" found at \"/usr/bin/app\"",
// "\"app\" not found", "\"app\" cannot be started: <why>", or
// "\"app\": " and its interpreter's fault.
TextBuilder& AddCheckResult(TextBuilder& text, std::u16string_view executable,
                            const LaunchPlan& plan);

// A refused part of the launch, in its plan's words: "\"100%\" holds '%',
// which cmd expands" for an argument word; the reason alone for the path
// or the whole line.
TextBuilder& AddRefusal(TextBuilder& text, const RelaunchRequest& request,
                        const LaunchRefusal& refusal);

// Why the executable cannot run, for a message: the first word the plan
// refused, or the launch error.
TextBuilder& AddCannotRun(TextBuilder& text, const RelaunchRequest& request,
                          DWORD error, const LaunchRefusal& word_refusal);

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_OUTCOME_WORDING_H_

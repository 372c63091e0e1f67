// StepLogReporter: the relaunch's events as the step log's lines, one per
// step, and the lines of a run that never reached the procedure (a usage
// error, a missing option). Without a log nothing is composed.
#ifndef LAZARIX_RELAUNCH_STEP_LOG_REPORTER_H_
#define LAZARIX_RELAUNCH_STEP_LOG_REPORTER_H_

#include <string_view>

#include "platform/platform.h"
#include "relaunch/relaunch_reporter.h"
#include "relaunch/step_log.h"

namespace lazarix {

class StepLogReporter final : public RelaunchReporter {
 public:
  explicit StepLogReporter(Platform& platform) : log_(platform) {}
  StepLogReporter(const StepLogReporter&) = delete;
  StepLogReporter& operator=(const StepLogReporter&) = delete;

  void Requested(const RelaunchRequest& request) override;
  void Checked(const RelaunchRequest& request, const LaunchPlan& plan) override;
  void CheckedInterpreter(DWORD error) override;
  void Opened(const RelaunchRequest& request, OpenVerdict verdict,
              DWORD error) override;
  void Waited(WaitStep step, DWORD milliseconds, bool ended) override;
  void AskedToClose(bool sent) override;
  void Terminated(bool done) override;
  void RanCommand(const WideText& command, const CommandRun& run) override;
  void WentOnAfterFailedCommand() override;
  void LaunchedThroughShell(const RelaunchRequest& request,
                            bool accepted) override;
  void Launched(const RelaunchRequest& request, DWORD error,
                DWORD process_id) override;
  void Stopped(const RelaunchRequest& request, RelaunchStop why) override;
  void Watched(DWORD process_id, DWORD milliseconds, DWORD result,
               const ProcessEnd& end) override;
  void RollingBack(const WideText& command) override;
  void RolledBack(bool running) override;

  // The command line was refused before any request was made of it.
  void RefusedUsage(std::u16string_view problem);
  // The single-letter grammar found an option missing: its message.
  void StoppedForMissing(std::u16string_view message);

 private:
  void Write(const char* text);
  void WritePrefixed(const char* prefix, std::u16string_view text);

  StepLog log_;
};

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_STEP_LOG_REPORTER_H_

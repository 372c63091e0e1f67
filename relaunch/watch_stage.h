// The stage after the launch that --expect-running asks for: the new
// instance is watched for a while, and when it ends within that time,
// --rollback's command brings the old version back, which is started once
// more and watched in turn. At most one roll-back per run.
#ifndef LAZARIX_RELAUNCH_WATCH_STAGE_H_
#define LAZARIX_RELAUNCH_WATCH_STAGE_H_

#include "options/relaunch_request.h"
#include "platform/platform.h"
#include "relaunch/planned_launch.h"
#include "relaunch/relaunch_procedure.h"
#include "relaunch/relaunch_reporter.h"

namespace lazarix {

// Watches `result.successor_id`, just started by `launch`, as `request`
// says, and records in `result` how it went: the outcome stays kLaunched
// while the instance runs (or cannot be watched), and is kEndedAtOnce,
// kRolledBack or kRollbackFailed otherwise.
void WatchSuccessor(Platform& platform, const RelaunchRequest& request,
                    PlannedLaunch& launch, RelaunchResult& result,
                    RelaunchReporter& reporter);

}  // namespace lazarix

#endif  // LAZARIX_RELAUNCH_WATCH_STAGE_H_

// The Linux layer's move out of a systemd service, against a stand-in bus
// client (sd_bus_stand_in.h): only for the service's main process, and the
// program may go on only once the manager has reported the end of the
// scope's start job, since the manager moves the process when that job
// runs, after its answer to the call.
#include "platform/posix/service_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/unit/sd_bus_stand_in.h"

namespace lazarix::posix {
namespace {

ServiceUnit SystemService() {
  ServiceUnit service;
  service.manager = ServiceManager::kSystem;
  service.unit = "app.service";
  service.slice = "system.slice";
  return service;
}

// The unit the program asked the manager to start, or "".
std::string StartedUnit(const std::vector<std::string>& journal) {
  const std::string call = "call StartTransientUnit ";
  for (const std::string& entry : journal)
    if (entry.rfind(call, 0) == 0) return entry.substr(call.size());
  return "";
}

constexpr unsigned kMainPid = 4242;

TEST(ServiceScopeTest, ReturnsOnlyOnceTheScopesJobHasEnded) {
  const stand_in::Script scripts[] = {
      {0, false, false, kMainPid},
      {3, false, false, kMainPid},  // the job ends late
      {2, true, false, kMainPid},   // another unit's job ends first
  };
  for (const stand_in::Script& script : scripts) {
    stand_in::Reset(script);
    const ScopeOutcome outcome = LeaveService(SystemService(), kMainPid);
    const std::vector<std::string> journal = stand_in::Journal();
    const std::string where = ::testing::PrintToString(journal);
    ASSERT_FALSE(journal.empty()) << "the stand-in bus client was not loaded";
    const std::string scope = StartedUnit(journal);
    EXPECT_EQ(scope.rfind("lazarix-", 0), 0u) << where;
    EXPECT_TRUE(outcome.moved);
    EXPECT_EQ(outcome.report, "scope: moved out of app.service into " + scope +
                                  ", part of app.service");
    // Nothing after the scope's job end: the wait stops there, not before.
    EXPECT_EQ(journal.back(), "JobRemoved " + scope) << where;
    int waits = 0;
    for (const std::string& entry : journal) waits += entry == "wait";
    EXPECT_EQ(waits, script.quiet_waits + 1) << where;
  }
}

// A manager that never reports the job's end holds the program only for
// the request's time budget.
TEST(ServiceScopeTest, GivesUpOnAJobThatNeverEnds) {
  stand_in::Reset({0, false, true, kMainPid});
  const ScopeOutcome outcome = LeaveService(SystemService(), kMainPid);
  const std::vector<std::string> journal = stand_in::Journal();
  ASSERT_FALSE(journal.empty()) << "the stand-in bus client was not loaded";
  const std::string scope = StartedUnit(journal);
  EXPECT_FALSE(scope.empty());
  EXPECT_EQ(journal.back(), "wait") << ::testing::PrintToString(journal);
  EXPECT_FALSE(outcome.moved);
  EXPECT_EQ(outcome.report, "scope: stayed in app.service: the scope " + scope +
                                " was not started within 1 s");
}

// A start job that ends with any result but "done" has not moved the
// program: it stays, and the log says how the job ended.
TEST(ServiceScopeTest, StaysWhenTheScopesJobEndsOtherwise) {
  for (const char* result : {"failed", "canceled", "timeout", "dependency"}) {
    stand_in::Script script;
    script.main_pid = kMainPid;
    script.job_result = result;
    stand_in::Reset(script);
    const ScopeOutcome outcome = LeaveService(SystemService(), kMainPid);
    const std::vector<std::string> journal = stand_in::Journal();
    ASSERT_FALSE(journal.empty()) << "the stand-in bus client was not loaded";
    const std::string scope = StartedUnit(journal);
    EXPECT_EQ(journal.back(), "JobRemoved " + scope)
        << ::testing::PrintToString(journal);
    EXPECT_FALSE(outcome.moved) << result;
    EXPECT_EQ(outcome.report,
              "scope: stayed in app.service: the start of the "
              "scope " +
                  scope + " ended with \"" + result + "\"");
  }
}

// Only the main process's end ends the service: for any other process the
// program stays, and no scope is asked for.
TEST(ServiceScopeTest, StaysWhenTheNamedProcessIsNotTheMainProcess) {
  stand_in::Reset({0, false, false, kMainPid});
  const ScopeOutcome outcome = LeaveService(SystemService(), kMainPid + 1);
  EXPECT_THAT(stand_in::Journal(),
              ::testing::ElementsAre("connect", "get MainPID"));
  EXPECT_FALSE(outcome.moved);
  EXPECT_EQ(outcome.report,
            "scope: stayed in app.service: process 4243 is not its main "
            "process, so the service goes on");
}

// Outside a service, or in another user's, the bus is never asked.
TEST(ServiceScopeTest, AsksNoManagerOutsideItsOwnServices) {
  ServiceUnit none;
  ServiceUnit stranger = SystemService();
  stranger.manager = ServiceManager::kUser;
  stranger.uid = geteuid() + 1;
  for (const ServiceUnit& service : {none, stranger}) {
    stand_in::Reset({});
    const ScopeOutcome outcome = LeaveService(service, kMainPid);
    EXPECT_TRUE(stand_in::Journal().empty());
    EXPECT_FALSE(outcome.moved);
  }
}

}  // namespace
}  // namespace lazarix::posix

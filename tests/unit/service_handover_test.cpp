// Where the successor of a service's main process starts, against a
// scripted service manager: the manager's own start when the launch is the
// unit's ExecStart=, else a scope that conflicts with the service, and
// nothing at all when the manager already has an instance.
#include "platform/posix/service_handover.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lazarix::posix {
namespace {

constexpr std::uint32_t kOldMain = 100;

class ScriptedManager final : public ServiceManagerCalls {
 public:
  // Each read takes the next state; the last one stays.
  std::vector<ServiceState> states;
  std::vector<ExecCommand> exec_start = {{"/bin/sh", {"/bin/sh", "app"}}};
  JobEnd service_job = {"", "done"};
  JobEnd scope_job = {"", "done"};
  std::vector<std::string> journal;

  bool ReadState(ServiceState* state) override {
    journal.push_back("state");
    if (states.empty()) return false;
    *state = states[read_ < states.size() ? read_ : states.size() - 1];
    ++read_;
    return true;
  }
  bool ReadExecStart(std::vector<ExecCommand>* commands) override {
    journal.push_back("ExecStart");
    *commands = exec_start;
    return true;
  }
  JobEnd RunServiceJob(const char* method) override {
    journal.push_back(method);
    return service_job;
  }
  JobEnd StartConflictingScope(const std::string&) override {
    journal.push_back("scope");
    return scope_job;
  }
  void Pause(std::uint32_t) override { ++pauses; }

  int pauses = 0;

 private:
  std::size_t read_ = 0;
};

ServiceUnit App() {
  ServiceUnit service;
  service.manager = ServiceManager::kSystem;
  service.unit = "app.service";
  return service;
}

const std::vector<std::string> kSameWords = {"sh", "app"};
const ServiceState kDead = {"inactive", "dead", 0};
const ServiceState kFailed = {"failed", "failed", 0};
const ServiceState kStopping = {"deactivating", "stop-sigterm", 0};
const ServiceState kStillOld = {"active", "running", kOldMain};
const ServiceState kRunningNew = {"active", "running", 200};
const ServiceState kAutoRestart = {"activating", "auto-restart", 0};
const ServiceState kExited = {"active", "exited", 0};

// The words of its ExecStart=: the manager starts the service, and the
// program nothing. A service that stays active after its process exited
// is restarted instead, since a start would change nothing.
TEST(ServiceHandOverTest, TheManagerStartsItsOwnExecStart) {
  struct Case {
    std::vector<ServiceState> states;
    const char* method;
    int pauses;
  };
  const Case cases[] = {
      {{kDead, kRunningNew}, "StartUnit", 0},
      {{kFailed, kRunningNew}, "StartUnit", 0},
      {{kAutoRestart, kRunningNew}, "StartUnit", 0},
      {{kExited, kRunningNew}, "RestartUnit", 0},
      // Not before the manager has registered the end.
      {{kStillOld, kStopping, kDead, kRunningNew}, "StartUnit", 2},
  };
  for (const Case& c : cases) {
    ScriptedManager manager;
    manager.states = c.states;
    const HandOver plan =
        PlanSuccessor(manager, App(), kOldMain, "/bin/sh", kSameWords);
    const std::string where = ::testing::PrintToString(plan.report);
    EXPECT_EQ(plan.start, HandOver::Start::kManager) << where;
    EXPECT_EQ(plan.main_pid, 200u) << where;
    EXPECT_EQ(manager.pauses, c.pauses) << where;
    std::vector<std::string> expected(c.pauses + 1, "state");
    expected.insert(expected.end(), {"ExecStart", c.method, "state"});
    EXPECT_EQ(manager.journal, expected) << where;
    EXPECT_THAT(plan.report,
                ::testing::ElementsAre(
                    "service: the launch is app.service's ExecStart=, so its "
                    "manager started it (" +
                    std::string(c.method) + "), main process 200"));
  }
}

// Other words, or a start of the manager's that failed: the successor
// starts here, in a scope that conflicts with the service; never nothing.
TEST(ServiceHandOverTest, OtherwiseTheSuccessorStartsInAConflictingScope) {
  ScriptedManager other_words;
  other_words.states = {kDead};
  const HandOver differ =
      PlanSuccessor(other_words, App(), kOldMain, "/bin/sh", {"sh", "other"});
  EXPECT_EQ(differ.start, HandOver::Start::kHere);
  EXPECT_EQ(other_words.journal,
            (std::vector<std::string>{"state", "ExecStart", "scope"}));
  ASSERT_EQ(differ.report.size(), 2u);
  EXPECT_EQ(differ.report[0],
            "service: the launch is not app.service's ExecStart= (the words "
            "differ); the successor starts in a scope");
  EXPECT_THAT(differ.report[1],
              ::testing::MatchesRegex("scope: moved into lazarix-[0-9]+-[0-9]+"
                                      "\\.scope, part of app\\.service and "
                                      "conflicting with it"));

  ScriptedManager limit_hit;
  limit_hit.states = {kDead};
  limit_hit.service_job = {"", "failed"};
  const HandOver fell_back =
      PlanSuccessor(limit_hit, App(), kOldMain, "/bin/sh", kSameWords);
  EXPECT_EQ(fell_back.start, HandOver::Start::kHere);
  EXPECT_EQ(
      limit_hit.journal,
      (std::vector<std::string>{"state", "ExecStart", "StartUnit", "scope"}));
  EXPECT_EQ(fell_back.report[0],
            "service: the manager's start of app.service (StartUnit) ended "
            "with \"failed\"; the successor starts in a scope instead");
}

// The manager refuses the conflicting scope while the service runs, starts
// or is about to restart by itself: then it has an instance, and the
// program starts none. A refusal for any other reason still starts one.
TEST(ServiceHandOverTest, ARefusedScopeStartsNothingOnlyBesideAnInstance) {
  struct Case {
    ServiceState after_refusal;
    HandOver::Start start;
  };
  const Case cases[] = {
      {kAutoRestart, HandOver::Start::kRunning},
      {kRunningNew, HandOver::Start::kRunning},
      {kDead, HandOver::Start::kHere},
      {kExited, HandOver::Start::kHere},
  };
  for (const Case& c : cases) {
    ScriptedManager manager;
    manager.states = {kDead, c.after_refusal};
    manager.scope_job = {"was refused: destructive", ""};
    const HandOver plan =
        PlanSuccessor(manager, App(), kOldMain, "/bin/sh", {"sh", "other"});
    const std::string where = ::testing::PrintToString(plan.report);
    EXPECT_EQ(plan.start, c.start) << where;
    ASSERT_EQ(plan.report.size(), 2u);
    if (c.start == HandOver::Start::kRunning) {
      EXPECT_EQ(plan.main_pid, c.after_refusal.main_pid);
      EXPECT_THAT(plan.report[1],
                  ::testing::StartsWith("scope: none started: app.service is " +
                                        c.after_refusal.active + " (" +
                                        c.after_refusal.sub + ")"));
    } else {
      EXPECT_THAT(plan.report[1],
                  ::testing::EndsWith("was refused: destructive; the "
                                      "successor starts where this program "
                                      "is"));
    }
  }
}

// The wait for the manager to register the end is bounded.
TEST(ServiceHandOverTest, TheWaitForTheEndIsBounded) {
  ScriptedManager manager;
  manager.states = {kStillOld};
  manager.scope_job = {"was refused: destructive", ""};
  const HandOver plan =
      PlanSuccessor(manager, App(), kOldMain, "/bin/sh", {"sh", "other"});
  EXPECT_EQ(manager.pauses,
            static_cast<int>(kEndRegisteredBoundMs / kEndRegisteredPollMs));
  EXPECT_EQ(plan.report.front(),
            "service: app.service is still active (running) with main process "
            "100 after 3000 ms; going on");
  EXPECT_EQ(plan.start, HandOver::Start::kRunning);
}

}  // namespace
}  // namespace lazarix::posix

// A stand-in for libsystemd's bus client, built as libsystemd.so.0 and
// linked into the test that uses it, so that the program's run-time load of
// that library finds it already loaded. It plays a service manager that
// reports the service's state, answers StartTransientUnit at once and
// reports the job's end (JobRemoved), with a scripted result, only after a
// scripted number of waits, and journals what it was asked.
#ifndef LAZARIX_TESTS_UNIT_SD_BUS_STAND_IN_H_
#define LAZARIX_TESTS_UNIT_SD_BUS_STAND_IN_H_

#include <string>
#include <vector>

namespace lazarix::stand_in {

struct Script {
  // Waits that pass before the manager reports the job's end.
  int quiet_waits = 0;
  // Another unit's job is reported first, in the same round.
  bool other_job_first = false;
  // The job's end is never reported; each wait then sleeps its time out.
  bool job_never_ends = false;
  // The service's main process, as the manager reports it.
  unsigned main_pid = 0;
  // The result the scope's start job ends with.
  const char* job_result = "done";
};

// Forgets the journal and plays `script` from the next connection on.
void Reset(const Script& script);

// What was asked, in order: "connect", "get MainPID", "match JobRemoved",
// "call StartTransientUnit <unit>", "wait", "JobRemoved <unit>".
std::vector<std::string> Journal();

}  // namespace lazarix::stand_in

#endif  // LAZARIX_TESTS_UNIT_SD_BUS_STAND_IN_H_

// What must hold after any run of the program on the simulated device,
// whatever the command line, the processes and the failing calls: the
// outcome and its box, the owners' bookkeeping, the order of the touch lock,
// the handle and the launches, and which process may be terminated.
#ifndef LAZARIX_TESTS_FUZZ_PROGRAM_INVARIANTS_H_
#define LAZARIX_TESTS_FUZZ_PROGRAM_INVARIANTS_H_

#include <string>
#include <vector>

#include "platform/simulated/simulated_platform.h"
#include "tests/fuzz/program_scenario.h"

namespace lazarix::fuzz {

// Every broken rule, in words; empty when the run was sound. The options,
// numbers, texts and constants expected are the checks' own
// (command_line_reference.h and the literals in the checks), never the
// program's.
std::vector<std::string> CheckRun(const Scenario& scenario,
                                  simulated::SimulatedPlatform& device,
                                  int exit_code);

}  // namespace lazarix::fuzz

#endif  // LAZARIX_TESTS_FUZZ_PROGRAM_INVARIANTS_H_

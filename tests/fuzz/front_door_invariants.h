// What must hold after a run whose first argument takes the long options:
// the reading the fuzzers' own reader expects (front_door_reference.h),
// its exit code and output, and a relaunch that does what the line asks.
#ifndef LAZARIX_TESTS_FUZZ_FRONT_DOOR_INVARIANTS_H_
#define LAZARIX_TESTS_FUZZ_FRONT_DOOR_INVARIANTS_H_

#include <string>
#include <vector>

#include "platform/simulated/simulated_platform.h"
#include "tests/fuzz/front_door_reference.h"

namespace lazarix::fuzz {

// Every broken rule, in words; empty when the run was sound.
std::vector<std::string> CheckLongOptionsRun(
    const FrontReference& expected, simulated::SimulatedPlatform& device,
    int exit_code);

}  // namespace lazarix::fuzz

#endif  // LAZARIX_TESTS_FUZZ_FRONT_DOOR_INVARIANTS_H_

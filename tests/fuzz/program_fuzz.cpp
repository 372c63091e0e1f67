// libFuzzer target for the whole program: decodes its input into a command
// line and a device (tests/fuzz/program_scenario.h), runs the program on the
// simulated device and checks every rule of tests/fuzz/program_invariants.h.
// A broken rule prints the scenario, the breaches and the device's journal,
// then aborts, so that libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/run.h"
#include "platform/simulated/simulated_platform.h"
#include "tests/fuzz/program_invariants.h"
#include "tests/fuzz/program_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const lazarix::fuzz::Scenario scenario = lazarix::fuzz::Decode(data, size);
  lazarix::simulated::SimulatedPlatform device;
  scenario.Apply(device);
  const int exit_code = lazarix::Run(device, scenario.command_line.c_str());

  const std::vector<std::string> breaches =
      lazarix::fuzz::CheckRun(scenario, device, exit_code);
  if (breaches.empty()) return 0;
  std::fprintf(stderr, "\n%s", scenario.Describe().c_str());
  std::fprintf(stderr, "exit code: %d\n", exit_code);
  for (const std::string& breach : breaches)
    std::fprintf(stderr, "BROKEN: %s\n", breach.c_str());
  std::fprintf(stderr, "journal:\n");
  for (std::size_t i = 0; i < device.journal().size(); ++i)
    std::fprintf(stderr, "  %2zu %s\n", i, device.journal()[i].c_str());
  std::abort();
}

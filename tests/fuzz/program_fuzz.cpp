// libFuzzer target for the whole program: decodes its input into a command
// line and a device (tests/fuzz/program_scenario.h), runs the program on the
// simulated device and checks every rule of tests/fuzz/program_invariants.h.
// A broken rule prints the scenario, the breaches and the device's journal,
// then aborts, so that libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/front_door_entry.h"
#include "app/run.h"
#include "platform/simulated/simulated_platform.h"
#include "tests/fuzz/program_invariants.h"
#include "tests/fuzz/program_scenario.h"

namespace {

// What the Linux entry point does with its arguments: the first takes the
// long options, or the raw line goes to the single-letter grammar.
int RunEntry(const lazarix::fuzz::Scenario& scenario,
             lazarix::simulated::SimulatedPlatform& device) {
  if (scenario.has_words && !scenario.words.empty()) {
    std::vector<const char16_t*> words;
    for (const std::u16string& word : scenario.words)
      words.push_back(word.c_str());
    if (lazarix::TakesFrontDoor(words.data(), words.size())) {
      std::u16string rest;
      for (std::size_t i = 1; i < scenario.words.size(); ++i)
        rest += (i > 1 ? u" " : u"") + scenario.words[i];
      return lazarix::RunFrontDoor(device, words.data(), words.size(),
                                   rest.c_str());
    }
  }
  return lazarix::Run(device, scenario.command_line.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const lazarix::fuzz::Scenario scenario = lazarix::fuzz::Decode(data, size);
  lazarix::simulated::SimulatedPlatform device;
  scenario.Apply(device);
  const int exit_code = RunEntry(scenario, device);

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

// infpsm: the run. Loads the network, the user map and the profiles, then
// streams the adoption log and appends one line per post to the six result
// files. Each step is one of app/steps.h; a step that ends the program has
// set its exit status.
#include <csignal>

#include "app/steps.h"
#include "run/memory_budget.h"

int main(int argc, char** argv) {
  // A reader that goes away (`infpsm ... | head`) makes the next write to
  // standard output fail, which the run reports as lost output (status 4),
  // instead of ending the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  ReturnLargeBuffersToTheSystem();
  Team team(&argc, &argv);
  Program program(team, argc, argv);
  RunSettings settings;
  if (!program.parse(settings)) return program.exit_status();
  // Loaded once the output folder and the journal have been checked.
  Inputs inputs;
  RunContext run(settings, inputs);
  if (!program.check(run) || !program.load(settings, inputs)) return program.exit_status();
  PostReader log(adoption_index_limit(inputs.network), program.compares_inputs());
  long posts = 0;
  if (!program.validate(run, log, &posts)) return program.exit_status();
  program.run(run, log, posts);
  return program.exit_status();
}

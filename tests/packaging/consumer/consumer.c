/* Builds against an installed engine and runs one program through it. */
#include <invoke.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  invoke_params params = {0};
  params.time_limit = 10000;
  params.required_utilization = 0.0;
  invoke_result result = {0};
  invoke(argv[1], NULL, &params, &result, NULL);
  printf("outcome %d exit code %u\n", (int)result.outcome, (unsigned)result.exit_code);
  return result.outcome == INVOKE_OK ? 0 : 1;
}

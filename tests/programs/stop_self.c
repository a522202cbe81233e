/* Usage: stop_self
 * Stops itself with SIGSTOP, then SIGTSTP, SIGTTIN and SIGTTOU; exits 0 once
 * it runs again after all of them. */
#include <signal.h>

int main(void) {
  raise(SIGSTOP);
  raise(SIGTSTP);
  raise(SIGTTIN);
  raise(SIGTTOU);
  return 0;
}

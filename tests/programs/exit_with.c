/* Usage: exit_with <code>
 * Ends at once with exit code <code> (0 when absent). */
#include <stdlib.h>

int main(int argc, char** argv) { return argc > 1 ? atoi(argv[1]) : 0; }

/* Usage: recurse <MiB>
 * Recurses until about <MiB> MiB of stack are in use, then exits 0: a deep
 * recursion that a stack limit below it turns into a crash. */
#include <stdlib.h>

static int depth_down(long frames) {
  volatile char frame[1024];
  frame[0] = (char)frames;
  if (frames == 0) return frame[0];
  return depth_down(frames - 1) + frame[0];  // used after the call: no tail call
}

int main(int argc, char** argv) {
  const long mib = argc > 1 ? atol(argv[1]) : 1;
  return depth_down(mib * 1024) == -1 ? 1 : 0;
}

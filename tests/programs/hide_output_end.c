/* Usage: hide_output_end
 * Hides its standard output from its end: sends that descriptor, with both
 * ends of a socket pair, into the queue of one end, closes everything and
 * exits 0. The pipe's write end then lives on in a cycle of unix sockets that
 * only the kernel's collector of such cycles frees, so its reader sees the end
 * of its input only when that has run. Both ends are in flight when they are
 * closed, so no socket of its own is released, at its exit or before: nothing
 * it does wakes the collector, which a release of any other unix socket does. */
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(void) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0) return 3;
  /* Sent on pair[0], so the message waits in pair[1]'s queue, carrying
   * pair[1] itself and pair[0]: nothing outside the cycle holds either once
   * they are closed. */
  const int carried[3] = {STDOUT_FILENO, pair[1], pair[0]};
  char control[CMSG_SPACE(sizeof carried)];
  memset(control, 0, sizeof control);
  char byte = 0;
  struct iovec data = {&byte, 1};
  struct msghdr message = {0};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  struct cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof carried);
  memcpy(CMSG_DATA(header), carried, sizeof carried);
  if (sendmsg(pair[0], &message, 0) != 1) return 4;
  close(STDOUT_FILENO);
  close(pair[0]);
  close(pair[1]);
  return 0;
}

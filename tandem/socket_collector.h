#pragma once

namespace tandem {

// A program can outlive its descriptors: it sends one over a unix socket into
// a socket's own queue (SCM_RIGHTS), closes everything and exits. What is in
// flight in such a cycle stays open until the kernel's collector of unix-socket
// cycles runs, which it does when some unix socket is released (at once on
// older kernels, on a work queue on newer ones), and not when the program
// exits. These two let tandem free the user program's output after its end.

// True while the pipe whose read end is `read_end` still has a write end
// somewhere: in a process or in flight in a message.
bool pipe_has_writer(int read_end);

// Releases a unix socket of tandem's own, which has the kernel collect the
// cycles of unix sockets that nothing else holds. Does nothing when no socket
// can be made (a judge that forbids them).
void wake_unix_socket_collector();

}  // namespace tandem

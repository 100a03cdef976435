#pragma once
// libssh reads its session socket 4 KiB at a time, each read after a poll of its own: some 500
// system calls and as many trips into the kernel per MiB received, where the data arrives in blocks
// of 64 KiB and more. A worker attaches its session socket here; from then on libssh's reads of that
// socket on that thread are served from one reusable 256 KiB batch, refilled by a single recv when
// empty, and libssh's polls see the socket readable while the batch holds bytes.
//
// It works by defining `recv` and `poll` in the program, which the dynamic linker binds libssh's
// calls to. Only calls made from libssh's own code, on the attaching thread, for an attached socket
// are served from a batch; every other call anywhere in the process goes straight to the C library.
// The bytes and their order are the socket's own: a batch only moves the kernel's buffering into ours.
namespace bq::connection_backend::batched_socket_reads {

// The calling thread's libssh reads of `fd` come from a batch from now on. False when the program
// cannot take over libssh's calls (the reads then stay as libssh makes them).
bool attach(int fd);
// The calling thread's batch for `fd` is dropped, with whatever it still held. Before `fd` is closed.
void detach(int fd);
// The calling thread's batch for `fd` holds bytes libssh has not read yet: no socket event will
// announce them, so the worker must not sleep on the socket meanwhile.
bool pending(int fd);

}  // namespace bq::connection_backend::batched_socket_reads

#pragma once
// Two connected stream sockets copied both ways, one 8 KiB buffer per direction: an end on one side
// half-closes the other, and the relay ends when both directions have ended, at the first error, or
// when it is asked to stop (both sockets are shut down then), reporting nothing. A forwarded
// connection and its channel use it.
#include <functional>
#include <stop_token>

#include "lib/owned_threads.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

// Relays on the calling thread until the relay ends; both sockets are closed on return.
void run_forward_relay(platform::UniqueFd a, platform::UniqueFd b, std::stop_token stop);

// Starts the relay on a thread that `threads` owns; `done` runs on that thread when it has ended (both
// sockets closed by then). When no thread can be started both sockets are closed at once and `done`
// runs here.
void relay_forward_connection(lib::OwnedThreads& threads, platform::UniqueFd a, platform::UniqueFd b,
                              std::function<void()> done = {});

}  // namespace bq::connection_backend

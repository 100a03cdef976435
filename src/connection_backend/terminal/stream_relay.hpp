#pragma once
// Two connected stream sockets copied both ways on a thread of their own, one 8 KiB buffer per
// direction: an end on one side half-closes the other, and the relay ends when both directions have
// ended or at the first error, reporting nothing. A forwarded connection and its channel use it.
#include <functional>

#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

// Starts the relay; `done` runs on its thread when it has ended (both sockets closed by then).
// When no thread can be started both sockets are closed at once and `done` runs here.
void relay_forward_connection(platform::UniqueFd a, platform::UniqueFd b, std::function<void()> done = {});

}  // namespace bq::connection_backend

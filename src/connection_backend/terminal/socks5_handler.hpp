#pragma once
// One connection of a DynamicForward listener: its SOCKS5 negotiation on a thread of the session's,
// with a time limit, then the connection and its target on the session's queue (the session writes the final
// reply once it knows whether the channel opened).
#include <chrono>
#include <functional>
#include <memory>

#include "connection_backend/terminal/builtin_terminals.hpp"
#include "lib/owned_threads.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

// A client that has not sent its whole request by then is closed.
inline constexpr std::chrono::seconds kSocks5NegotiationLimit{10};

// The negotiation runs on a thread that `threads` owns; a stop request ends it as a failed one.
// `forward` names the listener in the request (ForwardRequest::forward).
void handle_socks5_connection(lib::OwnedThreads& threads, platform::UniqueFd client,
                              std::shared_ptr<TerminalQueue> queue, std::function<void()> ended,
                              std::string forward = {});

}  // namespace bq::connection_backend

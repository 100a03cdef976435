#pragma once
// The answer to a forwarded-tcpip open that the server made and the hop's worker holds: confirmed,
// with the channel's stream handed to a relay, or refused (administratively prohibited). It may be
// given from any thread, even after the connection has gone (then nothing happens); an open dropped
// unanswered is refused.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "connection_backend/builtin/hop_worker.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

class ForwardedOpenReply {
public:
  ForwardedOpenReply(std::shared_ptr<WorkerPort> port, std::uint64_t ticket) : port_(std::move(port)), ticket_(ticket) {}
  ~ForwardedOpenReply();
  ForwardedOpenReply(ForwardedOpenReply&& other) noexcept
      : port_(std::move(other.port_)), ticket_(other.ticket_) {}
  ForwardedOpenReply& operator=(ForwardedOpenReply&&) = delete;
  ForwardedOpenReply(const ForwardedOpenReply&) = delete;
  ForwardedOpenReply& operator=(const ForwardedOpenReply&) = delete;

  // Confirms the open; `relay` gets the channel's stream on the hop's worker (it must not block).
  // When the open cannot be confirmed after all, `relay` is dropped unrun.
  void confirm(std::move_only_function<void(platform::UniqueFd stream)> relay);
  void refuse();

private:
  std::shared_ptr<WorkerPort> port_;  // null once answered
  std::uint64_t ticket_ = 0;
};

// A forwarded-tcpip open: the address and port the server's side was connected on, and its answer.
struct ForwardedOpen {
  std::string address;
  std::uint16_t port = 0;
  ForwardedOpenReply reply;
};

}  // namespace bq::connection_backend

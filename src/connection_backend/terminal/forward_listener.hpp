#pragma once
// A local listener of a LocalForward (or DynamicForward): bound on every address its bind address
// resolves to, it accepts on a thread of its own and hands each connection on. At most kMaxConnections
// of its connections are open at a time; more are closed at once. Destroying it stops the thread and
// releases the ports; connections already handed on live on.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

class ForwardListener {
public:
  static constexpr int kMaxConnections = 256;
  // Gets the accepted connection, and the call to make once it has ended.
  using Accept = std::function<void(platform::UniqueFd client, std::function<void()> ended)>;

  // Binds; the error is the system's text for the first address that could not be bound.
  [[nodiscard]] static std::expected<std::unique_ptr<ForwardListener>, std::string> bind(const std::string& address,
                                                                                        std::uint16_t port);
  ~ForwardListener();
  ForwardListener(const ForwardListener&) = delete;
  ForwardListener& operator=(const ForwardListener&) = delete;

  // Starts accepting. Fails when no thread can be started.
  [[nodiscard]] std::expected<void, std::string> start(Accept accept);
  // Whether an address other than loopback is listened on.
  bool exposed() const { return exposed_; }

private:
  ForwardListener(std::vector<platform::UniqueFd> sockets, bool exposed)
      : sockets_(std::move(sockets)), exposed_(exposed) {}
  void run(std::stop_token stop, const Accept& accept);

  std::vector<platform::UniqueFd> sockets_;
  bool exposed_ = false;
  platform::UniqueFd wake_;  // eventfd: the stop request wakes poll
  std::shared_ptr<std::atomic<int>> open_ = std::make_shared<std::atomic<int>>(0);
  std::jthread thread_;  // keep last: joins before the sockets close
};

// "host:port", an IPv6 address in brackets: an end of a forward as the pane names it.
std::string host_port_text(std::string_view host, std::uint16_t port);

}  // namespace bq::connection_backend

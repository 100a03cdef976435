#pragma once
// The loopback HTTP + WebSocket listener: serves the embedded page and carries calls and events over
// the WebSocket at /bridge. Only pages that present this run's token are answered.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/sinks.hpp"

namespace bq::bridge {

struct ServerOptions {
  unsigned short port = 0;  // 0: chosen by the OS
  // Origins besides http://127.0.0.1:PORT that may open the WebSocket (the window's brisquel://app).
  std::vector<std::string> extra_origins;
};

class Hub;

class BridgeServer final : public EventSink {
public:
  BridgeServer(CommandSink& sink, ServerOptions options);
  ~BridgeServer() override;
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1 and starts the network thread. Throws when the port cannot be bound.
  void start();
  unsigned short port() const;
  const std::string& token() const { return token_; }
  // True while at least one page has presented the token and is connected.
  bool has_page() const;

  void emit(std::string_view name, const Json& payload) override;
  void emit_pty_output(std::uint8_t pane_id, bool clear_screen, bool has_visible_content,
                       std::span<const std::byte> data) override;
  bool wait_for_output_room(std::uint8_t pane_id, std::chrono::milliseconds timeout) override;
  void forget_output(std::uint8_t pane_id) override;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string token_;
};

}  // namespace bq::bridge

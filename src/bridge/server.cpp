#include "bridge/server.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/throttled_diag.hpp"
#include "bridge/connection_slots.hpp"
#include "bridge/http_session.hpp"
#include "bridge/hub.hpp"
#include "bridge/peer_account.hpp"
#include "bridge/token.hpp"
#include "bridge/wire.hpp"

namespace bq::bridge {
namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {
constexpr auto kAcceptBackoff = std::chrono::milliseconds(200);
// How often lines that were held back under a flood are written.
constexpr auto kReportInterval = std::chrono::seconds(1);

platform::Ipv4Endpoint ipv4(const tcp::endpoint& e) { return {e.address().to_v4().to_uint(), e.port()}; }
}  // namespace

struct BridgeServer::Impl {
  Impl(CommandSink& s, ServerOptions o) : sink(s), options(std::move(o)), acceptor(ioc) {}
  CommandSink& sink;
  ServerOptions options;
  net::io_context ioc{1};
  tcp::acceptor acceptor;
  Hub hub;
  // Large page messages are parsed here, off the network thread that serves every connection.
  net::thread_pool readers{2};
  std::set<std::string> origins;
  unsigned short port = 0;
  net::steady_timer backoff{ioc};
  // Shared with every connection's place, which may outlive this (a handler still queued in `ioc`).
  std::shared_ptr<ConnectionSlots> slots = ConnectionSlots::make();
  std::optional<PeerAccount> accounts;  // known once the listener is bound
  base::ThrottledDiag strangers{"bridge", "closed a connection of another account"};
  net::steady_timer report_timer{ioc};
  bool reporting = false;
  std::jthread thread;  // keep last: joins before the state above goes away

  void accept(const std::string& token) {
    acceptor.async_accept(net::make_strand(ioc), [this, &token](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
          ec == net::error::no_memory || ec.value() == ENFILE) {
        // Out of descriptors: the pending connection stays in the backlog and accept would fail again
        // at once; wait for some to be closed instead of spinning.
        backoff.expires_after(kAcceptBackoff);
        backoff.async_wait([this, &token](beast::error_code wait_ec) {
          if (!wait_ec) accept(token);
        });
        return;
      }
      if (!ec) admit(std::move(socket), token);
      accept(token);
    });
  }

  void admit(tcp::socket socket, const std::string& token) {
    keep_reporting();
    if (from_another_account(socket)) {
      // Reset rather than closed: a flood that is answered with orderly closes leaves a time-wait
      // entry per connection on our side, and enough of them use up the loopback's ports.
      beast::error_code ignored;
      socket.set_option(net::socket_base::linger(true, 0), ignored);
      socket.close(ignored);
      strangers.note();
      return;
    }
    // Small frames (an echo right after a call's answer) must not wait for the page's delayed ACK.
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto session = std::make_shared<HttpSession>(std::move(socket), sink, hub, token, origins, port, readers);
    session->start(slots->admit(session->closer()));
  }

  // Only our own account can know the token: another's connection never takes a place among ours,
  // where its flood would push out the page's own sockets.
  bool from_another_account(const tcp::socket& socket) const {
    beast::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return true;  // reset already
    const auto local = socket.local_endpoint(ec);
    if (ec || !peer.address().is_v4() || !local.address().is_v4()) return true;
    return accounts->stranger(ipv4(peer), ipv4(local));
  }

  // Lines held back under a flood are written once they are due, also when the flood has stopped.
  void keep_reporting() {
    if (reporting) return;
    reporting = true;
    report_timer.expires_after(kReportInterval);
    report_timer.async_wait([this](beast::error_code ec) {
      reporting = false;
      if (ec) return;
      const bool pushed_out_left = slots->flush_reports();
      if (strangers.flush() || pushed_out_left) keep_reporting();
    });
  }
};

BridgeServer::BridgeServer(CommandSink& sink, ServerOptions options)
    : impl_(std::make_unique<Impl>(sink, std::move(options))), token_(make_token()) {}

BridgeServer::~BridgeServer() {
  impl_->ioc.stop();
}

void BridgeServer::start() {
  auto& i = *impl_;
  const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), i.options.port);
  i.acceptor.open(endpoint.protocol());
  i.acceptor.set_option(net::socket_base::reuse_address(true));
  i.acceptor.bind(endpoint);
  i.acceptor.listen();
  i.port = i.acceptor.local_endpoint().port();
  i.accounts.emplace(ipv4(i.acceptor.local_endpoint()));
  i.origins = {fmt::format("http://127.0.0.1:{}", i.port)};
  for (const auto& o : i.options.extra_origins) i.origins.insert(o);
  i.accept(token_);
  i.thread = std::jthread([&i] {
    // A handler that throws (as a rule, no memory left for one connection's message) takes only its
    // own connection along, whose last owner it was; every other one goes on being served.
    while (true) {
      try {
        i.ioc.run();
        return;
      } catch (const std::exception& e) {
        base::diag("bridge", fmt::format("a connection's work failed and it was closed: {}", e.what()));
      }
    }
  });
}

unsigned short BridgeServer::port() const { return impl_->port; }

bool BridgeServer::has_page() const { return !impl_->hub.empty(); }

void BridgeServer::emit(std::string_view name, const Json& payload) {
  impl_->hub.broadcast(std::make_shared<const Frame>(Frame{false, event_text(name, payload), true}));
}

void BridgeServer::emit_pty_output(std::uint8_t pane_id, bool clear_screen, bool has_visible_content,
                                   std::span<const std::byte> data) {
  impl_->hub.broadcast(std::make_shared<const Frame>(
      Frame{true, pty_output_frame(pane_id, clear_screen, has_visible_content, data), true, pane_id, data.size()}));
}

void BridgeServer::forget_output(std::uint8_t pane_id) { impl_->hub.forget_output(pane_id); }

bool BridgeServer::wait_for_output_room(std::uint8_t pane_id, std::chrono::milliseconds timeout) {
  return impl_->hub.wait_for_room(pane_id, timeout);
}

}  // namespace bq::bridge

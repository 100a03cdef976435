#include "bridge/server.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "bridge/asset_store.hpp"
#include "bridge/output_credit.hpp"
#include "bridge/token.hpp"
#include "bridge/wire.hpp"

namespace bq::bridge {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kMaxFrame = 64u << 20;          // larger WebSocket messages are refused
constexpr auto kHelloTimeout = std::chrono::seconds(5);
// Event bytes that may wait in the sessions' queues before output readers are asked to hold back.
constexpr std::size_t kEventHighWater = 8u << 20;

struct Frame {
  bool binary;
  std::string data;
  bool counted = false;  // an event: its bytes are in the hub's queued total until written or dropped
  int pane = -1;         // pty-output: the pane, whose data bytes the page reports back once processed
  std::size_t pane_bytes = 0;
};

class WsSession;

}  // namespace

// The authenticated pages; events go to each of them.
class Hub {
public:
  void add(const std::shared_ptr<WsSession>& s) {
    {
      std::lock_guard lock(room_mutex_);
      credits_.try_emplace(s.get());
    }
    std::lock_guard lock(mutex_);
    sessions_.insert(s);
  }
  void remove(const std::shared_ptr<WsSession>& s) {
    {
      std::lock_guard lock(mutex_);
      sessions_.erase(s);
    }
    // What a page that left had not processed holds nothing back any more.
    std::lock_guard lock(room_mutex_);
    if (credits_.erase(s.get()) > 0) room_cv_.notify_all();
  }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return sessions_.empty();
  }
  void broadcast(const std::shared_ptr<const Frame>& frame);

  // A counted frame left a session's queue (written, or dropped with the session).
  void release(const Frame& frame) {
    if (!frame.counted) return;
    const auto before = queued_.fetch_sub(frame.data.size());
    if (before >= kEventHighWater && before - frame.data.size() < kEventHighWater) {
      std::lock_guard lock(room_mutex_);
      room_cv_.notify_all();
    }
  }
  // The page of `session` has processed `bytes` more of the pane's output.
  void ack(const WsSession* session, std::uint8_t pane, std::uint64_t bytes) {
    std::lock_guard lock(room_mutex_);
    auto it = credits_.find(session);
    if (it != credits_.end() && it->second.acked(pane, bytes)) room_cv_.notify_all();
  }
  bool wait_for_room(std::uint8_t pane, std::chrono::milliseconds timeout) {
    std::unique_lock lock(room_mutex_);
    const auto room = [&] {
      if (queued_.load() >= kEventHighWater) return false;
      for (const auto& [session, credit] : credits_) {
        if (credit.held(pane)) return false;
      }
      return true;
    };
    if (room()) return true;
    return room_cv_.wait_for(lock, timeout, room);
  }

private:
  mutable std::mutex mutex_;
  std::set<std::shared_ptr<WsSession>> sessions_;
  std::atomic<std::size_t> queued_{0};
  std::mutex room_mutex_;  // guards credits_
  std::condition_variable room_cv_;
  std::map<const WsSession*, OutputCredit> credits_;  // per connected page
};

namespace {

class WsSession : public std::enable_shared_from_this<WsSession> {
public:
  WsSession(tcp::socket socket, CommandSink& sink, Hub& hub, const std::string& token)
      : ws_(std::move(socket)), hello_timer_(ws_.get_executor()), sink_(sink), hub_(hub), token_(token) {}

  void start(http::request<http::string_body> req) {
    req_ = std::move(req);  // must outlive the accept
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxFrame);
    ws_.async_accept(req_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->arm_hello_timer();
      self->read();
    });
  }

  void send(std::shared_ptr<const Frame> frame) {
    net::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)] {
      if (self->gone_) {
        self->hub_.release(*frame);
        return;
      }
      self->queue_.push_back(frame);
      if (self->queue_.size() == 1) self->write_next();
    });
  }

private:
  void arm_hello_timer() {
    hello_timer_.expires_after(kHelloTimeout);
    hello_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->ready_) return;
      base::diag("bridge", "no valid hello within 5 s; closing the connection");
      self->close();
    });
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->gone();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      const bool was_text = self->ws_.got_text();
      if (!self->handle(was_text, std::move(text))) return;
      self->read();
    });
  }

  // False when the session is closing.
  bool handle(bool is_text, std::string text) {
    if (!ready_) {
      auto token = is_text ? parse_hello(text) : std::nullopt;
      if (!token) {
        base::diag("bridge", "message before ready dropped");
        return true;
      }
      if (!token_equals(token_, *token)) {
        base::diag("bridge", "wrong token; closing the connection");
        close();
        return false;
      }
      ready_ = true;
      hello_timer_.cancel();
      hub_.add(shared_from_this());
      send(std::make_shared<Frame>(Frame{false, R"({"type":"ready"})"}));
      return true;
    }
    if (auto ack = is_text ? parse_ack(text) : std::nullopt) {
      hub_.ack(this, ack->pane, ack->bytes);
      return true;
    }
    auto call = is_text ? parse_call(text) : std::nullopt;
    if (!call) {
      base::diag("bridge", "malformed call dropped");
      return true;
    }
    std::weak_ptr<WsSession> weak = shared_from_this();
    sink_.call(std::move(call->cmd), std::move(call->args), [weak, id = std::move(call->id)](Reply reply) {
      if (auto self = weak.lock()) self->send(std::make_shared<Frame>(Frame{false, reply_text(id, reply)}));
    });
    return true;
  }

  void write_next() {
    const auto& frame = queue_.front();
    ws_.binary(frame->binary);
    ws_.async_write(net::buffer(frame->data), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        for (const auto& f : self->queue_) self->hub_.release(*f);
        self->queue_.clear();
        self->gone();
        return;
      }
      self->hub_.release(*self->queue_.front());
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write_next();
    });
  }

  void close() {
    ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) { self->gone(); });
  }

  void gone() {
    gone_ = true;
    hello_timer_.cancel();
    hub_.remove(shared_from_this());
  }

  websocket::stream<beast::tcp_stream> ws_;
  http::request<http::string_body> req_;
  net::steady_timer hello_timer_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const Frame>> queue_;
  CommandSink& sink_;
  Hub& hub_;
  const std::string& token_;
  bool ready_ = false;
  bool gone_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
  HttpSession(tcp::socket socket, CommandSink& sink, Hub& hub, const std::string& token,
              const std::set<std::string>& origins, unsigned short port)
      : stream_(std::move(socket)), sink_(sink), hub_(hub), token_(token), origins_(origins), port_(port) {}

  void read() {
    parser_.emplace();
    parser_->body_limit(1 << 20);
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec) self->handle(self->parser_->release());
    });
  }

private:
  void handle(http::request<http::string_body> req) {
    if (websocket::is_upgrade(req)) {
      const auto origin = req[http::field::origin];
      if (req.target() != "/bridge" || (!origin.empty() && !origins_.contains(std::string(origin)))) {
        base::diag("bridge", "WebSocket from a foreign origin or path refused");
        respond(req, http::status::forbidden, "text/plain", "forbidden", {});
        return;
      }
      stream_.expires_never();
      std::make_shared<WsSession>(stream_.release_socket(), sink_, hub_, token_)->start(std::move(req));
      return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      respond(req, http::status::method_not_allowed, "text/plain", "method not allowed", {});
      return;
    }
    auto asset = find_asset(req.target());
    if (!asset) {
      respond(req, http::status::not_found, "text/plain", "not found", {});
      return;
    }
    const bool gzip = req[http::field::accept_encoding].find("gzip") != std::string_view::npos;
    respond(req, http::status::ok, asset->mime, gzip ? std::string(asset->gzip) : *asset->plain, gzip ? "gzip" : "");
  }

  void respond(const http::request<http::string_body>& req, http::status status, std::string_view mime,
               std::string body, std::string_view encoding) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::server, "Brisquel");
    res->set(http::field::content_type, mime);
    res->set(http::field::cache_control, "no-store");
    res->set("Content-Security-Policy", content_security_policy(port_));
    res->set("X-Content-Type-Options", "nosniff");
    if (!encoding.empty()) res->set(http::field::content_encoding, encoding);
    res->keep_alive(req.keep_alive());
    const bool head = req.method() == http::verb::head;
    res->body() = std::move(body);
    res->prepare_payload();
    if (head) res->body().clear();
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec || !res->keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  CommandSink& sink_;
  Hub& hub_;
  const std::string& token_;
  const std::set<std::string>& origins_;
  unsigned short port_;
};

}  // namespace

void Hub::broadcast(const std::shared_ptr<const Frame>& frame) {
  std::vector<std::shared_ptr<WsSession>> targets;
  {
    std::lock_guard lock(mutex_);
    targets.assign(sessions_.begin(), sessions_.end());
  }
  // Counted per session that gets it: each copy waits in its own queue.
  if (frame->counted) queued_ += frame->data.size() * targets.size();
  if (frame->pane >= 0) {
    std::lock_guard lock(room_mutex_);
    for (auto& s : targets) {
      if (auto it = credits_.find(s.get()); it != credits_.end()) {
        it->second.sent(static_cast<std::uint8_t>(frame->pane), frame->pane_bytes);
      }
    }
  }
  for (auto& s : targets) s->send(frame);
}

struct BridgeServer::Impl {
  Impl(CommandSink& s, ServerOptions o) : sink(s), options(std::move(o)), acceptor(ioc) {}
  CommandSink& sink;
  ServerOptions options;
  net::io_context ioc{1};
  tcp::acceptor acceptor;
  Hub hub;
  std::set<std::string> origins;
  unsigned short port = 0;
  std::jthread thread;  // keep last: joins before the state above goes away

  void accept(const std::string& token) {
    acceptor.async_accept(net::make_strand(ioc), [this, &token](beast::error_code ec, tcp::socket socket) {
      if (!ec) {
        // Small frames (an echo right after a call's answer) must not wait for the page's delayed ACK.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<HttpSession>(std::move(socket), sink, hub, token, origins, port)->read();
      }
      if (acceptor.is_open()) accept(token);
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
  i.origins = {fmt::format("http://127.0.0.1:{}", i.port)};
  for (const auto& o : i.options.extra_origins) i.origins.insert(o);
  i.accept(token_);
  i.thread = std::jthread([&i] {
    try {
      i.ioc.run();
    } catch (const std::exception& e) {
      base::diag("bridge", fmt::format("network thread ended: {}", e.what()));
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

bool BridgeServer::wait_for_output_room(std::uint8_t pane_id, std::chrono::milliseconds timeout) {
  return impl_->hub.wait_for_room(pane_id, timeout);
}

}  // namespace bq::bridge

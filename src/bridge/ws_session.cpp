#include "bridge/ws_session.hpp"

#include "base/diag.hpp"
#include "bridge/hub.hpp"
#include "bridge/token.hpp"
#include "bridge/wire.hpp"

namespace bq::bridge {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {
constexpr std::size_t kMaxFrame = 64u << 20;  // larger WebSocket messages are refused
constexpr auto kHelloTimeout = std::chrono::seconds(5);
}  // namespace

WsSession::WsSession(net::ip::tcp::socket socket, CommandSink& sink, Hub& hub, const std::string& token)
    : ws_(std::move(socket)), hello_timer_(ws_.get_executor()), sink_(sink), hub_(hub), token_(token) {}

void WsSession::start(Request req) {
  req_ = std::move(req);  // must outlive the accept
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(kMaxFrame);
  ws_.async_accept(req_, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->arm_hello_timer();
    self->read();
  });
}

void WsSession::send(std::shared_ptr<const Frame> frame) {
  net::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)] {
    if (self->gone_) {
      self->hub_.release(*frame);
      return;
    }
    self->queue_.push_back(frame);
    if (self->queue_.size() == 1) self->write_next();
  });
}

void WsSession::arm_hello_timer() {
  hello_timer_.expires_after(kHelloTimeout);
  hello_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->ready_) return;
    base::diag("bridge", "no valid hello within 5 s; closing the connection");
    self->close();
  });
}

void WsSession::read() {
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

bool WsSession::handle(bool is_text, std::string text) {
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

void WsSession::write_next() {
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

void WsSession::close() {
  ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) { self->gone(); });
}

void WsSession::gone() {
  gone_ = true;
  hello_timer_.cancel();
  hub_.remove(shared_from_this());
}

}  // namespace bq::bridge

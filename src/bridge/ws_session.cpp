/*
 * Runs one page's WebSocket from the upgrade to its end. After the accept, a chain of read, handle
 * and read again carries each message through the gate, whose outcome either changes the session,
 * goes to the hub as an ack, or goes to the command sink as a call. Answers come back through
 * send(), which queues frames and keeps one write under way. Session state is touched on the
 * connection's executor, so work from other threads is posted there first. Handlers hold a shared
 * pointer, which keeps the session alive while an operation is pending.
 */
#include "bridge/ws_session.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "bridge/hub.hpp"
#include "bridge/wire.hpp"

namespace bq::bridge {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {
// The message a buffer holds, read where it lies.
std::string_view text_of(const beast::flat_buffer& buffer) {
  const auto bytes = buffer.data();
  return {static_cast<const char*>(bytes.data()), bytes.size()};
}
}  // namespace

WsSession::WsSession(net::ip::tcp::socket socket, CommandSink& sink, Hub& hub, const std::string& token,
                     std::unique_ptr<ConnectionSlots::Slot> slot, net::thread_pool& readers)
    : ws_(std::move(socket)), hello_timer_(ws_.get_executor()), sink_(sink), hub_(hub), gate_(token),
      slot_(std::move(slot)), readers_(readers) {}

void WsSession::start(Request req) {
  req_ = std::move(req);  // must outlive the accept
  // The slot belongs to this session, so its callback holds a weak pointer; a shared one would be
  // a cycle that keeps both alive. Posting moves the drop onto the connection's executor.
  slot_->upgraded([weak = weak_from_this(), executor = ws_.get_executor()] {
    net::post(executor, [weak] {
      if (auto self = weak.lock(); self && !self->gone_) self->drop();
    });
  });
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  // The gate's limit before the hello applies here; handle() asks for it again once the page is
  // admitted.
  ws_.read_message_max(gate_.max_message());
  ws_.async_accept(req_, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->arm_hello_timer();
    self->read();
  });
}

void WsSession::send(std::shared_ptr<const Frame> frame) {
  net::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)] {
    if (self->gone_ || self->closing_) {
      self->hub_.release(*frame);
      return;
    }
    // A page that does not read while it keeps calling would make the answers pile up without end.
    if (!self->queue_.empty() && self->queued_bytes_ + frame->data.size() > kMaxQueuedBytes) {
      self->hub_.release(*frame);
      base::diag("bridge", "the page does not read what it is sent; closing the connection");
      self->drop();
      return;
    }
    self->queued_bytes_ += frame->data.size();
    self->queue_.push_back(frame);
    // A size of 1 means no write was under way. With more in the queue, the running write's
    // handler goes on to the next frame, as the stream allows only one write at a time.
    if (self->queue_.size() == 1) self->write_next();
  });
}

void WsSession::retire() {
  net::post(ws_.get_executor(), [self = shared_from_this()] {
    if (self->gone_ || self->retiring_) return;
    self->retiring_ = true;
    // Queued directly, not through send(), so a nearly full queue cannot turn this notice into a
    // drop.
    auto frame = std::make_shared<const Frame>(Frame{false, event_text("page-replaced", nullptr)});
    self->queued_bytes_ += frame->data.size();
    self->queue_.push_back(std::move(frame));
    if (self->queue_.size() == 1) self->write_next();
  });
}

void WsSession::arm_hello_timer() {
  hello_timer_.expires_after(kHelloTimeout);
  hello_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    // An error here means the timer was cancelled, by the admission or by the session's end.
    if (ec || self->gate_.ready()) return;
    base::diag("bridge", "no valid hello within 5 s; closing the connection");
    self->close();
  });
}

void WsSession::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      if (ec == websocket::error::message_too_big) {
        base::diag("bridge", self->gate_.ready() ? "message above 64 MiB; closing the connection"
                                          : "message before ready is not a hello; closing the connection");
      }
      self->drop();
      return;
    }
    const bool was_text = self->ws_.got_text();
    // A large message is read where it lies, and its buffer goes with it: a copy would double what it
    // costs, and the connection would keep the room for good.
    if (self->gate_.ready() && self->buffer_.size() > kReadAsideBytes) {
      return self->read_aside(was_text, std::exchange(self->buffer_, beast::flat_buffer{}));
    }
    self->take_next([&] {
      auto outcome = self->gate_.take(was_text, text_of(self->buffer_));
      // The gate reads the message inside buffer_, so the buffer may be emptied only after take()
      // has returned.
      self->buffer_.consume(self->buffer_.size());
      return outcome;
    });
  });
}

template <class Read>
void WsSession::take_next(Read&& read_message) {
  try {
    // A false result ends the read chain; nothing else starts another read.
    if (handle(read_message())) read();
  } catch (const std::exception& e) {
    // Out of memory, as a rule: this connection ends, the program and its other pages go on.
    base::diag("bridge", fmt::format("a message could not be handled ({}); closing the connection", e.what()));
    drop();
  }
}

void WsSession::read_aside(bool is_text, beast::flat_buffer message) {
  net::post(readers_, [self = shared_from_this(), is_text, message = std::move(message)] {
    // Set beforehand so that a throw while reading leaves this refusal in place, and the
    // connection is dropped back on its own executor.
    FrameGate::Outcome outcome = FrameGate::Refused{"message could not be read; closing the connection", true};
    try {
      outcome = FrameGate::read_page_message(is_text, text_of(message));
    } catch (const std::exception&) {
      // Out of memory, as a rule: the connection ends, the program and its other pages go on.
    }
    net::post(self->ws_.get_executor(), [self, outcome = std::move(outcome)]() mutable {
      // The connection may have ended while the message was being parsed; its outcome is then
      // discarded.
      if (!self->gone_) self->take_next([&] { return std::move(outcome); });
    });
  });
}

bool WsSession::handle(FrameGate::Outcome outcome) {
  if (auto* admitted = std::get_if<FrameGate::Admitted>(&outcome)) {
    hello_timer_.cancel();
    // The slot can still turn down an admitted page; the connection then closes before the hub
    // hears of it.
    if (!slot_->admitted()) {
      close();
      return false;
    }
    ws_.read_message_max(gate_.max_message());
    // Ready goes first: the output a page that takes over gets again follows it.
    send(std::make_shared<Frame>(Frame{false, R"({"type":"ready"})"}));
    // Both send() and retire() post their work, so the page gets "ready" first and "page-replaced"
    // after it. Reading goes on until the close.
    if (!hub_.add(shared_from_this(), admitted->page)) {
      base::diag("bridge", "a page that was replaced by a newer one tried to come back; closing the connection");
      retire();
    }
    return true;
  }
  if (retiring_) return true;  // a replaced page's calls and acks are not taken any more
  if (const auto* refused = std::get_if<FrameGate::Refused>(&outcome)) {
    base::diag("bridge", refused->why);
    // Dropping skips the close handshake, while close() tells the page the connection ends for a
    // policy error.
    if (refused->at_once) drop();
    else close();
    return false;
  }
  if (const auto* dropped = std::get_if<FrameGate::Dropped>(&outcome)) {
    base::diag("bridge", dropped->why);
    return true;
  }
  if (const auto* unreadable = std::get_if<FrameGate::Unreadable>(&outcome)) {
    base::diag("bridge", "malformed call answered with an error");
    send(std::make_shared<Frame>(Frame{false, reply_text(unreadable->id, Reply{false, unreadable->why})}));
    return true;
  }
  if (const auto* ack = std::get_if<Ack>(&outcome)) {
    hub_.ack(this, ack->pane, ack->bytes);
    return true;
  }
  auto& call = std::get<Call>(outcome);
  // A command may answer after the page has left. The weak pointer lets the session go meanwhile,
  // and the late reply is discarded.
  std::weak_ptr<WsSession> weak = shared_from_this();
  sink_.call(std::move(call.cmd), std::move(call.args), [weak, id = std::move(call.id)](Reply reply) {
    if (auto self = weak.lock()) self->send(std::make_shared<Frame>(Frame{false, reply_text(id, reply)}));
  });
  return true;
}

void WsSession::write_next() {
  const auto& frame = queue_.front();
  // Sets the type of the next message, so it must come before the write: pty output is binary,
  // JSON is text.
  ws_.binary(frame->binary);
  ws_.async_write(net::buffer(frame->data), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      self->drop();
      return;
    }
    self->queued_bytes_ -= self->queue_.front()->data.size();
    self->hub_.release(*self->queue_.front());
    self->queue_.pop_front();
    // A retiring session closes only when the queue is empty, so "page-replaced" is written before
    // the close.
    if (!self->queue_.empty()) self->write_next();
    else if (self->retiring_) self->close();
  });
}

void WsSession::close() {
  if (closing_) return;
  closing_ = true;
  // The handler ignores the error: the session ends whether or not the handshake worked.
  ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) { self->gone(); });
}

void WsSession::drop() {
  // Frames that will never be written are still released to the hub, just as written ones are.
  for (const auto& f : queue_) hub_.release(*f);
  queue_.clear();
  queued_bytes_ = 0;
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);  // a pending write ends with an error, finding nothing
  gone();
}

// Can run twice for one session, as when a read error drops it during a close handshake whose
// handler then arrives. Anything added here must bear repeating.
void WsSession::gone() {
  gone_ = true;
  hello_timer_.cancel();
  hub_.remove(shared_from_this());
}

}  // namespace bq::bridge

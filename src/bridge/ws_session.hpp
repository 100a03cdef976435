#pragma once
// One WebSocket connection at /bridge: the hello with the token, then calls, acks and events.
#include <utility>  // before Asio: its awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "bridge/connection_slots.hpp"
#include "bridge/frame.hpp"
#include "bridge/frame_gate.hpp"
#include "bridge/sinks.hpp"

namespace bq::bridge {

class Hub;

class WsSession : public std::enable_shared_from_this<WsSession> {
public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  // How long a connection may take to show the token.
  static constexpr auto kHelloTimeout = std::chrono::seconds(5);
  // Bytes that may wait to be written to one page; past it the page is not reading and is let go.
  static constexpr std::size_t kMaxQueuedBytes = std::size_t{64} << 20;
  // Messages larger than this are parsed on `readers`: the network thread serves every connection,
  // and one page's megabytes of arguments must not hold up another's calls. Smaller ones (keys,
  // acks, most calls) are read at once, without a trip to another thread.
  static constexpr std::size_t kReadAsideBytes = 64u << 10;

  // `slot` is held as long as the connection lives (the server bounds its connections by it).
  // `readers` outlives every connection.
  WsSession(boost::asio::ip::tcp::socket socket, CommandSink& sink, Hub& hub, const std::string& token,
            std::unique_ptr<ConnectionSlots::Slot> slot, boost::asio::thread_pool& readers);

  // Completes the upgrade that `req` asked for, then waits for the hello.
  void start(Request req);
  // Queues a frame; from any thread.
  void send(std::shared_ptr<const Frame> frame);
  // Another page load took over: the page is told `page-replaced`, its calls are no longer run, and
  // the connection closes once what waits has been written. From any thread.
  void retire();

private:
  void arm_hello_timer();
  void read();
  // The next message is read only once this one is handled, so a connection's calls keep their order.
  void read_aside(bool is_text, boost::beast::flat_buffer message);
  bool handle(FrameGate::Outcome outcome);  // false when the session is closing
  // Handles the message `read_message` gives, then reads the next; a failure ends this connection alone.
  template <class Read>
  void take_next(Read&& read_message);
  void write_next();
  void close();
  void drop();  // closes the socket at once, dropping what waits to be written
  void gone();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  Request req_;
  boost::asio::steady_timer hello_timer_;
  boost::beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const Frame>> queue_;
  std::size_t queued_bytes_ = 0;
  CommandSink& sink_;
  Hub& hub_;
  FrameGate gate_;
  bool gone_ = false;
  bool retiring_ = false;
  bool closing_ = false;  // the close handshake is under way: nothing more may be written
  std::unique_ptr<ConnectionSlots::Slot> slot_;
  boost::asio::thread_pool& readers_;
};

}  // namespace bq::bridge

#pragma once
// One raw HTTP connection: serves the embedded page's files, or hands a WebSocket upgrade at /bridge
// from an allowed origin to a WsSession.
#include <utility>  // before Asio: its awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "bridge/connection_slots.hpp"
#include "bridge/sinks.hpp"

namespace bq::bridge {

class Hub;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
  // `readers`: where a WebSocket's large messages are parsed (WsSession).
  HttpSession(boost::asio::ip::tcp::socket socket, CommandSink& sink, Hub& hub, const std::string& token,
              const std::set<std::string>& origins, unsigned short port, boost::asio::thread_pool& readers);

  // Serves the connection in the place it was given (which pushes it out through `closer`).
  void start(std::unique_ptr<ConnectionSlots::Slot> slot);
  // Ends the connection from any thread; it does nothing once the connection became a WebSocket.
  std::function<void()> closer();

private:
  void read();
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  void handle(Request req);
  void respond(const Request& req, boost::beast::http::status status, std::string_view mime, std::string body,
               std::string_view encoding);

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  CommandSink& sink_;
  Hub& hub_;
  const std::string& token_;
  const std::set<std::string>& origins_;
  unsigned short port_;
  boost::asio::thread_pool& readers_;
  std::unique_ptr<ConnectionSlots::Slot> slot_;  // held while the connection lives, then handed to its WebSocket
};

}  // namespace bq::bridge

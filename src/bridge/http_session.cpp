/*
 * Answers the requests of one connection in a loop: read() takes in a request, handle() picks the
 * answer, respond() writes it and goes back to read() if the connection is kept alive. The pending
 * handler holds the shared pointer that keeps the session going, so a path that starts no further
 * operation ends it. An upgrade leaves the loop and takes socket and slot along.
 */
#include "bridge/http_session.hpp"

#include <fmt/format.h>

#include "base/diag.hpp"
#include "bridge/asset_store.hpp"
#include "bridge/ws_session.hpp"

namespace bq::bridge {
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

HttpSession::HttpSession(tcp::socket socket, CommandSink& sink, Hub& hub, const std::string& token,
                         const std::set<std::string>& origins, unsigned short port, boost::asio::thread_pool& readers)
    : stream_(std::move(socket)), sink_(sink), hub_(hub), token_(token), origins_(origins), port_(port),
      readers_(readers) {}

// Needs a session already owned by a shared_ptr, as read() calls shared_from_this(), and a
// non-null slot, which the read handler dereferences.
void HttpSession::start(std::unique_ptr<ConnectionSlots::Slot> slot) {
  slot_ = std::move(slot);
  read();
}

std::function<void()> HttpSession::closer() {
  // Held weakly, so that a stored closer does not keep the session alive; posted, because the
  // stream may only be touched on its own executor.
  return [weak = weak_from_this(), executor = stream_.get_executor()] {
    boost::asio::post(executor, [weak] {
      if (auto self = weak.lock()) self->stream_.close();  // what is pending ends with an error
    });
  };
}

void HttpSession::read() {
  // A parser takes one message only, so each request gets a new one; buffer_ stays, as it can
  // already hold the start of the next request.
  parser_.emplace();
  parser_->body_limit(1 << 20);
  // A connection that neither asks for a file nor upgrades within the hello limit holds a descriptor
  // for nothing.
  stream_.expires_after(WsSession::kHelloTimeout);
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return;
    self->slot_->asked();
    self->handle(self->parser_->release());
  });
}

void HttpSession::handle(Request req) {
  // Only our own addresses: a page of another site that rebinds its name to 127.0.0.1 sends its own.
  const auto host = req[http::field::host];
  // The match is exact, port included: with port_ 8123, "localhost:8123" passes, while "localhost"
  // or a missing Host is refused.
  if (host != fmt::format("127.0.0.1:{}", port_) && host != fmt::format("localhost:{}", port_)) {
    base::diag("bridge", "request for a foreign host refused");
    respond(req, http::status::misdirected_request, "text/plain", "misdirected request", {});
    return;
  }
  if (websocket::is_upgrade(req)) {
    const auto origin = req[http::field::origin];
    // A missing Origin passes, as clients other than browsers need not send one.
    if (req.target() != "/bridge" || (!origin.empty() && !origins_.contains(std::string(origin)))) {
      base::diag("bridge", "WebSocket from a foreign origin or path refused");
      respond(req, http::status::forbidden, "text/plain", "forbidden", {});
      return;
    }
    stream_.expires_never();
    std::make_shared<WsSession>(stream_.release_socket(), sink_, hub_, token_, std::move(slot_), readers_)->start(std::move(req));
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

void HttpSession::respond(const Request& req, http::status status, std::string_view mime, std::string body,
                          std::string_view encoding) {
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
  // Cleared only after prepare_payload() took Content-Length from the body: HEAD for a 1200-byte
  // file reports 1200 and sends no body.
  if (head) res->body().clear();
  // async_write only refers to the message, so the handler owns it. The deadline set in read()
  // covers this write too.
  http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
    if (ec || !res->keep_alive()) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    self->read();
  });
}

}  // namespace bq::bridge

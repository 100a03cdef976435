#pragma once
// The server side of a SOCKS5 greeting and CONNECT request (no authentication, CONNECT only), as a
// push-style codec: feed it the bytes that arrived; it answers what to write back and, once the request
// is whole, the target, or the failure (after which the connection is closed once the answer is out).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "connection_backend/vocabulary/api.hpp"

namespace bq::connection_backend {

inline constexpr std::string_view kSocks5Success{"\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10};
inline constexpr std::string_view kSocks5Failure{"\x05\x01\x00\x01\x00\x00\x00\x00\x00\x00", 10};

struct Socks5Target {
  std::string host;  // dotted IPv4, compressed IPv6, or the name as sent
  std::uint16_t port = 0;
};

class Socks5Negotiation {
public:
  struct Step {
    std::string reply;                    // to write now (possibly empty)
    std::optional<Socks5Target> target;   // the request is whole: nothing more is read
    std::optional<SshError> failure;      // the negotiation failed: write `reply`, then close
  };

  Step feed(std::span<const char> bytes);
  // The client's stream ended (or failed) before the request was whole.
  Step end_of_stream(std::string_view why = "unexpected end of stream");
  bool finished() const { return state_ == State::Done; }
  // How many more bytes the present step needs: a reader asks for no more than this, so that bytes
  // the client sends after its request stay in the stream for the relay.
  std::size_t missing() const { return finished() ? 0 : wanted() - pending_.size(); }

private:
  enum class State { Greeting, Methods, Request, NameLength, Address, Port, Done };
  Step fail(std::string message, std::optional<std::string> detail = std::nullopt, std::string before = {});
  // How many bytes the present state needs.
  std::size_t wanted() const;

  State state_ = State::Greeting;
  std::string pending_;
  std::size_t address_length_ = 0;
  std::uint8_t atyp_ = 0;
  Socks5Target target_;
};

}  // namespace bq::connection_backend

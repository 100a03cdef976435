#pragma once
// What one connection makes of each incoming WebSocket message, apart from the socket so that it can
// be tested and fuzzed alone: until the token is shown only a small hello is read, afterwards calls
// and acks; a call that cannot be read is answered with an error when its id can be; anything else
// either closes the connection or is dropped.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/unreadable_call.hpp"
#include "bridge/wire.hpp"

namespace bq::bridge {

class FrameGate {
public:
  // Until the token is shown a stranger gets no large buffer and no parse of anything but a hello.
  static constexpr std::size_t kMaxHelloFrame = 4u << 10;
  static constexpr std::size_t kMaxFrame = 64u << 20;  // larger messages are refused

  // The hello was right: the connection is a page from now on. `page`: the page load it belongs to
  // (empty for a client that names none).
  struct Admitted {
    std::string page;
  };
  // The connection must end; `why` is its one diagnostic line. `at_once` skips the close handshake
  // (answers may be on their way, and nothing more should be written behind them).
  struct Refused {
    std::string_view why;
    bool at_once = false;
  };
  // A page's malformed message: dropped, the connection stays.
  struct Dropped {
    std::string_view why;
  };
  // A page's call that cannot be run, whose id could be read: answered with its error, the
  // connection stays.
  using Unreadable = UnreadableCall;
  using Outcome = std::variant<Admitted, Refused, Dropped, Unreadable, Ack, Call>;

  explicit FrameGate(std::string token) : token_(std::move(token)) {}

  // The largest message the socket should read now.
  std::size_t max_message() const { return ready_ ? kMaxFrame : kMaxHelloFrame; }
  bool ready() const { return ready_; }

  Outcome take(bool is_text, std::string_view text);
  // What take makes of a message once the connection is ready. It keeps no state, so a large message
  // can be read on another thread than the connection's.
  static Outcome read_page_message(bool is_text, std::string_view text);

private:
  std::string token_;
  bool ready_ = false;
};

}  // namespace bq::bridge

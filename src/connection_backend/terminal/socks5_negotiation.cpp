/*
 * Parses the greeting and the request as a state machine that does not depend on how the bytes are
 * split. feed() gathers them in pending_; whenever the present state's count is there, it cuts
 * that part off, checks it and picks the next state, so one call may pass several states or none.
 * Replies gather in the Step, and a later failure in the same call puts them ahead of its own
 * answer. Success yields the target without a final reply. Once Done, feed() and end_of_stream()
 * return an empty step.
 */
#include "connection_backend/terminal/socks5_negotiation.hpp"
#include "base/messages.hpp"

#include <arpa/inet.h>

#include <fmt/format.h>
#include <utf8proc.h>

namespace bq::connection_backend {

namespace {

// Gives the offset of the first sequence that is not valid UTF-8: 2 for the bytes 61 62 ff.
std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                    static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    // utf8proc reports an error as a negative count; a zero would leave `at` in place and the loop
    // without an end.
    if (n <= 0) return at;
    at += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// `bytes` must hold 4 bytes for AF_INET and 16 for AF_INET6, in network order; the buffer fits the
// longer IPv6 text.
std::string address_text(int family, const char* bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(family, bytes, text, sizeof text);
  return text;
}

}  // namespace

std::size_t Socks5Negotiation::wanted() const {
  switch (state_) {
    case State::Greeting: return 2;
    // May be 0: feed() then runs Methods at once on an empty part, which offers no method and
    // fails.
    case State::Methods: return address_length_;  // NMETHODS, kept here meanwhile
    case State::Request: return 4;
    case State::NameLength: return 1;
    case State::Address: return address_length_;
    case State::Port: return 2;
    case State::Done: return 0;
  }
  return 0;
}

// `before` holds the replies already made in this call; the caller's own Step is dropped on
// failure, so they would be lost without it.
Socks5Negotiation::Step Socks5Negotiation::fail(std::string message, std::optional<std::string> detail, std::string before) {
  state_ = State::Done;
  return Step{before + std::string(kSocks5Failure), std::nullopt,
              SshError::make(SshErrorKind::Channel, std::move(message), std::move(detail))};
}

Socks5Negotiation::Step Socks5Negotiation::end_of_stream(std::string_view why) {
  if (state_ == State::Done) return {};
  return fail(base::text(base::Msg::Socks5Unreadable), std::string(why));
}

Socks5Negotiation::Step Socks5Negotiation::feed(std::span<const char> bytes) {
  Step step;
  if (state_ == State::Done) return step;
  pending_.append(bytes.data(), bytes.size());
  // wanted() is asked again on each turn because a new state changes it. The bytes 05 01 00 in one
  // call pass two states: Greeting takes 05 01, Methods takes 00, and Request then waits for 4
  // more.
  while (state_ != State::Done && pending_.size() >= wanted()) {
    const auto need = wanted();
    const std::string part = pending_.substr(0, need);
    pending_.erase(0, need);
    // Through an unsigned type, since a signed char would turn bytes from 0x80 up into negative
    // lengths and port halves.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(part[i]); };
    switch (state_) {
      case State::Greeting:
        if (byte(0) != 5) return fail(base::text(base::Msg::Socks5NotSocks5));
        address_length_ = byte(1);
        state_ = State::Methods;
        break;
      case State::Methods:
        // Each byte of the part is one offered method; 0, no authentication, is the one accepted,
        // wherever it stands in the list.
        if (part.find('\0') == std::string::npos) {
          return fail(base::text(base::Msg::Socks5AuthMethod), std::nullopt, step.reply + std::string("\x05\xff", 2));
        }
        // The explicit length keeps the zero byte, at which a plain C string would stop.
        step.reply += std::string("\x05\x00", 2);
        state_ = State::Request;
        break;
      case State::Request:
        // Version 5, command 1 (CONNECT) and a reserved byte of 0; the fourth byte is the address
        // type.
        if (byte(0) != 5 || byte(1) != 1 || byte(2) != 0) return fail(base::text(base::Msg::Socks5NotConnect), std::nullopt, step.reply);
        atyp_ = byte(3);
        if (atyp_ == 1) {
          address_length_ = 4;
          state_ = State::Address;
        } else if (atyp_ == 4) {
          address_length_ = 16;
          state_ = State::Address;
        } else if (atyp_ == 3) {
          state_ = State::NameLength;
        } else {
          return fail(base::text(base::Msg::Socks5AddressType), std::nullopt, step.reply);
        }
        break;
      case State::NameLength:
        address_length_ = byte(0);
        state_ = address_length_ == 0 ? State::Port : State::Address;
        break;
      case State::Address:
        // Types 1 and 4 carry raw address bytes that are turned into text. What remains is type 3,
        // a name, because Request refused the others.
        if (atyp_ == 1) {
          target_.host = address_text(AF_INET, part.data());
        } else if (atyp_ == 4) {
          target_.host = address_text(AF_INET6, part.data());
        } else if (const auto bad = first_invalid_utf8(part)) {
          return fail(base::text(base::Msg::Socks5BadHost), fmt::format("invalid UTF-8 at byte {}", *bad), step.reply);
        } else {
          target_.host = part;
        }
        state_ = State::Port;
        break;
      case State::Port:
        // High byte first: 01 bb gives 1 * 256 + 187 = 443.
        target_.port = static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
        state_ = State::Done;
        step.target = target_;
        break;
      case State::Done: break;
    }
  }
  return step;
}

}  // namespace bq::connection_backend

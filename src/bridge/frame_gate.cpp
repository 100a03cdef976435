#include "bridge/frame_gate.hpp"

#include "base/json_parse.hpp"
#include "bridge/token.hpp"

namespace bq::bridge {

FrameGate::Outcome FrameGate::take(bool is_text, std::string_view text) {
  if (!ready_) {
    // The socket reads at most kMaxHelloFrame now; the check here keeps the gate whole on its own.
    const auto token = is_text && text.size() <= kMaxHelloFrame ? parse_hello(text) : std::nullopt;
    if (!token) return Refused{"message before ready is not a hello; closing the connection"};
    if (!token_equals(token_, *token)) return Refused{"wrong token; closing the connection"};
    ready_ = true;
    return Admitted{parse_hello_page(text)};
  }
  return read_page_message(is_text, text);
}

FrameGate::Outcome FrameGate::read_page_message(bool is_text, std::string_view text) {
  if (text.size() > kMaxFrame) return Refused{"message above 64 MiB; closing the connection", true};
  if (!is_text) return Dropped{"malformed call dropped"};
  if (!frame_depth_ok(text)) return Refused{"message nested too deep; closing the connection", true};
  // One parse for every form: a call's text can be megabytes.
  auto msg = base::parse_json_bounded(text);
  std::optional<std::string> refused;
  if (msg) {
    if (auto ack = ack_of(*msg)) return *ack;
    if (auto call = call_of(*msg)) return std::move(*call);
  } else {
    refused = std::move(msg).error();
  }
  if (auto unreadable = read_unreadable_call(text, std::move(refused))) return std::move(*unreadable);
  return Dropped{"malformed call dropped"};
}

}  // namespace bq::bridge

#pragma once
// The bridge's message forms, kept apart from the sockets so they can be tested alone.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bridge/sinks.hpp"

namespace bq::bridge {

struct Call {
  Json id;  // echoed back as given (a number from the page)
  std::string cmd;
  Json args;
};

// False when the text nests objects or arrays past the readers' one limit: such a frame is refused whole.
bool frame_depth_ok(std::string_view text);

// {"id":N,"cmd":"name","args":{...}}; nullopt when the text is not such a message.
std::optional<Call> parse_call(std::string_view text);
// The same of a message parsed already, taking its arguments out of it.
std::optional<Call> call_of(Json& msg);
// {"type":"hello","token":"..."}: the token, or nullopt.
std::optional<std::string> parse_hello(std::string_view text);
// The hello's "page": the id a page load picks once and keeps across its reconnections; empty when
// absent or not 1 to 64 letters, digits, '-' or '_'.
std::string parse_hello_page(std::string_view text);

// {"type":"ack","pane":N,"bytes":M}: the page's terminal has processed M more bytes of pane N's output.
struct Ack {
  std::uint8_t pane = 0;
  std::uint64_t bytes = 0;
};
std::optional<Ack> parse_ack(std::string_view text);
std::optional<Ack> ack_of(const Json& msg);

std::string reply_text(const Json& id, const Reply& reply);
std::string event_text(std::string_view name, const Json& payload);

// Binary pty-output frame: [1][pane_id][flags: bit0 clear_screen, bit1 has_visible_content][bytes...]
inline constexpr std::uint8_t kPtyOutputFrame = 1;
std::string pty_output_frame(std::uint8_t pane_id, bool clear_screen, bool has_visible_content,
                             std::span<const std::byte> data);

}  // namespace bq::bridge

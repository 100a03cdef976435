/*
 * Turns the page's JSON text into typed messages and builds the text and binary frames that go
 * back. The readers parse within the depth limit, require an object, then check that a field is
 * there before looking at its type, and give an empty result for a message of another form. Calls
 * and acks split parsing from checking, so a message that is already parsed can go straight to
 * call_of or ack_of.
 */
#include "bridge/wire.hpp"

#include <algorithm>

#include "base/json_depth.hpp"
#include "base/json_parse.hpp"

namespace bq::bridge {

bool frame_depth_ok(std::string_view text) { return base::json_depth_within(text); }

std::optional<Call> parse_call(std::string_view text) {
  auto msg = base::parse_json_within_depth(text);
  return call_of(msg);
}

std::optional<Call> call_of(Json& msg) {
  if (!msg.is_object()) return std::nullopt;
  auto id = msg.find("id");
  auto cmd = msg.find("cmd");
  // Negative ids pass, but 1.0 does not, because the JSON library counts it as a float. The id
  // stays a Json value so that reply_text can echo it unchanged.
  if (id == msg.end() || !id->is_number_integer() || cmd == msg.end() || !cmd->is_string()) return std::nullopt;
  Call call{*id, cmd->get<std::string>(), Json::object()};
  // Without "args" the call keeps an empty object. When present, the value is moved out whatever
  // its type, so the command must check its shape and the caller must not read msg's "args"
  // afterwards.
  if (auto args = msg.find("args"); args != msg.end()) call.args = std::move(*args);
  return call;
}

std::optional<std::string> parse_hello(std::string_view text) {
  auto msg = base::parse_json_within_depth(text);
  if (!msg.is_object()) return std::nullopt;
  auto type = msg.find("type");
  auto token = msg.find("token");
  if (type == msg.end() || *type != "hello" || token == msg.end() || !token->is_string()) return std::nullopt;
  return token->get<std::string>();
}

std::string parse_hello_page(std::string_view text) {
  auto msg = base::parse_json_within_depth(text);
  if (!msg.is_object()) return {};
  auto page = msg.find("page");
  if (page == msg.end() || !page->is_string()) return {};
  auto id = page->get<std::string>();
  const auto fits = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  // A bad id is refused whole, never trimmed: 65 letters give an empty string, as does "a b".
  if (id.empty() || id.size() > 64 || !std::ranges::all_of(id, fits)) return {};
  return id;
}

std::optional<Ack> parse_ack(std::string_view text) { return ack_of(base::parse_json_within_depth(text)); }

std::optional<Ack> ack_of(const Json& msg) {
  if (!msg.is_object()) return std::nullopt;
  auto type = msg.find("type");
  auto pane = msg.find("pane");
  auto bytes = msg.find("bytes");
  if (type == msg.end() || *type != "ack" || pane == msg.end() || !pane->is_number_unsigned() ||
      bytes == msg.end() || !bytes->is_number_unsigned())
    return std::nullopt;
  const auto id = pane->get<std::uint64_t>();
  // Checked at full width before narrowing: 256 cast to one byte would become 0 and credit the ack
  // to another pane.
  if (id > 255) return std::nullopt;
  return Ack{static_cast<std::uint8_t>(id), bytes->get<std::uint64_t>()};
}

std::string reply_text(const Json& id, const Reply& reply) {
  Json out = Json::object();
  out["id"] = id;
  out[reply.ok ? "ok" : "err"] = reply.value;
  // With the library's default handler, invalid UTF-8 in a value would make dump throw; here the
  // bad bytes become replacement characters.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string event_text(std::string_view name, const Json& payload) {
  Json out = Json::object();
  out["event"] = name;
  out["payload"] = payload;
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string pty_output_frame(std::uint8_t pane_id, bool clear_screen, bool has_visible_content,
                             std::span<const std::byte> data) {
  std::string frame;
  frame.reserve(3 + data.size());
  frame += static_cast<char>(kPtyOutputFrame);
  frame += static_cast<char>(pane_id);
  // Both flags set give 3; only visible content gives 2.
  frame += static_cast<char>((clear_screen ? 1 : 0) | (has_visible_content ? 2 : 0));
  frame.append(reinterpret_cast<const char*>(data.data()), data.size());
  return frame;
}

}  // namespace bq::bridge

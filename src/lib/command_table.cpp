/*
 * Stores commands by name, gives bodies typed access to checked arguments and sees that a call is
 * answered once. The caller offers an Answer through CallContext; a body may claim it with
 * answer_later, otherwise the caller takes it back and uses it. Wrong registrations and undeclared
 * keys throw logic_error.
 */
#include "lib/command_table.hpp"

#include <stdexcept>

#include <fmt/format.h>

namespace bq::lib {

Answer::~Answer() {
  if (!send_) return;
  try {
    send_(std::unexpected(Json("the command ended without an answer")));
  } catch (...) {  // a destructor lets nothing out
  }
}

void Answer::operator()(CommandResult result) {
  // Emptied before sending, so a second call does nothing and the destructor stays quiet even if
  // sending throws.
  auto send = std::exchange(send_, nullptr);
  if (send) send(std::move(result));
}

Answer CallContext::answer_later() {
  if (!offered_) throw std::logic_error("this call's answer cannot be given later");
  // Moving from an optional leaves it engaged; the exchange empties it, so unclaimed_answer finds
  // none and a second claim throws.
  auto taken = std::exchange(offered_, std::nullopt);
  return std::move(*taken);
}

const Json& Args::at(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) throw std::logic_error(fmt::format("argument {} was not declared", key));
  return it->second;
}

// These conversions do not check the range: 300 read as u8 would give 44. Use the getter that
// matches the type declared in the ArgSpec.
std::uint8_t Args::u8(std::string_view key) const { return at(key).get<std::uint8_t>(); }
std::uint16_t Args::u16(std::string_view key) const { return at(key).get<std::uint16_t>(); }
std::uint32_t Args::u32(std::string_view key) const { return at(key).get<std::uint32_t>(); }
std::optional<std::uint32_t> Args::opt_u32(std::string_view key) const {
  const auto& v = at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::uint32_t>();
}
// The reference points into Args, so a body that answers later must copy the text.
const std::string& Args::text(std::string_view key) const { return at(key).get_ref<const std::string&>(); }
std::optional<std::string> Args::opt_text(std::string_view key) const {
  const auto& v = at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}
std::vector<std::string> Args::texts(std::string_view key) const { return at(key).get<std::vector<std::string>>(); }
std::optional<std::vector<std::string>> Args::opt_texts(std::string_view key) const {
  const auto& v = at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::vector<std::string>>();
}
std::vector<std::uint8_t> Args::u8s(std::string_view key) const { return at(key).get<std::vector<std::uint8_t>>(); }
bool Args::flag(std::string_view key) const {
  const auto& v = at(key);
  return v.is_boolean() && v.get<bool>();
}

void CommandTable::add(CommandSpec spec) {
  std::string name(spec.name);
  if (!spec.body) throw std::logic_error(fmt::format("command {} registered without a body", name));
  if (!commands_.emplace(name, std::move(spec)).second) {
    throw std::logic_error(fmt::format("command {} registered twice", name));
  }
}

// The pointer survives later add calls, as map nodes do not move; the dispatcher keeps it in
// queued tasks.
const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string_view> CommandTable::names() const {
  std::vector<std::string_view> out;
  for (const auto& [name, spec] : commands_) out.push_back(spec.name);
  return out;
}

}  // namespace bq::lib

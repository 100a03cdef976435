/*
 * Assembles the messages of a chat request so that their estimated size fits the model's context
 * window. The system text, attachments and user input are counted first and never shortened; the
 * pane history then takes what it needs, cut from its front if necessary, and earlier turns fill
 * the rest from the newest back. What was left out is reported with the messages.
 */
#include "assistant/chat_prompt.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace bq::assistant {
namespace {

// Added to the estimate of each message on top of its content.
constexpr std::size_t kPerMessageTokens = 4;

// Called twice per request: with an empty history to measure the fixed part, then with the history
// that was kept.
std::string system_text(const StreamLlmResponseInput& in, std::string_view history, std::string_view language) {
  std::string s =
      "You are an assistant inside a terminal and SSH workspace. Answer the user's request about what their "
      "terminal or file pane shows. When a command helps, give it in a fenced code block for the shell named "
      "below, and explain briefly.\n";
  s += fmt::format("Shell type: {}\n", in.shell_type.empty() ? "ssh" : in.shell_type);
  s += fmt::format("Host: {}\n", in.host && !in.host->empty() ? *in.host : "(local)");
  if (!language.empty()) s += fmt::format("Answer in {}.\n", language);
  if (!history.empty()) s += fmt::format("\nRecent pane context:\n```\n{}\n```\n", history);
  for (const auto& a : in.attachments) s += fmt::format("\nAttachment \"{}\" ({}):\n```\n{}\n```\n", a.name, a.kind, a.content);
  return s;
}

Json message(std::string_view role, std::string_view content) {
  Json m = Json::object();
  m["role"] = role;
  m["content"] = content;
  return m;
}

// Cut from the front, at a line start when there is one, never inside a UTF-8 character.
std::string_view keep_tail(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // With "ab\ncdef" and 5 bytes, the cut falls on the line break at index 2 and "cdef" is kept.
  // Without a later line break the loop below moves past continuation bytes, so the result is
  // never longer than asked.
  std::size_t from = text.size() - bytes;
  const auto nl = text.find('\n', from);
  if (nl != std::string_view::npos) return text.substr(nl + 1);
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  return text.substr(from);
}

}  // namespace

std::string response_language_name(std::string_view setting, std::string_view ui_language) {
  // "app" and an empty setting both follow the language of the interface. A code without a name
  // here goes into the prompt as it is, and an empty one leaves the language line out.
  std::string_view code = setting == "app" || setting.empty() ? ui_language : setting;
  if (code == "en") return "English";
  if (code == "ja") return "Japanese";
  return std::string(code);
}

// Three bytes per token, rounded up: 4 bytes count as 2, an empty text as 0.
std::size_t estimate_tokens(std::string_view text) { return (text.size() + 2) / 3; }

ChatMessages build_chat_messages(const StreamLlmResponseInput& in, const PromptLimits& limits) {
  // A quarter of the window stays free for the answer.
  const std::size_t budget = std::max<std::size_t>(limits.context_tokens - limits.context_tokens / 4, 64);
  ChatMessages out;
  std::string_view history = in.history;
  const std::size_t fixed =
      estimate_tokens(system_text(in, "", limits.response_language)) + estimate_tokens(in.user_input) + 2 * kPerMessageTokens;
  std::size_t used = fixed + estimate_tokens(history);
  if (used > budget) {
    // Turns the free tokens back into bytes at the same rate: a budget of 6144 with 1144 fixed
    // leaves 15000 bytes. When the fixed part alone fills the budget, the room is 0 and the whole
    // history goes.
    const std::size_t room = budget > fixed ? (budget - fixed) * 3 : 0;
    const auto kept = keep_tail(history, room);
    out.history_cut = history.size() - kept.size();
    history = kept;
    used = fixed + estimate_tokens(history);
  }
  // The newest turns that still fit, kept in their order.
  std::size_t first_kept = in.conversation.size();
  // Stops at the first turn that doesn't fit, even if an older one would, so the kept turns are an
  // unbroken run up to the newest.
  while (first_kept > 0) {
    const auto& m = in.conversation[first_kept - 1];
    const std::size_t cost = estimate_tokens(m.content) + kPerMessageTokens;
    if (used + cost > budget) break;
    used += cost;
    --first_kept;
  }
  // The index of the first kept turn is also the number of older ones dropped.
  out.dropped_turns = first_kept;
  out.messages = Json::array();
  out.messages.push_back(message("system", system_text(in, history, limits.response_language)));
  for (std::size_t i = first_kept; i < in.conversation.size(); ++i) {
    const auto& m = in.conversation[i];
    // Any role other than "assistant" is sent as "user", which leaves the message above as the
    // only system one.
    out.messages.push_back(message(m.role == "assistant" ? "assistant" : "user", m.content));
  }
  out.messages.push_back(message("user", in.user_input));
  return out;
}

}  // namespace bq::assistant

#include "connection_backend/builtin/kbdint_round.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "connection_backend/builtin/hop_worker.hpp"

namespace bq::connection_backend {

KbdintRound read_round(ssh_session session, int status) {
  KbdintRound round{status};
  if (status == SSH_AUTH_ERROR) round.error = libssh_error_text(session);
  if (status != SSH_AUTH_INFO) return round;
  // A round too large to be a question for a person is refused, not shown: it would hold the login
  // (and the page) for as long as the server likes.
  const auto refuse = [&](std::string why) {
    round = KbdintRound{SSH_AUTH_ERROR, std::move(why)};
    round.refused = true;
    return round;
  };
  const int count = ssh_userauth_kbdint_getnprompts(session);
  if (count > kMaxKbdintQuestions) {
    return refuse(fmt::format("the server asked {} questions in one round; at most {} are answered", count, kMaxKbdintQuestions));
  }
  auto text = [](const char* t) { return std::string_view(t != nullptr ? t : ""); };
  std::vector<std::pair<std::string_view, bool>> questions;
  for (int i = 0; i < count; ++i) {
    char echo = 0;
    questions.emplace_back(text(ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo)), echo != 0);
  }
  const auto name = text(ssh_userauth_kbdint_getname(session));
  const auto instruction = text(ssh_userauth_kbdint_getinstruction(session));
  std::size_t longest = std::max(name.size(), instruction.size());
  for (const auto& q : questions) longest = std::max(longest, q.first.size());
  if (longest > kMaxKbdintText) {
    return refuse(fmt::format("the server sent a prompt text of {} bytes; at most {} KiB is shown", longest, kMaxKbdintText / 1024));
  }
  round.name = name;
  round.instruction = instruction;
  for (const auto& [q, echo] : questions) round.prompts.emplace_back(q, echo);
  return round;
}

}  // namespace bq::connection_backend

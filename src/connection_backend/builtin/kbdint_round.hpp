#pragma once
// One server answer of a keyboard-interactive login, read off the session: its status and, for an
// information request, its texts. A round too large to be a question for a person is refused here,
// before anything of it is shown.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <libssh/libssh.h>

namespace bq::connection_backend {

// A keyboard-interactive round is answered only when the server asks at most this many questions,
// and no text of it (name, instruction, question) is longer than kMaxKbdintText bytes.
inline constexpr int kMaxKbdintQuestions = 100;
inline constexpr std::size_t kMaxKbdintText = 64 * 1024;

// One server answer of keyboard-interactive: its status, and for an information request its texts.
struct KbdintRound {
  int status = SSH_AUTH_ERROR;
  std::string error;
  std::string name, instruction;
  std::vector<std::pair<std::string, bool>> prompts;  // text, echo
  bool refused = false;  // the round broke our bounds (the error says how)
};

// Worker thread only: the round that `status` (an ssh_userauth_kbdint answer) opened.
KbdintRound read_round(ssh_session session, int status);

}  // namespace bq::connection_backend

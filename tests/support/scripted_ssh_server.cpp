// The serving thread ends ("exit:") when the server is destroyed: its stop wakes the accept and shuts
// the connection being served down, which ends libssh's wait for the next message.
#include "support/scripted_ssh_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

namespace bq::test {
namespace {

struct KeyFree {
  void operator()(ssh_key k) const { ssh_key_free(k); }
};
struct SessionFree {
  void operator()(ssh_session s) const { ssh_free(s); }
};
struct BindFree {
  void operator()(ssh_bind b) const { ssh_bind_free(b); }
};
struct MessageFree {
  void operator()(ssh_message m) const { ssh_message_free(m); }
};

}  // namespace

ScriptedSshServer::ScriptedSshServer(ScriptedSshOptions options) : options_(options) {
  ssh_key raw = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &raw) != SSH_OK) throw std::runtime_error("scripted sshd: no host key");
  std::unique_ptr<ssh_key_struct, KeyFree> key(raw);
  char* text = nullptr;
  if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &text) != SSH_OK)
    throw std::runtime_error("scripted sshd: host key not exported");
  private_key_ = text;
  ssh_string_free_char(text);
  char* pub = nullptr;
  if (ssh_pki_export_pubkey_base64(key.get(), &pub) != SSH_OK) throw std::runtime_error("scripted sshd: public key not exported");
  const std::string public_key = pub;
  ssh_string_free_char(pub);

  listener_ = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_.get(), 8) != 0 || ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("scripted sshd: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  known_hosts_line_ = "[127.0.0.1]:" + std::to_string(port_) + " ssh-ed25519 " + public_key;
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

ScriptedSshServer::~ScriptedSshServer() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void ScriptedSshServer::serve(std::stop_token stop) noexcept {
  while (!stop.stop_requested()) {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    try {
      serve_one(fd, stop);
    } catch (...) {
    }
  }
  // exit: the server is being destroyed
}

void ScriptedSshServer::serve_one(int fd, std::stop_token stop) {
  std::unique_ptr<ssh_bind_struct, BindFree> bind(ssh_bind_new());
  std::unique_ptr<ssh_session_struct, SessionFree> session(ssh_new());
  // Shutting the socket down is what wakes libssh's blocking wait when the server goes; declared
  // after the session, so it is gone before the session closes the socket.
  std::stop_callback wake(stop, [fd] { ::shutdown(fd, SHUT_RDWR); });
  ssh_key key = nullptr;
  if (!bind || !session || ssh_pki_import_privkey_base64(private_key_.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
    ::close(fd);
    return;
  }
  ssh_bind_options_set(bind.get(), SSH_BIND_OPTIONS_IMPORT_KEY, key);  // the bind owns the key from here
  if (ssh_bind_accept_fd(bind.get(), session.get(), fd) != SSH_OK) {
    ::close(fd);
    return;
  }
  // The session owns the socket from here.
  if (ssh_handle_key_exchange(session.get()) != SSH_OK) return;
  ++logins_begun_;
  ssh_set_auth_methods(session.get(), SSH_AUTH_METHOD_INTERACTIVE);
  std::vector<std::string> questions;
  for (int i = 0; i < options_.questions; ++i) {
    std::string q = "Question " + std::to_string(i + 1) + ": ";
    q.resize(std::max(q.size(), options_.question_bytes), 'q');
    questions.push_back(std::move(q));
  }
  std::vector<const char*> texts;
  for (const auto& q : questions) texts.push_back(q.c_str());
  std::vector<char> echo(questions.size(), 0);
  while (!stop.stop_requested()) {
    std::unique_ptr<ssh_message_struct, MessageFree> message(ssh_message_get(session.get()));
    if (!message) return;  // the client left, or the server is going
    if (ssh_message_type(message.get()) != SSH_REQUEST_AUTH) {
      ssh_message_reply_default(message.get());  // the "ssh-userauth" service and the like
      continue;
    }
    if (options_.silent_after_keys) continue;  // never a word about the login
    const bool interactive = ssh_message_subtype(message.get()) == SSH_AUTH_METHOD_INTERACTIVE;
    if (interactive && !ssh_message_auth_kbdint_is_response(message.get())) {
      ssh_message_auth_interactive_request(message.get(), "scripted", "", static_cast<unsigned>(texts.size()), texts.data(),
                                           echo.data());
      continue;
    }
    if (interactive && options_.let_in) {
      ssh_message_auth_reply_success(message.get(), 0);
      message.reset();
      serve_shell(session.get(), stop);
      return;
    }
    ssh_message_auth_set_methods(message.get(), SSH_AUTH_METHOD_INTERACTIVE);
    ssh_message_reply_default(message.get());
  }
}

void ScriptedSshServer::serve_shell(ssh_session_struct* session, std::stop_token stop) {
  ssh_channel channel = nullptr;  // freed with the session
  while (!stop.stop_requested()) {
    std::unique_ptr<ssh_message_struct, MessageFree> message(ssh_message_get(session));
    if (!message) return;  // the client left, or the server is going
    const int type = ssh_message_type(message.get());
    if (type == SSH_REQUEST_GLOBAL && options_.ignore_global_requests) continue;  // no reply, ever
    if (type == SSH_REQUEST_CHANNEL_OPEN && ssh_message_subtype(message.get()) == SSH_CHANNEL_SESSION && channel == nullptr) {
      channel = ssh_message_channel_request_open_reply_accept(message.get());
      continue;
    }
    if (type != SSH_REQUEST_CHANNEL) {
      ssh_message_reply_default(message.get());
      continue;
    }
    const int request = ssh_message_subtype(message.get());
    ssh_message_channel_request_reply_success(message.get());
    if (request == SSH_CHANNEL_REQUEST_SHELL && channel != nullptr) break;
  }
  if (channel == nullptr) return;
  const std::string banner = "scripted shell\r\n";
  ssh_channel_write(channel, banner.data(), static_cast<std::uint32_t>(banner.size()));
  // Global requests that arrive now wait in libssh's queue, unanswered.
  char buf[4096];
  while (!stop.stop_requested()) {
    const int n = ssh_channel_read_timeout(channel, buf, sizeof buf, 0, 100);
    if (n == SSH_ERROR || (n == 0 && ssh_channel_is_eof(channel))) return;
    if (n > 0) ssh_channel_write(channel, buf, static_cast<std::uint32_t>(n));
  }
}

}  // namespace bq::test

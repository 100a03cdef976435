/*
 * Connects to the user's SSH agent over its Unix socket and exchanges length-prefixed messages
 * with it. connect_local_agent makes the connected client, request() sends one message and reads
 * one answer, and list_identities builds on request() to decode the key list. Requests must not
 * overlap on one client, since an answer is matched to its request only by order. Failures in the
 * exchange come back as plain text, connection failures as an authentication SshError.
 */
#include "connection_backend/builtin/agent_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/try.hpp"
#include "platform/socket_io.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {

namespace {

constexpr int kConnectLimitMs = 3000;
constexpr std::uint8_t kRequestIdentities = 11;
constexpr std::uint8_t kIdentitiesAnswer = 12;
// Bounds what one answer can make us allocate: 262144 bytes.
constexpr std::uint32_t kMaxAgentMessage = 256 * 1024;

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string fmt_connect_error(const char* path, int err) { return std::string(path) + ": " + errno_text(err); }

// The agent's stream failing, in words: an errno, or 0 when the agent ended it.
std::string stream_error(const char* doing, int err) {
  return err == 0 ? std::string("the agent closed the connection") : std::string(doing) + ": " + errno_text(err);
}

std::expected<void, std::string> write_all(int fd, const std::uint8_t* data, std::size_t size) {
  if (auto sent = platform::send_all(fd, data, size); !sent) return std::unexpected(stream_error("write to agent", sent.error()));
  return {};
}

std::expected<void, std::string> read_all(int fd, std::uint8_t* data, std::size_t size) {
  if (auto got = platform::read_exact(fd, data, size); !got) return std::unexpected(stream_error("read from agent", got.error()));
  return {};
}

}  // namespace

// The blob opens with its key type name, so only that first field is read. A blob whose name
// cannot be read counts as no certificate.
bool AgentIdentity::is_certificate() const {
  WireReader r(blob);
  auto name = r.text();
  return name && name->ends_with("-cert-v01@openssh.com");
}

std::expected<Bytes, std::string> AgentClient::request(ByteView message) {
  WireWriter frame;
  // Writing the message as an SSH string adds its length in front: the single byte 11 goes out as
  // 0, 0, 0, 1, 11.
  frame.string(message);
  if (auto sent = write_all(fd_.get(), frame.bytes().data(), frame.bytes().size()); !sent) return std::unexpected(sent.error());
  std::uint8_t header[4];
  if (auto got = read_all(fd_.get(), header, sizeof header); !got) return std::unexpected(got.error());
  std::uint64_t pos = 0;
  const auto length = BQ_TRY(read_agent_u32(ByteView(header, 4), pos));
  // Checked before the buffer is allocated. Refusing 0 also guarantees that a returned answer has
  // a first byte, which list_identities reads without a test of its own.
  if (length == 0 || length > kMaxAgentMessage) return std::unexpected(std::string("invalid agent answer length"));
  Bytes answer(length);
  if (auto got = read_all(fd_.get(), answer.data(), answer.size()); !got) return std::unexpected(got.error());
  return answer;
}

std::expected<std::vector<AgentIdentity>, std::string> AgentClient::list_identities() {
  const std::uint8_t ask[] = {kRequestIdentities};
  const auto answer = BQ_TRY(request(ByteView(ask, 1)));
  if (answer.front() != kIdentitiesAnswer) return std::unexpected(std::string("the agent refused to list its keys"));
  // Skips the type byte checked above; the count and the keys follow it.
  WireReader r(ByteView(answer).subspan(1));
  const auto count = BQ_TRY(r.u32());
  std::vector<AgentIdentity> identities;
  // The agent's count is not used to reserve memory. If it promises more keys than the answer
  // holds, a read fails and the whole listing is an error, not a partial list.
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto blob = BQ_TRY(r.string());
    const auto comment = BQ_TRY(r.text());
    identities.push_back({Bytes(blob.begin(), blob.end()), std::string(comment)});
  }
  return identities;
}

std::expected<AgentClient, SshError> connect_local_agent() {
  auto refused = [](std::string detail) {
    return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::LocalAgentConnectFailed), std::move(detail)));
  };
  const char* path = std::getenv("SSH_AUTH_SOCK");
  if (path == nullptr || *path == '\0') return refused("SSH_AUTH_SOCK is not set");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero, which the strcpy below relies on: where sun_path has
  // 108 bytes, 107 characters fit and 108 are refused.
  if (std::strlen(path) >= sizeof address.sun_path) return refused("SSH_AUTH_SOCK is too long");
  std::strcpy(address.sun_path, path);
  // Non-blocking, so that the wait for the connection can be bounded by poll.
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return refused(errno_text(errno));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return refused(fmt_connect_error(path, errno));
    pollfd p{fd.get(), POLLOUT, 0};
    const int n = ::poll(&p, 1, kConnectLimitMs);
    if (n == 0) return std::unexpected(SshError::make(SshErrorKind::Authentication, base::text(base::Msg::LocalAgentTimedOut)));
    // A writable socket only says that the attempt has ended; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (n < 0 || err != 0) return refused(fmt_connect_error(path, n < 0 ? errno : err));
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  // O_NONBLOCK has been cleared by now: the three-second limit covers connecting, not later
  // requests.
  return AgentClient(std::move(fd));
}

}  // namespace bq::connection_backend

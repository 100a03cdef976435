// How a stream server ends, silently every time:
//   exit: the stream ended or a read failed (a stop request shuts it down, which ends the read);
//   exit: a frame length of 0 or above the cap, a sign request that cannot be read, a signature that
//         cannot be made (no reply to that request);
//   exit: a reply could not be written;
//   exit: an exception (one diagnostic line).
#include "connection_backend/terminal/builtin_agent.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/try.hpp"
#include "connection_backend/builtin/api.hpp"
#include "platform/socket_io.hpp"

namespace bq::connection_backend {

namespace {

// Big enough for a whole frame at the cap to arrive in a few reads.
constexpr std::size_t kReadSize = 16 * 1024;

Bytes identities_answer(const AgentKeyList& keys) {
  WireWriter w;
  w.raw(std::array<std::uint8_t, 1>{kAgentIdentitiesAnswer}).u32(static_cast<std::uint32_t>(keys.size()));
  for (const auto& key : keys) w.string(key->public_blob()).string(std::string_view());
  return w.take();
}

std::expected<Bytes, std::string> sign_response(ByteView request, const AgentKeyList& keys) {
  WireReader r(request);
  const auto blob = BQ_TRY(r.string());
  const auto data = BQ_TRY(r.string());
  const auto flags = BQ_TRY(r.u32());
  const auto match = std::find_if(keys.begin(), keys.end(), [&](const auto& key) {
    return std::ranges::equal(key->public_blob(), blob);
  });
  if (match == keys.end()) return Bytes{kAgentFailure};
  const auto signature = BQ_TRY(agent_sign(**match, flags, data));
  WireWriter w;
  w.raw(std::array<std::uint8_t, 1>{kAgentSignResponse}).string(signature);
  return w.take();
}

}  // namespace

std::expected<Bytes, std::string> answer_agent_request(ByteView body, const AgentKeyList& keys) {
  if (body.empty()) return Bytes{kAgentFailure};  // the frame reader never gives one
  switch (body[0]) {
    case kAgentRequestIdentities: return identities_answer(keys);
    case kAgentSignRequest: return sign_response(body.subspan(1), keys);
    default: return Bytes{kAgentFailure};
  }
}

Bytes AgentStreamServer::feed(ByteView in) {
  Bytes out;
  if (ended_) return out;
  for (const auto& body : reader_.feed(in)) {
    auto reply = answer_agent_request(body, *keys_);
    if (!reply) {
      ended_ = true;
      return out;
    }
    WireWriter frame;
    frame.string(*reply);
    out.insert(out.end(), frame.bytes().begin(), frame.bytes().end());
  }
  if (reader_.error()) ended_ = true;
  return out;
}

void serve_builtin_agent_stream(platform::UniqueFd stream, std::shared_ptr<const AgentKeyList> keys,
                                std::stop_token stop) noexcept {
  // Before the stream closes: the callback is gone by then.
  const std::stop_callback wake(stop, [fd = stream.get()] { ::shutdown(fd, SHUT_RDWR); });
  try {
    AgentStreamServer server(std::move(keys));
    std::array<std::uint8_t, kReadSize> buf{};
    while (true) {
      const auto n = ::recv(stream.get(), buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // exit: the stream ended or failed
      const auto replies = server.feed(ByteView(buf.data(), static_cast<std::size_t>(n)));
      if (!platform::send_all(stream.get(), replies.data(), replies.size())) return;  // exit: the reply could not be written
      if (server.ended()) return;                     // exit: a request ended the stream
    }
  } catch (const std::exception& e) {
    base::diag("builtin-agent", e.what());  // exit: an exception
  } catch (...) {
    base::diag("builtin-agent", "unknown failure");
  }
}

std::function<void(platform::UniqueFd)> run_builtin_agent(AgentKeyList keys, lib::OwnedThreads& threads) {
  auto shared = std::make_shared<const AgentKeyList>(std::move(keys));
  return [shared, &threads](platform::UniqueFd stream) {
    // No thread: the stream goes with the body, and the server sees its agent channel close.
    (void)threads.start("builtin-agent", [stream = std::move(stream), shared](std::stop_token stop) mutable {
      serve_builtin_agent_stream(std::move(stream), shared, std::move(stop));
    });
  };
}

}  // namespace bq::connection_backend

#pragma once
// The in-process agent of a built-in session: it holds the keys the session loaded and answers the
// agent protocol on every agent channel the server forwards to us. It lists and signs, nothing else:
// the server cannot add, remove or lock keys, and a key it names that we do not hold gets a failure.
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "connection_backend/builtin/api.hpp"
#include "lib/owned_threads.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

// Fixed when the agent starts; shared read-only by its stream servers.
using AgentKeyList = std::vector<std::shared_ptr<const PrivateKey>>;

// Agent message numbers this agent reads or writes.
inline constexpr std::uint8_t kAgentFailure = 5;
inline constexpr std::uint8_t kAgentRequestIdentities = 11;
inline constexpr std::uint8_t kAgentIdentitiesAnswer = 12;
inline constexpr std::uint8_t kAgentSignRequest = 13;
inline constexpr std::uint8_t kAgentSignResponse = 14;

// The reply body to one request body, or why the stream must end without a reply (a sign request
// that cannot be read, a signature that cannot be made).
[[nodiscard]] std::expected<Bytes, std::string> answer_agent_request(ByteView body, const AgentKeyList& keys);

// One stream's conversation, push-style: the bytes that arrived in, the reply frames for the requests
// they completed out, in order. Once a request ends the stream, ended() is set; the replies to the
// requests before it are still returned and nothing more is answered.
class AgentStreamServer {
public:
  explicit AgentStreamServer(std::shared_ptr<const AgentKeyList> keys) : keys_(std::move(keys)) {}
  Bytes feed(ByteView in);
  bool ended() const { return ended_; }

private:
  std::shared_ptr<const AgentKeyList> keys_;
  AgentFrameReader reader_;
  bool ended_ = false;
};

// Serves one forwarded agent channel's stream until it ends, a request ends it or `stop` is requested
// (which shuts the stream down, waking a read); then closes it. Never reports anything: the other side
// sees the stream end.
void serve_builtin_agent_stream(platform::UniqueFd stream, std::shared_ptr<const AgentKeyList> keys,
                                std::stop_token stop = {}) noexcept;

// Starts the agent on `keys`: the function returned takes each agent channel's stream and serves it on
// a thread of its own that `threads` owns, at once (it never blocks). The keys live as long as the
// function or a stream server does; `threads` must outlive the function.
std::function<void(platform::UniqueFd)> run_builtin_agent(AgentKeyList keys, lib::OwnedThreads& threads);

}  // namespace bq::connection_backend

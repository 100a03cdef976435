/*
 * Brings the page's answers to the connections waiting for them. Registering stores the sending
 * end of a one-shot channel under the request id and gives the other end to the connection;
 * answering takes the entry out and sends through it. Withdrawing removes only the sender, so a
 * late answer can be told apart from one whose id is not pending. Each kind of prompt has its own
 * map and mutex, and values are sent with neither mutex held.
 */
#include "connection_backend/prompt/prompt_broker.hpp"

#include <vector>

#include "connection_backend/vocabulary/api.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {

namespace {

// Removes the entry of `id`. Nullopt: there was none. An empty sender: it had been withdrawn.
template <class Map>
auto take_entry(std::mutex& mutex, Map& map, std::uint64_t id) {
  using Entry = typename Map::mapped_type;
  // Finding and erasing under one lock means that of two answers to the same id only one gets the
  // entry.
  std::lock_guard lock(mutex);
  std::optional<Entry> out;
  if (auto it = map.find(id); it != map.end()) {
    out.emplace(std::move(it->second));
    map.erase(it);
  }
  return out;
}

// Drops the senders of the matching entries outside the lock, so their waiters wake after it is released.
template <class Map, class Match>
void withdraw(std::mutex& mutex, Map& map, Match match) {
  using Sender = typename decltype(Map::mapped_type::sender)::value_type;
  // Declared outside the locked block so that it is destroyed after the lock is released.
  // Destroying a sender marks it gone and wakes its waiter with Lost.
  std::vector<Sender> dropped;
  {
    std::lock_guard lock(mutex);
    for (auto& [id, entry] : map) {
      if (match(id, entry) && entry.sender) {
        dropped.push_back(std::move(*entry.sender));
        // A moved-from optional still holds a value, so without the reset the entry would not read
        // as withdrawn.
        entry.sender.reset();
      }
    }
  }
}

}  // namespace

std::pair<std::uint64_t, OneShotReceiver<AuthResponse>> PromptBroker::register_auth_prompt(std::uint64_t session_id) {
  const auto id = take_request_id();
  auto [sender, receiver] = make_one_shot<AuthResponse>();
  {
    std::lock_guard lock(auth_mutex_);
    // Stored before the caller learns the id, so no answer to it can come too early.
    auth_prompts_.emplace(id, Pending<AuthResponse>{session_id, std::move(sender)});
  }
  return {id, std::move(receiver)};
}

OneShotReceiver<bool> PromptBroker::register_host_key_prompt(std::uint64_t request_id, std::uint64_t session_id) {
  auto [sender, receiver] = make_one_shot<bool>();
  {
    std::lock_guard lock(host_key_mutex_);
    // The id must be unused: emplace keeps an existing entry, and the new sender would be lost,
    // ending the wait at once.
    host_key_prompts_.emplace(request_id, Pending<bool>{session_id, std::move(sender)});
  }
  // The move is required: a structured binding is not moved implicitly on return, and the receiver
  // cannot be copied.
  return std::move(receiver);
}

std::expected<void, SshError> PromptBroker::respond_auth(AuthResponse response) {
  // Covers every return path. A failed send leaves the secret in response, where it is wiped;
  // after a successful one only what the move left behind remains.
  struct WipeOnExit {
    AuthResponse& r;
    ~WipeOnExit() {
      if (r.secret) wipe(*r.secret);
    }
  } wipe_on_exit{response};
  auto entry = take_entry(auth_mutex_, auth_prompts_, response.request_id);
  if (!entry) return std::unexpected(SshError::make(SshErrorKind::Cancelled, base::text(base::Msg::AuthInputEnded)));
  // The connection can have ended in two ways: the prompt was withdrawn (no sender), or the
  // receiver was destroyed (send returns false). The entry is gone either way, so a repeated
  // answer gets the other message.
  if (!entry->sender || !entry->sender->send(response)) {
    return std::unexpected(SshError::make(SshErrorKind::Cancelled, base::text(base::Msg::ConnectionEnded)));
  }
  return {};
}

std::expected<void, SshError> PromptBroker::respond_host_key(const HostKeyResponse& response) {
  auto entry = take_entry(host_key_mutex_, host_key_prompts_, response.request_id);
  if (!entry) return std::unexpected(SshError::make(SshErrorKind::Cancelled, base::text(base::Msg::HostKeyInputEnded)));
  // send takes a non-const reference, so the flag is copied out of the const response.
  bool accepted = response.accepted;
  if (!entry->sender || !entry->sender->send(accepted)) {
    return std::unexpected(SshError::make(SshErrorKind::Cancelled, base::text(base::Msg::ConnectionEnded)));
  }
  return {};
}

// Both maps are searched because the two kinds draw their ids from one counter. An unknown or
// already withdrawn id changes nothing.
void PromptBroker::withdraw_prompt(std::uint64_t request_id) {
  auto same_id = [request_id](std::uint64_t id, const auto&) { return id == request_id; };
  withdraw(auth_mutex_, auth_prompts_, same_id);
  withdraw(host_key_mutex_, host_key_prompts_, same_id);
}

// The two maps are handled one after the other, never under both locks. Prompts registered after
// this call are not affected.
void PromptBroker::withdraw_session(std::uint64_t session_id) {
  auto same_session = [session_id](std::uint64_t, const auto& entry) { return entry.session_id == session_id; };
  withdraw(auth_mutex_, auth_prompts_, same_session);
  withdraw(host_key_mutex_, host_key_prompts_, same_session);
}

}  // namespace bq::connection_backend

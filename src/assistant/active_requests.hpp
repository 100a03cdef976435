#pragma once
// The assistant requests in flight, so that Stop and a new keystroke can end them: chat answers by their
// request id, autocomplete by pane (a pane has at most one; a newer one ends the older). One is
// created at start-up and registered as shared state.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "assistant/http_client.hpp"

namespace bq::assistant {

class ActiveRequests {
public:
  // Null when a request with this id is already running.
  std::shared_ptr<Cancellation> begin_chat(const std::string& request_id);
  void end_chat(const std::string& request_id, const std::shared_ptr<Cancellation>& c);
  // True when the request was running and is now told to stop.
  bool cancel_chat(const std::string& request_id);

  std::shared_ptr<Cancellation> begin_autocomplete(std::uint8_t pane_id);
  void end_autocomplete(std::uint8_t pane_id, const std::shared_ptr<Cancellation>& c);
  bool cancel_autocomplete(std::uint8_t pane_id);

private:
  std::mutex mutex_;  // guards both maps; a cancel runs after it is released
  std::map<std::string, std::shared_ptr<Cancellation>> chats_;
  std::map<std::uint8_t, std::shared_ptr<Cancellation>> completions_;
};

}  // namespace bq::assistant

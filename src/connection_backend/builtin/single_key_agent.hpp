#pragma once
// libssh 0.10 authenticates with an agent only by walking all of its keys itself. To offer one key per
// attempt (skipping certificates, stopping at the first error) we hand it this agent instead: it lists
// the one key chosen for the attempt and passes every other request through to the user's agent.
#include <expected>
#include <mutex>
#include <string>
#include <thread>

#include "connection_backend/builtin/agent_client.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

class SingleKeyAgent {
public:
  explicit SingleKeyAgent(AgentClient upstream);
  ~SingleKeyAgent();
  SingleKeyAgent(const SingleKeyAgent&) = delete;
  SingleKeyAgent& operator=(const SingleKeyAgent&) = delete;

  // The socket end for libssh (ssh_set_agent_socket takes it over); once only.
  int release_client_end() { return client_end_.release(); }
  void offer(const AgentIdentity& identity);

private:
  void serve(std::stop_token stop) noexcept;

  AgentClient upstream_;
  platform::UniqueFd client_end_;
  platform::UniqueFd our_end_;
  std::mutex mutex_;  // guards offered_ only
  AgentIdentity offered_;
  std::jthread thread_;  // keep last
};

}  // namespace bq::connection_backend

#include "support/served_peer.hpp"

#include "support/filer_scratch.hpp"
#include "support/process_probe.hpp"

namespace bq::test {

ServedPeer::ServedPeer(SshdOptions options, const char* backend) : sshd_(std::move(options)) {
  sshd_.write_client_home(home_, "web");
  app_ = std::make_unique<ServedApp>(with_home(home_));
  page_ = std::make_unique<BridgeClient>(app_->port(), app_->token());
  set_backend(*page_, backend);
}

std::int64_t ServedPeer::start(const std::string& cmd, Json own) { return page_->send_call(cmd, pane_args("ssh", std::move(own))); }

std::optional<BridgeReply> ServedPeer::call(const std::string& cmd, Json own, std::chrono::milliseconds timeout) {
  return page_->call(cmd, pane_args("ssh", std::move(own)), timeout);
}

int ServedPeer::server_processes(std::string_view program) const {
  int n = 0;
  for (const pid_t p : descendant_pids(sshd_.pid())) n += program_name(p).starts_with(program) ? 1 : 0;
  return n;
}

}  // namespace bq::test

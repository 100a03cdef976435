#include "support/served_peer.hpp"

#include <signal.h>

#include "support/filer_scratch.hpp"
#include "support/process_probe.hpp"

namespace bq::test {

ServedPeer::ServedPeer(SshdOptions options, const char* backend) : sshd_(std::move(options)), backend_(backend) {
  sshd_.write_client_home(home_, "web");
  std::filesystem::create_directories(config_);
  app_ = std::make_unique<ServedApp>(with_home(home_, {{"XDG_CONFIG_HOME", config_.string()}}));
  page_ = std::make_unique<BridgeClient>(app_->port(), app_->token());
  set_backend(*page_, backend_.c_str());
}

void ServedPeer::kill_and_restart() {
  ::kill(app_->pid(), SIGKILL);
  (void)app_->wait_exit(std::chrono::seconds(30));
  page_.reset();
  app_ = std::make_unique<ServedApp>(with_home(home_, {{"XDG_CONFIG_HOME", config_.string()}}));
  page_ = std::make_unique<BridgeClient>(app_->port(), app_->token());
  set_backend(*page_, backend_.c_str());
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

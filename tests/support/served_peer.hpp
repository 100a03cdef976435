#pragma once
// A served app whose remote file pane "web" (id 4) reaches a test sshd of its own, on a chosen
// `file_transfer_backend`: what the file-pane tests against a misbehaving server share.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/bridge_client.hpp"
#include "support/served_app.hpp"
#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::test {

class ServedPeer {
public:
  static constexpr std::uint8_t kPane = 4;

  ServedPeer(SshdOptions options, const char* backend);

  BridgeClient& page() { return *page_; }
  const Sshd& sshd() const { return sshd_; }
  pid_t app_pid() const { return app_->pid(); }

  // A command of the pane, with its own keys; `start` answers the call's id without waiting.
  std::int64_t start(const std::string& cmd, Json own);
  std::optional<BridgeReply> call(const std::string& cmd, Json own, std::chrono::milliseconds timeout);

  // How many processes whose program name begins with `program` run below the server.
  int server_processes(std::string_view program) const;
  // Kills the app with SIGKILL, as a crash would end it, and starts it again on the same home and
  // configuration folder: what the next start of the program finds.
  void kill_and_restart();

private:
  TempDir root_;
  std::filesystem::path home_ = root_.path() / "home";
  std::filesystem::path config_ = root_.path() / "config";  // kept across kill_and_restart
  Sshd sshd_;
  std::string backend_;
  std::unique_ptr<ServedApp> app_;
  std::unique_ptr<BridgeClient> page_;
};

}  // namespace bq::test

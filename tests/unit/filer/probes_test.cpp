#include "filer/probes.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "support/sshd_fixture.hpp"
#include "support/test_env.hpp"

namespace bq::filer {
namespace {

namespace fs = std::filesystem;

const RE2 kMac("[0-9a-f]{2}(:[0-9a-f]{2}){5}");

TEST(Probes, MacAddressByPane) {
  // This machine: an address, or the sentence for a machine without Ethernet.
  auto local = get_host_mac_address(transfer::read_pane_target(std::nullopt, "LocalFiler", "cmd", "ignored"));
  if (local) EXPECT_TRUE(RE2::FullMatch(*local, kMac)) << *local;
  else EXPECT_EQ(local.error(), "Failed to get MAC address from ipconfig");
  auto wsl = get_host_mac_address(transfer::read_pane_target(std::nullopt, "LocalFiler", "wsl", std::nullopt));
  if (wsl) EXPECT_TRUE(RE2::FullMatch(*wsl, kMac)) << *wsl;
  else EXPECT_EQ(wsl.error(), "Failed to get MAC address from WSL");

  auto no_host = get_host_mac_address(transfer::read_pane_target(std::nullopt, "SftpFiler", "", std::nullopt));
  ASSERT_FALSE(no_host.has_value());
  EXPECT_EQ(no_host.error(), "host required for SFTP");
  auto terminal = get_host_mac_address(transfer::read_pane_target(std::nullopt, "Terminal", "bash", "web"));
  ASSERT_FALSE(terminal.has_value());
  EXPECT_EQ(terminal.error(), "Unknown paneType: Terminal, shellType: bash");
  auto option = get_host_mac_address(transfer::read_pane_target(std::nullopt, "SftpFiler", "", "-oProxyCommand=id"));
  ASSERT_FALSE(option.has_value());
  EXPECT_TRUE(option.error().starts_with("Failed to get MAC via SSH: host alias must not start with '-'")) << option.error();
}

// Two aliases are one machine only when the hardware address, the resolved user, host name and port
// all agree: a clone or a container shares the address, another login is another place.
TEST(Probes, MachineIdentityNeedsUserHostAndPort) {
  const char* home = std::getenv("HOME");
  fs::create_directories(fs::path(home) / ".ssh");
  std::ofstream(fs::path(home) / ".ssh" / "config") << "Host web\n  HostName 10.0.0.5\n  User ann\n"
                                                     << "Host www\n  HostName 10.0.0.5\n  User ann\n  Port 22\n"
                                                     << "Host web-as-bob\n  HostName 10.0.0.5\n  User bob\n"
                                                     << "Host web-2222\n  HostName 10.0.0.5\n  User ann\n  Port 2222\n"
                                                     << "Host clone\n  HostName 10.0.0.6\n  User ann\n";
  const std::string mac = "02:00:00:00:00:01";
  const auto web = machine_identity(mac, "web");
  EXPECT_EQ(web, "02:00:00:00:00:01@ann@10.0.0.5:22");
  EXPECT_EQ(machine_identity(mac, "www"), web) << "two aliases of one login";
  for (const char* other : {"web-as-bob", "web-2222", "clone"}) {
    SCOPED_TRACE(other);
    EXPECT_NE(machine_identity(mac, other), web);
  }
  EXPECT_NE(machine_identity("02:00:00:00:00:02", "web"), web);
  fs::remove(fs::path(home) / ".ssh" / "config");
}

TEST(Probes, WslPathIsTheShellsHome) {
  test::TempDir home;
  {
    test::ScopedEnv env("HOME", home.path().c_str());
    auto path = get_wsl_path();
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, home.path().string());
  }
  test::ScopedEnv empty("HOME", "");
  auto tilde = get_wsl_path();
  ASSERT_TRUE(tilde.has_value());
  EXPECT_EQ(*tilde, "~");
}

// A closed port on loopback: `ssh` fails at once, and its own words are the error, line break included.
TEST(Probes, VerifyHostAnswersWhatSshSaid) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);  // nothing listens there now

  // OpenSSH takes "~" from the passwd entry: nss_wrapper points it at this test's home.
  const char* home = std::getenv("HOME");
  std::vector<std::unique_ptr<test::ScopedEnv>> env;
  for (const auto& [k, v] : test::nss_wrapper_env(home)) env.push_back(std::make_unique<test::ScopedEnv>(k.c_str(), v.c_str()));
  fs::create_directories(fs::path(home) / ".ssh");
  std::ofstream(fs::path(home) / ".ssh" / "config") << "Host closed\n  HostName 127.0.0.1\n  Port " << ntohs(addr.sin_port) << "\n";

  auto refused = verify_ssh_host_connection("closed", [] { return Backend::SshCommand; });
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("Connection refused"), std::string::npos) << refused.error();
  EXPECT_TRUE(refused.error().ends_with("\n")) << "not trimmed";

  // The built-in backend only resolves the alias; the host being down does not matter.
  EXPECT_TRUE(verify_ssh_host_connection("closed", [] { return Backend::BuiltinSftp; }).has_value());
  auto bad = verify_ssh_host_connection("-oProxyCommand=id", [] { return Backend::ExternalSftp; });
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("Failed to execute SSH: host alias")) << bad.error();
  fs::remove(fs::path(home) / ".ssh" / "config");
}

}  // namespace
}  // namespace bq::filer

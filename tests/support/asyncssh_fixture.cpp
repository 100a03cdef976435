/*
 * Turns an AsyncsshOptions value into a command line for the Python server script, starts it and
 * waits until the script reports its port. Host keys and the disconnect text go into the scratch
 * directory before the start, because the arguments only name their paths. The port comes back
 * through a file in that same directory, and the constructor returns once that file has content.
 * An early exit or 60 seconds without a port ends in an exception that carries the server's log.
 */
#include "support/asyncssh_fixture.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/spawn.hpp"
#include "support/test_files.hpp"

namespace bq::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Debian's own interpreter: python3-asyncssh is installed for it, not for another python3 on PATH.
constexpr const char* kPython = "/usr/bin/python3";

fs::path server_script() { return fs::path(BQ_SOURCE_DIR) / "tests" / "support" / "asyncssh_server.py"; }

}  // namespace

std::optional<std::string> AsyncsshServer::unavailable() {
  // The static initialiser runs the import probe once per process; later calls return the stored
  // answer, so a module installed meanwhile goes unnoticed.
  static const std::optional<std::string> why = []() -> std::optional<std::string> {
    auto probe = platform::run_capture({kPython, "-c", "import asyncssh"});
    if (probe && probe->ok()) return std::nullopt;
    return std::string("the asyncssh server needs ") + kPython +
           " with the asyncssh module (Debian package python3-asyncssh; scripts/install-deps installs it)";
  }();
  return why;
}

AsyncsshServer::AsyncsshServer(AsyncsshOptions options) {
  std::vector<std::string> argv{kPython, server_script().string(), "--port-file", (dir() / "port").string(),
                                "--log", log_path().string(), "--user", user_, "--work-dir", dir().string()};
  for (const auto& type : options.host_key_types) {
    const auto key = dir() / ("host_" + type);
    generate_key(key, type);
    host_key_pubs_.push_back(key.string() + ".pub");
    argv.insert(argv.end(), {"--host-key", key.string()});
  }
  if (options.publickey) argv.insert(argv.end(), {"--authorized-keys", authorized_keys().string()});
  if (options.password) argv.insert(argv.end(), {"--password", *options.password});
  if (!options.kbdint_rounds.empty()) {
    nlohmann::json rounds = nlohmann::json::array();
    for (const auto& round : options.kbdint_rounds) {
      nlohmann::json questions = nlohmann::json::array();
      // Three values make a JSON array, so one round with one question becomes [[["Code:
      // ",false,"42"]]].
      for (const auto& q : round) questions.push_back({q.question, q.echo, q.answer});
      rounds.push_back(questions);
    }
    argv.insert(argv.end(), {"--kbdint", rounds.dump()});
  }
  if (options.forwarding) argv.push_back("--forwarding");
  if (options.close_session) argv.insert(argv.end(), {"--close-session", *options.close_session});
  if (options.freeze_at_pty) argv.push_back("--freeze-at-pty");
  if (options.ignore_keepalives) argv.push_back("--ignore-keepalives");
  if (options.chatter) {
    argv.insert(argv.end(), {"--chatter", std::to_string(*options.chatter), "--chatter-period",
                             std::to_string(options.chatter_period)});
  }
  if (options.disconnect_text) {
    const auto text_file = dir() / "disconnect-text";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // server starts.
    std::ofstream(text_file, std::ios::binary) << *options.disconnect_text;
    argv.insert(argv.end(), {"--disconnect-text-file", text_file.string(), "--disconnect-at", options.disconnect_at});
  }
  if (options.refuse_pty) argv.push_back("--refuse-pty");

  process_ = ServerProcess(argv, log_path());
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Empty text means the port is not there yet, and the loop polls again after 10 ms.
    if (const auto text = read_file(dir() / "port"); !text.empty()) {
      port_ = static_cast<unsigned short>(std::stoi(text));
      return;
    }
    // A server that has already exited will write no port, so waiting out the deadline would be
    // pointless.
    if (process_.exited()) break;
    std::this_thread::sleep_for(10ms);
  }
  const auto log = log_text();
  process_.kill();
  throw std::runtime_error("asyncssh fixture: the server did not start:\n" + log);
}

}  // namespace bq::test

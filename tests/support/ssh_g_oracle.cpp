/*
 * Asks the installed ssh client how it resolves a config and turns its answers into data a test
 * can compare. run() and connect() build a command line and hand it to spawn(), which gives ssh a
 * fixed environment, collects its output through files and parses it. route() repeats such runs,
 * one for each host on the way, following the proxyjump value of each result. Runs for one home
 * share the same output files, so they must follow one another.
 */
#include "support/ssh_g_oracle.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bq::test {
namespace {

// The target is depth 0, so eight nested jumps are followed and a ninth gives an empty route. This
// is what ends a config whose hosts jump through each other.
constexpr int kMaxJumpDepth = 8;

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

SshGOutput parse_output(const std::string& text) {
  SshGOutput out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Only the first space splits: "port 22" gives key "port" and value "22", while later spaces
    // stay in the value. A repeated keyword adds to its list in printed order.
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    out.options[line.substr(0, space)].push_back(line.substr(space + 1));
  }
  return out;
}

// "a,b" gives two pieces and an empty text gives none, which route_to() reads as a direct
// connection.
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> pieces;
  std::istringstream in(text);
  std::string piece;
  while (std::getline(in, piece, ',')) pieces.push_back(piece);
  return pieces;
}

// ssh turns a ProxyJump into a proxy command and expands %h %p %r %n there with the target's values.
std::string expand_jump_tokens(const std::string& text, const SshGOutput& target, const std::string& alias) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A percent sign that ends the text has no token after it and is kept.
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // One pass from left to right: with port 2222, "gw-%p" becomes "gw-2222", and "%%h" becomes
    // the text "%h" without being expanded again. Unknown tokens stay as written.
    switch (const char token = text[++i]) {
      case 'h': out += target.value("hostname"); break;
      case 'p': out += target.value("port"); break;
      case 'r': out += target.value("user"); break;
      case 'n': out += alias; break;
      case '%': out += '%'; break;
      default: out += '%'; out += token;
    }
  }
  return out;
}

}  // namespace

std::string SshGOutput::value(const std::string& keyword) const {
  const auto found = options.find(keyword);
  return found == options.end() || found->second.empty() ? std::string() : found->second.front();
}

std::vector<std::string> SshGOutput::values(const std::string& keyword) const {
  const auto found = options.find(keyword);
  return found == options.end() ? std::vector<std::string>{} : found->second;
}

// The last two paths are built from the member home_, since the parameter has been moved from by
// then; this relies on home_ being declared before them. The passwd entry carries the real uid, so
// a lookup of the running user finds it.
SshGOracle::SshGOracle(std::filesystem::path home, std::string user, std::filesystem::path config)
    : home_(std::move(home)), user_(std::move(user)), config_(std::move(config)),
      passwd_(home_.parent_path() / "nss-passwd"), group_(home_.parent_path() / "nss-group") {
  std::ofstream(passwd_) << user_ << ":x:" << ::getuid() << ":" << ::getgid() << ":Oracle:" << home_.string()
                         << ":/bin/sh\n";
  std::ofstream(group_) << user_ << ":x:" << ::getgid() << ":\n";
}

SshGOutput SshGOracle::run(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"ssh", "-G", "-F", config_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(std::move(argv));
}

std::map<std::string, std::map<std::string, std::vector<std::string>>> SshGOracle::options_of(
    const std::vector<std::string>& aliases) const {
  std::map<std::string, std::map<std::string, std::vector<std::string>>> out;
  for (const auto& alias : aliases) {
    const auto g = run({"-G", alias});
    // A failed run does not stop the loop: the alias still gets an entry, with whatever was
    // printed.
    EXPECT_TRUE(g.ok()) << alias << ": " << g.errors;
    out[alias] = g.options;
  }
  return out;
}

SshGOutput SshGOracle::connect(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"ssh", "-F", config_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(std::move(argv));
}

SshGOutput SshGOracle::spawn(std::vector<std::string> argv) const {
  // A clean environment: nothing of the test runner's own ssh setup leaks in.
  std::vector<std::string> env = {
      "HOME=" + home_.string(), "USER=" + user_, "LOGNAME=" + user_, "PATH=/usr/bin:/bin",
      "LD_PRELOAD=libnss_wrapper.so", "NSS_WRAPPER_PASSWD=" + passwd_.string(),
      "NSS_WRAPPER_GROUP=" + group_.string()};
  if (!hosts_.empty()) env.push_back("NSS_WRAPPER_HOSTS=" + hosts_.string());
  std::vector<char*> c_argv;
  // These pointers lead into the strings of argv and env, which must stay unchanged until the
  // spawn call has returned.
  for (const auto& a : argv) c_argv.push_back(const_cast<char*>(a.c_str()));
  c_argv.push_back(nullptr);
  std::vector<char*> c_env;
  for (const auto& e : env) c_env.push_back(const_cast<char*>(e.c_str()));
  c_env.push_back(nullptr);

  // Files rather than pipes: ssh cannot block on a full pipe while waitpid waits for it. Each run
  // truncates them.
  const auto out_path = home_.parent_path() / "ssh-g.out";
  const auto err_path = home_.parent_path() / "ssh-g.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "ssh", &actions, nullptr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start ssh");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  auto out = parse_output(slurp(out_path));
  out.errors = slurp(err_path);
  // An ssh ended by a signal has no exit status; 128 makes ok() false for it.
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return out;
}

std::vector<SshGHop> SshGOracle::route(const std::string& alias) const { return route_to(alias, {}, 0); }

// Resolves the last jump host first, by recursion, and adds this host after it, which leaves the
// hops in connection order.
std::vector<SshGHop> SshGOracle::route_to(const std::string& alias, const std::vector<std::string>& args,
                                          int depth) const {
  if (depth > kMaxJumpDepth) return {};
  auto call = args;
  call.push_back(alias);
  auto output = run(call);
  if (!output.ok()) return {};
  std::vector<SshGHop> hops;
  if (const auto jumps = split_commas(expand_jump_tokens(output.value("proxyjump"), output, alias)); !jumps.empty()) {
    // ssh connects to the last entry directly and reaches it through the entries before it (-J).
    const auto last = parse_ssh_g_jump(jumps.back());
    // The entry's user and port go on the command line, where they win over the config:
    // "joe@b:2200" is resolved as `-l joe -p 2200 b`.
    std::vector<std::string> jump_args;
    if (!last.user.empty()) jump_args.insert(jump_args.end(), {"-l", last.user});
    if (!last.port.empty()) jump_args.insert(jump_args.end(), {"-p", last.port});
    if (jumps.size() > 1) {
      std::string before;
      for (std::size_t i = 0; i + 1 < jumps.size(); ++i) before += (i ? "," : "") + jumps[i];
      // For "a,b,c" the next call asks for c with `-J a,b`. Its own output then lists a,b as the
      // jumps, so each level takes one host off the end.
      jump_args.insert(jump_args.end(), {"-J", before});
    }
    hops = route_to(last.host, jump_args, depth + 1);
    // An empty result means a failed run or too many levels. It is passed up, so a route is either
    // complete or empty.
    if (hops.empty()) return {};
  }
  hops.push_back(SshGHop{alias, std::move(output)});
  return hops;
}

SshGJump parse_ssh_g_jump(std::string_view entry) {
  SshGJump jump;
  // The last "@" is the divider, so a user name may itself contain one.
  if (const auto at = entry.rfind('@'); at != std::string_view::npos) {
    jump.user = std::string(entry.substr(0, at));
    entry.remove_prefix(at + 1);
  }
  // Tested before the plain colon case, because a bracketed address has colons of its own:
  // "[::1]:2222" gives host "::1" and port "2222".
  if (entry.starts_with('[')) {
    const auto close = entry.find(']');
    jump.host = std::string(entry.substr(1, close - 1));
    if (close + 1 < entry.size() && entry[close + 1] == ':') jump.port = std::string(entry.substr(close + 2));
  } else if (const auto colon = entry.rfind(':'); colon != std::string_view::npos) {
    jump.host = std::string(entry.substr(0, colon));
    jump.port = std::string(entry.substr(colon + 1));
  } else {
    jump.host = std::string(entry);
  }
  return jump;
}

}  // namespace bq::test

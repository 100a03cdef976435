// The session panel's tree against OpenSSH's own reading (`ssh -G`) of generated config trees:
// every alias the tree lists resolves under ssh to its block's HostName and User, and every alias
// written into a file that ssh reads is in the tree. Blocks set each option once and nothing is set
// before them, so the first value ssh takes is the block's own.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <random>

#include "ssh_hosts/host_tree_reader.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;

struct Expectation {
  std::string host, user;
};

// Writes one random tree and returns what each alias must resolve to.
class TreeGenerator {
public:
  TreeGenerator(const test::ScratchSshHome& home, unsigned seed) : home_(home), rng_(seed) {}

  std::map<std::string, Expectation> generate() {
    write_file("config", 0);
    return expected_;
  }

private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // Ways of writing an Include of `folder`/config; all resolve to the same file.
  std::string include_line(const std::string& folder) {
    const std::string forms[] = {
        fmt::format("Include ~/.ssh/{}/config", folder),
        fmt::format("Include {}/config", folder),
        fmt::format("Include \"~/.ssh/{}/config\"", folder),
        fmt::format("include={}/c?nfig", folder),
        fmt::format("Include = '{}/config' # folder", folder),
        fmt::format("Include {}/config missing-{}.conf", folder, folder),
    };
    return forms[pick(std::size(forms))];
  }

  std::string option(std::string_view keyword, const std::string& value) {
    const std::string forms[] = {
        fmt::format("  {} {}", keyword, value),
        fmt::format("  {}={}", keyword, value),
        fmt::format("  {} = \"{}\"", keyword, value),
        fmt::format("\t{} '{}' # set here", keyword, value),
    };
    return forms[pick(std::size(forms))];
  }

  std::string block(const std::string& prefix) {
    std::vector<std::string> aliases;
    for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) aliases.push_back(fmt::format("{}-{}", prefix, next_++));
    if (pick(4) == 0) aliases.back() += "#1";  // "#" inside a word is part of the alias
    std::string host_words;
    for (const auto& a : aliases) host_words += (host_words.empty() ? "" : " ") + (pick(5) == 0 ? "\"" + a + "\"" : a);
    if (pick(3) == 0) host_words += " *.pattern !negated";
    const std::string host_lines[] = {"Host " + host_words, "host=" + host_words, "HOST " + host_words + " # old"};
    const Expectation e{fmt::format("{}.example", aliases.front()), fmt::format("u{}", next_++)};
    for (const auto& a : aliases) expected_[a] = e;
    std::string text = pick(2) ? fmt::format("# {} servers\n", prefix) : "";
    text += host_lines[pick(std::size(host_lines))] + "\n";
    text += option("HostName", e.host) + "\n" + option("User", e.user) + "\n";
    if (pick(2)) text += "  Port 22\n";
    return text + (pick(2) ? "\n" : "");
  }

  void write_file(const std::string& folder, int depth) {
    std::string text;
    std::vector<std::string> children;
    if (depth < 3) {
      for (std::size_t i = 0, n = pick(3); i < n; ++i) {
        children.push_back(folder == "config" ? fmt::format("f{}", next_++) : fmt::format("{}/d{}", folder, next_++));
      }
    }
    // Includes stand before the first Host line, or after "Host *", where ssh reads them for every alias.
    std::vector<std::string> late;
    for (const auto& child : children) {
      if (pick(2)) text += include_line(child) + "\n";
      else late.push_back(include_line(child));
    }
    const auto prefix = folder == "config" ? std::string("root") : folder.substr(folder.rfind('/') + 1);
    for (std::size_t i = 0, n = 1 + pick(3); i < n; ++i) text += block(prefix);
    if (!late.empty()) {
      text += "Host *\n";
      for (const auto& line : late) text += line + "\n";
    }
    if (pick(3) == 0) {  // CRLF line ends
      std::string crlf;
      for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      text = crlf;
    }
    home_.write(folder == "config" ? "config" : folder + "/config", text);
    for (const auto& child : children) write_file(child, depth + 1);
  }

  const test::ScratchSshHome& home_;
  std::mt19937 rng_;
  std::map<std::string, Expectation> expected_;
  int next_ = 0;
};

TEST(HostTreeDifferential, GeneratedTreesAgreeWithSsh) {
  std::size_t deepest = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    const test::ScratchSshHome home;
    const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
    const auto expected = TreeGenerator(home, seed).generate();
    const auto hosts = get_ssh_hosts();

    std::map<std::string, const SshHost*> listed;
    for (const auto& h : hosts) {
      if (!h.name.empty()) listed.emplace(h.name, &h);
      if (h.group) deepest = std::max<std::size_t>(deepest, 1 + std::count(h.group->begin(), h.group->end(), '/'));
    }
    for (const auto& [alias, e] : expected) {
      SCOPED_TRACE(alias);
      ASSERT_TRUE(listed.contains(alias)) << "written but not in the tree";
      EXPECT_EQ(listed.at(alias)->host, e.host);
      EXPECT_EQ(listed.at(alias)->user, e.user);
    }
    for (const auto& [alias, entry] : listed) {
      SCOPED_TRACE(alias);
      EXPECT_TRUE(expected.contains(alias)) << "in the tree but never written";
      const auto g = oracle.run({alias});
      ASSERT_TRUE(g.ok()) << g.errors;
      EXPECT_EQ(g.value("hostname"), entry->host);
      EXPECT_EQ(g.value("user"), entry->user.value_or(""));
    }
  }
  EXPECT_EQ(deepest, 3U) << "the generated trees should reach folders three levels deep";
}

}  // namespace
}  // namespace bq::ssh_hosts

// Saving a panel order over the bridge of a served app when a folder's Include stands inside a Host
// block. ssh reads that folder only for the block's host, so the folder may move only with its
// block: an order that parts the two is refused in words with every file byte for byte as it was,
// and an order that keeps them together is written as asked. ssh -G of every alias, before and
// after, is the judge.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/bridge_client.hpp"
#include "support/file_tree.hpp"
#include "support/served_app.hpp"
#include "support/ssh_g_oracle.hpp"
#include "support/test_env.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;
using Options = std::map<std::string, std::vector<std::string>>;

// The folder sets a port: whichever host reads it shows it in ssh -G.
constexpr std::string_view kRoot = "Host top1\n  HostName bb.example\n  Include ~/.ssh/personal/config\n\nHost gh\n  HostName gh.example\n";
constexpr std::string_view kPersonal = "Port 2201\nHost p1\n  HostName p1.example\n";
const std::vector<std::string> kAliases{"top1", "gh", "p1"};

struct Case {
  std::string_view name;
  std::vector<std::string> items;  // "personal/" names the folder
  bool crlf;
  std::string_view after;  // the root's text afterwards; empty: refused with `error`
  std::string_view error;
};

class ReorderBlockInclude : public ::testing::Test {
protected:
  ReorderBlockInclude() {
    fs::create_directories(ssh_);
    app_ = std::make_unique<ServedApp>(ServedAppOptions{.env = {{"HOME", home_.string()}, {"USER", "ann"}}});
    page_ = std::make_unique<BridgeClient>(app_->port(), app_->token());
  }
  void write(const fs::path& relative_to_ssh, std::string_view text) {
    fs::create_directories((ssh_ / relative_to_ssh).parent_path());
    std::ofstream(ssh_ / relative_to_ssh, std::ios::binary | std::ios::trunc) << text;
  }
  std::map<std::string, Options> resolve_all() const {
    std::map<std::string, Options> out;
    for (const auto& alias : kAliases) {
      const auto g = oracle_.run({alias});
      EXPECT_TRUE(g.ok()) << alias << ": " << g.errors;
      out[alias] = g.options;
    }
    return out;
  }

  TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  fs::path ssh_ = home_ / ".ssh";
  SshGOracle oracle_{home_, "ann", ssh_ / "config"};
  std::unique_ptr<ServedApp> app_;
  std::unique_ptr<BridgeClient> page_;
};

std::string with_crlf(std::string_view text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST_F(ReorderBlockInclude, AFolderMovesOnlyWithTheBlockItsIncludeStandsIn) {
  const Case cases[] = {
      {"the folder below the next host", {"top1", "gh", "personal/"}, false, "", "Cannot reorder: Include ~/.ssh/personal/config"},
      {"the same with CRLF line ends", {"top1", "gh", "personal/"}, true, "", "Cannot reorder: Include ~/.ssh/personal/config"},
      {"the folder above its block", {"personal/", "top1", "gh"}, false, "", "Cannot reorder: Include ~/.ssh/personal/config"},
      {"the next host above the block and its folder", {"gh", "top1", "personal/"}, false,
       "Host gh\n  HostName gh.example\nHost top1\n  HostName bb.example\n  Include ~/.ssh/personal/config\n\n", ""},
      {"the same with CRLF line ends", {"gh", "top1", "personal/"}, true,
       "Host gh\n  HostName gh.example\nHost top1\n  HostName bb.example\n  Include ~/.ssh/personal/config\n\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ssh_);
    write("config", c.crlf ? with_crlf(kRoot) : std::string(kRoot));
    write("personal/config", kPersonal);
    const auto before_files = file_tree(home_);
    const auto before_ssh = resolve_all();
    ASSERT_EQ(before_ssh.at("top1").at("port"), std::vector<std::string>{"2201"});
    ASSERT_EQ(before_ssh.at("gh").at("port"), std::vector<std::string>{"22"});

    Json items = Json::array();
    for (const auto& item : c.items) {
      if (item.ends_with('/')) items.push_back({{"type", "folder"}, {"source_file", (ssh_ / item / "config").string()}});
      else items.push_back({{"type", "host"}, {"name", item}});
    }
    const auto reply = page_->call("reorder_session_items", {{"input", {{"parent_source_file", nullptr}, {"items", items}}}});
    ASSERT_TRUE(reply.has_value());
    if (c.after.empty()) {
      ASSERT_FALSE(reply->ok) << "an order ssh cannot honour was answered ok";
      EXPECT_EQ(reply->value, c.error);
      EXPECT_EQ(file_tree(home_), before_files);
    } else {
      ASSERT_TRUE(reply->ok) << reply->value;
      EXPECT_EQ(slurp(ssh_ / "config"), c.after);
      auto after_files = file_tree(home_, true);
      after_files.erase(".ssh/config");
      auto unchanged = before_files;
      unchanged.erase(".ssh/config");
      EXPECT_EQ(after_files, unchanged);
    }
    EXPECT_EQ(resolve_all(), before_ssh);
  }
}

}  // namespace
}  // namespace bq::test

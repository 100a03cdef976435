// A folder rename and the path lines that name files in it through ssh's tokens: only the folder
// part of each path changes; every token (%u %l %L %i %h %d %r %%, ${NAME}), the "~", "%d" or
// absolute start, and the rest of the line stay as written, so a config shared across machines or
// accounts still names each machine's own file. A path whose folder part a token or variable
// spells is refused in words, nothing changed. Judged by `ssh -G` of every alias before and after.
#include <gtest/gtest.h>

#include "ssh_hosts/folder_move.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"
#include "support/test_env.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kAliases{"w1", "w2", "out1"};
const std::vector<std::string> kPathOptions{"identityfile", "certificatefile", "userknownhostsfile"};

std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class FolderRenameTokens : public ::testing::Test {
protected:
  std::expected<void, std::string> rename(const std::string& folder, const std::string& new_name) const {
    return rename_session_folder({.folder_source_file = (home_.ssh() / folder / "config").string(), .new_name = new_name},
                                 nullptr);
  }

  test::ScratchSshHome home_;
  test::SshGOracle oracle_{home_.home(), "ann", home_.ssh() / "config"};
};

TEST_F(FolderRenameTokens, OnlyTheFolderPartChangesAndEveryTokenStays) {
  const auto abs = home_.ssh().string();
  home_.write("config", "Include ~/.ssh/web/config\n\nHost out1\n  HostName o1.example\n"
                        "  IdentityFile %d/.ssh/web/out_%u\n");
  const std::string web =
      "Host w1\n  HostName w1.example\n  IdentityFile ~/.ssh/web/%u_id\n  UserKnownHostsFile ~/.ssh/web/kh_%l\n"
      "  CertificateFile ~/.ssh/web/%L-%i-cert.pub\n"
      "Host w2\n  HostName w2.example\n  IdentityFile ~/.ssh/web/%h_id   # per host\n"
      "  IdentityFile %d/.ssh/web/id_%r\n  IdentityFile ~/.ssh/web/100%%\n"
      "  UserKnownHostsFile " + abs + "/web/known ~/.ssh/web/kh2_%u\n";
  home_.write("web/config", web);
  const auto before = oracle_.options_of(kAliases);

  const auto renamed = rename("web", "www");
  ASSERT_TRUE(renamed.has_value()) << renamed.error();

  // The file reads as before with the folder's name changed; a path without tokens is written in
  // the "~/.ssh/" form, as every rewrite writes it.
  EXPECT_EQ(test::slurp(home_.ssh() / "www" / "config"),
            replaced_all(replaced_all(web, "/web/", "/www/"), abs + "/www/known", "~/.ssh/www/known"));
  EXPECT_EQ(test::slurp(home_.ssh() / "config"),
            "Include ~/.ssh/www/config\n\nHost out1\n  HostName o1.example\n  IdentityFile %d/.ssh/www/out_%u\n");

  // ssh names the renamed folder for every path and resolves everything else as before.
  auto expected = before;
  for (auto& [alias, options] : expected) {
    for (const auto& keyword : kPathOptions) {
      if (!options.contains(keyword)) continue;
      for (auto& value : options.at(keyword)) {
        value = replaced_all(value, "/.ssh/web/", "/.ssh/www/");
      }
    }
  }
  EXPECT_EQ(oracle_.options_of(kAliases), expected);
  const auto w1 = oracle_.run({"-G", "w1"});
  EXPECT_EQ(w1.values("identityfile"), std::vector<std::string>{"~/.ssh/www/%u_id"});
  EXPECT_EQ(w1.value("certificatefile"), "~/.ssh/www/%L-%i-cert.pub");
}

TEST_F(FolderRenameTokens, AFolderPartSpeltByATokenOrVariableIsRefusedInWords) {
  test::ScopedEnv dir("BQ_WEB_DIR", "web");
  struct Case {
    const char* folder;
    const char* line;
  };
  const Case cases[] = {
      {"web", "IdentityFile ~/.ssh/${BQ_WEB_DIR}/id"},
      {"ann", "IdentityFile ~/.ssh/%u/id"},  // %u is ann here
      {"web", "IdentityFile ~/.ssh/%h/id"},  // which folder only the connection decides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove_all(home_.ssh());
    home_.write("config", std::string("Include ~/.ssh/") + c.folder + "/config\n");
    home_.write(fs::path(c.folder) / "config", std::string("Host w1\n  HostName w1.example\n  ") + c.line + "\n");
    const auto files = test::file_tree(home_.home());
    const auto resolved = oracle_.options_of({"w1"});

    const auto renamed = rename(c.folder, "www");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_NE(renamed.error().find(c.line), std::string::npos) << renamed.error();
    EXPECT_EQ(test::file_tree(home_.home()), files);
    EXPECT_EQ(oracle_.options_of({"w1"}), resolved);
  }
}

}  // namespace
}  // namespace bq::ssh_hosts

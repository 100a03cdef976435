// The words of ProxyCommand, KnownHostsCommand, LocalCommand, Match exec, PKCS11Provider,
// SecurityKeyProvider, XAuthLocation and forward lines that name a folder: which are followed on a move, in the form they were written, and which make it unclear.
#include <gtest/gtest.h>

#include "ssh_hosts/run_path_rewrites.hpp"
#include "ssh_hosts/run_paths.hpp"
#include "support/scratch_ssh_home.hpp"

namespace bq::ssh_hosts {
namespace {

TEST(RunPaths, WholeWordsIntoTheFolderFollowItInTheirOwnForm) {
  const test::ScratchSshHome home;
  const auto ssh = home.ssh().string();
  struct Case {
    std::string line;
    std::optional<std::string> rewritten;  // none: the line stays
    bool unclear = false;
  };
  const Case cases[] = {
      {"  ProxyCommand ~/.ssh/fr/proxy.sh %h %p", "  ProxyCommand ~/.ssh/web/fr2/proxy.sh %h %p"},
      {"ProxyCommand=ssh -F ${HOME}/.ssh/fr/jump.conf -W %h:%p jump # via jump",
       "ProxyCommand=ssh -F ${HOME}/.ssh/web/fr2/jump.conf -W %h:%p jump # via jump"},
      {"localcommand %d/.ssh/fr/a.sh %d/.ssh/fr/b.log", "localcommand %d/.ssh/web/fr2/a.sh %d/.ssh/web/fr2/b.log"},
      {"KnownHostsCommand " + ssh + "/fr/kh.sh %H", "KnownHostsCommand " + ssh + "/web/fr2/kh.sh %H"},
      {"PKCS11Provider " + ssh + "/fr/p11.so", "PKCS11Provider " + ssh + "/web/fr2/p11.so"},
      {"ProxyCommand ~/.ssh/other/../fr/p.sh", "ProxyCommand ~/.ssh/web/fr2/p.sh"},
      {"ProxyCommand ~/.ssh/fr", "ProxyCommand ~/.ssh/web/fr2"},
      {"ProxyCommand ~/.ssh/fr/%h.sh %p", "ProxyCommand ~/.ssh/web/fr2/%h.sh %p"},
      {"SecurityKeyProvider ~/.ssh/fr/sk.so", "SecurityKeyProvider ~/.ssh/web/fr2/sk.so"},
      {"XAuthLocation " + ssh + "/fr/xauth", "XAuthLocation " + ssh + "/web/fr2/xauth"},
      {"Match exec ~/.ssh/fr/p.sh", "Match exec ~/.ssh/web/fr2/p.sh"},
      {"Match host x !Exec \"%d/.ssh/fr/p.sh %h\" user y", "Match host x !Exec \"%d/.ssh/web/fr2/p.sh %h\" user y"},
      {"LocalForward " + ssh + "/fr/l.sock localhost:22", "LocalForward " + ssh + "/web/fr2/l.sock localhost:22"},
      {"RemoteForward /r.sock %d/.ssh/fr/l.sock", "RemoteForward /r.sock %d/.ssh/web/fr2/l.sock"},
      // Beside the folder, elsewhere, or no path at all.
      {"ProxyCommand ~/.ssh/frx/proxy.sh %h", std::nullopt},
      {"ProxyCommand ~/.ssh/fr.d/proxy.sh %h", std::nullopt},
      {"ProxyCommand nc %h %p", std::nullopt},
      {"ProxyCommand none", std::nullopt},
      {"IdentityFile ~/.ssh/fr/id", std::nullopt},
      {"SecurityKeyProvider internal", std::nullopt},
      {"SecurityKeyProvider $SK_PROVIDER", std::nullopt},
      {"Match host ~/.ssh/fr/x exec true", std::nullopt},
      // The other side's socket, and a "~" ssh does not read in a forward.
      {"LocalForward 8022 " + ssh + "/fr/remote.sock", std::nullopt},
      {"RemoteForward " + ssh + "/fr/r.sock localhost:22", std::nullopt},
      {"LocalForward ~/.ssh/fr/l.sock localhost:22", std::nullopt},
      // Named in a way no edit can tell the meaning of.
      {"ProxyCommand sh -c '~/.ssh/fr/proxy.sh %h'", std::nullopt, true},
      {"ProxyCommand sh -c \"exec ~/.ssh/fr/proxy.sh %h\"", std::nullopt, true},
      {"LocalCommand cp x --to=~/.ssh/fr/log", std::nullopt, true},
      {"ProxyCommand $HOME/.ssh/fr/proxy.sh", std::nullopt, true},
      {"ProxyCommand ~/.ssh/fr/proxy.sh;true", std::nullopt, true},
      {"ProxyCommand .ssh/fr/proxy.sh", std::nullopt, true},
      {"KnownHostsCommand /bin/cat ~/.ssh/%n/known", std::nullopt, true},
      {"Match exec \"sh -c '~/.ssh/fr/p.sh'\"", std::nullopt, true},
      {"Match exec 'sh ~/.ssh/fr/p.sh'", std::nullopt, true},
      {"Match exec \"~/.ssh/%h/p.sh\"", std::nullopt, true},
      {"LocalForward \"" + ssh + "/fr/l.sock\" localhost:22", std::nullopt, true},
  };
  const auto dir = home.ssh() / "fr";
  const auto new_dir = home.ssh() / "web/fr2";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(rewrite_run_line(c.line, dir, new_dir, home.home()), c.rewritten);
    const auto use = run_paths_in(c.line, dir, home.home());
    EXPECT_EQ(use && use->unclear, c.unclear);
  }
}

TEST(RunPaths, ANewPlaceTheShellWouldSplitOrExpandIsNotWritten) {
  const test::ScratchSshHome home;
  const auto dir = home.ssh() / "fr";
  for (const auto* name : {"my fr", "fr'x", "$fr", "fr%h", "~fr", "fr;x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(moved_run_word("~/.ssh/fr/p.sh", dir, home.ssh() / name, home.home()), std::nullopt);
  }
  EXPECT_EQ(moved_run_word("~/.ssh/fr/p.sh", dir, home.ssh() / "fr-2.d+x@y,z:w", home.home()), "~/.ssh/fr-2.d+x@y,z:w/p.sh");
  // A word whose leading parts do not spell ~/.ssh is not guessed at.
  const test::ScopedEnv variable("BQ_RUN_DIR", dir.c_str());
  EXPECT_EQ(moved_run_word("${BQ_RUN_DIR}/p.sh", dir, home.ssh() / "fr2", home.home()), std::nullopt);
}

}  // namespace
}  // namespace bq::ssh_hosts

// A host where `ssh` fails with its own status, 255, on a listing: a forced command runs what was
// asked and then ends its session by a signal, after the whole listing went out or with the listing
// cut short. The listing must then be the folder's exact names or refused in words, never read again
// in a form that shows two entries under one name, and a delete of what it shows removes that entry.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"
#include "support/test_files.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the command it was given. The first attempt of a listing (the one that asks for ISO dates)
// is then ended by SIGKILL on the process sshd started, so sshd reports a signal and no exit status,
// and ssh exits with 255. While the file "cut" lies beside it, only the listing's first bytes go out
// before that.
constexpr const char* kWrapper =
    "#!/bin/sh\n"
    "case \"$SSH_ORIGINAL_COMMAND\" in *--time-style*) ;; *) exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\" ;; esac\n"
    "if [ -e \"$(dirname \"$0\")/cut\" ]; then /bin/sh -c \"$SSH_ORIGINAL_COMMAND\" | head -c 150\n"
    "else /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"; fi\n"
    "p=$$\n"
    "while :; do\n"
    "  pp=$(awk '/^PPid:/ {print $2}' /proc/$p/status)\n"
    "  [ \"$(cat /proc/$pp/comm)\" = sshd ] && break\n"
    "  p=$pp\n"
    "done\n"
    "kill -9 \"$p\"\n";

// The wrapper, in a folder that the server's test user can reach, made before the sshd that forces it.
fs::path forced_command() {
  std::string dir = "/tmp/bq-force-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  ::chmod(dir.c_str(), 0755);
  std::ofstream(fs::path(dir) / "wrap") << kWrapper;
  ::chmod((fs::path(dir) / "wrap").c_str(), 0755);
  return dir;
}

class SshListingCut : public FilerRoutesTest {
protected:
  SshListingCut() : SshListingCut(forced_command()) {}
  ~SshListingCut() override {
    std::error_code ec;
    fs::remove_all(bin_, ec);
  }
  void cut_listings(bool cut) {
    if (cut) std::ofstream(bin_ / "cut") << "";
    else fs::remove(bin_ / "cut");
  }

private:
  explicit SshListingCut(fs::path bin)
      : FilerRoutesTest({.config_lines = {"ForceCommand " + (bin / "wrap").string()}}), bin_(std::move(bin)) {}
  fs::path bin_;
};

std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = read_file(e.path());
  return out;
}

TEST_F(SshListingCut, TheListingIsExactOrRefusedAndADeleteRemovesTheEntryItShows) {
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut short" : "whole listing");
    cut_listings(cut);
    const auto tree = next_scratch() / "three";
    fs::create_directory(tree);
    std::ofstream(tree / "new\nline") << "1";
    std::ofstream(tree / "new") << "333";
    std::ofstream(tree / "plain") << "55555";
    struct stat owner {};
    ASSERT_EQ(::stat(tree.parent_path().c_str(), &owner), 0);
    chown_tree(tree, owner.st_uid, owner.st_gid);  // the server's user may delete in it
    const auto before = files_in(tree);

    auto r = call("filer_list_dir", "ssh", {{"path", tree.string()}});
    ASSERT_TRUE(r.has_value());
    if (cut) {
      ASSERT_FALSE(r->ok) << r->value.dump();
      const auto text = r->value.get<std::string>();
      EXPECT_TRUE(text.starts_with("SSH command failed: The folder could not be read to the end")) << text;
      EXPECT_EQ(app_.stderr_text().find("retrying without it"), std::string::npos) << "a retry in another form";
      EXPECT_EQ(files_in(tree), before);
      continue;
    }
    // ssh printed everything before its 255, and the shell's end line says so: the listing stands.
    ASSERT_TRUE(r->ok) << r->value.dump();
    EXPECT_NE(app_.stderr_text().find("the listing is whole although ssh ended with exit code: 255"), std::string::npos)
        << "the forced command did not make ssh fail";
    std::vector<std::pair<std::string, std::uint64_t>> shown;
    for (const auto& e : r->value.at("entries")) shown.emplace_back(e.at("name"), e.at("size"));
    const std::vector<std::pair<std::string, std::uint64_t>> want = {{"new", 3}, {"new\nline", 1}, {"plain", 5}};
    ASSERT_EQ(shown, want);

    // The page deletes the entry of one byte by the name the listing gave it.
    auto gone = call("filer_delete", "ssh", {{"path", (tree / shown[1].first).string()}});
    ASSERT_TRUE(gone && gone->ok) << (gone ? gone->value.dump() : "no answer");
    auto after = before;
    after.erase("new\nline");
    EXPECT_EQ(files_in(tree), after);
  }
}

}  // namespace
}  // namespace bq::test

// A download that the local system refuses: the save folder is immutable (chattr +i), so even root
// may make nothing in it and every step says "Operation not permitted". The answer names the local
// path with that reason, on every backend, and the folder stays empty.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// `dir` made immutable for as long as this lives; `set()` is false where the filesystem or the
// account cannot do it.
class Immutable {
public:
  explicit Immutable(fs::path dir) : dir_(std::move(dir)) {
    auto r = platform::run_capture({"chattr", "+i", dir_.string()}, {.time_limit = std::chrono::seconds(30)});
    set_ = r && r->ok();
  }
  ~Immutable() {
    if (set_) (void)platform::run_capture({"chattr", "-i", dir_.string()}, {.time_limit = std::chrono::seconds(30)});
  }
  bool set() const { return set_; }

private:
  fs::path dir_;
  bool set_ = false;
};

class LocalRefusalWords : public FilerRoutesTest {};

TEST_F(LocalRefusalWords, ARefusedDownloadNamesTheLocalPathAndTheReason) {
  const auto remote = next_scratch() / "tree" / "it's";  // a file of the scratch tree
  ASSERT_TRUE(fs::is_regular_file(remote));
  for (const char* backend : {"builtin", "sftp", "scp"}) {
    SCOPED_TRACE(backend);
    set_backend(*page_, backend);
    const auto save = root_.path() / (std::string("locked ") + backend);
    fs::create_directories(save);
    const Immutable locked(save);
    if (!locked.set()) GTEST_SKIP() << "chattr +i is not possible here";
    for (const auto& [cmd, own] : {
             std::pair{"filer_download_file", Json{{"remotePath", remote.string()}, {"saveTo", (save / "t.txt").string()}}},
             std::pair{"filer_download_items", Json{{"remotePaths", Json::array({remote.string()})},
                                                    {"saveToDir", save.string()}, {"basePath", remote.parent_path().string()}}},
         }) {
      SCOPED_TRACE(cmd);
      auto r = page_->call(cmd, pane_args("ssh", own), 60s);
      ASSERT_TRUE(r.has_value());
      ASSERT_FALSE(r->ok) << r->value.dump();
      const auto text = r->value.get<std::string>();
      EXPECT_NE(text.find(save.string()), std::string::npos) << text;
      EXPECT_NE(text.find("Operation not permitted (os error 1)"), std::string::npos) << text;
      EXPECT_TRUE(fs::is_empty(save));
    }
  }
}

}  // namespace
}  // namespace bq::test

// What the `scp` backend's refusals look like, with the real scp against a test sshd: scp's own
// words and lines, no line break trailing, no control character raw and none written as "\r" or
// "\n". Each case is also checked against the disk: a refused copy leaves nothing under its name.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/filer_scratch.hpp"

namespace bq::test {
namespace {

namespace fs = std::filesystem;

// Every character of `text` that a shown error must not carry.
std::string faults_of(const std::string& text) {
  std::string faults;
  if (text.empty()) return "empty";
  if (text.back() == '\n' || text.back() == '\r' || text.back() == ' ') faults += "ends in a blank or a break; ";
  if (text.find("\\r") != std::string::npos || text.find("\\n") != std::string::npos) faults += "escaped line break; ";
  if (text.find("\n\n") != std::string::npos || text.starts_with('\n')) faults += "a blank line; ";
  for (const unsigned char c : text) {
    if ((c < 0x20 && c != '\n') || c == 0x7f) {
      faults += "raw control character; ";
      break;
    }
  }
  return faults;
}

class ScpRefusalText : public FilerRoutesTest {};

TEST_F(ScpRefusalText, ShowsScpsWordsAsLines) {
  struct Row {
    const char* name;
    const char* cmd;
    std::function<Json(const fs::path& dir)> args;
    std::function<fs::path(const fs::path& dir)> must_not_exist;  // where a copy would have landed
  };
  const Row rows[] = {
      {"open a missing file", "filer_open_file", [](const fs::path& dir) { return Json{{"remotePath", (dir / "gone.txt").string()}}; },
       nullptr},
      {"download a missing file", "filer_download_file",
       [](const fs::path& dir) { return Json{{"remotePath", (dir / "gone.txt").string()}, {"saveTo", (dir / "saved.txt").string()}}; },
       [](const fs::path& dir) { return dir / "saved.txt"; }},
      {"download missing items", "filer_download_items",
       [](const fs::path& dir) {
         return Json{{"remotePaths", Json::array({(dir / "gone.txt").string()})}, {"saveToDir", (dir / "outside").string()},
                     {"basePath", dir.string()}};
       },
       [](const fs::path& dir) { return dir / "outside" / "gone.txt"; }},
      {"upload into a missing folder", "filer_upload_file",
       [](const fs::path& dir) { return Json{{"localPath", (dir / "tree" / "it's").string()}, {"remotePath", (dir / "gone" / "it's").string()}}; },
       [](const fs::path& dir) { return dir / "gone"; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto dir = next_scratch();
    auto r = call(row.cmd, "ssh", row.args(dir));
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(r->ok);
    const auto text = r->value.get<std::string>();
    EXPECT_EQ(faults_of(text), "") << text;
    EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    EXPECT_NE(text.find("gone"), std::string::npos) << text;
    if (row.must_not_exist) EXPECT_FALSE(fs::exists(fs::symlink_status(row.must_not_exist(dir))));
  }
}

}  // namespace
}  // namespace bq::test

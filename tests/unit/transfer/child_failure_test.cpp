// The reason of a failed child never leaves its sentence ending at the colon: a child that wrote
// nothing is described by how it ended.
#include <gtest/gtest.h>

#include "base/interface_language.hpp"
#include "transfer/child_failure.hpp"

namespace bq::transfer {
namespace {

using namespace std::chrono_literals;

platform::RunResult ended(int code, int signal, std::string err, bool timed_out = false, std::string out = {}) {
  platform::RunResult r;
  r.status = {code, signal};
  r.err = std::move(err);
  r.timed_out = timed_out;
  r.out = std::move(out);
  return r;
}

platform::RunResult wrote(int code, std::string out) { return ended(code, 0, "", false, std::move(out)); }

TEST(ChildFailure, ReasonTable) {
  base::ScopedLanguage english(base::Language::English);
  struct Case {
    const char* name;
    platform::RunResult result;
    const char* program;
    std::string want;
  };
  const Case cases[] = {
      {"its own words", ended(1, 0, "mv: cannot stat 'x'\n"), "mv", "mv: cannot stat 'x'\n"},
      {"silent, exit 1", ended(1, 0, ""), "mkdir", "the command ended with exit code 1 and wrote nothing"},
      {"only white space", ended(2, 0, " \n"), "", "the command ended with exit code 2 and wrote nothing"},
      {"no such program", ended(127, 0, ""), "ls", "The server has no `ls`"},
      {"127 unnamed", ended(127, 0, ""), "", "the command ended with exit code 127 and wrote nothing"},
      {"killed at the limit", ended(-1, 9, "", true), "rm", "no answer within 60 seconds"},
      // Silent on standard error, a host that turns the command away says why on standard output.
      {"a nologin shell", wrote(1, "This account is currently not available.\n"), "mkdir",
       "This account is currently not available."},
      {"standard error first", ended(1, 0, "mkdir: denied\n", false, "banner\n"), "mkdir", "mkdir: denied\n"},
      {"killed at the limit with output", ended(-1, 9, "", true, "partial\n"), "ls", "no answer within 60 seconds"},
      {"127 with words", wrote(127, "Only the menu is available.\r\n"), "ls", "Only the menu is available."},
      {"only blank lines", wrote(1, "\n \r\n\t\n"), "", "the command ended with exit code 1 and wrote nothing"},
      {"only escape sequences", wrote(1, "\x1b[2J\x1b]0;title\x07\x1b[H"), "", "the command ended with exit code 1 and wrote nothing"},
      // Escape sequences and control and format characters go; a tab or a line separator is a blank.
      {"cleaned", wrote(1, "\x1b[31mNo shell\x1b[0m here\r\n\x07" "Ask\tthe \u202eadmin\u2028now\x7f\n"), "",
       "No shell here\nAsk the admin now"},
      {"the last four lines", wrote(1, "one\ntwo\n\nthree\nfour\nfive\nsix\n"), "", "three\nfour\nfive\nsix"},
      {"a long line cut", wrote(1, std::string(300, 'x') + "\n"), "", std::string(200, 'x') + "…"},
      {"a long line of wide characters cut at a character", wrote(1, [] {
         std::string line;
         for (int i = 0; i < 250; ++i) line += "あ";
         return line;
       }()), "", [] {
         std::string line;
         for (int i = 0; i < 200; ++i) line += "あ";
         return line + "…";
       }()},
      {"invalid bytes replaced", wrote(1, "bad \xff byte"), "", "bad \uFFFD byte"},
      // A large output is read at its end only: its last lines are shown.
      {"a large output", wrote(1, std::string(1 << 20, 'y') + "\nthe end\n"), "",
       std::string(200, 'y') + "…\nthe end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(child_failure_text(c.result, 60s, c.program), c.want);
  }
  base::ScopedLanguage japanese(base::Language::Japanese);
  EXPECT_EQ(child_failure_text(ended(127, 0, ""), 60s, "ls"), "サーバーに `ls` がありません");
}

}  // namespace
}  // namespace bq::transfer

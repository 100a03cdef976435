// The reason of a failed child never leaves its sentence ending at the colon: a child that wrote
// nothing is described by how it ended.
#include <gtest/gtest.h>

#include "base/interface_language.hpp"
#include "transfer/child_failure.hpp"

namespace bq::transfer {
namespace {

using namespace std::chrono_literals;

platform::RunResult ended(int code, int signal, std::string err, bool timed_out = false) {
  platform::RunResult r;
  r.status = {code, signal};
  r.err = std::move(err);
  r.timed_out = timed_out;
  return r;
}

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

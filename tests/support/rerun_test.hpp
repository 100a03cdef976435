#pragma once
// Running the current test again in a child process, behind a wrapper program: as an unprivileged
// user (access rights do not bind root), or under strace (which system calls it made, in order).
#include <string>
#include <vector>

namespace bq::test {

// True in the child of rerun_this_test: the test does the work that its parent checks.
bool is_rerun();

struct Rerun {
  bool ran = false;     // false: the wrapper could not run the test binary (the reason is in output)
  bool passed = false;  // the child's one test passed
  std::string output;
};
// Runs this test again as `wrapper... <test binary> --gtest_filter=<this test>`, waiting for it.
Rerun rerun_this_test(const std::vector<std::string>& wrapper);

// A test about access rights begins with
//   if (test::ran_unprivileged()) return;
// Under root this runs the test again as an unprivileged user (nobody, through setpriv) and checks
// that run (skipping, with the reason, when that user cannot run the test binary), answering true;
// otherwise it answers false and the test goes on.
bool ran_unprivileged();

}  // namespace bq::test

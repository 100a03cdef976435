#pragma once
// Files of another account that an ordinary account may write, for tests that run as that ordinary
// account (root writes anything, so a change of owner cannot be seen as root). Under root, the test
// makes them, owned by root, in a folder that an ordinary test account owns ("bqwriter", made once
// per machine like the test sshd's users), and runs itself again as that account; the rerun moves
// them into place.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace bq::test {

// Under root: makes `per_kind` files of each kind below, reruns this test as an ordinary account,
// checks that run and answers true. In that rerun, or when this is no root: answers false, and the
// test goes on (foreign_files_here() says whether there are any).
bool ran_unprivileged_with_foreign_files(int per_kind);
bool foreign_files_here();

// The kinds: 0666 root:root; 0664 root and this account's group (writable through the group);
// 0644 root:root (this account may not write it). Each holds kOldContent.
enum class Foreign { Everyone, Group, ReadOnly };
// Every one holds this.
inline constexpr const char* kOldContent = "old content";
// Moves a fresh file of `kind` to `at` (its folder made); gtest failures when none is left or it
// cannot be moved.
void take_foreign_file(const std::filesystem::path& at, Foreign kind);

}  // namespace bq::test

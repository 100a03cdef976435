#pragma once
// The check every edit of the ~/.ssh tree passes before anything is written: each alias the tree
// names is read, the way ssh reads it, once on the files as they are and once on the texts the edit
// would leave, and the two readings are compared. An alias the edit does not name must resolve as
// before; an edited host must get the values its block sets, and keep the ones it does not touch;
// a host the edit writes must be read by ssh at all. A refusal names the alias and the line (and the
// Include that reads it) that decides. Paths a move points elsewhere compare at their new places.
// An alias whose reading only a command or a later pass decides (Match exec, Match final) is left
// out of the comparison rather than judged on a guess.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ssh_hosts/edit_overlay.hpp"

namespace bq::ssh_hosts {

// One Host block the edit adds, changes, moves or deletes.
struct EditedHost {
  std::vector<std::string> old_names;  // the block's aliases before; empty for an add
  std::vector<std::string> new_names;  // after; empty for a delete
  std::string old_block;               // the block's text before; empty for an add
  std::string new_block;               // as written; empty for a delete
  std::filesystem::path file;          // where the new block is written
  std::filesystem::path old_file;      // where the block stood; empty for an add
};

struct ProposedEdit {
  EditedFiles files;
  // The hosts of directories the edit removes (EditedFiles::removed) go with them.
  std::vector<EditedHost> hosts;
};

// The literal aliases among a Host line's words (no pattern, no "!").
std::vector<std::string> literal_aliases(const std::vector<std::string>& words);

// Fails with the reason, in words, when the edit would change what ssh resolves beyond what it asks.
[[nodiscard]] std::expected<void, std::string> check_edit_resolution(const ProposedEdit& edit,
                                                                    const std::filesystem::path& home);

}  // namespace bq::ssh_hosts

#pragma once
// Config files that ssh reads only inside a Host or Match block: "Host db" followed by "Include
// work/config" makes ssh read work/config when it resolves db, and for no other name. A host
// written into such a file is found by no ssh command under its own name, so the editors refuse to
// put hosts there.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace bq::ssh_hosts {

// The Host or Match line, as it stands in the file, under which ssh reads `file` (the first such
// place in reading order), when every Include that reaches it stands inside a block that ssh reads
// only for some hosts; none when some Include reads it for every host (before any Host or Match
// line, under "Host *" or under "Match all"), or when nothing reaches it.
std::optional<std::string> host_block_reading(const std::filesystem::path& file, const std::filesystem::path& home);

// Fails with the message that says why, when `file` is read only inside such a block.
[[nodiscard]] std::expected<void, std::string> check_hosts_may_go_into(const std::filesystem::path& file,
                                                                      const std::filesystem::path& home);

}  // namespace bq::ssh_hosts

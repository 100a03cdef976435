#pragma once
// What an edit of a Host block that holds Include lines must not break. ssh reads an Include inside
// a block only while that block applies, and takes each single-valued option from the first line
// that sets it, so an option line below an Include may be shadowed by what the included file says.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bq::ssh_hosts {

// Fails, naming the Include line, when an option line that the edit wrote or changed in `new_block`
// (a line `old_block` does not hold) stands below an Include line whose files set that option for
// one of the block's aliases first: ssh would keep the included value, so the edit would not take.
[[nodiscard]] std::expected<void, std::string> check_new_values_take_effect(
    const std::vector<std::string_view>& old_block, std::string_view new_block, const std::vector<std::string>& aliases,
    const std::filesystem::path& home);

// Fails, naming the Include line, when an Include line of `block` reads `target` (directly or
// through the files it includes): written into `target`, the block would make ssh read the file
// inside itself, which ssh refuses for every host.
[[nodiscard]] std::expected<void, std::string> check_block_may_go_into(std::string_view block,
                                                                      const std::filesystem::path& target,
                                                                      const std::filesystem::path& home);

}  // namespace bq::ssh_hosts

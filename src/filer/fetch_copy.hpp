#pragma once
// The bytes of an opened file's copy, as each route fetches them into the copy's partial file. Every
// way leaves a regular file that is the user's alone (0600), whatever the remote mode was.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "filer/pane_route.hpp"

namespace bq::filer {

// A file of this machine, read through whatever link names it; anything but a regular file fails.
[[nodiscard]] std::expected<void, std::string> fetch_local_copy(const std::string& source, const std::filesystem::path& partial);
// One scp child from `host`.
[[nodiscard]] std::expected<void, std::string> fetch_scp_copy(const std::string& host, const std::string& remote,
                                                              const std::filesystem::path& partial);
// Over one of the pane's SFTP routes (`fetch` places the file whole or not at all); fails without the
// application's state (`ctx` null).
[[nodiscard]] std::expected<void, std::string> fetch_sftp_copy(
    lib::CallContext* ctx, const std::string& remote, const std::filesystem::path& partial,
    const std::function<std::expected<void, std::string>(lib::CallContext& ctx)>& fetch);

}  // namespace bq::filer

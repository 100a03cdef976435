#pragma once
// `filer_list_dir`: one directory of a file pane, by whichever of the five routes the pane takes.
#include <expected>
#include <functional>
#include <string>

#include "filer/pane_route.hpp"
#include "filer/records.hpp"

namespace bq::filer {

// `read_backend` copies the `file_transfer_backend` setting; `ctx` reaches the SFTP sessions (may be
// null where no SFTP route is taken).
[[nodiscard]] std::expected<DirListing, std::string> filer_list_dir(const PaneTarget& target, const std::string& path,
                                                                    const BackendReader& read_backend,
                                                                    lib::CallContext* ctx = nullptr);

// The shell routes, for the command above and for tests.
[[nodiscard]] std::expected<DirListing, std::string> wsl_list_dir_impl(const std::string& path);
[[nodiscard]] std::expected<DirListing, std::string> ssh_list_dir_impl(const std::string& host, const std::string& path);

// The `ls` command line of one attempt: the first asks GNU ls for ISO dates and escaped names, the
// retry is plain (busybox and others know neither option). An empty path lists where the shell starts.
std::string ls_command(const std::string& path, bool first_attempt);

}  // namespace bq::filer

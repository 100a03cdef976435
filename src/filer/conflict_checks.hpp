#pragma once
// The questions a file pane asks before it writes: which targets of a paste or an upload already
// exist. A failure is never read as "absent": `test` exit 0 is "exists", 1 "absent", and any other
// end of the child (ssh's own 255 included) fails the check. A dangling link counts as existing.
// Many entries on a shell route are tested by one child running one script.
#include <expected>
#include <string>
#include <vector>

#include "filer/entry_commands.hpp"
#include "filer/entry_route.hpp"
#include "filer/pane_route.hpp"
#include "filer/shell_route.hpp"

namespace bq::filer {

[[nodiscard]] std::expected<bool, std::string> check_existing_upload_file(const PaneTarget& target, const std::string& remote_path,
                                                                          const BackendReader& backend,
                                                                          lib::CallContext* ctx = nullptr);
[[nodiscard]] std::expected<std::vector<std::string>, std::string> check_existing_upload_items(
    const PaneTarget& target, const std::vector<std::string>& local_paths, const std::string& remote_dir,
    const BackendReader& backend, lib::CallContext* ctx = nullptr);
[[nodiscard]] std::expected<std::vector<std::string>, std::string> check_existing_copy_items(
    const PaneTarget& target, const std::vector<std::string>& sources, const std::string& dest, const BackendReader& backend,
    lib::CallContext* ctx = nullptr);

// The script that prints one "1" (exists) or "0" per test, then a line feed.
std::string existence_script(const ShellRoute& route, const std::vector<ExistenceTest>& tests);

// Runs the tests on the route (local when `route` is null); `op` names them in errors
// ("WSL check failed: {}", "SSH check failed: {}").
[[nodiscard]] std::expected<std::vector<bool>, std::string> run_existence_tests(const ShellRoute* route,
                                                                                 const std::vector<ExistenceTest>& tests);

}  // namespace bq::filer

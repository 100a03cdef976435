#pragma once
// The local steps of the transfer routes: where downloaded entries go, the WSL copies, and the
// staging folder from which scp downloads move into place.
#include <atomic>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transfer/openssh_command.hpp"
#include "transfer/pane_child.hpp"

// BQ_TRY for a step that yields nothing.
#define CHECK_OK(expr)                                            \
  do {                                                            \
    if (auto check_ok_result = (expr); !check_ok_result)          \
      return std::unexpected(std::move(check_ok_result).error()); \
  } while (0)

namespace bq::transfer {

using Result = std::expected<void, std::string>;

// Every entry's local target, all checked before anything is written. `prefix_error` is the route's
// sentence for an entry outside `basePath`.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::string> download_targets(
    const std::vector<std::string>& paths, const std::string& save_to_dir, const std::string& base_path,
    std::string_view prefix_error);

bool is_dir(const std::string& path);
[[nodiscard]] Result make_parents(const std::filesystem::path& target);

// A local child by argv, which the pane's cancel ends when `run` names the pane; `start_error` and
// `exit_error` are the step's two sentences.
[[nodiscard]] Result run_checked(const Argv& argv, std::string_view start_error, std::string_view exit_error,
                                 const PaneChildRun& run = {});

// The path made absolute, so no operand of a child can read as an option.
std::string absolute_local(const std::string& path);

// A step's two sentences: the child could not start, the child failed.
struct CpWords {
  std::string start_error, exit_error;
};

// (name, is a real folder) of each entry of a local folder, all read before the caller writes any:
// a copy into a folder below it must not be read back as new entries.
std::expected<std::vector<std::pair<std::string, bool>>, std::string> folder_entries(const std::string& dir);

// `cp` (`-rp` for a folder) of the WSL route, by argv with "--" before the operands.
[[nodiscard]] Result wsl_copy(const std::string& from, const std::string& to, bool recursive, const CpWords& words,
                              const PaneChildRun& run = {});
// One file by `cp` (`-p` with `preserve`) into a private folder beside `to`, then put in its place:
// the old file stays whole until the new one is, and a folder at `to` is refused ("Is a directory").
// A file written over stays the file it was (transfer/written_over).
[[nodiscard]] Result wsl_copy_file(const std::string& from, const std::string& to, bool preserve, const CpWords& words,
                                   const PaneChildRun& run = {});
[[nodiscard]] Result wsl_copy_upload(const std::string& local, const std::string& target, const PaneChildRun& run = {});
[[nodiscard]] Result wsl_copy_download(const std::string& source, const std::string& local, const PaneChildRun& run = {});

// A file or a folder tree onto `to`, merging into folders that are there at every depth: a folder
// missing at the target is copied whole (`cp -rp`), each file as wsl_copy_file does. Stops before the
// next entry once the run's cancel flag is set, and its `cp` is ended by the pane's cancel.
struct WslTreeCopy {
  CpWords folder, file;
  bool preserve_files = false;
  PaneChildRun run;
};
[[nodiscard]] Result wsl_copy_tree(const std::string& from, const std::string& to, const WslTreeCopy& how);

// Moves `from` onto `to`; folders merge entry by entry, files replace files. A file onto a folder
// fails with "Is a directory", a folder onto a file with "Not a directory". A file written over stays
// the file it was, and a link there is written through (transfer/written_over).
[[nodiscard]] Result move_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

// A private folder inside `dir`, removed with everything in it when the run ends.
class Staging {
public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  [[nodiscard]] std::expected<std::filesystem::path, std::string> make(const std::filesystem::path& dir);
  ~Staging();

private:
  std::filesystem::path path_;
};

// The last piece of a remote path, trailing "/" ignored.
std::string remote_basename(std::string_view path);
// The directory part of a remote path, as `cd` takes it.
std::string remote_dirname(std::string_view path);

}  // namespace bq::transfer

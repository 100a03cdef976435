#pragma once
// The local steps of the transfer routes: where downloaded entries go, the WSL copies, and the
// staging folder from which scp downloads move into place.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/openssh_command.hpp"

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

// A local child by argv; `start_error` and `exit_error` are the step's two sentences.
[[nodiscard]] Result run_checked(const Argv& argv, std::string_view start_error, std::string_view exit_error);

// The path made absolute, so no operand of a child can read as an option.
std::string absolute_local(const std::string& path);

// `cp` (`-rp` for a folder) of the WSL route, by argv with "--" before the operands.
[[nodiscard]] Result wsl_copy(const std::string& from, const std::string& to, bool recursive, std::string_view start_error,
                              std::string_view exit_error);
[[nodiscard]] Result wsl_copy_upload(const std::string& local, const std::string& target);
[[nodiscard]] Result wsl_copy_download(const std::string& source, const std::string& local);

// Moves `from` onto `to`; folders merge entry by entry, files replace.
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

}  // namespace bq::transfer

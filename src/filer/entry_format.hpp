#pragma once
// Texts of a listing's fields: mode letters, UTC times, and the entries of an SFTP directory read.
#include <cstdint>
#include <optional>
#include <string>

#include "filer/records.hpp"

namespace bq::filer {

// "drwxr-xr-x": the type letter (d, l, else -) and the nine access bits; set-id and sticky bits are
// not shown.
std::string format_permissions(std::uint32_t mode);

// "drwsr-S--T" as `ls -l` writes a mode: the type letter (d, l, c, b, p, s, else -), the nine
// access bits, and the set-user-id, set-group-id and sticky bits in the execute places (s/S, t/T).
std::string format_ls_mode(std::uint32_t mode);

// "%Y-%m-%d %H:%M" in UTC; "-" when there is no time.
std::string format_mtime(std::optional<std::uint32_t> seconds);

// "%Y-%m-%d %H:%M:%S" in UTC for any second since (or before) 1970-01-01 00:00:00.
std::string format_utc_seconds(std::int64_t seconds);

// The attributes of one SFTP directory entry, each as the server sent it or absent.
struct SftpEntryAttributes {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> uid;
  std::optional<std::string> user;
  std::optional<std::uint32_t> gid;
  std::optional<std::string> group;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> mtime;
};

// One entry of a built-in SFTP directory read as a listing row. `name` is made valid UTF-8.
FileEntry builtin_entry_to_file_entry(std::string_view name, const SftpEntryAttributes& attrs);

}  // namespace bq::filer

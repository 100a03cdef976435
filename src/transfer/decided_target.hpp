#pragma once
// The local file a download writes over, decided before its first byte is fetched: the file a link
// at the named path leads to then, and that file's device and inode. Once the download is whole it
// goes there only while the path still leads to that very file; another account that put a link
// there meanwhile (in a folder both may write) gets a refusal, never a write into the file it names.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace bq::transfer {

struct DecidedTarget {
  std::filesystem::path path;                  // where the bytes land: a link at the named path followed
  std::optional<std::pair<dev_t, ino_t>> file;  // the regular file that was there; none: a new entry
};

// Refuses what written_over_path refuses (a link that names nothing, a file this account may not
// write), before anything is fetched.
[[nodiscard]] std::expected<DecidedTarget, std::string> decide_local_target(const std::filesystem::path& named);

// Puts the whole download `from` in the decided place: a file over the decided file only while it
// is still there under that path (else refused in words, nothing written); with none decided, in
// place of whatever entry is there now, never through a link put there since. A folder merges as
// move_into_place does.
[[nodiscard]] std::expected<void, std::string> place_download(const std::filesystem::path& from,
                                                              const std::filesystem::path& named,
                                                              const DecidedTarget& decided);

}  // namespace bq::transfer

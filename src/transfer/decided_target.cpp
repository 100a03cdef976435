/*
 * Records which file a download will overwrite, then compares that record with the path again when
 * the finished bytes are placed.
 */
#include "transfer/decided_target.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/one_line.hpp"
#include "base/try.hpp"
#include "transfer/local_steps.hpp"
#include "transfer/written_over.hpp"

namespace bq::transfer {

namespace fs = std::filesystem;

std::expected<DecidedTarget, std::string> decide_local_target(const fs::path& named) {
  DecidedTarget decided{BQ_TRY(written_over_path(named)), std::nullopt};
  struct stat st {};
  // Only a regular file has its identity kept; a missing entry or a folder leaves `file` empty,
  // which place_download takes as nothing to compare.
  if (::lstat(decided.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) decided.file = std::pair{st.st_dev, st.st_ino};
  return decided;
}

std::expected<void, std::string> place_download(const fs::path& from, const fs::path& named, const DecidedTarget& decided) {
  struct stat src {};
  if (::lstat(from.c_str(), &src) != 0 || !S_ISREG(src.st_mode)) return move_into_place(from, named);
  if (decided.file) {
    struct stat now {};
    // The path alone proves little: a file renamed over the old one keeps the name but has another
    // inode, and is refused here.
    if (::lstat(decided.path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
        std::pair{now.st_dev, now.st_ino} != *decided.file) {
      return std::unexpected(fmt::format(
          "{}: another file was put there while it was downloaded; nothing was written over", base::one_line(named.string())));
    }
  }
  // put_over looks again, opens without following a link, and writes only into the file it looked at.
  return put_over(from, decided.path);
}

}  // namespace bq::transfer

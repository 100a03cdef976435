/*
 * Plans, without writing anything, how Include lines change when a folder's directory goes away.
 * The config texts are sorted into those that may be rewritten and those outside ~/.ssh that may
 * only be inspected, with the folder's parent always in the first group. Each Include word is then
 * tested against the folder, which yields the folder's files being read and the new texts of the
 * files that lose words. A word that would have to leave an inspect-only file ends the plan with a
 * refusal.
 */
#include "ssh_hosts/folder_includes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/messages.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "ssh_hosts/include_lines.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

// Tells whether paths and Include words lie in the folder. It keeps the directory both as written
// and with links resolved, because a config may reach the folder by either route.
class FolderPlace {
public:
  FolderPlace(const fs::path& dir, const fs::path& home)
      : dir_(dir.lexically_normal()), real_dir_(canonical_key(dir)), home_(home) {}

  // As written or as it resolves through links.
  bool holds(const fs::path& path) const {
    return strip_dir_prefix(path.lexically_normal(), dir_).has_value() ||
           strip_dir_prefix(fs::path(canonical_key(path)), real_dir_).has_value();
  }
  // Whether the Include word reads only places in the folder: a name in it, or a pattern whose fixed
  // leading directories lie in it.
  bool reads_only_inside(const std::string& word) const {
    const fs::path path = cb::include_word_pattern(word, home_);
    const auto text = path.lexically_normal().string();
    const auto glob = text.find_first_of("*?[");
    if (glob == std::string::npos) return holds(path);
    const auto slash = text.rfind('/', glob);
    return slash != std::string::npos && holds(fs::path(text.substr(0, slash)));
  }
  // The existing files in the folder that the word reads.
  std::vector<fs::path> files_read(const std::string& word) const {
    std::vector<fs::path> matches;
    (void)cb::glob_include_word(word, home_, matches);
    std::vector<fs::path> out;
    for (const auto& file : existing_files(matches)) {
      if (holds(file)) out.push_back(file);
    }
    return out;
  }

private:
  fs::path dir_;
  fs::path real_dir_;
  fs::path home_;
};

}  // namespace

std::expected<FolderIncludes, std::string> plan_folder_include_removal(const fs::path& parent, const fs::path& dir,
                                                                       const fs::path& home) {
  // A file that ssh does not read holds no Include that matters here, readable or not.
  auto files = BQ_TRY(read_scan_files(home, UnreadOrphans::Skip));
  const auto outside = BQ_TRY(read_outside_files(home));
  std::vector<ConfigText> kept_outside;
  for (const auto& file : outside) {
    if (same_file(file.path, parent)) {
      files.push_back(file);  // the folder's own parent is edited wherever it stands
    } else {
      kept_outside.push_back(file);
    }
  }
  // A parent found by neither scan is read here; otherwise its Include line would outlive the
  // folder.
  if (std::none_of(files.begin(), files.end(), [&](const ConfigText& f) { return same_file(f.path, parent); })) {
    auto text = read_utf8_file(parent);
    if (!text) return fail("Failed to read parent config: {}", text.error().message);
    files.push_back({parent, std::move(*text)});
  }
  const FolderPlace place(dir, home);
  FolderIncludes out;
  // Reads are noted for both groups of files, and `writable` only decides whether a word that must
  // go is a refusal. A file read by two words is listed twice; trash_records drops the repeated
  // blocks.
  const auto note_reads = [&](const ConfigText& file, bool writable) -> std::expected<void, std::string> {
    for (const auto line : collect_lines(file.text)) {
      const auto parsed = cb::read_config_line(line);
      if (!parsed || !cb::ascii_iequals(parsed->keyword, "include")) continue;
      for (const auto& word : cb::split_config_args(parsed->value)) {
        for (auto& read : place.files_read(word)) out.files_read.push_back(std::move(read));
        if (!writable && place.reads_only_inside(word)) {
          return std::unexpected(base::text(base::Msg::OutsideIncludeIntoFolder, std::string(base::trim_white_space(line)),
                                            file.path.string(), to_tilde_identity_path(dir.string(), home)));
        }
      }
    }
    return {};
  };
  for (const auto& file : kept_outside) {
    if (auto noted = note_reads(file, false); !noted) return std::unexpected(noted.error());
  }
  for (const auto& file : files) {
    if (place.holds(file.path)) continue;  // goes with the folder
    if (auto noted = note_reads(file, true); !noted) return std::unexpected(noted.error());
    // The same test that refuses a word in an outside file picks the words to remove here. Files
    // that lose no word get no rewrite.
    const auto removed =
        remove_include_words(file.text, [&](const std::string& word) { return place.reads_only_inside(word); });
    if (removed) out.rewrites.push_back({file.path, file.text, *removed});
  }
  return out;
}

}  // namespace bq::ssh_hosts

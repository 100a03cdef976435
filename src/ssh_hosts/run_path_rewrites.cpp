#include "ssh_hosts/run_path_rewrites.hpp"

#include "base/messages.hpp"
#include "base/utf8.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/run_paths.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;

std::expected<void, std::string> check_run_paths_movable(const std::vector<ConfigText>& files,
                                                        const std::vector<ConfigText>& outside, const fs::path& dir,
                                                        const fs::path& new_dir, const fs::path& home) {
  const auto dir_text = to_tilde_identity_path(dir.string(), home);
  for (const auto* group : {&files, &outside}) {
    const bool rewritten = group == &files;
    for (const auto& file : *group) {
      const auto file_text = to_tilde_ssh_path(file.path.string(), home);
      std::string block;  // the Host or Match line the lines below it belong to; empty above the first
      for (const auto line : collect_lines(file.text)) {
        const auto keyword = line_keyword(line);
        const auto line_text = std::string(base::trim_white_space(line));
        if (keyword == "host" || keyword == "match") block = line_text;
        const auto use = run_paths_in(line, dir, home);
        if (!use) continue;
        const auto host = block.empty() ? line_text : block;
        if (use->unclear) return std::unexpected(base::text(base::Msg::RunPathUnclearMove, host, use->keyword, file_text, dir_text));
        for (const auto& word : use->inside) {
          if (!rewritten) {
            return std::unexpected(base::text(base::Msg::OutsideFileNamesMoved, line_text, file.path.string(),
                                              to_tilde_identity_path(word.named.fixed.string(), home)));
          }
          if (moved_run_word(word.text, dir, new_dir, home)) continue;
          // A word that does not spell ~/.ssh and the folder itself is as unclear as a glued one;
          // otherwise only the new name is at fault.
          const bool form_known = moved_run_word(word.text, dir, home / ".ssh" / "x", home).has_value();
          return std::unexpected(form_known ? base::text(base::Msg::RunPathNameUnwritable, host, use->keyword, file_text)
                                            : base::text(base::Msg::RunPathUnclearMove, host, use->keyword, file_text, dir_text));
        }
      }
    }
  }
  return {};
}

std::optional<std::string> rewrite_run_line(std::string_view line, const fs::path& dir, const fs::path& new_dir,
                                            const fs::path& home) {
  const auto use = run_paths_in(line, dir, home);
  if (!use || use->unclear || use->inside.empty()) return std::nullopt;
  std::string out(line);
  // From the last word back, so the offsets of the words before stay valid.
  for (auto word = use->inside.rbegin(); word != use->inside.rend(); ++word) {
    const auto moved = moved_run_word(word->text, dir, new_dir, home);
    if (!moved) return std::nullopt;  // check_run_paths_movable refused the move before
    out = with_word_replaced(out, word->offset, word->length, *moved);
  }
  return out;
}

}  // namespace bq::ssh_hosts

#include "ssh_hosts/host_tree_reader.hpp"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "platform/home.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/host_tree_notes.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;

namespace {

struct OpenBlock {
  std::vector<std::string> aliases;  // empty: no block is open
  std::optional<std::string> host;
  std::optional<std::string> user;
  std::string text;
  std::size_t host_line = 0;  // the Host line's number in its file
};

// The comment line directly above the block's Host line, without its "#" run; none when the Host
// line opens the block text or the line above is no comment.
std::optional<std::string> display_name_of(std::string_view block_text) {
  const auto lines = collect_lines(block_text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (line_keyword(lines[i]) != "host") continue;
    if (i == 0) return std::nullopt;
    auto above = base::trim_white_space(lines[i - 1]);
    if (!above.starts_with('#')) return std::nullopt;
    while (above.starts_with('#')) above.remove_prefix(1);
    above = base::trim_white_space(above);
    if (above.empty()) return std::nullopt;
    return std::string(above);
  }
  return std::nullopt;
}

void finish_host_block(OpenBlock& block, const std::optional<std::string>& group,
                       const std::optional<std::string>& source_file, std::vector<SshHost>& out) {
  if (block.aliases.empty()) return;
  const auto display_name = display_name_of(block.text);
  for (std::size_t i = 0; i < block.aliases.size(); ++i) {
    SshHost entry;
    entry.name = block.aliases[i];
    entry.display_name = display_name;
    entry.host = block.host.value_or(entry.name);
    entry.user = block.user;
    entry.group = group;
    entry.source_file = source_file;
    entry.raw_block = block.text;
    entry.position = block.host_line;
    if (block.aliases.size() > 1) {
      std::vector<std::string> others = block.aliases;
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
      entry.linked_aliases = std::move(others);
    }
    out.push_back(std::move(entry));
  }
  block = OpenBlock{};
}

// A carriage return before the line's end: ssh strips trailing blanks and returns, nothing more.
bool has_inner_return(std::string_view line) {
  while (!line.empty() && std::string_view(" \t\r\f").find(line.back()) != std::string_view::npos) line.remove_suffix(1);
  return line.find('\r') != std::string_view::npos;
}

SshHost folder_marker(const fs::path& included, std::string group, std::uint64_t position) {
  SshHost marker;
  marker.group = std::move(group);
  marker.source_file = path_to_string(included);
  marker.position = position;
  return marker;
}

// One file as the tree reads it: its bytes, for the Include lines (a path word is bytes, as for
// ssh), and the text the hosts are shown from: the bytes themselves, or for a file that is not UTF-8
// their lossy decoding.
struct TreeFile {
  std::string bytes;
  std::optional<std::string> lossy;
  std::string_view text() const { return lossy ? std::string_view(*lossy) : std::string_view(bytes); }
};

// The file's text; a file that is not UTF-8 with each invalid byte as U+FFFD, when `invalid` says
// so, but never a UTF-16 file, which reads as nothing. A failure is said in one diagnostic line and,
// for the panel, in a note.
std::optional<TreeFile> read_tree_file(const fs::path& path, InvalidBytes invalid, TreeNotes* notes) {
  auto bytes = cb::read_file_bytes(path);
  if (!bytes) {
    base::diag("parse_ssh_config_file", fmt::format("Failed to read {}: {} (io error: {})", path.string(),
                                                   bytes.error().message, bytes.error().os_error));
    if (notes && bytes.error().os_error != ENOENT) notes->push_back(unreadable_note(path, bytes.error().message));
    return std::nullopt;
  }
  if (notes && bytes->starts_with(kUtf8Bom)) notes->push_back(byte_order_mark_note(path));
  auto fault = cb::text_fault(*bytes);
  if (fault && fault->kind == cb::TextFault::Kind::Nul) {
    // ssh reads each line up to its first NUL byte and every host of the file; so does the panel.
    // The editors, which write files back, read such a file as nothing.
    base::diag("parse_ssh_config_file", fmt::format("{} line {} holds a NUL byte: lines are read up to such a byte{}",
                                                    path.string(), fault->line,
                                                    invalid == InvalidBytes::Show ? "" : "; the file is not edited"));
    if (notes && invalid == InvalidBytes::Show) notes->push_back(nul_byte_note(path, fault->line));
    if (invalid != InvalidBytes::Show) return std::nullopt;
    *bytes = cb::cut_lines_at_nul(*bytes);
    fault = cb::text_fault(*bytes);
  }
  if (!fault) return TreeFile{std::move(*bytes), std::nullopt};
  const bool shown = invalid == InvalidBytes::Show && fault->kind == cb::TextFault::Kind::NotUtf8;
  if (shown) {
    base::diag("parse_ssh_config_file", fmt::format("{} line {} is not valid UTF-8 text: its hosts are shown with "
                                                    "U+FFFD for such bytes, and edits of the file are refused",
                                                    path.string(), fault->line));
  } else {
    base::diag("parse_ssh_config_file", fmt::format("Failed to read {}: line {} is {} (io error: -1)", path.string(),
                                                    fault->line,
                                                    fault->kind == cb::TextFault::Kind::Utf16 ? "UTF-16 text" : "not valid UTF-8 text"));
  }
  if (notes && invalid == InvalidBytes::Show) notes->push_back(text_fault_note(path, *bytes, *fault));
  if (!shown) return std::nullopt;
  auto lossy = base::decode_lossy(*bytes);
  return TreeFile{std::move(*bytes), std::move(lossy)};
}

// The panel cannot hand the editors a file whose path is not text: the included file's own hosts
// (the only entries without a source file left, as each level takes out its own) are said in a note
// instead.
void withhold_unnamed(std::vector<SshHost>& entries, const fs::path& file, std::size_t line, std::string_view value,
                      const fs::path& included, TreeNotes& notes) {
  std::vector<std::string> aliases;
  std::erase_if(entries, [&](const SshHost& e) {
    if (e.source_file || e.name.empty()) return false;
    if (std::find(aliases.begin(), aliases.end(), e.name) == aliases.end()) aliases.push_back(e.name);
    return true;
  });
  notes.push_back(unnamed_path_note(file, line, value, included, aliases));
}

}  // namespace

std::string canonical_key(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  if (!ec) return canonical.string();
  auto absolute = fs::absolute(path, ec);
  return ec ? path.string() : absolute.string();
}

bool same_file(const fs::path& a, const fs::path& b) { return canonical_key(a) == canonical_key(b); }

std::optional<std::string> folder_of(const fs::path& dir, const fs::path& ssh_dir) {
  const auto rest = strip_dir_prefix(dir, ssh_dir);
  if (!rest || rest->empty()) return std::nullopt;
  auto text = rest->string();
  while (text.ends_with('/')) text.pop_back();
  if (text.empty() || !base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::vector<fs::path> expand_include_pattern(std::string_view value, const fs::path& home) {
  auto files = cb::expand_ssh_include(value, home);
  return files ? std::move(*files) : std::vector<fs::path>{};
}

std::vector<SshHost> parse_host_blocks(std::string_view text, const std::optional<std::string>& group,
                                       const std::optional<std::string>& source_file) {
  std::vector<SshHost> out;
  OpenBlock block;
  std::vector<std::string_view> comments;  // not yet part of any block
  const auto take_comments = [&] {
    for (const auto c : comments) (block.text += c) += '\n';
    comments.clear();
  };
  const auto lines = collect_lines(text);
  for (std::size_t number = 0; number < lines.size(); ++number) {
    const auto line = lines[number];
    const auto trimmed = base::trim_white_space(line);
    if (trimmed.empty()) {
      if (block.aliases.empty()) {
        comments.clear();
      } else {
        take_comments();
        (block.text += line) += '\n';
      }
      continue;
    }
    const auto parsed = cb::read_config_line(line);
    if (!parsed) {
      comments.push_back(line);
      continue;
    }
    const auto keyword = cb::ascii_lower(parsed->keyword);
    if (keyword == "host") {
      finish_host_block(block, group, source_file, out);
      // A Host line without aliases (patterns only, or none) opens no block, as for ssh. Nor does one
      // holding a carriage return (CR line ends): ssh reads the text up to the next line feed as its
      // patterns, none of which is a host it can be asked for (inner_return_note).
      block.aliases = has_inner_return(line) ? std::vector<std::string>{} : host_alias_words(parsed->value);
      block.host_line = number;
      if (!block.aliases.empty()) {
        take_comments();
        (block.text += line) += '\n';
      }
      comments.clear();
      continue;
    }
    if (keyword == "match") {  // Match ends the Host block above it: its lines are not that host's
      finish_host_block(block, group, source_file, out);
      comments.clear();
      continue;
    }
    if (block.aliases.empty() || parsed->value.empty()) {
      if (block.aliases.empty()) comments.clear();
      continue;
    }
    take_comments();
    // ssh takes the first value; a later repeat changes nothing.
    if (keyword == "hostname" && !block.host) block.host = cb::unquote_config_value(parsed->value);
    if (keyword == "user" && !block.user) block.user = cb::unquote_config_value(parsed->value);
    (block.text += line) += '\n';
  }
  finish_host_block(block, group, source_file, out);
  return out;
}

std::vector<SshHost> parse_ssh_config_file(const fs::path& path, const fs::path& ssh_dir, const fs::path& home,
                                           VisitedFiles& visited, InvalidBytes invalid, TreeNotes* notes) {
  const auto key = canonical_key(path);
  if (!visited.insert(key).second) return {};
  const auto file = read_tree_file(path, invalid, notes);
  if (!file) return {};
  const auto group = folder_of(path.parent_path(), ssh_dir);
  const std::optional<std::string> source = base::is_valid_utf8(key) ? std::optional(key) : std::nullopt;
  const auto lines = collect_lines(file->bytes);
  if (notes) {
    const auto shown = collect_lines(file->text());
    const auto inner = std::find_if(shown.begin(), shown.end(), has_inner_return);
    if (inner != shown.end()) notes->push_back(inner_return_note(path, static_cast<std::size_t>(inner - shown.begin()) + 1));
  }

  // The file's own blocks in one reading: an Include line inside a block is part of its text, as
  // ssh reads it; one outside any block belongs to none. The included files' entries come after the
  // blocks whose Host lines stand above their Include line, in file order.
  const auto own = parse_host_blocks(file->text(), group, source);
  auto next_own = own.begin();
  std::vector<SshHost> out;
  for (std::size_t number = 0; number < lines.size(); ++number) {
    const auto parsed = cb::read_config_line(lines[number]);
    if (!parsed || !cb::ascii_iequals(parsed->keyword, "include")) continue;
    for (; next_own != own.end() && next_own->position < number; ++next_own) out.push_back(*next_own);
    for (const auto& included : expand_include_pattern(parsed->value, home)) {
      // Only the panel's reading withholds hosts; the editors' readings need no second canonical path.
      const bool unnamed = notes && [&] {
        const auto included_key = canonical_key(included);
        return !visited.contains(included_key) && !base::is_valid_utf8(included_key);
      }();
      auto entries = parse_ssh_config_file(included, ssh_dir, home, visited, invalid, notes);
      if (unnamed) withhold_unnamed(entries, path, number, parsed->value, included, *notes);
      std::error_code ec;
      if (fs::exists(fs::symlink_status(included, ec))) {
        if (auto folder = folder_of(included.parent_path(), ssh_dir)) {
          out.push_back(folder_marker(included, std::move(*folder), number));
        }
      }
      std::move(entries.begin(), entries.end(), std::back_inserter(out));
    }
  }
  out.insert(out.end(), next_own, own.end());
  return out;
}

PanelTree read_panel_tree(const fs::path& home) {
  const auto ssh_dir = home / ".ssh";
  const auto root = ssh_dir / "config";
  PanelTree tree;
  VisitedFiles visited;
  tree.hosts = parse_ssh_config_file(root, ssh_dir, home, visited, InvalidBytes::Show, &tree.notes);
  if (!base::is_valid_utf8(canonical_key(root))) {
    std::erase_if(tree.hosts, [](const SshHost& e) { return !e.name.empty() && !e.source_file; });
  }
  return tree;
}

std::vector<SshHost> get_ssh_hosts() {
  const auto home = platform::home_dir();
  if (!home) {
    base::diag("get_ssh_hosts", fmt::format("home dir not found: {}", home.error()));
    return {};
  }
  const auto ssh_dir = *home / ".ssh";
  const auto root = ssh_dir / "config";
  base::diag("get_ssh_hosts", fmt::format("Reading SSH config from: {}", root.string()));
  std::error_code ec;
  base::diag("get_ssh_hosts", fmt::format("Config exists: {}", fs::exists(fs::symlink_status(root, ec))));
  auto hosts = read_panel_tree(*home).hosts;
  base::diag("get_ssh_hosts", fmt::format("Found {} hosts", hosts.size()));
  return hosts;
}

std::vector<SshTreeNote> get_ssh_tree_notes() {
  const auto home = platform::home_dir();
  if (!home) return {};
  return read_panel_tree(*home).notes;
}

}  // namespace bq::ssh_hosts

#include "ssh_hosts/host_edits.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "platform/home.hpp"
#include "ssh_hosts/alias_split.hpp"
#include "ssh_hosts/block_includes.hpp"
#include "ssh_hosts/config_edit.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/config_read.hpp"
#include "ssh_hosts/edit_resolution.hpp"
#include "ssh_hosts/host_blocks.hpp"
#include "ssh_hosts/host_scoped_include.hpp"
#include "ssh_hosts/host_lookups.hpp"
#include "ssh_hosts/host_tree_reader.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

void print_target(std::string_view op, const OptText& source_file) {
  if (source_file) base::diag(op, fmt::format("Using source_file: {}", debug_text(*source_file)));
  else base::diag(op, "source_file is None, using default ~/.ssh/config");
}

// The file's text, or "" for a missing ~/.ssh/config, which the write will create.
std::expected<std::string, std::string> read_for_edit(const fs::path& file, const fs::path& home,
                                                      std::string_view read_failed) {
  auto created = prepare_config_file(file, home);
  if (!created) return std::unexpected(created.error());
  if (*created) return std::string();
  auto text = read_utf8_file(file);
  if (!text) return fail(read_failed, text.error().message);
  return std::move(*text);
}

std::unexpected<std::string> changed_outside() { return std::unexpected(std::string(kChangedOutsideMessage)); }

// The Host line an update replaces: the one at `position` when the page sent it, provided it still
// reads `host_line`; else the first line that reads `host_line`.
std::expected<std::size_t, std::string> host_line_to_edit(const std::vector<std::string_view>& lines,
                                                          std::string_view host_line,
                                                          const std::optional<std::uint64_t>& position,
                                                          std::string_view not_found, std::string_view alias) {
  if (!position) {
    const auto found = find_host_line(lines, host_line);
    if (!found) return fail(not_found, alias);
    return *found;
  }
  const bool same = *position < lines.size() && line_keyword(lines[*position]) == "host" &&
                    base::trim_white_space(lines[*position]) == base::trim_white_space(host_line);
  if (!same) return changed_outside();
  return static_cast<std::size_t>(*position);
}

// Refused as changed outside unless the block whose Host line is line `host` of `text` reads as the
// dialog read it (`read_block`, the tree's raw_block): another program's change to any line of it
// since then would otherwise be written over. Without `read_block` (an older caller) only the Host
// line is checked.
std::expected<void, std::string> check_block_unchanged(std::string_view text, std::size_t host,
                                                       const std::optional<std::string>& read_block) {
  if (!read_block) return {};
  const auto blocks = parse_host_blocks(text, std::nullopt, std::nullopt);
  const auto now = std::find_if(blocks.begin(), blocks.end(), [&](const SshHost& e) { return e.position == host; });
  if (now == blocks.end() || now->raw_block != *read_block) return changed_outside();
  return {};
}

// The lines [start, end).
std::vector<std::string_view> slice(const std::vector<std::string_view>& lines, std::size_t start, std::size_t end) {
  return {lines.begin() + static_cast<std::ptrdiff_t>(start), lines.begin() + static_cast<std::ptrdiff_t>(end)};
}

// The lines without [start, end).
std::vector<std::string_view> without(const std::vector<std::string_view>& lines, std::size_t start, std::size_t end) {
  std::vector<std::string_view> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(start));
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(end), lines.end());
  return out;
}

// The new text of a file that receives a block (an add, the target side of a move).
std::string with_new_block(std::string_view text, const std::vector<std::string>& aliases, std::string_view block) {
  return insert_block_text(text, block_insert_index(collect_lines(text), aliases), block);
}

// The edit of one block, checked against what ssh resolves before anything is written.
std::expected<void, std::string> check_block_edit(const fs::path& home, EditedFiles files, EditedHost host) {
  ProposedEdit proposed{std::move(files), {std::move(host)}};
  return check_edit_resolution(proposed, home);
}

// A missing folder config cannot be written; the check, reading it as the block alone, says first
// when ssh would not read the host there, which is why it is missing in most cases.
std::unexpected<std::string> missing_target(const fs::path& home, const fs::path& target, EditedFiles files,
                                            EditedHost host, std::string read_error) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec))) {
    if (auto kept = check_block_edit(home, std::move(files), std::move(host)); !kept) return std::unexpected(kept.error());
  }
  return std::unexpected(std::move(read_error));
}

// Where the edited block stands: its Host line, the line number the page saw, its alias, its text
// as the page read it, and the literal aliases of its Host line.
struct EditedBlock {
  std::string_view host_line;
  std::optional<std::uint64_t> position;
  std::string_view alias;
  const std::optional<std::string>& read_block;
  std::vector<std::string> names;  // the literal aliases of the Host line
};

std::expected<void, std::string> update_in_place(ConfigEdit& edit, const fs::path& file, const fs::path& home,
                                                 const EditedBlock& edited, const std::vector<std::string>& aliases,
                                                 std::string_view block) {
  auto text = read_for_edit(file, home, "Failed to read config: {}");
  if (!text) return std::unexpected(text.error());
  const auto lines = collect_lines(*text);
  const auto host = host_line_to_edit(lines, edited.host_line, edited.position, kHostNotFoundMessage, edited.alias);
  if (!host) return std::unexpected(host.error());
  if (auto same = check_block_unchanged(*text, *host, edited.read_block); !same) return same;
  const auto start = comment_run_start(lines, *host);
  auto end = host_block_end(lines, *host);
  while (end > *host + 1 && base::trim_white_space(lines[end - 1]).empty()) --end;  // the gap to what follows stays
  if (auto takes = check_new_values_take_effect(slice(lines, start, end), block, aliases, home); !takes) return takes;
  std::vector<std::string_view> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(start));
  const auto block_lines = collect_lines(block);
  out.insert(out.end(), block_lines.begin(), block_lines.end());
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(end), lines.end());
  const auto new_text = join_file_lines(out);
  if (auto kept = check_block_edit(home, {{{file, new_text}}, {}},
                                   {edited.names, literal_aliases(aliases), join_lines(slice(lines, start, end)),
                                    std::string(block), file, file});
      !kept) {
    return kept;
  }
  if (auto written = edit.write_config(file, new_text); !written) return fail("Write failed: {}", written.error());
  return {};
}

std::expected<void, std::string> move_block(ConfigEdit& edit, const fs::path& current, const fs::path& target,
                                            const fs::path& home, const EditedBlock& edited,
                                            const std::vector<std::string>& aliases, std::string_view block) {
  // Both new texts are made before either file is written, and the target is written first: a
  // failure never leaves the block in neither file.
  auto current_text = read_utf8_file(current);
  if (!current_text) return fail("Failed to read original config: {}", current_text.error().message);
  const auto lines = collect_lines(*current_text);
  const auto host = host_line_to_edit(lines, edited.host_line, edited.position, "Host '{}' not found in original file",
                                      edited.alias);
  if (!host) return std::unexpected(host.error());
  if (auto same = check_block_unchanged(*current_text, *host, edited.read_block); !same) return same;
  const auto start = comment_run_start(lines, *host);
  const auto end = host_block_end(lines, *host);
  if (auto takes = check_new_values_take_effect(slice(lines, start, end), block, aliases, home); !takes) return takes;
  if (auto may = check_block_may_go_into(block, target, home); !may) return may;
  const auto new_current = join_file_lines(without(lines, start, end));
  const EditedHost moved{edited.names,       literal_aliases(aliases), join_lines(slice(lines, start, end)),
                         std::string(block), target, current};
  auto target_text = read_for_edit(target, home, "Failed to read config: {}");
  if (!target_text) {
    return missing_target(home, target, {{{target, with_new_block("", aliases, block)}, {current, new_current}}, {}}, moved,
                          target_text.error());
  }
  const auto new_target = with_new_block(*target_text, aliases, block);
  if (auto kept = check_block_edit(home, {{{target, new_target}, {current, new_current}}, {}}, moved); !kept) return kept;
  if (auto written = edit.write_config(target, new_target); !written) {
    return fail("Failed to write target config: {}", written.error());
  }
  if (auto written = edit.write_config(current, new_current); !written) {
    return fail("Failed to write original config: {}", written.error());
  }
  return {};
}

// The block a delete cuts: the one whose Host line is at `position` and still lists `name`, else the
// first that lists `name`.
std::expected<std::pair<std::size_t, std::size_t>, std::string> block_to_delete(
    const std::vector<std::string_view>& lines, const std::string& name, const std::optional<std::uint64_t>& position) {
  if (!position) {
    const auto range = find_host_block_lines(lines, name);
    if (!range) return fail(kHostNotFoundMessage, name);
    return *range;
  }
  if (*position >= lines.size()) return changed_outside();
  const auto at = static_cast<std::size_t>(*position);
  const auto parsed = cb::read_config_line(lines[at]);
  if (!parsed || !cb::ascii_iequals(parsed->keyword, "host")) return changed_outside();
  const auto aliases = host_alias_words(parsed->value);
  if (std::find(aliases.begin(), aliases.end(), name) == aliases.end()) return changed_outside();
  return std::pair{at, host_block_end(lines, at)};
}

// The alias leaves its Host line; the trash gets a block of that alias alone with the block's lines,
// which restores it as it resolved.
std::expected<void, std::string> delete_one_alias(ConfigEdit& edit, const fs::path& file, const std::vector<std::string_view>& lines,
                                                  std::pair<std::size_t, std::size_t> block, const std::string& kept_line,
                                                  const std::string& name) {
  auto body_end = block.second;
  while (body_end > block.first + 1 && base::trim_white_space(lines[body_end - 1]).empty()) --body_end;
  std::vector<std::string_view> record_lines = slice(lines, block.first + 1, body_end);
  const auto record = "\nHost " + config_word(name) + "\n" + join_lines(record_lines);
  if (auto trashed = edit.append_trash(record + (record_lines.empty() ? "\n" : "\n\n")); !trashed) return trashed;
  std::vector<std::string_view> out = lines;
  out[block.first] = kept_line;
  const auto new_text = join_file_lines(out);
  if (auto kept = check_block_edit(edit.home(), {{{file, new_text}}, {}}, {{name}, {}, {}, {}, file, file}); !kept) return kept;
  if (auto written = edit.write_config(file, new_text); !written) return fail("Write failed: {}", written.error());
  return {};
}

}  // namespace

std::string debug_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string debug_optional(const OptText& text) { return text ? "Some(" + debug_text(*text) + ")" : "None"; }

std::expected<void, std::string> add_ssh_host(const SshHostWriteInput& input, SshWatcher* watcher) {
  base::diag("add_ssh_host", fmt::format("RECEIVED: source_file={}", debug_optional(input.source_file)));
  auto home = BQ_TRY(platform::home_dir());
  print_target("add_ssh_host", input.source_file);
  auto file = BQ_TRY(config_target(home, input.source_file));
  auto aliases = BQ_TRY(new_block_aliases(input.raw_block));
  if (auto allowed = check_hosts_may_go_into(file, home); !allowed) return allowed;
  ConfigEdit edit(home, watcher);
  std::error_code ec;
  if (file != home / ".ssh" / "config" && !fs::is_directory(file.parent_path(), ec)) {
    return std::unexpected(std::string("Parent directory does not exist"));
  }
  const auto block = normalize_identity_lines(input.raw_block, home);
  const EditedHost host{{}, literal_aliases(aliases), {}, block, file};
  auto text = read_for_edit(file, home, "Failed to read config: {}");
  if (!text) return missing_target(home, file, {{{file, with_new_block("", aliases, block)}}, {}}, host, text.error());
  const auto new_text = with_new_block(*text, aliases, block);
  if (auto kept = check_block_edit(home, {{{file, new_text}}, {}}, host); !kept) return kept;
  if (auto written = edit.write_config(file, new_text); !written) {
    return fail("Write failed: {}", written.error());
  }
  return {};
}

std::expected<void, std::string> update_ssh_host(const SshHostWriteInput& input, SshWatcher* watcher) {
  base::diag("update_ssh_host", fmt::format("RECEIVED: source_file={}", debug_optional(input.source_file)));
  auto home = BQ_TRY(platform::home_dir());
  if (!input.original_host_line) return std::unexpected(std::string(kHostLineRequiredMessage));
  print_target("update_ssh_host", input.source_file);
  auto target = BQ_TRY(config_target(home, input.source_file));
  const auto current = input.original_source_file ? config_target(home, input.original_source_file) : target;
  if (!current) return std::unexpected(current.error());
  // The keyword may end at "=" ("Host=box"), as ssh reads it; the first word after it names the host.
  const auto parsed = cb::read_config_line(*input.original_host_line);
  const auto words = parsed ? cb::split_config_args(parsed->value) : std::vector<std::string>{};
  if (words.empty()) return std::unexpected(std::string(kInvalidHostLineMessage));
  auto aliases = BQ_TRY(new_block_aliases(input.raw_block));
  ConfigEdit edit(home, watcher);
  const auto block = normalize_identity_lines(input.raw_block, home);
  const EditedBlock edited{*input.original_host_line, input.original_position, words.front(),
                           input.original_raw_block, literal_aliases(words)};
  if (canonical_key(*current) == canonical_key(target)) return update_in_place(edit, target, home, edited, aliases, block);
  if (auto allowed = check_hosts_may_go_into(target, home); !allowed) return allowed;
  return move_block(edit, *current, target, home, edited, aliases, block);
}

std::expected<void, std::string> delete_ssh_host(const SshHostDeleteInput& input, SshWatcher* watcher) {
  base::diag("delete_ssh_host",
            fmt::format("RECEIVED: name={}, source_file={}", input.name, debug_optional(input.source_file)));
  auto home = BQ_TRY(platform::home_dir());
  print_target("delete_ssh_host", input.source_file);
  auto file = BQ_TRY(config_target(home, input.source_file));
  base::diag("delete_ssh_host", fmt::format("Final config_path: {}", debug_text(file.string())));
  ConfigEdit edit(home, watcher);
  auto text = read_utf8_file(file);
  if (!text) return fail("Failed to read config: {}", text.error().message);
  const auto lines = collect_lines(*text);
  base::diag("delete_ssh_host", fmt::format("Total lines: {}", lines.size()));
  const auto range = block_to_delete(lines, input.name, input.position);
  if (!range) return std::unexpected(range.error());
  // A Host line that names more than this alias keeps the rest: the other aliases, the patterns (which
  // the panel never shows) and the options all apply to other hosts still.
  if (auto kept = host_line_without_alias(lines[range->first], input.name)) {
    return delete_one_alias(edit, file, lines, *range, *kept, input.name);
  }
  const auto start = comment_run_start(lines, range->first);
  const auto cut = slice(lines, start, range->second);
  const auto new_text = join_file_lines(without(lines, start, range->second));
  const auto host_words = cb::read_config_line(lines[range->first]);
  const auto names = host_words ? literal_aliases(cb::split_config_args(host_words->value)) : std::vector<std::string>{input.name};
  if (auto kept = check_block_edit(home, {{{file, new_text}}, {}}, {names, {}, {}, {}, file, file}); !kept) return kept;
  if (auto trashed = edit.append_trash("\n" + join_lines(cut) + "\n\n"); !trashed) return trashed;
  if (auto written = edit.write_config(file, new_text); !written) {
    return fail("Write failed: {}", written.error());
  }
  return {};
}

}  // namespace bq::ssh_hosts

#pragma once
// Where each pasted entry lands, and the pastes that are refused before anything is touched: an
// entry onto itself (a paste into the folder it came from) or a folder into its own subtree.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace bq::filer {

struct PasteEntry {
  std::string source;  // as the clipboard holds it, trailing "/" included
  std::string name;    // the source's last component
  std::string target;  // the trimmed destination, "/", the name
};

// `dest` without its trailing "/" (so "/" becomes the empty text, and a target "/name").
std::string trim_destination(std::string_view dest);

// Every entry's target; refuses a source without a final name ("", "/", ".", "..") and, compared
// by their text with repeated "/" and "." components dropped, a target that is its own source or a
// destination at or below a source.
[[nodiscard]] std::expected<std::vector<PasteEntry>, std::string> plan_paste(const std::vector<std::string>& sources,
                                                                             std::string_view dest);

// The folder that holds `source` as written ("." for a bare name, "/" for an entry of the root).
std::string source_folder(std::string_view source);

// The same refusal once links are resolved in the source's folder and in the destination (the
// source itself may be a link and is not): both folders given as their resolved absolute paths.
[[nodiscard]] std::expected<void, std::string> check_resolved_paste(std::string_view real_folder, std::string_view name,
                                                                    std::string_view real_dest);

// check_resolved_paste for two paths of this machine; a side that cannot be resolved is left to
// fail in the copy itself.
[[nodiscard]] std::expected<void, std::string> check_local_paste(const std::string& source, const std::string& dest_dir);

// "Refusing to paste "NAME" onto itself".
std::string refused_onto_itself(std::string_view name);

// Refuses, as onto itself, a `target` of this machine that is `source` under another name: a hard
// link of it, or a link to it (links followed, as `test -ef` compares).
[[nodiscard]] std::expected<void, std::string> check_same_file(const std::string& source, const std::string& target,
                                                               std::string_view name);

// `path` with repeated "/" and "." components dropped; ".." is kept as written.
std::string lexical_normal(std::string_view path);

}  // namespace bq::filer

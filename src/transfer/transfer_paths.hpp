#pragma once
// Names and paths of the tree transfers: the partial name a file is written under until it is
// whole, joining remote paths, and the remote names that may not become local file names.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bq::transfer {

// A fresh hidden name beside the target, ".brisquel-part-" and 16 random hex digits: new on every
// call, so each transfer has its own, and never the name of a file the user keeps there. The caller
// creates it exclusively and takes another one when the name is taken.
std::filesystem::path partial_path(const std::filesystem::path& target);
std::string partial_remote_path(std::string_view target);

// How many fresh names a creation tries before it gives up: one taken name is a collision with a
// user's file, several in a row mean something else is wrong.
inline constexpr int kPartialNameTries = 8;

// DIR + "/" + NAME; no "/" added when DIR is empty or already ends with "/".
std::string join_remote(std::string_view dir, std::string_view name);

// Why a remote name cannot be one local file name, or nothing when it can. A name must be exactly
// one component: not empty, ".", "..", and without "/" or NUL, the only bytes a name here cannot
// hold (a line break, an ESC, "\" and ":" are all ordinary); and no longer than NAME_MAX bytes.
// Every download asks this one judge, for a selected entry and for an entry met inside a folder alike.
std::optional<std::string_view> local_name_problem(std::string_view name);

// The entries a transfer leaves out: remote entries whose names cannot be local names, and links
// whose target is missing (on either side; there is nothing to copy). The transfer goes on with
// their siblings, then fails naming every one.
class SkippedNames {
public:
  // True, and the entry at `path` noted, when `name` (its last component) cannot be a local name.
  bool skip(std::string_view path, std::string_view name);
  // Notes the link at `path` that leads nowhere.
  void skip_link(std::string_view path);
  // Nothing when no entry was left out; else "Skipped remote names that cannot be local file names:
  // /r/a/b, /r/aaa… (File name too long)", then "Skipped links whose target is missing: /r/gone",
  // joined by "; " when both are there.
  [[nodiscard]] std::expected<void, std::string> outcome() const;

private:
  std::vector<std::string> names_;
  std::vector<std::string> links_;
};

// The name with control characters, "\" and non-UTF-8 bytes written as escapes, for messages.
std::string escape_name(std::string_view name);

}  // namespace bq::transfer

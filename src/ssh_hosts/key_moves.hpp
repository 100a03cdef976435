#pragma once
// Moving key files inside ~/.ssh without ever losing one. Every source and destination is checked
// before the first rename, each rename refuses to replace anything that appeared meanwhile
// (RENAME_NOREPLACE), and a failure puts back everything the command had moved.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bq::ssh_hosts {

inline constexpr std::string_view kDestinationKeyExistsMessage = "Destination key already exists: {}";
inline constexpr std::string_view kDestinationPublicKeyExistsMessage = "Destination public key already exists: {}";
inline constexpr std::string_view kDestinationCertificateExistsMessage = "Destination certificate already exists: {}";

// One private key file and where it goes; its ".pub" and "-cert.pub" go along when there are any.
struct KeyMove {
  std::filesystem::path source;
  std::filesystem::path dest;
  bool operator==(const KeyMove&) const = default;
};

// ssh's default key files directly in ~/.ssh, which ssh and other programs look for there by name.
bool is_default_key_file(const std::filesystem::path& path, const std::filesystem::path& home);
// A key that may be moved: below ~/.ssh, without a ".." component, and not a default key file.
bool is_movable_key(const std::filesystem::path& path, const std::filesystem::path& home);

// The moves with repeats dropped and those whose source is its destination left out; refused when one
// source is sent to two places or two sources to one place.
[[nodiscard]] std::expected<std::vector<KeyMove>, std::string> unique_key_moves(const std::vector<KeyMove>& moves);

// Before anything moves: the source is a file, nothing stands at `place` (where the destination
// will be when the move happens), nor at `place` + ".pub" or + "-cert.pub" when the source has such a
// file beside it.
// Messages name `move.dest`.
[[nodiscard]] std::expected<void, std::string> check_key_move(const KeyMove& move, const std::filesystem::path& place);

// An entry that a failed command moved and could not put back: where it was, and where it is now.
struct LeftMoved {
  std::filesystem::path from;
  std::filesystem::path now_at;
};

// The renames and created directories of one command, for undoing them in reverse order.
class MoveJournal {
public:
  MoveJournal() = default;
  MoveJournal(const MoveJournal&) = delete;
  MoveJournal& operator=(const MoveJournal&) = delete;

  // rename(2) that never replaces an existing entry; recorded on success. Fails with the system's text.
  [[nodiscard]] std::expected<void, std::string> rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Creates the missing directories of `dir` (0700), each recorded. Fails with the system's text.
  [[nodiscard]] std::expected<void, std::string> make_dirs(const std::filesystem::path& dir);
  // Undoes every recorded step, newest first. A step that cannot be undone gets one diagnostic line;
  // the renames among them are answered, for the user to be told (a folder left behind is only empty).
  [[nodiscard]] std::vector<LeftMoved> undo();

private:
  struct Step {
    std::filesystem::path from;
    std::filesystem::path to;  // empty for a created directory (`from`)
  };
  std::vector<Step> steps_;
};

// The private key, then its ".pub" and its "-cert.pub" when there are any, each through the journal.
// Fails with "Failed to create key destination folder: {}", "Failed to move key file: {}", "Failed to
// move public key file: {}" or "Failed to move certificate file: {}"; the caller undoes the journal.
[[nodiscard]] std::expected<void, std::string> move_key_pair(const KeyMove& move, MoveJournal& journal);

}  // namespace bq::ssh_hosts

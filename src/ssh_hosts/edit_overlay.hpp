#pragma once
// The ~/.ssh files as an edit would leave them, read in place of the disk before anything is
// written: the edit's new texts, the directories and files it moves, and everything else as it is.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connection_backend/ssh_config/api.hpp"

namespace bq::ssh_hosts {

// What an edit writes and moves, each path as it will be after the edit.
struct EditedFiles {
  // New texts by place; nullopt for a file that goes.
  std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> texts;
  // Directories and files that move: old place, new place.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
  // Directories that go.
  std::vector<std::filesystem::path> removed;
};

class EditOverlay final : public connection_backend::ConfigSource {
public:
  explicit EditOverlay(const EditedFiles& files);
  std::optional<std::string> read(const std::filesystem::path& path) const override;
  std::vector<std::filesystem::path> glob(const std::string& pattern) const override;

  // Where a place that a moved directory or file holds is after the edit; others as they are.
  std::filesystem::path after_moves(const std::filesystem::path& path) const;
  // The same for every place named in a text (a path word, or a command line that names paths).
  std::string after_moves_in(std::string text) const;

private:
  const EditedFiles& files_;
  connection_backend::DiskConfigSource disk_;
  std::vector<std::filesystem::path> moved_files_;  // every file below a moved place, at its new place
};

}  // namespace bq::ssh_hosts

#pragma once
// The JSON records of the file panes: the listing answer and the `file-changed` payload.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace bq::filer {

struct FileEntry {
  std::string name;
  bool is_dir = false;
  bool is_symlink = false;
  std::uint64_t size = 0;
  std::string created = "-";
  std::string modified = "-";
  std::optional<std::string> owner;
  std::optional<std::string> group;
  std::optional<std::string> attributes;
};
const json::RecordSpec<FileEntry>& record_spec(const FileEntry*);

struct DirListing {
  std::string path;
  std::vector<FileEntry> entries;
  std::optional<std::string> error;  // null when the listing succeeded
};
const json::RecordSpec<DirListing>& record_spec(const DirListing*);

struct FileChangedPayload {
  std::string temp_path;
  std::string remote_path;
  std::optional<std::uint32_t> pane_id;
  std::string pane_type;
  std::string shell_type;
  std::optional<std::string> host;
};
const json::RecordSpec<FileChangedPayload>& record_spec(const FileChangedPayload*);

}  // namespace bq::filer

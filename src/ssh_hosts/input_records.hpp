#pragma once
// The records that the host, folder and key commands take under `input`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "ssh_hosts/session_order_item.hpp"

namespace bq::ssh_hosts {

using OptText = std::optional<std::string>;

struct SshHostWriteInput {  // add_session_host, update_session_host
  std::string raw_block;
  OptText source_file;           // none: ~/.ssh/config
  OptText original_host_line;    // update: the Host line being replaced
  OptText original_source_file;  // update: where the block stood
  // update: the line number of that Host line in its file, as the tree reported it; with it the
  // edit acts on exactly that block, even when another block has the same Host line.
  std::optional<std::uint64_t> original_position;
  // update: the block's text as the tree gave it to the dialog; the edit is refused unless the block
  // still reads so, and a change another program made meanwhile is never written over.
  OptText original_raw_block;
};
const json::RecordSpec<SshHostWriteInput>& record_spec(const SshHostWriteInput*);

struct SshHostDeleteInput {
  std::string name;
  OptText source_file;
  std::optional<std::uint64_t> position;  // the entry's own Host line, as the tree reported it
};
const json::RecordSpec<SshHostDeleteInput>& record_spec(const SshHostDeleteInput*);

struct AddSessionFolderInput {
  OptText parent_source_file;
  std::string folder_name;
};
const json::RecordSpec<AddSessionFolderInput>& record_spec(const AddSessionFolderInput*);

struct DeleteSessionFolderInput {
  OptText folder_source_file;  // the reader accepts none; the command refuses it
  OptText parent_source_file;
};
const json::RecordSpec<DeleteSessionFolderInput>& record_spec(const DeleteSessionFolderInput*);

struct RenameSessionFolderInput {
  OptText folder_source_file;
  OptText parent_source_file;
  OptText original_parent_source_file;
  std::string new_name;
};
const json::RecordSpec<RenameSessionFolderInput>& record_spec(const RenameSessionFolderInput*);

struct ReorderSessionItemsInput {
  OptText parent_source_file;
  std::vector<SessionOrderItem> items;
};
const json::RecordSpec<ReorderSessionItemsInput>& record_spec(const ReorderSessionItemsInput*);

struct GetSshHostDetailsInput {
  std::string alias;
};
const json::RecordSpec<GetSshHostDetailsInput>& record_spec(const GetSshHostDetailsInput*);

struct GetMovableKeyFilesInput {
  std::string raw_block;
  OptText from_source_file;
  OptText to_source_file;
};
const json::RecordSpec<GetMovableKeyFilesInput>& record_spec(const GetMovableKeyFilesInput*);

struct KeyFileMoveConfirm {
  std::string key_path;
  std::string dest_path;
  bool move_it = false;
  bool operator==(const KeyFileMoveConfirm&) const = default;
};
const json::RecordSpec<KeyFileMoveConfirm>& record_spec(const KeyFileMoveConfirm*);

struct MoveIdentityFilesInput {
  std::string raw_block;
  std::vector<KeyFileMoveConfirm> confirms;
};
const json::RecordSpec<MoveIdentityFilesInput>& record_spec(const MoveIdentityFilesInput*);

struct GenerateSshKeyInput {
  std::string key_path;
  std::string key_type;
  std::optional<std::uint16_t> key_bits;
  std::string comment;
  std::string passphrase;  // a secret: never in a message or a log line
  bool overwrite = false;
};
const json::RecordSpec<GenerateSshKeyInput>& record_spec(const GenerateSshKeyInput*);

struct PickSshKeyFileInput {
  OptText initial_dir;  // none: ~/.ssh
};
const json::RecordSpec<PickSshKeyFileInput>& record_spec(const PickSshKeyFileInput*);

}  // namespace bq::ssh_hosts

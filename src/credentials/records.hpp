#pragma once
// The records of the saved-password commands and of the agent dialog's key list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace bq::credentials {

// get_saved_password_prompts, delete_password_entry: the target alone.
struct PasswordTargetInput {
  std::string host;
  std::string user;
  std::uint16_t port = 0;  // 0 for a local shell
};
const json::RecordSpec<PasswordTargetInput>& record_spec(const PasswordTargetInput*);

// is_password_duplicate, save_password.
struct PasswordInput {
  std::string host;
  std::string user;
  std::uint16_t port = 0;
  std::string password;
  std::string prompt;
};
const json::RecordSpec<PasswordInput>& record_spec(const PasswordInput*);

// inject_saved_password: `index` is a place in the list get_saved_password_prompts gave.
struct InjectPasswordInput {
  std::uint32_t pane_id = 0;
  std::string host;
  std::string user;
  std::uint16_t port = 0;
  std::uint32_t index = 0;
};
const json::RecordSpec<InjectPasswordInput>& record_spec(const InjectPasswordInput*);

// One row of get_password_entries.
struct SavedPasswordEntry {
  std::string host;
  std::string user;
  std::uint16_t port = 0;
  std::uint32_t count = 0;
};
const json::RecordSpec<SavedPasswordEntry>& record_spec(const SavedPasswordEntry*);

// One row of list_ssh_agent_keys.
struct AgentKey {
  std::string display;
  std::optional<std::string> key_path;
  std::optional<std::string> config_key_path;
  std::vector<std::string> config_hosts;
  std::string fingerprint;
  std::optional<std::string> key_type;
  bool is_added = false;
  bool is_known = false;
};
const json::RecordSpec<AgentKey>& record_spec(const AgentKey*);

}  // namespace bq::credentials

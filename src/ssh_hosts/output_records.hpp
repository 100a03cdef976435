#pragma once
// The records that the host, folder and key commands answer with.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace bq::ssh_hosts {

struct SshHost {  // an element of get_session_hosts
  std::string name;
  std::optional<std::string> display_name;
  std::string host;
  std::optional<std::string> user;
  std::optional<std::string> group;
  std::optional<std::string> source_file;
  std::string raw_block;
  std::optional<std::vector<std::string>> linked_aliases;
  std::uint64_t position = 0;
};
const json::RecordSpec<SshHost>& record_spec(const SshHost*);

// Why the panel cannot show what ssh reads in a place: the file (its path as text), the 1-based
// line (0: the file as a whole) and the reason in words. An element of get_session_tree_notes.
struct SshTreeNote {
  std::string file;
  std::uint64_t line = 0;
  std::string message;
};
const json::RecordSpec<SshTreeNote>& record_spec(const SshTreeNote*);

struct ProxyJumpHost {
  std::string name;
  std::string source_file;
};
const json::RecordSpec<ProxyJumpHost>& record_spec(const ProxyJumpHost*);

struct MovableKeyFile {
  std::string key_path;
  std::string dest_path;
  std::optional<std::string> public_key_path;
  std::optional<std::string> public_dest_path;
  std::optional<std::string> certificate_path;  // the key's "-cert.pub", which moves with it
  std::optional<std::string> certificate_dest_path;
  std::vector<std::string> shared_hosts;
};
const json::RecordSpec<MovableKeyFile>& record_spec(const MovableKeyFile*);

struct SshConfigRepairCandidate {
  std::string id;
  std::string kind;  // "missing_include" or "orphan_config"
  std::string config_path;
  std::optional<std::string> include_path;
  std::string repair_description;
};
const json::RecordSpec<SshConfigRepairCandidate>& record_spec(const SshConfigRepairCandidate*);

struct SshHostDetails {
  std::string host;
  std::string user;
  std::uint16_t port = 22;
};
const json::RecordSpec<SshHostDetails>& record_spec(const SshHostDetails*);

struct MissingRequirement {
  std::string key;  // "ssh", "sshAdd", "sshKeygen" or "sshAgent"
};
const json::RecordSpec<MissingRequirement>& record_spec(const MissingRequirement*);

struct StartupRequirements {
  std::vector<MissingRequirement> missing;
};
const json::RecordSpec<StartupRequirements>& record_spec(const StartupRequirements*);

}  // namespace bq::ssh_hosts

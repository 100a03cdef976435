/*
 * Merges private key files under ~/.ssh, identity files named in the SSH config and identities
 * held by the agent into one list, and adds a key file to the agent or removes it. The files come
 * first; config and agent entries then mark a row already there or append their own. Config
 * entries are matched by path text, agent identities by public key fingerprint. Nothing is kept
 * between calls: each reads the files again and opens its own agent connection. An unreachable
 * agent fails adding and removing, but only leaves the list without agent information.
 */
#include "credentials/agent_keys.hpp"

#include <algorithm>
#include <optional>
#include <stop_token>

#include <fmt/format.h>

#include "base/try.hpp"
#include "connection_backend/builtin/api.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "credentials/key_files.hpp"
#include "platform/home.hpp"
#include "platform/regular_file.hpp"
#include "base/messages.hpp"

namespace bq::credentials {
namespace {

namespace cb = connection_backend;

constexpr int kPassphraseTries = 3;

// "~/.ssh/id_ed25519" for a file under the home directory, else the path as it is.
std::string shown_path(const std::filesystem::path& path, const std::filesystem::path& home) {
  const auto text = path.string();
  // The trailing slash keeps a sibling directory from matching: with home /home/ann,
  // /home/ann/.ssh/k becomes ~/.ssh/k, while /home/anna/k stays whole.
  const auto prefix = home.string() + "/";
  return text.starts_with(prefix) ? "~/" + text.substr(prefix.size()) : text;
}

std::optional<std::string> key_type_of(const std::optional<Blob>& blob) {
  if (!blob) return std::nullopt;
  auto type = cb::blob_algorithm(*blob);
  return type ? std::optional(*type) : std::nullopt;
}

AgentKey file_row(const KeyFileFacts& facts, const std::filesystem::path& home) {
  AgentKey row;
  row.display = shown_path(facts.path, home);
  row.key_path = facts.path.string();
  // Without a readable public half the fingerprint is empty, so the agent pass in
  // list_ssh_agent_keys has nothing to match this row by.
  row.fingerprint = facts.public_blob ? cb::sha256_fingerprint(*facts.public_blob) : "";
  row.key_type = key_type_of(facts.public_blob);
  row.is_known = facts.public_blob.has_value();
  return row;
}

// Paths from the page: absolute, read as plain files only.
std::expected<std::filesystem::path, std::string> checked_key_path(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::unexpected(fmt::format("not an absolute key path: {}", path.string()));
  // Normalized by text alone, without touching the disk: /a/b/../k becomes /a/k.
  return path.lexically_normal();
}

std::expected<cb::AgentClient, std::string> system_agent() {
  auto agent = cb::connect_local_agent();
  if (!agent) {
    const auto& e = agent.error();
    return std::unexpected(e.detail ? fmt::format("{}: {}", e.message, *e.detail) : e.message);
  }
  return std::move(*agent);
}

}  // namespace

std::expected<std::vector<AgentKey>, std::string> list_ssh_agent_keys() {
  const auto home = BQ_TRY(platform::home_dir());
  std::vector<AgentKey> rows;
  for (const auto& facts : private_key_files(home / ".ssh")) rows.push_back(file_row(facts, home));

  for (const auto& named : cb::config_identity_files(home, platform::get_os_username())) {
    const auto text = named.path.string();
    auto row = std::ranges::find(rows, std::optional(text), &AgentKey::key_path);
    if (row == rows.end()) {
      auto facts = inspect_key_file(named.path);  // a key outside ~/.ssh; a missing one is not listed
      if (!facts) continue;
      // The insertion may reallocate the vector, so row is taken anew from its result before the
      // fields below are set.
      row = rows.insert(rows.end(), file_row(*facts, home));
    }
    row->config_key_path = text;
    row->config_hosts = named.hosts;
  }

  auto agent = system_agent();
  if (!agent) return rows;
  auto identities = agent->list_identities();
  if (!identities) return rows;
  for (const auto& identity : *identities) {
    const auto fingerprint = cb::sha256_fingerprint(identity.blob);
    bool matched = false;
    // No break on a match: a key file and its copy share a fingerprint, and both rows are marked.
    for (auto& row : rows) {
      if (row.fingerprint == fingerprint) row.is_added = matched = true;
    }
    if (matched) continue;
    AgentKey row;
    row.display = identity.comment.empty() ? fingerprint : identity.comment;
    row.fingerprint = fingerprint;
    row.key_type = key_type_of(identity.blob);
    row.is_added = true;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::expected<void, std::string> add_ssh_agent_key(const std::filesystem::path& key_path, bridge::EventSink& events,
                                                   cb::PromptBroker& broker) {
  const auto path = BQ_TRY(checked_key_path(key_path));
  // The text may hold an unencrypted private key, so it lives in a Secret, which wipes it on every
  // return path.
  const cb::Secret text(BQ_TRY(platform::read_regular_file(path, kMaxKeyFileBytes)));
  const auto facts = key_file_facts(path, text.view());
  if (!facts) return std::unexpected(fmt::format("{}: not a private key file", path.string()));

  // Tried without a pass phrase first, so an unencrypted key raises no prompt; a failure on one
  // goes straight to the error below.
  auto key = cb::decode_private_key_text(text.view(), std::nullopt);
  if (!key && facts->encrypted) {
    const auto session = cb::next_builtin_session_id();
    // Wrong, wrong, right succeeds on attempt 3; after a third wrong answer, key still holds the
    // last decoding error, which is returned below.
    for (int attempt = 1; attempt <= kPassphraseTries && !key; ++attempt) {
      cb::BuiltinAuthPrompt prompt;
      prompt.session_id = session;
      prompt.user = platform::get_os_username();
      prompt.kind = cb::BuiltinAuthPromptKind::PrivateKeyPassphrase;
      // After a refused answer the question says so, and which try this is.
      prompt.message = attempt == 1 ? base::text(base::Msg::KeyPassphrase, path.string())
                                    : base::text(base::Msg::WrongKeyPassphrase, path.string(), attempt, kPassphraseTries);
      prompt.can_save = false;
      auto passphrase = cb::request_builtin_auth_prompt(events, broker, std::move(prompt), std::stop_token{});
      // A prompt that yields no answer ends the whole call instead of using up a try.
      if (!passphrase) return std::unexpected(passphrase.error().message);
      key = cb::decode_private_key_text(text.view(), passphrase->view());
    }
  }
  if (!key) return std::unexpected(fmt::format("{}: {}", path.string(), key.error()));
  // Connected only once the key is decoded, so no agent connection stays open while the user
  // types.
  auto agent = BQ_TRY(system_agent());
  const auto comment = key->comment().empty() ? path.string() : key->comment();
  return cb::add_agent_identity(agent, *key, comment);
}

std::expected<void, std::string> remove_ssh_agent_key(const std::filesystem::path& key_path) {
  const auto path = BQ_TRY(checked_key_path(key_path));
  const auto facts = BQ_TRY(inspect_key_file(path));
  // The agent is told which identity to drop by its public blob, so removal never asks for a pass
  // phrase and must refuse when the file does not reveal that blob.
  if (!facts.public_blob) return std::unexpected(fmt::format("{}: its public key cannot be read without the pass phrase", path.string()));
  auto agent = BQ_TRY(system_agent());
  return cb::remove_agent_identity(agent, *facts.public_blob);
}

}  // namespace bq::credentials

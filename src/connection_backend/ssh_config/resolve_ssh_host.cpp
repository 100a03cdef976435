#include "connection_backend/ssh_config/resolve_ssh_host.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "connection_backend/ssh_config/config_file_reader.hpp"
#include "connection_backend/ssh_config/config_text.hpp"
#include "connection_backend/ssh_config/config_tokens.hpp"
#include "connection_backend/ssh_config/host_canonicalization.hpp"
#include "connection_backend/ssh_config/option_values.hpp"
#include "platform/home.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {
namespace {

// Tried, in this order and only when they exist, when no IdentityFile line applied.
constexpr std::array<std::string_view, 3> kDefaultIdentityNames = {"id_ed25519", "id_ecdsa", "id_rsa"};

// Holds the alias in the jump chain while it is being resolved.
class ChainEntry {
public:
  ChainEntry(JumpChain& chain, std::string_view alias) : chain_(chain) { chain_.emplace_back(alias); }
  ~ChainEntry() { chain_.pop_back(); }
  ChainEntry(const ChainEntry&) = delete;
  ChainEntry& operator=(const ChainEntry&) = delete;

private:
  JumpChain& chain_;
};

bool bad_target(const ResolvedSshHost& record) {
  return base::trim_white_space(record.host).empty() || base::trim_white_space(record.user).empty() || record.port == 0;
}

using Paths = std::vector<std::filesystem::path>;

std::expected<Paths, SshError> identity_files(const SshConfigOptions& options, const TokenContext& tokens,
                                              const std::filesystem::path& home) {
  Paths files;
  if (options.identity_files.empty()) {
    for (const auto name : kDefaultIdentityNames) {
      auto path = home / ".ssh" / name;
      std::error_code ec;
      if (std::filesystem::is_regular_file(path, ec)) files.push_back(std::move(path));
    }
    return files;
  }
  // "none" drops what came before it; a later line adds again. A cancelled list stays empty: the
  // defaults are only for configs that name no identity at all. A file named again as written is
  // tried once, in its first place, as ssh does.
  std::vector<std::string_view> kept;
  for (const auto& text : options.identity_files) {
    if (ascii_iequals(text, "none")) {
      files.clear();
      kept.clear();
    } else if (std::ranges::find(kept, text) == kept.end()) {
      kept.push_back(text);
      files.push_back(BQ_TRY(expand_config_path(text, tokens, home)));
    }
  }
  return files;
}

std::expected<Paths, SshError> known_hosts_files(const SshConfigOptions& options, const TokenContext& tokens,
                                                 const std::filesystem::path& home) {
  Paths files;
  if (!options.user_known_hosts_files) return files;
  for (const auto& word : *options.user_known_hosts_files) {
    files.push_back(BQ_TRY(expand_config_path(word, tokens, home)));
  }
  return files;
}

// Each text parsed; a forward equal to an earlier one is dropped, as ssh registers it once.
template <class Parse>
auto parse_each(const std::vector<std::string>& texts, Parse parse)
    -> std::expected<std::vector<typename decltype(parse(std::string_view{}))::value_type>, SshError> {
  std::vector<typename decltype(parse(std::string_view{}))::value_type> specs;
  for (const auto& text : texts) {
    auto spec = BQ_TRY(parse(text));
    if (std::ranges::find(specs, spec) == specs.end()) specs.push_back(std::move(spec));
  }
  return specs;
}

// Whether a host's own ProxyJump line is followed. ssh reaches the last entry of "ProxyJump a,b"
// with "-J a", which overrides b's own ProxyJump; only the first entry is reached with its own.
enum class OwnJumps : bool { Ignored, Followed };

std::expected<ResolvedSshHost, SshError> resolve(std::string_view alias, const std::filesystem::path& config_path,
                                                 const std::filesystem::path& home, std::string_view os_user,
                                                 JumpChain& chain, OwnJumps own_jumps, const NameLookup& lookup);

// Resolves each ProxyJump entry and flattens the hops into `record.proxy_jump`: the first entry's
// own jump hosts come before it.
std::expected<void, SshError> add_jump_hosts(ResolvedSshHost& record, std::string_view proxy_jump,
                                             const TokenContext& tokens, const std::filesystem::path& config_path,
                                             const std::filesystem::path& home, std::string_view os_user,
                                             JumpChain& chain, const NameLookup& lookup) {
  const auto hops = BQ_TRY(parse_proxy_jump(expand_ssh_tokens(proxy_jump, tokens, TokenSet::Jump)));
  for (const auto& hop : hops) {
    const auto own = &hop == &hops.front() ? OwnJumps::Followed : OwnJumps::Ignored;
    auto jump = BQ_TRY(resolve(hop.host, config_path, home, os_user, chain, own, lookup));
    if (jump.canonical_name_pending) record.canonical_name_pending = true;
    if (hop.user) jump.user = *hop.user;
    if (hop.port) jump.port = *hop.port;
    // The entry's own user and port must pass the same test as the config's ("@host" or ":0" would
    // otherwise reach the connection as an empty user or port 0).
    if (bad_target(jump)) return std::unexpected(invalid_target_error(base::text(base::Msg::InvalidTarget)));
    std::move(jump.proxy_jump.begin(), jump.proxy_jump.end(), std::back_inserter(record.proxy_jump));
    jump.proxy_jump.clear();
    record.proxy_jump.push_back(std::move(jump));
  }
  return {};
}

std::expected<void, SshError> read_config(const std::filesystem::path& config_path, std::string_view name,
                                          const std::filesystem::path& home, SshConfigOptions& options) {
  IncludeStack include_stack;
  return apply_config_file(config_path, name, home, options, include_stack);
}

std::expected<ResolvedSshHost, SshError> resolve(std::string_view alias, const std::filesystem::path& config_path,
                                                 const std::filesystem::path& home, std::string_view os_user,
                                                 JumpChain& chain, OwnJumps own_jumps, const NameLookup& lookup) {
  const bool cycle =
      std::any_of(chain.begin(), chain.end(), [&](const std::string& seen) { return ascii_iequals(seen, alias); });
  const ChainEntry entry(chain, alias);
  if (cycle) {
    return std::unexpected(invalid_target_error(base::text(base::Msg::ProxyJumpCycle), fmt::format("{}", fmt::join(chain, " -> "))));
  }

  SshConfigOptions options;
  if (auto read = read_config(config_path, alias, home, options); !read) return std::unexpected(std::move(read).error());

  ResolvedSshHost record;
  record.alias = std::string(alias);
  TokenContext tokens{home.string(), std::string(alias), std::string(alias), {}, 0};
  // ssh lowercases the host name, so known_hosts entries and Host blocks of the full name match.
  record.host = ascii_lower(expand_ssh_tokens(options.host_name.value_or(std::string(alias)), tokens, TokenSet::HostName));
  if (options.canonicalize_hostname.value_or(Canonicalize::No) != Canonicalize::No) {
    // A later entry of a ProxyJump list is reached through the entries before it, never directly.
    const bool direct = own_jumps == OwnJumps::Followed && (!options.proxy_jump || ascii_iequals(*options.proxy_jump, "none"));
    if (!lookup) {
      record.canonical_name_pending = true;
    } else if (auto full = BQ_TRY(canonical_host_name(record.host, options, direct, lookup))) {
      record.host = std::move(*full);
    }
    // ssh reads the files again with the name it will connect to, so blocks such as
    // "Host *.corp.example" add what the first reading left unset. The host name stays as it is.
    options.host_name = record.host;
    if (auto read = read_config(config_path, record.host, home, options); !read) {
      return std::unexpected(std::move(read).error());
    }
  }
  record.user = options.user.value_or(std::string(os_user));
  record.port = options.port.value_or(kDefaultSshPort);
  if (bad_target(record)) return std::unexpected(invalid_target_error(base::text(base::Msg::InvalidTarget)));
  tokens.host = record.host;  // every later expansion sees the resolved host as %h
  tokens.user = record.user;
  tokens.port = record.port;
  tokens.key_alias = options.host_key_alias ? ascii_lower(*options.host_key_alias) : std::string(alias);
  fill_local_tokens(tokens, os_user);

  auto identities = identity_files(options, tokens, home);
  if (!identities) return std::unexpected(std::move(identities).error());
  record.identity_files = std::move(*identities);
  if (own_jumps == OwnJumps::Followed && options.proxy_jump && !ascii_iequals(*options.proxy_jump, "none")) {
    if (auto added = add_jump_hosts(record, *options.proxy_jump, tokens, config_path, home, os_user, chain, lookup);
        !added) {
      return std::unexpected(std::move(added).error());
    }
  }
  auto known_hosts = known_hosts_files(options, tokens, home);
  if (!known_hosts) return std::unexpected(std::move(known_hosts).error());
  record.user_known_hosts_files = std::move(*known_hosts);

  auto local = parse_each(options.local_forwards, [](std::string_view t) { return parse_forward_spec(t, false); });
  if (!local) return std::unexpected(std::move(local).error());
  auto remote = parse_each(options.remote_forwards, [](std::string_view t) { return parse_forward_spec(t, true); });
  if (!remote) return std::unexpected(std::move(remote).error());
  auto dynamic = parse_each(options.dynamic_forwards, [](std::string_view t) { return parse_dynamic_forward(t); });
  if (!dynamic) return std::unexpected(std::move(dynamic).error());
  // ClearAllForwardings drops every forward, but only after each was read: ssh refuses a bad one
  // even then.
  if (!options.clear_all_forwardings.value_or(false)) {
    record.local_forwards = std::move(*local);
    record.remote_forwards = std::move(*remote);
    record.dynamic_forwards = std::move(*dynamic);
  }

  if (options.preferred_authentications) record.preferred_authentications = std::move(*options.preferred_authentications);
  record.identities_only = options.identities_only.value_or(false);
  record.pubkey_authentication = options.pubkey_authentication.value_or(true);
  record.password_authentication = options.password_authentication.value_or(true);
  record.kbd_interactive_authentication = options.kbd_interactive_authentication.value_or(true);
  record.strict_host_key_checking = options.strict_host_key_checking.value_or(StrictHostKeyChecking::Ask);
  record.connect_timeout = options.connect_timeout;
  record.server_alive_interval = options.server_alive_interval.value_or(0);
  record.server_alive_count_max = options.server_alive_count_max.value_or(kDefaultServerAliveCountMax);
  record.forward_agent = options.forward_agent.value_or(false);
  record.exit_on_forward_failure = options.exit_on_forward_failure.value_or(false);
  return record;
}

}  // namespace

std::expected<ResolvedSshHost, SshError> resolve_alias(std::string_view alias, const std::filesystem::path& config_path,
                                                       const std::filesystem::path& home, std::string_view os_user,
                                                       JumpChain& chain, const NameLookup& lookup) {
  return resolve(alias, config_path, home, os_user, chain, OwnJumps::Followed, lookup);
}

std::expected<ResolvedSshHost, SshError> resolve_ssh_host_record(std::string_view alias, const NameLookup& lookup) {
  const auto home = platform::home_dir();
  if (!home) return std::unexpected(SshError::make(SshErrorKind::Internal, home.error()));
  const auto config_path = *home / ".ssh" / "config";
  JumpChain chain;
  return resolve_alias(alias, config_path, *home, platform::get_os_username(), chain, lookup);
}

std::expected<ResolvedSshHost, std::string> resolve_ssh_host(std::string_view alias, const NameLookup& lookup) {
  auto resolved = resolve_ssh_host_record(alias, lookup);
  if (!resolved) return std::unexpected(resolved.error().explained());
  return std::move(*resolved);
}

}  // namespace bq::connection_backend

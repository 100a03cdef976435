#include "connection_backend/ssh_config/config_file_reader.hpp"

#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "base/sys_error.hpp"
#include "base/utf8.hpp"
#include "connection_backend/ssh_config/config_line.hpp"
#include "connection_backend/ssh_config/config_text.hpp"
#include "connection_backend/ssh_config/config_tokens.hpp"
#include "connection_backend/ssh_config/host_pattern.hpp"
#include "connection_backend/ssh_config/option_values.hpp"
#include "platform/unique_fd.hpp"
#include "base/messages.hpp"

namespace bq::connection_backend {
namespace {

using Applied = std::expected<void, SshError>;

SshError read_error(const std::filesystem::path& path, std::string_view why) {
  return invalid_target_error(base::text(base::Msg::ConfigReadFailed), fmt::format("{}: {}", path.string(), why));
}

FileReadError os_failure(int err) { return FileReadError{base::errno_text(err), err}; }

// The whole file's bytes; nullopt when the file does not exist. Bytes that are not UTF-8 are
// refused only where a line that holds them applies (apply_config_text), as ssh reads them.
std::expected<std::optional<std::string>, SshError> read_config_text(const std::filesystem::path& path) {
  auto text = read_file_bytes(path);
  if (text) return std::move(*text);
  if (text.error().os_error == ENOENT) return std::nullopt;
  return std::unexpected(read_error(path, text.error().message));
}

struct LineValue {
  std::string_view keyword;
  std::string text;      // quotes removed (unquote_config_value)
  std::string_view raw;  // trimmed, quotes kept: what error details show
  const ConfigLocation& at;
};

// Fills `slot` from the line unless an earlier line already did; a filled slot's later values are
// not even checked.
template <class T, class Read>
Applied first_wins(std::optional<T>& slot, Read&& read) {
  if (slot) return {};
  auto value = read();
  if (!value) return std::unexpected(std::move(value).error());
  slot = std::move(*value);
  return {};
}

template <class T>
std::expected<T, SshError> just(T value) {
  return value;
}

Applied set_text(std::optional<std::string>& slot, const LineValue& v) {
  return first_wins(slot, [&] { return just(v.text); });
}
Applied add_text(std::vector<std::string>& list, const LineValue& v) {
  list.push_back(v.text);
  return {};
}
Applied set_yes_no(std::optional<bool>& slot, const LineValue& v) {
  return first_wins(slot, [&] { return parse_yes_no(v.keyword, v.text, v.raw, v.at); });
}
Applied set_number(std::optional<std::uint64_t>& slot, const LineValue& v) {
  return first_wins(slot, [&] { return parse_config_number(v.keyword, v.text, v.raw, v.at); });
}

Applied set_time(std::optional<std::uint64_t>& slot, const LineValue& v) {
  // "none" (in lower case only, as ssh takes it) is no time of its own: the value stays unset, so a
  // later line may still set it, and unset means the default (for ConnectTimeout, the system's).
  if (v.text == "none") return {};
  return first_wins(slot, [&] { return parse_config_time(v.keyword, v.text, v.raw, v.at); });
}

std::expected<Canonicalize, SshError> parse_canonicalize(const LineValue& v) {
  if (ascii_iequals(v.text, "always")) return Canonicalize::Always;
  auto yes = parse_yes_no(v.keyword, v.text, v.raw, v.at);
  if (!yes) return std::unexpected(std::move(yes).error());
  return *yes ? Canonicalize::Yes : Canonicalize::No;
}

// Keywords whose value may be more than one word; ssh refuses extra words after any other.
bool takes_several_words(std::string_view keyword) {
  return keyword == "include" || keyword == "userknownhostsfile" || keyword == "localforward" ||
         keyword == "remoteforward" || keyword == "proxyjump" || keyword == "proxycommand" ||
         keyword == "canonicaldomains";
}

using Handler = Applied (*)(SshConfigOptions&, const LineValue&);

// Every keyword this reader handles besides host, match and include; any other is ignored.
const std::unordered_map<std::string_view, Handler>& keyword_table() {
  static const std::unordered_map<std::string_view, Handler> table = {
      {"hostname", [](SshConfigOptions& o, const LineValue& v) { return set_text(o.host_name, v); }},
      {"user", [](SshConfigOptions& o, const LineValue& v) { return set_text(o.user, v); }},
      {"port",
       [](SshConfigOptions& o, const LineValue& v) {
         return first_wins(o.port, [&] { return parse_ssh_port(v.text, v.raw, v.at); });
       }},
      {"identityfile", [](SshConfigOptions& o, const LineValue& v) { return add_text(o.identity_files, v); }},
      {"identitiesonly", [](SshConfigOptions& o, const LineValue& v) { return set_yes_no(o.identities_only, v); }},
      {"proxyjump", [](SshConfigOptions& o, const LineValue& v) { return set_text(o.proxy_jump, v); }},
      {"proxycommand",
       [](SshConfigOptions& o, const LineValue& v) -> Applied {
         // After a ProxyJump (or an earlier ProxyCommand) ssh ignores the line. A first
         // "ProxyCommand none" means a direct connection, which is how a catch-all ProxyJump is
         // usually kept off the jump host itself.
         if (o.proxy_jump) return {};
         // The built-in client never starts a proxy program; only "none" may stand here. The raw
         // value is compared: ssh would hand a quoted "none" to the shell as a command.
         if (!ascii_iequals(v.raw, "none")) return std::unexpected(unsupported_option_error("ProxyCommand", v.raw, v.at));
         o.proxy_jump = "none";
         return {};
       }},
      {"localforward", [](SshConfigOptions& o, const LineValue& v) { return add_text(o.local_forwards, v); }},
      {"remoteforward", [](SshConfigOptions& o, const LineValue& v) { return add_text(o.remote_forwards, v); }},
      {"dynamicforward", [](SshConfigOptions& o, const LineValue& v) { return add_text(o.dynamic_forwards, v); }},
      {"forwardagent",
       [](SshConfigOptions& o, const LineValue& v) {
         return first_wins(o.forward_agent, [&] { return parse_forward_agent(v.text, v.raw, v.at); });
       }},
      {"connecttimeout", [](SshConfigOptions& o, const LineValue& v) { return set_time(o.connect_timeout, v); }},
      {"userknownhostsfile",
       [](SshConfigOptions& o, const LineValue& v) {
         return first_wins(o.user_known_hosts_files, [&] { return just(split_config_args(v.raw)); });
       }},
      {"stricthostkeychecking",
       [](SshConfigOptions& o, const LineValue& v) {
         return first_wins(o.strict_host_key_checking, [&] { return parse_host_key_policy(v.text, v.raw, v.at); });
       }},
      {"preferredauthentications",
       [](SshConfigOptions& o, const LineValue& v) {
         return first_wins(o.preferred_authentications, [&] { return just(parse_method_list(v.text)); });
       }},
      {"passwordauthentication",
       [](SshConfigOptions& o, const LineValue& v) { return set_yes_no(o.password_authentication, v); }},
      {"pubkeyauthentication",
       [](SshConfigOptions& o, const LineValue& v) { return set_yes_no(o.pubkey_authentication, v); }},
      {"kbdinteractiveauthentication",
       [](SshConfigOptions& o, const LineValue& v) { return set_yes_no(o.kbd_interactive_authentication, v); }},
      {"challengeresponseauthentication",
       [](SshConfigOptions& o, const LineValue& v) { return set_yes_no(o.kbd_interactive_authentication, v); }},
      {"serveraliveinterval",
       [](SshConfigOptions& o, const LineValue& v) { return set_time(o.server_alive_interval, v); }},
      {"serveralivecountmax",
       [](SshConfigOptions& o, const LineValue& v) { return set_number(o.server_alive_count_max, v); }},
      {"clearallforwardings",
       [](SshConfigOptions& o, const LineValue& v) { return set_yes_no(o.clear_all_forwardings, v); }},
      {"hostkeyalias", [](SshConfigOptions& o, const LineValue& v) { return set_text(o.host_key_alias, v); }},
      {"canonicalizehostname",
       [](SshConfigOptions& o, const LineValue& v) {
         return first_wins(o.canonicalize_hostname, [&] { return parse_canonicalize(v); });
       }},
      {"canonicaldomains",
       [](SshConfigOptions& o, const LineValue& v) {
         return first_wins(o.canonical_domains, [&] { return just(split_config_args(v.raw)); });
       }},
      {"canonicalizemaxdots",
       [](SshConfigOptions& o, const LineValue& v) { return set_number(o.canonicalize_max_dots, v); }},
      {"canonicalizefallbacklocal",
       [](SshConfigOptions& o, const LineValue& v) { return set_yes_no(o.canonicalize_fallback_local, v); }},
      {"exitonforwardfailure",
       [](SshConfigOptions& o, const LineValue& v) { return set_yes_no(o.exit_on_forward_failure, v); }},
  };
  return table;
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

Applied apply_config_text(std::string_view text, const std::string& file_key, std::string_view alias,
                          const std::filesystem::path& home, SshConfigOptions& options, IncludeStack& include_stack) {
  // ssh reads the mark as part of the first keyword and refuses the file; skipping the line instead
  // would apply the block below it to every host.
  if (text.starts_with(kUtf8ByteOrderMark)) {
    auto first = text.substr(kUtf8ByteOrderMark.size());
    first = first.substr(0, first.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    return std::unexpected(invalid_target_error(base::text(base::Msg::ConfigHasBom),
                                                line_detail({file_key, 1}, base::decode_lossy(base::trim_white_space(first)))));
  }
  // Lines before a file's first Host line apply to every alias.
  bool active = true;
  const auto apply_line = [&](std::string_view line, std::size_t number) -> Applied {
    const auto parsed = read_config_line(line);
    if (!parsed) return {};
    const auto keyword = ascii_lower(parsed->keyword);
    const ConfigLocation at{file_key, number};
    // A byte that is not UTF-8 changes nothing in a comment or in a block for other hosts, and ssh
    // matches Host patterns byte by byte. A value taken from such a line would travel on as text
    // that is not text: refused, naming the line, where it applies.
    if (keyword != "host" && (active || keyword == "match") && !base::is_valid_utf8(line)) {
      return std::unexpected(invalid_target_error(base::text(base::Msg::ConfigLineNotUtf8),
                                                  line_detail(at, base::decode_lossy(base::trim_white_space(line)))));
    }
    if (keyword == "host") {
      // ssh refuses a Host line without patterns wherever it stands.
      if (split_config_args(parsed->value).empty()) return std::unexpected(invalid_value_error(keyword, parsed->value, at));
      active = host_block_applies(parsed->value, alias);
      return {};
    }
    // Match would need "exec" and friends; it is refused wherever it stands, even in inactive blocks
    // and without a value.
    if (keyword == "match") return std::unexpected(unsupported_option_error("Match", parsed->value, at));
    if (!active) return {};
    const auto& table = keyword_table();
    const auto handler = table.find(keyword);
    const bool known = keyword == "include" || handler != table.end();
    // ssh refuses a known keyword without a value; skipping it would hide what the user meant.
    if (known && parsed->value.empty()) {
      return std::unexpected(invalid_value_error(keyword, parsed->value, at));
    }
    // "User bob extra" or "PreferredAuthentications a , b": ssh refuses the line rather than take
    // its first word, so must we, or the two would connect differently.
    if (handler != table.end() && !takes_several_words(keyword) && config_words(parsed->value).size() > 1) {
      return std::unexpected(invalid_value_error(keyword, parsed->value, at));
    }
    if (keyword == "include") {
      auto files = expand_ssh_include(parsed->value, home);
      if (!files) return std::unexpected(std::move(files).error());
      for (const auto& file : *files) {
        if (auto applied = apply_config_file(file, alias, home, options, include_stack); !applied) return applied;
      }
      return {};
    }
    if (handler != table.end()) {
      const LineValue value{keyword, unquote_config_value(parsed->value), parsed->value, at};
      if (auto applied = handler->second(options, value); !applied) return applied;
    }
    return {};
  };
  Applied result;
  for_each_config_text_line(text, [&](std::string_view line, std::size_t number) {
    if (result) result = apply_line(line, number);
  });
  return result;
}

class GlobResult {
public:
  GlobResult() = default;
  ~GlobResult() { ::globfree(&glob_); }
  GlobResult(const GlobResult&) = delete;
  GlobResult& operator=(const GlobResult&) = delete;
  glob_t* get() { return &glob_; }

private:
  glob_t glob_{};
};

}  // namespace

std::expected<std::string, FileReadError> read_file_bytes(const std::filesystem::path& path) {
  const int raw_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int open_errno = errno;
  const platform::UniqueFd fd(raw_fd);
  if (!fd) return std::unexpected(os_failure(open_errno));
  std::string text;
  char buffer[16384];
  for (;;) {
    const auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      return std::unexpected(os_failure(err));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

namespace {

// UTF-16 text of ASCII (the keywords and names of any config) puts a NUL beside every character.
bool looks_utf16(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
  const auto n = std::min<std::size_t>(bytes.size(), 16) & ~std::size_t{1};
  if (n < 2) return false;
  for (const std::size_t zero : {0U, 1U}) {
    bool alternates = true;
    for (std::size_t i = 0; i < n && alternates; ++i) alternates = (bytes[i] == '\0') == (i % 2 == zero);
    if (alternates) return true;
  }
  return false;
}

}  // namespace

std::optional<TextFault> text_fault(std::string_view bytes) {
  if (looks_utf16(bytes)) return TextFault{TextFault::Kind::Utf16, 1};
  std::size_t line = 1;
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes[at] == '\0') return TextFault{TextFault::Kind::Nul, line};
    const auto length = base::utf8_sequence_at(bytes, at);
    if (length == 0) return TextFault{TextFault::Kind::NotUtf8, line};
    line += bytes[at] == '\n';
    at += length;
  }
  return std::nullopt;
}

std::string cut_lines_at_nul(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  bool cut = false;
  for (const char c : bytes) {
    if (c == '\n') cut = false;
    else if (c == '\0') cut = true;
    if (!cut) out += c;
  }
  return out;
}

std::expected<std::string, FileReadError> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_file_bytes(path);
  if (!text) return text;
  if (const auto fault = text_fault(*text)) {
    const auto what = fault->kind == TextFault::Kind::Utf16 ? "UTF-16 text, not UTF-8"
                      : fault->kind == TextFault::Kind::Nul ? "text holding a NUL byte"
                                                            : "not valid UTF-8 text";
    return std::unexpected(FileReadError{fmt::format("{} is {} (line {})", base::decode_lossy(path.string()), what, fault->line), -1});
  }
  return text;
}

std::expected<void, SshError> apply_config_file(const std::filesystem::path& path, std::string_view alias,
                                                const std::filesystem::path& home, SshConfigOptions& options,
                                                IncludeStack& include_stack) {
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(path, ec);
  const std::string key = ec ? path.string() : canonical.string();
  if (include_stack.contains(key)) {
    return std::unexpected(invalid_target_error(base::text(base::Msg::IncludeCycle), key));
  }
  include_stack.insert(key);
  auto text = read_config_text(path);
  Applied applied;
  if (!text) applied = std::unexpected(std::move(text).error());
  else if (*text) applied = apply_config_text(**text, key, alias, home, options, include_stack);
  include_stack.erase(key);
  return applied;
}

std::string include_word_pattern(std::string_view word, const std::filesystem::path& home) {
  auto path = expand_home_path(word, home);
  // Relative names are taken from ~/.ssh, wherever the including file lives.
  if (!path.is_absolute()) path = home / ".ssh" / path;
  auto pattern = path.string();
  std::replace(pattern.begin(), pattern.end(), '\\', '/');
  return pattern;
}

std::expected<void, SshError> glob_include_word(std::string_view word, const std::filesystem::path& home,
                                                std::vector<std::filesystem::path>& files) {
  return glob_include_pattern(include_word_pattern(word, home), files);
}

std::expected<void, SshError> glob_include_pattern(const std::string& pattern, std::vector<std::filesystem::path>& files) {
  GlobResult matches;
  // No GLOB_ERR: a directory that cannot be read is skipped, as is an entry that vanished meanwhile.
  const int rc = ::glob(pattern.c_str(), 0, nullptr, matches.get());
  if (rc == GLOB_NOMATCH) return {};
  if (rc != 0) {
    const auto why = rc == GLOB_NOSPACE ? "out of memory" : "read error";
    return std::unexpected(invalid_target_error(base::text(base::Msg::InvalidInclude), fmt::format("{}: {}", pattern, why)));
  }
  for (std::size_t i = 0; i < matches.get()->gl_pathc; ++i) files.emplace_back(matches.get()->gl_pathv[i]);
  return {};
}

std::expected<std::vector<std::filesystem::path>, SshError> expand_ssh_include(std::string_view value,
                                                                               const std::filesystem::path& home) {
  std::vector<std::filesystem::path> files;
  // Word by word, as written; glob(3) sorts the matches of each word. A file named twice is read twice.
  for (const auto& word : split_config_args(value)) {
    if (auto globbed = glob_include_word(word, home, files); !globbed) return std::unexpected(std::move(globbed).error());
  }
  return files;
}

}  // namespace bq::connection_backend

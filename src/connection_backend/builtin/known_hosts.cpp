#include "connection_backend/builtin/known_hosts.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include "connection_backend/builtin/key_material.hpp"
#include "connection_backend/builtin/server_key.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "base/diag.hpp"
#include "base/messages.hpp"
#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "platform/unique_fd.hpp"

namespace bq::connection_backend {

namespace {

constexpr std::string_view kDiagOp = "known_hosts";

enum class Marker { None, Revoked, CertAuthority, Unknown };

struct Line {
  Marker marker = Marker::None;
  std::string_view hosts;
  std::string_view key_base64;
};

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at == line.size()) break;
    auto end = line.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = line.size();
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

// Nullopt: a blank or comment line. Otherwise the fields, or an error naming what is wrong.
std::optional<std::expected<Line, std::string>> parse_line(std::string_view text) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  auto fields = fields_of(text);
  if (fields.empty() || fields[0].starts_with('#')) return std::nullopt;
  Line line;
  std::size_t at = 0;
  if (fields[0].starts_with('@')) {
    line.marker = fields[0] == "@revoked" ? Marker::Revoked
                  : fields[0] == "@cert-authority" ? Marker::CertAuthority
                                                   : Marker::Unknown;
    at = 1;
  }
  if (fields.size() < at + 3) return std::unexpected("too few fields");
  line.hosts = fields[at];
  line.key_base64 = fields[at + 2];
  return line;
}

// "|1|salt|hash": HMAC-SHA1 of the pattern, keyed with the salt.
bool hashed_entry_matches(std::string_view entry, std::string_view pattern) {
  const auto rest = entry.substr(3);
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  auto salt = base64_decode(rest.substr(0, bar));
  auto hash = base64_decode(rest.substr(bar + 1));
  if (!salt || !hash) return false;
  std::uint8_t digest[20];
  unsigned int len = 0;
  if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()), reinterpret_cast<const unsigned char*>(pattern.data()),
           pattern.size(), digest, &len) == nullptr) {
    return false;
  }
  return hash->size() == len && CRYPTO_memcmp(hash->data(), digest, len) == 0;
}

// The host list of a certificate-authority line, as ssh reads it: a negated entry that matches rules
// the line out; otherwise any entry that matches takes the host in.
bool authority_hosts_match(std::string_view hosts, std::string_view pattern) {
  bool taken = false;
  std::size_t at = 0;
  while (at <= hosts.size()) {
    auto end = hosts.find(',', at);
    if (end == std::string_view::npos) end = hosts.size();
    auto entry = hosts.substr(at, end - at);
    at = end + 1;
    const bool negated = entry.starts_with('!');
    if (negated) entry.remove_prefix(1);
    const bool matches = entry.starts_with("|1|") ? hashed_entry_matches(entry, pattern) : match_host_pattern(entry, pattern);
    if (matches && negated) return false;
    taken = taken || matches;
  }
  return taken;
}

bool hosts_match(std::string_view hosts, std::string_view pattern) {
  std::size_t at = 0;
  while (at <= hosts.size()) {
    auto end = hosts.find(',', at);
    if (end == std::string_view::npos) end = hosts.size();
    const auto entry = hosts.substr(at, end - at);
    if (entry.starts_with("|1|") ? hashed_entry_matches(entry, pattern) : entry == pattern) return true;
    at = end + 1;
  }
  return false;
}

struct Findings {
  bool matched = false;
  bool changed = false;
  bool revoked = false;
  std::optional<RecordedKeyLine> changed_from;
};

// A line of a file for the host pattern that holds a key: its marker (None or Revoked) and the key.
struct KeyLine {
  Marker marker = Marker::None;
  ssh_key key = nullptr;
  const Bytes& blob;
  std::size_t number = 0;
};

// Every line of `path` that is not blank or a comment, parsed, with its number (from 1). A missing or
// unreadable file has none.
std::expected<void, std::string> for_each_line(
    const std::filesystem::path& path,
    const std::function<void(const std::expected<Line, std::string>&, std::size_t)>& each) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};  // missing or unreadable: nothing recorded there
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return base::sys_error(fmt::format("read {}", path.string()));
  std::size_t at = 0, number = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view raw(text.data() + at, end - at);
    at = end + 1;
    ++number;
    if (auto parsed = parse_line(raw)) each(*parsed, number);
  }
  return {};
}

// Every key line of `path` for `pattern`, in file order. Lines that cannot be read are skipped, with a
// diagnostic unless `quiet`; certificate-authority lines are not host keys and are skipped too.
std::expected<void, std::string> for_each_key_line(const std::filesystem::path& path, std::string_view pattern, bool quiet,
                                                   const std::function<void(const KeyLine&)>& each) {
  return for_each_line(path, [&](const std::expected<Line, std::string>& parsed, std::size_t number) {
    auto skip = [&](std::string_view why) {
      if (!quiet) base::diag(kDiagOp, fmt::format("{}:{}: {}; line skipped", path.string(), number, why));
    };
    if (!parsed) {
      skip(parsed.error());
      return;
    }
    const Line& line = *parsed;
    if (!hosts_match(line.hosts, pattern)) return;
    if (line.marker == Marker::CertAuthority) return;  // signs host certificates; not a host key
    if (line.marker == Marker::Unknown) {
      skip("unknown marker");
      return;
    }
    auto blob = base64_decode(line.key_base64);
    if (!blob) {
      skip("key is not valid base64");
      return;
    }
    auto key = ssh_key_from_blob(*blob);
    if (!key) {
      skip(key.error());
      return;
    }
    each(KeyLine{line.marker, key->get(), *blob, number});
  });
}

std::expected<void, std::string> search_file(const std::filesystem::path& path, std::string_view pattern,
                                             ssh_key server_key, Findings& found) {
  return for_each_key_line(path, pattern, false, [&](const KeyLine& line) {
    if (line.marker == Marker::Revoked) {
      if (same_public_key(line.key, server_key)) found.revoked = true;
      return;
    }
    if (!same_key_type(line.key, server_key)) return;
    if (same_public_key(line.key, server_key)) {
      found.matched = true;
    } else {
      found.changed = true;
      if (!found.changed_from) found.changed_from = RecordedKeyLine{path, line.number, sha256_fingerprint(line.blob)};
    }
  });
}

// Creates the missing directories of `dir` one by one, each 0700 (the first one is usually ~/.ssh).
std::expected<void, std::string> make_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (auto parent = dir.parent_path(); parent != dir) {
    if (auto made = make_private_dirs(parent); !made) return made;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return base::sys_error(fmt::format("mkdir {}", dir.string()));
  return {};
}

std::expected<void, std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return base::sys_error("write known_hosts", n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::mutex& append_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::string known_hosts_pattern(std::string_view host, std::uint16_t port) {
  return port == 22 ? std::string(host) : fmt::format("[{}]:{}", host, port);
}

std::expected<HostKeyStatus, SshError> check_known_hosts(std::string_view host, std::uint16_t port, ssh_key server_key,
                                                         std::span<const std::filesystem::path> files,
                                                         RecordedKeyLine* changed_from) {
  const auto pattern = known_hosts_pattern(host, port);
  Findings found;
  for (const auto& file : files) {
    if (auto searched = search_file(file, pattern, server_key, found); !searched) {
      return std::unexpected(SshError::make(SshErrorKind::Internal, base::text(base::Msg::KnownHostsCheckFailed), searched.error()));
    }
  }
  if (found.revoked) {
    auto blob = ssh_key_blob(server_key);
    const std::string fingerprint = blob ? sha256_fingerprint(*blob) : std::string();
    base::diag(kDiagOp, fmt::format("{}: host key {} is marked @revoked; refused", pattern, fingerprint));
    return std::unexpected(SshError::make(SshErrorKind::HostKeyRejected, base::text(base::Msg::HostKeyRevoked), fingerprint));
  }
  if (found.changed) {
    if (changed_from != nullptr && found.changed_from) *changed_from = std::move(*found.changed_from);
    return HostKeyStatus::Changed;
  }
  return found.matched ? HostKeyStatus::Match : HostKeyStatus::Unknown;
}

std::optional<RecordedKeyLine> trusted_cert_authority(std::string_view host, std::uint16_t port,
                                                      std::span<const std::filesystem::path> files) {
  const auto pattern = known_hosts_pattern(host, port);
  std::optional<RecordedKeyLine> found;
  for (const auto& file : files) {
    (void)for_each_line(file, [&](const std::expected<Line, std::string>& line, std::size_t number) {
      if (found || !line || line->marker != Marker::CertAuthority || !authority_hosts_match(line->hosts, pattern)) return;
      if (auto blob = base64_decode(line->key_base64)) found = RecordedKeyLine{file, number, sha256_fingerprint(*blob)};
    });
    if (found) break;
  }
  return found;
}

std::vector<KnownHostKey> known_host_keys(std::string_view host, std::uint16_t port,
                                          std::span<const std::filesystem::path> files) {
  const auto pattern = known_hosts_pattern(host, port);
  std::vector<KnownHostKey> keys;
  for (const auto& file : files) {
    // A file that cannot be read here fails the check after the key exchange, which says so.
    (void)for_each_key_line(file, pattern, true, [&](const KeyLine& line) {
      if (line.marker == Marker::Revoked) return;
      keys.push_back(KnownHostKey{ssh_key_algorithm_name(line.key), sha256_fingerprint(line.blob), file, line.number});
    });
  }
  return keys;
}

std::expected<void, std::string> append_known_host(std::string_view host, std::uint16_t port, ssh_key key,
                                                   const std::filesystem::path& path) {
  const auto blob = BQ_TRY(ssh_key_blob(key));
  const std::string entry =
      fmt::format("{} {} {}\n", known_hosts_pattern(host, port), ssh_key_algorithm_name(key), base64_encode(blob));

  if (auto made = make_private_dirs(path.parent_path()); !made) return made;
  std::lock_guard lock(append_mutex());
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return base::sys_error(fmt::format("open {}", path.string()));
  if (::flock(fd.get(), LOCK_EX) != 0) return base::sys_error(fmt::format("lock {}", path.string()));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return base::sys_error(fmt::format("stat {}", path.string()));
  // A line feed goes first only to end a last line that has none: an empty or new file starts with
  // the entry itself.
  bool line_open = false;
  if (st.st_size > 0) {
    char last = 0;
    const ssize_t n = ::pread(fd.get(), &last, 1, st.st_size - 1);
    if (n != 1) return base::sys_error(fmt::format("read {}", path.string()), n < 0 ? errno : EIO);
    line_open = last != '\n';
  }
  const std::string text = (line_open ? "\n" : "") + entry;
  if (auto written = write_all(fd.get(), text); !written) {
    // Never leave half a line behind.
    (void)::ftruncate(fd.get(), st.st_size);
    return written;
  }
  if (::fsync(fd.get()) != 0) return base::sys_error(fmt::format("fsync {}", path.string()));
  return {};
}

}  // namespace bq::connection_backend

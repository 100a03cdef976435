/*
 * Builds the argument vectors for ssh and scp and runs none of them. Each builder passes the host
 * through check_host first, and the scp ones pass the local path through check_local, so a bad
 * operand comes back as error text before an argv exists. Text bound for a remote shell goes
 * through shell_quote, while download sources go through escape_glob.
 */
#include "transfer/openssh_command.hpp"

#include <fmt/format.h>

namespace bq::transfer {
namespace {

// scp takes a colon before the first slash as the end of a host name, so with a leading "/" even
// /tmp/a:b stays local.
std::expected<void, std::string> check_local(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::unexpected(fmt::format("Local path is not absolute: {}", path));
  return {};
}

std::string remote_operand(std::string_view host, std::string_view path) { return fmt::format("{}:{}", host, path); }

}  // namespace

std::expected<void, std::string> check_host(std::string_view host) {
  if (host.empty()) return std::unexpected(std::string("host required for SFTP"));
  if (host.front() == '-') return std::unexpected(fmt::format("Invalid host: {}", host));
  // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and fall under
  // the 0x20 test.
  for (const unsigned char c : host)
    if (c <= 0x20 || c == 0x7f) return std::unexpected(fmt::format("Invalid host: {}", host));
  return {};
}

std::string escape_single_quotes(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Closes the quoted text, adds an escaped quote and opens it again: it's becomes it'\''s.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out;
}

std::string shell_quote(std::string_view text) { return "'" + escape_single_quotes(text) + "'"; }

std::string escape_glob(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The backslash is in the set too, or one in a file name would escape the character after it.
    // a[1].txt becomes a\[1\].txt.
    if (c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}') out += '\\';
    out += c;
  }
  return out;
}

std::expected<Argv, std::string> sftp_subsystem_command(std::string_view host) {
  if (auto ok = check_host(host); !ok) return std::unexpected(ok.error());
  // With -s, ssh takes the last argument as the name of a subsystem to ask for, not as a command
  // to run.
  return Argv{"ssh", "-o", "BatchMode=yes", "-s", "--", std::string(host), "sftp"};
}

std::string remote_shell_word(std::string_view path) {
  if (path == "~") return "~";
  // "~/my dir" becomes ~/'my dir'. A form such as "~bob/x" falls through and is quoted whole, so
  // the shell does not expand it.
  if (path.starts_with("~/")) return "~/" + shell_quote(path.substr(2));
  return shell_quote(path);
}

// The script goes in as it is, so the caller must already have quoted the paths inside it.
std::expected<Argv, std::string> remote_script_command(std::string_view host, std::string script) {
  if (auto ok = check_host(host); !ok) return std::unexpected(ok.error());
  return Argv{"ssh", "-o", "BatchMode=yes", "--", std::string(host), std::move(script)};
}

std::expected<Argv, std::string> remote_is_dir_command(std::string_view host, std::string_view remote_path) {
  if (auto ok = check_host(host); !ok) return std::unexpected(ok.error());
  // ssh exits with the remote command's status, so 0 means a folder and 1 means none, while 255 is
  // ssh's own failure.
  return Argv{"ssh", "-o", "BatchMode=yes", "--", std::string(host), "test -d " + shell_quote(remote_path)};
}

std::expected<Argv, std::string> scp_upload_command(std::string_view host, std::string_view local_path,
                                                    std::string_view remote_path, bool recursive) {
  if (auto ok = check_host(host); !ok) return std::unexpected(ok.error());
  if (auto ok = check_local(local_path); !ok) return std::unexpected(ok.error());
  Argv argv{"scp", "-o", "BatchMode=yes"};
  if (recursive) argv.emplace_back("-r");
  argv.insert(argv.end(), {"--", std::string(local_path), remote_operand(host, remote_path)});
  return argv;
}

std::expected<Argv, std::string> scp_download_command(std::string_view host, std::string_view remote_path,
                                                      std::string_view local_path, bool recursive) {
  if (auto ok = check_host(host); !ok) return std::unexpected(ok.error());
  if (auto ok = check_local(local_path); !ok) return std::unexpected(ok.error());
  Argv argv{"scp", "-o", "BatchMode=yes"};
  if (recursive) argv.emplace_back("-rp");
  argv.insert(argv.end(), {"--", remote_operand(host, escape_glob(remote_path)), std::string(local_path)});
  return argv;
}

std::expected<Argv, std::string> scp_download_into_command(std::string_view host,
                                                           const std::vector<std::string>& remote_paths,
                                                           std::string_view local_dir) {
  if (auto ok = check_host(host); !ok) return std::unexpected(ok.error());
  if (auto ok = check_local(local_dir); !ok) return std::unexpected(ok.error());
  // -r changes nothing for a plain file, so files and folders can be mixed in one run.
  Argv argv{"scp", "-o", "BatchMode=yes", "-rp", "--"};
  // scp reads each operand by itself, so every source carries the host again; the last operand is
  // the destination.
  for (const auto& path : remote_paths) argv.push_back(remote_operand(host, escape_glob(path)));
  argv.emplace_back(local_dir);
  return argv;
}

}  // namespace bq::transfer

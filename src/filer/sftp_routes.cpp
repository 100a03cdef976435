/*
 * Reads a folder over SFTP for a file pane, by two routes that end in the same kind of listing.
 * Each marks the pane as at work, gets that pane's connection, has the server resolve the path,
 * reads the entries, drops the dot entries, converts the rest and sorts them. The built-in route
 * reads the folder with one call and logs its progress; the external one pulls batches under a
 * bound. The resolved path goes back to the server as received, and just the listing's copy is
 * decoded to valid UTF-8.
 */
#include "filer/sftp_routes.hpp"

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/one_line.hpp"
#include "filer/entry_format.hpp"
#include "filer/entry_order.hpp"
#include "filer/text.hpp"
#include "filer/work_stop.hpp"
#include "transfer/api.hpp"

namespace bq::filer {
namespace {

// A value of a diagnostic line between double quotes, escaped so it stays one line.
std::string diag_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : base::one_line(text)) {
    // Runs on text that one_line has already treated, so the backslash added here is not processed
    // again: a"b comes out as "a\"b".
    if (c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

void pane_diag(std::uint32_t pane_id, std::string_view text) {
  base::diag("builtin-sftp", fmt::format("pane {}: {}", pane_id, text));
}

// Filled by position, so the order must follow the fields of SftpEntryAttributes; the slots after
// uid and gid stay empty.
SftpEntryAttributes entry_attributes(const sftp::Attrs& a) {
  return {a.size, a.uid, std::nullopt, a.gid, std::nullopt, a.permissions, a.mtime};
}

// Compares whole names, so a hidden entry such as ".config" stays.
std::vector<sftp::NameEntry> without_dots(std::vector<sftp::NameEntry> entries) {
  std::erase_if(entries, [](const auto& e) { return e.name == "." || e.name == ".."; });
  return entries;
}

}  // namespace

std::string normalize_remote_path(std::string_view path) {
  const auto trimmed = trim_white_space(path);
  if (trimmed.empty() || trimmed == "~") return ".";
  // Tested on the untrimmed path, so " ~/docs" with a leading space passes unchanged. Cutting the
  // tilde alone keeps the slash: "~/docs" becomes "./docs".
  if (path.starts_with("~/")) return "." + std::string(path.substr(1));
  return std::string(path);
}

std::expected<std::shared_ptr<sftp::BuiltinSftpSession>, std::string> pane_sftp_session(const Route& route,
                                                                                      lib::CallContext* ctx) {
  // Must come before the next line, which dereferences ctx.
  if (ctx == nullptr) return std::unexpected(std::string("The built-in SFTP route needs the application's prompt broker"));
  return transfer::pane_builtin_session(*ctx, route.pane_id.value_or(0), route.host);
}

// Returns the bare unexpected, which converts to an expected of whatever value type the caller
// returns.
std::unexpected<std::string> builtin_sftp_error(const sftp::SftpError& error) {
  return std::unexpected(fmt::format("Builtin SFTP: {}", error.text()));
}

std::expected<DirListing, std::string> builtin_sftp_list_dir(const Route& route, const std::string& path,
                                                             lib::CallContext* ctx) {
  const PaneWork work(route.pane_id.value_or(0), ctx);
  auto session = pane_sftp_session(route, ctx);
  if (!session) return std::unexpected(std::move(session).error());
  auto& client = (*session)->client();
  const auto pane = route.pane_id.value_or(0);
  const std::string request = normalize_remote_path(path);
  pane_diag(pane, fmt::format("list requested={} protocol_path={}", diag_quoted(path), diag_quoted(request)));
  // Resolved first, so that the folder read and the path shown in the listing are the same one
  // even when the request was ".".
  auto canonical = client.realpath(request);
  if (!canonical) {
    pane_diag(pane, fmt::format("canonicalize failed path={} error={}", diag_quoted(request), base::one_line(canonical.error().text())));
    return builtin_sftp_error(canonical.error());
  }
  pane_diag(pane, fmt::format("canonical path={}", diag_quoted(*canonical)));
  auto entries = client.read_dir(*canonical);
  if (!entries) {
    pane_diag(pane, fmt::format("read_dir failed path={} error={}", diag_quoted(*canonical), base::one_line(entries.error().text())));
    return builtin_sftp_error(entries.error());
  }
  DirListing listing{decode_lossy(*canonical), {}, std::nullopt};
  for (const auto& entry : without_dots(std::move(*entries))) {
    listing.entries.push_back(builtin_entry_to_file_entry(entry.name, entry_attributes(entry.attrs)));
  }
  sort_entries(listing.entries);
  return listing;
}

namespace {

// Once opendir has succeeded, each return below is preceded by a close of the handle.
std::expected<DirListing, std::string> read_external_listing(const std::shared_ptr<sftp::SftpClient>& client,
                                                             const std::string& path) {
  auto canonical = client->expand_path(path);
  if (!canonical) return std::unexpected(fmt::format("Failed to resolve SFTP path: {}", canonical.error().text()));
  auto handle = client->opendir(*canonical);
  if (!handle) return std::unexpected(fmt::format("Failed to open SFTP directory: {}", handle.error().text()));
  std::vector<sftp::NameEntry> entries;
  sftp::ListingBounds bounds(*canonical);
  for (;;) {
    auto batch = client->readdir(*handle);
    if (batch && !batch->empty()) {
      // A batch over the bounds is turned into a failed batch, so it leaves through the same close
      // and error sentence as a failed read. The check comes before the batch is appended, and
      // entries gathered so far are dropped with it.
      if (auto within = bounds.take(*batch); !within) batch = std::unexpected(within.error());
    }
    if (!batch) {
      client->close_nowait(*handle);
      return std::unexpected(fmt::format("Failed to read SFTP directory: {}", batch.error().text()));
    }
    // An empty batch marks the end of the folder, not an empty folder: the first one may come
    // after many full batches.
    if (batch->empty()) break;
    std::move(batch->begin(), batch->end(), std::back_inserter(entries));
  }
  client->close_nowait(*handle);
  DirListing listing{decode_lossy(*canonical), {}, std::nullopt};
  // The same rows as the built-in route: the mode, owner and group as the server's attributes give them.
  for (const auto& entry : without_dots(std::move(entries))) {
    listing.entries.push_back(builtin_entry_to_file_entry(entry.name, entry_attributes(entry.attrs)));
  }
  sort_entries(listing.entries);
  return listing;
}

}  // namespace

std::expected<DirListing, std::string> external_sftp_list_dir(const Route& route, const std::string& path,
                                                              lib::CallContext* ctx) {
  const auto pane = route.pane_id.value_or(0);
  const PaneWork work(pane, ctx);
  auto client = transfer::get_external_sftp_connection(ctx, pane, route.host);
  if (!client) return std::unexpected(std::move(client).error());
  auto listing = read_external_listing(*client, path);
  // A cancel that came while the connection was being made found none to end: its `ssh` goes now.
  if (work.stopped()) forget_external_sftp_connection(ctx, pane);
  // A cancel does not change the result: a listing that was read in full is still returned, and a
  // failed one keeps its error.
  return listing;
}

void forget_external_sftp_connection(lib::CallContext* ctx, std::uint32_t pane_id) {
  transfer::remove_external_sftp_connection(ctx, pane_id);
}

}  // namespace bq::filer

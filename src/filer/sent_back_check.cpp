// The opened-file registry's look at the remote file: before a copy goes back, and after it went.
#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/one_line.hpp"
#include "filer/entry_route.hpp"
#include "filer/open_file_watcher.hpp"
#include "filer/remote_stamp.hpp"

namespace bq::filer {
namespace {

constexpr RouteRules kOpenRules{.pane_id_required = true, .has_external_sftp = true};

// The remote file of a recorded copy, on the route it was opened on.
std::expected<std::optional<RemoteStamp>, std::string> stamp_now(const OpenedFileEntry& e, lib::CallContext& c) {
  const auto target = transfer::read_pane_target(e.pane_id, e.pane_type, e.shell_type, e.host);
  auto route = open_entry_route(target, kOpenRules, [&c] { return transfer::read_backend(c); }, &c);
  if (!route) return std::unexpected(route.error());
  return (*route)->stamp(e.remote_path);
}

}  // namespace

std::expected<void, std::string> OpenFileWatcher::check_remote_unchanged(const std::string& temp_path, lib::CallContext& c) {
  const auto entry = find(temp_path);
  if (!entry || !entry->remote) return {};
  auto now = stamp_now(*entry, c);
  if (!now) return std::unexpected(fmt::format("Failed to check the remote file before sending: {}", now.error()));
  // Gone counts as changed too: someone removed it after it was opened.
  if (*now != entry->remote) return std::unexpected(fmt::format("{}: {}", transfer::kRemoteChanged, entry->remote_path));
  return {};
}

void OpenFileWatcher::record_remote(const std::string& temp_path, lib::CallContext& c) {
  const auto entry = find(temp_path);
  if (!entry) return;
  auto now = stamp_now(*entry, c);
  if (!now) base::diag("filer_upload_opened_file", fmt::format("remote file not stamped: {}", base::one_line(now.error())));
  set_remote(temp_path, now ? *now : std::nullopt);
}

}  // namespace bq::filer

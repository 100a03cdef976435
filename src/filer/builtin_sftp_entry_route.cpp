// The route over the pane's built-in SFTP session, opened at the first step that needs it; a new host
// key or a password is asked through the page.
#include "base/try.hpp"
#include "filer/entry_routes.hpp"
#include "filer/fetch_copy.hpp"
#include "filer/paste_items.hpp"
#include "filer/sftp_paste.hpp"
#include "filer/sftp_entry_ops.hpp"
#include "filer/sftp_routes.hpp"
#include "filer/shell_quote.hpp"
#include "transfer/api.hpp"

namespace bq::filer {
namespace {

class BuiltinSftpEntryRoute final : public EntryRoute {
public:
  BuiltinSftpEntryRoute(const Route& route, lib::CallContext* ctx) : route_(route), ctx_(ctx) {}

  std::expected<DirListing, std::string> list(const std::string& path) override {
    return builtin_sftp_list_dir(route_, path, ctx_);
  }

  Result make_dir(const std::string& path, const std::string& name) override {
    return sftp_make_dir(BQ_TRY(session())->client(), join_remote_path(path, name));
  }

  Result touch(const std::string& path, const std::string& name) override {
    return sftp_touch(BQ_TRY(session())->client(), join_remote_path(path, name));
  }

  Result remove(const std::string& path, const WorkStop& stop) override {
    return sftp_delete_tree(BQ_TRY(session())->client(), path, stop);
  }

  Result rename(const std::string& path, const std::string& old_name, const std::string& new_name) override {
    const auto s = BQ_TRY(session());
    return sftp::builtin_sftp_rename(*s, join_remote_path(path, old_name), join_remote_path(path, new_name));
  }

  Result chmod(const std::string& path, const std::optional<std::string>& mode,
               const std::optional<std::string>& owner) override {
    const auto s = BQ_TRY(session());
    if (mode) {
      if (auto ok = sftp_set_mode(s->client(), path, *mode); !ok) return ok;
    }
    if (!owner || owner->empty()) return {};
    // The session opened, so the application's state is there.
    return sftp_chown(ctx_->state<connection_backend::BuiltinSftp>().sessions, route_.pane_id.value_or(0), *owner, path);
  }

  // One LSTAT per test (a link counts as there), or one STAT for a folder that would merge.
  std::expected<std::vector<bool>, std::string> exist(const std::vector<ExistenceTest>& tests) override {
    const auto s = BQ_TRY(session());
    auto found = sftp_exist(s->client(), tests, [](const std::string& p) { return normalize_remote_path(p); });
    if (!found) return builtin_sftp_error(found.error());
    return *found;
  }

  Result paste(Paste kind, const std::vector<PasteEntry>& plan, const std::string& dest, const WorkStop& stop) override {
    // cancel_transfer and the pane's close stop a paste at once, however far the tree goes on.
    const PaneWork work(route_.pane_id.value_or(0), ctx_);
    const auto s = BQ_TRY(session());
    auto& client = s->client();
    const auto leftovers = ctx_ ? ctx_->shared_state<transfer::RemoteLeftovers>() : nullptr;
    ReplaceWith replace{.posix_rename = client.extensions().posix_rename};
    if (leftovers) {
      const auto host = route_.host;
      replace.left_behind = [leftovers, host](const std::string& path) { leftovers->remember(host, path); };
      replace.complete = [leftovers, host](const std::string& staged, const std::string& target, std::uint64_t size) {
        leftovers->hold(host, staged);
        leftovers->mark_complete(host, staged, target, size);
      };
      replace.finished = [leftovers, host](const std::string& staged, bool gone) { leftovers->release(host, staged, gone); };
    }
    if (kind == Paste::Move) return sftp_move_entries(client, plan, dest, replace);
    auto copied = sftp_copy_entries(client, plan, dest, replace, stop.work());
    if (!copied && stop.stopped()) return std::unexpected(paste_cancelled(kind));
    return copied;
  }

  Stamp stamp(const std::string& path) override {
    auto s = session();
    if (!s) return std::unexpected(std::move(s).error());
    return sftp_stamp((*s)->client(), normalize_remote_path(path));
  }

  Result fetch(const std::string& remote, const std::filesystem::path& partial) override {
    return fetch_sftp_copy(ctx_, remote, partial, [&](lib::CallContext& c) {
      return transfer::builtin_sftp_fetch_file(c, route_.pane_id.value_or(0), route_.host, remote, partial.string());
    });
  }

private:
  std::expected<std::shared_ptr<sftp::BuiltinSftpSession>, std::string> session() { return pane_sftp_session(route_, ctx_); }

  Route route_;
  lib::CallContext* ctx_;
};

}  // namespace

std::unique_ptr<EntryRoute> builtin_sftp_entry_route(const Route& route, lib::CallContext* ctx) {
  return std::make_unique<BuiltinSftpEntryRoute>(route, ctx);
}

}  // namespace bq::filer

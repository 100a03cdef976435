#include "transfer/commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/sftp/api.hpp"
#include "settings/api.hpp"
#include "transfer/api.hpp"
#include "transfer/builtin_sftp_transfer.hpp"
#include "transfer/cancel_transfer.hpp"
#include "transfer/external_sftp_transfer.hpp"
#include "transfer/local_steps.hpp"
#include "transfer/remote_leftovers.hpp"
#include "transfer/route_choice.hpp"
#include "transfer/scp_upload.hpp"
#include "transfer/transfer_paths.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCancelled = "Transfer cancelled";

// A size query or a `test -d` that hangs (a host that never answers) is ended, not waited for forever.
const platform::RunOptions kProbe{.time_limit = std::chrono::seconds(60)};

// One transfer command's route and what it shares between its items.
struct Run {
  PaneTarget target;
  std::optional<std::uint32_t> pane_id;
  std::optional<std::string> host;
  ProgressReporter progress;
  // Held for the whole command when it has a pane, so a cancel stops every later step of it too.
  std::optional<sftp::CancelFlagScope> cancel;
  // Temporaries left on a server by a dead connection; null where the app registered none.
  std::shared_ptr<RemoteLeftovers> leftovers;

  Run(const lib::Args& a, lib::CallContext& c)
      : target(read_pane_target(a)),
        pane_id(target.pane_id),
        host(target.host),
        progress(&c.events()),
        leftovers(c.shared_state<RemoteLeftovers>()) {
    if (pane_id) cancel.emplace(c.state<connection_backend::BuiltinSftp>().cancel_flags, *pane_id);
  }
  bool cancelled() const { return cancel && cancel->flag().load(); }
  const std::atomic<bool>* flag() const { return cancel ? &cancel->flag() : nullptr; }
  PaneChildRun child() const { return {pane_id, flag()}; }
  ScpUploadRun scp(std::uint32_t index, std::uint32_t total) {
    return {progress, *host, *pane_id, index, total, flag(), leftovers.get()};
  }
  ExternalTransfer external(std::uint32_t index, std::uint32_t total) {
    return {external_sftp_connections(), progress, flag(), *host, *pane_id, index, total, leftovers.get()};
  }
  BuiltinTransfer builtin(sftp::BuiltinSftpSession& session, lib::CallContext& c, std::uint32_t index,
                          std::uint32_t total) {
    return {session, c.state<connection_backend::BuiltinSftp>().cancel_flags, progress, *pane_id, index, total,
            leftovers.get(), *host};
  }
};

// The transfers' checks of a remote pane, in order: host, pane id, then the alias as an scp operand.
constexpr RouteRules kTransferRules{.pane_id_required = true, .has_external_sftp = true, .transfer_words = true};

// The command's route. What earlier transfers left on the host when their connection died goes first,
// over the route this command takes (the built-in route sweeps once its session is open).
std::expected<Route, std::string> choose(const Run& run, lib::CallContext& c) {
  const auto route = BQ_TRY(choose_route(run.target, kTransferRules, c));
  if (route.kind == RouteKind::ExternalSftp && run.leftovers && !run.leftovers->on(route.host).empty()) {
    if (auto client = external_sftp_connections().get(*run.pane_id, route.host))
      sweep_leftovers(*run.leftovers, route.host, **client);
  }
  if (route.kind == RouteKind::SshCommand && run.leftovers) sweep_leftovers_over_ssh(*run.leftovers, route.host);
  return route;
}

// The pane's built-in session, opened on first use; a new host key or a password is asked through the page.
std::expected<std::shared_ptr<sftp::BuiltinSftpSession>, std::string> builtin_session(const Run& run, lib::CallContext& c) {
  auto session = pane_builtin_session(c, *run.pane_id, *run.host);
  if (session && run.leftovers) sweep_leftovers(*run.leftovers, *run.host, (*session)->client());
  return session;
}

// N of the parallel scp uploads: 0 counts as 1, at most 8.
std::size_t max_parallel(lib::CallContext& c) {
  const auto n = c.state<settings::SettingsState>().read([](const settings::AppSettings& s) { return s.transfer_max_parallel; });
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(n, 1, 8));
}

// One entry of the scp download: staged first, placed only when scp ended with 0.
Result scp_download_entry(Run& run, const std::string& remote, const fs::path& target, std::uint32_t index,
                          std::uint32_t total) {
  std::uint64_t size = 0;
  if (auto q = remote_size_command(*run.host, remote)) {
    if (auto r = platform::run_capture(*q, kProbe); r && r->status.success()) {
      auto text = base::decode_lossy(r->out);
      std::erase_if(text, [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); });
      if (text.starts_with('+')) text.erase(0, 1);
      char* end = nullptr;
      const auto v = std::strtoull(text.c_str(), &end, 10);
      if (!text.empty() && end && *end == '\0') size = v;
    }
  }
  base::diag("sftp_download_items_impl", fmt::format("File size: {} bytes", size));
  CHECK_OK(make_parents(target));
  const auto dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  Staging staging;
  const auto stage = BQ_TRY(staging.make(dir));
  base::diag("sftp_download_items_impl", fmt::format("Executing scp for: {} -> {}", remote, dir.string()));
  const auto cmd = BQ_TRY(scp_download_command(*run.host, remote, absolute_local(stage.string()), true));
  CHECK_OK(run_scp_with_progress(run.progress, cmd, {*run.pane_id, index, total, remote, size, run.flag()}));
  // A cancel that came while scp was being registered did not end it: its copy stays in the stage.
  if (run.cancelled()) return std::unexpected(std::string(kCancelled));
  return move_into_place(stage / remote_basename(remote), target);
}

// ----- downloads -----

// A selected entry's local name is judged as a name met inside a folder is: one that cannot be local
// is left out and named at the end, while the other entries go on. An entry that is the download's
// base itself lands on the chosen folder and brings no name of its own.
bool skip_selected(SkippedNames& skipped, const std::string& remote, const fs::path& target, const std::string& save_to_dir) {
  return target != fs::path(save_to_dir) && skipped.skip(remote, target.filename().string());
}

Result download_items(Run& run, lib::CallContext& c, const std::vector<std::string>& paths,
                      const std::string& save_to_dir, const std::string& base_path) {
  const auto total = static_cast<std::uint32_t>(paths.size());
  const auto route = BQ_TRY(choose(run, c));
  if (route.kind == RouteKind::Local || route.kind == RouteKind::Wsl) {
    const bool wsl = route.kind == RouteKind::Wsl;
    const auto targets = BQ_TRY(download_targets(paths, save_to_dir, base_path, "strip_prefix failed: prefix not found"));
    for (std::size_t i = 0; i < paths.size(); ++i) {
      CHECK_OK(make_parents(targets[i]));
      if (!wsl) {
        CHECK_OK(is_dir(paths[i]) ? copy_dir_recursive(paths[i], targets[i], run.flag())
                                 : local_copy_file(paths[i], targets[i].string(), run.flag()));
        continue;
      }
      const CpWords words{"wsl cp failed: {}", fmt::format("WSL cp failed for {}: {{}}", paths[i])};
      CHECK_OK(wsl_copy_tree(paths[i], targets[i].string(), {words, words, true, run.child()}));
    }
    return {};
  }
  SkippedNames skipped;
  if (route.kind == RouteKind::BuiltinSftp) {
    // The session opens even for an empty list: a later command finds it ready.
    const auto session = BQ_TRY(builtin_session(run, c));
    const auto targets = BQ_TRY(download_targets(paths, save_to_dir, base_path, "prefix not found"));
    for (std::uint32_t i = 0; i < total; ++i) {
      if (run.cancelled()) return std::unexpected(std::string(kCancelled));
      if (skip_selected(skipped, paths[i], targets[i], save_to_dir)) continue;
      CHECK_OK(builtin_sftp_download_path(run.builtin(*session, c, i, total), paths[i], targets[i].string(), skipped));
    }
    return skipped.outcome();
  }
  if (route.kind == RouteKind::ExternalSftp) {
    const auto targets = BQ_TRY(download_targets(paths, save_to_dir, base_path, "prefix not found"));
    for (std::uint32_t i = 0; i < total; ++i) {
      if (run.cancelled()) return std::unexpected(std::string(kCancelled));
      if (skip_selected(skipped, paths[i], targets[i], save_to_dir)) continue;
      CHECK_OK(sftp_download_dir_recursive(run.external(i, total), paths[i], targets[i].string(), skipped));
    }
    return skipped.outcome();
  }
  base::diag("sftp_download_items_impl", fmt::format("START: {} files", total));
  const auto targets = BQ_TRY(download_targets(paths, save_to_dir, base_path, "strip_prefix failed: prefix not found"));
  for (std::uint32_t i = 0; i < total; ++i) {
    if (run.cancelled()) return std::unexpected(std::string(kCancelled));
    if (skip_selected(skipped, paths[i], targets[i], save_to_dir)) continue;
    base::diag("sftp_download_items_impl", fmt::format("File {}/{}: {}", i + 1, total, paths[i]));
    CHECK_OK(scp_download_entry(run, paths[i], targets[i], i, total));
  }
  base::diag("sftp_download_items_impl", "COMPLETE");
  return skipped.outcome();
}

// One file with scp, without progress: staged in a private folder beside `local`, placed only when
// scp ended with 0.
Result sftp_download_file_impl(const Run& run, const std::string& host, const std::string& remote, const std::string& local) {
  const fs::path target(absolute_local(local));
  Staging staging;
  const auto stage = BQ_TRY(staging.make(target.has_parent_path() ? target.parent_path() : fs::path(".")));
  const fs::path staged = stage / "file";
  const auto cmd = BQ_TRY(scp_download_command(host, remote, staged.string(), false));
  auto r = run_pane_child(cmd, run.child());
  if (!r && r.error() == kCancelled) return std::unexpected(r.error());
  if (!r) return std::unexpected(fmt::format("Failed to execute scp download: {}", r.error()));
  if (!r->ok) return std::unexpected(fmt::format("SCP download failed: {}", base::decode_lossy(r->err)));
  if (run.cancelled()) return std::unexpected(std::string(kCancelled));
  return move_into_place(staged, target);
}

Result download_file(Run& run, lib::CallContext& c, const std::string& remote, const std::string& save_to) {
  const auto route = BQ_TRY(choose(run, c));
  if (route.kind == RouteKind::Wsl) return wsl_copy_download(remote, save_to, run.child());
  if (route.kind == RouteKind::Local) return local_copy_file(remote, save_to, run.flag());
  if (route.kind == RouteKind::BuiltinSftp) {
    const auto session = BQ_TRY(builtin_session(run, c));
    return builtin_sftp_download_path(run.builtin(*session, c, 0, 1), remote, save_to);
  }
  if (route.kind == RouteKind::ExternalSftp) return sftp_download_file_with_progress(run.external(0, 1), remote, save_to);
  return sftp_download_file_impl(run, *run.host, remote, save_to);
}

// ----- uploads -----

std::expected<std::string, std::string> item_name(const std::string& local_path) {
  auto name = fs::path(local_path).lexically_normal().filename().string();
  if (name.empty()) name = fs::path(local_path).lexically_normal().parent_path().filename().string();
  if (name.empty() || name == ".." || name == "." || base::decode_lossy(name) != name)
    return std::unexpected("Invalid local path");
  return name;
}

std::string trim_join(std::string dir, const std::string& name) {
  while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
  return dir == "/" ? "/" + name : dir + "/" + name;
}

Result wsl_upload_dir(const Run& run, const std::string& local, std::string target) {
  while (target.size() > 1 && target.ends_with('/')) target.pop_back();
  return wsl_copy_tree(local, target,
                       {{"Failed to copy directory to WSL: {}", "WSL cp -r upload failed: {}"},
                        {"Failed to copy file to WSL: {}", "WSL cp upload failed: {}"},
                        false,
                        run.child()});
}

struct PendingScpUpload {
  std::string local_path;
  std::uint32_t file_index = 0;
  std::string target_path;
};

// Up to `n` scp runs at once; a pending file does not start after a cancel. Every file is tried;
// the answer is the error of the failure that ended first.
Result scp_parallel(Run& run, const std::vector<PendingScpUpload>& pending, std::uint32_t total, std::size_t n) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;  // guards first_error and skipped
  std::optional<std::string> first_error;
  bool skipped = false;
  auto worker = [&] {
    for (auto i = next++; i < pending.size(); i = next++) {
      if (run.cancelled()) {
        std::lock_guard lock(mutex);
        skipped = true;
        continue;
      }
      const auto& p = pending[i];
      auto r = scp_upload_file(run.scp(p.file_index, total), absolute_local(p.local_path), p.target_path);
      if (!r) {
        std::lock_guard lock(mutex);
        if (!first_error) first_error = r.error();
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    for (std::size_t k = 0; k < std::min(n, pending.size()); ++k) workers.emplace_back(worker);
  }
  if (first_error) return std::unexpected(*first_error);
  if (skipped || run.cancelled()) return std::unexpected(std::string(kCancelled));
  return {};
}

Result upload_items(Run& run, lib::CallContext& c, const std::vector<std::string>& locals, const std::string& remote_dir) {
  const auto total = static_cast<std::uint32_t>(locals.size());
  if (!run.target.side) {
    // A pane no file command serves is named once the first item's name is judged; nothing to send is no error.
    if (total == 0) return {};
    if (run.cancelled()) return std::unexpected(std::string(kCancelled));
    (void)BQ_TRY(item_name(locals[0]));
    return std::unexpected(unknown_pane_error(run.target));
  }
  const auto route = BQ_TRY(choose(run, c));
  if (route.kind == RouteKind::BuiltinSftp) {
    const auto session = BQ_TRY(builtin_session(run, c));
    for (std::uint32_t i = 0; i < total; ++i) {
      if (run.cancelled()) return std::unexpected(std::string(kCancelled));
      const auto name = BQ_TRY(item_name(locals[i]));
      CHECK_OK(builtin_sftp_upload_path(run.builtin(*session, c, i, total), locals[i], trim_join(remote_dir, name)));
    }
    return {};
  }
  if (route.kind == RouteKind::ExternalSftp) {
    for (std::uint32_t i = 0; i < total; ++i) {
      if (run.cancelled()) return std::unexpected(std::string(kCancelled));
      const auto name = BQ_TRY(item_name(locals[i]));
      CHECK_OK(sftp_upload_dir_recursive(run.external(i, total), locals[i], join_remote(remote_dir, name)));
    }
    return {};
  }
  const bool local = route.kind == RouteKind::Local, wsl = route.kind == RouteKind::Wsl;
  const auto n = local || wsl ? 1 : max_parallel(c);
  std::vector<PendingScpUpload> pending;
  for (std::uint32_t i = 0; i < total; ++i) {
    if (run.cancelled()) return std::unexpected(std::string(kCancelled));
    const auto& local_path = locals[i];
    const auto name = BQ_TRY(item_name(local_path));
    const auto target = trim_join(remote_dir, name);
    if (is_dir(local_path)) {
      if (wsl) CHECK_OK(wsl_upload_dir(run, local_path, target));
      else if (local) CHECK_OK(copy_dir_into(local_path, target, run.flag()));
      else CHECK_OK(scp_upload_tree(run.scp(i, total), absolute_local(local_path), target));
    } else if (wsl) {
      CHECK_OK(wsl_copy_upload(local_path, target, run.child()));
    } else if (local) {
      CHECK_OK(local_copy_file(local_path, target, run.flag()));
    } else {
      pending.push_back({local_path, i, target});
    }
  }
  if (pending.empty()) return {};
  return scp_parallel(run, pending, total, n);
}

// One file to a full target path. On the SFTP route the file arrives under a partial name.
Result upload_one(Run& run, lib::CallContext& c, const std::string& local, const std::string& remote) {
  const auto route = BQ_TRY(choose(run, c));
  if (route.kind == RouteKind::Wsl) return wsl_copy_upload(local, remote, run.child());
  if (route.kind == RouteKind::Local) return local_copy_file(local, remote, run.flag());
  if (route.kind == RouteKind::BuiltinSftp) {
    const auto session = BQ_TRY(builtin_session(run, c));
    return builtin_sftp_upload_path(run.builtin(*session, c, 0, 1), local, remote);
  }
  if (route.kind == RouteKind::ExternalSftp) return sftp_upload_file_with_progress(run.external(0, 1), local, remote);
  return scp_upload_file(run.scp(0, 1), absolute_local(local), remote);
}

// Only a copy the file manager opened itself may go back: otherwise any page call could send any
// local file (a private key) to a host. Someone else's change of the remote file is overwritten only
// when the page says so (`force`). A sent copy becomes the baseline of its later edits.
Result upload_opened(Run& run, lib::CallContext& c, const std::string& temp, const std::string& remote, bool force) {
  const auto opened = c.shared_state<OpenedCopies>();
  struct stat st {};
  if (!opened || !opened->is_opened_copy(temp) || ::stat(temp.c_str(), &st) != 0) {
    return std::unexpected(fmt::format("Temporary file not found: {}", temp));
  }
  if (!force) CHECK_OK(opened->check_remote_unchanged(temp, c));
  auto sent = upload_one(run, c, temp, remote);
  if (sent) {
    opened->mark_sent(temp);
    opened->record_remote(temp, c);
  }
  return sent;
}

// Every command ends its run the same way: a cancel of the run wins over what the route said.
template <class F>
lib::CommandResult transfer(const lib::Args& a, lib::CallContext& c, F&& body) {
  Run run(a, c);
  auto r = body(run);
  run.progress.close();
  if (run.cancelled()) return lib::fail(std::string(kCancelled));
  return lib::from(std::move(r));
}

}  // namespace

std::expected<std::shared_ptr<sftp::BuiltinSftpSession>, std::string> pane_builtin_session(lib::CallContext& c,
                                                                                         std::uint32_t pane_id,
                                                                                         const std::string& host) {
  auto broker = c.shared_state<connection_backend::PromptBroker>();
  if (!broker) return std::unexpected(std::string("The built-in SFTP route needs the application's prompt broker"));
  const auto settings = c.shared_state<settings::SettingsState>();
  return sftp::pane_builtin_sftp_session({c.events(), *broker, settings.get(), pane_id, host});
}

Result builtin_sftp_fetch_file(lib::CallContext& c, std::uint32_t pane_id, const std::string& host,
                               const std::string& remote, const std::string& local_path) {
  const auto session = BQ_TRY(pane_builtin_session(c, pane_id, host));
  ProgressReporter progress(&c.events());
  auto r = builtin_sftp_download_path({*session, c.state<connection_backend::BuiltinSftp>().cancel_flags, progress, pane_id, 0, 1},
                                      remote, local_path);
  progress.close();
  return r;
}

Result external_sftp_fetch_file(lib::CallContext& c, std::uint32_t pane_id, const std::string& host,
                                const std::string& remote, const std::string& local_path) {
  sftp::CancelFlagScope cancel(c.state<connection_backend::BuiltinSftp>().cancel_flags, pane_id);
  ProgressReporter progress(&c.events());
  auto r = sftp_download_file_with_progress({external_sftp_connections(), progress, &cancel.flag(), host, pane_id, 0, 1},
                                            remote, local_path);
  progress.close();
  return r;
}

void register_commands(lib::CommandTable& t) {
  using A = lib::ArgType;
  using lib::Mode;
  t.add({"filer_download_file", Mode::Async, routed_args({{"remotePath", A::Text}, {"saveTo", A::Text}}), kRemoteStates,
         [](const lib::Args& a, lib::CallContext& c) {
           return transfer(a, c, [&](Run& run) { return download_file(run, c, a.text("remotePath"), a.text("saveTo")); });
         }});
  t.add({"filer_download_items", Mode::Async,
         routed_args({{"remotePaths", A::TextList}, {"saveToDir", A::Text}, {"basePath", A::Text}}), kRemoteStates,
         [](const lib::Args& a, lib::CallContext& c) {
           return transfer(a, c, [&](Run& run) {
             return download_items(run, c, *a.opt_texts("remotePaths"), a.text("saveToDir"), a.text("basePath"));
           });
         }});
  t.add({"filer_upload_file", Mode::Async, routed_args({{"localPath", A::Text}, {"remotePath", A::Text}}), kRemoteStates,
         [](const lib::Args& a, lib::CallContext& c) {
           return transfer(a, c, [&](Run& run) { return upload_one(run, c, a.text("localPath"), a.text("remotePath")); });
         }});
  t.add({"filer_upload_items", Mode::Async, routed_args({{"localPaths", A::TextList}, {"remoteDir", A::Text}}), kRemoteStates,
         [](const lib::Args& a, lib::CallContext& c) {
           return transfer(a, c,
                           [&](Run& run) { return upload_items(run, c, *a.opt_texts("localPaths"), a.text("remoteDir")); });
         }});
  t.add({"filer_upload_opened_file", Mode::Async,
         routed_args({{"tempPath", A::Text}, {"remotePath", A::Text}, {"force", A::BoolOrNull}}), kRemoteStates,
         [](const lib::Args& a, lib::CallContext& c) {
           return transfer(a, c, [&](Run& run) {
             return upload_opened(run, c, a.text("tempPath"), a.text("remotePath"), a.flag("force"));
           });
         }});
  t.add({"cancel_transfer", Mode::Async, {{"paneId", A::U32}}, {"builtinSftp"},
         [](const lib::Args& a, lib::CallContext& c) {
           return lib::from(cancel_transfer(a.u32("paneId"), c.state<connection_backend::BuiltinSftp>().cancel_flags));
         }});
}

}  // namespace bq::transfer

#include "transfer/commands.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/stand_in_name.hpp"
#include "base/try.hpp"
#include "connection_backend/prompt/api.hpp"
#include "connection_backend/sftp/api.hpp"
#include "settings/api.hpp"
#include "transfer/api.hpp"
#include "transfer/builtin_sftp_transfer.hpp"
#include "transfer/cancel_transfer.hpp"
#include "transfer/external_sftp_transfer.hpp"
#include "transfer/file_route.hpp"
#include "transfer/route_items.hpp"

namespace bq::transfer {
namespace {

// The paths of one call as the page sent them, each whole or in a list: one that holds U+FFFD stands
// for a name the listing could not show, and would fetch, send or open some other file.
using Paths = std::initializer_list<std::variant<std::string, std::vector<std::string>>>;
Result check_paths(Paths paths) {
  for (const auto& p : paths) {
    if (const auto* one = std::get_if<std::string>(&p)) CHECK_OK(base::check_operand(*one));
    else for (const auto& each : std::get<std::vector<std::string>>(p)) CHECK_OK(base::check_operand(each));
  }
  return {};
}

// Partial files that a killed transfer of an earlier run left in the local folder this one writes
// into go first.
void sweep_local_partials(lib::CallContext& c, const std::string& dir) {
  if (const auto partials = c.shared_state<LocalPartials>()) partials->sweep(dir.empty() ? std::string(".") : dir);
}
std::string parent_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }
// An upload whose pane is this machine (or its WSL-style shell) writes here.
bool writes_here(const PaneTarget& t) { return t.side && *t.side != PaneSide::Remote; }

// A pane no file command serves is named once the first item's name is judged; nothing to send is no error.
Result upload_items(TransferRun& run, const std::vector<std::string>& locals, const std::string& remote_dir) {
  CHECK_OK(check_paths({locals, remote_dir}));
  if (!run.target.side) {
    if (locals.empty()) return {};
    if (run.cancelled()) return std::unexpected(std::string(kCancelled));
    (void)BQ_TRY(item_name(locals[0]));
    return std::unexpected(unknown_pane_error(run.target));
  }
  if (writes_here(run.target)) sweep_local_partials(run.call, remote_dir);
  const auto route = BQ_TRY(open_file_route(run));
  return route->upload_items(locals, remote_dir);
}

// Only a copy the file manager opened itself may go back: otherwise any page call could send any
// local file (a private key) to a host. Someone else's change of the remote file is overwritten only
// when the page says so (`force`). A sent copy becomes the baseline of its later edits.
Result upload_opened(TransferRun& run, const std::string& temp, const std::string& remote, bool force) {
  CHECK_OK(check_paths({temp, remote}));
  auto& c = run.call;
  const auto opened = c.shared_state<OpenedCopies>();
  struct stat st {};
  if (!opened || !opened->is_opened_copy(temp) || ::stat(temp.c_str(), &st) != 0) {
    return std::unexpected(fmt::format("Temporary file not found: {}", temp));
  }
  if (!force) CHECK_OK(opened->check_remote_unchanged(temp, c));
  const auto route = BQ_TRY(open_file_route(run));
  auto sent = route->upload_file(temp, remote);
  if (sent) {
    opened->mark_sent(temp);
    opened->record_remote(temp, c);
  }
  return sent;
}

// Every command ends its run the same way: a cancel of the run wins over what the route said.
template <class F>
lib::CommandResult transfer(const lib::Args& a, lib::CallContext& c, F&& body) {
  TransferRun run(a, c);
  auto r = body(run);
  run.progress.close();
  if (run.cancelled()) return lib::fail(std::string(kCancelled));
  // A file an earlier write left in part is told first, also when this command did its own work.
  if (!run.left_in_part.empty()) {
    auto words = run.left_in_part;
    if (!r) words.push_back(r.error());
    return lib::fail(fmt::format("{}", fmt::join(words, "\n")));
  }
  return lib::from(std::move(r));
}

// A command whose whole work is one operation of its pane's route, on the given paths.
template <class Op>
lib::CommandResult on_route(const lib::Args& a, lib::CallContext& c, Paths paths, Op&& op) {
  return transfer(a, c, [&](TransferRun& run) -> Result {
    CHECK_OK(check_paths(paths));
    const auto route = BQ_TRY(open_file_route(run));
    return op(*route);
  });
}

}  // namespace

std::expected<std::shared_ptr<sftp::BuiltinSftpSession>, std::string> pane_builtin_session(lib::CallContext& c,
                                                                                         std::uint32_t pane_id,
                                                                                         const std::string& host) {
  auto broker = c.shared_state<connection_backend::PromptBroker>();
  if (!broker) return std::unexpected(std::string("The built-in SFTP route needs the application's prompt broker"));
  const auto settings = c.shared_state<settings::SettingsState>();
  return sftp::pane_builtin_sftp_session(c.state<connection_backend::BuiltinSftp>().sessions,
                                         {c.events(), *broker, settings.get(), pane_id, host});
}

Result builtin_sftp_fetch_file(lib::CallContext& c, std::uint32_t pane_id, const std::string& host,
                               const std::string& remote, const std::string& local_path) {
  const auto session = BQ_TRY(pane_builtin_session(c, pane_id, host));
  ProgressReporter progress(&c.events(), c.state<ProgressThrottle>());
  auto r = builtin_sftp_download_path({*session, c.state<connection_backend::BuiltinSftp>().cancel_flags, progress, pane_id, 0, 1},
                                      remote, local_path);
  progress.close();
  return r;
}

Result external_sftp_fetch_file(lib::CallContext& c, std::uint32_t pane_id, const std::string& host,
                                const std::string& remote, const std::string& local_path) {
  sftp::CancelFlagScope cancel(c.state<connection_backend::BuiltinSftp>().cancel_flags, pane_id);
  ProgressReporter progress(&c.events(), c.state<ProgressThrottle>());
  auto r = sftp_download_file_with_progress({c.state<ExternalSftpConnections>(), progress, &cancel.flag(), host, pane_id, 0, 1},
                                            remote, local_path);
  progress.close();
  return r;
}

void register_commands(lib::CommandTable& t) {
  using A = lib::ArgType;
  using lib::Mode;
  t.add({"filer_download_file", Mode::Async, routed_args({{"remotePath", A::Text}, {"saveTo", A::Text}}), kRemoteStates,
         [](const lib::Args& a, lib::CallContext& c) {
           const auto remote = a.text("remotePath"), save_to = a.text("saveTo");
           sweep_local_partials(c, parent_of(save_to));
           return on_route(a, c, {remote, save_to}, [&](FileRoute& r) { return r.download_file(remote, save_to); });
         }});
  t.add({"filer_download_items", Mode::Async,
         routed_args({{"remotePaths", A::TextList}, {"saveToDir", A::Text}, {"basePath", A::Text}}), kRemoteStates,
         [](const lib::Args& a, lib::CallContext& c) {
           const auto remotes = *a.opt_texts("remotePaths");
           const auto save_to = a.text("saveToDir"), base = a.text("basePath");
           sweep_local_partials(c, save_to);
           return on_route(a, c, {remotes, save_to, base}, [&](FileRoute& r) { return r.download_items(remotes, save_to, base); });
         }});
  t.add({"filer_upload_file", Mode::Async, routed_args({{"localPath", A::Text}, {"remotePath", A::Text}}), kRemoteStates,
         [](const lib::Args& a, lib::CallContext& c) {
           const auto local = a.text("localPath"), remote = a.text("remotePath");
           if (writes_here(read_pane_target(a))) sweep_local_partials(c, parent_of(remote));
           return on_route(a, c, {local, remote}, [&](FileRoute& r) { return r.upload_file(local, remote); });
         }});
  t.add({"filer_upload_items", Mode::Async, routed_args({{"localPaths", A::TextList}, {"remoteDir", A::Text}}), kRemoteStates,
         [](const lib::Args& a, lib::CallContext& c) {
           return transfer(a, c, [&](TransferRun& run) { return upload_items(run, *a.opt_texts("localPaths"), a.text("remoteDir")); });
         }});
  t.add({"filer_upload_opened_file", Mode::Async,
         routed_args({{"tempPath", A::Text}, {"remotePath", A::Text}, {"force", A::BoolOrNull}}), kRemoteStates,
         [](const lib::Args& a, lib::CallContext& c) {
           return transfer(a, c, [&](TransferRun& run) {
             return upload_opened(run, a.text("tempPath"), a.text("remotePath"), a.flag("force"));
           });
         }});
  t.add({"cancel_transfer", Mode::Async, {{"paneId", A::U32}}, {"builtinSftp"},
         [](const lib::Args& a, lib::CallContext& c) {
           return lib::from(cancel_transfer(a.u32("paneId"), c.state<connection_backend::BuiltinSftp>().cancel_flags,
                                            c.state<TransferRegistry>(), c.state<ExternalSftpConnections>()));
         }});
}

}  // namespace bq::transfer

/*
 * Turns named calls with untyped arguments into file pane operations, and their outcomes into JSON
 * or an error. register_commands ties a name, its argument keys and the states it needs to a
 * handler. A handler reads its arguments, builds a pane target where one is needed, and calls the
 * filer function that does the work. Handlers that act on a pane hold a PaneWork object across the
 * call and pass the outcome through its answer(). The backend setting travels as a callable, so it
 * is read when the operation asks for it.
 */
#include "filer/commands.hpp"

#include "filer/conflict_checks.hpp"
#include "filer/download_placement.hpp"
#include "filer/entry_commands.hpp"
#include "filer/list_dir.hpp"
#include "filer/open_file.hpp"
#include "filer/paste_items.hpp"
#include "filer/pickers.hpp"
#include "filer/probes.hpp"
#include "filer/work_stop.hpp"
#include "json/api.hpp"
#include "settings/api.hpp"
#include "transfer/api.hpp"

namespace bq::filer {
namespace {

using lib::Args;
using lib::CallContext;
using lib::CommandResult;

// The backend setting, copied under the settings lock and released at once.
BackendReader backend_reader(CallContext& ctx) {
  // The reader holds ctx by reference, so it must not be kept past the end of the call. Nothing is
  // read here; the setting is fetched anew on each invocation.
  return [&ctx] { return transfer::read_backend(ctx); };
}

// Does by hand what pane_command does, because a listing needs json::to_json for its rows and
// passes no cancel wording to answer().
CommandResult list_dir(const Args& a, CallContext& ctx) {
  const auto target = transfer::read_pane_target(a);
  // Must be constructed before the operation starts and stay in scope until its result is in,
  // since the listing below is the work it stands for.
  const PaneWork work(target, &ctx);
  auto listing = work.answer(filer_list_dir(target, a.text("path"), backend_reader(ctx), &ctx));
  if (!listing) return lib::fail(std::move(listing).error());
  return json::to_json(*listing);
}

// Has no pane id to give, so the target is built from the two type texts and an optional host,
// with nullopt in the id's place.
CommandResult host_mac_address(const Args& a, CallContext&) {
  return lib::from(get_host_mac_address(transfer::read_pane_target(std::nullopt, a.text("paneType"), a.text("shellType"), a.opt_text("host"))));
}

CommandResult wsl_path(const Args&, CallContext&) { return lib::from(get_wsl_path()); }

// Checks a host by name without a pane, so there is no PaneWork here and no target to read.
CommandResult verify_host(const Args& a, CallContext& ctx) {
  return lib::from(verify_ssh_host_connection(a.text("host"), backend_reader(ctx)));
}

// A command of a pane, run as the pane's work: its cancel or its close ends it (`what` names the
// command's cancel sentence).
template <class Body>
CommandResult pane_command(const Args& a, CallContext& ctx, std::string_view what, Body body) {
  const auto target = transfer::read_pane_target(a);
  const PaneWork work(target, &ctx);
  // The body runs to its end while the arguments are being evaluated; answer() then sees a
  // finished result. `work` therefore has to be declared above this line, not made within it.
  return lib::from(work.answer(body(target, backend_reader(ctx)), what));
}

CommandResult mkdir(const Args& a, CallContext& ctx) {
  // Capturing by reference is sound here because pane_command calls the body before it returns and
  // does not store it. The same holds for the handlers below.
  return pane_command(a, ctx, "Transfer", [&](const PaneTarget& t, const BackendReader& b) {
    return filer_mkdir(t, a.text("path"), a.text("name"), b, &ctx);
  });
}

CommandResult touch(const Args& a, CallContext& ctx) {
  return pane_command(a, ctx, "Transfer", [&](const PaneTarget& t, const BackendReader& b) {
    return filer_touch(t, a.text("path"), a.text("name"), b, &ctx);
  });
}

CommandResult remove(const Args& a, CallContext& ctx) {
  // "Delete" changes the cancel wording alone. The stop signal for the removal is built inside
  // filer_delete from this same target and context, which is why both are passed on.
  return pane_command(a, ctx, "Delete", [&](const PaneTarget& t, const BackendReader& b) { return filer_delete(t, a.text("path"), b, &ctx); });
}

CommandResult rename(const Args& a, CallContext& ctx) {
  return pane_command(a, ctx, "Transfer", [&](const PaneTarget& t, const BackendReader& b) {
    return filer_rename(t, a.text("path"), a.text("oldName"), a.text("newName"), b, &ctx);
  });
}

CommandResult chmod(const Args& a, CallContext& ctx) {
  return pane_command(a, ctx, "Transfer", [&](const PaneTarget& t, const BackendReader& b) {
    // Mode and owner stay optional all the way down, so that a null mode can mean "leave the bits
    // alone" and is not confused with an empty text.
    return filer_chmod(t, a.text("path"), a.opt_text("mode"), a.opt_text("owner"), b, &ctx);
  });
}

CommandResult open_file(const Args& a, CallContext& ctx) {
  return pane_command(a, ctx, "Transfer", [&](const PaneTarget& t, const BackendReader& b) {
    // The watcher is taken from the context's state, not created for this call.
    return filer_open_file(ctx.state<OpenFileWatcher>(), t, a.text("remotePath"), b, &ctx);
  });
}

CommandResult copy_items(const Args& a, CallContext& ctx) {
  return pane_command(a, ctx, "Copy", [&](const PaneTarget& t, const BackendReader& b) {
    return filer_copy_items(t, a.texts("srcPaths"), a.text("destDir"), b, &ctx);
  });
}

CommandResult move_items(const Args& a, CallContext& ctx) {
  return pane_command(a, ctx, "Move", [&](const PaneTarget& t, const BackendReader& b) {
    return filer_move_items(t, a.texts("srcPaths"), a.text("destDir"), b, &ctx);
  });
}

CommandResult upload_file_check(const Args& a, CallContext& ctx) {
  return pane_command(a, ctx, "Transfer", [&](const PaneTarget& t, const BackendReader& b) {
    return check_existing_upload_file(t, a.text("remotePath"), b, &ctx);
  });
}

CommandResult upload_items_check(const Args& a, CallContext& ctx) {
  return pane_command(a, ctx, "Transfer", [&](const PaneTarget& t, const BackendReader& b) {
    return check_existing_upload_items(t, a.texts("localPaths"), a.text("remoteDir"), b, &ctx);
  });
}

CommandResult copy_items_check(const Args& a, CallContext& ctx) {
  return pane_command(a, ctx, "Transfer", [&](const PaneTarget& t, const BackendReader& b) {
    return check_existing_copy_items(t, a.texts("srcPaths"), a.text("destDir"), b, &ctx);
  });
}

CommandResult download_files_check(const Args& a, CallContext&) {
  // The targets are local paths, so no pane, route or context is involved. An empty list is the
  // answer when nothing is in the way.
  return Json(check_existing_download_files(a.texts("remotePaths"), a.text("saveToDir"), a.text("basePath")));
}

// A picker answers its path (or paths), null when the dialog was cancelled, or its failure.
template <class T>
CommandResult picked(const Picked<T>& answer) {
  // There are two layers to unwrap: the outer one holds a failure, the inner one is empty after a
  // cancelled dialog. A cancel is thus a successful null, not an error.
  if (!answer) return std::unexpected(Json(answer.error()));
  return *answer ? Json(**answer) : Json(nullptr);
}

}  // namespace

// The keys listed in a row must match the ones its handler reads by name, and the value type must
// match the accessor: Text for text(), TextOrNull for opt_text(), TextList for texts(). Change a
// key in both places together.
void register_commands(lib::CommandTable& t) {
  using A = lib::ArgType;
  using lib::Mode, transfer::check_args, transfer::routed_args, transfer::kRemoteStates;
  // routed_args goes with handlers that call read_pane_target on the same arguments, here list_dir
  // directly and the following ones through pane_command.
  t.add({"filer_list_dir", Mode::Async, routed_args({{"path", A::Text}}), kRemoteStates, list_dir});
  t.add({"filer_mkdir", Mode::Async, routed_args({{"path", A::Text}, {"name", A::Text}}), kRemoteStates, mkdir});
  t.add({"filer_touch", Mode::Async, routed_args({{"path", A::Text}, {"name", A::Text}}), kRemoteStates, touch});
  t.add({"filer_rename", Mode::Async, routed_args({{"path", A::Text}, {"oldName", A::Text}, {"newName", A::Text}}), kRemoteStates, rename});
  t.add({"filer_delete", Mode::Async, routed_args({{"path", A::Text}}), kRemoteStates, remove});
  t.add({"filer_chmod", Mode::Async, routed_args({{"path", A::Text}, {"mode", A::TextOrNull}, {"owner", A::TextOrNull}}), kRemoteStates, chmod});
  t.add({"filer_copy_items", Mode::Async, routed_args({{"srcPaths", A::TextList}, {"destDir", A::Text}}), kRemoteStates, copy_items});
  t.add({"filer_move_items", Mode::Async, routed_args({{"srcPaths", A::TextList}, {"destDir", A::Text}}), kRemoteStates, move_items});
  // The conflict checks read their own keys before the pane's.
  t.add({"check_existing_copy_items", Mode::Async, check_args({{"srcPaths", A::TextList}, {"destDir", A::Text}}), kRemoteStates,
         copy_items_check});
  t.add({"check_existing_upload_file", Mode::Async, check_args({{"localPath", A::Text}, {"remotePath", A::Text}}), kRemoteStates,
         upload_file_check});
  t.add({"check_existing_upload_items", Mode::Async, check_args({{"localPaths", A::TextList}, {"remoteDir", A::Text}}), kRemoteStates,
         upload_items_check});
  // Takes a plain argument list and no states, since its handler reads just these three keys and
  // ignores the context.
  t.add({"check_existing_download_files", Mode::Sync,
         {{"remotePaths", A::TextList}, {"saveToDir", A::Text}, {"basePath", A::Text}}, {}, download_files_check});

  t.add({"filer_open_file", Mode::Async, routed_args({{"remotePath", A::Text}}), {"settingsState", "builtinSftp", "promptBroker", "app"},
         open_file});

  // The pickers need the app alone. Small lambdas suffice, because picked() already maps the three
  // possible outcomes.
  t.add({"filer_pick_download_dir", Mode::Async, {}, {"app"},
         [](const Args&, CallContext& ctx) { return picked(pick_download_dir(ctx.app())); }});
  t.add({"filer_pick_file_to_download", Mode::Async, {{"defaultPath", A::Text}}, {"app"},
         [](const Args& a, CallContext& ctx) { return picked(pick_file_to_download(ctx.app(), a.text("defaultPath"))); }});
  t.add({"filer_pick_file_to_upload", Mode::Async, {}, {"app"},
         [](const Args&, CallContext& ctx) { return picked(pick_file_to_upload(ctx.app())); }});
  t.add({"filer_pick_files_to_upload", Mode::Async, {}, {"app"},
         [](const Args&, CallContext& ctx) { return picked(pick_files_to_upload(ctx.app())); }});
  t.add({"filer_pick_folder_to_upload", Mode::Async, {}, {"app"},
         [](const Args&, CallContext& ctx) { return picked(pick_folder_to_upload(ctx.app())); }});

  t.add({"get_host_mac_address", Mode::Async, {{"paneType", A::Text}, {"shellType", A::Text}, {"host", A::TextOrNull}}, {}, host_mac_address});
  t.add({"get_wsl_path", Mode::Async, {{"distribution", A::TextOrNull}}, {}, wsl_path});
  // Needs settingsState although it has no pane, because its handler hands over a reader of the
  // backend setting.
  t.add({"verify_ssh_host_connection", Mode::Async, {{"host", A::Text}}, {"settingsState"}, verify_host});
}

}  // namespace bq::filer

#include "transfer/scp_upload.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/one_line.hpp"
#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "platform/openssh_env.hpp"
#include "platform/spawn.hpp"
#include "transfer/child_failure.hpp"
#include "transfer/copy_sizes.hpp"
#include "transfer/dangling_links.hpp"
#include "transfer/local_copy.hpp"
#include "transfer/local_steps.hpp"
#include "transfer/openssh_command.hpp"
#include "transfer/scp_runner.hpp"
#include "transfer/transfer_paths.hpp"
#include "transfer/remote_fill.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;
using Result = std::expected<void, std::string>;

// A remote step that hangs (a host that never answers) is ended, not waited for forever; nobody is
// there to answer a question.
const platform::RunOptions kStep{.time_limit = std::chrono::seconds(60), .env = platform::no_askpass_env()};

// The fill of a file written over takes as long as the host's disk needs: it runs while it reports
// its blocks, and is ended only after this long without a word (or by a cancel).
std::chrono::milliseconds fill_silence_limit() {
  // Tests give a short limit, to show on a small file what a slow disk shows on a large one.
  static const auto limit = [] {
    const char* test = std::getenv("BRISQUEL_TEST_FILL_SILENCE_MS");
    const long ms = test ? std::strtol(test, nullptr, 10) : 0;
    return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(*kStep.time_limit);
  }();
  return limit;
}

constexpr std::string_view kCancelledText = "Transfer cancelled";
std::unexpected<std::string> cancelled() { return std::unexpected(std::string(kCancelledText)); }
bool is_cancelled(const ScpUploadRun& run) { return run.cancel && run.cancel->load(); }

struct Ran {
  bool ok = false;
  int code = -1;  // the exit code; -1 when it did not run to an exit
  std::string err;
  std::string out;
};

// A step that only looks or prepares ends at `stop` (the command's cancel flag); the move into place
// and the removal of a stage run without it, so a cancel never leaves them half done. The fill of a
// file written over (`options` with a silence limit) ends at a cancel too, and says so.
Ran run_remote(const std::string& host, std::string script, const std::atomic<bool>* stop = nullptr,
               platform::RunOptions options = kStep) {
  auto argv = remote_script_command(host, std::move(script));
  if (!argv) return {false, -1, argv.error()};
  options.stop = stop;
  auto r = platform::run_capture(*argv, options);
  if (!r) return {false, -1, r.error()};
  const auto limit = options.silence_limit ? *options.silence_limit : *options.time_limit;
  Ran ran{r->ok(), r->timed_out || r->status.signal != 0 ? -1 : r->status.code,
          r->ok() ? base::decode_lossy(r->err) : child_failure_text(*r, limit), base::decode_lossy(r->out)};
  if (r->stopped) ran.err = std::string(kCancelledText);
  return ran;
}

// What scp left in the stage against what it was given: scp has exited 0 with a file cut short.
// A host that cannot tell its sizes leaves scp's word standing.
Result check_staged(const ScpUploadRun& run, const std::string& stage, const FileSizes& want, const std::string& local) {
  const auto got = remote_sizes_if_answered(run.host, stage, "entry", run.cancel);
  if (is_cancelled(run)) return cancelled();
  if (!got) return {};
  return check_copy(want, *got, fs::path(local).filename().string());
}

// Where the stage keeps the identity decided on, for a fill finished later from a kept copy.
std::string decided_file(const std::string& stage) { return stage + "/decided"; }
// Removes the stage once it is empty but for what it decided.
std::string empty_stage_removal(const std::string& stage) {
  return fmt::format("rm -f -- {} && rmdir -- {}", remote_shell_word(decided_file(stage)), remote_shell_word(stage));
}

struct Stage {
  std::string path;
  std::string decided;  // the identity of the file the upload writes over; empty: none there
};

// What the decision printed after its marker.
std::string decided_in(const std::string& out) {
  const auto at = out.find(kDecidedMarker);
  if (at == std::string::npos) return {};
  const auto from = at + kDecidedMarker.size();
  return out.substr(from, out.find('\n', from) - from);
}

// The private folder beside `target`, made with `mkdir` (which fails on any name that is there),
// and, in the same step, which file a write onto `target` lands in: decided here, before any byte
// is sent, and written into only if it is still that file once the copy is whole.
std::expected<Stage, std::string> make_stage(const ScpUploadRun& run, const std::string& target) {
  Ran made;
  for (int i = 0; i < kPartialNameTries; ++i) {
    const std::string stage = partial_remote_path(target);
    made = run_remote(run.host,
                      fmt::format("mkdir -m 700 -- {} && {{ {}; }}", remote_shell_word(stage),
                                  decide_target_script(remote_shell_word(target))),
                      run.cancel);
    if (made.ok) return Stage{stage, decided_in(made.out)};
    if (is_cancelled(run)) {
      // The folder may have been made before its `ssh` was ended: the next connection removes it.
      if (run.leftovers) run.leftovers->remember(run.host, stage);
      return cancelled();
    }
    if (made.err.find("File exists") == std::string::npos) break;
  }
  return std::unexpected(fmt::format("SCP upload failed: {}", made.err));
}

// Removes the stage after a failure; true once it is gone.
bool drop_stage(const ScpUploadRun& run, const std::string& stage) {
  return run_remote(run.host, "rm -rf -- " + remote_shell_word(stage)).ok;
}

// The fill's failure in words. Once it had begun to change the old bytes, the file is written over
// only in part: the words say so and where the whole new copy is, and `kept` is set (the staged
// copy must stay, for the user to take, and no sweep may remove it).
std::string fill_failure(const Ran& filled, const std::string& target, const std::string& staged, bool& kept) {
  kept = filled.out.find(kFillOverMarker) != std::string::npos;
  if (!kept) return filled.err;
  const auto words = left_in_part_words(target, staged);
  // The script's own words say just that; a fill that was ended (no word for too long, a cancel)
  // gets them here, with the reason.
  if (filled.err.find("the file was written over only in part") != std::string::npos) return words;
  return fmt::format("{} ({})", words, base::message_lines(filled.err));
}

// scp of `local` into the stage, then one remote command moving it over `target`.
Result upload_staged(const ScpUploadRun& run, const std::string& local, const std::string& target, bool folder) {
  if (is_cancelled(run)) return cancelled();
  // The sizes of what is sent, as it is when it is sent.
  const auto want = BQ_TRY(local_file_sizes(local));
  const auto made = BQ_TRY(make_stage(run, target));
  const std::string& stage = made.path;
  // Listed at once: a quit mid-copy leaves it for the next connection to remove.
  HeldTemporary held(run.leftovers, run.host, stage);
  const std::string staged = stage + "/entry";
  bool kept = false;  // the fill began and failed: the staged copy is the only whole new content
  auto done = [&]() -> Result {
    const auto cmd = BQ_TRY(scp_upload_command(run.host, local, staged, folder));
    if (is_cancelled(run)) return cancelled();
    CHECK_OK(run_scp_with_progress(run.progress, cmd, {run.pane_id, run.file_index, run.total_files, local, 0, run.cancel},
                                   run.registry));
    // A cancel that came while scp was being registered did not end it: its bytes stay in the stage.
    if (is_cancelled(run)) return cancelled();
    CHECK_OK(check_staged(run, stage, want, local));
    const auto to = remote_shell_word(target), from = remote_shell_word(staged);
    // `mv` moves into a folder it is given as target; a file must never go there, and a new folder
    // only where nothing is.
    const std::string guard = folder ? fmt::format("if [ -e {0} ] || [ -L {0} ]; then printf '%s: File exists\\n' {0} >&2; exit 1; fi", to)
                                     : fmt::format("if [ -d {0} ]; then printf '%s: Is a directory\\n' {0} >&2; exit 1; fi", to);
    const auto move = fmt::format("mv -f -- {} {}", from, to);
    if (folder) {
      const auto moved = run_remote(run.host, fmt::format("{}; {} && {}", guard, move, empty_stage_removal(stage)));
      if (!moved.ok) return std::unexpected(fmt::format("SCP upload failed: {}", moved.err));
      return {};
    }
    auto fill = kStep;
    fill.time_limit.reset();
    fill.silence_limit = fill_silence_limit();
    const auto place = write_over_script(to, from, move, remote_shell_word(made.decided));
    // The staged copy is whole: the journal of the write, until the file is.
    if (run.leftovers && !made.decided.empty()) run.leftovers->mark_complete(run.host, staged, target, total_size(want), true);
    // What was decided stays beside the copy, for a fill finished later from it.
    const auto keep = fmt::format("printf '%s\\n' {} > {} || exit 1", remote_shell_word(made.decided),
                                  remote_shell_word(decided_file(stage)));
    const auto filled = run_remote(run.host, fmt::format("{}; {}; {} && {}", guard, keep, place, empty_stage_removal(stage)),
                                   run.cancel, fill);
    if (!filled.ok) return std::unexpected(fmt::format("SCP upload failed: {}", fill_failure(filled, target, staged, kept)));
    return {};
  }();
  // A kept copy stays listed, complete: the next connection finishes the fill from it, or says where
  // it is, before its stage goes.
  if (kept) return done;
  if (run.leftovers) run.leftovers->forget(run.host, staged);
  if (done || drop_stage(run, stage)) held.done();
  return done;
}

std::string child(const std::string& dir, const std::string& name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

using DirId = std::pair<dev_t, ino_t>;

// `above`: the local folders entered on the way here, so that a link back up to one is not followed
// again (its files come on that folder's own way); that would never end.
Result upload_tree(const ScpUploadRun& run, const std::string& local, const std::string& target_path,
                   SkippedNames& skipped, std::vector<DirId>& above) {
  if (is_cancelled(run)) return cancelled();
  if (is_dangling_link(local)) {
    skipped.skip_link(local);
    return {};
  }
  struct stat st {};
  if (::stat(local.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return upload_staged(run, local, target_path, false);
  const DirId id{st.st_dev, st.st_ino};
  if (std::ranges::find(above, id) != above.end()) return {};
  std::string target = target_path;
  while (target.size() > 1 && target.ends_with('/')) target.pop_back();
  // `test` reads its one operand as a path whatever it starts with.
  const auto there = run_remote(run.host, "test -d " + remote_shell_word(target), run.cancel);
  if (is_cancelled(run)) return cancelled();
  if (there.code == 1) {
    if (!holds_link_scp_fails_on(local)) return upload_staged(run, local, target, true);
    // `mkdir` fails on any name that is there, as the staged move would.
    const auto made = run_remote(run.host, "mkdir -- " + remote_shell_word(target), run.cancel);
    if (is_cancelled(run)) return cancelled();
    if (!made.ok) return std::unexpected(fmt::format("SCP upload failed: {}", made.err));
  } else if (!there.ok) {
    return std::unexpected(fmt::format("SSH test -d failed: {}", there.err));
  }
  above.push_back(id);
  // A link to a folder is followed as a folder of the tree; a link to a file goes as the file.
  for (const auto& entry : BQ_TRY(folder_entries(local))) {
    CHECK_OK(upload_tree(run, child(local, entry.first), child(target, entry.first), skipped, above));
  }
  above.pop_back();
  return {};
}

}  // namespace

Result scp_upload_file(const ScpUploadRun& run, const std::string& local, const std::string& target) {
  return upload_staged(run, local, target, false);
}

Result scp_upload_tree(const ScpUploadRun& run, const std::string& local, const std::string& target_path,
                       SkippedNames& skipped) {
  std::vector<DirId> above;
  return upload_tree(run, local, target_path, skipped, above);
}

namespace {

// The folder a remote path is in.
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Finishes the fill that a kept copy `e` was made for, from that copy, into the file decided on when
// the upload began (kept in its stage). Nothing: done, the stage gone. Else the words for the user.
std::optional<std::string> finish_kept_fill(const std::string& host, const Leftover& e) {
  const auto stage = folder_of(e.path);
  const auto to = remote_shell_word(e.target), from = remote_shell_word(e.path);
  const auto script = fmt::format(
      "if [ ! -f {0} ]; then echo bq-copy-gone; exit 1; fi; bq_w=$(cat -- {1} 2>/dev/null); {2} && {3}", from,
      remote_shell_word(decided_file(stage)), write_over_script(to, from, "false", "\"$bq_w\""), empty_stage_removal(stage));
  auto fill = kStep;
  fill.time_limit.reset();
  fill.silence_limit = fill_silence_limit();
  const auto filled = run_remote(host, script, nullptr, fill);
  if (filled.ok) return std::nullopt;
  if (filled.out.find("bq-copy-gone") != std::string::npos) {
    return fmt::format("{}: the file was written over only in part, and its new copy {} is gone",
                       base::one_line(e.target), base::one_line(e.path));
  }
  return fmt::format("{} ({})", left_in_part_words(e.target, e.path), base::message_lines(filled.err));
}

}  // namespace

std::vector<std::string> sweep_leftovers_over_ssh(RemoteLeftovers& leftovers, const std::string& host) {
  std::vector<std::string> words;
  std::vector<std::string> kept_stages;  // folders that still hold a kept copy: not removed
  for (const auto& e : leftovers.entries_on(host)) {
    // A copy an SFTP route kept is finished by that route's sweep: it decided on no identity here.
    if (!e.complete || !e.over_shell) continue;
    if (auto said = finish_kept_fill(host, e)) {
      if (said->find("is gone") != std::string::npos) leftovers.forget(host, e.path);
      else kept_stages.push_back(folder_of(e.path));
      words.push_back(std::move(*said));
    } else {
      leftovers.forget(host, e.path);
    }
  }
  for (const auto& e : leftovers.entries_on(host)) {
    if (e.complete || std::ranges::find(kept_stages, e.path) != kept_stages.end()) continue;
    if (run_remote(host, "rm -rf -- " + remote_shell_word(e.path)).ok) leftovers.forget(host, e.path);
  }
  return words;
}

}  // namespace bq::transfer

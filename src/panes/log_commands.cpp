#include "panes/log_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/sys_error.hpp"
#include "base/try.hpp"
#include "panes/api.hpp"
#include "panes/log_export/export_pane_log.hpp"
#include "panes/log_export/save_names.hpp"
#include "panes/log_export/utf8_decoder.hpp"
#include "panes/pane_log_marks.hpp"
#include "platform/unique_fd.hpp"

namespace bq::panes {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> last_save_dir(panes::SavePrefs& prefs) {
  std::lock_guard lock(prefs.mutex);
  return prefs.last_save_dir;
}

// A dialog answer must be a path on this machine; anything else (a URI, a relative name) is refused.
std::expected<fs::path, std::string> local_path(const std::string& answer) {
  const fs::path path(answer);
  if (!path.is_absolute()) return std::unexpected(fmt::format("Unsupported path: {} is not a local file path", answer));
  return path;
}

// A path as text for the page: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::string& path) {
  std::string text;
  Utf8Decoder decoder;
  auto put = [&](char32_t c) { append_utf8(text, c); };
  decoder.feed(path, put);
  decoder.flush(put);
  return text;
}

const std::vector<platform::DialogFilter> kSaveFilters = {
    {"Decoded Log (*.log)", {"log"}},
    {"Decoded Text (*.txt)", {"txt"}},
    {"HTML (*.html)", {"html"}},
    {"Raw ANSI Log (*.raw)", {"raw"}},
};

// The dialogs' titles in the interface language.
struct DialogTitles {
  const char* save_log;
  const char* pick_folder;
};
DialogTitles titles(std::string_view language) {
  if (language == "ja") return {"ターミナルログを保存", "ログの保存先フォルダーを選択"};
  return {"Save Terminal Log", "Select Directory to Save Logs"};
}

// What a saved log says where the pane's log misses output; nothing when it is whole.
std::vector<LogNote> loss_notes(const std::vector<LogLoss>& losses) {
  std::vector<LogNote> notes;
  for (const auto& loss : losses) {
    if (loss.earlier_run) {
      notes.push_back({loss.logged_bytes,
                       fmt::format("[This log is incomplete: output is missing here, after {} bytes of the pane's output. "
                                   "Writing the log failed ({}); what the pane showed from then until the log went on "
                                   "in a later session was not logged.]",
                                   loss.logged_bytes, loss.reason)});
    } else {
      notes.push_back({UINT64_MAX,
                       fmt::format("[This log is incomplete: it stops here, after {} bytes of the pane's output. Writing "
                                   "the log failed ({}); what the pane showed after that was not logged.]",
                                   loss.logged_bytes, loss.reason)});
    }
  }
  return notes;
}

// What a save of a pane's log reads: the pane's own open log (which holds its output also once its
// name is gone), else the file at the log's name; and where the log misses output.
struct SaveSource {
  std::shared_ptr<PaneLog> handle;  // keeps its file open
  platform::UniqueFd opened;
  int fd = -1;  // -1: the log holds nothing
  std::uint64_t size = 0;
  std::vector<LogLoss> losses;
  std::vector<LogWidth> widths;  // how wide the terminal was
  bool none = false;  // no log at all: the pane never had one
};

std::expected<SaveSource, std::string> save_source(AppState& state, std::uint8_t pane_id) {
  const fs::path path = BQ_TRY(flushed_pane_log_path(state, pane_id));
  SaveSource source;
  source.handle = pane_log_handle(state, pane_id);
  if (source.handle) source.losses = source.handle->losses();
  source.widths = source.handle ? source.handle->widths() : kept_log_widths(path);
  if (source.handle && source.handle->file() >= 0) {
    source.fd = source.handle->file();
  } else {
    source.opened = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (source.opened) source.fd = source.opened.get();
    else if (errno != ENOENT) return std::unexpected(base::errno_text(errno));
    // No file: without a handle the pane has no log; with one, its log could not be kept at all.
    else if (source.losses.empty()) source.none = true;
  }
  source.size = inspect_log_file(source.fd).size;
  return source;
}

std::expected<void, std::string> export_source(const SaveSource& source, const fs::path& target, std::string_view format) {
  // The raw form is the log's bytes: of a log that holds none there is nothing to write.
  if (source.fd < 0 && log_format_from_word(format) == LogFormat::Raw) {
    return std::unexpected(fmt::format("the pane's log holds nothing to save in the raw form: it could not be kept ({})",
                                       source.losses.empty() ? std::string("no log") : source.losses.back().reason));
  }
  return export_pane_log(source.fd, target, format, loss_notes(source.losses), source.widths);
}

// The size of the diagnostic line, and how much of it is all there is.
std::string saved_size(const SaveSource& source) {
  if (source.losses.empty()) return fmt::format("{} bytes", source.size);
  const auto& last = source.losses.back();
  return fmt::format("{} bytes; incomplete, {} after {} bytes: {}", source.size,
                     last.earlier_run ? "output is missing" : "it stops", last.logged_bytes, last.reason);
}

// Without a window nobody can answer a dialog: that is a failure to report, not the user's cancel.
constexpr const char* kNoDialogs = platform::kNoFileDialogs;

}  // namespace

std::expected<bool, std::string> save_log(AppState& state, panes::SavePrefs& prefs, platform::AppHandle& app,
                                          std::uint8_t pane_id, std::string_view pane_name, std::string_view language) {
  if (!app.can_show_file_dialogs()) return std::unexpected(std::string(kNoDialogs));
  // Waits for an append in progress; what the pane writes while the dialog is open comes below.
  (void)BQ_TRY(flushed_pane_log_path(state, pane_id));

  platform::FileDialogRequest request;
  request.kind = platform::FileDialogRequest::Kind::SaveFile;
  request.title = titles(language).save_log;
  request.default_name = default_log_file_name(pane_name, Clock::now());
  request.start_dir = last_save_dir(prefs).value_or("");
  request.filters = kSaveFilters;
  // No lock is held while the dialog is open: the pane keeps logging meanwhile.
  const auto answer = app.file_dialog(request);
  if (answer.empty()) return false;
  const fs::path target = BQ_TRY(local_path(answer.front()));

  // What the pane wrote while the dialog was open is saved too.
  const auto source = BQ_TRY(save_source(state, pane_id));
  if (source.none) return std::unexpected(base::errno_text(ENOENT));
  if (auto done = export_source(source, target, log_format_from_path(target, "log")); !done) {
    return std::unexpected(done.error());
  }

  if (target.has_parent_path()) {
    const fs::path folder = target.parent_path();
    {
      std::lock_guard lock(prefs.mutex);
      prefs.last_save_dir = folder.string();
    }
    panes::write_save_prefs(folder);
  }
  base::diag("save_log", fmt::format("Pane {} saved to: {} ({})", pane_id, target.string(), saved_size(source)));
  return true;
}

std::expected<std::string, std::string> select_save_log_directory(panes::SavePrefs& prefs, platform::AppHandle& app,
                                                                  std::string_view language) {
  if (!app.can_show_file_dialogs()) return std::unexpected(std::string(kNoDialogs));
  platform::FileDialogRequest request;
  request.kind = platform::FileDialogRequest::Kind::PickFolder;
  request.title = titles(language).pick_folder;
  request.start_dir = last_save_dir(prefs).value_or("");
  const auto answer = app.file_dialog(request);
  if (answer.empty()) return std::unexpected(std::string("Directory selection cancelled"));
  const fs::path folder = BQ_TRY(local_path(answer.front()));
  {
    std::lock_guard lock(prefs.mutex);
    prefs.last_save_dir = folder.string();  // for this run only: the file keeps the last saved-to folder
  }
  return path_text(folder.string());
}

std::expected<void, std::string> save_logs_to_directory(AppState& state, const std::vector<BatchLogSaveItem>& items,
                                                        const std::string& directory) {
  // A relative path would be taken from wherever the program happens to run: refused, as a dialog's is.
  (void)BQ_TRY(local_path(directory));
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) return std::unexpected(std::string("Invalid directory path"));
  // The pane registry's log lock is taken only to find each pane's log, never while a log is written:
  // exporting large logs must not hold up opening, closing or restoring panes.
  for (const auto& item : items) {
    auto failed = [&](const std::string& why) {
      return std::unexpected(fmt::format("Failed to save log for pane {}: {}", item.pane_id, why));
    };
    // A log that is there but cannot be read is not "no log": closing would lose it unsaved.
    const auto source = save_source(state, item.pane_id);
    if (!source) return failed(source.error());
    if (source->none) continue;  // the pane has no log: nothing to save
    const auto target = claim_unique_save_path(directory, item.file_name, Clock::now());
    if (!target) return failed(target.error());
    if (auto done = export_source(*source, *target, item.format); !done) {
      ::unlink(target->c_str());  // the name was claimed for this export alone
      return failed(done.error());
    }
    base::diag("save_logs_to_directory",
               fmt::format("Pane {} saved to: {} ({})", item.pane_id, target->string(), saved_size(*source)));
  }
  return {};
}

}  // namespace bq::panes

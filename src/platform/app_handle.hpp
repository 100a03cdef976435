#pragma once
// What commands may ask of the running application: its window and its end.
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace bq::platform {

struct DialogFilter {
  std::string name;                     // "HTML (*.html)"
  std::vector<std::string> extensions;  // {"html"}
};

struct FileDialogRequest {
  enum class Kind { OpenFile, OpenFiles, SaveFile, PickFolder } kind = Kind::OpenFile;
  std::string title;
  std::string start_dir;
  std::string default_name;
  std::vector<DialogFilter> filters;
};

struct AppHandle {
  virtual ~AppHandle() = default;
  // Ends the process with `code` at once: no joins, no saving (the page did its close flow).
  [[noreturn]] virtual void quit(int code) = 0;
  virtual void raise_main_window() = 0;
  // Native file dialogs. Empty when cancelled. Safe to call from a worker thread; blocks until answered.
  virtual std::vector<std::string> file_dialog(const FileDialogRequest& request) = 0;
  // False when no file dialog can be shown at all (no window and no scripted answers): a caller then
  // says so instead of taking the empty answer for the user's cancel.
  virtual bool can_show_file_dialogs() { return true; }
  // The system clipboard's text (a process-local one when there is no window). Any thread.
  [[nodiscard]] virtual std::expected<std::string, std::string> read_clipboard() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> write_clipboard(std::string text) = 0;
};

// What a file dialog answers when none can be shown (see can_show_file_dialogs).
inline constexpr const char* kNoFileDialogs = "No file dialog can be shown: this run has no window";

// The dialog's answer (empty when the user cancelled), or kNoFileDialogs when no dialog can be shown:
// a run without a window must not look like a user who cancelled.
[[nodiscard]] inline std::expected<std::vector<std::string>, std::string> ask_file_dialog(AppHandle& app,
                                                                                      const FileDialogRequest& request) {
  if (!app.can_show_file_dialogs()) return std::unexpected(std::string(kNoFileDialogs));
  return app.file_dialog(request);
}

}  // namespace bq::platform

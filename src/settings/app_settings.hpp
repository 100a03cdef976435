#pragma once
// The settings record: 42 keys in the order of its JSON form, its defaults and its two JSON forms.
// Kept free of <expected> so the fuzz build can read it; the file and the commands are elsewhere.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace bq::settings {

enum class TerminalBackend { SystemOpenSsh, Builtin };
enum class AgentBackend { System, Builtin };

std::span<const std::string_view> enum_words(TerminalBackend);
std::span<const std::string_view> enum_words(AgentBackend);

// The route of the file panes to a host, as the `file_transfer_backend` word names it: "builtin" the
// built-in SFTP session, "sftp" the external SFTP connection, any other word (the old "scp" among
// them) SSH commands. The setting keeps the word as it was written; this is its one reader.
enum class FileTransferBackend { SshCommand, ExternalSftp, BuiltinSftp };
FileTransferBackend file_transfer_backend_of(std::string_view word);

// A user rule that rewrites terminal output.
struct ReplaceRule {
  std::uint64_t id = 0;
  std::string from;
  bool use_regex = false;
  std::string to;
  bool enabled = false;
  bool operator==(const ReplaceRule&) const = default;
};
const json::RecordSpec<ReplaceRule>& record_spec(const ReplaceRule*);

struct AppSettings {
  std::string app_theme = "default";
  std::string terminal_theme = "default";
  bool restore_on_startup = false;
  std::string theme_color_text = "#ffffff";
  std::string theme_color_bg = "#444444";
  std::string theme_color_hover = "#e0e0ff";
  std::string theme_color_hover_text = "#242454";
  std::string theme_color_border = "#888888";
  std::string theme_color_highlight = "#8888ff";
  std::string theme_color_highlight_text = "#17174b";
  std::string theme_color_terminal_bg = "#1e1e1e";
  std::string theme_color_terminal_fg = "#f4f4f4";
  std::string theme_color_terminal_hit = "#f4f4f4";
  std::uint8_t font_size = 16;
  std::string font_family = "Consolas, \"Courier New\", monospace";
  std::uint8_t ui_font_size = 14;
  std::string ui_font_family = "system-ui, -apple-system, sans-serif";
  bool ignore_scrollback_clear = true;
  std::vector<ReplaceRule> replace_rules;
  std::vector<std::uint32_t> filer_column_widths;
  std::string language = "en";
  bool confirm_on_close_pane = true;
  bool enable_password_saving = true;
  bool enable_autocomplete = true;
  std::string terminal_clipboard_mode = "auto";
  std::uint32_t terminal_scrollback = 1000;
  std::uint64_t pty_read_buffer_size = 128;
  TerminalBackend terminal_backend = TerminalBackend::SystemOpenSsh;
  AgentBackend agent_backend = AgentBackend::System;
  std::vector<std::string> builtin_agent_enabled_identity_files;
  std::vector<std::string> builtin_agent_auto_identity_files;
  std::uint64_t transfer_max_parallel = 3;
  std::string file_transfer_backend = "sftp";
  bool enable_llm_input = false;
  std::string llm_base_url = "http://127.0.0.1:1234/v1";
  std::string llm_model;
  std::string llm_response_language = "app";
  std::string llm_autocomplete_model;
  std::uint32_t llm_autocomplete_delay_ms = 500;
  std::uint32_t llm_context_size = 8192;
  std::uint32_t llm_terminal_history_lines = 30;
  std::string llm_api_key;  // a secret: never written to settings.json (see settings_file.hpp)

  bool operator==(const AppSettings&) const = default;
};
const json::RecordSpec<AppSettings>& record_spec(const AppSettings*);

inline constexpr std::size_t kAppSettingsKeys = 42;

AppSettings default_app_settings();

// The values that keys absent from a record take: the defaults, except that `language` is empty.
AppSettings absent_app_settings();

// The compact JSON text of the record. For the file the assistant key is written as the empty text.
enum class SettingsTarget { File, Command };
std::string serialize(const AppSettings& settings, SettingsTarget target);

}  // namespace bq::settings

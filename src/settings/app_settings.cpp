/*
 * Defines how the settings and their replace rules map to JSON, and which words and fallback
 * values go with them. Each record has one table that ties a JSON name to a member and says
 * whether it must be present. Serializing goes through these tables, with one exception made
 * beforehand: the assistant key is blanked unless the text is for a command.
 */
#include "settings/app_settings.hpp"

#include <array>

#include "json/io.hpp"

namespace bq::settings {

using json::field;
using json::Presence;

namespace {
constexpr std::array<std::string_view, 2> kTerminalBackendWords{"system_open_ssh", "builtin"};
constexpr std::array<std::string_view, 2> kAgentBackendWords{"system", "builtin"};
}  // namespace

// The argument's value is ignored; its type alone picks the overload. The span points at constants
// with static storage, so it stays valid after the call.
std::span<const std::string_view> enum_words(TerminalBackend) { return kTerminalBackendWords; }
std::span<const std::string_view> enum_words(AgentBackend) { return kAgentBackendWords; }

// Every word other than the two tested, including an empty or differently cased one such as
// "SFTP", selects the ssh command.
FileTransferBackend file_transfer_backend_of(std::string_view word) {
  if (word == "builtin") return FileTransferBackend::BuiltinSftp;
  if (word == "sftp") return FileTransferBackend::ExternalSftp;
  return FileTransferBackend::SshCommand;
}

// The pointer is never read and only selects the overload by record type. The table is built on
// the first call and shared afterwards, so the returned reference stays valid.
const json::RecordSpec<ReplaceRule>& record_spec(const ReplaceRule*) {
  static const json::RecordSpec<ReplaceRule> spec{"struct ReplaceRule",
                                                  {
                                                      field<&ReplaceRule::id>("id", Presence::Defaulted),
                                                      field<&ReplaceRule::from>("from"),
                                                      field<&ReplaceRule::use_regex>("use_regex"),
                                                      field<&ReplaceRule::to>("to"),
                                                      field<&ReplaceRule::enabled>("enabled"),
                                                  }};
  return spec;
}

// Plain member initializers, language included; this is what differs from the values used for
// absent fields below.
AppSettings default_app_settings() { return AppSettings{}; }

// Starts from the same initializers as the defaults and changes only the language, so a new
// setting needs its fallback only in AppSettings itself.
AppSettings absent_app_settings() {
  AppSettings s;
  s.language.clear();  // an absent language is empty, not "en": the front end then picks one
  return s;
}

// A member added to AppSettings needs a row here to take part in the JSON form. The names are the
// keys of stored settings, so renaming one would leave existing values under the old key
// unmatched.
const json::RecordSpec<AppSettings>& record_spec(const AppSettings*) {
  using S = AppSettings;
  // Required marks fields that the JSON must contain; Defaulted ones may be missing. Marking a new
  // field Required would therefore turn away settings stored before it existed.
  constexpr auto R = Presence::Required;
  constexpr auto D = Presence::Defaulted;
  static const json::RecordSpec<S> spec{
      "struct AppSettings",
      {
          field<&S::app_theme>("app_theme", D),
          field<&S::terminal_theme>("terminal_theme", D),
          field<&S::restore_on_startup>("restore_on_startup", R),
          field<&S::theme_color_text>("theme_color_text", R),
          field<&S::theme_color_bg>("theme_color_bg", R),
          field<&S::theme_color_hover>("theme_color_hover", R),
          field<&S::theme_color_hover_text>("theme_color_hover_text", R),
          field<&S::theme_color_border>("theme_color_border", R),
          field<&S::theme_color_highlight>("theme_color_highlight", R),
          field<&S::theme_color_highlight_text>("theme_color_highlight_text", D),
          field<&S::theme_color_terminal_bg>("theme_color_terminal_bg", R),
          field<&S::theme_color_terminal_fg>("theme_color_terminal_fg", R),
          field<&S::theme_color_terminal_hit>("theme_color_terminal_hit", R),
          field<&S::font_size>("font_size", R),
          field<&S::font_family>("font_family", R),
          field<&S::ui_font_size>("ui_font_size", D),
          field<&S::ui_font_family>("ui_font_family", D),
          field<&S::ignore_scrollback_clear>("ignore_scrollback_clear", R),
          field<&S::replace_rules>("replace_rules", R),
          field<&S::filer_column_widths>("filer_column_widths", D),
          field<&S::language>("language", D),
          field<&S::confirm_on_close_pane>("confirm_on_close_pane", D),
          field<&S::enable_password_saving>("enable_password_saving", D),
          field<&S::enable_autocomplete>("enable_autocomplete", D),
          field<&S::terminal_clipboard_mode>("terminal_clipboard_mode", D),
          field<&S::terminal_scrollback>("terminal_scrollback", D),
          field<&S::pty_read_buffer_size, json::UsizeCodec>("pty_read_buffer_size", D),
          field<&S::terminal_backend>("terminal_backend", D),
          field<&S::agent_backend>("agent_backend", D),
          field<&S::builtin_agent_enabled_identity_files>("builtin_agent_enabled_identity_files", D),
          field<&S::builtin_agent_auto_identity_files>("builtin_agent_auto_identity_files", D),
          field<&S::transfer_max_parallel, json::UsizeCodec>("transfer_max_parallel", D),
          field<&S::file_transfer_backend>("file_transfer_backend", D),
          field<&S::enable_llm_input>("enable_llm_input", D),
          field<&S::llm_base_url>("llm_base_url", D),
          field<&S::llm_model>("llm_model", D),
          field<&S::llm_response_language>("llm_response_language", D),
          field<&S::llm_autocomplete_model>("llm_autocomplete_model", D),
          field<&S::llm_autocomplete_delay_ms>("llm_autocomplete_delay_ms", D),
          field<&S::llm_context_size>("llm_context_size", D),
          field<&S::llm_terminal_history_lines>("llm_terminal_history_lines", D),
          field<&S::llm_api_key>("llm_api_key", D),
      },
      absent_app_settings()};
  return spec;
}

// The key is cleared on a copy, so the caller's record keeps it. Every target except Command takes
// this path, which means a target added later leaves the key out unless it is let through here.
std::string serialize(const AppSettings& settings, SettingsTarget target) {
  if (target == SettingsTarget::Command) return json::write_text(settings);
  AppSettings copy = settings;
  copy.llm_api_key.clear();  // the key lives in the keyring, never in the file
  return json::write_text(copy);
}

}  // namespace bq::settings

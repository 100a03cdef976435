// Arbitrary bytes into both reader forms of the JSON record engine: nothing may crash, hang or leak,
// and a settings text that reads must write and read back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/records.hpp"
#include "connection_backend/prompt/records.hpp"
#include "json/io.hpp"
#include "panes/records.hpp"
#include "settings/app_settings.hpp"
#include "ssh_hosts/input_records.hpp"

namespace json = bq::json;

namespace {

template <class T>
void read_tree_as(const json::Tree& tree) {
  T out{};
  std::string error;
  if (!json::read_tree(tree, out, error) && error.empty()) std::abort();  // a failure always says why
}

template <class T>
bool read_text_as(std::string_view text, T& out) {
  std::string error;
  const bool ok = json::read_text(text, out, error);
  if (!ok && error.empty()) std::abort();
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  bq::settings::AppSettings settings;
  if (read_text_as(text, settings)) {
    const std::string again = bq::settings::serialize(settings, bq::settings::SettingsTarget::Command);
    bq::settings::AppSettings back;
    if (!read_text_as(again, back) || !(back == settings)) std::abort();
  }
  bq::app::WindowSizeState size_state;
  read_text_as(text, size_state);
  std::vector<bq::settings::ReplaceRule> rules;
  read_text_as(text, rules);

  // The command form sees what the bridge's parser made of the same bytes.
  const auto tree = json::Tree::parse(text, nullptr, /*allow_exceptions=*/false);
  if (tree.is_discarded()) return 0;
  read_tree_as<bq::settings::AppSettings>(tree);
  read_tree_as<bq::ssh_hosts::ReorderSessionItemsInput>(tree);
  read_tree_as<bq::ssh_hosts::MoveIdentityFilesInput>(tree);
  read_tree_as<bq::ssh_hosts::GenerateSshKeyInput>(tree);
  read_tree_as<bq::connection_backend::AuthResponse>(tree);
  read_tree_as<std::vector<bq::panes::BatchLogSaveItem>>(tree);
  read_tree_as<std::vector<bq::app::DemoTerminalPane>>(tree);
  return 0;
}

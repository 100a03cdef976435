#include "credentials/password_store.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include "base/try.hpp"
#include "connection_backend/vocabulary/api.hpp"

namespace bq::credentials {
namespace {

// Saving reads the highest place before it writes the next one: two saves must not take the same.
std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}

std::expected<std::vector<platform::SavedPasswordItem>, std::string> items_in_order(const Target& target) {
  auto items = BQ_TRY(platform::list_saved_passwords(target));
  std::ranges::sort(items, {}, &platform::SavedPasswordItem::seq);
  return items;
}

bool same_text(std::string_view a, std::string_view b) {
  // Every byte is looked at whatever the first difference, so the time says nothing of where it is.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::expected<bool, std::string> has_password(const Target& target, std::string_view password) {
  for (const auto& item : BQ_TRY(items_in_order(target))) {
    auto stored = BQ_TRY(platform::read_saved_password(target, item.seq));
    if (!stored) continue;
    const connection_backend::Secret held(std::move(*stored));
    if (same_text(held.view(), password)) return true;
  }
  return false;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> saved_password_prompts(const Target& target) {
  std::lock_guard lock(store_mutex());
  std::vector<std::string> prompts;
  for (auto& item : BQ_TRY(items_in_order(target))) prompts.push_back(std::move(item.prompt));
  return prompts;
}

std::expected<std::string, std::string> saved_password_at(const Target& target, std::uint32_t index) {
  std::lock_guard lock(store_mutex());
  const auto items = BQ_TRY(items_in_order(target));
  if (index >= items.size()) return std::unexpected(std::string("no saved password at that place"));
  auto stored = BQ_TRY(platform::read_saved_password(target, items[index].seq));
  if (!stored) return std::unexpected(std::string("the saved password is no longer in the keyring"));
  return std::move(*stored);
}

std::expected<bool, std::string> is_password_duplicate(const Target& target, std::string_view password) {
  std::lock_guard lock(store_mutex());
  return has_password(target, password);
}

std::expected<void, std::string> save_password(const Target& target, std::string_view password, std::string_view prompt) {
  if (password.empty()) return std::unexpected(std::string("an empty password is not saved"));
  std::lock_guard lock(store_mutex());
  if (BQ_TRY(has_password(target, password))) return {};
  std::uint32_t next = 0;
  for (const auto& item : BQ_TRY(platform::list_saved_passwords(std::nullopt))) next = std::max(next, item.seq + 1);
  return platform::store_saved_password({target, std::string(prompt), next}, password);
}

std::expected<std::vector<SavedPasswordEntry>, std::string> password_entries() {
  std::lock_guard lock(store_mutex());
  std::map<std::tuple<std::string, std::string, std::uint16_t>, std::uint32_t> counts;
  for (const auto& item : BQ_TRY(platform::list_saved_passwords(std::nullopt))) {
    ++counts[{item.target.host, item.target.user, item.target.port}];
  }
  std::vector<SavedPasswordEntry> entries;
  for (const auto& [key, count] : counts) {
    entries.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), count});
  }
  return entries;
}

std::expected<void, std::string> delete_password_entry(const Target& target) {
  std::lock_guard lock(store_mutex());
  return platform::clear_saved_passwords(target);
}

}  // namespace bq::credentials

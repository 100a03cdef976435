/*
 * Keeps secrets in the desktop keyring through libsecret's blocking calls, under two schemas: one
 * finds a secret by a single name, the other a terminal password by host, user, port and place.
 * The public functions first refuse to run on the event loop's thread, then look for a session
 * bus; without one, single reads find nothing and clears succeed, while listing and storing fail.
 * Saved passwords go through attributes_of on the way in and item_of on the way back. A GError
 * ends in take_error, which turns it into text and frees it.
 */
#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

#include <string.h>

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/unique_with.hpp"
#include "platform/event_loop_thread.hpp"

namespace bq::platform {
namespace {

const SecretSchema* schema() {
  // With SECRET_SCHEMA_NONE the schema's name takes part in matching, so entries already stored
  // would no longer be found if it changed. The null name ends the attribute list.
  static const SecretSchema s = {"org.brisquel.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// An empty variable counts as unset.
bool session_bus_known() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus != nullptr && *bus != '\0';
}

constexpr std::string_view kNoKeyring = "no system keyring is available (Secret Service on the session bus)";

// The keyring's calls may block for as long as its daemon likes (a locked keyring asks the user), so
// they never run on the event loop's thread: there they would freeze the window and the typing.
std::unexpected<std::string> refused_on_loop(std::string_view call) {
  base::diag("keyring", fmt::format("{} refused on the event loop's thread", call));
  return std::unexpected(std::string("the system keyring is not called from the window's thread"));
}

// Takes over `error` and frees it, so the caller must not touch it afterwards. Null is accepted
// because a store can report failure without setting an error; the text then ends in "unknown
// error".
std::string take_error(GError* error, std::string_view what) {
  std::string text = std::string(what) + ": " + (error != nullptr && error->message != nullptr ? error->message : "unknown error");
  if (error != nullptr) g_error_free(error);
  return text;
}

// A schema name of its own keeps these items apart from the named secrets: a search under one
// schema does not match items of the other. The attribute names here must stay the same as the
// keys used by attributes_of and item_of.
const SecretSchema* password_schema() {
  static const SecretSchema s = {"org.brisquel.SavedPassword",
                                 SECRET_SCHEMA_NONE,
                                 {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                  {"prompt", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"seq", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

using Attributes = base::UniqueWith<GHashTable, g_hash_table_unref>;

// The attributes as the "v" calls take them: every value as text, integers in decimal.
Attributes attributes_of(const std::optional<SavedPasswordTarget>& target, const std::optional<std::uint32_t>& seq = {},
                         const std::string* prompt = nullptr) {
  // The table owns its keys and values: `put` duplicates both, and g_free releases them together
  // with the table. The strings passed in may therefore go away as soon as this returns.
  Attributes t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  const auto put = [&](const char* key, const std::string& value) {
    g_hash_table_insert(t.get(), g_strdup(key), g_strdup(value.c_str()));
  };
  // What is left out widens the match. A target with a seq selects one place, a target alone
  // selects all its items, and no target at all leaves the table empty, so that the schema alone
  // decides.
  if (target) {
    put("host", target->host);
    put("user", target->user);
    put("port", std::to_string(target->port));
  }
  if (seq) put("seq", std::to_string(*seq));
  if (prompt != nullptr) put("prompt", *prompt);
  return t;
}

// Turns the text attributes of a found item back into a SavedPasswordItem. An item that lacks
// host, user, port or seq, or whose numbers do not parse, gives nullopt, and the listing passes
// over it. A missing prompt is tolerated and becomes empty text.
std::optional<SavedPasswordItem> item_of(GHashTable* attributes) {
  const auto text = [&](const char* key) -> const char* {
    return static_cast<const char*>(g_hash_table_lookup(attributes, key));
  };
  const char* host = text("host");
  const char* user = text("user");
  const char* port = text("port");
  const char* seq = text("seq");
  if (host == nullptr || user == nullptr || port == nullptr || seq == nullptr) return std::nullopt;
  char* end = nullptr;
  const long long port_value = std::strtoll(port, &end, 10);
  // The number must reach the end of the text: "22" is taken, while "22x" leaves `end` at the x
  // and is refused. "70000" parses but does not fit a port, so it is refused before the cast to 16
  // bits could change it.
  if (*end != '\0' || port_value < 0 || port_value > 65535) return std::nullopt;
  const long long seq_value = std::strtoll(seq, &end, 10);
  if (*end != '\0' || seq_value < 0) return std::nullopt;
  const char* prompt = text("prompt");
  return SavedPasswordItem{{host, user, static_cast<std::uint16_t>(port_value)}, prompt != nullptr ? prompt : "",
                           static_cast<std::uint32_t>(seq_value)};
}

}  // namespace

std::expected<std::vector<SavedPasswordItem>, std::string> list_saved_passwords(
    const std::optional<SavedPasswordTarget>& target) {
  if (on_event_loop_thread()) return refused_on_loop("list_saved_passwords");
  // Without a keyring the list is unknown, not empty: the caller must not say there are none.
  if (!session_bus_known()) return std::unexpected(std::string(kNoKeyring));
  std::vector<SavedPasswordItem> items;
  const auto filter = attributes_of(target);
  GError* error = nullptr;
  // Without SECRET_SEARCH_ALL the search would stop at the first match. No flag asks for unlocking
  // or for loading secrets, as the attributes are enough here.
  GList* found = secret_password_searchv_sync(password_schema(), filter.get(), SECRET_SEARCH_ALL, nullptr, &error);
  if (error != nullptr) return std::unexpected(take_error(error, "reading the system keyring failed"));
  for (GList* at = found; at != nullptr; at = at->next) {
    // The call hands over a reference to the table, which is dropped below. item_of copies the
    // texts into strings, so the item outlives the table.
    GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(at->data));
    if (attributes == nullptr) continue;
    if (auto item = item_of(attributes)) items.push_back(std::move(*item));
    g_hash_table_unref(attributes);
  }
  // Frees the list's nodes and also drops the reference held on each found item.
  g_list_free_full(found, g_object_unref);
  return items;
}

std::expected<std::optional<std::string>, std::string> read_saved_password(const SavedPasswordTarget& target,
                                                                          std::uint32_t seq) {
  if (on_event_loop_thread()) return refused_on_loop("read_saved_password");
  if (!session_bus_known()) return std::optional<std::string>{};
  // The prompt is left out of the filter, so the item is found by target and seq whatever prompt
  // it carries.
  const auto filter = attributes_of(target, seq);
  GError* error = nullptr;
  gchar* secret = secret_password_lookupv_sync(password_schema(), filter.get(), nullptr, &error);
  // The error is looked at first because a null secret has two meanings: with an error the read
  // failed, without one there is no such item.
  if (error != nullptr) return std::unexpected(take_error(error, "reading the system keyring failed"));
  if (secret == nullptr) return std::optional<std::string>{};
  std::string out(secret);
  secret_password_free(secret);  // wipes the keyring's copy
  return out;
}

std::expected<void, std::string> store_saved_password(const SavedPasswordItem& item, std::string_view password) {
  if (on_event_loop_thread()) return refused_on_loop("store_saved_password");
  if (!session_bus_known()) return std::unexpected(std::string(kNoKeyring));
  // All attributes are given here, the prompt included, since a later listing reads the whole item
  // back from them.
  const auto attributes = attributes_of(item.target, item.seq, &item.prompt);
  // The label is what keyring programs show to the user. Port 22 gives "Brisquel password for
  // ann@box:22"; port 0 leaves the colon and number out.
  const std::string label = "Brisquel password for " + item.target.user + "@" + item.target.host +
                            (item.target.port != 0 ? ":" + std::to_string(item.target.port) : std::string());
  GError* error = nullptr;
  // A string_view need not end in a null byte, which the C call relies on, so the password is
  // copied. The copy is wiped right after the call, before the result is checked, so that the
  // failure path wipes it too; explicit_bzero is used because the compiler may drop an ordinary
  // memset on a buffer that is about to die.
  std::string value(password);
  const gboolean ok = secret_password_storev_sync(password_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), value.c_str(), nullptr, &error);
  explicit_bzero(value.data(), value.size());
  if (!ok || error != nullptr) return std::unexpected(take_error(error, "storing in the system keyring failed"));
  return {};
}

std::expected<void, std::string> clear_saved_passwords(const SavedPasswordTarget& target) {
  if (on_event_loop_thread()) return refused_on_loop("clear_saved_passwords");
  if (!session_bus_known()) return {};
  // No seq in the filter, so the items at all places of this target match. The call's return value
  // is not needed: false without an error means that nothing matched.
  const auto filter = attributes_of(target);
  GError* error = nullptr;
  secret_password_clearv_sync(password_schema(), filter.get(), nullptr, &error);
  if (error != nullptr) return std::unexpected(take_error(error, "removing from the system keyring failed"));
  return {};
}

std::expected<std::optional<std::string>, std::string> lookup_secret(std::string_view name) {
  if (on_event_loop_thread()) return refused_on_loop("lookup_secret");
  if (!session_bus_known()) return std::optional<std::string>{};
  const std::string key(name);
  GError* error = nullptr;
  // The attributes follow as name and value pairs, closed by a null pointer.
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "name", key.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(take_error(error, "reading the system keyring failed"));
  if (secret == nullptr) return std::optional<std::string>{};
  std::string out(secret);
  secret_password_free(secret);
  return out;
}

std::expected<void, std::string> store_secret(std::string_view name, std::string_view label, std::string_view secret) {
  if (on_event_loop_thread()) return refused_on_loop("store_secret");
  if (!session_bus_known()) return std::unexpected(std::string(kNoKeyring));
  // Copies that end in a null byte, as the C call needs.
  const std::string key(name), text(label), value(secret);
  GError* error = nullptr;
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, text.c_str(), value.c_str(),
                                                 nullptr, &error, "name", key.c_str(), nullptr);
  if (!ok || error != nullptr) return std::unexpected(take_error(error, "storing in the system keyring failed"));
  return {};
}

std::expected<void, std::string> clear_secret(std::string_view name) {
  if (on_event_loop_thread()) return refused_on_loop("clear_secret");
  if (!session_bus_known()) return {};
  const std::string key(name);
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "name", key.c_str(), nullptr);
  if (error == nullptr) return {};
  auto failure = take_error(error, "removing from the system keyring failed");
  // A keyring that cannot even be read holds nothing we could remove.
  auto still = lookup_secret(name);
  // The first failure is reported just when the entry can still be read afterwards. A lookup that
  // fails or finds nothing counts as cleared.
  if (!still || !still->has_value()) return {};
  return std::unexpected(std::move(failure));
}

}  // namespace bq::platform

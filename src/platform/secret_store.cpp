#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

#include <cstdlib>

namespace bq::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"org.brisquel.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

bool session_bus_known() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus != nullptr && *bus != '\0';
}

constexpr std::string_view kNoKeyring = "no system keyring is available (Secret Service on the session bus)";

std::string take_error(GError* error, std::string_view what) {
  std::string text = std::string(what) + ": " + (error != nullptr && error->message != nullptr ? error->message : "unknown error");
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> lookup_secret(std::string_view name) {
  if (!session_bus_known()) return std::optional<std::string>{};
  const std::string key(name);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "name", key.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(take_error(error, "reading the system keyring failed"));
  if (secret == nullptr) return std::optional<std::string>{};
  std::string out(secret);
  secret_password_free(secret);
  return out;
}

std::expected<void, std::string> store_secret(std::string_view name, std::string_view label, std::string_view secret) {
  if (!session_bus_known()) return std::unexpected(std::string(kNoKeyring));
  const std::string key(name), text(label), value(secret);
  GError* error = nullptr;
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, text.c_str(), value.c_str(),
                                                 nullptr, &error, "name", key.c_str(), nullptr);
  if (!ok || error != nullptr) return std::unexpected(take_error(error, "storing in the system keyring failed"));
  return {};
}

std::expected<void, std::string> clear_secret(std::string_view name) {
  if (!session_bus_known()) return {};
  const std::string key(name);
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "name", key.c_str(), nullptr);
  if (error == nullptr) return {};
  auto failure = take_error(error, "removing from the system keyring failed");
  // A keyring that cannot even be read holds nothing we could remove.
  auto still = lookup_secret(name);
  if (!still || !still->has_value()) return {};
  return std::unexpected(std::move(failure));
}

}  // namespace bq::platform

#pragma once
// The assistant's key is read from the keyring on a thread of its own, started with the program: the
// keyring's service may first have to be started over D-Bus, and the window and the page do not wait
// for that. The settings read at start take the answer, waiting only for what is left of the read.
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace bq::settings {

class ApiKeyPrefetch {
public:
  // No read at all on a safe boot: the key is about to be forgotten.
  explicit ApiKeyPrefetch(bool safe_boot);
  ApiKeyPrefetch(const ApiKeyPrefetch&) = delete;
  ApiKeyPrefetch& operator=(const ApiKeyPrefetch&) = delete;

  // The stored key; none when the keyring holds none or cannot be read. Once only.
  std::optional<std::string> take();

private:
  std::future<std::optional<std::string>> answer_;
  std::jthread reader_;
};

}  // namespace bq::settings

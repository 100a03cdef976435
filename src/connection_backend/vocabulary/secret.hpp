#pragma once
// A password or pass phrase on its way from the prompt to the SSH code: move-only, and its bytes are
// overwritten when it dies, so no copy lingers in freed memory.
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

#include <openssl/crypto.h>

namespace bq::connection_backend {

inline void wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

class Secret {
public:
  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}
  Secret(Secret&& other) noexcept : text_(std::exchange(other.text_, {})) {}
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      wipe(text_);
      text_ = std::exchange(other.text_, {});
    }
    return *this;
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { wipe(text_); }

  // Null-terminated: view().data() can go to C calls as it is.
  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }

private:
  std::string text_;
};

// Private bytes (decrypted key sections, derived keys), wiped when they go out of scope.
struct WipedBytes {
  std::vector<std::uint8_t> bytes;
  ~WipedBytes() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

}  // namespace bq::connection_backend

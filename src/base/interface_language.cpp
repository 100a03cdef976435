#include "base/interface_language.hpp"

#include <atomic>

namespace bq::base {
namespace {
// English until the settings say otherwise, as the settings' own default.
std::atomic<Language> g_language{Language::English};
}  // namespace

Language language_of_setting(std::string_view setting) {
  return setting == "ja" ? Language::Japanese : Language::English;
}

Language interface_language() { return g_language.load(std::memory_order_relaxed); }

void set_interface_language(Language language) { g_language.store(language, std::memory_order_relaxed); }

}  // namespace bq::base

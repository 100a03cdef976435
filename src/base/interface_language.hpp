#pragma once
// The language of the texts a user reads (pane lines, prompt messages, errors shown by the page): the
// settings' `language`, followed by the settings listener. Messages are worded deep inside connection
// and transfer work on worker threads, so the one word in force is kept here rather than handed down
// every call. Anything but "ja" reads as English, as the page reads it.
#include <string_view>

namespace bq::base {

enum class Language { English, Japanese };

Language language_of_setting(std::string_view setting);

Language interface_language();
void set_interface_language(Language language);

// Sets a language for one scope and puts the previous one back (tests of both forms).
class ScopedLanguage {
public:
  explicit ScopedLanguage(Language language) : previous_(interface_language()) { set_interface_language(language); }
  ~ScopedLanguage() { set_interface_language(previous_); }
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
  Language previous_;
};

}  // namespace bq::base

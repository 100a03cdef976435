#include <gtest/gtest.h>

#include <set>
#include <string>

#include <fmt/args.h>
#include <fmt/format.h>

#include "base/messages.hpp"
#include "base/utf8.hpp"

namespace bq::base {
namespace {

// Kana, CJK ideographs (with their extensions and compatibility forms), CJK punctuation ("、", "。",
// "「」"), and the full-width and half-width forms ("（", "：", "ｶ").
bool japanese(std::int32_t cp) {
  return (cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x31F0 && cp <= 0x31FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) ||
         (cp >= 0x20000 && cp <= 0x3FFFF);
}

// The first Japanese character of `text` as its code point in hex, or empty.
std::string first_japanese(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto c = code_point_at(text, at);
    if (japanese(c.value)) return fmt::format("U+{:04X} at byte {}", c.value, at);
    at += c.length;
  }
  return {};
}

// The template filled with one distinct marker per argument: "<arg0>", "<arg1>", ….
std::string render(std::string_view form, int arguments) {
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  for (int i = 0; i < arguments; ++i) store.push_back(fmt::format("<arg{}>", i));
  return fmt::vformat(form, store);
}

TEST(Messages, EveryTemplateRendersInBothLanguagesWithEveryArgument) {
  ASSERT_FALSE(message_templates().empty());
  for (const auto& row : message_templates()) {
    for (const auto language : {Language::English, Language::Japanese}) {
      const auto form = message_template(row.id, language);
      SCOPED_TRACE(fmt::format("message {} ({}): {}", static_cast<int>(row.id),
                               language == Language::English ? "English" : "Japanese", form));
      ASSERT_FALSE(form.empty());
      ASSERT_TRUE(is_valid_utf8(form));
      std::string shown;
      ASSERT_NO_THROW(shown = render(form, row.arguments));
      for (int i = 0; i < row.arguments; ++i) EXPECT_NE(shown.find(fmt::format("<arg{}>", i)), std::string::npos) << shown;
      // A form asking for more values than its row gives cannot render with only those.
      if (row.arguments > 0) {
        EXPECT_ANY_THROW((void)render(form, row.arguments - 1));
      }
      if (language == Language::English) {
        EXPECT_EQ(first_japanese(shown), "") << shown;
      }
    }
  }
}

TEST(Messages, TheJapaneseFormsAreJapaneseAndTheEnglishOnesDiffer) {
  for (const auto& row : message_templates()) {
    SCOPED_TRACE(row.english);
    EXPECT_NE(first_japanese(row.japanese), "");
    EXPECT_NE(row.english, row.japanese);
  }
}

TEST(Messages, TheLanguageInForceChoosesTheForm) {
  {
    ScopedLanguage english(Language::English);
    EXPECT_EQ(text(Msg::RouteStageFailed, 1, 2, "lab", "TCP/SSH handshake"), "SSH route 1/2 (lab): TCP/SSH handshake failed");
    EXPECT_EQ(text(Msg::WrongPassword, 2, 3), "Wrong password, attempt 2 of 3");
    EXPECT_EQ(text(Msg::WrongKeyPassphrase, "/k", 2, 3), "Wrong passphrase for private key /k, attempt 2 of 3");
  }
  {
    ScopedLanguage japanese(Language::Japanese);
    EXPECT_EQ(text(Msg::RouteStageFailed, 1, 2, "lab", "TCP/SSH handshake"), "SSH経路 1/2 (lab) のTCP/SSH handshakeに失敗しました");
    EXPECT_EQ(text(Msg::KeyPassphrase, "/k"), "秘密鍵 /k のパスフレーズ");
    // The word order of the Japanese form differs; the values keep their meaning.
    EXPECT_EQ(text(Msg::WrongPassword, 2, 3), "パスワードが違います (3回中2回目)");
    EXPECT_EQ(text(Msg::WrongKeyPassphrase, "/k", 2, 3), "秘密鍵 /k のパスフレーズが違います (3回中2回目)");
  }
}

TEST(Messages, OnlyJaIsJapanese) {
  EXPECT_EQ(language_of_setting("ja"), Language::Japanese);
  for (const auto* other : {"en", "", "JA", "ja-JP", "fr"}) EXPECT_EQ(language_of_setting(other), Language::English) << other;
}

TEST(Messages, ScopedLanguagePutsThePreviousOneBack) {
  ScopedLanguage outer(Language::Japanese);
  {
    ScopedLanguage inner(Language::English);
    EXPECT_EQ(interface_language(), Language::English);
  }
  EXPECT_EQ(interface_language(), Language::Japanese);
}

}  // namespace
}  // namespace bq::base

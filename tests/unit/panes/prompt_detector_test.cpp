#include "panes/prompt_detector.hpp"

#include <gtest/gtest.h>

#include "panes/visible.hpp"

namespace bq::panes {
namespace {

// Feeds the chunks in order; the changes reported after each, as "+text" or "-".
std::vector<std::string> changes(std::initializer_list<std::string_view> chunks) {
  PromptDetector d;
  std::vector<std::string> out;
  for (auto chunk : chunks) {
    if (auto c = d.feed(chunk)) out.push_back(c->matched ? "+" + c->matched_text : "-");
  }
  return out;
}

using V = std::vector<std::string>;

TEST(PromptDetector, RecognisesPasswordPrompts) {
  struct Case { const char* name; std::string_view output; const char* matched; };
  const Case cases[] = {
      {"plain", "Password: ", "Password: "},
      {"ssh names the user", "alice@example.org's password: ", "password: "},
      {"sudo", "[sudo] password for alice: ", "[sudo] password for alice: "},
      {"password for", "Password for 'https://git.example': ", "Password for 'https://git.example': "},
      {"key pass phrase", "Enter passphrase for key '/home/a/.ssh/id_ed25519': ",
       "passphrase for key '/home/a/.ssh/id_ed25519': "},
      {"enter password", "ENTER PASSWORD:", "ENTER PASSWORD:"},
      {"japanese", "パスワードを入力 ", "パスワードを入力 "},
      {"coloured", "\x1b[1mPassword:\x1b[0m ", "Password: "},
      {"after a window title", "\x1b]0;ssh\x07Password: ", "Password: "},
      {"no-break space after the colon", "Password:\xC2\xA0", "Password:\xC2\xA0"},
      {"line end after the colon", "Password:\r\n", "Password:\r\n"},
      {"ideographic space", "パスワードを入力\xE3\x80\x80", "パスワードを入力\xE3\x80\x80"},
      {"after lines with colons", "Last login: Mon 10:00\r\nPassword: ", "Password: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(changes({c.output}), V{std::string("+") + c.matched}) << c.name;
  }
}

TEST(PromptDetector, IgnoresOtherOutput) {
  for (std::string_view text : {"password changed\r\n", "Password: done\r\n", "enter your name: ", "y\ny\ny\n", "",
                            "Password: x", "time: 10:00\r\n", "パスワードを入力した\r\n", "Password:\xff", "  \r\n"}) {
    EXPECT_EQ(changes({text}), V{}) << text;
  }
}

TEST(PromptDetector, PromptSplitOverChunksIsFoundOnceAtEverySplitPoint) {
  const std::string prompt = "\x1b[1mPassword:\x1b[0m ";
  for (std::size_t cut = 0; cut <= prompt.size(); ++cut) {
    // Reported with the first chunk when its clean text already ends in the colon, else with the second.
    const auto got = changes({std::string_view(prompt).substr(0, cut), std::string_view(prompt).substr(cut)});
    ASSERT_EQ(got.size(), 1u) << "split at " << cut;
    EXPECT_TRUE(got[0] == "+Password: " || got[0] == "+Password:") << "split at " << cut << ": " << got[0];
  }
}

TEST(PromptDetector, ReportsOnceUntilALineEndArrives) {
  // The echo of Enter still matches (trailing white space); the rejection line ends it.
  EXPECT_EQ(changes({"Password: ", "\r\n", "Permission denied, please try again.\r\n"}), (V{"+Password: ", "-"}));
  // A prompt asked again in the same chunk as the rejection is reported again, as is one asked again
  // on a new line without a rejection, wherever the chunks are cut.
  EXPECT_EQ(changes({"Password: ", "\r\nPermission denied.\r\nPassword: "}), (V{"+Password: ", "+Password: "}));
  EXPECT_EQ(changes({"Password: ", "\r\n", "Pass", "word: "}), (V{"+Password: ", "+Password: "}));
  EXPECT_EQ(changes({"Password: ", "\r", "\nPermission denied, please try again.\r\nbob@web's pass", "word: "}),
            (V{"+Password: ", "+password: "}));
  // The echo of Enter, white space and escapes after it are no new line of text.
  EXPECT_EQ(changes({"Password: ", "\r\n", "  \x1b[0m", "\r\n"}), (V{"+Password: "}));
  // A shell prompt without a line end keeps it standing too; the next line end ends it.
  EXPECT_EQ(changes({"Password: ", "\r\n", "$ ", "ls\r\n"}), (V{"+Password: ", "-"}));
  // Reported again after it went away.
  EXPECT_EQ(changes({"Password: ", "\r\nbad\r\n", "Password: "}), (V{"+Password: ", "-", "+Password: "}));
}

// Whether input typed now can only be the answer: the prompt ends the output, with no line end after it.
TEST(PromptDetector, ShowingOnlyWhileThePromptEndsTheOutput) {
  struct Case { const char* name; std::vector<std::string_view> chunks; bool showing; };
  const Case cases[] = {
      {"prompt", {"Password: "}, true},
      {"prompt after a colour reset", {"\x1b[1mPassword:\x1b[0m "}, true},
      {"answered: the echo of Enter", {"Password: ", "\r\n"}, false},
      {"answered, then the shell prompt", {"Password: ", "\r\n", "$ "}, false},
      {"a second prompt after a rejection", {"Password: ", "\r\nPermission denied.\r\nPassword: "}, true},
      {"output after the prompt", {"Password: ", "x"}, false},
      {"no prompt at all", {"$ "}, false},
      {"nothing yet", {}, false},
  };
  for (const auto& c : cases) {
    PromptDetector d;
    for (auto chunk : c.chunks) (void)d.feed(chunk);
    EXPECT_EQ(d.showing(), c.showing) << c.name;
  }
}

TEST(PromptDetector, LooksOnlyAtTheLast512Bytes) {
  PromptDetector d;
  EXPECT_TRUE(d.feed("Password: ").has_value());
  EXPECT_FALSE(d.feed(std::string(600, 'x')).has_value());  // no line end: still reported
  EXPECT_TRUE(d.active());
  EXPECT_TRUE(d.feed(std::string(600, 'y') + "\n").has_value());
  EXPECT_FALSE(d.active());
}

TEST(CleanTerminalText, DecodesAndStripsSequences) {
  EXPECT_EQ(clean_terminal_text("a\x1b[31;1mb\x1b]0;t\x1b\\c\x1b" "7d"), "abcd");
  EXPECT_EQ(clean_terminal_text("x\xff\xe3\x81y"), "x\xEF\xBF\xBD\xEF\xBF\xBDy");
}

TEST(HasVisibleByte, SkipsEscapesAndControls) {
  struct Case { std::string_view bytes; bool visible; };
  const Case cases[] = {
      {"", false},
      {"a", true},
      {"\r\n\t\x07", false},
      {"\x1b]0;window title\x07", false},
      {"\x1b]0;title\x1b\\", false},
      {"\x1b]0;title\x1b\\x", true},
      {"\x1b[2J\x1b[H", false},
      {"\x1b[?25l", false},
      {"\x1b[31", false},  // cut off: hides the rest
      {"\x1b", false},
      {"\x1b" "7", false},
      {"\x1b" "7z", true},
      {"\xc3\xa9", true},
      {"\x7f", false},
      {"\x1b]", false},
      {"\x1b]0;no end x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_visible_byte(c.bytes), c.visible) << testing::PrintToString(std::string(c.bytes));
}

}  // namespace
}  // namespace bq::panes

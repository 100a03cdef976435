#include <gtest/gtest.h>

#include "assistant/chat_prompt.hpp"

namespace bq::assistant {
namespace {

StreamLlmResponseInput request(std::size_t turns, std::size_t turn_size, std::string history = "$ ls\na b") {
  StreamLlmResponseInput in{"llm-1", std::move(history), "what now?", "bash", std::nullopt, {}, {}};
  for (std::size_t i = 0; i < turns; ++i) {
    in.conversation.push_back({i % 2 ? "assistant" : "user", std::to_string(i) + std::string(turn_size, 'x')});
  }
  return in;
}

TEST(ChatPrompt, EverythingFitsInOrder) {
  auto in = request(2, 10);
  in.attachments.push_back({"file-1", "file", "notes.md", "# notes"});
  const auto built = build_chat_messages(in, {8192, "Japanese"});
  ASSERT_EQ(built.messages.size(), 4u);
  EXPECT_EQ(built.messages[0]["role"], "system");
  const auto system = built.messages[0]["content"].get<std::string>();
  EXPECT_NE(system.find("$ ls\na b"), std::string::npos);
  EXPECT_NE(system.find("notes.md"), std::string::npos);
  EXPECT_NE(system.find("Answer in Japanese."), std::string::npos);
  EXPECT_EQ(built.messages[1]["role"], "user");
  EXPECT_EQ(built.messages[2]["role"], "assistant");
  EXPECT_EQ(built.messages[3]["content"], "what now?");
  EXPECT_EQ(built.dropped_turns, 0u);
}

TEST(ChatPrompt, OldestTurnsGoFirst) {
  const auto in = request(10, 3000);  // ~1000 tokens each
  const auto built = build_chat_messages(in, {4096, ""});
  ASSERT_GT(built.dropped_turns, 0u);
  ASSERT_LT(built.dropped_turns, 10u);
  // What stays is the newest turns, in their order, then the request.
  const auto kept = built.messages.size() - 2;
  EXPECT_EQ(kept, 10 - built.dropped_turns);
  EXPECT_EQ(built.messages[1]["content"].get<std::string>().substr(0, 1), std::to_string(built.dropped_turns));
  EXPECT_EQ(built.messages.back()["content"], "what now?");
  std::size_t tokens = 0;
  for (const auto& m : built.messages) tokens += estimate_tokens(m["content"].get<std::string>());
  EXPECT_LE(tokens, 4096u);
}

TEST(ChatPrompt, AnOversizedPaneTextKeepsItsNewestLines) {
  std::string history;
  for (int i = 0; i < 5000; ++i) history += "line " + std::to_string(i) + "\n";
  history += "last line";
  const auto built = build_chat_messages(request(0, 0, history), {2048, ""});
  EXPECT_GT(built.history_cut, 0u);
  const auto system = built.messages[0]["content"].get<std::string>();
  EXPECT_NE(system.find("last line"), std::string::npos);
  EXPECT_EQ(system.find("line 0\n"), std::string::npos);
  EXPECT_LE(estimate_tokens(system), 2048u);
}

TEST(ChatPrompt, ResponseLanguage) {
  EXPECT_EQ(response_language_name("app", "ja"), "Japanese");
  EXPECT_EQ(response_language_name("app", "en"), "English");
  EXPECT_EQ(response_language_name("en", "ja"), "English");
  EXPECT_EQ(response_language_name("French", "ja"), "French");
}

}  // namespace
}  // namespace bq::assistant

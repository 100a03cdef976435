#pragma once
// The application handle as far as dialog-opening commands use it: dialogs answer from a queue
// (an empty answer is a cancel), and every request is kept.
#include <cstdlib>
#include <deque>
#include <expected>
#include <string>
#include <vector>

#include "platform/app_handle.hpp"

namespace bq::test {

class DialogScript final : public platform::AppHandle {
public:
  std::deque<std::vector<std::string>> answers;
  std::vector<platform::FileDialogRequest> asked;
  bool windowless = false;  // no window and no script: no dialog can be shown

  [[noreturn]] void quit(int) override { std::abort(); }
  void raise_main_window() override {}
  std::vector<std::string> file_dialog(const platform::FileDialogRequest& request) override {
    asked.push_back(request);
    if (answers.empty()) return {};
    auto next = answers.front();
    answers.pop_front();
    return next;
  }
  bool can_show_file_dialogs() override { return !windowless; }
  std::expected<std::string, std::string> read_clipboard() override { return std::string(); }
  std::expected<void, std::string> write_clipboard(std::string) override { return {}; }
};

}  // namespace bq::test

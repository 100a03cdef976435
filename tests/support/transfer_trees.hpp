#pragma once
// What the transfer tests share: a whole tree as a map, a check for partial files left behind, and an
// event sink that acts at the first progress event (a cancel, a killed server).
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "bridge/sinks.hpp"

namespace bq::test {

// Every regular file below `root` by relative path with its content, and every directory as "<dir>".
std::map<std::string, std::string> tree_of(const std::filesystem::path& root);

// Some entry below `root` bears the name of a partial file or an upload's private folder.
bool has_partials(const std::filesystem::path& root);

// Calls `action` at the first progress event.
struct OnFirstProgress final : bridge::EventSink {
  std::function<void()> action;
  std::atomic<int> events = 0;
  void emit(std::string_view, const Json&) override {
    if (events++ == 0 && action) action();
  }
  void emit_pty_output(std::uint8_t, bool, bool, std::span<const std::byte>) override {}
};

}  // namespace bq::test

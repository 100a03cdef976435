#pragma once
// Running the real key tools (ssh-keygen, puttygen) from tests, and reading their files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/spawn.hpp"

namespace bq::connection_backend::test_tools {

// Runs a tool; a failure fails the test and returns "".
inline std::string run_tool(const std::vector<std::string>& argv) {
  auto r = platform::run_capture(argv, {.time_limit = std::chrono::seconds(120)});
  if (!r) {
    ADD_FAILURE() << argv[0] << ": " << r.error();
    return {};
  }
  if (!r->ok()) ADD_FAILURE() << argv[0] << " failed: " << r->err;
  return r->out;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// "type base64" of an OpenSSH public-key line, without its comment.
inline std::string key_and_type(std::string_view line) {
  const auto first = line.find(' ');
  const auto second = line.find_first_of(" \n", first + 1);
  return std::string(line.substr(0, second));
}

}  // namespace bq::connection_backend::test_tools

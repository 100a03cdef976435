/*
 * Renders terminal output through a Node script built on the headless xterm package and turns its
 * answer into C++ values. Screen jobs travel as a JSON file whose path is the script's argument,
 * and the reply comes back as JSON on its standard output; the width table uses the same runner
 * with a flag instead of a path. Failures to run the script come back as error strings.
 */
#include "support/screen_model.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/json.hpp"
#include "support/test_env.hpp"

namespace bq::test {
namespace {

const std::filesystem::path kModelDir = std::filesystem::path(BQ_SOURCE_DIR) / "tests" / "screen_model";

// Lets raw terminal bytes, which need not be valid UTF-8, travel inside JSON strings. Each group
// of three bytes becomes four characters, and a short last group is padded: the single byte "M"
// (77) gives indexes 19 and 16, so "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t a = static_cast<unsigned char>(bytes[i]);
    const std::uint32_t b = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const std::uint32_t c = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    const std::uint32_t v = (a << 16) | (b << 8) | c;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Blocks until the script ends. Only its standard output is captured; what it writes to standard
// error goes wherever the test's own does.
std::expected<std::string, std::string> run_model(const std::string& argument) {
  if (!std::filesystem::exists(kModelDir / "node_modules" / "@xterm" / "headless"))
    return std::unexpected("the screen model is not installed: run scripts/install-deps");
  const std::string command = fmt::format("node '{}' '{}'", (kModelDir / "render.mjs").string(), argument);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::unexpected("cannot start node");
  std::string output;
  std::array<char, 65536> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // This is a wait status, not the bare exit code: a script that exits with 1 shows up as 256 on
  // Linux.
  if (status != 0) return std::unexpected(fmt::format("the screen model failed (status {})", status));
  return output;
}

}  // namespace

std::expected<std::vector<Screen>, std::string> render_screens(const std::vector<ScreenJob>& jobs) {
  Json request = Json::object();
  request["jobs"] = Json::array();
  for (const auto& job : jobs) {
    Json writes = Json::array();
    for (const auto& w : job.writes) writes.push_back(base64(w));
    Json resize = Json::array();
    for (const int cols : job.resize) resize.push_back(cols);
    request["jobs"].push_back(Json{{"cols", job.cols}, {"rows", job.rows}, {"writes", std::move(writes)}, {"resize", std::move(resize)}});
  }
  TempDir dir;
  const auto file = dir.path() / "jobs.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // node opens it.
  std::ofstream(file) << request.dump();
  auto output = run_model(file.string());
  if (!output) return std::unexpected(output.error());
  std::vector<Screen> screens;
  for (const auto& item : Json::parse(*output)) {
    Screen screen;
    for (const auto& line : item["lines"]) screen.lines.push_back(line.get<std::string>());
    for (const auto& line : item["history"]) screen.history.push_back(line.get<std::string>());
    screen.cursor_x = item["cursor"][0].get<int>();
    screen.cursor_y = item["cursor"][1].get<int>();
    screen.alternate = item["alternate"].get<bool>();
    screen.serialised = item["screen"].get<std::string>();
    screens.push_back(std::move(screen));
  }
  return screens;
}

std::expected<std::vector<WidthRange>, std::string> emulator_widths() {
  auto output = run_model("--widths");
  if (!output) return std::unexpected(output.error());
  std::vector<WidthRange> ranges;
  std::istringstream in(*output);
  // Reads whitespace-separated triples of first, last and width; the loop ends once no further
  // pair of bounds can be read.
  for (std::uint32_t first, last; in >> first >> last;) {
    int width = 0;
    in >> width;
    ranges.push_back({first, last, width});
  }
  return ranges;
}

// The bars around each line make trailing spaces visible in a failure message.
std::string describe(const Screen& screen) {
  std::string out = fmt::format("cursor ({}, {}){}\n", screen.cursor_x, screen.cursor_y, screen.alternate ? " alternate" : "");
  for (const auto& line : screen.lines) out += fmt::format("|{}|\n", line);
  return out;
}

}  // namespace bq::test

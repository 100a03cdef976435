/*
 * Reads the distribution name out of an os-release file and returns it as a list of one, failing
 * when the file can't be read or holds no usable NAME.
 */
#include "app/system_queries.hpp"

#include "base/utf8.hpp"
#include "platform/atomic_file.hpp"

namespace bq::app {

std::expected<std::vector<std::string>, std::string> get_wsl_distributions(const std::string& os_release) {
  auto text = platform::read_file(os_release);
  if (!text) return std::unexpected("Failed to execute wsl command: " + text.error());
  for (const auto& line : base::collect_output_lines(*text)) {
    if (!line.starts_with("NAME=")) continue;
    std::string name = line.substr(5);
    // NAME="Demo" gives Demo; the length test keeps a lone quote from counting as both ends.
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
      name = name.substr(1, name.size() - 2);
    }
    if (!name.empty()) return std::vector<std::string>{name};
  }
  return std::unexpected(std::string("WSL command failed"));
}

}  // namespace bq::app

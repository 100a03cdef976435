#include "transfer/copy_sizes.hpp"

#include <charconv>

#include <fmt/format.h>

#include "base/messages.hpp"
#include "base/sys_error.hpp"
#include "transfer/openssh_command.hpp"

namespace bq::transfer {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> unreadable(std::string_view why) {
  return std::unexpected(fmt::format("Cannot tell the sizes to expect: {}", why));
}

}  // namespace

std::expected<FileSizes, std::string> local_file_sizes(const fs::path& entry) {
  FileSizes out;
  std::error_code ec;
  if (fs::is_regular_file(entry, ec)) {
    const auto size = fs::file_size(entry, ec);
    if (ec) return unreadable(fmt::format("{}: {}", entry.string(), ec.message()));
    out[""] = size;
    return out;
  }
  if (!fs::is_directory(entry, ec)) return out;  // nothing scp would copy, or nothing there
  fs::recursive_directory_iterator it(entry, fs::directory_options::follow_directory_symlink, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    const auto size = it->file_size(kind);
    if (kind) return unreadable(fmt::format("{}: {}", it->path().string(), kind.message()));
    out[it->path().lexically_relative(entry).generic_string()] = size;
  }
  if (ec) return unreadable(fmt::format("{}: {}", entry.string(), ec.message()));
  return out;
}

std::string remote_sizes_script(std::string_view dir, std::string_view name) {
  // Nothing there is an empty answer, not a failure: the comparison then names what is missing.
  const auto entry = shell_quote(fmt::format("./{}", name));
  return fmt::format("cd -- {0} && if [ -e {1} ] || [ -L {1} ]; then find -L {1} -type f -exec stat -L -c '%s %n' -- {{}} +; fi",
                     remote_shell_word(dir), entry);
}

std::expected<FileSizes, std::string> read_remote_sizes(std::string_view out, std::string_view name) {
  const std::string root = fmt::format("./{}", name);
  FileSizes sizes;
  while (!out.empty()) {
    const auto nl = out.find('\n');
    if (nl == std::string_view::npos) return unreadable("the answer was cut short");
    const auto line = out.substr(0, nl);
    out.remove_prefix(nl + 1);
    const auto space = line.find(' ');
    std::uint64_t size = 0;
    if (space == std::string_view::npos ||
        std::from_chars(line.data(), line.data() + space, size).ptr != line.data() + space)
      return unreadable("an answer line without a size");
    const auto path = line.substr(space + 1);
    if (path == root) sizes[""] = size;
    else if (path.starts_with(root + "/")) sizes[std::string(path.substr(root.size() + 1))] = size;
    else return unreadable("an answer line for another path");
  }
  return sizes;
}

std::expected<void, std::string> check_copy(const FileSizes& want, const FileSizes& got, std::string_view name) {
  for (const auto& [path, size] : want) {
    const auto it = got.find(path);
    const std::uint64_t have = it == got.end() ? 0 : it->second;
    if (it != got.end() && have == size) continue;
    const std::string shown = path.empty() ? std::string(name) : fmt::format("{}/{}", name, path);
    return std::unexpected(base::text(base::Msg::CopyIncomplete, shown, have, size));
  }
  return {};
}

std::uint64_t total_size(const FileSizes& sizes) {
  std::uint64_t total = 0;
  for (const auto& [path, size] : sizes) total += size;
  return total;
}

}  // namespace bq::transfer

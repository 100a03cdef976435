/*
 * Builds the notes that the tree reader collects while it parses, one function for each kind of
 * trouble. Nothing here touches the disk: the reader finds the fault and passes in the path, the
 * line and any bytes needed. Line numbers in the notes count from 1, and 0 stands for the file as
 * a whole.
 */
#include "ssh_hosts/host_tree_notes.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/messages.hpp"
#include "base/utf8.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

// A path is raw bytes and need not be UTF-8, so the result is for display and may not lead back to
// the file.
std::string text_of(const fs::path& path) { return base::decode_lossy(path.string()); }

}  // namespace

SshTreeNote text_fault_note(const fs::path& file, std::string_view bytes, const cb::TextFault& fault) {
  // Every kind other than NotUtf8 is worded as UTF-16 below. A NUL fault must therefore not come
  // here; read_tree_file cuts lines at NUL bytes and looks for faults again first.
  if (fault.kind == cb::TextFault::Kind::NotUtf8) {
    return {text_of(file), fault.line,
            "This line holds bytes that are not UTF-8 text. ssh reads the file; the panel shows its hosts with "
            "U+FFFD for those bytes and does not edit the file. Save it as UTF-8 to edit it here"};
  }
  // A line that starts with a NUL byte is empty to ssh: UTF-16 in big-endian order without a mark
  // reads as nothing. Any other UTF-16 file stops ssh at its first line.
  const bool skipped = bytes.starts_with('\0');
  // "H" is 00 48 in big-endian order, so skipped is true; in little-endian order it is 48 00, and
  // the whole config is refused.
  return {text_of(file), fault.line,
          skipped ? "This file is UTF-16 text, which ssh cannot read: it reads none of its hosts, nor does the "
                    "panel. Save it as UTF-8"
                  : "This file is UTF-16 text, which ssh cannot read: ssh refuses the whole config, for every "
                    "host, and the panel shows none of this file's hosts. Save it as UTF-8"};
}

SshTreeNote nul_byte_note(const fs::path& file, std::size_t line) {
  return {text_of(file), line, base::text(base::Msg::TreeNoteNulByte)};
}

SshTreeNote inner_return_note(const fs::path& file, std::size_t line) {
  return {text_of(file), line, base::text(base::Msg::TreeNoteInnerReturn)};
}

SshTreeNote byte_order_mark_note(const fs::path& file) {
  return {text_of(file), 1,
          "This file starts with a byte order mark: ssh refuses the whole config, for every host, and the host "
          "on this line is not shown. Remove the mark (the repair dialog offers to)"};
}

SshTreeNote unreadable_note(const fs::path& file, std::string_view why) {
  // The failure belongs to no line, hence 0.
  return {text_of(file), 0, fmt::format("ssh reads this file, but it cannot be read: {}", why)};
}

SshTreeNote unnamed_path_note(const fs::path& file, std::uint64_t line, std::string_view value, const fs::path& included,
                              const std::vector<std::string>& aliases) {
  const auto hosts = aliases.empty() ? std::string("none") : fmt::format("{}", fmt::join(aliases, ", "));
  return {text_of(file), line + 1,
          fmt::format("Include {}: the path {} is not UTF-8 text, so the panel cannot show or edit the hosts "
                      "ssh reads there ({}). Rename it to a UTF-8 name",
                      base::decode_lossy(base::trim_white_space(value)), text_of(included), hosts)};
}

}  // namespace bq::ssh_hosts

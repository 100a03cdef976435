#pragma once
// The panel's words for what it cannot show of the files ssh reads: a file in another encoding, a
// byte order mark, bytes that are not UTF-8, a file that cannot be opened, and hosts in a file whose
// path is not UTF-8 text.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/output_records.hpp"

namespace bq::ssh_hosts {

using TreeNotes = std::vector<SshTreeNote>;

// A file whose bytes are not UTF-8 text: UTF-16 (none of its hosts can be read), or some bytes that
// are not (its hosts are shown with U+FFFD for them and the editors leave the file alone).
SshTreeNote text_fault_note(const std::filesystem::path& file, std::string_view bytes,
                            const connection_backend::TextFault& fault);
// Line `line` (1-based) of the file holds a NUL byte: ssh reads that line only up to it, and so does
// the panel; the editors leave the file alone.
SshTreeNote nul_byte_note(const std::filesystem::path& file, std::size_t line);
// Line `line` (1-based) holds a carriage return that does not end it (CR line ends): ssh reads on to
// the next line feed as one line, so a Host line there names no host ssh can be asked for, and the
// panel shows none of its names.
SshTreeNote inner_return_note(const std::filesystem::path& file, std::size_t line);
// A file that starts with a UTF-8 byte order mark, which ssh refuses.
SshTreeNote byte_order_mark_note(const std::filesystem::path& file);
// A file that exists but cannot be opened or read.
SshTreeNote unreadable_note(const std::filesystem::path& file, std::string_view why);
// The Include line at `line` (0-based) of `file` reads `included`, whose path is not UTF-8 text, so
// the panel cannot name it to the editors: the aliases ssh finds there are said instead of shown.
SshTreeNote unnamed_path_note(const std::filesystem::path& file, std::uint64_t line, std::string_view value,
                              const std::filesystem::path& included, const std::vector<std::string>& aliases);

}  // namespace bq::ssh_hosts

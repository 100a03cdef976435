#include "transfer/child_failure.hpp"

#include <fmt/format.h>

#include "base/messages.hpp"
#include "base/utf8.hpp"
#include "panes/api.hpp"

namespace bq::transfer {
namespace {

// What of a silent child's standard output its reason shows: its last lines, each cut short.
constexpr std::size_t kShownLines = 4;
constexpr std::size_t kShownLineChars = 200;
// Only the end of a long output is read: the lines shown come from there.
constexpr std::size_t kReadTail = 16 * 1024;

std::string_view tail_of(std::string_view bytes) {
  if (bytes.size() <= kReadTail) return bytes;
  bytes.remove_prefix(bytes.size() - kReadTail);
  // Start at a character, not inside one.
  while (!bytes.empty() && (static_cast<unsigned char>(bytes.front()) & 0xC0) == 0x80) bytes.remove_prefix(1);
  return bytes;
}

// The text with its escape sequences removed, tabs and line separators as blanks, and no other
// control, format or separator character: a host's words, never something that moves the cursor or reorders the line.
std::string printable(std::string_view bytes) {
  const auto text = panes::strip_control_sequences_text(base::decode_lossy(tail_of(bytes)));
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto cp = base::code_point_at(text, at);
    if (cp.value == '\n') out += '\n';
    else if (cp.value == '\t' || cp.value == 0x85 || cp.value == 0x2028 || cp.value == 0x2029) out += ' ';
    else if (!base::is_unseen_or_breaking(cp.value)) out.append(text, at, cp.length);
    at += cp.length;
  }
  return out;
}

std::string cut_line(const std::string& line) {
  std::size_t at = 0;
  for (std::size_t chars = 0; at < line.size() && chars < kShownLineChars; ++chars) at += base::code_point_at(line, at).length;
  return at < line.size() ? line.substr(0, at) + "…" : line;
}

// The last lines a child wrote on standard output, for one that said nothing on standard error: a
// host that turns commands away (a nologin shell, a menu in place of a shell) says why there.
std::string last_output_lines(std::string_view out) {
  const auto lines = base::collect_output_lines(printable(out));
  std::string shown;
  const std::size_t first = lines.size() > kShownLines ? lines.size() - kShownLines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!shown.empty()) shown += '\n';
    shown += cut_line(lines[i]);
  }
  return shown;
}

}  // namespace

std::string child_failure_text(const platform::RunResult& result, std::chrono::milliseconds limit, std::string_view program) {
  std::string text = base::decode_lossy(result.err);
  if (text.find_first_not_of(" \t\r\n") != std::string::npos) return text;
  if (result.timed_out) {
    return fmt::format("no answer within {} seconds", std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  }
  if (auto said = last_output_lines(result.out); !said.empty()) return said;
  if (result.status.signal == 0 && result.status.code == kCommandNotFound && !program.empty()) {
    return base::text(base::Msg::RemoteProgramMissing, program);
  }
  return base::text(base::Msg::RemoteCommandSilent, platform::describe(result.status));
}

}  // namespace bq::transfer

#include "filer/ls_parser.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "filer/entry_order.hpp"
#include "filer/text.hpp"

namespace bq::filer {
namespace {

constexpr std::string_view kLinkArrow = " -> ";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Walks the fields of one line while remembering where the cursor stands, so the name can be cut
// from its column instead of being re-joined from fields.
class FieldCursor {
public:
  explicit FieldCursor(std::string_view line) : line_(line) {}
  std::optional<std::string_view> next() {
    while (at_ < line_.size() && is_space(line_[at_])) ++at_;
    if (at_ == line_.size()) return std::nullopt;
    const auto start = at_;
    while (at_ < line_.size() && !is_space(line_[at_])) ++at_;
    return line_.substr(start, at_ - start);
  }
  // What follows the last field read, after the one space that separates the date from the name.
  std::string_view rest() const {
    if (at_ >= line_.size()) return {};
    return line_.substr(at_ + 1);
  }

private:
  std::string_view line_;
  std::size_t at_ = 0;
};

// An optional "+" and digits only, within 64 bits; anything else is 0.
std::uint64_t parse_size(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc{} || end != field.data() + field.size()) return 0;
  return value;
}

// Where a link's name ends. With escaped names a space of a name is always "\ ", so the first
// unescaped " -> " is the arrow. In plain text the arrow is ambiguous; a link's size is the length of
// its target, which finds the last arrow that fits, else the first arrow is taken.
std::size_t link_name_end(std::string_view rest, LsNames names, std::uint64_t size) {
  if (names == LsNames::Escaped) {
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '\\') {
        ++i;
      } else if (rest.substr(i, kLinkArrow.size()) == kLinkArrow) {
        return i;
      }
    }
    return rest.size();
  }
  if (size > 0 && size <= rest.size() - std::min(rest.size(), kLinkArrow.size())) {
    const auto at = rest.size() - static_cast<std::size_t>(size) - kLinkArrow.size();
    if (rest.substr(at, kLinkArrow.size()) == kLinkArrow) return at;
  }
  const auto first = rest.find(kLinkArrow);
  return first == std::string_view::npos ? rest.size() : first;
}

std::optional<FileEntry> parse_line(std::string_view line, LsNames names) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
  if (line.empty() || (line.front() != '-' && line.front() != 'd' && line.front() != 'l')) return std::nullopt;

  FieldCursor cursor(line);
  std::string_view fields[7];
  for (int i = 0; i < 7; ++i) {
    auto f = cursor.next();
    if (!f) return std::nullopt;
    fields[i] = *f;
  }
  std::string date;
  const bool long_iso = fields[5].find('-') != std::string_view::npos;
  if (long_iso) {
    date = std::string(fields[5]) + " " + std::string(fields[6]);
    // The name must be there at all: a long-iso line that ends after the time is no entry.
    if (cursor.rest().empty()) return std::nullopt;
  } else {
    auto f = cursor.next();
    if (!f) return std::nullopt;
    date = std::string(fields[5]) + " " + std::string(fields[6]) + " " + std::string(*f);
  }
  const std::uint64_t size = parse_size(fields[4]);
  const bool is_symlink = line.front() == 'l';

  std::string_view raw_name = cursor.rest();
  if (is_symlink) raw_name = raw_name.substr(0, link_name_end(raw_name, names, size));
  std::string name = names == LsNames::Escaped ? unescape_ls_name(raw_name) : std::string(raw_name);
  if (name == "." || name == "..") return std::nullopt;

  FileEntry e;
  e.name = decode_lossy(name);
  e.is_dir = line.front() == 'd';
  e.is_symlink = is_symlink;
  e.size = size;
  e.created = decode_lossy(date);
  e.modified = e.created;
  e.owner = decode_lossy(fields[2]);
  e.group = decode_lossy(fields[3]);
  e.attributes = decode_lossy(fields[0]);
  return e;
}

// A line of another kind of entry (a device, a pipe, a socket): its mode field, a type letter and
// nine permission letters. Any other line that is not the first "total" line goes on a name that a
// plain listing printed with a line feed in it.
bool is_entry_line(std::string_view line) {
  while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
  if (line.size() < 10 || std::string_view("-bcdlpsDCMnP?").find(line[0]) == std::string_view::npos) return false;
  return line.substr(1, 9).find_first_not_of("-rwxsStTlL") == std::string_view::npos;
}

// A plain listing prints names as they are, or with "?" for what the terminal could not show, so
// one shown name can stand for several entries: a name cut at its line feed reads like the entry
// whose whole name is that first line, and a name can even hold a line that looks like an entry of
// its own. An entry whose name went on past its line, and every whole name shown twice, are left
// out: a command given that name could act on another entry than the one the user picked.
std::size_t drop_unclear_names(std::vector<FileEntry>& entries, const std::vector<bool>& cut) {
  std::unordered_map<std::string, int> seen;  // a cut name is no name at all: only whole ones count
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!cut[i]) ++seen[entries[i].name];
  std::vector<FileEntry> kept;
  kept.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (cut[i] || seen[entries[i].name] > 1) continue;
    kept.push_back(std::move(entries[i]));
  }
  const std::size_t dropped = entries.size() - kept.size();
  entries = std::move(kept);
  return dropped;
}

}  // namespace

std::string unescape_ls_name(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c != '\\' || i + 1 == escaped.size()) {
      out += c;
      continue;
    }
    const char e = escaped[++i];
    if (e >= '0' && e <= '7') {
      unsigned value = 0;
      std::size_t n = 0;
      while (n < 3 && i < escaped.size() && escaped[i] >= '0' && escaped[i] <= '7') {
        value = value * 8 + static_cast<unsigned>(escaped[i] - '0');
        ++i, ++n;
      }
      --i;
      out += static_cast<char>(value & 0xFF);
      continue;
    }
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      default: out += e; break;  // "\\", "\ " and any other escaped character stand for themselves
    }
  }
  return out;
}

std::vector<FileEntry> parse_ls_output(std::string_view text, LsNames names, std::size_t* left_out) {
  std::vector<FileEntry> entries;
  std::vector<bool> cut;  // per entry: a line that is no entry's came after it, so its name went on there
  bool first_line = true;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    const auto line = text.substr(start, nl - start);
    if (auto e = parse_line(line, names)) {
      entries.push_back(std::move(*e));
      cut.push_back(false);
    } else if (!(first_line && line.starts_with("total ")) && !is_entry_line(line) && !cut.empty()) {
      cut.back() = true;
    }
    first_line = false;
    start = nl + 1;
  }
  std::size_t dropped = 0;
  if (names == LsNames::Plain) dropped = drop_unclear_names(entries, cut);
  if (left_out) *left_out = dropped;
  sort_entries(entries);
  return entries;
}

}  // namespace bq::filer

#include "ssh_hosts/run_paths.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

// Commands and programs ssh runs or loads from a path: a shell command, a program and its arguments,
// or one library or program.
constexpr std::array<std::string_view, 6> kRunKeywords{"proxycommand",   "knownhostscommand",  "localcommand",
                                                       "pkcs11provider", "securitykeyprovider", "xauthlocation"};

// The forwards whose value holds a local Unix socket path: the listener of a LocalForward, the target
// of a RemoteForward (the other side's words name the remote host's places).
struct ForwardKeyword {
  std::string_view name;
  std::size_t local_word;
};
constexpr std::array<ForwardKeyword, 2> kForwardKeywords{{{"localforward", 0}, {"remoteforward", 1}}};

// A character that means the same to ssh, to the shell and to ssh's own splitting of a
// KnownHostsCommand: no quote, escape, expansion, redirection or separator.
bool plain_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) != 0 || std::string_view("_./~%+@,:-").find(c) != std::string_view::npos;
}

// A character that may continue a file name, so a folder name followed by it names another entry.
bool name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || std::isalnum(u) != 0 || c == '_' || c == '.' || c == '-';
}

// Where the shell word that starts at `at` ends: at a blank outside quotes. A quoted stretch, blanks
// and all, belongs to its word.
std::size_t word_end(std::string_view command, std::size_t at) {
  char quote = 0;
  for (; at < command.size(); ++at) {
    const char c = command[at];
    if (quote == 0 && (c == ' ' || c == '\t')) break;
    if (c == '\\' && quote != '\'' && at + 1 < command.size()) {
      ++at;
    } else if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (c == quote) {
      quote = 0;
    }
  }
  return at;
}

// Whether the word reads as one path: plain characters and "${NAME}" variables only.
bool plain_word(std::string_view word) {
  for (std::size_t at = 0; at < word.size(); ++at) {
    if (plain_char(word[at])) continue;
    if (!word.substr(at).starts_with("${")) return false;
    const auto close = word.find('}', at + 2);
    if (close == std::string_view::npos || close == at + 2) return false;
    for (auto i = at + 2; i < close; ++i) {
      if (std::isalnum(static_cast<unsigned char>(word[i])) == 0 && word[i] != '_') return false;
    }
    at = close;
  }
  return true;
}

// Whether the text holds the directory's path below ~/.ssh (".ssh/fr", ".ssh/web/db") as a whole
// name: "~/.ssh/frx" does not hold ".ssh/fr".
bool mentions(std::string_view text, const std::string& needle) {
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    const auto after = at + needle.size();
    if (after == text.size() || !name_char(text[after])) return true;
  }
  return false;
}

std::string mention_needle(const fs::path& dir, const fs::path& home) {
  const auto rest = strip_dir_prefix(dir.lexically_normal(), (home / ".ssh").lexically_normal());
  if (!rest || rest->empty()) return dir.lexically_normal().string();
  return ".ssh/" + rest->generic_string();
}

// Whether a component of the new place reads the same to ssh and the shell in every command: a name
// they would split, expand or read tokens in would need quoting, and a quoted word is one that a
// later move could no longer follow.
bool plain_component(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return plain_char(c) && c != '~' && c != '%'; });
}

// Adds what the shell command `command` (standing at `base_offset` in its line) names in `dir`.
void scan_command(std::string_view command, std::size_t base_offset, const fs::path& dir, const fs::path& home,
                  RunPathUse& use) {
  const auto needle = mention_needle(dir, home);
  std::size_t at = 0;
  while (at < command.size()) {
    if (command[at] == ' ' || command[at] == '\t') {
      ++at;
      continue;
    }
    const auto end = word_end(command, at);
    const auto word = command.substr(at, end - at);
    const auto named = plain_word(word) ? expand_path_word(word, home) : std::nullopt;
    if (!named) {
      if (mentions(word, needle)) use.unclear = true;
    } else if (const auto place = path_place(*named, dir); place == PathPlace::Unknown) {
      use.unclear = true;
    } else if (place == PathPlace::Inside) {
      use.inside.push_back({base_offset + at, word.size(), std::string(word), *named});
    }
    at = end;
  }
}

// Where the text of a config word stands in its line when ssh reads it unchanged: the word as written,
// or inside plain double quotes. None when quotes or escapes change it (ssh's Match reader groups
// double quotes only, so any other form is read differently by it and by us).
std::optional<std::size_t> plain_word_start(std::string_view raw) {
  const auto plain = [](std::string_view t) { return t.find_first_of("\"'\\") == std::string_view::npos; };
  if (plain(raw)) return 0;
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"' && plain(raw.substr(1, raw.size() - 2))) return 1;
  return std::nullopt;
}

// The commands of a Match line's exec criteria ("exec" or "!exec", any case), each the word after it.
void scan_match_exec(const cb::ConfigLine& parsed, std::size_t value_start, const fs::path& dir, const fs::path& home,
                     RunPathUse& use) {
  const auto words = cb::config_words(parsed.value);
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string_view criterion = words[i].text;
    if (!cb::ascii_iequals(criterion.starts_with('!') ? criterion.substr(1) : criterion, "exec")) continue;
    const auto& arg = words[++i];
    use.keyword = std::string(parsed.value.substr(words[i - 1].offset, words[i - 1].length));
    const auto raw = parsed.value.substr(arg.offset, arg.length);
    if (const auto start = plain_word_start(raw)) {
      const auto command = raw.substr(*start, raw.size() - 2 * *start);
      scan_command(command, value_start + arg.offset + *start, dir, home, use);
    } else if (mentions(arg.text, mention_needle(dir, home))) {
      use.unclear = true;
    }
  }
}

// The local socket path of a forward, one word of its value.
void scan_forward(const cb::ConfigLine& parsed, std::size_t value_start, std::size_t local_word, const fs::path& dir,
                  const fs::path& home, RunPathUse& use) {
  const auto words = cb::config_words(parsed.value);
  if (local_word >= words.size()) return;
  const auto& word = words[local_word];
  // A socket path holds a "/"; "[host]:port" and "port" do not. ssh does not read a "~" in it.
  if (word.text.find('/') == std::string::npos || word.text.starts_with('~')) return;
  const auto raw = parsed.value.substr(word.offset, word.length);
  if (plain_word_start(raw) == 0) {
    scan_command(raw, value_start + word.offset, dir, home, use);
  } else if (mentions(word.text, mention_needle(dir, home))) {
    use.unclear = true;
  }
}

}  // namespace

std::optional<RunPathUse> run_paths_in(std::string_view line, const fs::path& dir, const fs::path& home) {
  const auto parsed = cb::read_config_line(line);
  if (!parsed) return std::nullopt;
  const auto keyword = cb::ascii_lower(parsed->keyword);
  const auto value_start = static_cast<std::size_t>(parsed->value.data() - line.data());
  RunPathUse use{.keyword = std::string(parsed->keyword)};
  const auto forward = std::find_if(kForwardKeywords.begin(), kForwardKeywords.end(),
                                    [&](const ForwardKeyword& k) { return k.name == keyword; });
  if (keyword == "match") {
    scan_match_exec(*parsed, value_start, dir, home, use);
  } else if (forward != kForwardKeywords.end()) {
    scan_forward(*parsed, value_start, forward->local_word, dir, home, use);
  } else if (std::find(kRunKeywords.begin(), kRunKeywords.end(), keyword) != kRunKeywords.end()) {
    // ssh takes a command to the end of the line, a "#" and what follows it included.
    const auto command = base::trim_white_space(line.substr(value_start));
    if (cb::ascii_iequals(command, "none")) return std::nullopt;
    scan_command(command, static_cast<std::size_t>(command.data() - line.data()), dir, home, use);
  } else {
    return std::nullopt;
  }
  if (use.inside.empty() && !use.unclear) return std::nullopt;
  return use;
}

std::optional<std::string> moved_run_word(std::string_view text, const fs::path& dir, const fs::path& new_dir,
                                          const fs::path& home) {
  const auto new_rest = strip_dir_prefix(new_dir.lexically_normal(), (home / ".ssh").lexically_normal());
  if (!new_rest || new_rest->empty()) return std::nullopt;
  const auto span = folder_span(text, dir, home);
  if (!span || span->dir_end == span->ssh_end) return std::nullopt;
  std::string out(text.substr(0, span->ssh_end));
  for (const auto& part : *new_rest) {
    if (!plain_component(part.string())) return std::nullopt;
    out += '/';
    out += part.string();
  }
  out += text.substr(span->dir_end);
  return out;
}

}  // namespace bq::ssh_hosts

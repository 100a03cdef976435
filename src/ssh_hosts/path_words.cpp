#include "ssh_hosts/path_words.hpp"

#include <array>
#include <cstdlib>

#include "base/utf8.hpp"
#include "connection_backend/ssh_config/api.hpp"
#include "platform/home.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

struct PathKeyword {
  std::string_view name;
  bool every_word;  // a list of files, as the known-hosts keywords take
  bool kept;        // a file a login reads (PathUse::Kept)
};

constexpr std::array<PathKeyword, 8> kPathKeywords{{
    {"identityfile", false, true},
    {"certificatefile", false, true},
    {"userknownhostsfile", true, true},
    {"globalknownhostsfile", true, true},
    {"revokedhostkeys", false, true},
    {"identityagent", false, true},
    {"forwardagent", false, true},  // "yes" and "no" are no paths: relative words are never followed
    {"controlpath", false, false},
}};

// The tokens whose value depends on the connection, not on this machine.
bool is_connection_token(char c) { return std::string_view("Chknpr").find(c) != std::string_view::npos; }

// Where the first part of `text` starts that the expansion cannot know: a connection token, or a
// variable that is not set (the resolver refuses such a path; here it is only not known).
std::size_t first_unknown(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at).starts_with("${")) {
      const auto close = text.find('}', at + 2);
      if (close == std::string_view::npos || close == at + 2) return at;
      if (std::getenv(std::string(text.substr(at + 2, close - at - 2)).c_str()) == nullptr) return at;
      at = close;
      continue;
    }
    if (text[at] != '%' || at + 1 == text.size()) continue;
    if (is_connection_token(text[at + 1])) return at;
    ++at;  // "%%" and the machine's own tokens
  }
  return std::string_view::npos;
}

bool has_dot_dot(std::string_view rest) {
  return rest == ".." || rest.starts_with("../") || rest.ends_with("/..") || rest.find("/../") != std::string_view::npos;
}

cb::TokenContext machine_tokens(const fs::path& home) {
  cb::TokenContext context;
  context.home = home.string();
  cb::fill_local_tokens(context, platform::get_os_username());
  return context;
}

}  // namespace

std::vector<PathWord> path_words(std::string_view line, PathUse use) {
  const auto parsed = cb::read_config_line(line);
  if (!parsed) return {};
  const auto keyword = cb::ascii_lower(parsed->keyword);
  const PathKeyword* known = nullptr;
  for (const auto& k : kPathKeywords) {
    if (k.name == keyword) known = &k;
  }
  if (known == nullptr || (use == PathUse::Kept && !known->kept)) return {};
  const auto value_start = static_cast<std::size_t>(parsed->value.data() - line.data());
  std::vector<PathWord> out;
  for (const auto& word : cb::config_words(parsed->value)) {
    const bool agent = keyword == "identityagent" || keyword == "forwardagent";
    const bool from_environment =
        agent && (word.text == "SSH_AUTH_SOCK" || (word.text.starts_with('$') && !word.text.starts_with("${")));
    if (!cb::ascii_iequals(word.text, "none") && !from_environment) {
      out.push_back({keyword, value_start + word.offset, word.length, word.text});
    }
    if (!known->every_word) break;
  }
  return out;
}

std::optional<ExpandedPath> expand_path_word(std::string_view text, const fs::path& home) {
  const auto value = base::trim_white_space(text);
  const auto cut = first_unknown(value);
  std::string_view fixed_text = value;
  std::string rest;
  if (cut != std::string_view::npos) {
    const auto slash = value.substr(0, cut).rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;  // relative: read from ssh's working directory
    fixed_text = slash == 0 ? value.substr(0, 1) : value.substr(0, slash);
    rest = std::string(value.substr(slash + 1));
  }
  const auto expanded = cb::expand_config_path(fixed_text, machine_tokens(home), home);
  if (!expanded || !expanded->is_absolute()) return std::nullopt;
  return ExpandedPath{expanded->lexically_normal(), std::move(rest)};
}

PathPlace path_place(const ExpandedPath& path, const fs::path& dir) {
  const auto normal_dir = dir.lexically_normal();
  if (!path.rest.empty() && has_dot_dot(path.rest)) return PathPlace::Unknown;
  if (strip_dir_prefix(path.fixed, normal_dir)) return PathPlace::Inside;
  if (path.rest.empty()) return PathPlace::Outside;
  // The directory lies below the known part: the tokens name it when more than one component follows.
  const auto below = strip_dir_prefix(normal_dir, path.fixed);
  return below && !below->empty() && path.rest.find('/') != std::string::npos ? PathPlace::Unknown : PathPlace::Outside;
}

std::optional<FolderSpan> folder_span(std::string_view text, const fs::path& dir, const fs::path& home) {
  const auto ssh_dir = (home / ".ssh").lexically_normal();
  const auto folder = dir.lexically_normal();
  const auto names = [](const fs::path& a, const fs::path& b) {
    const auto rest = strip_dir_prefix(a, b);
    return rest && rest->empty();
  };
  std::optional<std::size_t> ssh_end;
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/') continue;
    const auto named = expand_path_word(text.substr(0, i), home);
    if (!named || !named->rest.empty()) continue;
    if (!ssh_end && names(named->fixed, ssh_dir)) {
      ssh_end = i;
      if (names(folder, ssh_dir)) return FolderSpan{i, i};
    } else if (ssh_end && names(named->fixed, folder)) {
      return FolderSpan{*ssh_end, i};
    }
  }
  return std::nullopt;
}

std::optional<std::string> written_folder(const fs::path& new_dir, const fs::path& home) {
  const auto rest = strip_dir_prefix(new_dir.lexically_normal(), (home / ".ssh").lexically_normal());
  if (!rest) return std::nullopt;
  std::string out;
  for (const auto& part : *rest) {
    if (part.empty()) continue;
    out += '/';
    for (const char c : part.string()) {
      out += c;
      if (c == '%') out += '%';  // a "%" of the name would read as a token
    }
  }
  return out;
}

std::optional<FolderSpan> spelt_folder_span(std::string_view text, const fs::path& dir, const fs::path& home) {
  const auto span = folder_span(text, dir, home);
  if (!span) return std::nullopt;
  // A token or a variable among the folder's own components ("~/.ssh/%u/") means another name on
  // another machine, which no literal name can keep.
  const auto spelt = text.substr(span->ssh_end, span->dir_end - span->ssh_end);
  for (std::size_t at = 0; at < spelt.size(); ++at) {
    if (spelt.substr(at).starts_with("${")) return std::nullopt;
    if (spelt[at] != '%') continue;
    if (at + 1 == spelt.size() || spelt[at + 1] != '%') return std::nullopt;
    ++at;
  }
  return span;
}

bool has_token(std::string_view text) {
  return text.find('%') != std::string_view::npos || text.find("${") != std::string_view::npos;
}

std::optional<std::string> moved_path_word(std::string_view written, const ExpandedPath& path, const fs::path& dir,
                                           const fs::path& new_dir, const fs::path& home) {
  if (has_token(written)) {
    const auto span = spelt_folder_span(written, dir, home);
    const auto folder = written_folder(new_dir, home);
    if (!span || !folder) return std::nullopt;
    return config_word(std::string(written.substr(0, span->ssh_end)) + *folder + std::string(written.substr(span->dir_end)));
  }
  const auto rest_of = strip_dir_prefix(path.fixed, dir.lexically_normal());
  const auto moved = rest_of && !rest_of->empty() ? new_dir / *rest_of : new_dir;
  // A "%" of the written path would read as a token, so it is doubled.
  std::string text;
  for (const char c : to_tilde_identity_path(moved.string(), home)) {
    text += c;
    if (c == '%') text += '%';
  }
  return config_word(text);
}

std::string with_word_replaced(std::string_view line, std::size_t offset, std::size_t length, std::string_view word) {
  std::string out(line.substr(0, offset));
  out += word;
  out += line.substr(offset + length);
  return out;
}

}  // namespace bq::ssh_hosts

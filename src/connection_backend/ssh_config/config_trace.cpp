/*
 * Replays how ssh would read a config for one alias and records each option line that applies,
 * with where it came from. A ConfigTracer parses a file into lines once and caches it; trace()
 * then walks those lines from the top file, switching an active flag at Host and Match lines and
 * recursing at Include lines. The host name and user found so far feed later Match criteria, so
 * lines must be visited in file order. A reading that cannot be decided stops early with a reason,
 * leaving the options gathered before it in the trace. kept_values() afterwards reduces the trace
 * to the values that win.
 */
#include "connection_backend/ssh_config/config_trace.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "connection_backend/ssh_config/config_file_reader.hpp"
#include "connection_backend/ssh_config/config_line.hpp"
#include "connection_backend/ssh_config/config_text.hpp"
#include "connection_backend/ssh_config/host_pattern.hpp"

namespace bq::connection_backend {
namespace fs = std::filesystem;

namespace {

// Parsed form of one config line, independent of any alias, so the same cached lines serve every
// trace.
struct Line {
  std::string keyword;  // lower case
  std::string value;    // trimmed, quotes kept
  std::string text;     // the line as written, trimmed
  std::vector<std::string> words;
  std::size_t number = 0;
};

// A file that could not be read is cached too, with `exists` false, so it is neither retried nor
// confused with an empty file.
struct File {
  bool exists = false;
  std::vector<Line> lines;
};

// Lines for which read_config_line gives nothing are dropped, but `number` comes from the walk
// over the whole text, so locations still point at the right line.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> out;
  for_each_config_text_line(text, [&](std::string_view line, std::size_t number) {
    const auto parsed = read_config_line(line);
    if (!parsed) return;
    std::string trimmed(line);
    trimmed.erase(0, trimmed.find_first_not_of(" \t"));
    trimmed.erase(trimmed.find_last_not_of(" \t\r") + 1);
    out.push_back({ascii_lower(parsed->keyword), std::string(parsed->value), std::move(trimmed),
                   split_config_args(parsed->value), number});
  });
  return out;
}

// ssh's pattern lists of Match: comma-separated, "!" negates; names compared in lower case.
bool pattern_list_matches(std::string_view list, std::string_view text, bool lower) {
  // With `lower` set, the subject is lowered here and each pattern below, because
  // match_host_pattern itself is case sensitive. User names are compared with `lower` false.
  const auto subject = lower ? ascii_lower(text) : std::string(text);
  bool matched = false;
  for (std::size_t start = 0; start <= list.size();) {
    const auto end = std::min(list.find(',', start), list.size());
    auto pattern = std::string(list.substr(start, end - start));
    start = end + 1;
    if (lower) pattern = ascii_lower(pattern);
    const bool negated = pattern.starts_with('!');
    if (negated) pattern.erase(0, 1);
    // A match does not end the loop, since a later negated pattern can still veto it:
    // "*.example.com,!db.example.com" first matches db.example.com, then returns false at the
    // second pattern. A list of negated patterns alone never matches.
    if (!match_host_pattern(pattern, subject)) continue;
    if (negated) return false;
    matched = true;
  }
  return matched;
}

}  // namespace

// Holds the caches shared by all traces and alias listings. `source` is a reference, so the
// ConfigSource must outlive the tracer. The caches are filled without a lock, so one tracer must
// not be used from several threads at once.
struct ConfigTracer::Impl {
  using NamedAlias = ConfigTracer::NamedAlias;
  const ConfigSource& source;
  fs::path home;
  std::string os_user;
  std::unordered_map<std::string, File> files;
  std::unordered_map<std::string, std::vector<fs::path>> globs;

  // The returned reference stays valid while nested Includes add more files, because unordered_map
  // does not move its elements on a rehash. read() and collect_aliases() rely on this: they
  // iterate over a file's lines while recursing.
  const File& file(const fs::path& path) {
    const auto key = path.string();
    if (const auto it = files.find(key); it != files.end()) return it->second;
    File f;
    if (auto text = source.read(path)) {
      f.exists = true;
      f.lines = split_lines(*text);
    }
    return files.emplace(key, std::move(f)).first->second;
  }

  // Keyed by the word as written, before it becomes a pattern. As with file(), the reference
  // survives insertions made by nested reads during the caller's loop.
  const std::vector<fs::path>& include_files(const std::string& word) {
    if (const auto it = globs.find(word); it != globs.end()) return it->second;
    return globs.emplace(word, source.glob(include_word_pattern(word, home))).first->second;
  }

  // One alias's reading.
  struct Run {
    std::string_view alias;
    ConfigTrace trace;
    std::vector<ConfigLocation> via;
    std::set<std::string> stack;
    std::optional<std::string> host_name;
    std::optional<std::string> user;
  };

  // Keeps the first reason only, so the message names the line at which the reading actually
  // stopped.
  void undecided(Run& run, const std::string& file, const Line& line, std::string_view why) {
    if (!run.trace.undecided) run.trace.undecided = fmt::format("{} ({} line {}: {})", why, file, line.number, line.text);
  }

  // Whether a Match line applies; nullopt when only running a command or a later pass can tell.
  std::optional<bool> match_applies(Run& run, const Line& line) {
    const auto& words = line.words;
    // Criteria are combined with "and". A failed one only clears `result`; the loop goes on, so a
    // later criterion that cannot be decided still makes the whole line undecided.
    bool result = true;
    for (std::size_t i = 0; i < words.size(); ++i) {
      auto attribute = ascii_lower(words[i]);
      const bool negated = attribute.starts_with('!');
      if (negated) attribute.erase(0, 1);
      if (attribute == "all") continue;
      if (attribute == "canonical" || attribute == "final") return std::nullopt;
      if (i + 1 >= words.size()) return std::nullopt;
      // Steps past the argument, so the next round starts at the following attribute. "all" takes
      // no argument and has already continued above.
      const auto& argument = words[++i];
      bool matched = false;
      if (attribute == "host") {
        // Against the host name set so far, as ssh matches it; %h in it is the alias.
        auto host = run.host_name.value_or(std::string(run.alias));
        if (host.find('%') != std::string::npos) {
          if (host != "%h") return std::nullopt;
          host = std::string(run.alias);
        }
        matched = pattern_list_matches(argument, host, true);
      } else if (attribute == "originalhost") {
        matched = pattern_list_matches(argument, run.alias, true);
      } else if (attribute == "user") {
        matched = pattern_list_matches(argument, run.user.value_or(os_user), false);
      } else if (attribute == "localuser") {
        matched = pattern_list_matches(argument, os_user, false);
      } else if (attribute == "exec" && !result) {
        continue;  // ssh skips the command once an earlier criterion failed
      } else {
        return std::nullopt;
      }
      // Equal flags mean the criterion failed: plain and unmatched, or negated and matched. "!user
      // root" with user root has both true, so the line does not apply.
      if (matched == negated) result = false;
    }
    return result;
  }

  // Walks one file for `run`, recursing into Includes. `included_active` tells whether the Include
  // line itself applied; if not, no Host or Match line inside can switch options on.
  void read(Run& run, const fs::path& path, bool included_active, int depth) {
    const auto key = path.string();
    const File& f = file(path);
    if (!f.exists) return;
    // `stack` holds only the files on the current Include chain. A file included twice in a row is
    // therefore read twice, while one that includes itself, directly or through others, ends the
    // trace.
    if (depth > kMaxIncludeDepth || run.stack.contains(key)) {
      if (!run.trace.undecided) run.trace.undecided = fmt::format("Include cycle or nesting too deep at {}", key);
      return;
    }
    // Paired with the erase at the end; the loop is left by `break` and not by `return` so that
    // the erase is reached.
    run.stack.insert(key);
    if (included_active) run.trace.files.push_back(key);
    bool active = included_active;
    const bool never_match = !included_active;
    std::string block;
    std::size_t block_line = 0;
    for (const auto& line : f.lines) {
      // Also catches a reason set by a nested read, so the including file stops as well.
      if (run.trace.undecided) break;
      if (line.keyword == "host" || line.keyword == "match") {
        block = line.text;
        block_line = line.number;
        if (never_match) {
          active = false;
        } else if (line.keyword == "host") {
          active = host_words_apply(line.words, run.alias);
        } else if (const auto applies = match_applies(run, line)) {
          active = *applies;
        } else {
          undecided(run, key, line, "a Match line that only ssh can decide");
          break;
        }
        // Recorded even when the block contributes no option.
        if (active) run.trace.blocks.push_back({key, line.number});
        continue;
      }
      if (line.keyword == "include") {
        // The files are read even for a block that does not apply, but nothing in them applies.
        run.via.push_back({key, line.number});
        for (const auto& word : line.words) {
          // `active` is passed by value, so Host blocks inside the included file do not change
          // which block is in force after the Include line.
          for (const auto& included : include_files(word)) read(run, included, active, depth + 1);
        }
        run.via.pop_back();
        continue;
      }
      if (!active) continue;
      const auto& words = line.words;
      // The first value wins, and only from a line that applies. A later "Match host" or "Match
      // user" is tested against it, so these must be set as the lines go by.
      if (line.keyword == "hostname" && !run.host_name && !words.empty()) run.host_name = words.front();
      if (line.keyword == "user" && !run.user && !words.empty()) run.user = words.front();
      run.trace.options.push_back({line.keyword, words, line.text, {key, line.number}, block, block_line, run.via});
    }
    run.stack.erase(key);
  }

  // Lists names without evaluating any block. `visited` spans the whole walk, unlike the chain in
  // read(), so a file contributes once and an Include cycle simply ends.
  void collect_aliases(const fs::path& path, std::set<std::string>& seen, std::set<std::string>& visited,
                       std::vector<NamedAlias>& out, int depth) {
    const File& f = file(path);
    // The insert comes last, so a file refused for its depth is not marked and can still be
    // visited by a shorter path.
    if (!f.exists || depth > kMaxIncludeDepth || !visited.insert(path.string()).second) return;
    for (const auto& line : f.lines) {
      if (line.keyword == "include") {
        for (const auto& word : line.words) {
          for (const auto& included : include_files(word)) collect_aliases(included, seen, visited, out, depth + 1);
        }
      } else if (line.keyword == "host") {
        for (const auto& word : line.words) {
          if (word.find_first_of("*?!") != std::string::npos) continue;
          if (seen.insert(word).second) out.push_back({word, {path.string(), line.number}});
        }
      }
    }
  }
};

ConfigTracer::ConfigTracer(const ConfigSource& source, fs::path home, std::string os_user)
    : impl_(std::make_unique<Impl>(Impl{source, std::move(home), std::move(os_user), {}, {}})) {}

ConfigTracer::~ConfigTracer() = default;

// Each call starts with a fresh Run; only the file and pattern caches carry over, so a change on
// disk after the first read is not noticed by this tracer.
ConfigTrace ConfigTracer::trace(std::string_view alias, const fs::path& config) {
  Impl::Run run{alias, {}, {}, {}, {}, {}};
  impl_->read(run, config, true, 0);
  // The move is explicit because a member of a local is not moved implicitly on return.
  return std::move(run.trace);
}

std::vector<ConfigTracer::NamedAlias> ConfigTracer::aliases(const fs::path& config) {
  std::set<std::string> seen;
  std::set<std::string> visited;
  std::vector<NamedAlias> out;
  impl_->collect_aliases(config, seen, visited, out, 0);
  return out;
}

std::optional<std::string> DiskConfigSource::read(const fs::path& path) const {
  auto text = read_file_bytes(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::vector<fs::path> DiskConfigSource::glob(const std::string& pattern) const {
  // A pattern glob(3) cannot read matches nothing here: the reading is compared, never refused.
  std::vector<fs::path> out;
  if (!glob_include_pattern(pattern, out)) out.clear();
  return out;
}

// Compares exactly, so the keyword must already be lower case, as it is in a TracedOption.
std::string option_slot(std::string_view keyword) {
  if (keyword == "proxycommand") return "proxyjump";
  if (keyword == "challengeresponseauthentication") return "kbdinteractiveauthentication";
  return std::string(keyword);
}

bool option_collects(std::string_view slot) {
  static const std::set<std::string_view> collecting = {"identityfile",  "certificatefile", "localforward",
                                                        "remoteforward", "dynamicforward",  "sendenv",
                                                        "setenv"};
  return collecting.contains(slot);
}

// The `lines` pointers refer into trace.options, so the trace must outlive the result and its
// options must not be changed meanwhile.
std::map<std::string, KeptValue> kept_values(const ConfigTrace& trace) {
  std::map<std::string, KeptValue> out;
  for (const auto& option : trace.options) {
    const auto slot = option_slot(option.keyword);
    auto& kept = out[slot];
    // Tests the stored lines and not their words, so a first line without words still takes the
    // slot and later ones are ignored.
    if (!kept.values.empty() && !option_collects(slot)) continue;
    // For the proxy slot the keyword goes in front: "ProxyJump none" is kept as {"proxyjump",
    // "none"} and "ProxyCommand none" as {"proxycommand", "none"}, so a comparison tells them
    // apart.
    auto words = option.words;
    // The two proxy keywords mean different things with the same words.
    if (slot == "proxyjump") words.insert(words.begin(), option.keyword);
    kept.values.push_back(std::move(words));
    kept.lines.push_back(&option);
  }
  return out;
}

}  // namespace bq::connection_backend

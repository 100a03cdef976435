#include "ssh_hosts/edit_resolution.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/diag.hpp"
#include "base/messages.hpp"
#include "platform/home.hpp"
#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/ssh_paths.hpp"

namespace bq::ssh_hosts {
namespace fs = std::filesystem;
namespace cb = connection_backend;
namespace {

using Values = std::vector<std::vector<std::string>>;
using Kept = std::map<std::string, cb::KeptValue>;

struct Reading {
  const fs::path& home;
  const EditOverlay& overlay;
};

std::string place(const std::string& file, std::size_t line, const fs::path& home) {
  return base::text(base::Msg::ConfigLineAt, to_tilde_ssh_path(file, home), line);
}

// The line (or the line of its block), and the Include in ~/.ssh/config that reads its file when it
// stands elsewhere.
enum class Name { Line, Block };
std::string where(const cb::TracedOption& option, const fs::path& home, Name name = Name::Line) {
  const auto line = name == Name::Block && !option.block.empty() ? option.block_line : option.at.line;
  auto at = place(option.at.file, line, home);
  if (option.via.empty()) return at;
  return base::text(base::Msg::ConfigLineIncludedAt, at, place(option.via.front().file, option.via.front().line, home));
}

// Words read with "~/", "%d/" and "${HOME}/" as the home they stand for, and (when `moved`) every place of a
// directory or file the edit moves at its new place, so that a path a move points elsewhere, in a
// path option or inside a command, keeps its value, while its tokens stay as written on both sides.
std::vector<std::string> comparable(const std::vector<std::string>& words, const Reading& r, bool moved) {
  std::vector<std::string> out;
  for (auto word : words) {
    for (const std::string_view home_form : {"~/", "%d/", "${HOME}/"}) {
      if (word.starts_with(home_form)) word = (r.home / word.substr(home_form.size())).string();
    }
    if (moved) word = r.overlay.after_moves_in(word);
    out.push_back(std::move(word));
  }
  return out;
}

Values comparable_values(const cb::KeptValue& kept, const Reading& r, bool moved) {
  Values out;
  for (const auto& v : kept.values) out.push_back(comparable(v, r, moved));
  return out;
}

// The first difference between an alias's two readings, in words.
std::optional<std::string> difference(const std::string& alias, const Kept& before, const Kept& after,
                                      const std::set<std::string>& left_out, const Reading& r) {
  std::set<std::string> slots;
  for (const auto& [slot, _] : before) slots.insert(slot);
  for (const auto& [slot, _] : after) slots.insert(slot);
  static const cb::KeptValue none;
  for (const auto& slot : slots) {
    if (left_out.contains(slot)) continue;
    const auto b = before.find(slot);
    const auto a = after.find(slot);
    const auto& kb = b == before.end() ? none : b->second;
    const auto& ka = a == after.end() ? none : a->second;
    const auto vb = comparable_values(kb, r, true);
    const auto va = comparable_values(ka, r, false);
    if (vb == va) continue;
    std::size_t i = 0;
    while (i < vb.size() && i < va.size() && vb[i] == va[i]) ++i;
    if (i < va.size() && i < vb.size()) {
      return base::text(base::Msg::EditChangesOtherHost, alias, ka.lines[i]->text, where(*ka.lines[i], r.home),
                        kb.lines[i]->text);
    }
    if (i < va.size()) return base::text(base::Msg::EditAddsOtherLine, alias, ka.lines[i]->text, where(*ka.lines[i], r.home));
    return base::text(base::Msg::EditDropsOtherLine, alias, kb.lines[i]->text, where(*kb.lines[i], r.home));
  }
  return std::nullopt;
}

// What a block's own lines set, by slot: the keyword as written and the values, as ssh keeps them.
struct BlockValue {
  std::string keyword;
  Values values;
};
std::map<std::string, BlockValue> block_values(std::string_view block) {
  std::map<std::string, BlockValue> out;
  bool in_block = false;
  for (const auto line : collect_lines(block)) {
    const auto parsed = cb::read_config_line(line);
    if (!parsed) continue;
    const auto keyword = cb::ascii_lower(parsed->keyword);
    if (keyword == "match" || (keyword == "host" && in_block)) break;
    if (keyword == "host") {
      in_block = true;
      continue;
    }
    if (!in_block || keyword == "include") continue;
    const auto slot = cb::option_slot(keyword);
    auto& value = out[slot];
    if (!value.values.empty() && !cb::option_collects(slot)) continue;
    value.keyword = std::string(parsed->keyword);
    auto words = cb::split_config_args(parsed->value);
    if (slot == "proxyjump") words.insert(words.begin(), keyword);
    value.values.push_back(std::move(words));
  }
  return out;
}

bool same_place(const std::string& a, const fs::path& b) {
  if (fs::path(a).lexically_normal() == b.lexically_normal()) return true;
  std::error_code ec1, ec2;
  return fs::weakly_canonical(a, ec1) == fs::weakly_canonical(b, ec2) && !ec1 && !ec2;
}

class Check {
public:
  Check(const ProposedEdit& edit, const fs::path& home)
      : edit_(edit), home_(home), overlay_(edit.files), before_(disk_, home, platform::get_os_username()),
        after_(overlay_, home, platform::get_os_username()) {}

  std::expected<void, std::string> run() {
    const auto config = home_ / ".ssh" / "config";
    std::set<std::string> edited;
    for (const auto& host : edit_.hosts) {
      edited.insert(host.old_names.begin(), host.old_names.end());
      edited.insert(host.new_names.begin(), host.new_names.end());
    }
    std::map<std::string, cb::ConfigLocation> after_names;
    for (const auto& named : after_.aliases(config)) after_names.emplace(named.name, named.at);
    const auto dropped = dropped_aliases();
    for (const auto& named : before_.aliases(config)) {
      if (edited.contains(named.name) || dropped.contains(named.name)) continue;
      const auto tb = before_.trace(named.name, config);
      const auto ta = after_.trace(named.name, config);
      if (left_out(named.name, tb) || left_out(named.name, ta)) continue;
      // A host whose own Host line ssh applied must still be there; one ssh never reached (a file
      // included only for another host) is judged by what it resolves to, as any name.
      const auto found = after_names.find(named.name);
      if (applied(tb, named.at) && (found == after_names.end() || !applied(ta, found->second))) {
        return refuse(base::text(base::Msg::EditDropsHost, named.name, place(named.at.file, named.at.line, home_)));
      }
      if (auto differs = difference(named.name, cb::kept_values(tb), cb::kept_values(ta), {}, reading())) {
        return refuse(*differs);
      }
    }
    for (const auto& host : edit_.hosts) {
      if (auto checked = check_host(host, config); !checked) return checked;
    }
    return {};
  }

private:
  Reading reading() const { return {home_, overlay_}; }

  static std::unexpected<std::string> refuse(std::string why) {
    base::diag("edit_resolution", why);
    return std::unexpected(std::move(why));
  }

  bool left_out(const std::string& alias, const cb::ConfigTrace& trace) const {
    if (!trace.undecided) return false;
    base::diag("edit_resolution", fmt::format("{} left out of the comparison: {}", alias, *trace.undecided));
    return true;
  }

  static bool applied(const cb::ConfigTrace& trace, const cb::ConfigLocation& at) {
    return std::any_of(trace.blocks.begin(), trace.blocks.end(),
                       [&](const cb::ConfigLocation& b) { return b.file == at.file && b.line == at.line; });
  }

  // The aliases of the files in the directories the edit removes: they go with it.
  std::set<std::string> dropped_aliases() {
    std::set<std::string> out;
    for (const auto& dir : edit_.files.removed) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        for (const auto& named : before_.aliases(it->path())) out.insert(named.name);
      }
    }
    return out;
  }

  bool reads_file(const cb::ConfigTrace& trace, const fs::path& file) const {
    return std::any_of(trace.blocks.begin(), trace.blocks.end(),
                       [&](const cb::ConfigLocation& at) { return same_place(at.file, file); });
  }

  std::expected<void, std::string> check_host(const EditedHost& host, const fs::path& config) {
    const auto set = block_values(host.new_block);
    const auto had = block_values(host.old_block);
    // The slots whose lines the edit writes, changes or clears; a line it keeps as it was is judged
    // like the rest of the host: by what ssh made of it before.
    std::set<std::string> changed;
    for (const auto& [slot, value] : set) {
      const auto old = had.find(slot);
      if (old == had.end() || old->second.values != value.values) changed.insert(slot);
    }
    for (const auto& [slot, _] : had) {
      if (!set.contains(slot)) changed.insert(slot);
    }
    for (std::size_t i = 0; i < host.new_names.size(); ++i) {
      const auto& name = host.new_names[i];
      std::optional<std::string> old;
      if (host.old_names.size() == host.new_names.size()) old = host.old_names[i];
      else if (std::ranges::find(host.old_names, name) != host.old_names.end()) old = name;
      const auto ta = after_.trace(name, config);
      if (left_out(name, ta)) continue;
      std::optional<cb::ConfigTrace> tb;
      if (old) tb = before_.trace(*old, config);
      if (tb && left_out(*old, *tb)) continue;
      // A block ssh did not read before (a file included only for another host) may still be edited
      // where it stands; anywhere else the host must be read where it is written.
      const bool was_read = !tb || host.old_file.empty() || reads_file(*tb, host.old_file);
      if (was_read && !reads_file(ta, host.file)) {
        return refuse(base::text(base::Msg::EditHostNotRead, name, to_tilde_ssh_path(host.file.string(), home_)));
      }
      const auto after = cb::kept_values(ta);
      for (const auto& [slot, value] : set) {
        if (!changed.contains(slot) || cb::option_collects(slot)) continue;  // collected lines all count
        const auto kept = after.find(slot);
        if (kept == after.end()) continue;
        const auto& decider = *kept->second.lines.front();
        const auto wanted = comparable(value.values.front(), reading(), false);
        if (comparable(kept->second.values.front(), reading(), false) == wanted) continue;
        auto words = kept->second.values.front();
        if (slot == "proxyjump" && !words.empty()) words.erase(words.begin());
        return refuse(base::text(base::Msg::EditValueShadowed, value.keyword, name,
                                 decider.block.empty() ? decider.text : decider.block, where(decider, home_, Name::Block),
                                 fmt::format("{}", fmt::join(words, " "))));
      }
      if (!tb) continue;
      // What the edit changes is its own; everything else must stay as it was.
      if (auto differs = difference(name, cb::kept_values(*tb), after, changed, reading())) return refuse(*differs);
    }
    return {};
  }

  const ProposedEdit& edit_;
  const fs::path& home_;
  cb::DiskConfigSource disk_;
  EditOverlay overlay_;
  cb::ConfigTracer before_;
  cb::ConfigTracer after_;
};

}  // namespace

std::vector<std::string> literal_aliases(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const auto& word : words) {
    if (word.find_first_of("*?!") == std::string::npos) out.push_back(word);
  }
  return out;
}

std::expected<void, std::string> check_edit_resolution(const ProposedEdit& edit, const fs::path& home) {
  return Check(edit, home).run();
}

}  // namespace bq::ssh_hosts

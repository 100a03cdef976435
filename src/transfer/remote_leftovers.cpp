#include "transfer/remote_leftovers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <expected>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "base/one_line.hpp"
#include "base/json.hpp"
#include "platform/atomic_file.hpp"

namespace bq::transfer {
namespace {

constexpr auto kNoSuchFile = static_cast<std::uint32_t>(sftp::StatusCode::NoSuchFile);

// Removes `path` (a file or link, or a folder of ours with what it holds); true once it is gone.
bool remove_remote(sftp::SftpClient& client, const std::string& path) {
  auto attrs = client.lstat(path);
  if (!attrs) return attrs.error().is_status(kNoSuchFile);
  if (!attrs->is_dir()) {
    auto gone = client.remove(path);
    return gone || gone.error().is_status(kNoSuchFile);
  }
  auto entries = client.read_dir(path);
  if (!entries) return false;
  for (const auto& e : *entries) {
    if (e.name == "." || e.name == ".." || e.name.find('/') != std::string::npos) continue;
    (void)client.remove(path + "/" + e.name);
  }
  auto gone = client.rmdir(path);
  return gone || gone.error().is_status(kNoSuchFile);
}

RemoteLeftovers::Entry plain(const std::string& host, const std::string& path) {
  RemoteLeftovers::Entry e;
  e.host = host;
  e.path = path;
  return e;
}

// Finishes the write over `e.target` from its complete staged copy; the words for the user when the
// target is not whole afterwards.
std::expected<void, std::string> fill_from_staged(sftp::SftpClient& client, const Leftover& e) {
  const auto in_part = [&](const std::string& why) {
    return std::unexpected(fmt::format("{} ({})", left_in_part_words(e.target, e.path), why));
  };
  auto from = client.open(e.path, sftp::open_flag::kRead);
  if (!from) {
    if (from.error().is_status(kNoSuchFile))
      return std::unexpected(fmt::format("{}: the file was written over only in part, and its new copy {} is gone",
                                         base::one_line(e.target), base::one_line(e.path)));
    return in_part(from.error().text());
  }
  auto to = client.open(e.target, sftp::open_flag::kWrite);
  if (!to) {
    client.close_nowait(*from);
    return in_part(to.error().text());
  }
  auto filled = sftp::overwrite_in_place(client, {*from, *to, e.size});
  auto closed = client.close(*to);
  client.close_nowait(*from);
  if (filled && !closed) filled = closed;
  if (!filled) return in_part(filled.error().text());
  return {};
}

}  // namespace

std::vector<RemoteLeftovers::Entry> RemoteLeftovers::load() const {
  if (file_.empty()) return memory_;
  std::vector<Entry> out;
  auto text = platform::read_file(file_);
  if (!text) return out;
  const auto tree = Json::parse(*text, nullptr, false);
  if (!tree.is_array()) return out;
  for (const auto& e : tree) {
    if (!e.is_object() || !e.contains("host") || !e["host"].is_string() || !e.contains("path") || !e["path"].is_string())
      continue;
    Entry entry;
    entry.host = e["host"].get<std::string>();
    entry.path = e["path"].get<std::string>();
    // Only a whole record of a complete copy is one: anything less is a plain leftover.
    if (e.contains("target") && e["target"].is_string() && e.contains("size") && e["size"].is_number_unsigned() &&
        e.value("complete", false) == true) {
      entry.target = e["target"].get<std::string>();
      entry.size = e["size"].get<std::uint64_t>();
      entry.complete = !entry.target.empty();
      entry.over_shell = e.value("route", "") == "shell";
    }
    out.push_back(std::move(entry));
  }
  return out;
}

void RemoteLeftovers::save(const std::vector<Entry>& entries, bool durable) {
  memory_ = entries;
  if (file_.empty()) return;
  if (::mkdir(file_.parent_path().c_str(), 0700) != 0 && errno != EEXIST) return;
  Json tree = Json::array();
  for (const auto& e : entries) {
    Json one{{"host", e.host}, {"path", e.path}};
    if (e.complete) {
      one["target"] = e.target;
      one["size"] = e.size;
      one["complete"] = true;
      if (e.over_shell) one["route"] = "shell";
    }
    tree.push_back(std::move(one));
  }
  if (auto ok = platform::write_file_atomically(file_, tree.dump(), {.durable = durable}); !ok)
    base::diag("remote_leftovers", fmt::format("could not save the list: {}", ok.error()));
}

void RemoteLeftovers::remember(const std::string& host, const std::string& path) {
  std::lock_guard lock(mutex_);
  auto entries = load();
  const auto it = std::ranges::find_if(entries, [&](const Entry& e) { return e.host == host && e.path == path; });
  // A copy left behind once its fill has ended (or never began) is no journal any more: finishing
  // "its" fill later would write over whatever the file became since.
  if (it != entries.end() && !it->complete) return;
  if (it != entries.end()) *it = plain(host, path);
  else entries.push_back(plain(host, path));
  save(entries);
}

void RemoteLeftovers::forget(const std::string& host, const std::string& path) {
  std::lock_guard lock(mutex_);
  forget_now(host, path, true);
}

void RemoteLeftovers::forget_now(const std::string& host, const std::string& path, bool durable) {
  auto entries = load();
  const auto before = entries.size();
  std::erase_if(entries, [&](const Entry& e) { return e.host == host && e.path == path; });
  if (entries.size() != before) save(entries, durable);
}

void RemoteLeftovers::hold(const std::string& host, const std::string& path) {
  std::lock_guard lock(mutex_);
  held_.emplace(host, path);
  auto entries = load();
  for (const auto& e : entries)
    if (e.host == host && e.path == path) return;
  entries.push_back(plain(host, path));
  save(entries, false);
}

void RemoteLeftovers::mark_complete(const std::string& host, const std::string& staged, const std::string& target,
                                    std::uint64_t size, bool over_shell) {
  std::lock_guard lock(mutex_);
  auto entries = load();
  auto it = std::ranges::find_if(entries, [&](const Entry& e) { return e.host == host && e.path == staged; });
  if (it == entries.end()) it = entries.insert(entries.end(), plain(host, staged));
  it->target = target;
  it->size = size;
  it->complete = true;
  it->over_shell = over_shell;
  save(entries, true);
}

void RemoteLeftovers::unmark(const std::string& host, const std::string& staged) {
  std::lock_guard lock(mutex_);
  auto entries = load();
  auto it = std::ranges::find_if(entries, [&](const Entry& e) { return e.host == host && e.path == staged; });
  if (it == entries.end() || !it->complete) return;
  *it = plain(host, staged);
  save(entries, true);
}

void RemoteLeftovers::release(const std::string& host, const std::string& path, bool gone) {
  std::lock_guard lock(mutex_);
  if (const auto it = held_.find({host, path}); it != held_.end()) held_.erase(it);
  if (gone && !held_.contains({host, path})) forget_now(host, path, false);
}

std::vector<std::string> RemoteLeftovers::on(const std::string& host) const {
  std::vector<std::string> out;
  for (const auto& e : entries_on(host)) out.push_back(e.path);
  return out;
}

std::vector<Leftover> RemoteLeftovers::entries_on(const std::string& host) const {
  std::lock_guard lock(mutex_);
  std::vector<Leftover> out;
  for (const auto& e : load())
    if (e.host == host && !held_.contains({e.host, e.path})) out.push_back(e);
  return out;
}

std::string left_in_part_words(const std::string& target, const std::string& staged) {
  return fmt::format("{}: the file was written over only in part; the whole new copy is at {}", base::one_line(target),
                     base::one_line(staged));
}

std::string with_new_copy_at(const std::string& words, const std::string& staged) {
  return fmt::format("{}; the whole new copy is at {}", words, base::one_line(staged));
}

std::vector<std::string> sweep_leftovers(RemoteLeftovers& leftovers, const std::string& host, sftp::SftpClient& client) {
  std::vector<std::string> words;
  auto entries = leftovers.entries_on(host);
  // A complete copy is the journal of a write over a file: its fill is finished before anything that
  // may hold it (a stage folder) is removed.
  std::ranges::stable_partition(entries, [](const Leftover& e) { return e.complete; });
  // Over SFTP nothing tells whether the shell route's target is still the file it decided on (another
  // account may have put a link there): its copies, and their stage folders, wait for that route.
  const auto shells = [&](const Leftover& e) {
    return std::ranges::any_of(entries, [&](const Leftover& kept) {
      return kept.complete && kept.over_shell && (kept.path == e.path || kept.path.starts_with(e.path + "/"));
    });
  };
  for (const auto& e : entries) {
    if (shells(e)) continue;
    if (e.complete) {
      if (auto filled = fill_from_staged(client, e); !filled) {
        words.push_back(filled.error());
        // Told once where nothing is left to finish the fill from; else kept for the next try.
        if (auto there = client.lstat(e.path); !there && there.error().is_status(kNoSuchFile)) leftovers.forget(host, e.path);
        continue;
      }
      // The file is whole: a copy that cannot be removed now is only a leftover.
      leftovers.unmark(host, e.path);
    }
    if (remove_remote(client, e.path)) leftovers.forget(host, e.path);
  }
  return words;
}

HeldTemporary::HeldTemporary(RemoteLeftovers* leftovers, std::string host, std::string path)
    : leftovers_(leftovers), host_(std::move(host)), path_(std::move(path)) {
  if (leftovers_) leftovers_->hold(host_, path_);
}

HeldTemporary::~HeldTemporary() {
  if (leftovers_) leftovers_->release(host_, path_);
}

void HeldTemporary::done() {
  if (!leftovers_) return;
  leftovers_->release(host_, path_, true);
  leftovers_ = nullptr;
}

void HeldTemporary::drop(sftp::SftpClient& client) {
  // Dropped, the copy is no journal: a fill left in part keeps its temporary without dropping it.
  unmark();
  if (remove_remote(client, path_)) done();
}

void HeldTemporary::mark_complete(const std::string& target, std::uint64_t size) {
  if (leftovers_) leftovers_->mark_complete(host_, path_, target, size);
}

void HeldTemporary::unmark() {
  if (leftovers_) leftovers_->unmark(host_, path_);
}

}  // namespace bq::transfer

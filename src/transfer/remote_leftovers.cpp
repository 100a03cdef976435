#include "transfer/remote_leftovers.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/diag.hpp"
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

}  // namespace

std::vector<RemoteLeftovers::Entry> RemoteLeftovers::load() const {
  if (file_.empty()) return memory_;
  std::vector<Entry> out;
  auto text = platform::read_file(file_);
  if (!text) return out;
  const auto tree = Json::parse(*text, nullptr, false);
  if (!tree.is_array()) return out;
  for (const auto& e : tree) {
    if (e.is_object() && e.contains("host") && e["host"].is_string() && e.contains("path") && e["path"].is_string())
      out.push_back({e["host"].get<std::string>(), e["path"].get<std::string>()});
  }
  return out;
}

void RemoteLeftovers::save(const std::vector<Entry>& entries, bool durable) {
  memory_ = entries;
  if (file_.empty()) return;
  if (::mkdir(file_.parent_path().c_str(), 0700) != 0 && errno != EEXIST) return;
  Json tree = Json::array();
  for (const auto& e : entries) tree.push_back({{"host", e.host}, {"path", e.path}});
  if (auto ok = platform::write_file_atomically(file_, tree.dump(), {.durable = durable}); !ok)
    base::diag("remote_leftovers", fmt::format("could not save the list: {}", ok.error()));
}

void RemoteLeftovers::remember(const std::string& host, const std::string& path) {
  std::lock_guard lock(mutex_);
  auto entries = load();
  for (const auto& e : entries)
    if (e.host == host && e.path == path) return;
  entries.push_back({host, path});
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
  entries.push_back({host, path});
  save(entries, false);
}

void RemoteLeftovers::release(const std::string& host, const std::string& path, bool gone) {
  std::lock_guard lock(mutex_);
  if (const auto it = held_.find({host, path}); it != held_.end()) held_.erase(it);
  if (gone && !held_.contains({host, path})) forget_now(host, path, false);
}

std::vector<std::string> RemoteLeftovers::on(const std::string& host) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : load())
    if (e.host == host && !held_.contains({e.host, e.path})) out.push_back(e.path);
  return out;
}

void sweep_leftovers(RemoteLeftovers& leftovers, const std::string& host, sftp::SftpClient& client) {
  for (const auto& path : leftovers.on(host))
    if (remove_remote(client, path)) leftovers.forget(host, path);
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
  if (remove_remote(client, path_)) done();
}

}  // namespace bq::transfer

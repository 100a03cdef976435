#pragma once
// Partial files that a killed transfer left on this machine: a download's or a local copy's
// ".brisquel-part-" file beside its target, up to the whole size of the file. When a transfer next
// writes into that folder, those of earlier runs go: only our own names, only regular files of this
// account, only files last written before this run began (a transfer of this run, or of a copy of
// ours on another machine sharing the folder, writes its own as it goes). One look per folder per run;
// no walk below it.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace bq::transfer {

// True for a name that partial_path gives.
bool is_partial_name(std::string_view name);

class LocalPartials {
public:
  LocalPartials() : began_(std::chrono::system_clock::now()) {}
  // Removes, directly in `dir`, the partial files of earlier runs; once per folder in this run.
  void sweep(const std::filesystem::path& dir);

private:
  const std::chrono::system_clock::time_point began_;
  std::mutex mutex_;  // guards swept_; never held across the folder's listing
  std::set<std::string> swept_;
};

}  // namespace bq::transfer

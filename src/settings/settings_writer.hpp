#pragma once
// Writes the settings file and the assistant key in the background, so that save_settings puts the
// new settings in force at once and never waits for the disk or the keyring (whose calls may block
// for as long as it likes). Saves that come faster than the writes are folded: only the newest record
// is written, and every save folded into a write is answered with that write's result.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "settings/settings_state.hpp"

namespace bq::settings {

class SettingsWriter {
public:
  using Done = std::move_only_function<void(std::expected<void, std::string>)>;

  // `write_options` lets tests hold or interrupt a write before its rename.
  explicit SettingsWriter(std::shared_ptr<SettingsState> state, platform::AtomicWriteOptions write_options = {});
  // Finishes the write that is queued, then ends its thread.
  ~SettingsWriter();
  SettingsWriter(const SettingsWriter&) = delete;
  SettingsWriter& operator=(const SettingsWriter&) = delete;

  // Queues `settings` for writing; a record still waiting is replaced by it. `done` hears the result of
  // the write that stores this record or a newer one, on the writer's thread.
  void write(AppSettings settings, Done done);
  // Waits until nothing is queued or being written, at most `limit`; true when idle.
  bool wait_idle(std::chrono::milliseconds limit);

private:
  void run(std::stop_token stop) noexcept;

  const std::shared_ptr<SettingsState> state_;
  const platform::AtomicWriteOptions write_options_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  std::optional<AppSettings> next_;  // the newest record not yet being written
  std::vector<Done> waiting_;        // the saves that next_ answers
  bool writing_ = false;
  std::jthread thread_;  // last: it starts once the rest exists
};

}  // namespace bq::settings

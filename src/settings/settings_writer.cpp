/*
 * A single background thread takes the newest queued record, stores it with store_settings and
 * answers the saves that were waiting for it. write() and the thread share next_, waiting_ and
 * writing_ under mutex_, which is released while the record is stored and the answers run, so new
 * saves can queue meanwhile.
 */
#include "settings/settings_writer.hpp"

#include <exception>

#include "base/diag.hpp"
#include "settings/settings_file.hpp"

namespace bq::settings {

SettingsWriter::SettingsWriter(std::shared_ptr<SettingsState> state, platform::AtomicWriteOptions write_options)
    : state_(std::move(state)), write_options_(write_options), thread_([this](std::stop_token stop) { run(stop); }) {}

SettingsWriter::~SettingsWriter() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void SettingsWriter::write(AppSettings settings, Done done) {
  {
    std::lock_guard lock(mutex_);
    next_ = std::move(settings);
    waiting_.push_back(std::move(done));
  }
  wake_.notify_one();
}

bool SettingsWriter::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Both are tested because run() empties next_ before it starts to write. writing_ stays set
  // until the answers have run, so a call from inside an answer would wait out its whole limit.
  return idle_.wait_for(lock, limit, [this] { return !next_ && !writing_; });
}

void SettingsWriter::run(std::stop_token stop) noexcept {
  while (true) {
    AppSettings record;
    std::vector<Done> answers;
    {
      std::unique_lock lock(mutex_);
      // A record still queued is written even when the writer is being destroyed.
      wake_.wait(lock, stop, [this] { return next_.has_value(); });
      if (!next_) return;  // exit: stop requested with nothing queued
      record = std::move(*next_);
      next_.reset();
      // Taken together with the record: if A and B are queued during a write, B's record is
      // written once and answers both, while a save arriving after this point waits for the next
      // round.
      answers = std::exchange(waiting_, {});
      writing_ = true;
    }
    std::expected<void, std::string> result;
    // run() is noexcept, so an exception leaving it would end the program; here it becomes the
    // result the saves hear.
    try {
      result = store_settings(*state_, record, write_options_);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string(e.what()));
    } catch (...) {
      result = std::unexpected(std::string("the settings could not be written"));
    }
    for (auto& answer : answers) {
      // Caught for each answer, so that one that throws does not keep the rest from being called.
      try {
        answer(result);
      } catch (const std::exception& e) {
        base::diag("save_settings", e.what());
      } catch (...) {
        base::diag("save_settings", "unknown failure while answering");
      }
    }
    {
      std::lock_guard lock(mutex_);
      writing_ = false;
    }
    idle_.notify_all();
  }
}

}  // namespace bq::settings

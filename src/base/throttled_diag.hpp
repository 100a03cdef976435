#pragma once
// A diagnostic line for something that may happen thousands of times a second (a local process that
// floods a listener): written at most once per interval, with how often it happened since the last
// such line, so that the log stays readable and the flood cannot fill the disk through it.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace bq::base {

class ThrottledDiag {
public:
  using Clock = std::chrono::steady_clock;

  ThrottledDiag(std::string op, std::string text, Clock::duration interval = std::chrono::seconds(1));
  // What is still counted is written.
  ~ThrottledDiag();
  ThrottledDiag(const ThrottledDiag&) = delete;
  ThrottledDiag& operator=(const ThrottledDiag&) = delete;

  // It happened once more: the line is written now when the last one is at least an interval old.
  void note(Clock::time_point now = Clock::now());
  // Writes what was counted when an interval has passed since the last line; true while something
  // counted is still unwritten (ask again later).
  bool flush(Clock::time_point now = Clock::now());

private:
  void write(Clock::time_point now);  // with mutex_ held

  const std::string op_;
  const std::string text_;
  const Clock::duration interval_;
  std::mutex mutex_;
  std::size_t pending_ = 0;
  bool written_ = false;
  Clock::time_point last_;
};

}  // namespace bq::base

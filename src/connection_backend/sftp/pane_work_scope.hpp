#pragma once
// Work of a pane that has nothing of its own to clean up when stopped part way, such as a listing or
// a remote copy. While a scope lives on a thread, the pane's cancel (cancel_transfer, or the pane's
// close) makes that thread's SFTP requests give up at once: a wait for a reply ends with "Cancelled"
// and the client forgets the request (its late reply is dropped), and no new request starts. A
// request already on its way is never cut short, so the connection stays sound for the pane's other
// work. Inside a `CleanUp`, requests run as usual again, for the few that tidy up after a stop.
#include <atomic>
#include <cstdint>

#include "connection_backend/sftp/cancel_flags.hpp"

namespace bq::sftp {

class PaneWorkScope {
public:
  PaneWorkScope(TransferCancelFlags& flags, std::uint32_t pane_id);
  ~PaneWorkScope();
  PaneWorkScope(const PaneWorkScope&) = delete;
  PaneWorkScope& operator=(const PaneWorkScope&) = delete;

  bool stopped() const noexcept { return flag_.flag().load(); }
  const std::atomic<bool>& flag() const noexcept { return flag_.flag(); }
  // The stop that this thread's requests heed: the innermost scope's, or null.
  static const std::atomic<bool>* current() noexcept;

  // Work that has a stop of its own (a transfer's cancel flag): while it lives, this thread's
  // requests heed that stop as a scope's (none given: the current one stays).
  class Heed {
  public:
    explicit Heed(const std::atomic<bool>* stop) noexcept;
    ~Heed();
    Heed(const Heed&) = delete;
    Heed& operator=(const Heed&) = delete;

  private:
    const std::atomic<bool>* outer_;
  };

  class CleanUp {
  public:
    CleanUp() noexcept;
    ~CleanUp();
    CleanUp(const CleanUp&) = delete;
    CleanUp& operator=(const CleanUp&) = delete;

  private:
    const std::atomic<bool>* outer_;
  };

private:
  CancelFlagScope flag_;
  const std::atomic<bool>* outer_;
};

}  // namespace bq::sftp

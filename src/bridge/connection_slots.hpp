#pragma once
// How many connections the listener keeps, by how far each has come: those that have not upgraded
// (a page's file requests, or a stranger's idle sockets), upgraded ones that have not yet shown the
// token, and pages that have.
//
// Any local process can fill the first two, so there a newcomer closes the stalest instead of being
// refused: strangers that hold sockets open only push out each other, and a page that has just
// connected (or asked for a file) says its hello, or is answered, long before it becomes the stalest.
// A page that has shown the token is never closed to make room; past the page limit a new one is
// refused.
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "base/throttled_diag.hpp"

namespace bq::bridge {

struct ConnectionLimits {
  std::size_t http = 16;   // a page load opens about six
  std::size_t hello = 8;   // a page opens one WebSocket, two while a reload takes over
  std::size_t pages = 32;
};

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
public:
  using Limits = ConnectionLimits;
  enum class Stage { http, hello, page, closed };

  // One connection's place, given back when it is destroyed (from any thread).
  class Slot {
  public:
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // The connection became a WebSocket waiting for its hello; `close` now ends it. When it was pushed
    // out meanwhile, `close` is called at once.
    void upgraded(std::function<void()> close);
    // The token was shown. False when the page limit is reached (the place is given back) or when the
    // connection was pushed out meanwhile: the connection must end.
    [[nodiscard]] bool admitted();
    // The connection asked for a file: it is as fresh as a newcomer, so that a page's connection that
    // is kept for its next request is not pushed out while it is being answered.
    void asked();

  private:
    friend class ConnectionSlots;
    Slot(std::shared_ptr<ConnectionSlots> owner, std::function<void()> close);

    std::shared_ptr<ConnectionSlots> owner_;  // guarded by owner_->mutex_ from here on
    std::function<void()> close_;
    Stage stage_ = Stage::http;
    std::list<Slot*>::iterator at_;
  };

  static std::shared_ptr<ConnectionSlots> make(Limits limits = {});

  // A place for a newly accepted connection; `close` must end it soon, from any thread, and must not
  // run the caller's code inline (it is called with no lock held, but possibly from within admit).
  std::unique_ptr<Slot> admit(std::function<void()> close);

  std::size_t count(Stage stage) const;
  // Writes the push-out lines still counted once they are due; true while some are left for later.
  bool flush_reports();

private:
  explicit ConnectionSlots(Limits limits) : limits_(limits) {}
  std::list<Slot*>& list_of(Stage stage) { return stage == Stage::http ? http_ : hello_; }
  // Makes room in `stage`'s list for one more; the close of the one pushed out, if any.
  std::function<void()> make_room(Stage stage);  // with mutex_ held
  void leave(Slot& slot);                         // with mutex_ held

  const Limits limits_;
  mutable std::mutex mutex_;
  std::list<Slot*> http_;   // stalest first
  std::list<Slot*> hello_;  // stalest first
  std::size_t pages_ = 0;
  // A flood pushes out thousands a second: at most one line a second for each list, with a count.
  base::ThrottledDiag http_pushed_{"bridge", "too many connections; closing the one idle longest"};
  base::ThrottledDiag hello_pushed_{"bridge", "too many connections without a hello; closing the oldest"};
};

}  // namespace bq::bridge

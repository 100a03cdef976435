#pragma once
// Which thread runs the window's event loop. Calls that may block for as long as their peer likes (the
// keyring's) refuse to run there, so that a mistake shows as an error instead of a frozen window.
namespace bq::platform {

// Marks the calling thread as the event loop's while the object lives.
class EventLoopThreadMark {
public:
  EventLoopThreadMark();
  ~EventLoopThreadMark();
  EventLoopThreadMark(const EventLoopThreadMark&) = delete;
  EventLoopThreadMark& operator=(const EventLoopThreadMark&) = delete;
};

bool on_event_loop_thread();

}  // namespace bq::platform

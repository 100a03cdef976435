#include "platform/event_loop_thread.hpp"

#include <atomic>
#include <thread>

namespace bq::platform {
namespace {

// One event loop per process: the window's, or the serving loop.
std::atomic<std::thread::id> g_loop_thread{};

}  // namespace

EventLoopThreadMark::EventLoopThreadMark() { g_loop_thread.store(std::this_thread::get_id()); }
EventLoopThreadMark::~EventLoopThreadMark() { g_loop_thread.store(std::thread::id{}); }

bool on_event_loop_thread() { return g_loop_thread.load() == std::this_thread::get_id(); }

}  // namespace bq::platform

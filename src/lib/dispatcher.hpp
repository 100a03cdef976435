#pragma once
// Matches a call's name against the command table, reads its arguments and runs its body: synchronous
// commands one at a time on the event-loop thread, asynchronous ones as tasks on the worker pool, direct
// ones on the caller's thread when nothing sent before them is still on its way through the loop.
#include <atomic>
#include <cstddef>

#include "bridge/sinks.hpp"
#include "lib/command_table.hpp"
#include "lib/worker_pool.hpp"

namespace bq::lib {

struct AppContext {
  StateRegistry states;
  bridge::EventSink* events = nullptr;
  platform::AppHandle* app = nullptr;
};

class Dispatcher final : public bridge::CommandSink {
public:
  Dispatcher(const CommandTable& table, AppContext& context, bridge::EventLoop& loop, WorkerPool& pool)
      : table_(table), context_(context), loop_(loop), pool_(pool) {}

  void call(std::string name, Json args, bridge::Responder done) override;

  // Reads the arguments and runs the body on the calling thread (both paths end here).
  bridge::Reply run(const CommandSpec& spec, const Json& payload);

private:
  const CommandSpec* find(std::string_view name) const;

  const CommandTable& table_;
  AppContext& context_;
  bridge::EventLoop& loop_;
  WorkerPool& pool_;
  // Calls posted to the event loop whose turn there has not ended yet.
  std::atomic<std::size_t> waiting_{0};
};

}  // namespace bq::lib

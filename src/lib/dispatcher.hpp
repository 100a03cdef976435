#pragma once
// Matches a call's name against the command table, reads its arguments and runs its body where its
// mode says: synchronous commands one at a time on the serial executor, those that touch the window's
// toolkit on the event-loop thread, asynchronous ones as tasks on the worker pool, direct ones
// (keystrokes) at once on the caller's thread. Calls that arrive before the start-up hook has run
// wait until it has (open()), in their order.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "bridge/sinks.hpp"
#include "lib/command_table.hpp"
#include "lib/serial_executor.hpp"
#include "lib/worker_pool.hpp"

namespace bq::lib {

struct AppContext {
  StateRegistry states;
  bridge::EventSink* events = nullptr;
  platform::AppHandle* app = nullptr;
};

class Dispatcher final : public bridge::CommandSink {
public:
  Dispatcher(const CommandTable& table, AppContext& context, bridge::EventLoop& loop, WorkerPool& pool,
             SerialExecutor& serial)
      : table_(table), context_(context), loop_(loop), pool_(pool), serial_(serial) {}

  // Called on the bridge's network thread alone; never blocks.
  void call(std::string name, Json args, bridge::Responder done) override;
  // The shared states are in place: held calls run, and later ones are no longer held.
  void open();

  // Reads the arguments and runs the body on the calling thread; the answer may come later, from
  // another thread, when the body takes it over.
  void run(const CommandSpec& spec, const Json& payload, bridge::Responder done);

private:
  struct HeldCall {
    std::string name;
    Json args;
    bridge::Responder done;
  };
  const CommandSpec* find(std::string_view name) const;
  void route(std::string name, Json args, bridge::Responder done);
  // Runs the call on the serial executor; `pane`: the keystrokes for that pane wait until it has run.
  void run_in_order(const CommandSpec& spec, std::optional<std::uint8_t> pane, Json args, bridge::Responder done);

  const CommandTable& table_;
  AppContext& context_;
  bridge::EventLoop& loop_;
  WorkerPool& pool_;
  SerialExecutor& serial_;
  // Per pane: calls on the serial executor that its keystrokes must not overtake (a start of its
  // program, keystrokes held behind one), not yet run.
  std::array<std::atomic<std::uint32_t>, 256> keys_held_{};
  std::atomic<bool> open_{false};
  std::mutex gate_;  // guards held_ and the switch to open
  std::vector<HeldCall> held_;
};

}  // namespace bq::lib

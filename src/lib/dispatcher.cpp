#include "lib/dispatcher.hpp"

#include <exception>

#include <fmt/format.h>

#include "base/diag.hpp"
#include "lib/arg_reader.hpp"

namespace bq::lib {
namespace {

// Command names are 8 to 31 characters; anything else cannot match and needs no lookup.
constexpr std::size_t kMinName = 8, kMaxName = 31;
// Calls to the window's own services (clipboard, opener) are named "plugin:<name>|<call>".
constexpr std::string_view kPluginPrefix = "plugin:";

bridge::Reply failure(Json value) { return {false, std::move(value)}; }

// The terminal pane a call names, when its `paneId` is one.
std::optional<std::uint8_t> pane_of(const Json& args) {
  if (!args.is_object()) return std::nullopt;
  const auto it = args.find("paneId");
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  const auto id = it->get<std::int64_t>();
  if (id < 0 || id > 255) return std::nullopt;
  return static_cast<std::uint8_t>(id);
}

}  // namespace

const CommandSpec* Dispatcher::find(std::string_view name) const {
  const bool plugin = name.starts_with(kPluginPrefix);
  if (!plugin && (name.size() < kMinName || name.size() > kMaxName)) return nullptr;
  return table_.find(name);
}

void Dispatcher::call(std::string name, Json args, bridge::Responder done) {
  if (!open_.load(std::memory_order_acquire)) {
    std::lock_guard lock(gate_);
    if (!open_.load(std::memory_order_relaxed)) {
      held_.push_back({std::move(name), std::move(args), std::move(done)});
      return;
    }
  }
  route(std::move(name), std::move(args), std::move(done));
}

void Dispatcher::open() {
  std::lock_guard lock(gate_);
  // Under the lock: a call that arrives meanwhile waits for it, and so comes after these.
  for (auto& held : held_) route(std::move(held.name), std::move(held.args), std::move(held.done));
  held_.clear();
  open_.store(true, std::memory_order_release);
}

void Dispatcher::route(std::string name, Json args, bridge::Responder done) {
  const CommandSpec* spec = find(name);
  if (spec == nullptr) {
    done(failure(fmt::format("command {} not found", name)));
    return;
  }
  switch (spec->mode) {
    case Mode::Async:
      pool_.submit([this, spec, args = std::move(args), done = std::move(done)]() mutable { run(*spec, args, std::move(done)); });
      return;
    case Mode::Window:
      loop_.post([this, spec, args = std::move(args), done = std::move(done)]() mutable { run(*spec, args, std::move(done)); });
      return;
    case Mode::Direct: {
      // A keystroke runs here unless its pane's program is still being started, or an earlier
      // keystroke waits behind that start: then it queues behind them, keeping its order.
      const auto pane = pane_of(args);
      if (pane && keys_held_[*pane].load() != 0) {
        run_in_order(*spec, pane, std::move(args), std::move(done));
        return;
      }
      run(*spec, args, std::move(done));
      return;
    }
    case Mode::Sync: {
      const auto pane = spec->pane_order == PaneOrder::KeysWait ? pane_of(args) : std::nullopt;
      run_in_order(*spec, pane, std::move(args), std::move(done));
      return;
    }
  }
}

void Dispatcher::run_in_order(const CommandSpec& spec, std::optional<std::uint8_t> pane, Json args,
                              bridge::Responder done) {
  if (pane) ++keys_held_[*pane];
  serial_.post([this, &spec, pane, args = std::move(args), done = std::move(done)]() mutable {
    struct Ran {
      std::atomic<std::uint32_t>* held;
      ~Ran() {
        if (held != nullptr) --*held;
      }
    } ran{pane ? &keys_held_[*pane] : nullptr};
    run(spec, args, std::move(done));
  });
}

void Dispatcher::run(const CommandSpec& spec, const Json& payload, bridge::Responder done) {
  Answer answer([done = std::move(done)](CommandResult result) mutable {
    done(result ? bridge::Reply{true, std::move(*result)} : failure(std::move(result).error()));
  });
  for (auto state : spec.states) {
    if (state == "app" || state == "appHandle") continue;
    if (!context_.states.has_arg(state)) {
      answer(fail(fmt::format("state not managed for field `{}` on command `{}`", state, spec.name)));
      return;
    }
  }
  CallContext ctx(spec.name, context_.states, *context_.events, *context_.app);
  ctx.offer_answer(std::move(answer));
  CommandResult result;
  try {
    // Inside the guard too: a record reader that throws on an odd argument must not end the program.
    auto args = read_args(spec, payload);
    if (!args) result = fail(std::move(args).error());
    else result = spec.body(*args, ctx);
  } catch (const std::exception& e) {
    // A body's bug must not take the process down with it; the call still gets its one answer.
    base::diag(spec.name, fmt::format("failed: {}", e.what()));
    result = fail(fmt::format("internal error in {}: {}", spec.name, e.what()));
  }
  if (auto unclaimed = ctx.unclaimed_answer()) (*unclaimed)(std::move(result));
}

}  // namespace bq::lib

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

}  // namespace

const CommandSpec* Dispatcher::find(std::string_view name) const {
  const bool plugin = name.starts_with(kPluginPrefix);
  if (!plugin && (name.size() < kMinName || name.size() > kMaxName)) return nullptr;
  return table_.find(name);
}

void Dispatcher::call(std::string name, Json args, bridge::Responder done) {
  // A keystroke need not wait for the loop's turn, but it must not overtake a call sent before it
  // (an init_pty still on its way, the previous keystroke): only with nothing waiting there does it
  // run here. Calls come from the bridge's network thread alone, so nothing is posted in between.
  const CommandSpec* spec = find(name);
  if (spec != nullptr && spec->mode == Mode::Direct && waiting_.load() == 0) {
    done(run(*spec, args));
    return;
  }
  ++waiting_;
  // Calls reach the event loop in arrival order; there the sync ones run and the async ones leave.
  loop_.post([this, spec, name = std::move(name), args = std::move(args), done = std::move(done)]() mutable {
    struct TurnEnds {
      std::atomic<std::size_t>& waiting;
      ~TurnEnds() { --waiting; }
    } turn_ends{waiting_};
    if (spec == nullptr) {
      done(failure(fmt::format("command {} not found", name)));
      return;
    }
    if (spec->mode != Mode::Async) {
      done(run(*spec, args));
      return;
    }
    pool_.submit([this, spec, args = std::move(args), done = std::move(done)]() mutable { done(run(*spec, args)); });
  });
}

bridge::Reply Dispatcher::run(const CommandSpec& spec, const Json& payload) {
  for (auto state : spec.states) {
    if (state == "app" || state == "appHandle") continue;
    if (!context_.states.has_arg(state)) {
      return failure(fmt::format("state not managed for field `{}` on command `{}`", state, spec.name));
    }
  }
  try {
    // Inside the guard too: a record reader that throws on an odd argument must not end the program.
    auto args = read_args(spec, payload);
    if (!args) return failure(std::move(args).error());
    CallContext ctx(spec.name, context_.states, *context_.events, *context_.app);
    auto result = spec.body(*args, ctx);
    if (!result) return failure(std::move(result).error());
    return {true, std::move(*result)};
  } catch (const std::exception& e) {
    // A body's bug must not take the process down with it; the call still gets its one answer.
    base::diag(spec.name, fmt::format("failed: {}", e.what()));
    return failure(fmt::format("internal error in {}: {}", spec.name, e.what()));
  }
}

}  // namespace bq::lib

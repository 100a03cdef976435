#pragma once
// The named commands: each area adds its entries (name, sync/async, payload arguments with their types,
// shared states, body) in its own commands.cpp; the dispatcher reads the arguments and runs the body.
#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "lib/state_registry.hpp"
#include "platform/app_handle.hpp"

namespace bq::bridge {
struct EventSink;
}

namespace bq::lib {

// Where a command's body runs:
// - Sync: one at a time, in call order, on the serial executor's thread (never the event loop's).
// - Window: a sync command that touches the window's toolkit (windows, dialogs, the clipboard, the web
//   view): on the event-loop thread, in call order among themselves.
// - Async: as a task on the worker pool, handed there straight from the thread that received the call.
// - Direct: a sync command whose body is thread-safe and never blocks (keystrokes, terminal sizes). It
//   runs at once on the thread that received the call, unless a call that starts its pane's program
//   (see PaneOrder) or a keystroke held behind one is still waiting: then it waits behind them in the
//   serial order.
enum class Mode { Sync, Window, Async, Direct };

// KeysWait: the command starts or replaces the program of the pane named by its `paneId`, so the
// keystrokes for that pane sent after it wait until it has run. Keystrokes wait for nothing else.
enum class PaneOrder { Free, KeysWait };

enum class ArgType {
  U8,              // pane ids of terminal panes, grid rows and cols
  U16,             // terminal cols and rows
  U32,             // pane ids of file panes and transfers
  U32OrNull,
  Text,
  TextOrNull,
  TextList,
  TextListOrNull,
  BoolOrNull,      // a flag that an absent key or null leaves off
  U8List,          // lists of terminal pane ids
  Record,          // a structured record (object or array form), read by ArgSpec::reader
  RecordList,      // a JSON array of records, read by ArgSpec::reader
};

// Reads a record (object form or array form) from the call's JSON tree; the error names what failed.
using RecordReader = std::function<std::expected<std::any, std::string>(const Json&)>;

struct ArgSpec {
  std::string_view key;
  ArgType type;
  RecordReader reader = {};
};

// The payload arguments of one call, already checked against their types.
class Args {
public:
  std::uint8_t u8(std::string_view key) const;
  std::uint16_t u16(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::optional<std::uint32_t> opt_u32(std::string_view key) const;
  const std::string& text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  std::optional<std::vector<std::string>> opt_texts(std::string_view key) const;
  std::vector<std::uint8_t> u8s(std::string_view key) const;
  // A BoolOrNull argument: false when absent or null.
  bool flag(std::string_view key) const;
  template <class T>
  const T& record(std::string_view key) const {
    return std::any_cast<const T&>(records_.at(std::string(key)));
  }

  void set(std::string_view key, Json value) { values_[std::string(key)] = std::move(value); }
  void set_record(std::string_view key, std::any value) { records_[std::string(key)] = std::move(value); }

private:
  const Json& at(std::string_view key) const;
  std::map<std::string, Json, std::less<>> values_;
  std::map<std::string, std::any, std::less<>> records_;
};

// A failure is a JSON value: a string for almost every command, an object for SSH errors.
using CommandResult = std::expected<Json, Json>;

// A call's answer, taken over by a body that gives it later from another thread (a write finished in
// the background). Called once; one dropped uncalled answers the call with a failure, so that no call
// goes unanswered.
class Answer {
public:
  using Send = std::move_only_function<void(CommandResult)>;
  explicit Answer(Send send) : send_(std::move(send)) {}
  Answer(Answer&& other) noexcept : send_(std::exchange(other.send_, nullptr)) {}
  Answer& operator=(Answer&&) = delete;
  ~Answer();
  void operator()(CommandResult result);

private:
  Send send_;
};

// What a body may reach besides its arguments.
class CallContext {
public:
  CallContext(std::string_view command, StateRegistry& states, bridge::EventSink& events, platform::AppHandle& app)
      : command_(command), states_(states), events_(events), app_(app) {}
  std::string_view command() const { return command_; }
  // Takes over the call's answer: what the body returns is then not sent. Throws when the caller
  // offered none (the dispatcher always offers one).
  Answer answer_later();
  // For the caller: the answer it offers, and what is left of it after the body (none once taken).
  void offer_answer(Answer answer) { offered_.emplace(std::move(answer)); }
  std::optional<Answer> unclaimed_answer() { return std::exchange(offered_, std::nullopt); }
  template <class T>
  T& state() const {
    auto s = states_.get<T>();
    if (!s) throw std::logic_error("shared state not registered");
    return *s;
  }
  template <class T>
  std::shared_ptr<T> shared_state() const { return states_.get<T>(); }
  bridge::EventSink& events() const { return events_; }
  platform::AppHandle& app() const { return app_; }

private:
  std::string_view command_;
  StateRegistry& states_;
  bridge::EventSink& events_;
  platform::AppHandle& app_;
  std::optional<Answer> offered_;
};

using Body = std::function<CommandResult(const Args&, CallContext&)>;

struct CommandSpec {
  std::string_view name;
  Mode mode = Mode::Sync;
  std::vector<ArgSpec> args;                // payload arguments in reading order
  std::vector<std::string_view> states;     // shared states and the app handle, by argument name
  Body body;                                // every row has one: add() refuses a row without
  PaneOrder pane_order = PaneOrder::Free;
};

class CommandTable {
public:
  void add(CommandSpec spec);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string_view> names() const;

private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// Result helpers for bodies.
inline CommandResult ok_null() { return Json(nullptr); }
inline std::unexpected<Json> fail(std::string text) { return std::unexpected(Json(std::move(text))); }
template <class T>
CommandResult from(std::expected<T, std::string> r) {
  if (!r) return fail(std::move(r).error());
  if constexpr (std::is_void_v<T>) return ok_null();
  else return Json(std::move(*r));
}

}  // namespace bq::lib

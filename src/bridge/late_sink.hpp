#pragma once
#include "bridge/sinks.hpp"

namespace bq::bridge {
// The server needs a sink when it is built; the dispatcher needs the server (as its event sink).
// This forwards to the dispatcher once both exist.
class LateSink final : public CommandSink {
public:
  void call(std::string name, Json args, Responder done) override {
    target->call(std::move(name), std::move(args), std::move(done));
  }
  CommandSink* target = nullptr;
};
}  // namespace bq::bridge

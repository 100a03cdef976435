/*
 * Moves a channel's relay onto an in-process stream, doing the switch on the connection's worker.
 */
#include "connection_backend/builtin/in_process_channel.hpp"

#include "connection_backend/builtin/channel_relay.hpp"
#include "connection_backend/builtin/hop_worker.hpp"

namespace bq::connection_backend {

std::shared_ptr<InProcessStream> carry_in_process(BuiltinConnection& connection, const ChannelStream& stream) {
  auto carrier = InProcessStream::make();
  if (!carrier) return nullptr;
  HopWorker& worker = connection.worker();
  // The lambda captures by reference, and its result is read here: no outcome from the call, or
  // false, both yield null.
  const auto moved = worker.call([&](ssh_session) {
    ssh_channel channel = worker.channel(stream.id);
    return channel != nullptr && ChannelRelay::carry_in_process(channel, carrier, stream.fd.get());
  });
  return moved && *moved ? carrier : nullptr;
}

}  // namespace bq::connection_backend

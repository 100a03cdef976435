// Arbitrary bytes as the messages of one bridge connection, cut into messages where the input says,
// with the right hello first or not: before the hello nothing but a hello gets through, a refusal
// ends the connection, every outcome of a page's message is one the session knows, and nothing may
// crash, hang or overflow the stack, however deep or large the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/frame_gate.hpp"

using bq::bridge::FrameGate;

namespace {

const std::string kToken(64, 'a');
const std::string kHello = R"({"type":"hello","token":")" + kToken + R"("})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  FrameGate gate(kToken);
  // Half the inputs speak after a right hello, so the calls and acks are reached too.
  if ((mode & 1) != 0 && !std::holds_alternative<FrameGate::Admitted>(gate.take(true, kHello))) std::abort();
  const bool binary_all = (mode & 2) != 0;
  while (!rest.empty()) {
    // Messages are separated by a 0xff byte (never part of valid UTF-8, so JSON text cannot hold it).
    const auto cut = rest.find('\xff');
    const auto message = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    if (message.size() > gate.max_message()) return 0;  // the socket refuses it before the gate sees it
    const bool was_ready = gate.ready();
    const auto outcome = gate.take(!binary_all, message);
    if (!was_ready) {
      // Before the hello: admitted or refused, nothing else; never a call or an ack.
      if (std::holds_alternative<FrameGate::Refused>(outcome)) return 0;
      if (!std::holds_alternative<FrameGate::Admitted>(outcome) || !gate.ready()) std::abort();
      if (message.find(kToken) == std::string_view::npos) std::abort();  // admitted without the token
      continue;
    }
    if (std::holds_alternative<FrameGate::Admitted>(outcome)) std::abort();  // only once
    if (const auto* refused = std::get_if<FrameGate::Refused>(&outcome)) {
      if (refused->why.empty()) std::abort();
      return 0;
    }
    if (const auto* dropped = std::get_if<FrameGate::Dropped>(&outcome); dropped && dropped->why.empty()) std::abort();
    if (const auto* call = std::get_if<bq::bridge::Call>(&outcome); call && !call->id.is_number_integer()) std::abort();
    if (const auto* unreadable = std::get_if<FrameGate::Unreadable>(&outcome);
        unreadable && (!unreadable->id.is_number_integer() || unreadable->why.empty()))
      std::abort();
  }
  return 0;
}

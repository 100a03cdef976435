// Arbitrary bytes as a call's arguments, read against every command of the table. A JSON array lends
// its values to each command's arguments in order, so every key meets every kind of value. The
// reading never throws or crashes, a failure always says why, and what it accepts each argument's
// own accessor reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "app/register_all.hpp"
#include "base/json_depth.hpp"
#include "lib/arg_reader.hpp"

namespace lib = bq::lib;
using bq::Json;

namespace {

const lib::CommandTable& table() {
  static const lib::CommandTable t = [] {
    lib::CommandTable made;
    bq::app::register_all(made);
    return made;
  }();
  return t;
}

// Reads each accepted argument back through the accessor its type promises.
void read_back(const lib::CommandSpec& spec, const lib::Args& args) {
  using T = lib::ArgType;
  for (const auto& arg : spec.args) {
    switch (arg.type) {
      case T::U8: (void)args.u8(arg.key); break;
      case T::U16: (void)args.u16(arg.key); break;
      case T::U32: (void)args.u32(arg.key); break;
      case T::U32OrNull: (void)args.opt_u32(arg.key); break;
      case T::Text: (void)args.text(arg.key); break;
      case T::TextOrNull: (void)args.opt_text(arg.key); break;
      case T::TextList: (void)args.texts(arg.key); break;
      case T::TextListOrNull: (void)args.opt_texts(arg.key); break;
      case T::U8List: (void)args.u8s(arg.key); break;
      case T::BoolOrNull: (void)args.flag(arg.key); break;
      case T::Record:
      case T::RecordList: break;  // typed by each command's body
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!bq::base::json_depth_within(text)) return 0;  // the bridge closes on these before any reader
  const Json tree = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (tree.is_discarded()) return 0;
  try {
    for (const auto name : table().names()) {
      const auto& spec = *table().find(name);
      Json payload = tree;
      if (tree.is_array()) {
        payload = Json::object();
        for (std::size_t i = 0; i < spec.args.size() && i < tree.size(); ++i) payload[std::string(spec.args[i].key)] = tree[i];
      }
      const auto got = lib::read_args(spec, payload);
      if (!got) {
        if (got.error().empty()) std::abort();
        continue;
      }
      read_back(spec, *got);
    }
  } catch (const std::exception&) {
    std::abort();  // an argument reader threw: on the event loop that would end the program
  }
  return 0;
}

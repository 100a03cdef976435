/*
 * Converts one entry of a session order between JSON and a two-way variant. Reading takes an
 * object with the tag at any position, or an array with the tag first; the tag picks the
 * alternative, and the remaining members or elements go to that alternative's record spec. Writing
 * produces the object form only, tag first.
 */
#include "ssh_hosts/session_order_item.hpp"

#include <array>

namespace bq::ssh_hosts {


using json::field;
using json::Kind;

namespace {

constexpr std::string_view kTag = "type";
// The position of a word is the tag value that json_read tests: 0 reads a host, anything else a
// folder. A new word needs its own branch in both the object and the array path.
constexpr std::array<std::string_view, 2> kTagWords{"host", "folder"};
constexpr std::string_view kItemText = "internally tagged enum SessionOrderItem";

// The tag word: exactly "host" (0) or "folder" (1).
bool read_tag(json::Reader& r, const json::Node& n, std::size_t& tag) {
  if (n.kind() != Kind::String) return r.invalid_type(n, "variant identifier");
  for (std::size_t i = 0; i < kTagWords.size(); ++i) {
    if (n.string() == kTagWords[i]) {
      tag = i;
      return true;
    }
  }
  return r.unknown_variant(n.string(), kTagWords, n);
}

// Reads into a local value and assigns it at the end, so a failed read leaves `out` as it was. The
// null pointer only selects the record_spec overload by type.
template <class V>
bool read_variant_members(json::Reader& r, const std::vector<json::Member>& content, const json::Node& at,
                          SessionOrderItem& out) {
  V v;
  if (!json::read_members(r, content, at, record_spec(static_cast<const V*>(nullptr)), v)) return false;
  out.item = std::move(v);
  return true;
}

// The array counterpart, called with the tag already removed: ["host","web"] arrives here as
// ["web"].
template <class V>
bool read_variant_elements(json::Reader& r, const std::vector<json::Node>& content, const json::Node& at,
                           SessionOrderItem& out) {
  V v;
  if (!json::read_elements(r, content, at, record_spec(static_cast<const V*>(nullptr)), v, json::Overlong::Sequence)) {
    return false;
  }
  out.item = std::move(v);
  return true;
}

}  // namespace

const json::RecordSpec<SessionOrderHost>& record_spec(const SessionOrderHost*) {
  static const json::RecordSpec<SessionOrderHost> spec{"struct variant SessionOrderItem::Host",
                                                       {field<&SessionOrderHost::name>("name")}};
  return spec;
}

const json::RecordSpec<SessionOrderFolder>& record_spec(const SessionOrderFolder*) {
  static const json::RecordSpec<SessionOrderFolder> spec{"struct variant SessionOrderItem::Folder",
                                                         {field<&SessionOrderFolder::source_file>("source_file")}};
  return spec;
}

// The tag is found and checked before the variant's field is looked for, so an unknown word is
// reported even when the field is missing too; every other key is kept as the variant's content.
bool json_read(json::Reader& r, const json::Node& n, SessionOrderItem& out) {
  std::size_t tag = 0;
  if (n.kind() == Kind::Object) {
    std::vector<json::Node> storage;
    const auto members = n.members(storage);
    std::vector<json::Member> content;
    bool have_tag = false;
    for (const auto& m : members) {
      if (m.key != kTag) {
        content.push_back(m);
        continue;
      }
      // A second tag is refused even when it repeats the same word.
      if (have_tag) return r.duplicate_field(kTag, m.key_end);
      if (!read_tag(r, *m.value, tag)) return false;
      have_tag = true;
    }
    // Checked after the loop, so a bad or repeated tag is reported ahead of a syntax error, and a
    // missing tag only for a complete object.
    if (!n.complete()) return r.syntax_error();
    if (!have_tag) return r.missing_field(kTag, n);
    return tag == 0 ? read_variant_members<SessionOrderHost>(r, content, n, out)
                    : read_variant_members<SessionOrderFolder>(r, content, n, out);
  }
  if (n.kind() == Kind::Array) {
    auto elements = n.elements();
    if (elements.empty()) return n.complete() ? r.missing_field(kTag, n) : r.syntax_error();
    if (!read_tag(r, elements.front(), tag)) return false;
    // Drops the tag so that the variant's first field stands at index 0.
    elements.erase(elements.begin());
    return tag == 0 ? read_variant_elements<SessionOrderHost>(r, elements, n, out)
                    : read_variant_elements<SessionOrderFolder>(r, elements, n, out);
  }
  return r.invalid_type(n, kItemText);
}

// The keys match those in the record specs, so json_read can take the result back.
void json_write(json::Writer& w, const SessionOrderItem& v) {
  w.begin_object();
  w.key(kTag);
  if (const auto* host = std::get_if<SessionOrderHost>(&v.item)) {
    w.string("host");
    w.key("name");
    w.string(host->name);
  } else {
    w.string("folder");
    w.key("source_file");
    w.string(std::get<SessionOrderFolder>(v.item).source_file);
  }
  w.end_object();
}

}  // namespace bq::ssh_hosts

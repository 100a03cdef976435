#include "base/json_parse.hpp"

#include <unordered_map>
#include <vector>

#include "base/counting_iterator.hpp"
#include "base/json_depth.hpp"

namespace bq::base {
namespace {

using Members = Json::object_t;
// The member vector under the ordered map, whose own insertion searches every member first.
using MemberVector = Members::Container;

// An object's members stay few as a rule; a search through them is cheaper than an index until then.
constexpr std::size_t kIndexFrom = 32;

// One open object: where each key stands, built once the object has grown past kIndexFrom members.
struct OpenObject {
  std::unordered_map<std::string, std::size_t> index;
  std::string key;  // the key whose value comes next
};

// The library's own destructor moves a container's children into a vector it allocates, and being a
// destructor it cannot fail: with memory used up that ends the process. Emptied from the innermost
// level out, each container it meets has no children left and needs no allocation.
void dismantle(Json& value) noexcept {
  if (value.is_array()) {
    auto& elements = value.get_ref<Json::array_t&>();
    while (!elements.empty()) {
      dismantle(elements.back());
      elements.pop_back();
    }
  } else if (value.is_object()) {
    auto& members = static_cast<MemberVector&>(value.get_ref<Members&>());
    while (!members.empty()) {
      dismantle(members.back().second);
      members.pop_back();
    }
  }
}

class TreeBuilder final : public nlohmann::json_sax<Json> {
public:
  TreeBuilder() = default;
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;
  // A tree left half-built by a refusal or a failed allocation goes without allocating.
  ~TreeBuilder() override { dismantle(root); }

  Json root;
  std::string error;
  bool stop_at_root_end = false;  // the reader stops once the first value is whole
  bool root_complete = false;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    objects_.back().key = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string_view what = e.what();
    if (what.starts_with('[')) {
      if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    error = std::string(what);
    return false;
  }

private:
  // Places a value where the text has it; the place of a container stays put while it is open, since
  // nothing is added beside it until it closes.
  Json* place(Json&& value) {
    if (++values_ > kMaxJsonValues) {
      error = "the text holds more than " + std::to_string(kMaxJsonValues) + " values";
      return nullptr;
    }
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& elements = parent.get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    // Indexed as the vector it is: the ordered map's own operator[] takes a key.
    auto& members = static_cast<MemberVector&>(parent.get_ref<Members&>());
    OpenObject& at = objects_.back();
    if (const auto found = find(members, at); found != members.size()) {
      dismantle(members[found].second);
      members[found].second = std::move(value);  // the last occurrence wins, in the first one's place
      return &members[found].second;
    }
    if (members.size() == kMaxJsonMembers) {
      error = "an object holds more than " + std::to_string(kMaxJsonMembers) + " members";
      return nullptr;
    }
    if (!at.index.empty()) at.index.emplace(at.key, members.size());
    members.emplace_back(std::move(at.key), std::move(value));
    return &members.back().second;
  }

  // The member with the pending key, or members.size().
  static std::size_t find(const MemberVector& members, OpenObject& at) {
    if (members.size() < kIndexFrom) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == at.key) return i;
      }
      return members.size();
    }
    if (at.index.empty()) {
      for (std::size_t i = 0; i < members.size(); ++i) at.index.emplace(members[i].first, i);
    }
    const auto it = at.index.find(at.key);
    return it == at.index.end() ? members.size() : it->second;
  }

  bool put(Json&& value) { return place(std::move(value)) != nullptr; }

  bool open(Json&& container) {
    if (open_.size() == kMaxJsonDepth) {
      error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    const bool is_object = container.is_object();
    Json* at = place(std::move(container));
    if (at == nullptr) return false;
    open_.push_back(at);
    if (is_object) objects_.emplace_back();
    return true;
  }

  bool close() {
    if (open_.back()->is_object()) objects_.pop_back();
    open_.pop_back();
    if (open_.empty() && stop_at_root_end) {
      root_complete = true;
      return false;  // whatever follows is not read
    }
    return true;
  }

  std::vector<Json*> open_;
  std::vector<OpenObject> objects_;
  std::size_t values_ = 0;
};

}  // namespace

LeadingJson parse_leading_json(std::string_view text) {
  LeadingJson out;
  TreeBuilder builder;
  builder.stop_at_root_end = true;
  const char* base = text.data();
  const CountingIterator first(base, base, &out.read), last(base + text.size(), base, &out.read);
  Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, /*strict=*/false);
  if (builder.root_complete) out.value = std::move(builder.root);
  return out;
}

std::expected<Json, std::string> parse_json_bounded(std::string_view text) {
  TreeBuilder builder;
  if (!Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true)) {
    if (builder.error.empty()) builder.error = "the text is not JSON";
    return std::unexpected(std::move(builder.error));
  }
  return std::move(builder.root);
}

Json parse_json_within_depth(std::string_view text) {
  auto tree = parse_json_bounded(text);
  return tree ? std::move(*tree) : Json(Json::value_t::discarded);
}

}  // namespace bq::base

#pragma once
// One value as the record readers see it, whichever form it came in: a node of a command's parsed
// argument tree (keys in ascending byte order, each once) or a value of stored-file text (keys in text
// order, repeats kept, with positions). The readers never ask which, except through Reader::form.
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/text_document.hpp"

namespace bq::json {

// The argument tree type of the command bridge (bq::Json), spelled out so this header needs no lib/.
using Tree = nlohmann::ordered_json;

class Node;

struct Member {
  std::string_view key;
  std::size_t key_end = 0;  // text form only
  const Node* value = nullptr;
};

class Node {
public:
  explicit Node(const Tree& tree) : tree_(&tree) {}
  explicit Node(const TextValue& text) : text_(&text) {}

  Kind kind() const;
  bool boolean() const;
  std::uint64_t unsigned_value() const;
  std::int64_t signed_value() const;
  double float_value() const;
  std::string_view string() const;
  // Text form: where the value ends; 0 for the tree form, whose messages carry no position.
  std::size_t end() const { return text_ != nullptr ? text_->end : 0; }
  // False when the text stopped inside this container; reading past what it holds is then a syntax error.
  bool complete() const { return text_ == nullptr || text_->complete; }

  // Elements of an array; members of an object in reading order (tree: ascending key bytes).
  std::vector<Node> elements() const;
  // The member views point into `storage`, which must outlive them.
  std::vector<Member> members(std::vector<Node>& storage) const;

private:
  const Tree* tree_ = nullptr;
  const TextValue* text_ = nullptr;
};

}  // namespace bq::json

/*
 * Gives the readers one view of two sources: whichever of the two pointers is set decides where
 * kind, value and children come from. A Node holds only that pointer and copies no value, so the
 * tree or text document must outlive it and the string views taken from it. Callers check kind()
 * before they ask for a value.
 */
#include "json/node.hpp"

#include <algorithm>

namespace bq::json {

Kind Node::kind() const {
  if (text_ != nullptr) return text_->kind;
  switch (tree_->type()) {
    case Tree::value_t::null: return Kind::Null;
    case Tree::value_t::boolean: return Kind::Boolean;
    case Tree::value_t::number_unsigned: return Kind::Unsigned;
    case Tree::value_t::number_integer:
      // The library may hold a non-negative number as signed, such as 5 built from an int. It
      // counts as Unsigned here, so Signed from a tree means below zero, and unsigned_value() can
      // cast it without loss.
      return tree_->get<std::int64_t>() < 0 ? Kind::Signed : Kind::Unsigned;
    case Tree::value_t::number_float: return Kind::Float;
    case Tree::value_t::string: return Kind::String;
    case Tree::value_t::array: return Kind::Array;
    case Tree::value_t::object: return Kind::Object;
    default: return Kind::Missing;  // binary or discarded: never produced by the bridge's parser
  }
}

bool Node::boolean() const { return text_ != nullptr ? text_->boolean : tree_->get<bool>(); }

std::uint64_t Node::unsigned_value() const {
  if (text_ != nullptr) return text_->kind == Kind::Signed ? 0 : text_->unsigned_value;  // "-0" reads as 0
  return tree_->is_number_unsigned() ? tree_->get<std::uint64_t>() : static_cast<std::uint64_t>(tree_->get<std::int64_t>());
}

std::int64_t Node::signed_value() const { return text_ != nullptr ? text_->signed_value : tree_->get<std::int64_t>(); }

double Node::float_value() const { return text_ != nullptr ? text_->float_value : tree_->get<double>(); }

std::string_view Node::string() const {
  if (text_ != nullptr) return text_->text;
  return tree_->get_ref<const Tree::string_t&>();
}

std::vector<Node> Node::elements() const {
  std::vector<Node> out;
  if (text_ != nullptr) {
    out.reserve(text_->elements.size());
    for (const auto& e : text_->elements) out.emplace_back(e);
  } else {
    out.reserve(tree_->size());
    for (const auto& e : *tree_) out.emplace_back(e);
  }
  return out;
}

std::vector<Member> Node::members(std::vector<Node>& storage) const {
  std::vector<Member> out;
  storage.clear();
  if (text_ != nullptr) {
    storage.reserve(text_->members.size());
    for (const auto& m : text_->members) storage.emplace_back(m.value);
    // Pointers are taken only once `storage` is full, since growing it could move the nodes they
    // point to.
    for (std::size_t i = 0; i < storage.size(); ++i) {
      out.push_back(Member{text_->members[i].key, text_->members[i].key_end, &storage[i]});
    }
    return out;
  }
  storage.reserve(tree_->size());
  for (auto it = tree_->begin(); it != tree_->end(); ++it) storage.emplace_back(it.value());
  std::size_t i = 0;
  // This second pass runs in the same order as the first, so storage[i] is the value of this key.
  for (auto it = tree_->begin(); it != tree_->end(); ++it) out.push_back(Member{it.key(), 0, &storage[i++]});
  // A command's arguments are read like a sorted map: ascending key bytes.
  std::sort(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  return out;
}

}  // namespace bq::json

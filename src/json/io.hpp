#pragma once
// Whole-value entry points of the engine, free of <expected> so the fuzz build (clang) can use them;
// the rest of the program uses the std::expected forms in api.hpp.
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace bq::json {

// Stored-file text: the whole text must be one value of T, nested at most kMaxDepth deep, followed by
// nothing but white space; no byte-order mark.
template <class T>
bool read_text(std::string_view text, T& out, std::string& error) {
  const TextDocument doc = parse_text(text);
  Reader r(Form::Text, &doc);
  if (doc.root.kind == Kind::Missing) {
    error = doc.stop ? *doc.stop : std::string("expected value");
    return false;
  }
  if (!Codec<T>::read(r, Node(doc.root), out)) {
    error = r.error();
    return false;
  }
  if (doc.stop) {  // anything but white space after the value
    error = *doc.stop;
    return false;
  }
  return true;
}

// A command argument, already parsed by the bridge.
template <class T>
bool read_tree(const Tree& tree, T& out, std::string& error) {
  Reader r(Form::Tree);
  if (!Codec<T>::read(r, Node(tree), out)) {
    error = r.error();
    return false;
  }
  return true;
}

template <class T>
std::string write_text(const T& value) {
  TextWriter w;
  Codec<T>::write(w, value);
  return w.take();
}

template <class T>
Tree write_tree(const T& value) {
  TreeWriter w;
  Codec<T>::write(w, value);
  return w.take();
}

}  // namespace bq::json

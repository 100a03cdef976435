#pragma once
// The one way records become JSON: a record writer calls these in declaration order. TextWriter makes
// the compact text of the stored files and of the golden tests; TreeWriter builds the same value as a
// tree for the command bridge, which prints it with the same rules.
//
// Text rules: no white space anywhere; a string escapes '"' and '\', writes U+0008, U+0009, U+000A,
// U+000C and U+000D as \b \t \n \f \r and other characters below U+0020 as \u00xx (lower-case hex),
// and everything else as UTF-8 (a byte sequence that is not UTF-8 becomes U+FFFD, so the output is
// always valid JSON); integers in plain decimal; a float in its shortest round-trip form, null when
// it is not finite.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/node.hpp"

namespace bq::json {

class Writer {
public:
  virtual ~Writer() = default;
  virtual void begin_object() = 0;
  virtual void key(std::string_view key) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void null() = 0;
  virtual void boolean(bool v) = 0;
  virtual void unsigned_number(std::uint64_t v) = 0;
  virtual void signed_number(std::int64_t v) = 0;
  virtual void float_number(double v) = 0;
  virtual void string(std::string_view v) = 0;
};

class TextWriter final : public Writer {
public:
  void begin_object() override;
  void key(std::string_view key) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void null() override;
  void boolean(bool v) override;
  void unsigned_number(std::uint64_t v) override;
  void signed_number(std::int64_t v) override;
  void float_number(double v) override;
  void string(std::string_view v) override;

  std::string take() { return std::move(out_); }
  const std::string& text() const { return out_; }

private:
  void before_value();
  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

class TreeWriter final : public Writer {
public:
  void begin_object() override;
  void key(std::string_view key) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void null() override;
  void boolean(bool v) override;
  void unsigned_number(std::uint64_t v) override;
  void signed_number(std::int64_t v) override;
  void float_number(double v) override;
  void string(std::string_view v) override;

  Tree take() { return std::move(root_); }

private:
  Tree& place(Tree value);
  Tree root_;
  std::vector<Tree*> stack_;
  std::string pending_key_;
};


// A JSON string literal of `text` by the rules above.
std::string quote(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

}  // namespace bq::json

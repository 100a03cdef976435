// The command-argument (tree) form of every input record: both forms, the errors and the edges.
#include <gtest/gtest.h>

#include <functional>

#include "app/records.hpp"
#include "connection_backend/prompt/records.hpp"
#include "json/api.hpp"
#include "panes/records.hpp"
#include "settings/app_settings.hpp"
#include "ssh_hosts/input_records.hpp"

namespace bq::json {
namespace {

using namespace bq::ssh_hosts;
using connection_backend::AuthResponse;
using connection_backend::HostKeyResponse;

// One row type serves all records: the check takes a std::any, so the struct need not know the
// record's type. Rows without a check only state that the input is accepted.
struct Case {
  const char* name;
  const char* json;   // the argument as the page sends it (parsed like the bridge does)
  std::string error;  // empty: accepted
  std::function<void(const std::any&)> check = {};
};

// Each input goes through Json::parse before from_tree, so repeated keys are already merged and
// the keys sorted when the record is read. A failed ASSERT leaves this function, so the remaining
// rows of that record do not run.
template <class T>
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = from_tree<T>(Json::parse(c.json));
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      // An empty std::function tests as false, which is what rows that give no check rely on. The
      // record is copied into the any.
      if (c.check) c.check(std::any(*got));
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// Wraps a typed check for the check field of Case. T must be the same type that run_cases was
// given; with another one any_cast throws std::bad_any_cast.
template <class T, class F>
std::function<void(const std::any&)> expect(F f) {
  return [f](const std::any& a) { f(std::any_cast<const T&>(a)); };
}

TEST(InputRecords, AddSessionFolder) {
  using T = AddSessionFolderInput;
  // The parent may be absent or null in an object, but the array form needs both places: it comes
  // first there, so [null,"a"] names the folder "a", while ["a"] is too short. Of two folder_name
  // keys the later "b" remains.
  run_cases<T>({
      {"empty object", "{}", "missing field `folder_name`"},
      {"folder name only", R"({"folder_name":"a"})", "", expect<T>([](const T& v) { EXPECT_FALSE(v.parent_source_file); })},
      {"null parent", R"({"folder_name":"a","parent_source_file":null})", "",
       expect<T>([](const T& v) { EXPECT_FALSE(v.parent_source_file); })},
      {"repeated key keeps the last", R"({"folder_name":"a","folder_name":"b"})", "",
       expect<T>([](const T& v) { EXPECT_EQ(v.folder_name, "b"); })},
      {"array null then text", R"([null,"a"])", "", expect<T>([](const T& v) { EXPECT_EQ(v.folder_name, "a"); })},
      {"array of one", R"(["a"])", "invalid length 1, expected struct AddSessionFolderInput with 2 elements"},
      {"array of three", R"([null,"a","b"])", "invalid length 3, expected fewer elements in array"},
      {"string", R"("a")", "invalid type: string \"a\", expected struct AddSessionFolderInput"},
      {"null", "null", "invalid type: null, expected struct AddSessionFolderInput"},
      {"required text null", R"({"folder_name":null})", "invalid type: null, expected a string"},
  });
}

TEST(InputRecords, SshHostWriteSkipsUnknownKeys) {
  using T = SshHostWriteInput;
  // sourceFile is just another unknown key, so source_file stays empty and no error is raised. The
  // original_* fields are independent of each other: a position without the block is accepted, and
  // so is a host line without the position.
  run_cases<T>({
      {"camel case key is unknown", R"({"raw_block":"Host a","sourceFile":"x"})", "",
       expect<T>([](const T& v) { EXPECT_FALSE(v.source_file); })},
      {"unknown keys with nested values", R"({"raw_block":"b","z":{"a":[1,{"b":[]}]},"y":[[null]]})", ""},
      {"array of six", R"(["b",null,null,"f",7,"Host a\n"])", "",
       expect<T>([](const T& v) {
         // Values four to six of the array land in these three fields; the two nulls before them
         // fill optional places.
         EXPECT_EQ(v.original_source_file, "f");
         EXPECT_EQ(v.original_position, 7U);
         EXPECT_EQ(v.original_raw_block, "Host a\n");
       })},
      {"object without the block read", R"({"raw_block":"b","original_position":3})", "",
       expect<T>([](const T& v) { EXPECT_FALSE(v.original_raw_block); })},
      {"object without the position", R"({"raw_block":"b","original_host_line":"Host a"})", "",
       expect<T>([](const T& v) { EXPECT_FALSE(v.original_position); })},
      {"negative position", R"({"raw_block":"b","original_position":-1})", "invalid value: integer `-1`, expected u64"},
  });
}

TEST(InputRecords, GenerateSshKey) {
  using T = GenerateSshKeyInput;
  // In the second row both overwrite and comment have the wrong type. overwrite stands first in
  // the text, but comment sorts first, so its integer 5 is reported. 65535 is the largest u16;
  // 65536 is refused rather than wrapped to 0, and null means that no size was given.
  run_cases<T>({
      {"empty object", "{}", "missing field `key_path`"},
      {"smaller key reported first",
       R"({"overwrite":"yes","comment":5,"key_path":"k","key_type":"ed25519","passphrase":""})",
       "invalid type: integer `5`, expected a string"},
      {"bits 65535", R"({"key_path":"k","key_type":"rsa","key_bits":65535,"comment":"","passphrase":"","overwrite":false})", "",
       expect<T>([](const T& v) { EXPECT_EQ(v.key_bits, 65535); })},
      {"bits null", R"({"key_path":"k","key_type":"rsa","key_bits":null,"comment":"","passphrase":"","overwrite":false})", ""},
      {"bits 65536", R"({"key_path":"k","key_type":"rsa","key_bits":65536,"comment":"","passphrase":"","overwrite":false})",
       "invalid value: integer `65536`, expected u16"},
      {"bits -1", R"({"key_path":"k","key_type":"rsa","key_bits":-1,"comment":"","passphrase":"","overwrite":false})",
       "invalid value: integer `-1`, expected u16"},
  });
}

TEST(InputRecords, PickSshKeyFile) {
  // The single field may be missing from an object, but an array must still hold a value for it,
  // if only null.
  run_cases<PickSshKeyFileInput>({
      {"empty object", "{}", ""},
      {"array of null", "[null]", ""},
      {"empty array", "[]", "invalid length 0, expected struct PickSshKeyFileInput with 1 element"},
  });
}

TEST(InputRecords, AuthResponse) {
  using T = AuthResponse;
  // Absent and null are not the same for save: left out it reads as false, but null is refused.
  // The largest u64 is 18446744073709551615. One more does not fit an integer in the parser and
  // becomes a floating point, so the error names the type and not the range. 7.0 and 7e0 fail in
  // the same way although their value is whole.
  run_cases<T>({
      {"request id only is a cancel", R"({"request_id":7})", "",
       expect<T>([](const T& v) { EXPECT_FALSE(v.secret); EXPECT_FALSE(v.save); })},
      {"array without save", R"([7,"pw"])", "", expect<T>([](const T& v) { EXPECT_EQ(v.secret, "pw"); })},
      {"save null", R"({"request_id":7,"save":null})", "invalid type: null, expected a boolean"},
      {"u64 max", R"({"request_id":18446744073709551615})", "",
       expect<T>([](const T& v) { EXPECT_EQ(v.request_id, 18446744073709551615ull); })},
      {"u64 zero", R"({"request_id":0})", ""},
      {"negative", R"({"request_id":-1})", "invalid value: integer `-1`, expected u64"},
      {"whole fraction", R"({"request_id":7.0})", "invalid type: floating point `7.0`, expected u64"},
      {"exponent", R"({"request_id":7e0})", "invalid type: floating point `7.0`, expected u64"},
      {"above u64", R"({"request_id":18446744073709551616})", "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"string", R"({"request_id":"7"})", "invalid type: string \"7\", expected u64"},
  });
}

TEST(InputRecords, HostKeyResponse) {
  // The answer must be given explicitly and as a boolean: neither a missing key nor the number 1
  // is read as a yes or a no.
  run_cases<HostKeyResponse>({
      {"missing accepted", R"({"request_id":1})", "missing field `accepted`"},
      {"accepted as number", R"({"request_id":1,"accepted":1})", "invalid type: integer `1`, expected a boolean"},
  });
}

TEST(InputRecords, BatchLogSaveItems) {
  using L = std::vector<panes::BatchLogSaveItem>;
  // The argument itself is a list here, so a single object is refused even before its keys are
  // looked at. Elements may use the object or the array form, and pane_id has the range of u8.
  run_cases<L>({
      {"pane 255", R"([{"pane_id":255,"file_name":"a","format":"raw"}])", ""},
      {"pane 256", R"([{"pane_id":256,"file_name":"a","format":"raw"}])", "invalid value: integer `256`, expected u8"},
      {"not a list", R"({"pane_id":1})", "invalid type: map, expected a sequence"},
      {"array form", R"([[1,"a","html"]])", "", expect<L>([](const L& v) { EXPECT_EQ(v.at(0).format, "html"); })},
      {"short array", R"([[1,"a"]])", "invalid length 2, expected struct BatchLogSaveItem with 3 elements"},
  });
}

TEST(InputRecords, DemoTerminalPanes) {
  // Elements are checked for their kind but not for their keys: an object passes with unknown keys
  // or none. An array passes only when empty, because there is no field that could take a value.
  run_cases<std::vector<app::DemoTerminalPane>>({
      {"objects of any shape", R"([{"paneId":1,"host":"h"},{}])", ""},
      {"empty list", "[]", ""},
      {"empty array element", "[[]]", ""},
      {"array element with one value", "[[1]]", "invalid length 1, expected fewer elements in array"},
      {"number element", "[1]", "invalid type: integer `1`, expected struct DemoTerminalPane"},
      {"null", "null", "invalid type: null, expected a sequence"},
  });
}

TEST(InputRecords, MoveIdentityFiles) {
  using T = MoveIdentityFilesInput;
  // A list may mix array and object confirms. One bad element fails the whole record: the first
  // two are valid, but the text "true" in the third is not a boolean.
  run_cases<T>({
      {"empty confirms", R"({"raw_block":"b","confirms":[]})", ""},
      {"third confirm bad",
       R"({"raw_block":"b","confirms":[["a","b",true],{"key_path":"a","dest_path":"b","move_it":false},{"key_path":"a","dest_path":"b","move_it":"true"}]})",
       "invalid type: string \"true\", expected a boolean"},
      {"confirms not a list", R"({"raw_block":"b","confirms":{}})", "invalid type: map, expected a sequence"},
      {"confirm short array", R"({"raw_block":"b","confirms":[["a"]]})", "invalid length 1, expected struct KeyFileMoveConfirm with 3 elements"},
  });
}

TEST(InputRecords, ReplaceRuleForms) {
  using T = settings::ReplaceRule;
  // The id may be left out of an object, where it reads as 0, but it cannot be null. The array
  // form goes by position and does not shift when the id is missing: in ["a",true,"b",true] the
  // "a" is read as the id and fails. Both [] and [3] report length 1, since a missing id is passed
  // over and from, the value behind it, is the first that must be there.
  run_cases<T>({
      {"unknown note skipped", R"({"id":7,"from":"a","use_regex":false,"to":"b","enabled":true,"note":"x"})", "",
       expect<T>([](const T& v) { EXPECT_EQ(v.id, 7u); })},
      {"no id reads 0", R"({"from":"a","use_regex":false,"to":"b","enabled":true})", "",
       expect<T>([](const T& v) { EXPECT_EQ(v.id, 0u); })},
      {"id null", R"({"id":null,"from":"a","use_regex":false,"to":"b","enabled":true})", "invalid type: null, expected u64"},
      {"id -1", R"({"id":-1,"from":"a","use_regex":false,"to":"b","enabled":true})", "invalid value: integer `-1`, expected u64"},
      {"four values: first taken as id", R"(["a",true,"b",true])", "invalid type: string \"a\", expected u64"},
      {"only id", "[3]", "invalid length 1, expected struct ReplaceRule with 5 elements"},
      {"empty array", "[]", "invalid length 1, expected struct ReplaceRule with 5 elements"},
      {"five values", R"([3,"a",true,"b",true])", ""},
  });
}

TEST(InputRecords, SessionOrderItems) {
  using T = ReorderSessionItemsInput;
  // Wraps a list as the record's only key, so that the rows show just the items.
  auto items = [](const char* list) { return std::string(R"({"items":)") + list + "}"; };
  // The type decides which other key is required: name for a host, source_file for a folder. It is
  // judged first, so {"type":"group"} reports the unknown variant and not a missing field. In the
  // array form the type is the first value and is not counted in the lengths: ["host"] has length
  // 0 and ["host","a","b"] has length 2. Variant names are case-sensitive.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {items(R"([{"name":"web","type":"host"}])"), ""},
      {items(R"([{"type":"host","name":"web","source_file":"x"}])"), ""},
      {items(R"([["folder","/p/config"],["host","a"]])"), ""},
      {items("[]"), ""},
      {items(R"([{"name":"web"}])"), "missing field `type`"},
      {items(R"([{"type":"Host","name":"web"}])"), "unknown variant `Host`, expected `host` or `folder`"},
      {items(R"([{"type":"group"}])"), "unknown variant `group`, expected `host` or `folder`"},
      {items(R"([{"type":"folder","name":"x"}])"), "missing field `source_file`"},
      {items(R"([{"type":"host","name":null}])"), "invalid type: null, expected a string"},
      {items(R"([{"type":5}])"), "invalid type: integer `5`, expected variant identifier"},
      {items(R"([["host"]])"), "invalid length 0, expected struct variant SessionOrderItem::Host with 1 element"},
      {items(R"([["host","a","b"]])"), "invalid length 2, expected 1 element in sequence"},
      {items("[[]]"), "missing field `type`"},
      {items(R"(["web"])"), "invalid type: string \"web\", expected internally tagged enum SessionOrderItem"},
      {items("[null]"), "invalid type: null, expected internally tagged enum SessionOrderItem"},
      {items(R"([["host","a"],["host","b"],{"type":"grp"}])"), "unknown variant `grp`, expected `host` or `folder`"},
      {items("{}"), "invalid type: map, expected a sequence"},
  };
  // These inputs are built strings, which the const char* in Case would not keep alive, so the
  // table has its own loop.
  for (const auto& [json, error] : cases) {
    SCOPED_TRACE(json);
    auto got = from_tree<T>(Json::parse(json));
    if (error.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), error);
    }
  }
  // Both forms must give the same kinds of item, in the order of the list.
  auto got = from_tree<T>(Json::parse(items(R"([{"name":"web","type":"host"},["folder","/p/config"]])")));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->items.at(0), SessionOrderItem{SessionOrderHost{"web"}});
  EXPECT_EQ(got->items.at(1), SessionOrderItem{SessionOrderFolder{"/p/config"}});
}

// Reads raw text instead of a parsed tree, so the second width is still visible and refused;
// Json::parse would have kept only the last one. 4294967296 is 2^32, one above the largest 32-bit
// value. Unknown keys are skipped, even with a nested value.
TEST(InputRecords, WindowSizeText) {
  struct C { const char* text; bool ok; };
  const C cases[] = {
      {R"({"width":800,"height":600})", true},  {R"([800,600])", true},
      {R"({"width":800})", false},              {R"({"width":800,"height":600,"width":1})", false},
      {R"({"width":-1,"height":600})", false},  {R"({"width":800.5,"height":600})", false},
      {R"({"width":4294967296,"height":1})", false}, {R"({"x":[],"width":1,"height":2})", true},
      {"not json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Only acceptance is compared, so the wording of these errors can change without breaking this
    // test.
    EXPECT_EQ(from_text<app::WindowSizeState>(c.text).has_value(), c.ok);
  }
}

}  // namespace
}  // namespace bq::json

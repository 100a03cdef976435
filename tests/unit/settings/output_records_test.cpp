// Golden output strings: key order, absent values, escapes and number forms.
#include <gtest/gtest.h>

#include <limits>

#include "app/records.hpp"
#include "connection_backend/vocabulary/ssh_error.hpp"
#include "connection_backend/prompt/records.hpp"
#include "connection_backend/terminal/backend_capability.hpp"
#include "filer/records.hpp"
#include "json/api.hpp"
#include "panes/records.hpp"
#include "ssh_hosts/output_records.hpp"
#include "transfer/records.hpp"

namespace bq::json {
namespace {

using namespace bq::connection_backend;

// Every golden string must also be what the bridge prints for the tree form of the same record.
template <class T>
void expect_golden(const T& value, std::string_view golden) {
  // The golden text is checked on the direct printer first; expecting whole strings pins key order
  // and the absence of spaces as well as the values.
  EXPECT_EQ(to_text(value), golden);
  // An indent of -1 asks for the compact one-line form. The replace handler puts U+FFFD in place
  // of bytes that are not UTF-8, where the default handler would throw. Keys such as rows, cols,
  // pane_ids are not alphabetical, so the tree has to keep insertion order to match.
  EXPECT_EQ(to_json(value).dump(-1, ' ', false, Json::error_handler_t::replace), golden);
}

TEST(OutputRecords, Golden) {
  // An empty record still prints every key: zeros for the numbers and [] for the list, not null.
  expect_golden(panes::GridConfig{}, R"({"rows":0,"cols":0,"pane_ids":[]})");
  expect_golden(panes::GridConfig{2, 3, {0, 1, 255}}, R"({"rows":2,"cols":3,"pane_ids":[0,1,255]})");
  expect_golden(panes::PtyOutputPayload{3, {}, true, false},
                R"({"pane_id":3,"data":[],"clear_screen":true,"has_visible_content":false})");
  // Output bytes go out as decimal numbers in an array, not as a string, so 27 (escape) needs no
  // escaping.
  expect_golden(panes::PtyOutputPayload{1, {27, 91, 65}, false, true},
                R"({"pane_id":1,"data":[27,91,65],"clear_screen":false,"has_visible_content":true})");
  expect_golden(panes::PaneStatusPayload{4, panes::PaneStatus::Disconnected}, R"({"pane_id":4,"status":"Disconnected"})");
  // SshError drops an absent detail together with its key, while the next line shows that an empty
  // but present detail is kept as "".
  expect_golden(SshError{SshErrorKind::HostKeyChanged, "m", std::nullopt}, R"({"kind":"host_key_changed","message":"m"})");
  expect_golden(SshError{SshErrorKind::Internal, "m", ""}, R"({"kind":"internal","message":"m","detail":""})");
  // Unlike SshError's detail, an absent error here keeps its key and prints null, so the rule for
  // absent values differs by record.
  expect_golden(filer::DirListing{"/d", {}, std::nullopt}, R"({"path":"/d","entries":[],"error":null})");
  expect_golden(filer::FileChangedPayload{"/t", "/r", std::nullopt, "SftpFiler", "ssh", std::nullopt},
                R"({"temp_path":"/t","remote_path":"/r","pane_id":null,"pane_type":"SftpFiler","shell_type":"ssh","host":null})");
  expect_golden(app::AppInfo{"a", "Brisquel", "1.2.1"}, R"({"authors":"a","name":"Brisquel","version":"1.2.1"})");
  expect_golden(app::WindowSizeState{800, 600}, R"({"width":800,"height":600})");
  // The largest 64-bit id must come out digit for digit; passing through a double would round it.
  // The known keys are left out of the initializer and print as [].
  expect_golden(BuiltinHostKeyPrompt{std::numeric_limits<std::uint64_t>::max(), 7,
                                     HostKeyInfo{"h", 22, "ssh-ed25519", "SHA256:x", HostKeyStatus::Changed}, "web", "gate"},
                R"({"request_id":18446744073709551615,"pane_id":7,"info":{"host":"h","port":22,"algorithm":"ssh-ed25519","fingerprint":"SHA256:x","status":"changed","other_known_keys":[]},"alias":"web","hop":"gate"})");
  expect_golden(BackendCapability{settings::TerminalBackend::Builtin, FileTransferBackendKind::SystemSftp, true, true, false, true},
                R"({"terminal":"builtin","file_transfer":"system_sftp","available":true,"supports_proxy_jump":true,"supports_agent_forwarding":false,"supports_port_forwarding":true})");
  ssh_hosts::SshHost host{"a", std::nullopt, "h", "u", std::nullopt, std::nullopt, "Host a", std::vector<std::string>{}, 3};
  expect_golden(host, R"({"name":"a","display_name":null,"host":"h","user":"u","group":null,"source_file":null,"raw_block":"Host a","linked_aliases":[],"position":3})");
  // A present but empty list printed [] above; with the optional reset the same key has to print
  // null, so the two states stay distinct.
  host.linked_aliases.reset();
  EXPECT_NE(to_text(host).find(R"("linked_aliases":null)"), std::string::npos);
  expect_golden(transfer::TransferProgress{1, 0, 2, 10, 20, "f", ""},
                R"({"pane_id":1,"file_index":0,"total_files":2,"current_bytes":10,"total_bytes":20,"filename":"f","progress_text":""})");
  expect_golden(ssh_hosts::StartupRequirements{{{"ssh"}, {"sshAgent"}}}, R"({"missing":[{"key":"ssh"},{"key":"sshAgent"}]})");
}

TEST(OutputRecords, StringEscapes) {
  std::string all_controls;
  // Appending char by char keeps the NUL at position 0, which a C string literal would have ended
  // at.
  for (int c = 0; c < 0x20; ++c) all_controls += static_cast<char>(c);
  const std::string expected =
      R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
      R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f")";
  EXPECT_EQ(quote(all_controls), expected);
  // Just the quote and the backslash gain a backslash here; the slash, 0x7f and multi-byte UTF-8
  // pass through unchanged.
  EXPECT_EQ(quote("\"\\/\x7f日本"), "\"\\\"\\\\/\x7f日本\"");
  // One bad byte gives one U+FFFD, and the cut-off three-byte sequence e6 97 gives two, one for
  // each byte. The literals are split before b because b is a hex digit and would be read as part
  // of the escape.
  EXPECT_EQ(quote("a\xff" "b\xe6\x97"), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\"");  // not UTF-8: U+FFFD
  expect_golden(panes::PasswordPromptPayload{1, true, "P\x1b[0m:\t"}, "{\"pane_id\":1,\"matched\":true,\"matched_text\":\"P\\u001b[0m:\\t\"}");
}

TEST(OutputRecords, FloatsAndSignedNumbers) {
  // The test passes values alone; the commas between them come from the writer.
  TextWriter w;
  w.begin_array();
  w.float_number(0.1);
  w.float_number(1e300);
  // JSON has no spelling for infinity, so null is written in its place.
  w.float_number(std::numeric_limits<double>::infinity());
  w.signed_number(-5);
  w.unsigned_number(std::numeric_limits<std::uint64_t>::max());
  w.end_array();
  EXPECT_EQ(w.text(), "[0.1,1e+300,null,-5,18446744073709551615]");
}

}  // namespace
}  // namespace bq::json

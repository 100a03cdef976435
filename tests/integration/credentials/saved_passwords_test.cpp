// Saved terminal passwords through the bridge: a served brisquel with a real keyring of its own, and
// a real bash whose password prompt the program's own detector sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/bridge_client.hpp"
#include "support/keyring_session.hpp"
#include "support/served_app.hpp"

namespace bq::test {
namespace {

using namespace std::chrono_literals;

ServedAppOptions keyring_app() {
  ServedAppOptions o;
  o.env["DBUS_SESSION_BUS_ADDRESS"] = keyring_bus_for_child();
  return o;
}

class SavedPasswords : public ::testing::Test {
protected:
  SavedPasswords() : app_(keyring_app()), page_(app_.port(), app_.token()) {}

  BridgeReply call(const std::string& cmd, const Json& args = Json::object()) {
    auto r = page_.call(cmd, args);
    if (!r) throw std::runtime_error(cmd + ": no answer");
    return *r;
  }
  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    auto r = call(cmd, args);
    if (!r.ok) throw std::runtime_error(cmd + " failed: " + r.value.dump());
    return r.value;
  }
  static Json target(const std::string& host, int port = 0) { return {{"host", host}, {"user", "me"}, {"port", port}}; }
  static Json with(Json t, const std::string& password, const std::string& prompt = "Password: ") {
    t["password"] = password;
    t["prompt"] = prompt;
    return t;
  }
  std::uint8_t bash() {
    std::ofstream(app_.home() / ".bashrc") << "PS1='ws> '\nunset PROMPT_COMMAND\nHISTFILE=/dev/null\n";
    const std::uint8_t id = ok("open_pane")["pane_ids"].back().get<std::uint8_t>();
    ok("init_pty", {{"paneId", id}, {"cols", 100}, {"rows", 30}, {"host", ""}, {"shellType", "bash"}});
    return id;
  }
  void type(std::uint8_t id, const std::string& text) { ok("pty_write", {{"paneId", id}, {"data", text}}); }
  BridgeReply inject(std::uint8_t id, const Json& t, int index) {
    Json in = t;
    in["pane_id"] = id;
    in["index"] = index;
    return call("inject_saved_password", {{"input", in}});
  }
  // Everything the program or its files could have kept of a password.
  std::string traces() {
    std::string all = app_.stderr_text();
    for (const auto& e : std::filesystem::recursive_directory_iterator(app_.config_dir())) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  ServedApp app_;
  BridgeClient page_;
};

TEST_F(SavedPasswords, InAKeyring) {
  if (!in_private_keyring()) {
    const int status = rerun_in_private_keyring("SavedPasswords.InAKeyring");
    if (status < 0) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
    EXPECT_EQ(status, 0);
    return;
  }
  const Json web = target("web.example", 2222);
  const Json local = target("bash");

  // Saving appends; a password the target has is not stored twice; prompts come in saved order.
  ok("save_password", {{"input", with(web, "alpha-1", "Password: ")}});
  ok("save_password", {{"input", with(web, "beta-2", "[sudo] password for me: ")}});
  ok("save_password", {{"input", with(web, "alpha-1", "Password: ")}});
  ok("save_password", {{"input", with(local, "gamma-3")}});
  EXPECT_EQ(ok("get_saved_password_prompts", {{"input", web}}), Json::array({"Password: ", "[sudo] password for me: "}));
  EXPECT_EQ(ok("is_password_duplicate", {{"input", with(web, "beta-2")}}), true);
  EXPECT_EQ(ok("is_password_duplicate", {{"input", with(web, "beta-")}}), false);
  EXPECT_EQ(ok("is_password_duplicate", {{"input", with(local, "beta-2")}}), false);
  EXPECT_EQ(ok("get_password_entries"),
            Json::parse(R"([{"host":"bash","user":"me","port":0,"count":1},{"host":"web.example","user":"me","port":2222,"count":2}])"));

  // At bash's own password prompt the chosen password is typed, without Enter.
  const auto pane = bash();
  // The prompt is put together by the shell, so the echo of the command does not look like one.
  type(pane, "P=Pass; read -s -p \"${P}word: \" REPLY; echo; echo \"got:[$REPLY]\"\r");
  ASSERT_TRUE(page_.wait_event([&](const BridgeEvent& e) { return e.name == "password-prompt" && e.payload["matched"] == true; }, 10s));
  ASSERT_TRUE(page_.wait_output(pane, "Password: ", 10s));
  const auto injected = inject(pane, web, 1);
  ASSERT_TRUE(injected.ok) << injected.value.dump();
  type(pane, "\r");
  ASSERT_TRUE(page_.wait_output(pane, "got:[beta-2]", 10s)) << page_.pty_output(pane);

  // Back at the shell, nothing is typed: the password would show on the command line.
  type(pane, "echo after''-prompt\r");
  ASSERT_TRUE(page_.wait_output(pane, "after-prompt\r\n", 10s));
  const auto refused = inject(pane, web, 0);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.value.get<std::string>().find("not showing a password prompt"), std::string::npos) << refused.value.dump();
  type(pane, "echo done''-now\r");
  ASSERT_TRUE(page_.wait_output(pane, "done-now", 10s));
  EXPECT_EQ(page_.pty_output(pane).find("alpha-1"), std::string::npos) << page_.pty_output(pane);

  // A place past the end and a pane that does not exist are refused.
  EXPECT_FALSE(inject(pane, web, 2).ok);
  EXPECT_FALSE(inject(250, web, 0).ok);

  // Deleting takes the whole target and nothing else.
  ok("delete_password_entry", {{"input", web}});
  EXPECT_EQ(ok("get_saved_password_prompts", {{"input", web}}), Json::array());
  EXPECT_EQ(ok("get_password_entries"), Json::parse(R"([{"host":"bash","user":"me","port":0,"count":1}])"));
  ok("delete_password_entry", {{"input", local}});

  const auto kept = traces();
  for (const auto* secret : {"alpha-1", "beta-2", "gamma-3"}) EXPECT_EQ(kept.find(secret), std::string::npos) << secret;
}

// Without a keyring nothing is saved anywhere: a clear error, and nothing on disk or in the log. The
// listings say the keyring is missing rather than answering an empty list, which would read as "no
// saved passwords" and make a typed password look new.
TEST_F(SavedPasswords, WithoutAKeyringSavingFails) {
  if (in_private_keyring()) GTEST_SKIP() << "runs outside the private keyring";
  const auto saved = call("save_password", {{"input", with(target("h", 22), "delta-4")}});
  ASSERT_FALSE(saved.ok);
  EXPECT_NE(saved.value.get<std::string>().find("keyring"), std::string::npos) << saved.value.dump();
  EXPECT_EQ(saved.value.dump().find("delta-4"), std::string::npos);
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
           {"get_password_entries", Json::object()},
           {"get_saved_password_prompts", {{"input", target("h", 22)}}},
           {"is_password_duplicate", {{"input", with(target("h", 22), "delta-4")}}}}) {
    const auto listed = call(cmd, args);
    EXPECT_FALSE(listed.ok) << cmd << ": " << listed.value.dump();
    EXPECT_NE(listed.value.dump().find("keyring"), std::string::npos) << cmd << ": " << listed.value.dump();
  }
  EXPECT_EQ(traces().find("delta-4"), std::string::npos);
  // A malformed record is refused by its reader.
  EXPECT_FALSE(call("save_password", {{"input", {{"host", "h"}, {"user", "me"}, {"port", 70000}, {"password", "x"}, {"prompt", ""}}}}).ok);
}

}  // namespace
}  // namespace bq::test

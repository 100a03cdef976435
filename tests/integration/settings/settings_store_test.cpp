// settings.json, the assistant key and safe boot, through the real program and its bridge.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "json/api.hpp"
#include "platform/atomic_file.hpp"
#include "settings/app_settings.hpp"
#include "support/bridge_client.hpp"
#include "support/keyring_session.hpp"
#include "support/served_app.hpp"
#include "support/test_env.hpp"

namespace bq::settings {
namespace {

using test::BridgeClient;
using test::ServedApp;
using test::ServedAppOptions;
using test::TempDir;

// Binary mode keeps the bytes exactly as given, so a byte-order mark or a lone line end reaches
// the program untouched. The parent directories are made first because the fixture does not create
// dir() itself.
void write(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be read gives the text "<missing>", so a comparison with expected bytes fails
// with a readable message.
std::string read(const std::filesystem::path& p) { return platform::read_file(p).value_or("<missing>"); }

// Program runs that share one configuration directory, as restarts do.
class StoredState : public ::testing::Test {
protected:
  // The program's directory below the XDG configuration home. It does not exist until a test or
  // the program makes it, which lets one test put a plain file in its place.
  std::filesystem::path dir() const { return config_.path() / "brisquel"; }

  // Each call launches a new process on the same config_, so what one run leaves on disk or in the
  // keyring is what the next one finds. The caller owns the run and lets go of it before starting
  // the next where a restart is meant.
  std::unique_ptr<ServedApp> start(std::vector<std::string> args = {}) {
    ServedAppOptions o;
    o.args = std::move(args);
    o.env["XDG_CONFIG_HOME"] = config_.path().string();
    // No keyring unless a test brings its own session bus: never the developer's keyring.
    o.env["DBUS_SESSION_BUS_ADDRESS"] = test::keyring_bus_for_child();
    return std::make_unique<ServedApp>(o);
  }

  static test::BridgeReply call(ServedApp& app, const std::string& cmd, const Json& args = Json::object()) {
    // Every call uses a client of its own, so no connection state passes from one command to the
    // next. A refused command comes back as a reply with ok false; only a lost answer throws.
    BridgeClient client(app.port(), app.token());
    auto reply = client.call(cmd, args);
    if (!reply) throw std::runtime_error("no answer to " + cmd);
    return *reply;
  }

  // As a fixture member it outlives the ServedApp locals of a test body, so the directory is still
  // there while those are destroyed.
  TempDir config_;
};

Json defaults_json() { return json::to_json(default_app_settings()); }

// Each case puts raw bytes in settings.json, starts a fresh program on them and looks at what
// load_settings answers. A file refused in any one point gives the defaults as a whole, not a
// mixture of good and default keys.
TEST_F(StoredState, SettingsFilesThroughLoadSettings) {
  const auto defaults = defaults_json();
  std::string valid = serialize(default_app_settings(), SettingsTarget::File);
  // The length 14 covers "font_size":16 with its quotes. The search relies on the File form having
  // no space after the colon and on 16 being the default; if either changes, find gives npos and
  // replace throws.
  valid.replace(valid.find(R"("font_size":16)"), 14, R"("font_size":20)");
  // Values without their keys, in the order the defaults are iterated. The loop tests only the
  // size, so it needs a record of at least 19 fields.
  Json nineteen = Json::array();
  for (auto it = defaults.begin(); nineteen.size() < 19; ++it) nineteen.push_back(it.value());
  // All 42 values and one more: an array longer than the record is refused.
  Json forty_three = Json::array();
  for (auto it = defaults.begin(); it != defaults.end(); ++it) forty_three.push_back(it.value());
  forty_three.push_back(1);
  std::string bad_word = valid;
  // 17 is the length of "system_open_ssh" with its quotes. The text also carries font size 20, so
  // getting the plain defaults back proves that one bad word discards the good values too.
  bad_word.replace(bad_word.find(R"("system_open_ssh")"), 17, R"("Builtin")");
  std::string repeated = valid;
  // Position 1 is just after the opening brace. Both copies of the key say 20, so it is the
  // repetition, not a conflict of values, that makes the file refused.
  repeated.insert(1, R"("font_size":20,)");

  // An empty optional means that no file is written, while an empty string means a file of zero
  // bytes; the two are separate cases.
  struct Case { const char* name; std::optional<std::string> file; std::function<void(const Json&)> check; };
  const auto is_defaults = [&](const Json& got) { EXPECT_EQ(got, defaults); };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, is_defaults},
      {"empty", "", is_defaults},
      {"empty object", "{}", is_defaults},
      {"byte-order mark", "\xEF\xBB\xBF" + valid, is_defaults},
      {"repeated key", repeated, is_defaults},
      {"43 elements", forty_three.dump(), is_defaults},
      {"bad enumeration word", bad_word, is_defaults},
      {"valid", valid, [](const Json& got) { EXPECT_EQ(got["font_size"], 20); }},
      {"19 elements", nineteen.dump(), [&](const Json& got) {
         EXPECT_EQ(got["language"], "");  // absent keys take the absent column
         EXPECT_EQ(got["terminal_scrollback"], 1000);
         EXPECT_EQ(got["replace_rules"], Json::array());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case and its program run left behind; the "missing" case in
    // particular needs a directory without the file.
    std::filesystem::remove_all(dir());
    if (c.file) write(dir() / "settings.json", *c.file);
    auto app = start();
    auto got = call(*app, "load_settings");
    ASSERT_TRUE(got.ok) << got.value.dump();
    c.check(got.value);
    if (c.file) {
      EXPECT_EQ(read(dir() / "settings.json"), *c.file);  // the start-up read never rewrites
    }
  }
}

TEST_F(StoredState, SaveWritesOneLineOf42KeysPrivately) {
  auto app = start();
  Json next = defaults_json();
  next["font_size"] = 18;
  next["agent_backend"] = "builtin";
  // An extra key must not make the save fail, and must not reach the file either.
  next["unknown_key"] = {{"nested", true}};
  ASSERT_TRUE(call(*app, "save_settings", {{"settings", next}}).ok);
  const auto text = read(dir() / "settings.json");
  // This also rules out a line break at the end of the file.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const auto stored = Json::parse(text);
  EXPECT_EQ(stored.size(), 42u);
  EXPECT_EQ(stored["font_size"], 18);
  EXPECT_FALSE(stored.contains("unknown_key"));
  struct stat st {};
  ASSERT_EQ(::stat((dir() / "settings.json").c_str(), &st), 0);
  // The mask drops the file type from st_mode and keeps the permission bits with setuid, setgid
  // and sticky, so the file must be exactly readable and writable by its owner.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_NE(app->stderr_text().find("[save_settings] Settings saved"), std::string::npos);

  // Everything but the column widths equals the record just saved, so this value alone causes the
  // refusal.
  auto bad = next;
  bad["filer_column_widths"] = {120.5};
  auto rejected = call(*app, "save_settings", {{"settings", bad}});
  EXPECT_FALSE(rejected.ok);
  EXPECT_EQ(read(dir() / "settings.json"), text);  // a rejected argument changes nothing

  // The first run must be gone before the second starts: the values then come from the file and
  // not from the memory of the process that saved them.
  app.reset();
  auto again = start();
  auto loaded = call(*again, "load_settings");
  EXPECT_EQ(loaded.value["font_size"], 18);
  EXPECT_EQ(loaded.value["agent_backend"], "builtin");
}

TEST_F(StoredState, WithoutAKeyringTheKeyIsRefusedAndWrittenNowhere) {
  auto app = start();
  Json next = defaults_json();
  next["llm_api_key"] = "sk-never-in-clear";
  auto reply = call(*app, "save_settings", {{"settings", next}});
  ASSERT_FALSE(reply.ok);
  // The message has to name the keyring as the cause, yet must not echo the key; the file and the
  // log are searched for the key as well.
  EXPECT_NE(reply.value.get<std::string>().find("keyring"), std::string::npos) << reply.value.dump();
  EXPECT_EQ(reply.value.get<std::string>().find("sk-never"), std::string::npos);
  EXPECT_EQ(read(dir() / "settings.json").find("sk-never"), std::string::npos);
  EXPECT_EQ(app->stderr_text().find("sk-never"), std::string::npos);
  // An empty key needs no keyring: saving succeeds.
  next["llm_api_key"] = "";
  EXPECT_TRUE(call(*app, "save_settings", {{"settings", next}}).ok);
}

// The record is in force at once and written in the background; a write that fails still fails the
// save that asked for it.
TEST_F(StoredState, ASaveThatCannotBeWrittenFailsYetItsRecordIsInForce) {
  // With a plain file at this path the directory cannot be created, so no settings.json can be
  // written below it.
  write(dir(), "a file where the configuration directory belongs");
  auto app = start();
  Json next = defaults_json();
  next["font_size"] = 21;
  auto reply = call(*app, "save_settings", {{"settings", next}});
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.value.is_string()) << reply.value.dump();
  // Nothing is on disk, so 21 can only come from the record in memory; the default would be 16.
  EXPECT_EQ(call(*app, "load_settings").value["font_size"], 21);
  EXPECT_EQ(app->stderr_text().find("[save_settings] Settings saved"), std::string::npos);
}

TEST_F(StoredState, AnUnreadableFileIsKeptBesideItBeforeTheFirstSave) {
  // The bare word oops makes this invalid JSON, as a slip in a text editor would.
  const std::string hand_edit = R"({"font_size": 16, oops})";
  write(dir() / "settings.json", hand_edit);
  auto app = start();
  ASSERT_TRUE(call(*app, "save_settings", {{"settings", defaults_json()}}).ok);
  EXPECT_EQ(read(dir() / "settings.json.invalid"), hand_edit);
  // The save replaced the broken text with a record that parses.
  EXPECT_TRUE(json::from_text<AppSettings>(read(dir() / "settings.json")).has_value());
  // Only once: a later save does not replace the kept copy with a good file.
  ASSERT_TRUE(call(*app, "save_settings", {{"settings", defaults_json()}}).ok);
  EXPECT_EQ(read(dir() / "settings.json.invalid"), hand_edit);
}

TEST_F(StoredState, SafeBootDeletesStoredDataAndKeepsSavePrefs) {
  // Only the existence of these files matters here, so the smallest JSON object will do.
  for (const char* name : {"session.json", "settings.json", "window-size.json", "autocomplete-history.json"}) {
    write(dir() / name, "{}");
  }
  write(dir() / "logs" / "a.log", "x");
  const std::string prefs = R"({"last_save_dir":"/tmp"})";
  write(dir() / "save_prefs.json", prefs);
  {
    // The block ends the safe-boot run before the normal start below, which then shows that the
    // mode belongs to one run and is not stored.
    auto app = start({"--safe-boot"});
    auto flag = call(*app, "is_safe_boot_mode");
    EXPECT_EQ(flag.value, true);
    EXPECT_EQ(call(*app, "load_settings").value, defaults_json());
    for (const char* name : {"session.json", "settings.json", "window-size.json", "autocomplete-history.json"}) {
      EXPECT_FALSE(std::filesystem::exists(dir() / name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir() / "logs"));
    EXPECT_EQ(read(dir() / "save_prefs.json"), prefs);
    EXPECT_NE(app->stderr_text().find("[clear_persistent_data] Persistent data cleared successfully"), std::string::npos);
  }
  auto normal = start();
  EXPECT_EQ(call(*normal, "is_safe_boot_mode").value, false);
}

// The key in a real keyring: this test runs itself again inside a private session bus with an
// unlocked keyring of its own (never the developer's).
TEST_F(StoredState, KeyringRoundTrip) {
  // The outer run has no private keyring and only starts this same test again inside one; the
  // inner run takes the path below. The name passed must stay equal to the fixture and test name.
  if (!test::in_private_keyring()) {
    const int status = test::rerun_in_private_keyring("StoredState.KeyringRoundTrip");
    // A negative status means that the needed programs are not there, which skips the test. Any
    // other status is the result of the inner run and must be 0.
    if (status < 0) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
    EXPECT_EQ(status, 0);
    return;
  }
  const std::string key = "sk-round-trip-4711";
  Json next = defaults_json();
  next["llm_api_key"] = key;
  {
    auto app = start();
    auto saved = call(*app, "save_settings", {{"settings", next}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    EXPECT_EQ(call(*app, "load_settings").value["llm_api_key"], key);
  }
  // Checked after the run has ended, so a late background write would be seen as well.
  EXPECT_EQ(read(dir() / "settings.json").find(key), std::string::npos);
  {
    auto app = start();  // a restart reads it back from the keyring
    EXPECT_EQ(call(*app, "load_settings").value["llm_api_key"], key);
  }
  {
    auto app = start();  // an unreadable file still keeps the key, so the next save does not drop it
    // The running program has already read its settings, so the broken text is met only by the
    // next start, after the reset.
    write(dir() / "settings.json", "not json");
    app.reset();
    auto after = start();
    EXPECT_EQ(call(*after, "load_settings").value["llm_api_key"], key);
  }
  { auto app = start({"--safe-boot"}); EXPECT_EQ(call(*app, "load_settings").value["llm_api_key"], ""); }
  // A normal start: the empty key is not just hidden by the safe-boot mode of the run before.
  auto app = start();
  EXPECT_EQ(call(*app, "load_settings").value["llm_api_key"], "");  // gone from the keyring too
}

}  // namespace
}  // namespace bq::settings

/*
 * Checks the parsers that turn the text of one SSH config line into typed values, from cutting the
 * line into keyword, value and comment up to forwards and jump hosts. Failures come back as an
 * SshError with a kind, a message and a detail that shows the offending text, and expect_error
 * compares the three together. Parsers that take a location put file and line before the value;
 * the forward, host:port and jump parsers take none and show the text alone. Several parsers
 * receive the value twice, once without quotes to be read and once as written for the detail.
 */
#include <gtest/gtest.h>

#include <array>

#include <fmt/format.h>

#include "base/interface_language.hpp"
#include "connection_backend/ssh_config/option_values.hpp"

namespace bq::connection_backend {
namespace {

const ConfigLocation kAt{"/home/ann/.ssh/config", 7};

// Checks an error result: kind invalid_target unless told, and the exact message and detail.
template <class T>
void expect_error(const std::expected<T, SshError>& got, std::string_view message, std::string_view detail,
                  SshErrorKind kind = SshErrorKind::InvalidTarget) {
  // Stops on an unexpected value, because calling error() on a std::expected that holds a value is
  // undefined. The ASSERT leaves this helper; the calling test goes on with its next row.
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, kind);
  EXPECT_EQ(got.error().message, message);
  // The detail is optional in the error, so the expected text is wrapped as well. An absent detail
  // then fails even where the expected text is empty, as for an empty DynamicForward.
  EXPECT_EQ(got.error().detail, std::optional<std::string>(detail));
}

// In a single word the enclosing quote marks go wherever they stand, so in"side"x gives insidex,
// and a mark of the other kind inside them survives, as in "it's". With several words one mark
// goes from each end: "8080" "db:80" turns into 8080" "db:80. That result can no longer be split
// correctly, so a caller that wants the words has to split the text as written.
TEST(UnquoteConfigValue, OneWordLosesItsQuotesSeveralKeepTheirText) {
  struct Case { std::string_view in, out; };
  const Case cases[] = {
      {"plain", "plain"},           {"  \"quoted\"  ", "quoted"},   {"\"\"\"many\"\"", "many"},
      {"in\"side\"x", "insidex"},   {"\"", ""},                     {"\" spaced \"", " spaced "},
      {"\"open", "open"},           {"\t\u3000value\u00a0 ", "\u3000value\u00a0"},  // only blanks and tabs part words
      {"'single quoted'", "single quoted"},  {"\"it's\"", "it's"},  {"'say \"hi\"'", "say \"hi\""},
      {"~/.ssh/a=b", "~/.ssh/a=b"},  {"nextfire#0733", "nextfire#0733"},
      // Several words: only the quotes at both ends go, so a list stays one text.
      {"a, b", "a, b"},             {"\"8080\" \"db:80\"", "8080\" \"db:80"},  {"'x' y'", "x' y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unquote_config_value(c.in), c.out);
  }
}

// A quote may open in the middle of a word, so a"b c"d is the one word ab cd. A word that is empty
// once its quotes are gone adds nothing to the list. A # begins a comment where a word would
// start; after other text, inside quotes or behind a backslash it belongs to the word.
TEST(SplitConfigArgs, QuotesJoinCommentsEndAndEmptyWordsVanish) {
  struct Case { std::string_view in; std::vector<std::string> out; };
  const Case cases[] = {
      {"\"my host\" other", {"my host", "other"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"'my host' \"it's\"", {"my host", "it's"}},
      {"\"\" x ''", {"x"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {"\"unclosed quote runs on", {"unclosed quote runs on"}},
      {"tab\tand\u3000ideographic\u00a0nbsp", {"tab", "and\u3000ideographic\u00a0nbsp"}},
      // A backslash escapes a quote or a backslash anywhere, and a blank outside quotes; before
      // anything else it is kept.
      {"a\\\"b my\\ key", {"a\"b", "my key"}},
      {"\"q\\\"uote\" 's\\'q' \"in\\ quotes\"", {"q\"uote", "s'q", "in\\ quotes"}},
      {"C:\\keys\\a two\\\\ end\\", {"C:\\keys\\a", "two\\", "end\\"}},
      {"\\#not-a-comment", {"\\#not-a-comment"}},
      {"web # main", {"web"}},
      {"web#1 x", {"web#1", "x"}},
      {"#all gone", {}},
      {"\"#kept\" '# too' x#y #z", {"#kept", "# too", "x#y"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(split_config_args(c.in), c.out);
  }
}

TEST(ConfigWords, OffsetsCoverTheWordAsWritten) {
  // Offsets and lengths count bytes of this raw value, quotes included, while text holds the word
  // without them. The second word starts at offset 2 and covers the six bytes of 'b c'd, although
  // its text, b cd, has four.
  const std::string_view value = "a 'b c'd  \"e\" # f";
  const auto words = config_words(value);
  // The fourth piece, # f, is a comment and yields no word. The ASSERT also guards the indexing
  // below.
  ASSERT_EQ(words.size(), 3U);
  EXPECT_EQ(value.substr(words[0].offset, words[0].length), "a");
  EXPECT_EQ(value.substr(words[1].offset, words[1].length), "'b c'd");
  EXPECT_EQ(words[1].text, "b cd");
  EXPECT_EQ(value.substr(words[2].offset, words[2].length), "\"e\"");
}

// Quotes stay in the value at this stage, because a later parser needs them and errors show them.
// In "h # 1"#x # c the comment starts at the third #, the first one standing at the start of a
// word. The ideographic and no-break spaces around a keyword separate like blanks here, although
// split_config_args treats the same characters as text.
TEST(ReadConfigLine, KeywordEndsAtBlankOrOneEquals) {
  // The three texts are keyword, value and comment. No result at all means a blank line or a pure
  // comment, whereas Host or Port #22 gives a keyword with an empty value, so the resolver can
  // refuse it instead of skipping it.
  struct Case { std::string_view line; std::optional<std::array<std::string_view, 3>> out; };
  const Case cases[] = {
      {"Port 2222", {{"Port", "2222", ""}}},
      {"Port=2222", {{"Port", "2222", ""}}},
      {"  Port = 2222  ", {{"Port", "2222", ""}}},
      {"Port =2222", {{"Port", "2222", ""}}},
      {"Port==2222", {{"Port", "=2222", ""}}},  // only one "=" goes
      {"IdentityFile ~/.ssh/a=b", {{"IdentityFile", "~/.ssh/a=b", ""}}},
      {"IdentityFile=~/.ssh/a=b", {{"IdentityFile", "~/.ssh/a=b", ""}}},
      {"Match host=foo", {{"Match", "host=foo", ""}}},
      {"Match exec \"test a = b\"", {{"Match", "exec \"test a = b\"", ""}}},
      {"ProxyCommand sh -c \"nc portNumber=%p\"", {{"ProxyCommand", "sh -c \"nc portNumber=%p\"", ""}}},
      {"User nextfire#0733", {{"User", "nextfire#0733", ""}}},
      {"Host web # main", {{"Host", "web", "# main"}}},
      {"Host web#1 x\r", {{"Host", "web#1 x", ""}}},
      {"HostName \"h # 1\"#x # c", {{"HostName", "\"h # 1\"#x", "# c"}}},
      {"Port #22", {{"Port", "", "#22"}}},
      {"Host", {{"Host", "", ""}}},
      {"Host=", {{"Host", "", ""}}},
      {"\u3000Port\u00a02222", {{"Port", "2222", ""}}},
      {"   ", {}},
      {"  # comment = x", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = read_config_line(c.line);
    ASSERT_EQ(got.has_value(), c.out.has_value());
    // The ASSERT above made both sides agree, so there is no expected row to dereference here
    // either.
    if (!got) continue;
    EXPECT_EQ(got->keyword, (*c.out)[0]);
    EXPECT_EQ(got->value, (*c.out)[1]);
    EXPECT_EQ(got->comment, (*c.out)[2]);
  }
}

TEST(ParseYesNo, YesNoTrueFalseInAnyCaseOnly) {
  // The second argument is the text that is matched, already without quotes; the third is the text
  // as written and serves the error detail. Passing them in the wrong order would make 'True'
  // fail.
  EXPECT_EQ(parse_yes_no("identitiesonly", "YES", "YES", kAt), true);
  EXPECT_EQ(parse_yes_no("identitiesonly", "No", "No", kAt), false);
  // OpenSSH takes true and false for the same values.
  EXPECT_EQ(parse_yes_no("pubkeyauthentication", "True", "'True'", kAt), true);
  EXPECT_EQ(parse_yes_no("pubkeyauthentication", "false", "false", kAt), false);
  // The detail shows the value as written.
  expect_error(parse_yes_no("identitiesonly", "y", "\"y\"", kAt), "identitiesonlyの値が不正です",
               "/home/ann/.ssh/config:7: \"y\"");
  expect_error(parse_yes_no("pubkeyauthentication", "on", "on", kAt), "pubkeyauthenticationの値が不正です",
               "/home/ann/.ssh/config:7: on");
  // ForwardAgent has a parser of its own that takes no keyword and spells it in mixed case in the
  // message. parse_yes_no instead puts the name it was given in front. Both accept the same words.
  expect_error(parse_forward_agent("maybe", "maybe", kAt), "ForwardAgentの値が不正です",
               "/home/ann/.ssh/config:7: maybe");
  EXPECT_EQ(parse_forward_agent("yEs", "yEs", kAt), true);
  EXPECT_EQ(parse_forward_agent("FALSE", "FALSE", kAt), false);
}

// A plus sign is accepted and a minus sign refused, even in -0. The top of the range is exact:
// 18446744073709551615 passes, and one more is an error rather than wrapping to 0. Quotes are not
// removed here, so the caller has to unquote first.
TEST(ParseConfigNumber, DigitsWithOptionalPlusWithin64Bits) {
  struct Case { std::string_view in; std::optional<std::uint64_t> out; };
  const Case cases[] = {
      {"+10", 10},    {"0", 0},       {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", {}},   {"-1", {}},    {"-0", {}},     {"1.5", {}},
      {"10s", {}},    {"", {}},       {"+", {}},     {"1 0", {}},    {"\"5\"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const auto got = parse_config_number("connecttimeout", c.in, c.in, kAt);
    if (c.out) {
      // Comparing a std::expected with a plain value is false when it holds an error, so this
      // needs no has_value check before it.
      EXPECT_EQ(got, *c.out);
    } else {
      expect_error(got, "connecttimeoutの値が不正です", fmt::format("/home/ann/.ssh/config:7: {}", c.in));
    }
  }
}

// Out-of-range numbers are refused, not cut down to sixteen bits: 65536 would otherwise become 0.
// Text that is no number is tried as a service name, and an unknown name gives the same message as
// a bad number.
TEST(ParseSshPort, SixteenBitsFromTheUnquotedValue) {
  EXPECT_EQ(parse_ssh_port("+22", "+22", kAt), 22);
  EXPECT_EQ(parse_ssh_port("0", "0", kAt), 0);  // refused later, at resolution
  EXPECT_EQ(parse_ssh_port("65535", "\"65535\"", kAt), 65535);
  expect_error(parse_ssh_port("65536", "65536", kAt), "SSHポート番号が不正です", "/home/ann/.ssh/config:7: 65536");
  // The detail shows the value as written, quotes and all.
  expect_error(parse_ssh_port("abc", "\"abc\"", kAt), "SSHポート番号が不正です", "/home/ann/.ssh/config:7: \"abc\"");
  expect_error(parse_ssh_port("-22", "-22", kAt), "SSHポート番号が不正です", "/home/ann/.ssh/config:7: -22");
  // A service name of the system's list, as ssh takes it.
  EXPECT_EQ(parse_ssh_port("ssh", "ssh", kAt), 22);
  // This row and the one before it depend on the machine that runs the test knowing these service
  // names.
  EXPECT_EQ(parse_ssh_port("https", "https", kAt), 443);
  expect_error(parse_ssh_port("no-such-service", "no-such-service", kAt), "SSHポート番号が不正です",
               "/home/ann/.ssh/config:7: no-such-service");
}

// The result is a sum of numbers with units, a missing unit meaning seconds: 1m30s is 60 + 30 = 90
// and 1h1 is 3600 + 1 = 3601. The total has to fit a signed 32-bit integer, so 2147483647 passes
// and 2147483648 does not; 4000w would be 4000 * 604800 = 2419200000 and is refused too. A unit
// needs a number before it, which rules out both m and 10ss.
TEST(ParseConfigTime, SecondsOrUnitsAsSshWritesThem) {
  struct Case { std::string_view in; std::optional<std::uint64_t> out; };
  const Case cases[] = {
      {"10", 10},        {"+10", 10},     {"0", 0},         {"10s", 10},         {"1m", 60},
      {"1m30s", 90},     {"2H", 7200},    {"1d", 86400},    {"1w", 604800},      {"1h1", 3601},
      {"2147483647", 2147483647},         {"2147483648", {}},                    {"4000w", {}},
      {"1.5", {}},       {"-1", {}},      {"10x", {}},      {"m", {}},           {"", {}},
      {"1 0", {}},       {"\"5\"", {}},  {"10ss", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const auto got = parse_config_time("connecttimeout", c.in, c.in, kAt);
    if (c.out) {
      EXPECT_EQ(got, *c.out);
    } else {
      expect_error(got, "connecttimeoutの値が不正です", fmt::format("/home/ann/.ssh/config:7: {}", c.in));
    }
  }
}

// Letter case is ignored, and several words share a policy: true means yes, off and false mean no.
// The set is not symmetric, since on is refused although off is accepted.
TEST(ParseHostKeyPolicy, Words) {
  struct Case { std::string_view in; StrictHostKeyChecking out; };
  const Case cases[] = {
      {"ask", StrictHostKeyChecking::Ask}, {"Yes", StrictHostKeyChecking::Yes},  {"true", StrictHostKeyChecking::Yes},
      {"no", StrictHostKeyChecking::No},   {"OFF", StrictHostKeyChecking::No},   {"False", StrictHostKeyChecking::No},
      {"accept-new", StrictHostKeyChecking::AcceptNew},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse_host_key_policy(c.in, c.in, kAt), c.out);
  }
  expect_error(parse_host_key_policy("accept_new", "accept_new", kAt), "stricthostkeycheckingの値が不正です",
               "/home/ann/.ssh/config:7: accept_new");
  expect_error(parse_host_key_policy("on", "\"on\"", kAt), "stricthostkeycheckingの値が不正です",
               "/home/ann/.ssh/config:7: \"on\"");
}

// Empty items between commas are dropped, so a value of commas alone gives an empty list and no
// error. The order is kept because it is the order of preference.
TEST(ParseMethodList, TrimmedLowercasedInOrder) {
  EXPECT_EQ(parse_method_list("Password, publickey,,"), (std::vector<std::string>{"password", "publickey"}));
  EXPECT_EQ(parse_method_list(" gssapi-with-mic ,Keyboard-Interactive"),
            (std::vector<std::string>{"gssapi-with-mic", "keyboard-interactive"}));
  EXPECT_TRUE(parse_method_list(",,,").empty());
}

// Cutting at the last colon lets ::1:22 work without brackets: host ::1, port 22. Brackets around
// the host are removed afterwards, more than one pair if need be, so [[db]] ends as db. Port 0 is
// accepted at this level.
TEST(ParseHostPort, LastColonBracketsAndCheckOrder) {
  EXPECT_EQ(parse_host_port("[::1]:22"), (HostPort{"::1", 22}));
  EXPECT_EQ(parse_host_port("::1:22"), (HostPort{"::1", 22}));
  EXPECT_EQ(parse_host_port("db:+80"), (HostPort{"db", 80}));
  EXPECT_EQ(parse_host_port("[[db]]:0"), (HostPort{"db", 0}));
  // Without a colon there is no port to blame, so the message is about the whole form. In db: the
  // colon is there and the port is empty, which earns the port message.
  expect_error(parse_host_port("db"), "host:port指定が不正です", "db");
  expect_error(parse_host_port("db:"), "ポート番号が不正です", "db:");
  expect_error(parse_host_port("db:65536"), "ポート番号が不正です", "db:65536");
  expect_error(parse_host_port(":80"), "ホスト名が空です", ":80");
  expect_error(parse_host_port("[]:80"), "ホスト名が空です", "[]:80");
  // The port is checked before the host.
  expect_error(parse_host_port(":x"), "ポート番号が不正です", ":x");
}

TEST(ParseForwardSpec, Shapes) {
  // The four values of a ForwardSpec read as listen address, listen port, target host and target
  // port.
  struct Case { std::string_view in; bool remote; ForwardSpec out; };
  const Case cases[] = {
      {"8080 db:80", false, {"127.0.0.1", 8080, "db", 80}},
      {"8080:db:80", false, {"127.0.0.1", 8080, "db", 80}},
      {"9000 db:22", true, {"localhost", 9000, "db", 22}},
      {"*:8080 db:5432", false, {"0.0.0.0", 8080, "db", 5432}},
      {"*:8080:db:5432", false, {"0.0.0.0", 8080, "db", 5432}},
      {"192.0.2.1:8080:db:80", false, {"192.0.2.1", 8080, "db", 80}},
      {"8080 [::1]:80", false, {"127.0.0.1", 8080, "::1", 80}},
      {"[::1]:8080 [fe80::2]:80", true, {"::1", 8080, "fe80::2", 80}},
      {"+8080 *:80", false, {"127.0.0.1", 8080, "*", 80}},  // a "*" target is not special
      {"gw:8080 db:80", true, {"gw", 8080, "db", 80}},
      {"[::1]:1080 db:22", true, {"::1", 1080, "db", 22}},
      {"\"8080\" \"db:80\"", false, {"127.0.0.1", 8080, "db", 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const auto got = parse_forward_spec(c.in, c.remote);
    // Streams the parser's own message so that a failed row tells why, and keeps the dereference
    // below from running on an error.
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, c.out);
  }
}

// A malformed value keeps its own message and shows the whole value, never only the piece that failed.
TEST(ParseForwardSpec, Errors) {
  // The message depends on how far the reading got. One local word cut at its colons has to give
  // three or four pieces: 8080:db gives two and 8080:[::1]:80 gives five, so both fail as a
  // forward. With two words the shape is right, and the error comes from the half that cannot be
  // read, as in 8080 db.
  struct Case { std::string_view in; bool remote; std::string_view message; };
  const Case cases[] = {
      {"8080:[::1]:80", false, "Forward指定が不正です"},  // the one-word form cannot carry IPv6
      {"8080:db", false, "Forward指定が不正です"},
      {"8080 db", false, "host:port指定が不正です"},
      {"8080 :80", false, "ホスト名が空です"},
      {"8080 db:", false, "ポート番号が不正です"},
      {"70000 db:80", false, "host:port指定が不正です"},  // too big for a port, so read as host:port
      {"a b c", false, "Forward指定が不正です"},
      {"", false, "Forward指定が不正です"},
      {"1080", false, "Forward指定が不正です"},  // a listener alone is a remote forward's form only
      // ssh refuses these RemoteForward words too: no port, too big a port, an unbracketed IPv6
      // address, a bracketed address alone, more words.
      {"localhost:", true, "Forward指定が不正です"},
      {"70000", true, "Forward指定が不正です"},
      {"::1:1080", true, "ポート番号が不正です"},
      {"[::1]", true, "host:port指定が不正です"},
      {"[::1]:1080:db:22", true, "Forward指定が不正です"},
      {"1080 db:22 extra", true, "Forward指定が不正です"},
      {"[::1]:x db:22", true, "ポート番号が不正です"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    expect_error(parse_forward_spec(c.in, c.remote), c.message, c.in);
  }
}

// A RemoteForward of one listen word, as ssh reads it: the server's port answered by the client as a
// SOCKS proxy, which the built-in client does not do. Refused as unsupported, in both languages.
TEST(ParseForwardSpec, RemoteListenerAloneIsUnsupported) {
  // These are well-formed listeners: port 0, an empty address, a zone in an IPv6 address and the
  // service name ssh all pass as a listen word. That is why they end as an unsupported
  // configuration and not as an invalid target like the malformed rows above.
  for (std::string_view in : {"1080", "localhost:1080", "[::1]:1080", "*:1080", ":1080", "0", "+1080", "\"1080\"",
                              "[fe80::1%eth0]:1080", "gw:ssh"}) {
    SCOPED_TRACE(in);
    {
      // The parser builds its message in the language set at the time of the call, so the call has
      // to sit inside this scope. The block ends the Japanese setting before the English one is
      // made.
      const base::ScopedLanguage japanese(base::Language::Japanese);
      expect_error(parse_forward_spec(in, true),
                   "Builtin SSHでは転送先のないRemoteForward (サーバー側のポートをSOCKSプロキシとして使う転送) を利用できません。"
                   "このホストにはOpenSSHクライアントを使ってください",
                   in, SshErrorKind::UnsupportedConfiguration);
    }
    const base::ScopedLanguage english(base::Language::English);
    expect_error(parse_forward_spec(in, true),
                 "A RemoteForward without a target (the server's port answered as a SOCKS proxy) is not supported by the "
                 "built-in SSH client; use the OpenSSH client for this host",
                 in, SshErrorKind::UnsupportedConfiguration);
  }
  // The one-word forms with a target keep their reading.
  EXPECT_EQ(parse_forward_spec("9000:db:22", true), (ForwardSpec{"localhost", 9000, "db", 22}));
  // Four pieces put the listen address first; with three, as in the line above, the address falls
  // back to localhost.
  EXPECT_EQ(parse_forward_spec("gw:9000:db:22", true), (ForwardSpec{"gw", 9000, "db", 22}));
}

// A word with a slash names a Unix socket: such a forward is refused as one the built-in client
// does not support, in both directions and in either word, never as a bad host:port.
TEST(ParseForwardSpec, SocketForwardsAreUnsupported) {
  // The slash has to be noticed before the word is read as host:port, since /tmp/local.sock has no
  // colon and would otherwise get that message. It also comes before the check for a missing
  // target: the last row is a lone remote listener, yet it gets the socket message. Tokens such as
  // %r are still unexpanded in the detail.
  struct Case { std::string_view in; bool remote; };
  const Case cases[] = {
      {"/home/%r/.ssh/reverse-%u@%L localhost:22", true},
      {"2222 /run/user/1000/gnupg/S.gpg-agent", true},
      {"8080 /var/run/app.sock", false},
      {"/tmp/local.sock db:5432", false},
      {"/run/user/1000/socks.sock", true},  // a listener alone on a socket
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    {
      const base::ScopedLanguage japanese(base::Language::Japanese);
      expect_error(parse_forward_spec(c.in, c.remote),
                   "Builtin SSHではソケットの転送を利用できません。このホストにはOpenSSHクライアントを使ってください", c.in,
                   SshErrorKind::UnsupportedConfiguration);
    }
    const base::ScopedLanguage english(base::Language::English);
    expect_error(parse_forward_spec(c.in, c.remote),
                 "Socket forwards are not supported by the built-in SSH client; use the OpenSSH client for this host", c.in,
                 SshErrorKind::UnsupportedConfiguration);
  }
}

TEST(ParseDynamicForward, OneListenWord) {
  EXPECT_EQ(parse_dynamic_forward("1080"), (DynamicForwardSpec{"127.0.0.1", 1080}));
  EXPECT_EQ(parse_dynamic_forward("*:1080"), (DynamicForwardSpec{"0.0.0.0", 1080}));
  EXPECT_EQ(parse_dynamic_forward("\"[::1]:1080\""), (DynamicForwardSpec{"::1", 1080}));
  expect_error(parse_dynamic_forward("1080 extra"), "DynamicForward指定が不正です", "1080 extra");
  expect_error(parse_dynamic_forward(""), "DynamicForward指定が不正です", "");
  expect_error(parse_dynamic_forward("socks"), "host:port指定が不正です", "socks");
}

TEST(ParseProxyJump, Entries) {
  // A user or port that was not written stays nullopt rather than getting a default here. The
  // resolver needs that difference to let the jump host's own config block supply the value.
  const auto two = parse_proxy_jump("admin@[fe80::1]:2200, jump2");
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(*two, (std::vector<JumpHostSpec>{{"admin", "fe80::1", 2200}, {std::nullopt, "jump2", std::nullopt}}));

  // In the plain form the last @ ends the user, so a@b@host has the user a@b. A leading @ gives an
  // empty user, which is not the same as none: the resolver refuses it later.
  struct Case { std::string_view in; JumpHostSpec out; };
  // In the longest URI row the user amy%40corp+x;fp=abc is cut at the semicolon, then %40 becomes
  // @ and the plus a blank, which gives amy@corp x.
  const Case cases[] = {
      {"fe80::1", {std::nullopt, "fe80::1", std::nullopt}},  // IPv6 without brackets is a host
      {"a@b@host", {"a@b", "host", std::nullopt}},
      {"@host", {"", "host", std::nullopt}},
      {"h:+22", {std::nullopt, "h", 22}},
      {"[h]x", {std::nullopt, "h", std::nullopt}},  // after the bracket only ":" counts
      {"u@[::1]", {"u", "::1", std::nullopt}},
      // The URI form: the first "@" ends the user, which is percent-decoded and loses its
      // ";" parameters; a trailing "/" is allowed.
      {"ssh://jim@jump.example:2200", {"jim", "jump.example", 2200}},
      {"ssh://jump.example", {std::nullopt, "jump.example", std::nullopt}},
      {"ssh://amy%40corp+x;fp=abc@[::1]:22/", {"amy@corp x", "::1", 22}},
      {"ssh://h/", {std::nullopt, "h", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const auto got = parse_proxy_jump(c.in);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, std::vector<JumpHostSpec>{c.out});
  }
  // Blank entries are skipped, so this is a valid list without jumps and not an error.
  EXPECT_TRUE(parse_proxy_jump(" , ,").value().empty());
}

TEST(ParseProxyJump, ErrorsNameThePieceOrThePort) {
  // In the plain form the detail is the port text when the port is at fault, so good,u@:x shows x,
  // and otherwise the entry without the blanks around it. A URI entry is shown whole even for a
  // bad port. Port 0 is refused at once in a URI, whereas the plain form lets it through to the
  // resolver.
  struct Case { std::string_view in, detail; };
  const Case cases[] = {
      {"host:abc", "abc"},
      {"user@", "user@"},
      {"ok, [::1", "[::1"},
      {"[::1]:99999", "99999"},
      {":22", ":22"},  // the port passes, then the empty host fails
      {"good,u@:x", "x"},
      {"ssh://@h", "ssh://@h"},
      {"ssh://h:0", "ssh://h:0"},
      {"ssh://h:22/path", "ssh://h:22/path"},
      {"ssh://u%4@h", "ssh://u%4@h"},
      {"ssh://[::1", "ssh://[::1"},
      {"ssh://[::1]x", "ssh://[::1]x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    expect_error(parse_proxy_jump(c.in), "ProxyJumpの指定が不正です", c.detail);
  }
}

// The kind separates a mistake in the config from a setting that needs the OpenSSH client instead
// of the built-in one. In both errors the detail is location and value, with tokens such as %h
// left unexpanded.
TEST(ErrorBuilders, MessagesAndKinds) {
  const auto bad = invalid_value_error("serveralivecountmax", "x y", kAt);
  EXPECT_EQ(bad.kind, SshErrorKind::InvalidTarget);
  EXPECT_EQ(bad.message, "serveralivecountmaxの値が不正です");
  EXPECT_EQ(bad.detail, "/home/ann/.ssh/config:7: x y");
  const auto refused = unsupported_option_error("ProxyCommand", "nc %h %p", kAt);
  EXPECT_EQ(refused.kind, SshErrorKind::UnsupportedConfiguration);
  EXPECT_EQ(refused.message, "Builtin SSHでは現在 ProxyCommand を利用できません。このホストにはOpenSSHクライアントを使ってください");
  EXPECT_EQ(refused.detail, "/home/ann/.ssh/config:7: nc %h %p");
}

}  // namespace
}  // namespace bq::connection_backend

// What the session panel cannot show of a config tree is said in a note naming the file and line,
// judged against OpenSSH's own reading (`ssh -G`) of the same files: every alias ssh resolves is in
// the tree or named in a note; a config ssh refuses has a note at the very file and line ssh names;
// and an edit of a file that cannot be read as text is refused in words naming that file, with every
// byte left as it was.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <regex>

#include "base/interface_language.hpp"
#include "ssh_hosts/host_edits.hpp"
#include "ssh_hosts/host_tree_reader.hpp"
#include "support/scratch_ssh_home.hpp"
#include "support/ssh_g_oracle.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The text in UTF-16, little-endian, after its byte order mark: what a Windows editor saves.
std::string utf16le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) (out += c) += '\0';
  return out;
}

// The same without a mark, in either byte order.
std::string utf16(std::string_view ascii, bool big_endian) {
  std::string out;
  for (const char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

struct NoteWanted {
  std::string file;  // below ~/.ssh
  std::uint64_t line;
  std::string says;
};

struct Case {
  std::string name;
  std::map<std::string, std::string> files;  // below ~/.ssh
  std::vector<std::string> aliases;          // every alias written in the files
  std::vector<std::string> listed;           // the aliases the panel lists
  std::vector<NoteWanted> notes;
  // A file whose bytes are not text, which an edit of it must refuse naming it and the line at
  // fault; "" when none.
  std::string unreadable;
  std::uint64_t unreadable_line = 1;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"SoundTree", {{"config", "Include ~/.ssh/fr/config\nHost a\n  HostName a.example\n"}, {"fr/config", "Host b\n"}},
       {"a", "b"}, {"b", "a"}, {}, ""},
      {"Utf16RootConfig", {{"config", utf16le("Host a\n  HostName a.example\n")}},
       {"a"}, {}, {{"config", 1, "UTF-16 text, which ssh cannot read: ssh refuses the whole config"}}, "config"},
      {"Utf16IncludedFolder",
       {{"config", "Include ~/.ssh/fr/config\nHost a\n  HostName a.example\n"}, {"fr/config", utf16le("Host b\n  HostName b.example\n")}},
       {"a", "b"}, {"a"}, {{"fr/config", 1, "UTF-16 text"}}, "fr/config"},
      {"Utf16LittleEndianWithoutMark",
       {{"config", "Include ~/.ssh/fr/config\nHost a\n  HostName a.example\n"}, {"fr/config", utf16("Host b\n  HostName b.example\n", false)}},
       {"a", "b"}, {"a"}, {{"fr/config", 1, "ssh refuses the whole config"}}, "fr/config"},
      // ssh reads each line as empty: the file adds nothing, silently, to ssh and panel alike.
      {"Utf16BigEndianWithoutMark",
       {{"config", "Include ~/.ssh/fr/config\nHost a\n  HostName a.example\n"}, {"fr/config", utf16("Host b\n  HostName b.example\n", true)}},
       {"a", "b"}, {"a"}, {{"fr/config", 1, "it reads none of its hosts, nor does the panel"}}, "fr/config"},
      {"IncludePathNotUtf8",
       {{"config", "Include ~/.ssh/w\xe9rk/config\nHost a\n  HostName a.example\n"}, {"w\xe9rk/config", "Host q\n  HostName q.example\n"}},
       {"a", "q"}, {"a"}, {{"config", 1, "Include ~/.ssh/w\xef\xbf\xbdrk/config: the path"}, {"config", 1, "(q)"}}, ""},
      {"ByteOrderMark", {{"config", "\xEF\xBB\xBFHost a\n  HostName a.example\nHost b\n  HostName b.example\n"}},
       {"a", "b"}, {"b"}, {{"config", 1, "byte order mark"}}, ""},
      {"Latin1Comment", {{"config", "# caf\xe9\nHost a\n  HostName a.example\n"}},
       {"a"}, {"a"}, {{"config", 1, "bytes that are not UTF-8"}}, "config"},
      // ssh reads each line up to its first NUL byte, and every host of the file: so does the panel.
      {"NulInComment",
       {{"config", "# com\0ment\nHost a1\n  HostName a1.example\nHost b1\n  HostName b1.example\n  User bu\n"s}},
       {"a1", "b1"}, {"a1", "b1"}, {{"config", 1, "NUL byte"}}, "config", 1},
      {"NulInValue",
       {{"config", "Host a1\n  HostName a1.ex\0ample\n  User au\nHost b1\n  HostName b1.example\n"s}},
       {"a1", "b1"}, {"a1", "b1"}, {{"config", 2, "ssh reads the line only up to it"}}, "config", 2},
      {"NulAtTheEnd",
       {{"config", "Include ~/.ssh/fr/config\nHost a\n  HostName a.example\n"},
        {"fr/config", "Host b\n  HostName b.example\n\0"s}},
       {"a", "b"}, {"b", "a"}, {{"fr/config", 3, "NUL byte"}}, "fr/config", 3},
      // ssh ends lines only at line feeds: the whole file is one Host line whose patterns hold CRs.
      {"CarriageReturnLineEnds",
       {{"config", "Include ~/.ssh/fr/config\nHost a\n  HostName a.example\n"},
        {"fr/config", "Host c1\r  HostName c1.example\rHost c2\r  HostName c2.example\r"}},
       {"a", "c1", "c2"}, {"a"}, {{"fr/config", 1, "carriage return (CR) that does not end it"}}, ""},
      {"CrLfLineEnds",
       {{"config", "Host c1\r\n  HostName c1.example\r\n  User cu\r\nHost c2\r\n  HostName c2.example\r\n"}},
       {"c1", "c2"}, {"c1", "c2"}, {}, ""},
  };
  return all;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PanelTreeNotes : public ::testing::TestWithParam<Case> {};

TEST_P(PanelTreeNotes, WhatThePanelCannotShowIsSaidWhereSshReadsIt) {
  const auto& c = GetParam();
  const base::ScopedLanguage english(base::Language::English);  // the notes are read for their words
  const test::ScratchSshHome home;
  for (const auto& [file, text] : c.files) home.write(file, text);
  const test::SshGOracle oracle(home.home(), "ann", home.ssh() / "config");
  const auto tree = read_panel_tree(home.home());

  std::map<std::string, const SshHost*> listed;
  std::vector<std::string> order;
  for (const auto& h : tree.hosts) {
    if (h.name.empty()) continue;
    listed.emplace(h.name, &h);
    order.push_back(h.name);
  }
  EXPECT_EQ(order, c.listed);
  const auto note_text = [&] {
    std::string all;
    for (const auto& n : tree.notes) all += fmt::format("{} line {}: {}\n", n.file, n.line, n.message);
    return all;
  };
  const auto has_note = [&](const fs::path& file, std::uint64_t line, std::string_view says) {
    return std::any_of(tree.notes.begin(), tree.notes.end(), [&](const SshTreeNote& n) {
      return n.file == file.string() && n.line == line && n.message.find(says) != std::string::npos;
    });
  };
  for (const auto& wanted : c.notes) {
    EXPECT_TRUE(has_note(home.ssh() / wanted.file, wanted.line, wanted.says)) << wanted.file << ": " << note_text();
  }
  if (c.notes.empty()) {
    EXPECT_TRUE(tree.notes.empty()) << note_text();
  }

  // ssh's own reading: a refusal has its note at the file and line ssh names; an alias ssh finds is
  // listed with ssh's host name, or named in a note.
  const std::regex refused_at(R"((/\S+?):? line (\d+):)");
  for (const auto& alias : c.aliases) {
    SCOPED_TRACE(alias);
    const auto g = oracle.run({alias});
    if (!g.ok()) {
      std::smatch at;
      ASSERT_TRUE(std::regex_search(g.errors, at, refused_at)) << g.errors;
      EXPECT_TRUE(has_note(at[1].str(), std::stoull(at[2].str()), "ssh refuses the whole config")) << g.errors << note_text();
      continue;
    }
    const auto resolved = g.value("hostname");
    if (listed.contains(alias)) {
      EXPECT_EQ(listed.at(alias)->host, resolved);
    } else if (resolved != alias) {  // ssh found a block for it that the panel does not show
      EXPECT_NE(note_text().find(fmt::format("({})", alias)), std::string::npos) << note_text();
    }
  }

  // An edit that would write the file that is not text is refused naming it; nothing is written.
  if (c.unreadable.empty()) return;
  const auto file = home.ssh() / c.unreadable;
  const auto bytes = test::slurp(file);
  const std::optional<std::string> source = c.unreadable == "config" ? std::nullopt : std::optional(file.string());
  const auto add = add_ssh_host({.raw_block = "Host n\n  HostName n.example\n", .source_file = source});
  ASSERT_FALSE(add.has_value());
  EXPECT_NE(add.error().find(file.string() + " is "), std::string::npos) << add.error();
  EXPECT_NE(add.error().find(fmt::format("(line {})", c.unreadable_line)), std::string::npos) << add.error();
  EXPECT_EQ(test::slurp(file), bytes);
  EXPECT_FALSE(fs::exists(file.string() + ".bak"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelTreeNotes, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace bq::ssh_hosts

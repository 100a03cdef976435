#include <gtest/gtest.h>

#include "ssh_hosts/config_lines.hpp"
#include "ssh_hosts/session_segments.hpp"
#include "support/scratch_ssh_home.hpp"

namespace bq::ssh_hosts {
namespace {

namespace fs = std::filesystem;

TEST(SessionSegments, CommentsTravelWithTheirLineAndMatchIsABoundary) {
  const test::ScratchSshHome home;
  home.write("a/config", "");
  const std::string text =
      "User top\n"        // 0: before any segment
      "# one\n"           // 1
      "# two\n"           // 2
      "host a w* !b c?\n" // 3
      "  User u\n"        // 4
      "# loose\n"         // 5
      "\n"                // 6
      "INCLUDE a/config missing/config # c\n"  // 7
      "Match all\n"       // 8
      "  User m\n"        // 9
      "Host=d # e\n";     // 10
  const auto lines = collect_lines(text);
  const auto boundaries = session_boundaries(lines);
  EXPECT_EQ(boundaries, (std::vector<std::size_t>{3, 7, 8, 10}));
  const auto starts = session_segment_starts(boundaries, lines);
  EXPECT_EQ(starts, (std::vector<std::size_t>{1, 7, 8, 10}));
  const auto segments = session_segments(boundaries, starts, lines, home.home());
  ASSERT_EQ(segments.size(), 4U);
  EXPECT_EQ(segments[0].aliases, (std::vector<std::string>{"a", "c?"}));
  EXPECT_EQ(segments[0].end, 7U);  // the loose comment and the blank line stay with a
  EXPECT_EQ(segments[1].include_files, std::vector<fs::path>{home.ssh() / "a/config"});
  EXPECT_TRUE(segments[2].aliases.empty() && segments[2].include_files.empty());
  EXPECT_EQ(segments[3].aliases, std::vector<std::string>{"d"});
  EXPECT_EQ(segments[3].end, 11U);
  const auto pieces = session_segment_lines(segments, lines);
  EXPECT_EQ(pieces[2], (std::vector<std::string_view>{"Match all", "  User m"}));
  const auto picked = select_session_segments({3, 0}, segments);
  EXPECT_EQ(picked[0], segments[3]);
  EXPECT_EQ(picked[1], segments[0]);
  EXPECT_EQ(positions_in({"c", "a", "c"}, {"a", "b", "c"}), (std::vector<std::size_t>{2, 0, 2}));
}

TEST(ConfigLines, CutJoinAndIdentityLines) {
  EXPECT_TRUE(collect_lines("").empty());
  EXPECT_EQ(collect_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(collect_lines("a\n\n"), (std::vector<std::string_view>{"a", ""}));
  EXPECT_EQ(collect_lines("a\r\nb\rc"), (std::vector<std::string_view>{"a", "b\rc"}));
  EXPECT_EQ(collect_words(" a\t\u3000b#c  \"d e\" "), (std::vector<std::string_view>{"a", "b#c", "\"d", "e\""}));
  EXPECT_TRUE(collect_words(" \t ").empty());
  const fs::path home = "/home/ann";
  struct Case { std::string_view in, out; };
  const Case cases[] = {
      {"  identityfile \"/home/ann/.ssh/id web\" # work key", "    IdentityFile \"~/.ssh/id web\" # work key"},
      {"IdentityFile=/home/ann/.ssh/a=b", "    IdentityFile ~/.ssh/a=b"},
      {"IdentityFile /backup/.ssh/id", "    IdentityFile /backup/.ssh/id"},
      {"IdentityFile /home/ann/.sshkeys/id", "    IdentityFile /home/ann/.sshkeys/id"},
      {"IdentityFile ~/.ssh/id_rsa extra", "    IdentityFile ~/.ssh/id_rsa"},
      {"IdentityFile", "IdentityFile"},
      {"IdentityFiles /home/ann/.ssh/x", "IdentityFiles /home/ann/.ssh/x"},
      {"Host a", "Host a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_identity_lines(c.in, home), c.out);
  }
  EXPECT_EQ(normalize_identity_lines("Host a\n  IdentityFile /home/ann/.ssh/k\n", home),
            "Host a\n    IdentityFile ~/.ssh/k");
}

}  // namespace
}  // namespace bq::ssh_hosts

/*
 * These tests check how config text is cut into lines and words, and how those lines are grouped
 * into the segments that a reorder moves. The grouping runs in steps that feed each other: lines
 * give boundaries, boundaries give starts, and both together give segments with their aliases and
 * Includes. All positions are zero-based line indexes into the same list, so the results of one
 * step only make sense with the lines they came from. The last test covers the cutting itself and
 * the rewriting of IdentityFile lines.
 */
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
      "INCLUDE a/config missing/config # c\n"  // 1: above every block, a segment of its own
      "# one\n"           // 2
      "# two\n"           // 3
      "host a w* !b c?\n" // 4
      "  User u\n"        // 5
      "# loose\n"         // 6
      "\n"                // 7
      "Include a/config\n"  // 8: inside a's block, as ssh reads it
      "  Port 1\n"        // 9
      "Match all\n"       // 10
      "  User m\n"        // 11
      "  Include a/config\n"  // 12
      "Host=d # e\n";     // 13
  const auto lines = collect_lines(text);
  const auto boundaries = session_boundaries(lines);
  EXPECT_EQ(boundaries, (std::vector<std::size_t>{1, 4, 10, 13}));
  const auto starts = session_segment_starts(boundaries, lines);
  EXPECT_EQ(starts, (std::vector<std::size_t>{1, 2, 10, 13}));
  const auto segments = session_segments(boundaries, starts, lines, home.home());
  ASSERT_EQ(segments.size(), 4U);
  EXPECT_EQ(segments[0].include_files, std::vector<fs::path>{home.ssh() / "a/config"});
  EXPECT_EQ(segments[0].include_lines, std::vector<std::size_t>{1});
  // The pattern w* and the negated !b are left out, but c? is kept as an alias.
  EXPECT_EQ(segments[1].aliases, (std::vector<std::string>{"a", "c?"}));
  EXPECT_EQ(segments[1].end, 10U);  // the loose comment, the blank line, the Include and its Port stay with a
  EXPECT_EQ(segments[1].include_files, std::vector<fs::path>{home.ssh() / "a/config"});
  EXPECT_EQ(segments[1].include_lines, std::vector<std::size_t>{8});
  EXPECT_TRUE(segments[2].aliases.empty());
  EXPECT_EQ(segments[2].include_lines, std::vector<std::size_t>{12});
  EXPECT_EQ(segments[3].aliases, std::vector<std::string>{"d"});
  EXPECT_EQ(segments[3].end, 14U);
  const auto pieces = session_segment_lines(segments, lines);
  EXPECT_EQ(pieces[2], (std::vector<std::string_view>{"Match all", "  User m", "  Include a/config"}));
  // The result follows the order of the indexes asked for, not the order in the file.
  const auto picked = select_session_segments({3, 0}, segments);
  EXPECT_EQ(picked[0], segments[3]);
  EXPECT_EQ(picked[1], segments[0]);
  // Each wanted name gives its index in the second list, and a repeated name gives its index
  // again.
  EXPECT_EQ(positions_in({"c", "a", "c"}, {"a", "b", "c"}), (std::vector<std::size_t>{2, 0, 2}));
}

TEST(ConfigLines, CutJoinAndIdentityLines) {
  EXPECT_TRUE(collect_lines("").empty());
  EXPECT_EQ(collect_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(collect_lines("a\n\n"), (std::vector<std::string_view>{"a", ""}));
  // A carriage return is dropped only in front of a newline; alone it stays in the line.
  EXPECT_EQ(collect_lines("a\r\nb\rc"), (std::vector<std::string_view>{"a", "b\rc"}));
  // The wide space U+3000 separates words like a tab does. Quotes do not group words here, and #
  // does not start a comment.
  EXPECT_EQ(collect_words(" a\t\u3000b#c  \"d e\" "), (std::vector<std::string_view>{"a", "b#c", "\"d", "e\""}));
  EXPECT_TRUE(collect_words(" \t ").empty());
  const fs::path home = "/home/ann";
  struct Case { std::string_view in, out; };
  // A recognised line gets four spaces of indent, a space in place of "=", and a tilde path if the
  // key lies under this home's .ssh. Further words are dropped but a comment stays; a keyword
  // without a value is left as it is.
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
  // The lines are joined with newlines between them, so the final newline of the input is not
  // kept.
  EXPECT_EQ(normalize_identity_lines("Host a\n  IdentityFile /home/ann/.ssh/k\n", home),
            "Host a\n    IdentityFile ~/.ssh/k");
}

}  // namespace
}  // namespace bq::ssh_hosts

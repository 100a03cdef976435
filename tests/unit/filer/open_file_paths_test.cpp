/*
 * Checks how an opened file is named: remote_last_component takes the name from a remote path, and
 * opened_file_temp_path places the local copy at directory, digest, name. The digest keeps files
 * of the same name from different hosts or folders apart.
 */
#include "filer/open_file.hpp"

#include <gtest/gtest.h>

namespace bq::filer {
namespace {

TEST(OpenFilePaths, LastComponent) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
  };
  // Slash and backslash both separate, and empty or "." parts are skipped, so "a/./" gives "a". A
  // final ".." is not resolved but gives no name, while "..." and "x.." are ordinary names.
  const Case cases[] = {
      {"/srv/data/", "data"},     {"/srv/a\\b.txt", "b.txt"}, {"~/notes.txt", "notes.txt"}, {"a/./", "a"},
      {"/a/../b", "b"},           {"-rf", "-rf"},             {"/", std::nullopt},         {"", std::nullopt},
      {"\\\\", std::nullopt},     {"/srv/..", std::nullopt},  {"/srv/../", std::nullopt},  {"..", std::nullopt},
      {"/srv/...", "..."},        {"/srv/x..", "x.."},
  };
  for (const auto& c : cases) EXPECT_EQ(remote_last_component(c.path), c.name) << c.path;
}

TEST(OpenFilePaths, TempPathKeysByHostForSftpPanesAndByPathElsewhere) {
  const std::filesystem::path dir = "/run/x/opened-files";
  const auto a = opened_file_temp_path(dir, transfer::PaneSide::Remote, "/etc/hosts", std::string("web"), "hosts");
  const auto b = opened_file_temp_path(dir, transfer::PaneSide::Remote, "/etc/hosts", std::string("db"), "hosts");
  const auto local = opened_file_temp_path(dir, transfer::PaneSide::Local, "/etc/hosts", std::nullopt, "hosts");
  // The host given for a WSL pane does not enter the key, so the path equals the local one.
  const auto wsl = opened_file_temp_path(dir, transfer::PaneSide::Wsl, "/etc/hosts", std::string("ignored"), "hosts");
  EXPECT_NE(a, b);
  // The same input must give the same path again, since nothing else links a file to its copy.
  EXPECT_EQ(a, opened_file_temp_path(dir, transfer::PaneSide::Remote, "/etc/hosts", std::string("web"), "hosts"));
  EXPECT_EQ(local, wsl);
  EXPECT_NE(local, a);
  // SHA-256 of "web:/etc/hosts", and of the path alone.
  EXPECT_EQ(a.parent_path().filename().string().size(), 64u);
  EXPECT_EQ(a.parent_path().parent_path(), dir);
  // Without a host the colon stays, with nothing before it.
  EXPECT_EQ(opened_file_temp_path(dir, transfer::PaneSide::Remote, "/x", std::nullopt, "x").parent_path().filename(),
            text_digest(":/x"));
  EXPECT_EQ(text_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Only the file name is cleaned: ":" and "?" each become "_".
  EXPECT_EQ(opened_file_temp_path(dir, transfer::PaneSide::Local, "/a:b?.txt", std::nullopt, "a:b?.txt").filename(), "a_b_.txt");
}

}  // namespace
}  // namespace bq::filer

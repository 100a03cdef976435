/*
 * Checks how the first window size is chosen from the monitor and a stored file, and how the
 * distribution name is read from an os-release file. Both parts work on files in temporary
 * folders.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/system_queries.hpp"
#include "app/window_size.hpp"
#include "platform/atomic_file.hpp"
#include "support/test_env.hpp"

namespace bq::app {
namespace {

TEST(WindowSize, FallbackIsEightyPercentRoundedHalfAwayFromZero) {
  EXPECT_EQ(fallback_window_size({1920, 1080}), (PixelSize{1536, 864}));
  // 1366 * 0.8 = 1092.8 goes up to 1093, and 768 * 0.8 = 614.4 goes down to 614.
  EXPECT_EQ(fallback_window_size({1366, 768}), (PixelSize{1093, 614}));
  // A side of 0 still gives 1, so the fallback has no empty side.
  EXPECT_EQ(fallback_window_size({1, 0}), (PixelSize{1, 1}));
}

TEST(WindowSize, StoredSizeIsUsedOnlyWhenItFitsTheMonitor) {
  test::TempDir config;
  // Points the configuration folder at the temporary one before any path is asked for, so the
  // user's stored size is neither read nor overwritten.
  test::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
  const PixelSize monitor{1920, 1080};
  EXPECT_EQ(initial_window_size(monitor), (PixelSize{1536, 864}));  // no file
  ASSERT_TRUE(save_window_size({1000, 700}).has_value());
  EXPECT_EQ(platform::read_file(*window_size_path()).value(), R"({"width":1000,"height":700})");
  EXPECT_EQ(initial_window_size(monitor), (PixelSize{1000, 700}));
  ASSERT_TRUE(save_window_size({0, 500}).has_value());  // a zero side writes nothing
  EXPECT_EQ(initial_window_size(monitor), (PixelSize{1000, 700}));
  struct Case { const char* text; PixelSize want; };
  // A size equal to the monitor's fits, while one pixel more falls back to 1536 x 864. An array is
  // read as width, then height.
  const Case cases[] = {
      {R"({"width":1920,"height":1080})", {1920, 1080}},
      {R"({"width":1921,"height":1080})", {1536, 864}},
      {R"({"width":0,"height":0})", {1536, 864}},
      {R"({"width":800})", {1536, 864}},
      {R"([800,600])", {800, 600}},
      {"garbage", {1536, 864}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(*window_size_path()) << c.text;
    EXPECT_EQ(initial_window_size(monitor), c.want);
  }
}

TEST(SystemQueries, WslDistributionIsTheLocalSystem) {
  test::TempDir d;
  const auto file = d.path() / "os-release";
  std::ofstream(file) << "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n";
  EXPECT_EQ(get_wsl_distributions(file.string()).value(), std::vector<std::string>{"Debian GNU/Linux"});
  // Without a NAME line the error differs from that of a file that cannot be opened.
  std::ofstream(file) << "ID=debian\n";
  EXPECT_EQ(get_wsl_distributions(file.string()).error(), "WSL command failed");
  EXPECT_TRUE(get_wsl_distributions((d.path() / "none").string()).error().starts_with("Failed to execute wsl command: "));
}

}  // namespace
}  // namespace bq::app

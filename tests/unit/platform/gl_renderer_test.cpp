// Telling a software GL renderer from a GPU by the name the driver gives.
#include "platform/gl_renderer.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bq::platform {
namespace {

TEST(GlRenderer, SoftwareRenderersAreKnownByTheirNames) {
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa X11 swrast", true},
      {"Google SwiftShader", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", true},
      {"Software Rasterizer", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Intel(R) UHD Graphics)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

TEST(GlRenderer, AGpuIsSeenByItsDeviceNodes) {
  const auto dev = std::filesystem::path(::testing::TempDir()) / "gl-renderer-dev";
  const struct {
    std::vector<std::string> nodes;
    bool gpu;
  } cases[] = {
      {{}, false},
      {{"null", "pts/0"}, false},
      {{"dri/"}, false},  // an empty dri folder: no GPU behind it
      {{"dri/renderD128"}, true},
      {{"dri/card0"}, true},
      {{"nvidiactl"}, true},
      {{"nvidia0"}, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dev);
    std::filesystem::create_directories(dev);
    for (const auto& node : c.nodes) {
      std::filesystem::create_directories((dev / node).parent_path());
      if (!node.ends_with('/')) std::ofstream(dev / node).put('\0');
    }
    EXPECT_EQ(gpu_device_present(dev), c.gpu) << ::testing::PrintToString(c.nodes);
  }
  std::filesystem::remove_all(dev);
}

// This machine's display: whatever renderer it reports is a non-empty name, and asking twice is safe.
TEST(GlRenderer, TheProbeAnswersTheSameTwiceOrNothing) {
  const auto first = gl_renderer_name();
  const auto second = gl_renderer_name();
  EXPECT_EQ(first, second);
  if (first) {
    EXPECT_FALSE(first->empty());
  }
}

}  // namespace
}  // namespace bq::platform

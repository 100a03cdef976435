#pragma once
// Which OpenGL renderer this display gives, so the window can skip GPU compositing when it is only a
// software rasteriser: compositing through one keeps several cores busy while the page stands still.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bq::platform {

// Whether `dev` holds a GPU's device node (a DRM node under dri/, or NVIDIA's own nodes). Without
// one, no GL driver can give anything but a software rasteriser, so the probe below can be skipped.
bool gpu_device_present(const std::filesystem::path& dev = "/dev");

// The GL_RENDERER text of an OpenGL ES context on the default display; nothing when none can be made.
std::optional<std::string> gl_renderer_name();

// True for the renderers that draw on the CPU (Mesa's llvmpipe, softpipe and swrast, SwiftShader and
// the like).
bool is_software_renderer(std::string_view renderer);

}  // namespace bq::platform

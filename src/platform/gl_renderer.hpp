#pragma once
// Which OpenGL renderer this display gives, so the window can skip GPU compositing when it is only a
// software rasteriser: compositing through one keeps several cores busy while the page stands still.
#include <optional>
#include <string>
#include <string_view>

namespace bq::platform {

// The GL_RENDERER text of an OpenGL ES context on the default display; nothing when none can be made.
std::optional<std::string> gl_renderer_name();

// True for the renderers that draw on the CPU (Mesa's llvmpipe, softpipe and swrast, SwiftShader and
// the like).
bool is_software_renderer(std::string_view renderer);

}  // namespace bq::platform

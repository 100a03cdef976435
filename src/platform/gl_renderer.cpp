/*
 * Learns what draws OpenGL ES on the default display by making a throwaway context on a 1x1
 * off-screen surface and asking it for its renderer text. Two checks stand beside that probe: a
 * look at device nodes, which needs no EGL, and a substring match that sorts a renderer text into
 * software or not. None of the three calls another, and they share no state.
 */
#include "platform/gl_renderer.hpp"

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace bq::platform {

bool gpu_device_present(const std::filesystem::path& dev) {
  std::error_code ec;
  if (std::filesystem::exists(dev / "nvidiactl", ec) || std::filesystem::exists(dev / "nvidia0", ec)) return true;
  // A missing dri directory sets `ec` and an empty one gives the end iterator at once; both answer
  // false. One entry of whatever name is enough for true.
  std::filesystem::directory_iterator dri(dev / "dri", ec);
  return !ec && dri != std::filesystem::directory_iterator();
}

std::optional<std::string> gl_renderer_name() {
  // The display stays initialised: terminating it would pull it from under anyone else in the
  // process who uses it later.
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) return std::nullopt;
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) return std::nullopt;
  const std::array<EGLint, 5> config_wanted{EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // The call can succeed and still match nothing, so the count is checked too: `config` is filled
  // only when it is at least 1.
  if (eglChooseConfig(display, config_wanted.data(), &config, 1, &configs) != EGL_TRUE || configs < 1) return std::nullopt;
  const std::array<EGLint, 5> size{EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, size.data());
  if (surface == EGL_NO_SURFACE) return std::nullopt;
  const std::array<EGLint, 3> version{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version.data());
  std::optional<std::string> name;
  if (context != EGL_NO_CONTEXT) {
    if (eglMakeCurrent(display, surface, surface, context) == EGL_TRUE) {
      // The text is the driver's own memory, so it is copied while the context still exists.
      if (const auto* text = glGetString(GL_RENDERER)) name = reinterpret_cast<const char*>(text);
      // Nothing may stay current here: EGL puts off destroying a context or surface that is still
      // in use by a thread.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, context);
  }
  eglDestroySurface(display, surface);
  eglReleaseThread();
  return name;
}

bool is_software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::string_view kSoftware[] = {"llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer", "lavapipe"};
  // Matches anywhere in the lowered text, so "Software Rasterizer" is found as "software
  // rasterizer". An empty text matches nothing and gives false.
  return std::any_of(std::begin(kSoftware), std::end(kSoftware), [&](std::string_view s) { return lower.find(s) != std::string::npos; });
}

}  // namespace bq::platform

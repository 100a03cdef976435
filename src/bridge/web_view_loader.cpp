#include "bridge/web_view_loader.hpp"

#include <gmodule.h>

#include <filesystem>
#include <system_error>

namespace bq::bridge {
namespace {

// Through GModule, not dlopen: constructors of WebKit's libraries (libsoup's) open modules through
// GModule while the loader's lock is held, and GTK's start opens its modules the same way on the
// main thread. GModule's own lock taken first, by this thread, keeps the two locks in one order.
std::expected<BqWebViewNew*, std::string> load() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the executable's folder: " + ec.message());
  const auto path = exe.parent_path() / kWebViewModule;
  GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
  if (module == nullptr) {
    const char* why = g_module_error();
    return std::unexpected(why != nullptr ? std::string(why) : "cannot load " + path.string());
  }
  // Never closed: the view and WebKit's threads use it until the process ends.
  g_module_make_resident(module);
  gpointer entry = nullptr;
  if (!g_module_symbol(module, kWebViewEntry, &entry) || entry == nullptr) {
    return std::unexpected(path.string() + " has no " + kWebViewEntry);
  }
  return reinterpret_cast<BqWebViewNew*>(entry);
}

}  // namespace

WebViewModuleLoad::WebViewModuleLoad() : result_(std::async(std::launch::async, load)) {}

std::expected<BqWebViewNew*, std::string> WebViewModuleLoad::get() {
  return result_.get();
}

}  // namespace bq::bridge

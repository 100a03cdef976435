#pragma once
// Loads the web view module (bridge/web_view/web_view_module.hpp) from beside the executable, on a
// thread started by the constructor, so that WebKit's libraries load while GTK shows the window.
#include <expected>
#include <future>
#include <string>

#include "bridge/web_view/web_view_module.hpp"

namespace bq::bridge {

class WebViewModuleLoad {
public:
  WebViewModuleLoad();
  // Waits for the load: the module's view factory, or why there is none.
  std::expected<BqWebViewNew*, std::string> get();

private:
  std::future<std::expected<BqWebViewNew*, std::string>> result_;
};

}  // namespace bq::bridge

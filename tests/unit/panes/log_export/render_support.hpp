#pragma once
// Runs a renderer over bytes held in memory, pushed to the scanner in the given pieces, for a terminal
// `columns` wide (0: not known).
#include <string>
#include <string_view>
#include <vector>

#include "panes/log_export/escape_scanner.hpp"
#include "panes/log_export/log_renderer.hpp"

namespace bq::panes::render_support {

template <class Renderer>
std::string render_pieces(const std::vector<std::string_view>& pieces, std::size_t columns = 0) {
  Renderer renderer;
  renderer.set_columns(columns);
  EscapeScanner scanner;
  auto drain = [&] {
    for (auto item = scanner.next(); item.kind != ScanItem::Kind::NeedMore; item = scanner.next()) renderer.take(item);
  };
  for (auto piece : pieces) {
    scanner.push(piece);
    drain();
  }
  scanner.close();
  drain();
  renderer.finish();
  return renderer.out();
}

template <class Renderer>
std::string render(std::string_view bytes, std::size_t columns = 0) {
  return render_pieces<Renderer>({bytes}, columns);
}

// The HTML page around a rendered body.
inline std::string html_page(std::string_view body) {
  return std::string(
             "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{margin:0;background:#0c0c0c;"
             "color:#cccccc}pre{margin:0;padding:12px;white-space:pre-wrap;font-family:Consolas,'Courier New',"
             "monospace;font-size:13px;line-height:1.35}</style></head><body><pre>") +
         std::string(body) + "</pre></body></html>";
}

}  // namespace bq::panes::render_support

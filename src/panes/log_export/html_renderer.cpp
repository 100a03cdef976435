#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "panes/log_export/log_renderer.hpp"

namespace bq::panes {
namespace {

// Normal colours (codes 30-37, 40-47) then bright ones (90-97, 100-107).
constexpr std::array<std::string_view, 16> kPalette = {
    "#000000", "#cd3131", "#0dbc79", "#e5e510", "#2472c8", "#bc3fbc", "#11a8cd", "#e5e5e5",
    "#666666", "#f14c4c", "#23d18b", "#f5f543", "#3b8eea", "#d670d6", "#29b8db", "#ffffff",
};

// A piece of parameter text is a code when it is a decimal number 0..65535, an optional "+" first.
bool read_code(std::string_view piece, std::uint16_t& code) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return false;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), code);
  return ec == std::errc() && end == piece.data() + piece.size();
}

// ASCII that HTML does not reserve passes unchanged.
bool is_plain_ascii(char c) {
  return static_cast<unsigned char>(c) < 0x80 && c != '"' && c != '&' && c != '\'' && c != '<' && c != '>';
}

}  // namespace

HtmlRenderer::HtmlRenderer() {
  out_ = "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{margin:0;background:#0c0c0c;"
         "color:#cccccc}pre{margin:0;padding:12px;white-space:pre-wrap;font-family:Consolas,'Courier New',"
         "monospace;font-size:13px;line-height:1.35}</style></head><body><pre>";
}

void HtmlRenderer::take(const ScanItem& item) {
  auto put_char = [this](char32_t c) { put(c); };
  switch (item.kind) {
    case ScanItem::Kind::Text:
      decoder_.feed_runs(item.bytes, is_plain_ascii, [this](std::string_view run) { out_.append(run); }, put_char);
      break;
    case ScanItem::Kind::Csi:
      decoder_.flush(put_char);
      if (item.final == 'm') graphic_rendition(item.bytes);
      break;
    case ScanItem::Kind::Dropped: decoder_.flush(put_char); break;
    case ScanItem::Kind::NeedMore: break;
  }
}

void HtmlRenderer::finish() {
  decoder_.flush([this](char32_t c) { put(c); });
  if (span_open_) out_ += "</span>";
  span_open_ = false;
  out_ += "</pre></body></html>";
}

void HtmlRenderer::put(char32_t c) {
  switch (c) {
    case '"': out_ += "&quot;"; break;
    case '&': out_ += "&amp;"; break;
    case '\'': out_ += "&#39;"; break;
    case '<': out_ += "&lt;"; break;
    case '>': out_ += "&gt;"; break;
    default: append_utf8(out_, c);  // control characters too: the page shows them preformatted
  }
}

void HtmlRenderer::graphic_rendition(std::string_view params) {
  bool any = false;
  auto apply = [this](std::uint16_t code) {
    if (code == 0) {
      fg_ = bg_ = -1;
      bold_ = false;
    } else if (code == 1) {
      bold_ = true;
    } else if (code == 22) {
      bold_ = false;
    } else if (code >= 30 && code <= 37) {
      fg_ = code - 30;
    } else if (code >= 90 && code <= 97) {
      fg_ = code - 90 + 8;
    } else if (code == 39) {
      fg_ = -1;
    } else if (code >= 40 && code <= 47) {
      bg_ = code - 40;
    } else if (code >= 100 && code <= 107) {
      bg_ = code - 100 + 8;
    } else if (code == 49) {
      bg_ = -1;
    }
    // 38 and 48 get no special reading: the numbers after them count as codes of their own.
  };
  for (std::size_t at = 0; at <= params.size();) {
    const std::size_t semi = std::min(params.find(';', at), params.size());
    std::uint16_t code = 0;
    if (read_code(params.substr(at, semi - at), code)) {
      apply(code);
      any = true;
    }
    at = semi + 1;
  }
  if (!any) apply(0);

  if (span_open_) out_ += "</span>";
  std::string style;
  if (fg_ >= 0) style.append("color:").append(kPalette[static_cast<std::size_t>(fg_)]).append(";");
  if (bg_ >= 0) style.append("background-color:").append(kPalette[static_cast<std::size_t>(bg_)]).append(";");
  if (bold_) style += "font-weight:700;";
  span_open_ = !style.empty();
  if (span_open_) out_.append("<span style=\"").append(style).append("\">");
}

}  // namespace bq::panes

/*
 * Turns a rendered HTML file into a page body and its record. parse_rendered_page finds the last
 * record element carrying the render's key, reads its JSON and cuts the element out. It then hands
 * the rest to cut_page_body, which keeps the text between "<body>" and the last "</body>", strips
 * a matching article wrapper and runs stabilize_caption_ids. with_page_language separately wraps a
 * finished body in a div carrying lang and dir.
 */
#include "vorb-render/page_reader.h"

#include "vorb-base/unicode.h"
#include "vorb-core/page_language.h"
#include "vorb-render/page_record.h"

namespace vorb::render {
namespace {

constexpr std::string_view kArticleOpen = R"(<article class="vorb-article">)";
constexpr std::string_view kArticleClose = "</article>";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only the first 36 characters are checked, so text after a UUID is allowed. Dashes must stand at
// 8, 13, 18 and 23, with hex digits of either case between them.
bool is_uuid(std::string_view s) {
  if (s.size() < 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

}  // namespace

std::string stabilize_caption_ids(std::string_view text) {
  constexpr std::string_view kMarker = "-caption-";
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(kMarker, pos);
    if (hit == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    size_t after = hit + kMarker.size();
    // The marker's trailing '-' is held back. It is written only when no UUID follows, so
    // "fig-caption-<uuid>" becomes "fig-caption".
    out.append(text.substr(pos, after - 1 - pos));  // up to and including "-caption"
    if (is_uuid(text.substr(after))) {
      pos = after + 36;
    } else {
      out += '-';
      pos = after;
    }
  }
}

std::string cut_page_body(std::string_view html) {
  std::string_view body = html;
  // Only the bare "<body>" is matched: "<body class=...>" is not cut. 6 is the length of "<body>".
  if (size_t open = body.find("<body>"); open != std::string_view::npos) {
    body.remove_prefix(open + 6);
  }
  // The last "</body>" ends the body, so an earlier one stays in the text.
  if (size_t close = body.rfind("</body>"); close != std::string_view::npos) {
    body = body.substr(0, close);
  }
  body = base::trim_white_space(body);
  // The wrapper is removed only when the trimmed text both starts with the opening tag and ends
  // with the closing tag.
  if (body.substr(0, kArticleOpen.size()) == kArticleOpen) {
    std::string_view inner = body.substr(kArticleOpen.size());
    if (inner.size() >= kArticleClose.size() &&
        inner.substr(inner.size() - kArticleClose.size()) == kArticleClose) {
      body = inner.substr(0, inner.size() - kArticleClose.size());
    }
  }
  return stabilize_caption_ids(base::trim_white_space(body));
}

std::optional<std::pair<std::string, core::PageInfo>> parse_rendered_page(
    std::string_view html, std::string_view record_key) {
  // Only the render's filter knows the key, and it appends its record after every block of the
  // page, so the last element that carries it is the filter's.
  const std::string record_open = core::page_record_open(record_key);
  // The last element with the key is taken, so any earlier copy stays in the body as plain text.
  size_t open = html.rfind(record_open);
  if (open == std::string_view::npos) return std::nullopt;
  size_t json_start = open + record_open.size();
  size_t close = html.find("</script>", json_start);
  if (close == std::string_view::npos) return std::nullopt;
  // A record whose JSON does not read makes the whole file not a page. No earlier element is
  // tried.
  auto info = read_page_record(html.substr(json_start, close - json_start));
  if (!info) return std::nullopt;
  std::string without;
  without.reserve(html.size());
  without.append(html.substr(0, open));
  // 9 is the length of "</script>". The element is removed before the body is cut, so it cannot
  // block the article-wrapper match.
  without.append(html.substr(close + 9));
  return std::make_pair(cut_page_body(without), std::move(*info));
}

std::string with_page_language(std::string body, const core::PageInfo& page) {
  // The record is the filter's, which writes only a tag; one that is not is not written out.
  const bool has_lang = page.lang && core::is_language_tag(*page.lang);
  const std::optional<std::string> dir = core::page_direction(page);
  // An empty body stays empty even when the page has a language.
  if (body.empty() || (!has_lang && !dir)) return body;
  std::string out = "<div";
  if (has_lang) out += " lang=\"" + *page.lang + "\"";
  if (dir) out += " dir=\"" + *dir + "\"";
  out += '>';
  // 6 is the length of the closing "</div>".
  out.reserve(out.size() + body.size() + 6);
  out += body;
  out += "</div>";
  return out;
}

}  // namespace vorb::render

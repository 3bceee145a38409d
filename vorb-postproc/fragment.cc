#include "vorb-postproc/fragment.h"

#include <array>
#include <random>

#include "vorb-postproc/attribute.h"
#include "vorb-postproc/clobbering.h"
#include "vorb-postproc/escape.h"
#include "vorb-postproc/reserved.h"

namespace vorb::postproc {
namespace {

constexpr std::array<std::string_view, 3> kNumberedPrefixes = {kTermIdPrefix, kCiteIdPrefix,
                                                               kCaptionIdPrefix};

bool is_numbered(std::string_view value, std::span<const std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (is_numbered_id(value, prefix)) return true;
  }
  return false;
}

}  // namespace

std::string end_marker() {
  static constexpr char kHex[] = "0123456789abcdef";
  // Opening the device costs more than a small page's pass; one per thread serves every call.
  thread_local std::random_device random;
  std::string marker = "vorb-ingest-end-";
  for (int i = 0; i < 4; ++i) {
    for (unsigned value = random(), j = 0; j < 8; ++j, value >>= 4) marker += kHex[value & 15];
  }
  return marker;
}

std::string with_end_comment(std::string_view html, std::string_view marker) {
  std::string input;
  input.reserve(html.size() + marker.size() + 7);
  input.append(html).append("<!--").append(marker).append("-->");
  return input;
}

void drop_numbered_ids(html::Element& element, std::span<const std::string_view> prefixes) {
  for (std::string_view attribute : {"id", "name"}) {
    if (attribute == "name" && element.tag_name() != "a") continue;
    const std::optional<std::string> value = read_attribute(element, attribute);
    if (value && is_numbered(*value, prefixes)) element.remove_attribute(attribute);
  }
}

bool ends_where_markup_can_follow(std::string_view html) {
  // The rewriter reads a comment appended to `html` as a comment exactly when markup can follow.
  // A page that ends inside a comment ends it with the marker's "-->", so the marker shows up
  // inside a longer comment text.
  const std::string marker = end_marker();
  bool seen = false;
  html::Handlers handlers;
  handlers.on_document_comment(
      [&](html::Comment& c) { seen = seen || c.text().find(marker) != std::string_view::npos; });
  return html::rewrite(with_end_comment(html, marker), handlers).ok() && seen;
}

std::string contained_fragment(std::string_view html, std::string_view context) {
  html::Handlers handlers;
  handlers
      .on_element("[id], a[name]",
                  [](html::Element& e) { drop_numbered_ids(e, kNumberedPrefixes); })
      .on_element("[class]",
                  [](html::Element& e) { drop_reserved_classes(e, ClassSource::kRendered); })
      .on_document_comment([](html::Comment& c) { c.remove(); });
  html::Settings settings;
  settings.balanced_in = context;
  html::RewriteResult result = html::rewrite(html, handlers, settings);
  if (!result || !ends_where_markup_can_follow(result.output())) return escape_html(html);
  return std::move(result).output();
}

}  // namespace vorb::postproc

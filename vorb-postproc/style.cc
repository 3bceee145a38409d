#include "vorb-postproc/style.h"

#include <array>

#include "vorb-postproc/text.h"

namespace vorb::postproc {

std::vector<std::string> filter_style_declarations(std::string_view value) {
  std::vector<std::string> kept;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view piece = trim_white_space(value.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    const std::string property = ascii_lower(trim_white_space(piece.substr(0, piece.find(':'))));
    if (property == "position" || property == "z-index" || property == "inset") continue;
    // The theme's own custom properties place and colour the build's elements (tooltips, scroll
    // boxes, the chrome's tokens); an author element that set one would reach every build element
    // inside it.
    if (property.starts_with("--vorb-")) continue;
    kept.emplace_back(piece);
  }
  return kept;
}

std::optional<std::string> sanitize_style(std::string_view value) {
  static constexpr std::array<std::string_view, 6> kUnsafeTokens = {
      "expression(", "javascript:", "-moz-binding", "behavior:", "url(", "image-set("};
  const std::string lower = ascii_lower(value);
  for (std::string_view token : kUnsafeTokens) {
    if (lower.find(token) != std::string::npos) return std::nullopt;
  }
  // CSS reads "u\72l(" as "url(" and "position/**/:" as "position:"; rather than model the CSS
  // tokenizer, a style holding an escape or a comment is not kept. Nor is one still holding an "&"
  // after its character references were decoded, so that a reference the decoder did not know
  // (a browser reads "url&lpar;" as "url(") cannot hide a token either.
  if (value.find_first_of("\\&") != std::string_view::npos ||
      value.find("/*") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string joined;
  for (const std::string& declaration : filter_style_declarations(value)) {
    if (!joined.empty()) joined += "; ";
    joined += declaration;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

}  // namespace vorb::postproc

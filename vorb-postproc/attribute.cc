#include "vorb-postproc/attribute.h"

#include "html-rewriter/char_ref.h"

namespace vorb::postproc {

namespace {

// A plain loop: find_first_of with a set of characters costs a library call per byte.
bool needs_decoding(std::string_view raw) {
  for (const char c : raw) {
    if (c == '&' || c == '\r' || c == '\0') return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> read_attribute(const html::Element& element, std::string_view name) {
  const std::optional<std::string_view> raw = element.get_attribute(name);
  if (!raw) return std::nullopt;
  // Most values hold no reference and no carriage return or NUL; they need no decoding.
  if (!needs_decoding(*raw)) {
    return std::string(*raw);
  }
  return html::decode_attribute_value(*raw);
}

std::string attribute_or_empty(const html::Element& element, std::string_view name) {
  return read_attribute(element, name).value_or(std::string());
}

}  // namespace vorb::postproc

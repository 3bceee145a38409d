#include "vorb-postproc/attribute.h"

#include "html-rewriter/char_ref.h"

namespace vorb::postproc {

std::optional<std::string> read_attribute(const html::Element& element, std::string_view name) {
  const std::optional<std::string_view> raw = element.get_attribute(name);
  if (!raw) return std::nullopt;
  // Most values hold no reference and no carriage return or NUL; they need no decoding.
  if (raw->find_first_of(std::string_view("&\r\0", 3)) == std::string_view::npos) {
    return std::string(*raw);
  }
  return html::decode_attribute_value(*raw);
}

std::string attribute_or_empty(const html::Element& element, std::string_view name) {
  return read_attribute(element, name).value_or(std::string());
}

}  // namespace vorb::postproc

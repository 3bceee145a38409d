/*
 * Thin wrappers over base::escape_markup: element text keeps quotation marks through Quotes::Keep,
 * while attribute values take the default.
 */
#include "vorb-postproc/escape.h"

#include "vorb-base/markup.h"

namespace vorb::postproc {

std::string escape_html(std::string_view text) { return base::escape_markup(text, base::Quotes::Keep); }
std::string escape_attribute(std::string_view text) { return base::escape_markup(text); }

}  // namespace vorb::postproc

#pragma once

#include "vorb-filter/warnings.h"
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorb-core/page.h"
#include "vorb-filter/pandoc.h"

namespace vorb::filter {

// The text of a metadata value, trimmed of Unicode white space: a boolean as "true"/"false", a
// string as it is, inlines and blocks as their plain text. Maps, lists and texts that trim to
// nothing give none.
std::optional<std::string> meta_text(const MetaValue& value);

// The texts of a metadata value: for a list, each element's meta_text, or for a map element the
// meta_text of its "name" entry, skipping elements without text; any other value gives its
// meta_text as a list of zero or one text (a map outside a list gives nothing).
std::vector<std::string> meta_text_list(const MetaValue& value);

// Fills title, subtitle, description, date, order, authors, tags and access of `page` from the
// document metadata. A "vorb.access" text that is not a tier leaves the tier absent and writes one
// line marked "error:" to `warnings` (the build reads it as an error); every other unexpected shape
// silently gives an absent or empty field.
void read_page_metadata(const std::map<std::string, MetaValue>& meta, core::PageInfo& page,
                        Warnings& warnings);

// Reads a decimal number the way page orders are written: an optional sign, digits with an optional
// fraction and exponent, or inf, infinity or nan in any letter case. None for any other text.
std::optional<double> parse_order(std::string_view text);

}  // namespace vorb::filter

/*
 * Reads a page's fields from a document's metadata map into core::PageInfo. meta_text flattens a
 * boolean, string, inline or block value to trimmed plain text. meta_text_list also accepts a
 * list, taking each map item's "name" entry. read_page_metadata assigns each field, merges and
 * dedupes categories and tags, and then reads the nested "vorb" map for access. It reads language
 * and direction last. Values that are not allowed are reported through `warnings` and left out.
 */
#include "vorb-filter/metadata.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vorb-base/unicode.h"
#include "vorb-core/access.h"
#include "vorb-core/page_language.h"
#include "vorb-filter/text.h"

namespace vorb::filter {
namespace {

const MetaValue* find(const std::map<std::string, MetaValue>& map, std::string_view key) {
  // The key is copied into a std::string because the map's lookup takes its key type.
  auto it = map.find(std::string(key));
  return it == map.end() ? nullptr : &it->second;
}

std::optional<std::string> text_of(const std::map<std::string, MetaValue>& map,
                                   std::string_view key) {
  const MetaValue* value = find(map, key);
  // A missing key and a value with no text, such as a list or map, both give none.
  return value ? meta_text(*value) : std::nullopt;
}

std::vector<std::string> texts_of(const std::map<std::string, MetaValue>& map,
                                  std::string_view key) {
  const MetaValue* value = find(map, key);
  return value ? meta_text_list(*value) : std::vector<std::string>{};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t skip_digits(std::string_view text, size_t i) {
  while (i < text.size() && is_digit(text[i])) ++i;
  return i;
}

// Whether `text` (without its sign) is digits with an optional fraction and exponent.
bool is_decimal(std::string_view text) {
  size_t i = skip_digits(text, 0);
  bool digits = i > 0;
  // A fraction may have digits on only one side of the point, so "1." and ".5" pass but "." alone
  // fails.
  if (i < text.size() && text[i] == '.') {
    const size_t fraction_end = skip_digits(text, i + 1);
    digits = digits || fraction_end > i + 1;
    i = fraction_end;
  }
  if (!digits) return false;
  // An exponent needs at least one digit after its optional sign, so "1e" and "1e+" fail.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t exponent_end = skip_digits(text, i);
    if (exponent_end == i) return false;
    i = exponent_end;
  }
  return i == text.size();
}

void read_access(const MetaMap& vorb, core::PageAccess& access, Warnings& warnings) {
  // Without an "access" entry, access.tier keeps the value it already had.
  if (auto tier_text = text_of(vorb.entries, "access")) {
    const std::string_view trimmed = base::trim_white_space(*tier_text);
    if (auto tier = core::parse_tier(trimmed)) {
      access.tier = *tier;
    } else {
      // Marked as an error: the build must fail rather than publish the page under the
      // project's tier, which may be wider than its author meant.
      warnings << "vorb-filter: error: `vorb.access: " << base::quoted_value(trimmed)
               << "` is not a tier (public, internal or private)\n";
    }
  }
  if (const MetaValue* grants = find(vorb.entries, "grants")) {
    // Without a "grants" entry, or when it is not a map, the grants are left as they are.
    // Otherwise both lists are replaced, and a missing key gives an empty list.
    if (const auto* map = grants->get_if<MetaMap>()) {
      access.grants.users = texts_of(map->entries, "users");
      access.grants.teams = texts_of(map->entries, "teams");
    }
  }
}

// The page's `lang` and `dir`: a value that is not a language tag or a direction is reported and
// left out, so that nothing but a tag or a direction reaches the page's attributes.
void read_language(const std::map<std::string, MetaValue>& meta, core::PageInfo& page,
                   Warnings& warnings) {
  // Both are cleared first, so a refused or absent value leaves them empty rather than keeping an
  // earlier page's value.
  page.lang.reset();
  page.dir.reset();
  if (auto lang = text_of(meta, "lang")) {
    if (core::is_language_tag(*lang)) {
      page.lang = std::move(*lang);
    } else {
      warnings << "vorb-filter: `lang: " << base::quoted_value(*lang)
               << "` is not a language tag (such as en, ja or ar-EG); the page keeps the site's\n";
    }
  }
  if (auto dir = text_of(meta, "dir")) {
    if (core::is_text_direction(*dir)) {
      page.dir = std::move(*dir);
    } else {
      warnings << "vorb-filter: `dir: " << base::quoted_value(*dir)
               << "` is not a direction (ltr, rtl or auto)\n";
    }
  }
}

}  // namespace

std::optional<std::string> meta_text(const MetaValue& value) {
  std::string text;
  if (const auto* b = value.get_if<MetaBool>()) {
    text = b->value ? "true" : "false";
  } else if (const auto* s = value.get_if<MetaString>()) {
    text = s->text;
  } else if (const auto* i = value.get_if<MetaInlines>()) {
    inline_plain_text(text, i->content, QuoteMarks::kCurly);
  } else if (const auto* b = value.get_if<MetaBlocks>()) {
    text = blocks_plain_text(b->blocks, QuoteMarks::kCurly);
  } else {
    return std::nullopt;
  }
  const std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  // When nothing was trimmed, the string is returned without a second copy.
  if (trimmed.size() == text.size()) return text;
  return std::string(trimmed);
}

std::vector<std::string> meta_text_list(const MetaValue& value) {
  std::vector<std::string> out;
  const auto* list = value.get_if<MetaList>();
  // A single value counts as a one-item list, and a blank one as an empty list.
  if (list == nullptr) {
    if (auto text = meta_text(value)) out.push_back(std::move(*text));
    return out;
  }
  for (const MetaValue& item : list->items) {
    std::optional<std::string> text;
    // A map item, such as an author with details, contributes its "name". Items without text are
    // skipped.
    if (const auto* map = item.get_if<MetaMap>()) {
      text = text_of(map->entries, "name");
    } else {
      text = meta_text(item);
    }
    if (text) out.push_back(std::move(*text));
  }
  return out;
}

std::optional<double> parse_order(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  for (std::string_view word : {"inf", "infinity", "nan"}) {
    // Matching ignores case and allows a sign: "-Inf" gives negative infinity, and any signed
    // "nan" gives NaN.
    if (base::ascii_iequals(body, word)) {
      const bool negative = !text.empty() && text[0] == '-';
      if (word == "nan") return std::nan("");
      return negative ? -HUGE_VAL : HUGE_VAL;
    }
  }
  // Forms that strtod would also accept, such as hexadecimal, fail this test and give none.
  if (!is_decimal(body)) return std::nullopt;
  // strtod reads exactly this grammar; out-of-range values become infinity or zero, as they
  // should. The program never changes the C locale, so the decimal point is ".".
  const std::string owned(text);
  return std::strtod(owned.c_str(), nullptr);
}

void read_page_metadata(const std::map<std::string, MetaValue>& meta, core::PageInfo& page,
                        Warnings& warnings) {
  // These fields are always assigned, so a key absent from this metadata resets its field to none.
  page.title = text_of(meta, "title");
  page.subtitle = text_of(meta, "subtitle");
  page.description = text_of(meta, "description");
  page.date = text_of(meta, "date");
  // `order` changes only when the key has text; text that is not a number sets it to none.
  if (auto order = text_of(meta, "order")) page.order = parse_order(base::trim_white_space(*order));
  page.authors = texts_of(meta, "author");

  // Categories come before tags, and the first occurrence of each name wins; for example ["a","b"]
  // and ["b","c"] give a, b, c.
  std::vector<std::string> tags = texts_of(meta, "categories");
  for (std::string& tag : texts_of(meta, "tags")) tags.push_back(std::move(tag));
  page.tags.clear();
  for (std::string& tag : tags) {
    if (std::find(page.tags.begin(), page.tags.end(), tag) == page.tags.end()) {
      page.tags.push_back(std::move(tag));
    }
  }

  // Access is read only when "vorb" is a map.
  if (const MetaValue* vorb = find(meta, "vorb")) {
    if (const auto* map = vorb->get_if<MetaMap>()) read_access(*map, page.access, warnings);
  }
  read_language(meta, page, warnings);
}

}  // namespace vorb::filter

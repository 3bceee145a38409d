/*
 * Turns the JSON page record into a core::PageInfo by walking it with base::read_record, using one
 * fixed shape per record kind and one reader per nested record. Each shape lists its keys in the
 * order its reader's field indices expect, and says whether unknown keys are skipped or refused.
 * Required fields are checked after a record is walked, from the presence flags read_record
 * returns. Any ChainedError raised during the walk makes read_page_record return none rather than
 * a partial record.
 */
#include "vorb-render/page_record.h"

#include "vorb-base/strict_json.h"
#include "vorb-core/access.h"

namespace vorb::render {
namespace {

using base::JsonValue;

// A key's position here is the field index read_page_info's switch receives: "order" is at 6, so
// case 6 reads it. Inserting or reordering a key shifts every case after it.
constexpr base::RecordShape kPageInfoShape{
    "PageInfo",
    {"title", "subtitle", "authors", "date", "tags", "description", "order", "access", "sections",
     "crossrefs", "terms", "refs", "islands", "lang", "dir"},
    base::UnknownFields::Skip};
// Refuse makes any key besides tier and grants fail the whole record, unlike the page and its
// sections, which skip unknown keys.
constexpr base::RecordShape kAccessShape{
    "PageAccess", {"tier", "grants"}, base::UnknownFields::Refuse};
constexpr base::RecordShape kGrantsShape{"Grants", {"users", "teams"}, base::UnknownFields::Refuse};
constexpr base::RecordShape kSectionShape{
    "Section", {"id", "title", "level", "number"}, base::UnknownFields::Skip};
constexpr base::RecordShape kCrossrefShape{
    "Crossref", {"id", "kind", "text"}, base::UnknownFields::Skip};

// `present` is indexed by field position, so {0, 1, 2} means the shape's first three keys; the
// first of them that is absent throws.
void require(const JsonValue& value, const base::RecordShape& shape,
             const std::vector<bool>& present, std::initializer_list<size_t> required) {
  for (size_t field : required) {
    if (!present[field]) base::throw_missing_field(value, shape, field);
  }
}

// A null tier leaves the access without one; a string must be a name parse_tier knows, and the
// tests show the match is case sensitive ("Public" fails).
std::optional<core::Tier> read_tier(const JsonValue& value) {
  if (value.kind == JsonValue::Kind::Null) return std::nullopt;
  std::string name = base::read_json_string(value);
  auto tier = core::parse_tier(name);
  if (!tier) throw base::ChainedError("unknown variant `" + name + "`");
  return tier;
}

core::Grants read_grants(const JsonValue& value) {
  core::Grants grants;
  // The ternary relies on kGrantsShape having two keys: index 0 writes users and any other index
  // writes teams.
  base::read_record(value, kGrantsShape, [&](size_t field, const JsonValue& member) {
    (field == 0 ? grants.users : grants.teams) = base::read_json_strings(member);
  });
  return grants;
}

core::PageAccess read_access(const JsonValue& value) {
  core::PageAccess access;
  base::read_record(value, kAccessShape, [&](size_t field, const JsonValue& member) {
    if (field == 0) {
      access.tier = read_tier(member);
    } else {
      access.grants = read_grants(member);
    }
  });
  return access;
}

core::Section read_section(const JsonValue& value) {
  core::Section section;
  auto present =
      base::read_record(value, kSectionShape, [&](size_t field, const JsonValue& member) {
        switch (field) {
          case 0:
            section.id = base::read_json_string(member);
            break;
          case 1:
            section.title = base::read_json_string(member);
            break;
          case 2:
            section.level = base::read_json_u8(member);
            break;
          case 3:
            section.number = base::read_json_optional_string(member);
            break;
        }
      });
  // number may be absent or null, but id, title and level must be present, and level must fit
  // read_json_u8, so 256 or -1 fails.
  require(value, kSectionShape, present, {0, 1, 2});
  return section;
}

core::Crossref read_crossref(const JsonValue& value) {
  core::Crossref crossref;
  auto present =
      base::read_record(value, kCrossrefShape, [&](size_t field, const JsonValue& member) {
        // All three keys are read as plain strings, so a null value fails here; an absent one
        // fails in require below.
        std::string text = base::read_json_string(member);
        (field == 0 ? crossref.id : field == 1 ? crossref.kind : crossref.text) = std::move(text);
      });
  require(value, kCrossrefShape, present, {0, 1, 2});
  return crossref;
}

core::PageInfo read_page_info(const JsonValue& value) {
  // A record that is not an object stops before any field is read.
  if (value.kind != JsonValue::Kind::Object) base::throw_invalid_type(value, "struct PageInfo");
  core::PageInfo info;
  base::read_record(value, kPageInfoShape, [&](size_t field, const JsonValue& member) {
    switch (field) {
      case 0:
        info.title = base::read_json_optional_string(member);
        break;
      case 1:
        info.subtitle = base::read_json_optional_string(member);
        break;
      case 2:
        info.authors = base::read_json_strings(member);
        break;
      case 3:
        info.date = base::read_json_optional_string(member);
        break;
      case 4:
        info.tags = base::read_json_strings(member);
        break;
      case 5:
        info.description = base::read_json_optional_string(member);
        break;
      case 6:
        // A null order clears it back to none; any other value must be a number, so a quoted "3"
        // fails.
        if (member.kind == JsonValue::Kind::Null) {
          info.order.reset();
        } else {
          info.order = base::read_json_f64(member);
        }
        break;
      case 7:
        info.access = read_access(member);
        break;
      case 8:
        // Clearing first makes the list hold exactly this array's entries; one bad element throws
        // out of the whole read.
        info.sections.clear();
        base::read_json_array(
            member, [&](const JsonValue& e) { info.sections.push_back(read_section(e)); });
        break;
      case 9:
        info.crossrefs.clear();
        base::read_json_array(
            member, [&](const JsonValue& e) { info.crossrefs.push_back(read_crossref(e)); });
        break;
      case 10:
        info.terms = base::read_json_strings(member);
        break;
      case 11:
        info.refs = base::read_json_strings(member);
        break;
      case 12:
        info.islands = base::read_json_strings(member);
        break;
      case 13:
        info.lang = base::read_json_optional_string(member);
        break;
      case 14:
        info.dir = base::read_json_optional_string(member);
        break;
    }
  });
  return info;
}

}  // namespace

std::optional<core::PageInfo> read_page_record(std::string_view json) {
  // Only ChainedError is caught: parse errors, wrong types and missing fields become none, while
  // any other exception type propagates.
  try {
    return read_page_info(base::parse_json(json));
  } catch (const base::ChainedError&) {
    return std::nullopt;
  }
}

}  // namespace vorb::render

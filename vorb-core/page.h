#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/access.h"

namespace vorb::core {

// One heading of a page that carries an id.
struct Section {
  std::string id;
  std::string title;                  // the heading's plain text
  std::uint8_t level = 1;             // 1 for a top-level heading
  std::optional<std::string> number;  // Quarto's section number

  bool operator==(const Section&) const = default;
};

// One cross-reference target of a page.
struct Crossref {
  std::string id;
  std::string kind;  // the id's part before its first "-", such as "fig" or "eq"
  std::string text;  // the link text of the first reference to it; empty when none

  bool operator==(const Crossref&) const = default;
};

// The id of the element in which the filter embeds a page's record; no other element of a page
// has it.
inline constexpr std::string_view kPageRecordId = "vorb-page";

// The opening tag of that element as the filter writes it outside a build (no key).
inline constexpr std::string_view kPageRecordOpen =
    R"(<script type="application/json" id="vorb-page">)";

// A build tells the records its filter writes from any other by a key that is new for every
// render directory: the renderer hands it to the filter in this environment variable, the filter
// writes it into the record's opening tag, and the build reads only a record whose tag carries it.
// The tag is removed with the record, so the key reaches no page, manifest or package.
inline constexpr const char* kRecordKeyVariable = "VORB_RECORD_KEY";

// Whether `key` can be a record key: 32 to 64 ASCII letters and digits.
bool is_record_key(std::string_view key);

// The record's opening tag carrying `key` (a record key); kPageRecordOpen when `key` is empty.
std::string page_record_open(std::string_view key);

// The key the filter is handed: VORB_RECORD_KEY when it holds a record key, else empty (a filter
// run by hand writes a record no build reads).
std::string record_key_from_environment();

// Whether `type` may name an island in a page record: not empty, no "/" or "\", no "..", and no
// control or format character nor byte that is not UTF-8 (nothing base::escape_inline changes),
// so that no reader of the record can take it for a path or show it other than it is. The filter
// records only such names; a record that lists another is not the filter's.
bool is_island_name(std::string_view type);

// The per-page record that the filter embeds in each rendered page and the pipeline reads back.
// Fields in the order of the record's JSON members.
struct PageInfo {
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  std::vector<std::string> authors;
  std::optional<std::string> date;
  std::vector<std::string> tags;
  std::optional<std::string> description;
  std::optional<double> order;
  PageAccess access;
  std::vector<Section> sections;
  std::vector<Crossref> crossrefs;
  std::vector<std::string> terms;
  std::vector<std::string> refs;
  std::vector<std::string> islands;
  std::optional<std::string> lang;  // the page's language tag (front matter or project `lang`)
  std::optional<std::string> dir;   // the base direction the author wrote: "ltr", "rtl" or "auto"

  bool operator==(const PageInfo&) const = default;
};

}  // namespace vorb::core

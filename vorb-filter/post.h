#pragma once

#include <map>
#include <string>
#include <vector>

#include "vorb-core/math.h"
#include "vorb-core/page.h"
#include "vorb-filter/math.h"
#include "vorb-filter/pandoc.h"
#include "vorb-filter/warnings.h"

namespace vorb::filter {

// The post stage's working record for one page, lent to every rewrite of the walk.
struct PostContext {
  // Converts the page's formulas; macros defined inside the page are added as the walk meets them.
  mathml::Converter converter;
  // The page record under construction. The walk appends to sections, islands, terms and refs in
  // document order, repeats kept; run_post_stage reads the metadata into it afterwards.
  core::PageInfo page;
  // Ids of cross-reference targets in walk order, repeats kept.
  std::vector<std::string> crossref_ids;
  // Target id -> text of the first Quarto cross-reference link to it.
  std::map<std::string, std::string, std::less<>> crossref_texts;
  // Where the walk writes its "vorb-filter: ..." lines.
  Warnings& warnings;
  // Whether the page is in a language other than English (its `lang`), so that the English words
  // the walk writes into it (a callout's default title) are marked lang="en".
  bool marks_english = false;
};

// The post stage over a whole document: makes the page's own raw HTML harmless to the build
// (neutralize_build_markers), builds the page's maths converter from `setup` (its warnings
// first), rewrites the blocks (maths, callouts, asides, glossary, islands, terms,
// references), collects the page record, reads the page metadata into it and appends the record
// element, carrying `record_key` (the build's, or empty), as the document's last block. Writes
// warnings as "vorb-filter: ..." lines; never fails.
void run_post_stage(Document& document, const core::MathSetup& setup, Warnings& warnings,
                    std::string_view record_key = {});

// The record element: a RawBlock of format "html" holding the opening tag
// core::page_record_open(record_key), the JSON and "</script>", the JSON compact with keys in
// field order, absent optional fields and empty access parts omitted, and "<", ">", "&" as \u
// escapes.
Block write_page_record(const core::PageInfo& page, std::string_view record_key = {});

// The record's JSON text before it is escaped for the script element.
std::string page_record_json(const core::PageInfo& page);

}  // namespace vorb::filter

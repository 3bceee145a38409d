/*
 * Runs the last filter stage over a parsed document. It builds the math converter, neutralizes
 * build markers, and rewrites the blocks with a PostContext that gathers page facts. It then sorts
 * and deduplicates those facts, reads page metadata, and appends a raw HTML block carrying a JSON
 * page record. page_record_json serializes the record with ObjectWriter, a scoped helper that
 * writes '{' when constructed and '}' when destroyed, so JSON nesting follows C++ block scopes.
 */
#include "vorb-filter/post.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "vorb-base/json_text.h"
#include "vorb-core/page_language.h"
#include "vorb-filter/block_rewrite.h"
#include "vorb-filter/metadata.h"
#include "vorb-filter/raw_html.h"

namespace vorb::filter {
namespace {

// Sorting first puts equal strings next to each other, so unique then removes every duplicate;
// {"b","a","b"} becomes {"a","b"}.
void sort_unique(std::vector<std::string>& texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

// Keeps the first occurrence of each id in its original order. The string_views in seen point into
// context.crossref_ids, which this loop does not modify.
std::vector<core::Crossref> make_crossrefs(const PostContext& context) {
  std::vector<core::Crossref> out;
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : context.crossref_ids) {
    if (!seen.insert(id).second) continue;
    core::Crossref ref;
    ref.id = id;
    // kind is the id's prefix up to the first '-', so "fig-plot" gives "fig"; an id with no '-'
    // gives npos, and the whole id becomes the kind.
    ref.kind = id.substr(0, id.find('-'));
    if (auto it = context.crossref_texts.find(id); it != context.crossref_texts.end()) {
      ref.text = it->second;
    }
    out.push_back(std::move(ref));
  }
  return out;
}

// Small writer for the record's JSON: members are separated as they are added.
class ObjectWriter {
 public:
  // Braces are tied to object lifetime, so a nested writer must be destroyed before its parent for
  // the braces to nest correctly.
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectWriter() { out_ += '}'; }

  // Writes the separator and the quoted key, then returns the buffer so the caller appends exactly
  // one JSON value.
  std::string& key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    base::append_json_string(out_, name);
    out_ += ':';
    return out_;
  }
  void text(std::string_view name, std::string_view value) {
    base::append_json_string(key(name), value);
  }
  // An absent value omits the key entirely rather than writing null.
  void optional_text(std::string_view name, const std::optional<std::string>& value) {
    if (value) text(name, *value);
  }
  void texts(std::string_view name, const std::vector<std::string>& values) {
    std::string& out = key(name);
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) out += ',';
      base::append_json_string(out, values[i]);
    }
    out += ']';
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

void run_post_stage(Document& document, const core::MathSetup& setup, Warnings& warnings,
                    std::string_view record_key) {
  MathConverterSetup built = build_math_converter(setup);
  for (const std::string& warning : built.warnings) warnings << "vorb-filter: " << warning << '\n';

  // Before the rewrites, whose own raw HTML is the build's.
  neutralize_build_markers(document.blocks);
  // The converter is moved out of built, which must not be used for it afterwards.
  PostContext context{std::move(built.converter), {}, {}, {}, warnings};
  if (const auto lang = document.meta.find("lang"); lang != document.meta.end()) {
    const std::optional<std::string> tag = meta_text(lang->second);
    // Set only when lang yields text that is a valid language tag and not English; without a lang
    // key the flag keeps its initial value.
    context.marks_english = tag && core::is_language_tag(*tag) && !core::is_english_language(*tag);
  }
  rewrite_blocks(context, document.blocks);

  // Built after rewrite_blocks so it sees what the rewrite recorded in the context.
  context.page.crossrefs = make_crossrefs(context);
  sort_unique(context.page.terms);
  sort_unique(context.page.refs);
  sort_unique(context.page.islands);
  read_page_metadata(document.meta, context.page, warnings);
  // The record becomes the document's last block.
  document.blocks.push_back(write_page_record(context.page, record_key));
}

std::string page_record_json(const core::PageInfo& page) {
  std::string out;
  {
    // The inner scope makes record's destructor write the closing '}' before out is returned.
    ObjectWriter record(out);
    record.optional_text("title", page.title);
    record.optional_text("subtitle", page.subtitle);
    record.texts("authors", page.authors);
    record.optional_text("date", page.date);
    record.texts("tags", page.tags);
    record.optional_text("description", page.description);
    if (page.order) record.key("order") += base::json_number(*page.order);
    {
      // The nested writer's constructor writes '{' as the value of "access", so "access" is always
      // present, as {} when there is no tier and no grants.
      record.key("access");
      ObjectWriter access(out);
      if (page.access.tier) access.text("tier", core::format_tier(*page.access.tier));
      // The grants object appears only when grants are non-empty, and inside it users and teams
      // are each omitted when empty.
      if (!page.access.grants.empty()) {
        access.key("grants");
        ObjectWriter grants(out);
        if (!page.access.grants.users.empty()) grants.texts("users", page.access.grants.users);
        if (!page.access.grants.teams.empty()) grants.texts("teams", page.access.grants.teams);
      }
    }
    // The array brackets are written by hand; each item's ObjectWriter closes its object at the
    // end of its loop iteration.
    record.key("sections") += '[';
    for (size_t i = 0; i < page.sections.size(); ++i) {
      const core::Section& section = page.sections[i];
      if (i) out += ',';
      ObjectWriter item(out);
      item.text("id", section.id);
      item.text("title", section.title);
      item.key("level") += std::to_string(section.level);
      item.optional_text("number", section.number);
    }
    out += ']';
    record.key("crossrefs") += '[';
    for (size_t i = 0; i < page.crossrefs.size(); ++i) {
      const core::Crossref& ref = page.crossrefs[i];
      if (i) out += ',';
      ObjectWriter item(out);
      item.text("id", ref.id);
      item.text("kind", ref.kind);
      item.text("text", ref.text);
    }
    out += ']';
    record.texts("terms", page.terms);
    record.texts("refs", page.refs);
    record.texts("islands", page.islands);
    record.optional_text("lang", page.lang);
    record.optional_text("dir", page.dir);
  }
  return out;
}

Block write_page_record(const core::PageInfo& page, std::string_view record_key) {
  // The JSON is escaped for an HTML script context and wrapped between the opening tag from
  // page_record_open and "</script>" in a raw "html" block.
  return RawBlock{"html", core::page_record_open(record_key) +
                              base::escape_json_for_script(page_record_json(page)) + "</script>"};
}

}  // namespace vorb::filter

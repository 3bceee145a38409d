/*
 * Rewrites a page's block tree and records facts about it in context.page. rewrite_blocks handles
 * a list: each block goes through rewrite_block, which first rewrites the block's children
 * (inlines through rewrite_inlines, nested block lists recursively) and then the block itself.
 * Headers with an id become recorded sections; divs become callouts, glossary sections or islands,
 * or are recorded as cross-reference targets. Once every block in a list is done, paragraphs left
 * holding only emptied macro formulas are removed and margin asides are replaced by raw HTML aside
 * tags around their content.
 */
#include "vorb-filter/block_rewrite.h"

#include <algorithm>
#include <optional>

#include "vorb-base/json_text.h"
#include "vorb-base/unicode.h"
#include "vorb-filter/inline_rewrite.h"
#include "vorb-filter/text.h"
#include "vorb-filter/walk.h"

namespace vorb::filter {
namespace {

bool is_empty_raw(const Inline& element) {
  const auto* raw = element.get_if<RawInline>();
  return raw != nullptr && raw->text.empty();
}

// A paragraph that held only macro definitions: at least one empty raw inline and nothing but
// those, spaces and breaks.
bool is_emptied_paragraph(const Block& block) {
  // Only Plain and Para count; any other block is kept.
  const Inlines* content = nullptr;
  if (const auto* p = block.get_if<Plain>()) content = &p->content;
  if (const auto* p = block.get_if<Para>()) content = &p->content;
  if (content == nullptr) return false;
  bool any_empty_raw = false;
  for (const Inline& element : *content) {
    if (is_empty_raw(element)) {
      any_empty_raw = true;
    } else if (!element.is<Space>() && !element.is<SoftBreak>() && !element.is<LineBreak>()) {
      return false;
    }
  }
  // A paragraph of only spaces or breaks, with no emptied formula, is kept.
  return any_empty_raw;
}

bool is_aside(const Block& block) {
  const auto* div = block.get_if<Div>();
  return div != nullptr &&
         (div->attr.has_class("margin-aside") || div->attr.has_class("column-margin"));
}

void replace_asides(Blocks& blocks) {
  // Returns early so a list without asides is not rebuilt.
  if (std::none_of(blocks.begin(), blocks.end(), is_aside)) return;
  Blocks out;
  // Two extra slots cover the open and close tags for one aside; more asides just grow the vector.
  out.reserve(blocks.size() + 2);
  for (Block& block : blocks) {
    if (!is_aside(block)) {
      out.push_back(std::move(block));
      continue;
    }
    out.push_back(RawBlock{"html", "<aside class=\"vorb-aside\">"});
    // The aside's own blocks are spliced in flat; they were already rewritten when the Div's
    // children were visited.
    for (Block& inner : block.get_if<Div>()->blocks) out.push_back(std::move(inner));
    out.push_back(RawBlock{"html", "</aside>"});
  }
  blocks = std::move(out);
}

// Replaces every formula of macro definitions only in `inlines` by nothing, as the rewrite will.
void drop_macro_definitions(Inlines& inlines) {
  for (Inline& element : inlines) {
    if (const Math* math = element.get_if<Math>(); math && is_macro_definition_block(*math)) {
      // Emptied the same way the rewrite does it, so text taken from the copy matches the
      // rewritten page.
      element = RawInline{"html", ""};
      continue;
    }
    // Recurses only into nested inlines; block children are left alone.
    visit_children(element, drop_macro_definitions, [](Blocks&) {});
  }
}

// The title of the section a heading opens: the heading's text taken before the rewrite, so that a
// formula gives its TeX source whether or not it converts (a converted one is raw MathML
// afterwards), without the number span Quarto adds or a formula of macro definitions only.
std::string section_title(const Header& header) {
  // Works on a copy so the header itself stays untouched for the rewrite that follows.
  Inlines content = header.content;
  drop_macro_definitions(content);
  std::string text;
  for (const Inline& element : content) {
    const auto* span = element.get_if<Span>();
    if (span && span->attr.has_class("header-section-number")) continue;
    inline_plain_text(text, element);
  }
  return std::string(base::trim_white_space(text));
}

void record_section(PostContext& context, const Header& header, std::string title) {
  core::Section section;
  section.id = header.attr.id;
  section.title = std::move(title);
  // Levels from 0 to 254 are kept; negative values and values of 255 or more all become 255.
  section.level =
      header.level >= 0 && header.level < 255 ? static_cast<uint8_t>(header.level) : 255;
  if (const std::string* number = header.attr.find_attribute("number")) section.number = *number;
  context.page.sections.push_back(std::move(section));
}

void rewrite_callout(Div& wrapper, bool marks_english) {
  const std::string* kind_attribute = wrapper.attr.find_attribute("kind");
  // A callout without a kind attribute is treated as "note".
  const std::string kind = kind_attribute ? *kind_attribute : "note";
  Blocks content = std::move(wrapper.blocks);
  std::string id;
  // Quarto-style nesting is unwrapped: a single inner Div gives up its blocks and its id, then a
  // single block quote gives up its blocks.
  if (content.size() == 1) {
    if (auto* inner = content.front().get_if<Div>()) {
      id = std::move(inner->attr.id);
      Blocks inner_blocks = std::move(inner->blocks);
      content = std::move(inner_blocks);
    }
  }
  if (content.size() == 1) {
    if (auto* quote = content.front().get_if<BlockQuote>()) {
      Blocks quoted = std::move(quote->blocks);
      content = std::move(quoted);
    }
  }
  Inlines title;
  const Para* first = content.empty() ? nullptr : content.front().get_if<Para>();
  // A first paragraph that is only bold text becomes the title and is removed, e.g. "**Careful**"
  // gives the title "Careful"; otherwise the kind, capitalized ("warning" gives "Warning"), is the
  // title.
  if (first && first->content.size() == 1 && first->content.front().is<Strong>()) {
    title = std::move(content.front().get_if<Para>()->content.front().get_if<Strong>()->content);
    content.erase(content.begin());
  } else {
    Str word{base::capitalize_first(kind)};
    // The fallback word is marked English so that pages in other languages still declare it
    // correctly.
    if (marks_english && !word.text.empty()) {
      Span english;
      english.attr.attributes.emplace_back("lang", "en");
      english.content.push_back(std::move(word));
      title.push_back(std::move(english));
    } else {
      title.push_back(std::move(word));
    }
  }
  Div alert;
  alert.attr.id = std::move(id);
  alert.attr.classes = {"markdown-alert", "markdown-alert-" + kind};
  alert.blocks.reserve(content.size() + 1);
  Div title_div;
  title_div.attr.classes = {"markdown-alert-title"};
  title_div.blocks.push_back(Plain{std::move(title)});
  alert.blocks.push_back(std::move(title_div));
  for (Block& block : content) alert.blocks.push_back(std::move(block));
  // The callout replaces the wrapper in place, so its position in the parent list is kept.
  wrapper = std::move(alert);
}

void rewrite_glossary(Div& div) {
  // An explicit id is kept; only a missing one gets "glossary".
  if (div.attr.id.empty()) div.attr.id = "glossary";
  div.attr.classes = {"vorb-glossary-section"};
  div.attr.attributes.clear();
  // The empty placeholder div goes after any content the section already has.
  div.blocks.push_back(RawBlock{"html", "<div class=\"vorb-glossary\"></div>"});
}

void rewrite_island(PostContext& context, Div& island) {
  // The type is read once: the value checked and recorded is the value the page carries.
  std::vector<const std::string*> types;
  for (const auto& [key, value] : island.attr.attributes) {
    if (key == "type") types.push_back(&value);
  }
  if (types.empty()) {
    context.warnings << "vorb-filter: `.island` div without a `type` attribute was left as is\n";
    return;
  }
  if (types.size() > 1) {
    context.warnings << "vorb-filter: `.island` div with more than one `type` attribute (";
    for (size_t i = 0; i < types.size(); ++i) {
      context.warnings << (i ? ", `" : "`") << base::quoted_value(*types[i]) << '`';
    }
    context.warnings << ") was left as is\n";
    return;
  }
  std::string type = *types.front();
  if (!core::is_island_name(type)) {
    context.warnings << "vorb-filter: `.island` div whose type `" << base::quoted_value(type)
                     << "` is not an island name (no `/`, `\\`, `..`, control or format "
                        "characters) was left as is\n";
    return;
  }
  // Recorded only after every check has passed, so a refused island never shows up in the page's
  // list.
  context.page.islands.push_back(type);

  // std::map sorts the props by key, and insert_or_assign keeps the last value of a repeated key:
  // attributes type=chart, b=2, a=1 give {"a":"1","b":"2"}.
  std::map<std::string, std::string> props;
  for (auto& [key, value] : island.attr.attributes) {
    if (key != "type") props.insert_or_assign(key, value);
  }
  std::string json = "{";
  for (const auto& [key, value] : props) {
    // The size is 1 only while json holds just "{", so a comma goes before every pair but the
    // first.
    if (json.size() > 1) json += ',';
    base::append_json_string(json, key);
    json += ':';
    base::append_json_string(json, value);
  }
  json += '}';

  Div fallback;
  fallback.attr.classes = {"vorb-fallback"};
  fallback.blocks = std::move(island.blocks);
  island.blocks.clear();
  // The JSON is escaped for the script element so its text cannot close the element early.
  island.blocks.push_back(RawBlock{"html", "<script type=\"application/json\">" +
                                               base::escape_json_for_script(json) + "</script>"});
  island.blocks.push_back(std::move(fallback));
  island.attr.classes = {"vorb-island"};
  // All other attributes are dropped from the div, since they now live in the JSON; only the
  // island name stays.
  island.attr.attributes = {{"vorb-island", std::move(type)}};
}

void rewrite_div(PostContext& context, Block& block) {
  Div& div = *block.get_if<Div>();
  if (div.attr.has_class("vorb-callout")) {
    rewrite_callout(div, context.marks_english);
  } else if (div.attr.has_class("glossary")) {
    rewrite_glossary(div);
  } else if (div.attr.has_class("island")) {
    rewrite_island(context, div);
  } else {
    // Every div that is not a special kind is offered as a cross-reference target by its id.
    record_crossref_target(context, div.attr.id);
  }
}

}  // namespace

void rewrite_blocks(PostContext& context, Blocks& blocks) {
  if (blocks.empty()) return;
  // Children are rewritten first so that macro-only formulas are already empty when paragraphs are
  // tested, and aside contents are final before being spliced out.
  for (Block& block : blocks) rewrite_block(context, block);
  std::erase_if(blocks, is_emptied_paragraph);
  replace_asides(blocks);
}

void rewrite_block(PostContext& context, Block& block) {
  std::optional<std::string> title;
  // The title is taken before visit_children, because the rewrite turns formulas into MathML and
  // the TeX source would be lost; headers without an id are not recorded.
  if (const auto* header = block.get_if<Header>(); header && !header->attr.id.empty()) {
    title = section_title(*header);
  }
  visit_children(
      block, [&](Inlines& inlines) { rewrite_inlines(context, inlines); },
      [&](Blocks& blocks) { rewrite_blocks(context, blocks); });
  if (title) {
    record_section(context, *block.get_if<Header>(), std::move(*title));
  } else if (block.is<Div>()) {
    rewrite_div(context, block);
  }
}

}  // namespace vorb::filter

/*
 * Turns Pandoc JSON text into the Document model in one pass over a JsonCursor, without building a
 * JSON tree first. read_pandoc_json checks UTF-8, walks the top-level object and hands "meta" and
 * "blocks" to a Reader, which reads each element as a {"t", "c"} object and dispatches on its tag,
 * using Tuple to enforce fixed array lengths and DepthGuard to bound recursion. Where content
 * comes before what decides how to read it, its cursor position is kept and the cursor seeks back
 * to it later: content before its tag, and "meta" or "blocks" before the API version, which picks
 * the table model. Every failure is a base::ChainedError with a one-line message.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>

#include "vorb-base/error.h"
#include "vorb-base/json_text.h"
#include "vorb-base/unicode.h"
#include "vorb-filter/json_cursor.h"
#include "vorb-filter/pandoc_json.h"

namespace vorb::filter {
namespace {

using base::ChainedError;

// All refusals throw through here; being [[noreturn]], a call can end a branch of a lambda that
// has a declared return type without a return statement.
[[noreturn]] void refuse(std::string message) { throw ChainedError(std::move(message)); }

// A text from the input as it appears in a message: a JSON string literal (so that it cannot break
// the one-line error), cut after 60 bytes.
std::string quoted(std::string_view text) {
  constexpr size_t kLimit = 60;
  std::string out;
  if (text.size() <= kLimit) {
    base::append_json_string(out, text);
    return out;
  }
  // The loop below backs up over UTF-8 continuation bytes (10xxxxxx): text[cut] is the first byte
  // left out, and if it continues a character begun earlier, that whole character is dropped
  // instead of split. For 70 ASCII 'x' the cut stays at 60.
  size_t cut = kLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  base::append_json_string(out, text.substr(0, cut));
  // The quoted result ends in its closing quote, so the ellipsis goes just before it and the quote
  // still closes the literal.
  out.insert(out.size() - 1, "\u2026");
  return out;
}

// Tag-to-enum tables searched linearly by enum_tag; a tag absent from a table is refused with that
// table's label in the message.
constexpr std::pair<std::string_view, Alignment> kAlignments[] = {
    {"AlignLeft", Alignment::Left},
    {"AlignRight", Alignment::Right},
    {"AlignCenter", Alignment::Center},
    {"AlignDefault", Alignment::Default}};
constexpr std::pair<std::string_view, ListNumberStyle> kListStyles[] = {
    {"DefaultStyle", ListNumberStyle::Default},  {"Example", ListNumberStyle::Example},
    {"Decimal", ListNumberStyle::Decimal},       {"LowerRoman", ListNumberStyle::LowerRoman},
    {"UpperRoman", ListNumberStyle::UpperRoman}, {"LowerAlpha", ListNumberStyle::LowerAlpha},
    {"UpperAlpha", ListNumberStyle::UpperAlpha}};
constexpr std::pair<std::string_view, ListNumberDelim> kListDelims[] = {
    {"DefaultDelim", ListNumberDelim::Default},
    {"Period", ListNumberDelim::Period},
    {"OneParen", ListNumberDelim::OneParen},
    {"TwoParens", ListNumberDelim::TwoParens}};
constexpr std::pair<std::string_view, QuoteType> kQuoteTypes[] = {
    {"SingleQuote", QuoteType::Single}, {"DoubleQuote", QuoteType::Double}};
constexpr std::pair<std::string_view, MathType> kMathTypes[] = {{"DisplayMath", MathType::Display},
                                                                {"InlineMath", MathType::Inline}};
constexpr std::pair<std::string_view, CitationMode> kCitationModes[] = {
    {"AuthorInText", CitationMode::AuthorInText},
    {"SuppressAuthor", CitationMode::SuppressAuthor},
    {"NormalCitation", CitationMode::Normal}};

// Every tag the dispatchers below handle; check_known refuses any other tag before dispatch, so
// the "unknown block", "unknown inline" and "unknown metadata value" messages for unrecognised
// input come from there.
constexpr std::string_view kBlockTags[] = {"Plain",
                                           "Para",
                                           "LineBlock",
                                           "CodeBlock",
                                           "RawBlock",
                                           "BlockQuote",
                                           "OrderedList",
                                           "BulletList",
                                           "DefinitionList",
                                           "Header",
                                           "HorizontalRule",
                                           "Table",
                                           "Figure",
                                           "Div",
                                           "Null"};
constexpr std::string_view kInlineTags[] = {
    "Str",       "Emph",      "Underline", "Strong", "Strikeout", "Superscript", "Subscript",
    "SmallCaps", "Quoted",    "Cite",      "Code",   "Space",     "SoftBreak",   "LineBreak",
    "Math",      "RawInline", "Link",      "Image",  "Note",      "Span"};
constexpr std::string_view kMetaTags[] = {"MetaMap",    "MetaList",    "MetaBool",
                                          "MetaString", "MetaInlines", "MetaBlocks"};

// Linear search; the tag is shown through quoted(), so a long or multi-line tag still gives a
// short one-line message.
template <size_t N>
void check_known(std::string_view tag, const std::string_view (&known)[N], std::string_view kind) {
  if (std::find(std::begin(known), std::end(known), tag) == std::end(known)) {
    refuse("unknown " + std::string(kind) + " " + quoted(tag));
  }
}

// Element nesting beyond this is refused: the walks over the tree are recursive.
constexpr int kMaxDepth = 1000;

// Reads the model straight from the text. Elements are {"t": tag, "c": content}; Pandoc writes
// "t" first, and content met before its tag is skipped and read again once the tag is known.
class Reader {
 public:
  // Holds the cursor by reference, so the cursor must outlive the Reader; every read advances it.
  explicit Reader(JsonCursor& in) : in_(in) {}

  // Chooses the API 1.20 layout for "Table" content; read_pandoc_json sets it from the version
  // before reading any blocks.
  void set_simple_tables(bool simple) { simple_tables_ = simple; }

  // Each list of blocks or inlines counts one level; an element's content opens the next list, so
  // the depth follows how deeply lists nest.
  Blocks blocks() {
    DepthGuard guard(depth_);
    in_.begin_array("block list");
    return gather(block_stack_, [this] { return block(); });
  }

  Inlines inlines() {
    DepthGuard guard(depth_);
    in_.begin_array("inline list");
    return gather(inline_stack_, [this] { return inline_element(); });
  }

  // A key given twice keeps its last value, since insert_or_assign replaces the earlier one.
  std::map<std::string, MetaValue> meta_map() {
    std::map<std::string, MetaValue> out;
    std::string key;
    in_.begin_object("metadata");
    while (in_.next_member(key)) out.insert_or_assign(key, meta_value());
    return out;
  }

 private:
  // Reads the elements of the open list onto `stack` (nested lists use the same stack above them
  // and leave it as they found it), then moves them into a list allocated once at its final size:
  // growing each list as it is read would copy every element about twice more.
  template <typename T, typename ReadOne>
  std::vector<T> gather(std::vector<T>& stack, ReadOne read_one) {
    // base is where this list begins: the move takes only [base, end) and the erase restores the
    // size the caller left, so the outer list's elements read so far stay below untouched.
    const size_t base = stack.size();
    while (in_.next_element()) stack.push_back(read_one());
    std::vector<T> out(std::make_move_iterator(stack.begin() + static_cast<ptrdiff_t>(base)),
                       std::make_move_iterator(stack.end()));
    stack.erase(stack.begin() + static_cast<ptrdiff_t>(base), stack.end());
    return out;
  }

  struct DepthGuard {
    // Counting in the constructor makes the refusal come before the nested list is read; the
    // destructor lowers the count again when the guarded scope is left.
    explicit DepthGuard(int& depth) : depth_(depth) {
      if (++depth_ > kMaxDepth) {
        refuse("elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
      }
    }
    ~DepthGuard() { --depth_; }
    int& depth_;
  };

  // A fixed-length array: next() before each element, end() after the last.
  class Tuple {
   public:
    // Opens the array at once; callers call next() before each of the `size` elements, read
    // exactly one value after each, and then end().
    Tuple(JsonCursor& in, size_t size, std::string_view what) : in_(in), size_(size), what_(what) {
      in_.begin_array(what);
    }
    void next() {
      // Running out early reports how many were read: a Header with two parts fails on the third
      // next() with "found 2".
      if (!in_.next_element()) refuse_count(read_);
      ++read_;
    }
    void end() {
      // Extra elements are skipped only to count them for the message, so a seventh table part
      // gives "found 7".
      if (!in_.next_element()) return;
      size_t found = read_;
      do {
        in_.skip_value();
        ++found;
      } while (in_.next_element());
      refuse_count(found);
    }

   private:
    [[noreturn]] void refuse_count(size_t found) {
      refuse(std::string(what_) + ": expected an array of " + std::to_string(size_) +
             " elements, found " + std::to_string(found));
    }
    JsonCursor& in_;
    size_t size_;
    std::string_view what_;
    size_t read_ = 0;
  };

  // Reads a tagged object; `make(tag, has_content)` builds the result, reading the content at the
  // cursor when there is one.
  template <typename Result, typename Make>
  Result tagged(std::string_view what, Make&& make) {
    std::string key;
    std::string tag;
    bool has_tag = false;
    std::optional<Result> result;
    // Cursor position of a "c" value met while no result is built yet, npos when there is none.
    size_t pending = std::string::npos;
    in_.begin_object(what);
    while (in_.next_member(key)) {
      // Compared as views: the literal's length is known, so most keys differ at the length.
      const std::string_view k = key;
      // A second "t" replaces the tag, but a result already built from the first one is kept.
      if (k == "t") {
        tag = in_.read_string(what);
        has_tag = true;
      } else if (k == "c" && has_tag && !result) {
        // The first "c" after a tag is read in place with the cursor on its value, and make must
        // consume that value.
        result.emplace(make(std::string_view(tag), true));
      } else if (k == "c") {
        // A "c" before the tag, or any duplicate, is only remembered and skipped; with several
        // before the tag, the last one is used.
        pending = in_.position();
        in_.skip_value();
      } else {
        in_.skip_value();
      }
    }
    // Checked only after the whole object is read, so a missing tag is reported even when "c" is
    // present.
    if (!has_tag) refuse(std::string(what) + ": missing \"t\"");
    if (result) return std::move(*result);
    // No content at all: make decides, either accepting the tag alone (HorizontalRule, Null,
    // breaks, enum values, ColWidthDefault) or refusing through need_content.
    if (pending == std::string::npos) return make(std::string_view(tag), false);
    // Seek back to the saved content, read it with the now-known tag, then put the cursor back
    // past the object so the caller continues after it.
    const size_t end = in_.position();
    in_.seek(pending);
    Result late = make(std::string_view(tag), true);
    in_.seek(end);
    return late;
  }

  template <typename Enum, size_t N>
  Enum enum_tag(const std::pair<std::string_view, Enum> (&names)[N], std::string_view what) {
    // Enum values ignore any content given. Example: {"t":"BigMath"} read as a math type gives
    // "math type: unknown value \"BigMath\"".
    return tagged<Enum>(what, [&](std::string_view tag, bool has_content) {
      if (has_content) in_.skip_value();
      for (const auto& [name, value] : names) {
        if (name == tag) return value;
      }
      refuse(std::string(what) + ": unknown value " + quoted(tag));
    });
  }

  // Guards every tag whose content is required; the message names the tag, e.g. "Para: missing
  // \"c\"".
  static void need_content(std::string_view tag, bool has_content) {
    if (!has_content) refuse(std::string(tag) + ": missing \"c\"");
  }

  std::vector<std::string> strings(std::string_view what) {
    std::vector<std::string> out;
    in_.begin_array(what);
    while (in_.next_element()) out.push_back(in_.read_string(what));
    return out;
  }

  // Reads the attribute triple [id, [classes], [[key, value], ...]]; pairs keep their order and
  // duplicates are kept.
  Attr attr() {
    Attr out;
    Tuple t(in_, 3, "attributes");
    t.next();
    out.id = in_.read_string("identifier");
    t.next();
    out.classes = strings("classes");
    t.next();
    in_.begin_array("key-value attributes");
    while (in_.next_element()) {
      Tuple pair(in_, 2, "key-value attribute");
      pair.next();
      // The key is read into a local first: two reads inside one emplace_back call would run in
      // unspecified order, and pair.next() must come between them.
      std::string key = in_.read_string("attribute key");
      pair.next();
      out.attributes.emplace_back(std::move(key), in_.read_string("attribute value"));
      pair.end();
    }
    t.end();
    return out;
  }

  Caption caption() {
    Caption out;
    Tuple t(in_, 2, "caption");
    t.next();
    // A null short caption is consumed by read_null and leaves short_caption untouched.
    if (!in_.read_null()) out.short_caption = inlines();
    t.next();
    out.blocks = blocks();
    t.end();
    return out;
  }

  std::vector<Row> rows() {
    std::vector<Row> out;
    in_.begin_array("table rows");
    while (in_.next_element()) {
      // Each row and cell is appended first and filled in place, so nothing is moved after it is
      // read.
      Row& row = out.emplace_back();
      Tuple r(in_, 2, "table row");
      r.next();
      row.attr = attr();
      r.next();
      in_.begin_array("table cells");
      while (in_.next_element()) {
        Cell& cell = row.cells.emplace_back();
        // A cell is [attributes, alignment, row span, column span, blocks].
        Tuple c(in_, 5, "table cell");
        c.next();
        cell.attr = attr();
        c.next();
        cell.align = enum_tag(kAlignments, "alignment");
        c.next();
        cell.row_span = in_.read_integer("row span");
        c.next();
        cell.col_span = in_.read_integer("column span");
        c.next();
        cell.blocks = blocks();
        c.end();
      }
      r.end();
    }
    return out;
  }

  std::vector<Blocks> block_lists(std::string_view what) {
    std::vector<Blocks> out;
    in_.begin_array(what);
    while (in_.next_element()) out.push_back(blocks());
    return out;
  }

  // The API 1.20 table: [caption inlines, alignments, widths, head cells, rows], each cell a list
  // of blocks, with no attributes, spans, bodies or foot.
  Block simple_table() {
    SimpleTable table;
    Tuple t(in_, 5, "Table");
    t.next();
    table.caption = inlines();
    t.next();
    in_.begin_array("table alignments");
    while (in_.next_element()) table.aligns.push_back(enum_tag(kAlignments, "alignment"));
    t.next();
    in_.begin_array("table widths");
    while (in_.next_element()) table.widths.push_back(in_.read_number("column width"));
    t.next();
    table.head = block_lists("table header");
    t.next();
    in_.begin_array("table rows");
    while (in_.next_element()) table.rows.push_back(block_lists("table row"));
    t.end();
    return table;
  }

  Block table() {
    // The form follows the document's API version, not the content's shape: a five-part Table in a
    // 1.21 document fails as "expected an array of 6 elements, found 5".
    if (simple_tables_) return simple_table();
    Table table;
    // Six parts in order: attributes, caption, column specifications, head, bodies, foot.
    Tuple t(in_, 6, "Table");
    t.next();
    table.attr = attr();
    t.next();
    table.caption = caption();
    t.next();
    in_.begin_array("column specifications");
    while (in_.next_element()) {
      ColSpec& spec = table.col_specs.emplace_back();
      Tuple s(in_, 2, "column specification");
      s.next();
      spec.align = enum_tag(kAlignments, "alignment");
      s.next();
      // A width is either {"t":"ColWidth","c":number} or ColWidthDefault, which becomes nullopt;
      // the number is read with the tag as its label, so an infinite one is reported as "ColWidth:
      // number out of range".
      spec.width = tagged<std::optional<double>>(
          "column width", [&](std::string_view tag, bool has_content) -> std::optional<double> {
            if (tag == "ColWidth") {
              need_content(tag, has_content);
              return in_.read_number(tag);
            }
            if (tag != "ColWidthDefault") {
              refuse("column width: unknown value " + quoted(tag));
            }
            if (has_content) in_.skip_value();
            return std::nullopt;
          });
      s.end();
    }
    t.next();
    {
      Tuple head(in_, 2, "table head");
      head.next();
      table.head.attr = attr();
      head.next();
      table.head.rows = rows();
      head.end();
    }
    t.next();
    in_.begin_array("table bodies");
    while (in_.next_element()) {
      TableBody& body = table.bodies.emplace_back();
      // A body is [attributes, row head columns, head rows, body rows].
      Tuple b(in_, 4, "table body");
      b.next();
      body.attr = attr();
      b.next();
      body.row_head_columns = in_.read_integer("row head columns");
      b.next();
      body.head = rows();
      b.next();
      body.body = rows();
      b.end();
    }
    t.next();
    {
      Tuple foot(in_, 2, "table foot");
      foot.next();
      table.foot.attr = attr();
      foot.next();
      table.foot.rows = rows();
      foot.end();
    }
    t.end();
    return table;
  }

  // Content of the form [Attr, x] read by `second`.
  template <typename Second>
  auto attr_and(std::string_view what, Second&& second) {
    Tuple t(in_, 2, what);
    t.next();
    Attr a = attr();
    t.next();
    auto rest = second();
    t.end();
    return std::make_pair(std::move(a), std::move(rest));
  }

  // `first` labels the first string in messages and `what` the second.
  std::pair<std::string, std::string> two_strings(std::string_view what, std::string_view first) {
    Tuple t(in_, 2, what);
    t.next();
    std::string a = in_.read_string(first);
    t.next();
    std::string b = in_.read_string(what);
    t.end();
    return {std::move(a), std::move(b)};
  }

  Block block() {
    return tagged<Block>("block", [&](std::string_view t, bool has_content) -> Block {
      check_known(t, kBlockTags, "block");
      // These two take no content; any content given is skipped rather than refused.
      if (t == "HorizontalRule" || t == "Null") {
        if (has_content) in_.skip_value();
        if (t == "Null") return Null{};
        return HorizontalRule{};
      }
      // Every other block requires content.
      need_content(t, has_content);
      if (t == "Para") return Para{inlines()};
      if (t == "Plain") return Plain{inlines()};
      if (t == "Header") {
        Header h;
        Tuple tuple(in_, 3, t);
        tuple.next();
        h.level = in_.read_integer("header level");
        tuple.next();
        h.attr = attr();
        tuple.next();
        h.content = inlines();
        tuple.end();
        return h;
      }
      if (t == "Div") {
        auto [a, b] = attr_and(t, [&] { return blocks(); });
        return Div{std::move(a), std::move(b)};
      }
      if (t == "BulletList") return BulletList{block_lists(t)};
      if (t == "OrderedList") {
        OrderedList list;
        Tuple tuple(in_, 2, t);
        tuple.next();
        Tuple la(in_, 3, "list attributes");
        la.next();
        list.list_attributes.start = in_.read_integer("list start");
        la.next();
        list.list_attributes.style = enum_tag(kListStyles, "list style");
        la.next();
        list.list_attributes.delim = enum_tag(kListDelims, "list delimiter");
        la.end();
        tuple.next();
        list.items = block_lists("list items");
        tuple.end();
        return list;
      }
      if (t == "CodeBlock") {
        auto [a, text] = attr_and(t, [&] { return in_.read_string(t); });
        return CodeBlock{std::move(a), std::move(text)};
      }
      if (t == "RawBlock") {
        auto [format, text] = two_strings(t, "raw format");
        return RawBlock{std::move(format), std::move(text)};
      }
      if (t == "BlockQuote") return BlockQuote{blocks()};
      if (t == "Table") return table();
      if (t == "Figure") {
        Figure f;
        Tuple tuple(in_, 3, t);
        tuple.next();
        f.attr = attr();
        tuple.next();
        f.caption = caption();
        tuple.next();
        f.blocks = blocks();
        tuple.end();
        return f;
      }
      if (t == "LineBlock") {
        LineBlock lb;
        in_.begin_array(t);
        while (in_.next_element()) lb.lines.push_back(inlines());
        return lb;
      }
      if (t == "DefinitionList") {
        DefinitionList dl;
        in_.begin_array(t);
        while (in_.next_element()) {
          DefinitionItem& item = dl.items.emplace_back();
          Tuple pair(in_, 2, "definition list item");
          pair.next();
          item.term = inlines();
          pair.next();
          item.definitions = block_lists("definitions");
          pair.end();
        }
        return dl;
      }
      // Reached only by a tag listed in kBlockTags without a branch above, since check_known has
      // already refused all others.
      refuse("unknown block " + quoted(t));
    });
  }

  Target target() {
    auto [url, title] = two_strings("link target", "link address");
    return Target{std::move(url), std::move(title)};
  }

  // Citations are objects with named members rather than tagged arrays, so members may come in any
  // order; all six must appear, unknown ones are skipped and a repeated one keeps its last value.
  Citation citation() {
    static constexpr std::string_view kKeys[] = {"citationId",      "citationPrefix",
                                                 "citationSuffix",  "citationMode",
                                                 "citationNoteNum", "citationHash"};
    Citation c;
    bool seen[std::size(kKeys)] = {};
    std::string key;
    in_.begin_object("citation");
    while (in_.next_member(key)) {
      // index is the key's position in kKeys, or size(kKeys) when the key is not listed, which
      // falls to default.
      const size_t index = std::find(std::begin(kKeys), std::end(kKeys), key) - std::begin(kKeys);
      switch (index) {
        case 0:
          c.id = in_.read_string(key);
          break;
        case 1:
          c.prefix = inlines();
          break;
        case 2:
          c.suffix = inlines();
          break;
        case 3:
          c.mode = enum_tag(kCitationModes, "citationMode");
          break;
        case 4:
          c.note_num = in_.read_integer(key);
          break;
        case 5:
          c.hash = in_.read_integer(key);
          break;
        default:
          in_.skip_value();
          // continue skips the seen[index] store below, since index is past the end of seen here.
          continue;
      }
      seen[index] = true;
    }
    // Example: a citation without "citationHash" leaves seen[5] false and gives "citation: missing
    // \"citationHash\"".
    for (size_t i = 0; i < std::size(kKeys); ++i) {
      if (!seen[i]) refuse("citation: missing \"" + std::string(kKeys[i]) + "\"");
    }
    return c;
  }

  Inline inline_element() {
    return tagged<Inline>("inline", [&](std::string_view t, bool has_content) -> Inline {
      check_known(t, kInlineTags, "inline");
      // Ordered by how often the elements occur in real pages.
      if (t == "Space" || t == "SoftBreak" || t == "LineBreak") {
        if (has_content) in_.skip_value();
        if (t == "Space") return Space{};
        if (t == "SoftBreak") return SoftBreak{};
        return LineBreak{};
      }
      need_content(t, has_content);
      if (t == "Str") return Str{in_.read_string(t)};
      if (t == "Emph") return Emph{inlines()};
      if (t == "Strong") return Strong{inlines()};
      if (t == "Code") {
        auto [a, text] = attr_and(t, [&] { return in_.read_string(t); });
        return Code{std::move(a), std::move(text)};
      }
      if (t == "Math") {
        Tuple tuple(in_, 2, t);
        tuple.next();
        const MathType type = enum_tag(kMathTypes, "math type");
        tuple.next();
        std::string text = in_.read_string(t);
        tuple.end();
        return Math{type, std::move(text)};
      }
      if (t == "Link" || t == "Image") {
        // Link and Image share the content [attributes, inlines, [url, title]] and differ only in
        // the type built.
        Tuple tuple(in_, 3, t);
        tuple.next();
        Attr a = attr();
        tuple.next();
        Inlines content = inlines();
        tuple.next();
        Target target_ = target();
        tuple.end();
        if (t == "Link") return Link{std::move(a), std::move(content), std::move(target_)};
        return Image{std::move(a), std::move(content), std::move(target_)};
      }
      if (t == "Span") {
        auto [a, content] = attr_and(t, [&] { return inlines(); });
        return Span{std::move(a), std::move(content)};
      }
      if (t == "RawInline") {
        auto [format, text] = two_strings(t, "raw format");
        return RawInline{std::move(format), std::move(text)};
      }
      if (t == "Quoted") {
        Tuple tuple(in_, 2, t);
        tuple.next();
        const QuoteType type = enum_tag(kQuoteTypes, "quote type");
        tuple.next();
        Inlines content = inlines();
        tuple.end();
        return Quoted{type, std::move(content)};
      }
      if (t == "Cite") {
        Cite cite;
        Tuple tuple(in_, 2, t);
        tuple.next();
        in_.begin_array("citations");
        while (in_.next_element()) cite.citations.push_back(citation());
        tuple.next();
        cite.content = inlines();
        tuple.end();
        return cite;
      }
      if (t == "Note") return Note{blocks()};
      if (t == "Underline") return Underline{inlines()};
      if (t == "Strikeout") return Strikeout{inlines()};
      if (t == "Superscript") return Superscript{inlines()};
      if (t == "Subscript") return Subscript{inlines()};
      if (t == "SmallCaps") return SmallCaps{inlines()};
      refuse("unknown inline " + quoted(t));
    });
  }

  MetaValue meta_value() {
    // Metadata maps and lists nest through meta_value without passing through blocks() or
    // inlines(), so it counts a level itself.
    DepthGuard guard(depth_);
    return tagged<MetaValue>("metadata value",
                             [&](std::string_view t, bool has_content) -> MetaValue {
                               check_known(t, kMetaTags, "metadata value");
                               need_content(t, has_content);
                               if (t == "MetaInlines") return MetaInlines{inlines()};
                               if (t == "MetaString") return MetaString{in_.read_string(t)};
                               if (t == "MetaMap") return MetaMap{meta_map()};
                               if (t == "MetaList") {
                                 MetaList list;
                                 in_.begin_array(t);
                                 while (in_.next_element()) list.items.push_back(meta_value());
                                 return list;
                               }
                               if (t == "MetaBool") return MetaBool{in_.read_bool(t)};
                               if (t == "MetaBlocks") return MetaBlocks{blocks()};
                               refuse("unknown metadata value " + quoted(t));
                             });
  }

  JsonCursor& in_;
  bool simple_tables_ = false;
  // Current nesting depth, raised and lowered only by DepthGuard.
  int depth_ = 0;
  // Scratch stacks shared by all gather calls; each gather leaves them at the size it found them.
  std::vector<Block> block_stack_;
  std::vector<Inline> inline_stack_;
};

// Each part is first read as a number to check that it is a non-negative whole value no greater
// than 9.0e18, below the int64_t maximum, then the cursor seeks back and reads it again as an
// integer. Example: [1,22.5] fails the whole-value check and [1,-22] the sign check, both with the
// form message.
std::vector<int64_t> api_version(JsonCursor& in) {
  const auto refuse_form = [] {
    refuse("\"pandoc-api-version\" is not a list of at least two integers");
  };
  std::vector<int64_t> version;
  // Peeked before begin_array so that a string or other value gets the form message instead of the
  // cursor's own shape error.
  if (in.peek() != JsonCursor::Kind::Array) refuse_form();
  in.begin_array("pandoc-api-version");
  while (in.next_element()) {
    if (in.peek() != JsonCursor::Kind::Number) refuse_form();
    const size_t start = in.position();
    const double value = in.read_number("pandoc-api-version");
    in.seek(start);
    if (value < 0 || std::trunc(value) != value || value > 9.0e18) refuse_form();
    version.push_back(in.read_integer("pandoc-api-version"));
  }
  if (version.size() < 2) refuse_form();
  // Only the first two parts decide; any further parts are kept and written back. [1,19,9] is
  // shown as "1.19.9".
  if (version[0] != 1 || version[1] < 20) {
    std::string shown;
    for (size_t i = 0; i < version.size(); ++i) {
      if (i) shown += '.';
      shown += std::to_string(version[i]);
    }
    refuse("unsupported pandoc-api-version " + shown + " (expected 1.x with x at least 20)");
  }
  return version;
}

}  // namespace

Document read_pandoc_json(std::string_view text) {
  // UTF-8 is checked over the whole text before parsing, so an invalid byte is reported by offset
  // even when a syntax error comes earlier.
  if (auto bad = base::find_invalid_utf8(text)) {
    refuse("not valid JSON: invalid UTF-8 at byte " + std::to_string(*bad));
  }
  JsonCursor in(text);
  if (in.peek() != JsonCursor::Kind::Object) {
    if (in.peek() == JsonCursor::Kind::End || in.peek() == JsonCursor::Kind::Invalid) {
      in.refuse_syntax("expected a JSON value");
    }
    refuse("not a Pandoc document: the top level is not an object");
  }
  Document doc;
  Reader reader(in);
  bool has_version = false;
  // Where "meta" and "blocks" start, npos while not seen, kRead once read.
  constexpr size_t kRead = std::string::npos - 1;
  size_t meta_at = std::string::npos;
  size_t blocks_at = std::string::npos;
  std::string key;
  in.begin_object("document");
  while (in.next_member(key)) {
    // The version decides the table model: parts met before it are read once it is known.
    if (key == "pandoc-api-version") {
      doc.api_version = api_version(in);
      has_version = true;
      // Only minor version 20 selects the simple table model; 21 and later use the full one.
      reader.set_simple_tables(doc.api_version[1] == 20);
    } else if (key == "meta" || key == "blocks") {
      // A key given twice keeps its last occurrence: its position overwrites the earlier one, or,
      // when read at once, its result replaces the earlier result.
      size_t& at = key == "meta" ? meta_at : blocks_at;
      at = in.position();
      if (has_version) {
        if (key == "meta") {
          doc.meta = reader.meta_map();
        } else {
          doc.blocks = reader.blocks();
        }
        at = kRead;
      } else {
        in.skip_value();
      }
    } else {
      in.skip_value();
    }
  }
  // Trailing text after the top-level object is refused before the missing-member checks.
  in.expect_end();
  if (!has_version) refuse("not a Pandoc document: missing \"pandoc-api-version\"");
  if (meta_at == std::string::npos) refuse("not a Pandoc document: missing \"meta\"");
  if (blocks_at == std::string::npos) refuse("not a Pandoc document: missing \"blocks\"");
  // Members met before the version are read now, by seeking back to where they began, with the
  // table model the version set.
  if (meta_at != kRead) {
    in.seek(meta_at);
    doc.meta = reader.meta_map();
  }
  if (blocks_at != kRead) {
    in.seek(blocks_at);
    doc.blocks = reader.blocks();
  }
  return doc;
}

}  // namespace vorb::filter

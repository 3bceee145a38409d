/*
 * Converts between Pandoc's JSON serialization and the value model of pandoc.h. `read_pandoc_json`
 * parses the text into an nlohmann DOM, checks the top-level object and the API version, then
 * hands `meta` and `blocks` to a `Reader`. The Reader walks the DOM recursively, moves strings out
 * of it, and throws ChainedError naming the part and the expected shape at the first value it does
 * not accept. `write_pandoc_json` drives a `Writer` that appends JSON text straight into one
 * string, emitting each element as {"t":...,"c":...} in the same tuple layouts the reader accepts.
 * The reader picks a table layout from the API minor version, while the writer picks it from which
 * table type a block holds.
 */
#include "vorb-filter/pandoc_json.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "vorb-base/error.h"
#include "vorb-filter/json_text.h"

namespace vorb::filter {
namespace {

using Json = nlohmann::json;
using base::ChainedError;

// ---------------------------------------------------------------------------------------------
// Reading. The DOM is consumed: strings are moved out of it into the model.

[[noreturn]] void refuse(std::string message) { throw ChainedError(std::move(message)); }

// All three numeric storage kinds report as "a number", so a message does not depend on how the
// parser happened to store a value.
const char* json_kind(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    default:
      return "an unknown value";
  }
}

// For example, refuse_shape("classes", "an array", j) on a JSON string throws "classes: expected
// an array, found a string".
[[noreturn]] void refuse_shape(std::string_view what, std::string_view expected, const Json& got) {
  refuse(std::string(what) + ": expected " + std::string(expected) + ", found " + json_kind(got));
}

// Returns a reference into the DOM rather than a copy, so callers can move strings out of the
// elements.
Json::array_t& array(Json& j, std::string_view what) {
  if (!j.is_array()) refuse_shape(what, "an array", j);
  return j.get_ref<Json::array_t&>();
}

// Checks the exact length, so callers can index 0 to n-1 without further bounds checks. For
// example, a 4-element attribute array gives "attributes: expected an array of 3 elements, found
// 4".
Json::array_t& tuple(Json& j, size_t n, std::string_view what) {
  auto& a = array(j, what);
  if (a.size() != n) {
    refuse(std::string(what) + ": expected an array of " + std::to_string(n) + " elements, found " +
           std::to_string(a.size()));
  }
  return a;
}

// Moves the string out of the DOM, which leaves the node holding a moved-from string. Each DOM
// string must therefore be taken at most once.
std::string take_string(Json& j, std::string_view what) {
  if (!j.is_string()) refuse_shape(what, "a string", j);
  return std::move(j.get_ref<std::string&>());
}

// Accepts an integer-typed value, or a float with no fractional part whose magnitude is below
// 9.0e18 and so fits in int64_t. For example, 4.0 gives 4, while 4.5 and 1e19 are refused.
int64_t integer(const Json& j, std::string_view what) {
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number_float()) {
    const double d = j.get<double>();
    if (std::trunc(d) == d && std::abs(d) < 9.0e18) return static_cast<int64_t>(d);
  }
  refuse_shape(what, "an integer", j);
}

// Any JSON number is converted to double, so an integer such as 1 is accepted as a width.
double number(const Json& j, std::string_view what) {
  if (!j.is_number()) refuse_shape(what, "a number", j);
  return j.get<double>();
}

// A tagged value {"t": name, "c": content}; returns the tag.
std::string_view tag(const Json& j, std::string_view what) {
  if (!j.is_object()) refuse_shape(what, "an object with \"t\"", j);
  auto it = j.find("t");
  if (it == j.end() || !it->is_string()) refuse(std::string(what) + ": missing \"t\"");
  // The view points into the DOM's "t" string, which the reader never moves from. It therefore
  // stays valid while the element's "c" content is consumed.
  return it->get_ref<const std::string&>();
}

// Only the presence of "c" is checked here. Its shape is checked by whichever function consumes
// it. Nullary elements such as Space never call this, so they are accepted with or without "c".
Json& content(Json& j, std::string_view name) {
  auto it = j.find("c");
  if (it == j.end()) refuse(std::string(name) + ": missing \"c\"");
  return *it;
}

// Maps a nullary tagged object such as {"t":"AlignLeft"} to its enumerator by a linear search of
// the table. Any "c" member is ignored, and a tag missing from the table is refused by name.
template <typename Enum, size_t N>
Enum enum_tag(const Json& j, const std::pair<std::string_view, Enum> (&names)[N],
              std::string_view what) {
  const auto t = tag(j, what);
  for (const auto& [name, value] : names) {
    if (name == t) return value;
  }
  refuse(std::string(what) + ": unknown value \"" + std::string(t) + "\"");
}

// These spellings match the writer's name arrays entry for entry. A spelling changed on one side
// only would break a read-then-write round trip.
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

// Element nesting beyond this is refused: the walks over the tree are recursive.
constexpr int kMaxDepth = 1000;

// One Reader serves one document. simple_tables_ fixes the layout of every Table block, and depth_
// counts the lists and metadata values currently open.
class Reader {
 public:
  explicit Reader(bool simple_tables) : simple_tables_(simple_tables) {}

  // Blocks are built and appended in document order. Any failure throws out of the whole read, and
  // the guards restore depth_ as the stack unwinds.
  Blocks blocks(Json& j) {
    DepthGuard guard(depth_);
    auto& a = array(j, "block list");
    Blocks out;
    out.reserve(a.size());
    for (auto& b : a) out.push_back(block(b));
    return out;
  }

  Inlines inlines(Json& j) {
    DepthGuard guard(depth_);
    auto& a = array(j, "inline list");
    Inlines out;
    out.reserve(a.size());
    for (auto& i : a) out.push_back(inline_element(i));
    return out;
  }

  // The tags are compared in turn. MetaList recurses here and MetaMap recurses through meta_map,
  // so each nested metadata level passes through this guard.
  MetaValue meta_value(Json& j) {
    DepthGuard guard(depth_);
    const auto t = tag(j, "metadata value");
    if (t == "MetaMap") return MetaMap{meta_map(content(j, t))};
    if (t == "MetaList") {
      auto& a = array(content(j, t), t);
      MetaList list;
      list.items.reserve(a.size());
      for (auto& item : a) list.items.push_back(meta_value(item));
      return list;
    }
    if (t == "MetaBool") {
      auto& c = content(j, t);
      if (!c.is_boolean()) refuse_shape(t, "a boolean", c);
      return MetaBool{c.get<bool>()};
    }
    if (t == "MetaString") return MetaString{take_string(content(j, t), t)};
    if (t == "MetaInlines") return MetaInlines{inlines(content(j, t))};
    if (t == "MetaBlocks") return MetaBlocks{blocks(content(j, t))};
    refuse("unknown metadata value \"" + std::string(t) + "\"");
  }

  // Used for both the top-level "meta" object and MetaMap content, and not guarded itself.
  // insert_or_assign lets a repeated key replace the earlier entry instead of being dropped.
  std::map<std::string, MetaValue> meta_map(Json& j) {
    if (!j.is_object()) refuse_shape("metadata", "an object", j);
    std::map<std::string, MetaValue> out;
    for (auto& [key, value] : j.get_ref<Json::object_t&>()) {
      out.insert_or_assign(key, meta_value(value));
    }
    return out;
  }

 private:
  // Increments on construction and decrements on destruction, so depth_ tracks open nesting both
  // when a nested read returns and when it throws.
  struct DepthGuard {
    explicit DepthGuard(int& depth) : depth_(depth) {
      if (++depth_ > kMaxDepth) {
        refuse("elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
      }
    }
    ~DepthGuard() { --depth_; }
    int& depth_;
  };

  // Reads [id, [classes...], [[key, value]...]]. Classes and pairs keep their JSON order, and
  // empty arrays give empty vectors.
  Attr attr(Json& j) {
    auto& a = tuple(j, 3, "attributes");
    Attr out;
    out.id = take_string(a[0], "identifier");
    auto& classes = array(a[1], "classes");
    out.classes.reserve(classes.size());
    for (auto& c : classes) out.classes.push_back(take_string(c, "class"));
    auto& pairs = array(a[2], "key-value attributes");
    out.attributes.reserve(pairs.size());
    for (auto& p : pairs) {
      auto& kv = tuple(p, 2, "key-value attribute");
      out.attributes.emplace_back(take_string(kv[0], "attribute key"),
                                  take_string(kv[1], "attribute value"));
    }
    return out;
  }

  // Reads [short caption or null, blocks]. Null leaves short_caption empty, and any other value
  // must be an inline list.
  Caption caption(Json& j) {
    auto& a = tuple(j, 2, "caption");
    Caption out;
    if (!a[0].is_null()) out.short_caption = inlines(a[0]);
    out.blocks = blocks(a[1]);
    return out;
  }

  // Each row is [attr, cells] and each cell is [attr, alignment, row span, column span, blocks].
  std::vector<Row> rows(Json& j) {
    auto& a = array(j, "table rows");
    std::vector<Row> out;
    out.reserve(a.size());
    for (auto& r : a) {
      auto& row = tuple(r, 2, "table row");
      // The row is appended first so that its attr and cells are filled in place.
      Row& made = out.emplace_back();
      made.attr = attr(row[0]);
      auto& cells = array(row[1], "table cells");
      made.cells.reserve(cells.size());
      for (auto& c : cells) {
        auto& cell = tuple(c, 5, "table cell");
        // A braced initializer evaluates its elements left to right, so a malformed cell is
        // reported by its first bad field.
        made.cells.push_back(Cell{attr(cell[0]), enum_tag(cell[1], kAlignments, "alignment"),
                                  integer(cell[2], "row span"), integer(cell[3], "column span"),
                                  blocks(cell[4])});
      }
    }
    return out;
  }

  // The layout is chosen by simple_tables_, not by the array's length. Under 1.20 a Table must
  // have 5 elements, otherwise 6, and the other count is refused.
  Block table(Json& c) {
    if (simple_tables_) {
      auto& a = tuple(c, 5, "Table");
      SimpleTable t;
      t.caption = inlines(a[0]);
      for (auto& al : array(a[1], "table alignments")) {
        t.aligns.push_back(enum_tag(al, kAlignments, "alignment"));
      }
      // Widths are read as doubles in column order. No count is checked against the alignments or
      // the header.
      for (auto& w : array(a[2], "table widths")) t.widths.push_back(number(w, "column width"));
      for (auto& cell : array(a[3], "table header")) t.head.push_back(blocks(cell));
      for (auto& row : array(a[4], "table rows")) {
        auto& made = t.rows.emplace_back();
        for (auto& cell : array(row, "table row")) made.push_back(blocks(cell));
      }
      return t;
    }
    auto& a = tuple(c, 6, "Table");
    Table t;
    t.attr = attr(a[0]);
    t.caption = caption(a[1]);
    for (auto& s : array(a[2], "column specifications")) {
      auto& spec = tuple(s, 2, "column specification");
      ColSpec made{enum_tag(spec[0], kAlignments, "alignment"), std::nullopt};
      // ColWidth carries its number in "c", for example {"t":"ColWidth","c":0.25} gives 0.25.
      // ColWidthDefault carries none and leaves width empty.
      const auto width_tag = tag(spec[1], "column width");
      if (width_tag == "ColWidth") {
        made.width = number(content(spec[1], width_tag), width_tag);
      } else if (width_tag != "ColWidthDefault") {
        refuse("column width: unknown value \"" + std::string(width_tag) + "\"");
      }
      t.col_specs.push_back(made);
    }
    auto& head = tuple(a[3], 2, "table head");
    t.head.attr = attr(head[0]);
    t.head.rows = rows(head[1]);
    for (auto& b : array(a[4], "table bodies")) {
      // Reads [attr, row head columns, intermediate head rows, body rows], matching TableBody's
      // field order.
      auto& body = tuple(b, 4, "table body");
      t.bodies.push_back(TableBody{attr(body[0]), integer(body[1], "row head columns"),
                                   rows(body[2]), rows(body[3])});
    }
    auto& foot = tuple(a[5], 2, "table foot");
    t.foot.attr = attr(foot[0]);
    t.foot.rows = rows(foot[1]);
    return t;
  }

  // Dispatches on the tag by comparing strings in turn. Tags that take content read "c" through
  // content(), which refuses the element when "c" is absent.
  Block block(Json& j) {
    const auto t = tag(j, "block");
    if (t == "Para") return Para{inlines(content(j, t))};
    if (t == "Plain") return Plain{inlines(content(j, t))};
    if (t == "Header") {
      // Reads [level, attr, inlines]. The level is read first, so a bad level is reported before a
      // bad attribute.
      auto& a = tuple(content(j, t), 3, t);
      const int64_t level = integer(a[0], "header level");
      Attr at = attr(a[1]);
      return Header{level, std::move(at), inlines(a[2])};
    }
    if (t == "Div") {
      auto& a = tuple(content(j, t), 2, t);
      Attr at = attr(a[0]);
      return Div{std::move(at), blocks(a[1])};
    }
    if (t == "BulletList") return BulletList{block_lists(content(j, t))};
    if (t == "OrderedList") {
      auto& a = tuple(content(j, t), 2, t);
      // Reads [start, style, delimiter], for example [1,{"t":"Decimal"},{"t":"Period"}].
      auto& la = tuple(a[0], 3, "list attributes");
      ListAttributes attrs{integer(la[0], "list start"), enum_tag(la[1], kListStyles, "list style"),
                           enum_tag(la[2], kListDelims, "list delimiter")};
      return OrderedList{attrs, block_lists(a[1])};
    }
    if (t == "CodeBlock") {
      auto& a = tuple(content(j, t), 2, t);
      Attr at = attr(a[0]);
      return CodeBlock{std::move(at), take_string(a[1], t)};
    }
    if (t == "RawBlock") {
      auto& a = tuple(content(j, t), 2, t);
      std::string format = take_string(a[0], "raw format");
      return RawBlock{std::move(format), take_string(a[1], t)};
    }
    if (t == "BlockQuote") return BlockQuote{blocks(content(j, t))};
    // HorizontalRule and Null carry no content, and any "c" present is ignored.
    if (t == "HorizontalRule") return HorizontalRule{};
    if (t == "Table") return table(content(j, t));
    if (t == "Figure") {
      auto& a = tuple(content(j, t), 3, t);
      Attr at = attr(a[0]);
      Caption cap = caption(a[1]);
      return Figure{std::move(at), std::move(cap), blocks(a[2])};
    }
    if (t == "LineBlock") {
      // Each array entry is one line, read as its own inline list.
      auto& a = array(content(j, t), t);
      LineBlock lb;
      lb.lines.reserve(a.size());
      for (auto& line : a) lb.lines.push_back(inlines(line));
      return lb;
    }
    if (t == "DefinitionList") {
      auto& a = array(content(j, t), t);
      DefinitionList dl;
      dl.items.reserve(a.size());
      for (auto& item : a) {
        // Each item is [term, [definition block lists...]], and the term is read before its
        // definitions.
        auto& pair = tuple(item, 2, "definition list item");
        Inlines term = inlines(pair[0]);
        dl.items.push_back(DefinitionItem{std::move(term), block_lists(pair[1])});
      }
      return dl;
    }
    if (t == "Null") return Null{};
    refuse("unknown block \"" + std::string(t) + "\"");
  }

  // Reads an array of block lists. This serves bullet and ordered list items as well as
  // definitions.
  std::vector<Blocks> block_lists(Json& j) {
    auto& a = array(j, "list items");
    std::vector<Blocks> out;
    out.reserve(a.size());
    for (auto& item : a) out.push_back(blocks(item));
    return out;
  }

  Target target(Json& j) {
    auto& a = tuple(j, 2, "link target");
    std::string url = take_string(a[0], "link address");
    return Target{std::move(url), take_string(a[1], "link title")};
  }

  // Fields are looked up by key, so key order in the object does not matter and extra keys are
  // ignored. All six keys must be present.
  Citation citation(Json& j) {
    if (!j.is_object()) refuse_shape("citation", "an object", j);
    auto field = [&](const char* key) -> Json& {
      auto it = j.find(key);
      if (it == j.end()) refuse(std::string("citation: missing \"") + key + "\"");
      return *it;
    };
    Citation c;
    c.id = take_string(field("citationId"), "citationId");
    c.prefix = inlines(field("citationPrefix"));
    c.suffix = inlines(field("citationSuffix"));
    c.mode = enum_tag(field("citationMode"), kCitationModes, "citationMode");
    c.note_num = integer(field("citationNoteNum"), "citationNoteNum");
    c.hash = integer(field("citationHash"), "citationHash");
    return c;
  }

  Inline inline_element(Json& j) {
    const auto t = tag(j, "inline");
    // Ordered by how often the elements occur in real pages.
    if (t == "Str") return Str{take_string(content(j, t), t)};
    if (t == "Space") return Space{};
    if (t == "SoftBreak") return SoftBreak{};
    if (t == "Emph") return Emph{inlines(content(j, t))};
    if (t == "Strong") return Strong{inlines(content(j, t))};
    if (t == "Code") {
      auto& a = tuple(content(j, t), 2, t);
      Attr at = attr(a[0]);
      return Code{std::move(at), take_string(a[1], t)};
    }
    if (t == "Math") {
      auto& a = tuple(content(j, t), 2, t);
      const auto type = enum_tag(a[0], kMathTypes, "math type");
      return Math{type, take_string(a[1], t)};
    }
    // Link and Image share the layout [attr, inlines, [url, title]] and differ only in which
    // struct is built.
    if (t == "Link" || t == "Image") {
      auto& a = tuple(content(j, t), 3, t);
      Attr at = attr(a[0]);
      Inlines c = inlines(a[1]);
      Target tg = target(a[2]);
      if (t == "Link") return Link{std::move(at), std::move(c), std::move(tg)};
      return Image{std::move(at), std::move(c), std::move(tg)};
    }
    if (t == "Span") {
      auto& a = tuple(content(j, t), 2, t);
      Attr at = attr(a[0]);
      return Span{std::move(at), inlines(a[1])};
    }
    if (t == "RawInline") {
      auto& a = tuple(content(j, t), 2, t);
      std::string format = take_string(a[0], "raw format");
      return RawInline{std::move(format), take_string(a[1], t)};
    }
    if (t == "LineBreak") return LineBreak{};
    if (t == "Quoted") {
      auto& a = tuple(content(j, t), 2, t);
      const auto type = enum_tag(a[0], kQuoteTypes, "quote type");
      return Quoted{type, inlines(a[1])};
    }
    if (t == "Cite") {
      auto& a = tuple(content(j, t), 2, t);
      Cite cite;
      auto& citations = array(a[0], "citations");
      cite.citations.reserve(citations.size());
      for (auto& c : citations) cite.citations.push_back(citation(c));
      cite.content = inlines(a[1]);
      return cite;
    }
    if (t == "Note") return Note{blocks(content(j, t))};
    if (t == "Underline") return Underline{inlines(content(j, t))};
    if (t == "Strikeout") return Strikeout{inlines(content(j, t))};
    if (t == "Superscript") return Superscript{inlines(content(j, t))};
    if (t == "Subscript") return Subscript{inlines(content(j, t))};
    if (t == "SmallCaps") return SmallCaps{inlines(content(j, t))};
    refuse("unknown inline \"" + std::string(t) + "\"");
  }

  // True when the document's API minor version is 20.
  bool simple_tables_;
  int depth_ = 0;
};

// Requires an array of at least two non-negative integers whose major part is 1 and whose minor
// part is at least 20.
std::vector<int64_t> api_version(const Json& j) {
  if (!j.is_array() || j.size() < 2) {
    refuse("\"pandoc-api-version\" is not a list of at least two integers");
  }
  std::vector<int64_t> version;
  for (const auto& part : j) {
    // Unsigned values also pass is_number_integer. The < 0 check refuses negative ones.
    if (!part.is_number_integer() || part.get<int64_t>() < 0) {
      refuse("\"pandoc-api-version\" is not a list of at least two integers");
    }
    version.push_back(part.get<int64_t>());
  }
  // [1,20] and [1,23,1] are accepted. [1,19] is refused as "unsupported pandoc-api-version 1.19
  // ...", and [2,0] is refused as well.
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

// ---------------------------------------------------------------------------------------------
// Writing, straight into one string.

class Writer {
 public:
  // Holds a reference to the caller's string, which must outlive the Writer. Output contains no
  // whitespace between tokens.
  explicit Writer(std::string& out) : out_(out) {}

  void blocks(const Blocks& bs) {
    out_ += '[';
    for (size_t i = 0; i < bs.size(); ++i) {
      if (i) out_ += ',';
      block(bs[i]);
    }
    out_ += ']';
  }

  void inlines(const Inlines& is) {
    out_ += '[';
    for (size_t i = 0; i < is.size(); ++i) {
      if (i) out_ += ',';
      inline_element(is[i]);
    }
    out_ += ']';
  }

  // std::map iterates keys in ascending order, so the key order of the output does not depend on
  // the order of the input JSON.
  void meta_map(const std::map<std::string, MetaValue>& map) {
    out_ += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
      if (!first) out_ += ',';
      first = false;
      str(key);
      out_ += ':';
      meta_value(value);
    }
    out_ += '}';
  }

  // The 24-byte buffer holds the longest int64_t text: 20 characters for the minimum value, sign
  // included.
  void integer(int64_t n) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, end);
  }

  // Quoting and escaping are left to append_json_string.
  void str(std::string_view s) { append_json_string(out_, s); }

 private:
  // Leaves the object open after "c":, so each open() must be followed by content and then a
  // closing '}', either through close() or a literal such as "]}".
  void open(std::string_view tag) {
    out_ += "{\"t\":\"";
    out_ += tag;
    out_ += "\",\"c\":";
  }
  // Writes a complete object with no "c", for example {"t":"Space"}.
  void nullary(std::string_view tag) {
    out_ += "{\"t\":\"";
    out_ += tag;
    out_ += "\"}";
  }
  void close() { out_ += '}'; }
  void tagged_inlines(std::string_view tag, const Inlines& content) {
    open(tag);
    inlines(content);
    close();
  }
  void tagged_blocks(std::string_view tag, const Blocks& content) {
    open(tag);
    blocks(content);
    close();
  }

  // to_chars without a format writes the shortest text that reads back as the same double. For
  // example, 2.0 gives "2", which becomes "2.0"; 0.25 stays "0.25"; 1e+100 already contains 'e'
  // and is left as is.
  void number(double d) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string_view text(buf, end - buf);
    out_ += text;
    // Keep a whole number a floating-point number, as Pandoc writes it.
    if (text.find_first_of(".eE") == std::string_view::npos) out_ += ".0";
  }

  void attr(const Attr& a) {
    out_ += '[';
    str(a.id);
    out_ += ",[";
    for (size_t i = 0; i < a.classes.size(); ++i) {
      if (i) out_ += ',';
      str(a.classes[i]);
    }
    out_ += "],[";
    for (size_t i = 0; i < a.attributes.size(); ++i) {
      if (i) out_ += ',';
      out_ += '[';
      str(a.attributes[i].first);
      out_ += ',';
      str(a.attributes[i].second);
      out_ += ']';
    }
    out_ += "]]";
  }

  void alignment(Alignment a) {
    static constexpr const char* kNames[] = {"AlignLeft", "AlignRight", "AlignCenter",
                                             "AlignDefault"};
    // Indexes the names by the enumerator's value, so Alignment's order must match this array.
    nullary(kNames[static_cast<int>(a)]);
  }

  // Writes [short caption or null, blocks], mirroring the reader's caption().
  void caption(const Caption& c) {
    out_ += '[';
    if (c.short_caption) {
      inlines(*c.short_caption);
    } else {
      out_ += "null";
    }
    out_ += ',';
    blocks(c.blocks);
    out_ += ']';
  }

  // Writes each row as [attr,[cells...]] and each cell as [attr,alignment,row span,col
  // span,blocks].
  void rows(const std::vector<Row>& rs) {
    out_ += '[';
    for (size_t r = 0; r < rs.size(); ++r) {
      if (r) out_ += ',';
      out_ += '[';
      attr(rs[r].attr);
      out_ += ",[";
      for (size_t c = 0; c < rs[r].cells.size(); ++c) {
        const Cell& cell = rs[r].cells[c];
        if (c) out_ += ',';
        out_ += '[';
        attr(cell.attr);
        out_ += ',';
        alignment(cell.align);
        out_ += ',';
        integer(cell.row_span);
        out_ += ',';
        integer(cell.col_span);
        out_ += ',';
        blocks(cell.blocks);
        out_ += ']';
      }
      out_ += "]]";
    }
    out_ += ']';
  }

  void block_lists(const std::vector<Blocks>& lists) {
    out_ += '[';
    for (size_t i = 0; i < lists.size(); ++i) {
      if (i) out_ += ',';
      blocks(lists[i]);
    }
    out_ += ']';
  }

  // Writes {"t":tag,"c":[attr,blocks]}. The literal "]}" closes both the pair and the object
  // opened here.
  void attr_and_blocks(std::string_view tag, const Attr& a, const Blocks& bs) {
    open(tag);
    out_ += '[';
    attr(a);
    out_ += ',';
    blocks(bs);
    out_ += "]}";
  }

  void attr_and_text(std::string_view tag, const Attr& a, const std::string& text) {
    open(tag);
    out_ += '[';
    attr(a);
    out_ += ',';
    str(text);
    out_ += "]}";
  }

  void two_texts(std::string_view tag, const std::string& a, const std::string& b) {
    open(tag);
    out_ += '[';
    str(a);
    out_ += ',';
    str(b);
    out_ += "]}";
  }

  // The if-constexpr chain has one branch per Block alternative. An alternative added to
  // Block::Variant needs its own branch here, or it writes nothing.
  void block(const Block& b) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, Plain>) {
            tagged_inlines("Plain", x.content);
          } else if constexpr (std::is_same_v<T, Para>) {
            tagged_inlines("Para", x.content);
          } else if constexpr (std::is_same_v<T, LineBlock>) {
            open("LineBlock");
            out_ += '[';
            for (size_t i = 0; i < x.lines.size(); ++i) {
              if (i) out_ += ',';
              inlines(x.lines[i]);
            }
            out_ += "]}";
          } else if constexpr (std::is_same_v<T, CodeBlock>) {
            attr_and_text("CodeBlock", x.attr, x.text);
          } else if constexpr (std::is_same_v<T, RawBlock>) {
            two_texts("RawBlock", x.format, x.text);
          } else if constexpr (std::is_same_v<T, BlockQuote>) {
            tagged_blocks("BlockQuote", x.blocks);
          } else if constexpr (std::is_same_v<T, OrderedList>) {
            static constexpr const char* kStyles[] = {"DefaultStyle", "Example",    "Decimal",
                                                      "LowerRoman",   "UpperRoman", "LowerAlpha",
                                                      "UpperAlpha"};
            static constexpr const char* kDelims[] = {"DefaultDelim", "Period", "OneParen",
                                                      "TwoParens"};
            open("OrderedList");
            // Writes "c" as [[start,style,delim],items]. kStyles and kDelims are indexed by
            // enumerator value.
            out_ += "[[";
            integer(x.list_attributes.start);
            out_ += ',';
            nullary(kStyles[static_cast<int>(x.list_attributes.style)]);
            out_ += ',';
            nullary(kDelims[static_cast<int>(x.list_attributes.delim)]);
            out_ += "],";
            block_lists(x.items);
            out_ += "]}";
          } else if constexpr (std::is_same_v<T, BulletList>) {
            open("BulletList");
            block_lists(x.items);
            close();
          } else if constexpr (std::is_same_v<T, DefinitionList>) {
            open("DefinitionList");
            out_ += '[';
            for (size_t i = 0; i < x.items.size(); ++i) {
              if (i) out_ += ',';
              out_ += '[';
              inlines(x.items[i].term);
              out_ += ',';
              block_lists(x.items[i].definitions);
              out_ += ']';
            }
            out_ += "]}";
          } else if constexpr (std::is_same_v<T, Header>) {
            open("Header");
            out_ += '[';
            integer(x.level);
            out_ += ',';
            attr(x.attr);
            out_ += ',';
            inlines(x.content);
            out_ += "]}";
          } else if constexpr (std::is_same_v<T, HorizontalRule>) {
            nullary("HorizontalRule");
          } else if constexpr (std::is_same_v<T, Table>) {
            // Writes the 6-element layout [attr, caption, colspecs, [head attr, rows], bodies,
            // [foot attr, rows]].
            open("Table");
            out_ += '[';
            attr(x.attr);
            out_ += ',';
            caption(x.caption);
            out_ += ",[";
            for (size_t i = 0; i < x.col_specs.size(); ++i) {
              if (i) out_ += ',';
              out_ += '[';
              alignment(x.col_specs[i].align);
              out_ += ',';
              if (x.col_specs[i].width) {
                open("ColWidth");
                number(*x.col_specs[i].width);
                close();
              } else {
                nullary("ColWidthDefault");
              }
              out_ += ']';
            }
            out_ += "],[";
            attr(x.head.attr);
            out_ += ',';
            rows(x.head.rows);
            out_ += "],[";
            for (size_t i = 0; i < x.bodies.size(); ++i) {
              const TableBody& body = x.bodies[i];
              if (i) out_ += ',';
              out_ += '[';
              attr(body.attr);
              out_ += ',';
              integer(body.row_head_columns);
              out_ += ',';
              rows(body.head);
              out_ += ',';
              rows(body.body);
              out_ += ']';
            }
            out_ += "],[";
            attr(x.foot.attr);
            out_ += ',';
            rows(x.foot.rows);
            out_ += "]]}";
          } else if constexpr (std::is_same_v<T, SimpleTable>) {
            // Writes the same "Table" tag in the 5-element layout of API 1.20, matching the
            // reader's simple_tables_ branch.
            open("Table");
            out_ += '[';
            inlines(x.caption);
            out_ += ",[";
            for (size_t i = 0; i < x.aligns.size(); ++i) {
              if (i) out_ += ',';
              alignment(x.aligns[i]);
            }
            out_ += "],[";
            for (size_t i = 0; i < x.widths.size(); ++i) {
              if (i) out_ += ',';
              number(x.widths[i]);
            }
            out_ += "],";
            block_lists(x.head);
            out_ += ",[";
            for (size_t i = 0; i < x.rows.size(); ++i) {
              if (i) out_ += ',';
              block_lists(x.rows[i]);
            }
            out_ += "]]}";
          } else if constexpr (std::is_same_v<T, Figure>) {
            open("Figure");
            out_ += '[';
            attr(x.attr);
            out_ += ',';
            caption(x.caption);
            out_ += ',';
            blocks(x.blocks);
            out_ += "]}";
          } else if constexpr (std::is_same_v<T, Div>) {
            attr_and_blocks("Div", x.attr, x.blocks);
          } else if constexpr (std::is_same_v<T, Null>) {
            nullary("Null");
          }
        },
        b.value);
  }

  void link_like(std::string_view tag, const Attr& a, const Inlines& c, const Target& t) {
    open(tag);
    out_ += '[';
    attr(a);
    out_ += ',';
    inlines(c);
    out_ += ",[";
    str(t.url);
    out_ += ',';
    str(t.title);
    out_ += "]]}";
  }

  // Like block(), this needs one branch per Inline alternative.
  void inline_element(const Inline& i) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, Str>) {
            open("Str");
            str(x.text);
            close();
          } else if constexpr (std::is_same_v<T, Space>) {
            nullary("Space");
          } else if constexpr (std::is_same_v<T, SoftBreak>) {
            nullary("SoftBreak");
          } else if constexpr (std::is_same_v<T, LineBreak>) {
            nullary("LineBreak");
          } else if constexpr (std::is_same_v<T, Emph>) {
            tagged_inlines("Emph", x.content);
          } else if constexpr (std::is_same_v<T, Underline>) {
            tagged_inlines("Underline", x.content);
          } else if constexpr (std::is_same_v<T, Strong>) {
            tagged_inlines("Strong", x.content);
          } else if constexpr (std::is_same_v<T, Strikeout>) {
            tagged_inlines("Strikeout", x.content);
          } else if constexpr (std::is_same_v<T, Superscript>) {
            tagged_inlines("Superscript", x.content);
          } else if constexpr (std::is_same_v<T, Subscript>) {
            tagged_inlines("Subscript", x.content);
          } else if constexpr (std::is_same_v<T, SmallCaps>) {
            tagged_inlines("SmallCaps", x.content);
          } else if constexpr (std::is_same_v<T, Quoted>) {
            open("Quoted");
            out_ += '[';
            nullary(x.type == QuoteType::Single ? "SingleQuote" : "DoubleQuote");
            out_ += ',';
            inlines(x.content);
            out_ += "]}";
          } else if constexpr (std::is_same_v<T, Cite>) {
            // Indexed by CitationMode's value, so the order here must match that enum.
            static constexpr const char* kModes[] = {"AuthorInText", "SuppressAuthor",
                                                     "NormalCitation"};
            open("Cite");
            out_ += "[[";
            for (size_t n = 0; n < x.citations.size(); ++n) {
              const Citation& c = x.citations[n];
              if (n) out_ += ',';
              // Keys are written in a fixed order. The reader looks them up by name, so either
              // order reads back.
              out_ += "{\"citationId\":";
              str(c.id);
              out_ += ",\"citationPrefix\":";
              inlines(c.prefix);
              out_ += ",\"citationSuffix\":";
              inlines(c.suffix);
              out_ += ",\"citationMode\":";
              nullary(kModes[static_cast<int>(c.mode)]);
              out_ += ",\"citationNoteNum\":";
              integer(c.note_num);
              out_ += ",\"citationHash\":";
              integer(c.hash);
              out_ += '}';
            }
            out_ += "],";
            inlines(x.content);
            out_ += "]}";
          } else if constexpr (std::is_same_v<T, Code>) {
            attr_and_text("Code", x.attr, x.text);
          } else if constexpr (std::is_same_v<T, Math>) {
            open("Math");
            out_ += '[';
            nullary(x.type == MathType::Display ? "DisplayMath" : "InlineMath");
            out_ += ',';
            str(x.text);
            out_ += "]}";
          } else if constexpr (std::is_same_v<T, RawInline>) {
            two_texts("RawInline", x.format, x.text);
          } else if constexpr (std::is_same_v<T, Link>) {
            link_like("Link", x.attr, x.content, x.target);
          } else if constexpr (std::is_same_v<T, Image>) {
            link_like("Image", x.attr, x.content, x.target);
          } else if constexpr (std::is_same_v<T, Note>) {
            tagged_blocks("Note", x.blocks);
          } else if constexpr (std::is_same_v<T, Span>) {
            open("Span");
            out_ += '[';
            attr(x.attr);
            out_ += ',';
            inlines(x.content);
            out_ += "]}";
          }
        },
        i.value);
  }

  // MetaMap entries go through meta_map and are therefore written in ascending key order.
  void meta_value(const MetaValue& v) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, MetaMap>) {
            open("MetaMap");
            meta_map(x.entries);
            close();
          } else if constexpr (std::is_same_v<T, MetaList>) {
            open("MetaList");
            out_ += '[';
            for (size_t i = 0; i < x.items.size(); ++i) {
              if (i) out_ += ',';
              meta_value(x.items[i]);
            }
            out_ += "]}";
          } else if constexpr (std::is_same_v<T, MetaBool>) {
            open("MetaBool");
            out_ += x.value ? "true" : "false";
            close();
          } else if constexpr (std::is_same_v<T, MetaString>) {
            open("MetaString");
            str(x.text);
            close();
          } else if constexpr (std::is_same_v<T, MetaInlines>) {
            tagged_inlines("MetaInlines", x.content);
          } else if constexpr (std::is_same_v<T, MetaBlocks>) {
            tagged_blocks("MetaBlocks", x.blocks);
          }
        },
        v.value);
  }

  std::string& out_;
};

}  // namespace

// Takes the text by value so that its buffer can be released once the DOM is built.
Document read_pandoc_json(std::string text) {
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    std::string_view what = e.what();
    // Everything up to and including the first "] " is dropped. A message without that marker is
    // kept whole.
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    refuse("not valid JSON: " + std::string(what));
  }
  // Releases the text before the model is built, so the text, the DOM and the model are not all
  // held at once. shrink_to_fit is only a request.
  text.clear();
  text.shrink_to_fit();
  // Only the three keys are required. Other top-level keys are ignored.
  if (!root.is_object()) refuse("not a Pandoc document: the top level is not an object");
  auto version_it = root.find("pandoc-api-version");
  auto meta_it = root.find("meta");
  auto blocks_it = root.find("blocks");
  if (version_it == root.end()) refuse("not a Pandoc document: missing \"pandoc-api-version\"");
  if (meta_it == root.end()) refuse("not a Pandoc document: missing \"meta\"");
  if (blocks_it == root.end()) refuse("not a Pandoc document: missing \"blocks\"");

  Document doc;
  doc.api_version = api_version(*version_it);
  // The minor version alone chooses the table layout for the whole document.
  Reader reader(/*simple_tables=*/doc.api_version[1] == 20);
  // Metadata is read before blocks. Both reads share one Reader, and depth returns to 0 between
  // them.
  doc.meta = reader.meta_map(*meta_it);
  doc.blocks = reader.blocks(*blocks_it);
  return doc;
}

// Writes the three top-level keys in a fixed order. The 4096-byte reservation is only a starting
// capacity.
std::string write_pandoc_json(const Document& document) {
  std::string out;
  out.reserve(4096);
  Writer writer(out);
  // api_version is written back exactly as stored, including any parts after the minor version.
  out += "{\"pandoc-api-version\":[";
  for (size_t i = 0; i < document.api_version.size(); ++i) {
    if (i) out += ',';
    writer.integer(document.api_version[i]);
  }
  out += "],\"meta\":";
  writer.meta_map(document.meta);
  out += ",\"blocks\":";
  writer.blocks(document.blocks);
  out += '}';
  return out;
}

}  // namespace vorb::filter

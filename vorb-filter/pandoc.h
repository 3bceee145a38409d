/*
 * Holds Pandoc's document tree as value types that the JSON reader fills and the JSON writer
 * serializes. Each `Block`, `Inline` and `MetaValue` wraps a std::variant of element structs, and
 * elements own their children through vectors of these wrappers, so a whole tree is copied and
 * compared by value. Callers test for an element with `is<T>()` and reach it with `get_if<T>()`.
 * Two table models coexist: `SimpleTable` for documents of API 1.20 and `Table` for later ones.
 * Which one a tree holds follows from the document's `api_version` at read time.
 */
#pragma once

// Pandoc's document tree (pandoc-types API 1.20 and later) as plain values. Every block and inline
// constructor of the published model has a struct of its own; `Block` and `Inline` hold one of
// them. Element structs name their child inline list `content` and their child block list `blocks`,
// so generic code can find them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorb::filter {

// Forward declarations let the element structs below hold Inlines and Blocks before Inline and
// Block are complete types.
struct Inline;
struct Block;
using Inlines = std::vector<Inline>;
using Blocks = std::vector<Block>;

// Pandoc's attribute triple: identifier, classes, key-value pairs (both lists in source order).
struct Attr {
  std::string id;
  std::vector<std::string> classes;
  // Pairs keep duplicates and their read order, so find_attribute's first-match rule decides which
  // of two equal keys wins.
  std::vector<std::pair<std::string, std::string>> attributes;

  bool has_class(std::string_view name) const;
  // The value of the first attribute with this key.
  const std::string* find_attribute(std::string_view key) const;
  bool operator==(const Attr&) const = default;
};

struct Target {
  std::string url;
  std::string title;
  bool operator==(const Target&) const = default;
};

enum class QuoteType { Single, Double };
enum class MathType { Display, Inline };
// The writer turns CitationMode into a tag name by indexing a table with the enumerator's integer
// value, so these enumerators must keep their present order.
enum class CitationMode { AuthorInText, SuppressAuthor, Normal };

struct Citation {
  std::string id;
  Inlines prefix;
  Inlines suffix;
  CitationMode mode = CitationMode::Normal;
  // Both numbers are read as whole numbers: a JSON float with no fractional part, such as 3.0, is
  // accepted as 3.
  int64_t note_num = 0;
  int64_t hash = 0;
  bool operator==(const Citation&) const;
};

// Inlines.
struct Str {
  std::string text;
  bool operator==(const Str&) const = default;
};
struct Emph {
  Inlines content;
  bool operator==(const Emph&) const;
};
struct Underline {
  Inlines content;
  bool operator==(const Underline&) const;
};
struct Strong {
  Inlines content;
  bool operator==(const Strong&) const;
};
struct Strikeout {
  Inlines content;
  bool operator==(const Strikeout&) const;
};
struct Superscript {
  Inlines content;
  bool operator==(const Superscript&) const;
};
struct Subscript {
  Inlines content;
  bool operator==(const Subscript&) const;
};
struct SmallCaps {
  Inlines content;
  bool operator==(const SmallCaps&) const;
};
struct Quoted {
  QuoteType type = QuoteType::Double;
  Inlines content;
  bool operator==(const Quoted&) const;
};
struct Cite {
  std::vector<Citation> citations;
  Inlines content;
  bool operator==(const Cite&) const;
};
struct Code {
  Attr attr;
  std::string text;
  bool operator==(const Code&) const = default;
};
struct Space {
  bool operator==(const Space&) const = default;
};
struct SoftBreak {
  bool operator==(const SoftBreak&) const = default;
};
struct LineBreak {
  bool operator==(const LineBreak&) const = default;
};
struct Math {
  MathType type = MathType::Inline;
  std::string text;
  bool operator==(const Math&) const = default;
};
struct RawInline {
  std::string format;
  std::string text;
  bool operator==(const RawInline&) const = default;
};
struct Link {
  Attr attr;
  Inlines content;
  Target target;
  bool operator==(const Link&) const;
};
struct Image {
  Attr attr;
  Inlines content;
  Target target;
  bool operator==(const Image&) const;
};
struct Note {
  Blocks blocks;
  bool operator==(const Note&) const;
};
struct Span {
  Attr attr;
  Inlines content;
  bool operator==(const Span&) const;
};

// Wraps one inline element. The variant's alternative decides the "t" tag written for it.
struct Inline {
  using Variant = std::variant<Str, Emph, Underline, Strong, Strikeout, Superscript, Subscript,
                               SmallCaps, Quoted, Cite, Code, Space, SoftBreak, LineBreak, Math,
                               RawInline, Link, Image, Note, Span>;
  Variant value;

  // The constructor is implicit so that an element struct converts to Inline, as in `return
  // Str{...}` from a function returning Inline. The constraint excludes Inline itself, so copying
  // or moving an Inline uses the ordinary constructors and not this template.
  template <typename T>
  requires std::is_constructible_v<Variant, T&&> &&
      (!std::is_same_v<std::decay_t<T>, Inline>)Inline(T&& element)
      : value(std::forward<T>(element)) {}

  // Returns nullptr when the variant holds another alternative. Otherwise it returns a pointer
  // into this Inline that stays valid until the value is reassigned or destroyed.
  template <typename T>
  T* get_if() {
    return std::get_if<T>(&value);
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  bool operator==(const Inline&) const;
};

// Blocks.
enum class Alignment { Left, Right, Center, Default };
// The writer indexes name tables by the integer values of Alignment, ListNumberStyle and
// ListNumberDelim. Their enumerator order must therefore match those tables, and no enumerator may
// be inserted or removed on one side alone.
enum class ListNumberStyle {
  Default,
  Example,
  Decimal,
  LowerRoman,
  UpperRoman,
  LowerAlpha,
  UpperAlpha
};
enum class ListNumberDelim { Default, Period, OneParen, TwoParens };

struct ListAttributes {
  // The reader accepts any integer here, with no range check.
  int64_t start = 1;
  ListNumberStyle style = ListNumberStyle::Default;
  ListNumberDelim delim = ListNumberDelim::Default;
  bool operator==(const ListAttributes&) const = default;
};

struct Caption {
  // An absent short caption is written as JSON null and read back from null as absent. An empty
  // inline list is a present but empty short caption.
  std::optional<Inlines> short_caption;
  Blocks blocks;
  bool operator==(const Caption&) const;
};

struct ColSpec {
  Alignment align = Alignment::Default;
  std::optional<double> width;  // absent: ColWidthDefault
  bool operator==(const ColSpec&) const = default;
};

struct Cell {
  Attr attr;
  Alignment align = Alignment::Default;
  // Spans are read as any integer, with no range check. The defaults of 1 describe a cell covering
  // one row and one column.
  int64_t row_span = 1;
  int64_t col_span = 1;
  Blocks blocks;
  bool operator==(const Cell&) const;
};

struct Row {
  Attr attr;
  std::vector<Cell> cells;
  bool operator==(const Row&) const = default;
};

struct TableHead {
  Attr attr;
  std::vector<Row> rows;
  bool operator==(const TableHead&) const = default;
};

// Serialized as the tuple [attr, row_head_columns, head, body], where head and body are two
// separate row lists.
struct TableBody {
  Attr attr;
  int64_t row_head_columns = 0;
  std::vector<Row> head;
  std::vector<Row> body;
  bool operator==(const TableBody&) const = default;
};

struct TableFoot {
  Attr attr;
  std::vector<Row> rows;
  bool operator==(const TableFoot&) const = default;
};

struct DefinitionItem {
  Inlines term;
  // One term may carry several definitions, each a block list.
  std::vector<Blocks> definitions;
  bool operator==(const DefinitionItem&) const;
};

struct Plain {
  Inlines content;
  bool operator==(const Plain&) const;
};
struct Para {
  Inlines content;
  bool operator==(const Para&) const;
};
struct LineBlock {
  // Each entry is one line of the block, held as its own inline list.
  std::vector<Inlines> lines;
  bool operator==(const LineBlock&) const;
};
struct CodeBlock {
  Attr attr;
  std::string text;
  bool operator==(const CodeBlock&) const = default;
};
struct RawBlock {
  std::string format;
  std::string text;
  bool operator==(const RawBlock&) const = default;
};
struct BlockQuote {
  Blocks blocks;
  bool operator==(const BlockQuote&) const;
};
struct OrderedList {
  ListAttributes list_attributes;
  std::vector<Blocks> items;
  bool operator==(const OrderedList&) const;
};
struct BulletList {
  std::vector<Blocks> items;
  bool operator==(const BulletList&) const;
};
struct DefinitionList {
  std::vector<DefinitionItem> items;
  bool operator==(const DefinitionList&) const = default;
};
struct Header {
  // Read as any integer, with no range check.
  int64_t level = 1;
  Attr attr;
  Inlines content;
  bool operator==(const Header&) const;
};
struct HorizontalRule {
  bool operator==(const HorizontalRule&) const = default;
};
// The table model of API 1.21 and later.
struct Table {
  Attr attr;
  Caption caption;
  std::vector<ColSpec> col_specs;
  TableHead head;
  std::vector<TableBody> bodies;
  TableFoot foot;
  bool operator==(const Table&) const = default;
};
// The simple table model of API 1.20: caption, alignments, relative widths, header cells, rows.
struct SimpleTable {
  // The caption is a plain inline list here, unlike Table's Caption. Widths are written with a
  // decimal point even when they are whole numbers.
  Inlines caption;
  std::vector<Alignment> aligns;
  std::vector<double> widths;
  // Holds one block list per header cell. Each row is likewise a vector of per-cell block lists.
  std::vector<Blocks> head;
  std::vector<std::vector<Blocks>> rows;
  bool operator==(const SimpleTable&) const;
};
struct Figure {
  Attr attr;
  Caption caption;
  Blocks blocks;
  bool operator==(const Figure&) const;
};
struct Div {
  Attr attr;
  Blocks blocks;
  bool operator==(const Div&) const;
};
struct Null {
  bool operator==(const Null&) const = default;
};

// Wraps one block element. Its constructor and accessors follow the same rules as Inline's.
struct Block {
  using Variant =
      std::variant<Plain, Para, LineBlock, CodeBlock, RawBlock, BlockQuote, OrderedList, BulletList,
                   DefinitionList, Header, HorizontalRule, Table, SimpleTable, Figure, Div, Null>;
  Variant value;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> &&
      (!std::is_same_v<std::decay_t<T>, Block>)Block(T&& element)
      : value(std::forward<T>(element)) {}

  template <typename T>
  T* get_if() {
    return std::get_if<T>(&value);
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  bool operator==(const Block&) const;
};

// Metadata values.
struct MetaValue;
struct MetaMap {
  // std::map keeps keys unique and iterates in ascending order. The writer relies on that order
  // for deterministic output.
  std::map<std::string, MetaValue> entries;
  bool operator==(const MetaMap&) const;
};
struct MetaList {
  std::vector<MetaValue> items;
  bool operator==(const MetaList&) const;
};
struct MetaBool {
  bool value = false;
  bool operator==(const MetaBool&) const = default;
};
struct MetaString {
  std::string text;
  bool operator==(const MetaString&) const = default;
};
struct MetaInlines {
  Inlines content;
  bool operator==(const MetaInlines&) const;
};
struct MetaBlocks {
  Blocks blocks;
  bool operator==(const MetaBlocks&) const;
};

struct MetaValue {
  using Variant = std::variant<MetaMap, MetaList, MetaBool, MetaString, MetaInlines, MetaBlocks>;
  Variant value;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> &&
      (!std::is_same_v<std::decay_t<T>, MetaValue>)MetaValue(T&& element)
      : value(std::forward<T>(element)) {}

  template <typename T>
  T* get_if() {
    return std::get_if<T>(&value);
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const MetaValue&) const;
};

// A whole document. `meta` iterates in ascending bytewise key order. `api_version` is written back
// exactly as it was read.
struct Document {
  // Once read, this holds at least two non-negative integers, with a major of 1 and a minor of at
  // least 20. A minor of 20 makes the reader build SimpleTable instead of Table.
  std::vector<int64_t> api_version;
  std::map<std::string, MetaValue> meta;
  Blocks blocks;
  bool operator==(const Document&) const;
};

}  // namespace vorb::filter

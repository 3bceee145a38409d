/*
 * Serializes an in-memory Pandoc document tree (metadata, blocks and inlines) into Pandoc's JSON
 * AST text. A private Writer holds a reference to one output string and appends every token to it
 * directly, with no intermediate JSON objects. write_pandoc_json writes the top-level object
 * itself and calls Writer for the API version numbers, the metadata map and the block list. From
 * there, block, inline_element and meta_value recurse into one another. Each node comes out as
 * {"t":tag,"c":content}, or as {"t":tag} when it has no content.
 */
#include <algorithm>
#include <charconv>
#include <string_view>
#include <variant>

#include "vorb-base/json_text.h"
#include "vorb-filter/pandoc_json.h"

namespace vorb::filter {
namespace {

// Writes straight into one string.
class Writer {
 public:
  // Only a reference is kept, so the caller's string must outlive the Writer.
  explicit Writer(std::string& out) : out_(out) {}

  // A comma is written before every element except the first, so an empty list comes out as "[]"
  // and one element has no separator.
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

  // std::map iterates in sorted key order, so metadata keys always come out sorted, whatever order
  // they were inserted in.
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

  // 24 bytes hold any int64_t in decimal, which is at most 20 characters including the sign, so
  // the whole text fits.
  void integer(int64_t n) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, end);
  }

  // Writes s as a quoted, escaped JSON string; meta_map relies on the quotes when it follows a key
  // with ':'.
  void str(std::string_view s) { base::append_json_string(out_, s); }

 private:
  // Leaves both the object and its "c" value open; the caller writes the content and then closes
  // with close(), or with "]}" when the content is an array.
  void open(std::string_view tag) {
    out_ += "{\"t\":\"";
    out_ += tag;
    out_ += "\",\"c\":";
  }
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

  // to_chars without a format gives the shortest round-trip text, so 0.25 gives "0.25", 2.0 gives
  // "2" (then "2.0" below), and 1e+20 already contains 'e' and gets no suffix.
  void number(double d) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string_view text(buf, end - buf);
    out_ += text;
    // Keep a whole number a floating-point number, as Pandoc writes it.
    if (text.find_first_of(".eE") == std::string_view::npos) out_ += ".0";
  }

  // Attr becomes [id,[classes],[[key,value],...]]; for example id "x", class "a" and pair k=v give
  // ["x",["a"],[["k","v"]]].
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

  // The enum's numeric value indexes kNames directly, so this table must list names in the same
  // order as Alignment's enumerators.
  void alignment(Alignment a) {
    static constexpr const char* kNames[] = {"AlignLeft", "AlignRight", "AlignCenter",
                                             "AlignDefault"};
    nullary(kNames[static_cast<int>(a)]);
  }

  // The short caption is optional and becomes JSON null when absent; the long caption is always a
  // block list, possibly "[]".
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

  // Each row is [attr,[cells]], and each cell is [attr,alignment,row span,column span,blocks],
  // with the spans written as plain integers.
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

  // Writes a list of block lists, the shape used for list items, definitions and simple-table
  // cells.
  void block_lists(const std::vector<Blocks>& lists) {
    out_ += '[';
    for (size_t i = 0; i < lists.size(); ++i) {
      if (i) out_ += ',';
      blocks(lists[i]);
    }
    out_ += ']';
  }

  // These three helpers write the content as a JSON array and close the array and the object
  // together with "]}".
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

  // std::visit dispatches on the variant's active alternative, and the if-constexpr chain maps
  // each alternative type to its Pandoc tag and content layout.
  void block(const Block& b) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, Plain>) {
            tagged_inlines("Plain", x.content);
          } else if constexpr (std::is_same_v<T, Para>) {
            tagged_inlines("Para", x.content);
          } else if constexpr (std::is_same_v<T, LineBlock>) {
            // A LineBlock's content is an array of inline lists, one per line.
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
            // Both tables are indexed by enum value, so their order must match the ListNumberStyle
            // and ListNumberDelim enumerators.
            static constexpr const char* kStyles[] = {"DefaultStyle", "Example",    "Decimal",
                                                      "LowerRoman",   "UpperRoman", "LowerAlpha",
                                                      "UpperAlpha"};
            static constexpr const char* kDelims[] = {"DefaultDelim", "Period", "OneParen",
                                                      "TwoParens"};
            open("OrderedList");
            // "[[" opens the content array and the [start,style,delim] triple, which "]," closes
            // before the items.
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
            // Header content is [level,attr,inlines].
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
            // Table content has six parts: attr, caption, column specs, head [attr,rows], bodies
            // and foot [attr,rows].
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
              // A column with a width becomes {"t":"ColWidth","c":number}; one without becomes the
              // nullary ColWidthDefault.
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
            // Each body is [attr,row-head column count,head rows,body rows].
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
            // Uses the same "Table" tag but a five-part layout: caption inlines, alignments, bare
            // width numbers, header cells and rows of cells.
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
            // Figure content is [attr,caption,blocks].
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

  // Shared by Link and Image; content is [attr,inlines,[url,title]].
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

  void inline_element(const Inline& i) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, Str>) {
            // Str content is a bare JSON string, not an array.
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
            // Any quote type other than Single is written as DoubleQuote.
            nullary(x.type == QuoteType::Single ? "SingleQuote" : "DoubleQuote");
            out_ += ',';
            inlines(x.content);
            out_ += "]}";
          } else if constexpr (std::is_same_v<T, Cite>) {
            // Indexed by the citation mode's enum value, so the order must match that enum.
            static constexpr const char* kModes[] = {"AuthorInText", "SuppressAuthor",
                                                     "NormalCitation"};
            open("Cite");
            // Cite content is [[citations],inlines]; unlike other nodes, each citation is an
            // object with named keys.
            out_ += "[[";
            for (size_t n = 0; n < x.citations.size(); ++n) {
              const Citation& c = x.citations[n];
              if (n) out_ += ',';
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
            // Any math type other than Display is written as InlineMath.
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

  void meta_value(const MetaValue& v) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          // MetaMap content is a JSON object of key/value pairs rather than an array.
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
            // MetaBool content is a bare JSON true or false.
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

// expected_size is a caller's size hint; 12.5% headroom is added with a 4096-byte floor, so a hint
// of 10000 reserves 11250 and a hint of 0 reserves 4096.
std::string write_pandoc_json(const Document& document, size_t expected_size) {
  std::string out;
  out.reserve(std::max<size_t>(4096, expected_size + expected_size / 8));
  // The writer appends into out, and this function also appends its own top-level keys to out, so
  // all writes must happen in this order to form one valid object.
  Writer writer(out);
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

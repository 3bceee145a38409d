#include <algorithm>
#include <cstdlib>

#include "latex-mathml/delimiter_width.h"
#include "latex-mathml/parser.h"
#include "latex-mathml/symbols.h"
#include "vorb-base/markup.h"

namespace vorb::mathml {
namespace {

// MathML's default space between a table's rows (1ex of the maths font), to which \\[len] adds.
constexpr double kRowSpacing = 0.431;

enum class Align : unsigned char { kCenter, kLeft, kRight };

enum class Layout : unsigned char {
  kMatrix,    // centred columns
  kAligned,   // right/left pairs without space between them
  kGathered,  // one centred column
  kCases,     // left-aligned columns
  kArray,     // columns from a column preamble
};

struct EnvSpec {
  std::string_view name;
  Layout layout;
  std::string_view open;
  std::string_view close;
  bool display;     // cells in display style
  bool small;       // script size (smallmatrix, subarray)
  bool star_align;  // matrix*: optional [l|c|r]
  int args;         // alignat{n}, array{cols}: 1
};

constexpr EnvSpec kEnvironments[] = {
    {"Bmatrix", Layout::kMatrix, "{", "}", false, false, false, 0},
    {"Bmatrix*", Layout::kMatrix, "{", "}", false, false, true, 0},
    {"Vmatrix", Layout::kMatrix, "\xE2\x80\x96", "\xE2\x80\x96", false, false, false, 0},
    {"Vmatrix*", Layout::kMatrix, "\xE2\x80\x96", "\xE2\x80\x96", false, false, true, 0},
    {"align", Layout::kAligned, "", "", true, false, false, 0},
    {"align*", Layout::kAligned, "", "", true, false, false, 0},
    {"alignat", Layout::kAligned, "", "", true, false, false, 1},
    {"alignat*", Layout::kAligned, "", "", true, false, false, 1},
    {"aligned", Layout::kAligned, "", "", true, false, false, 0},
    {"alignedat", Layout::kAligned, "", "", true, false, false, 1},
    {"array", Layout::kArray, "", "", false, false, false, 1},
    {"bmatrix", Layout::kMatrix, "[", "]", false, false, false, 0},
    {"bmatrix*", Layout::kMatrix, "[", "]", false, false, true, 0},
    {"cases", Layout::kCases, "{", "", false, false, false, 0},
    {"darray", Layout::kArray, "", "", true, false, false, 1},
    {"dcases", Layout::kCases, "{", "", true, false, false, 0},
    {"drcases", Layout::kCases, "", "}", true, false, false, 0},
    {"equation", Layout::kGathered, "", "", true, false, false, 0},
    {"equation*", Layout::kGathered, "", "", true, false, false, 0},
    {"gather", Layout::kGathered, "", "", true, false, false, 0},
    {"gather*", Layout::kGathered, "", "", true, false, false, 0},
    {"gathered", Layout::kGathered, "", "", true, false, false, 0},
    {"matrix", Layout::kMatrix, "", "", false, false, false, 0},
    {"matrix*", Layout::kMatrix, "", "", false, false, true, 0},
    {"multline", Layout::kGathered, "", "", true, false, false, 0},
    {"multline*", Layout::kGathered, "", "", true, false, false, 0},
    {"pmatrix", Layout::kMatrix, "(", ")", false, false, false, 0},
    {"pmatrix*", Layout::kMatrix, "(", ")", false, false, true, 0},
    {"rcases", Layout::kCases, "", "}", false, false, false, 0},
    {"smallmatrix", Layout::kMatrix, "", "", false, true, false, 0},
    {"split", Layout::kAligned, "", "", true, false, false, 0},
    {"subarray", Layout::kArray, "", "", false, true, false, 1},
    {"vmatrix", Layout::kMatrix, "|", "|", false, false, false, 0},
    {"vmatrix*", Layout::kMatrix, "|", "|", false, false, true, 0},
};

const EnvSpec* find_environment(std::string_view name) {
  auto it = std::lower_bound(std::begin(kEnvironments), std::end(kEnvironments), name,
                             [](const EnvSpec& e, std::string_view n) { return e.name < n; });
  if (it != std::end(kEnvironments) && it->name == name) return it;
  return nullptr;
}

Align align_of(char c) {
  return c == 'l' ? Align::kLeft : c == 'r' ? Align::kRight : Align::kCenter;
}

// A rule drawn along one side of a table's cells.
enum class Rule : unsigned char { kNone, kSolid, kDashed, kDouble };

Rule add_rule(Rule r, Rule added) { return r == Rule::kNone ? added : Rule::kDouble; }

// An array's column preamble: the alignment of each column (l, c, r, p{..}) and the rule at
// each boundary between columns (| solid, : dashed, || double), boundary 0 before the first.
struct ColumnPreamble {
  std::vector<Align> aligns;
  std::vector<Rule> rules{Rule::kNone};
};

ColumnPreamble parse_column_preamble(std::string_view preamble) {
  ColumnPreamble out;
  for (std::size_t i = 0; i < preamble.size(); ++i) {
    char c = preamble[i];
    if (c == 'l' || c == 'c' || c == 'r') {
      out.aligns.push_back(align_of(c));
      out.rules.push_back(Rule::kNone);
    } else if (c == '|' || c == ':') {
      out.rules.back() = add_rule(out.rules.back(), c == '|' ? Rule::kSolid : Rule::kDashed);
    } else if (c == 'p' || c == 'm' || c == 'b' || c == '@' || c == '!' || c == '>' || c == '<') {
      if (c == 'p' || c == 'm' || c == 'b') {
        out.aligns.push_back(Align::kLeft);
        out.rules.push_back(Rule::kNone);
      }
      if (i + 1 < preamble.size() && preamble[i + 1] == '{') {
        int depth = 0;
        for (++i; i < preamble.size(); ++i) {
          if (preamble[i] == '{') ++depth;
          if (preamble[i] == '}' && --depth == 0) break;
        }
      }
    }
  }
  return out;
}

// The rules above one row (or below the last): \hline and \hdashline across the whole width,
// \cline{i-j} over columns i to j (1-based).
struct RowRule {
  Rule full = Rule::kNone;
  std::vector<std::pair<std::size_t, std::size_t>> spans;

  Rule at(std::size_t column) const {
    if (full != Rule::kNone) return full;
    for (const auto& [first, last] : spans) {
      if (column + 1 >= first && column + 1 <= last) return Rule::kSolid;
    }
    return Rule::kNone;
  }
};

// The class that draws rule `r` on `side` of a cell; the theme's maths stylesheet styles them.
void add_rule_class(std::string& classes, Rule r, std::string_view side) {
  if (r == Rule::kNone) return;
  if (!classes.empty()) classes += ' ';
  classes += r == Rule::kSolid    ? "mathml-solid-"
             : r == Rule::kDashed ? "mathml-dashed-"
                                  : "mathml-double-";
  classes += side;
}

}  // namespace

Atom Parser::environment() {
  std::string name = read_text_arg("begin");
  if (name == "CD") return cd_environment();
  const EnvSpec* env = find_environment(name);
  if (!env || env->args < 0) fail("unknown environment `" + name + "`");
  DepthGuard guard(*this);
  ColumnPreamble columns;
  Align star_align = Align::kCenter;
  if (env->star_align) {
    if (auto opt = read_raw_optional()) {
      for (const Token& t : *opt) {
        if (t.type == Tok::kChar && !t.text.empty()) star_align = align_of(t.text[0]);
      }
    }
  }
  if (env->args == 1) {
    std::string arg = read_text_arg(name);
    if (env->layout == Layout::kArray) columns = parse_column_preamble(arg);
  }

  // Rules between rows come before a row's first cell: after \\ or at the very start.
  auto read_row_rules = [&](RowRule& rule) {
    for (;;) {
      Token t = peek_nonspace();
      if (t.type != Tok::kCs) return;
      if (t.text == "hline" || t.text == "hdashline") {
        next_nonspace();
        rule.full = add_rule(rule.full, t.text == "hline" ? Rule::kSolid : Rule::kDashed);
      } else if (t.text == "cline") {
        next_nonspace();
        std::string span = read_text_arg("cline");
        std::size_t dash = span.find('-');
        std::size_t first = std::strtoul(span.c_str(), nullptr, 10);
        std::size_t last =
            dash == std::string::npos ? first : std::strtoul(span.c_str() + dash + 1, nullptr, 10);
        if (first > 0 && last >= first) rule.spans.emplace_back(first, last);
      } else {
        return;
      }
    }
  };

  std::string saved_tag = std::move(tag_);
  tag_.clear();
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row_tags;
  std::vector<RowRule> row_rules;  // above each row, then below the last
  std::vector<double> row_gaps;    // \\[len] after each row, in em
  std::vector<std::string> row;
  RowRule rule;
  bool rules = false;
  for (;;) {
    if (row.empty()) read_row_rules(rule);
    // Cells are in text style (script style in smallmatrix and subarray) unless display.
    if (env->small) ++script_depth_;
    std::vector<Atom> cell = in_style(!env->display, [&] { return parse_list(kStopCell); });
    if (env->small) --script_depth_;
    std::string xml = cell.empty() ? std::string() : assemble(cell);
    row.push_back(std::move(xml));
    Token t = next_nonspace();
    if (t.type == Tok::kTab) continue;
    bool row_end = t.type == Tok::kCs && (t.text == "\\" || t.text == "cr" || t.text == "newline");
    bool env_end = t.type == Tok::kCs && t.text == "end";
    if (row_end || env_end) {
      double gap = 0;
      if (row_end && t.text == "\\") {
        if (auto len = read_raw_optional()) gap = dimension_em_of(*len, "\\");
      }
      if (env_end) {
        std::string end = read_text_arg("end");
        if (end != name) fail("\\begin{" + name + "} ended by \\end{" + end + "}");
      }
      rules = rules || rule.full != Rule::kNone || !rule.spans.empty();
      // A final \\ before \end adds no row; rules read after it go below the last row.
      if (!env_end || !(row.size() == 1 && row[0].empty())) {
        rows.push_back(std::move(row));
        row_tags.push_back(std::move(tag_));
        row_rules.push_back(std::move(rule));
        row_gaps.push_back(gap);
        rule = RowRule();
      }
      row.clear();
      tag_.clear();
      if (env_end) break;
      continue;
    }
    if (t.type == Tok::kEof) fail("missing \\end{" + name + "}");
    fail("unexpected } inside \\begin{" + name + "}");
  }
  row_rules.push_back(std::move(rule));
  tag_ = std::move(saved_tag);
  for (Rule r : columns.rules) rules = rules || r != Rule::kNone;

  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());

  // Arrays and matrices are set as LaTeX sets them: rows at least a strut apart, \arraycolsep
  // on each side of a column, none outside a matrix's first and last column (the theme's classes).
  // The rows of cases are further apart, as amsmath stretches them by 1.2.
  const bool table =
      !env->small && (env->layout == Layout::kArray || env->layout == Layout::kMatrix);
  const bool cases = env->layout == Layout::kCases;
  const bool strut = table || cases;
  const double strut_height = cases ? 1.008 : 0.84, strut_depth = cases ? 0.432 : 0.36;
  // A small matrix (amsmath's smallmatrix) sets its rows 0.6em of the text apart (0.857em of its
  // script size), its columns a thick space apart, and no padding around its cells.
  const bool small_matrix = env->small && env->layout == Layout::kMatrix;
  // Rows of one line each stand a strut apart, so the delimiters' height, and the glyph drawn,
  // are known.
  bool one_line_rows = strut;
  for (const auto& r : rows) {
    for (const std::string& cell : r)
      one_line_rows = one_line_rows && one_line_markup(cell, Scripts::kAllowed);
  }
  double height = rows.size() * (cases ? 1.44 : 1.2);
  // \\[len] opens the gap below its row by len: the table's row spacing says so, and since
  // Chromium draws no row spacing, the row is made deeper as TeX makes it, by the strut's depth
  // in an array (a deeper strut, as LaTeX's) or by the length below every cell elsewhere (as
  // amsmath's skip).
  std::string rowspacing;
  if (std::any_of(row_gaps.begin(), row_gaps.end(), [](double g) { return g != 0; })) {
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
      if (!rowspacing.empty()) rowspacing += ' ';
      rowspacing += em(kRowSpacing + row_gaps[r]);
    }
  }
  for (std::size_t r = 0; r + 1 < rows.size(); ++r) height += std::max(0.0, row_gaps[r]);
  // A bar is narrower in STIX Two Math than in TeX's fonts and a brace's hooks reach its values:
  // the theme stands their entries off them (classes), as far as TeX's glyphs do.
  const bool barred = env->open == "|" || env->open == "\xE2\x80\x96";
  const bool braced_matrix = env->open == "{";
  const bool braced = cases && (!env->open.empty() || !env->close.empty());
  // Room for the cells and their markup, so that the table is written without copies.
  std::size_t size = 256;
  for (const auto& r : rows) {
    for (const std::string& cell : r) size += cell.size() + 192;
  }
  std::string xml;
  xml.reserve(size);
  xml += "<mtable";
  if (table) {
    xml += env->layout != Layout::kMatrix ? " class=\"mathml-array\""
           : barred                       ? " class=\"mathml-matrix mathml-barred\""
           : braced_matrix                ? " class=\"mathml-matrix mathml-braced\""
                                          : " class=\"mathml-matrix\"";
  } else if (braced) {
    xml += " class=\"mathml-cases\"";
  }
  if (env->display) xml += " displaystyle=\"true\"";
  if (env->layout == Layout::kAligned || env->layout == Layout::kCases) {
    xml += " columnspacing=\"0\"";
  }
  if (!rowspacing.empty()) xml += " rowspacing=\"" + rowspacing + "\"";
  xml += '>';
  for (std::size_t r = 0; r < rows.size(); ++r) {
    xml += "<mtr>";
    for (std::size_t c = 0; c < width; ++c) {
      const bool filler = c >= rows[r].size();
      std::string cell = filler ? std::string() : std::move(rows[r][c]);
      Align align = Align::kCenter;
      std::string style;
      // No padding outside the columns, and a \quad before each later one.
      const char* quad_apart = c == 0 ? "padding:0" : "padding:0 0 0 1em";
      switch (env->layout) {
        case Layout::kMatrix:
          align = star_align;
          if (small_matrix) style = c == 0 ? "padding:0" : "padding:0 0 0 0.397em";
          break;
        case Layout::kGathered:
          break;
        case Layout::kCases:
          align = Align::kLeft;
          style = quad_apart;
          break;
        case Layout::kArray:
          align = c < columns.aligns.size() ? columns.aligns[c] : Align::kCenter;
          break;
        case Layout::kAligned:
          if (c % 2 == 0) {
            align = Align::kRight;
            style = quad_apart;
          } else {
            align = Align::kLeft;
            style = "padding-left:0;padding-right:0";
            // An empty identifier keeps a leading relation an infix operator.
            if (!filler) cell = concat({"<mrow><mi></mi>", cell, "</mrow>"});
          }
          break;
      }
      const double gap = r + 1 < rows.size() ? row_gaps[r] : 0;
      if (c == 0 && (strut || small_matrix)) {
        cell = "<mrow><mspace height=\"" + em(small_matrix ? 0.6 : strut_height) + "\" depth=\"" +
               em(std::max(0.0, (small_matrix ? 0.257 : strut_depth) + gap)) + "\"></mspace>" +
               cell + "</mrow>";
      } else if (!strut && gap > 0) {
        // Below the cell's own padding: none where the cell sets it, else the renderer's 0.5ex.
        style += std::string(style.empty() ? "" : ";") + "padding-bottom:" +
                 (style.starts_with("padding:0") ? em(gap) : "calc(0.5ex + " + em(gap) + ")");
      }
      if (filler && cell.empty()) {
        if (!rules) {
          xml += "<mtd></mtd>";
          continue;
        }
      } else if (cell.empty()) {
        cell = "<mrow></mrow>";
      }
      if (!filler && c + 1 == rows[r].size() && !row_tags[r].empty()) {
        // In display maths a row's tag stands at the right of the line on the row's baseline,
        // where the theme moves it from the row: a box of no height on the baseline holds it, in
        // a box of no height whose top, where the tag starts, is its text's baseline. A phantom
        // of it keeps its room after the row.
        cell = display_ == Display::kBlock
                   ? concat({"<mrow>", cell, "<mspace width=\"0.5em\"></mspace><mphantom>",
                             row_tags[r],
                             "</mphantom><mpadded height=\"0\" depth=\"0\"><mpadded "
                             "class=\"mathml-tag\" height=\"0\" depth=\"0\">",
                             row_tags[r], "</mpadded></mpadded></mrow>"})
                   : concat({"<mrow>", cell, "<mspace width=\"2em\"></mspace>", row_tags[r],
                             "</mrow>"});
      }
      std::string classes;
      if (rules) {
        if (c == 0 && !columns.rules.empty()) add_rule_class(classes, columns.rules[0], "left");
        if (c + 1 < columns.rules.size()) add_rule_class(classes, columns.rules[c + 1], "right");
        add_rule_class(classes, row_rules[r].at(c), "top");
        if (r + 1 == rows.size()) add_rule_class(classes, row_rules[r + 1].at(c), "bottom");
      }
      xml += "<mtd";
      if (!classes.empty()) xml.append(" class=\"").append(classes).append("\"");
      if (align != Align::kCenter) {
        std::string_view a = align == Align::kLeft ? "left" : "right";
        xml += " columnalign=\"";
        xml += a;
        xml += "\"";
        // Chromium lays a cell's content out as a block, which only its own -webkit- values of
        // text-align move; other browsers keep the plain value.
        style =
            concat({"text-align:", a, ";text-align:-webkit-", a, style.empty() ? "" : ";", style});
      }
      if (!style.empty()) xml.append(" style=\"").append(style).append("\"");
      xml += '>';
      xml += cell;
      xml += "</mtd>";
    }
    xml += "</mtr>";
  }
  xml += "</mtable>";
  if (env->small) xml = concat({"<mstyle scriptlevel=\"1\">", xml, "</mstyle>"});
  Atom out;
  if (!env->open.empty() || !env->close.empty()) {
    std::string wrapped;
    wrapped.reserve(xml.size() + 512);
    wrapped += "<mrow>";
    auto delimiter = [&](std::string_view text, std::string_view form) {
      wrapped += "<mo fence=\"true\" form=\"";
      wrapped += form;
      wrapped += "\" stretchy=\"true\" symmetric=\"true\"";
      // Rows of more than one line only make the table taller.
      wrapped +=
          drawn_box_style(text, height, form == "prefix" ? Facing::kOpening : Facing::kClosing,
                          one_line_rows ? Reach::kExact : Reach::kAtLeast);
      wrapped += '>';
      base::append_escaped_markup(wrapped, text);
      wrapped += "</mo>";
    };
    // A brace alone has the empty delimiter on its other side, as wide as \nulldelimiterspace.
    constexpr std::string_view kNullDelimiter = "<mspace width=\"0.12em\"></mspace>";
    if (!env->open.empty()) delimiter(env->open, "prefix");
    if (env->open.empty()) wrapped += kNullDelimiter;
    wrapped += xml;
    if (env->close.empty()) wrapped += kNullDelimiter;
    if (!env->close.empty()) delimiter(env->close, "postfix");
    wrapped += "</mrow>";
    xml = std::move(wrapped);
  }
  out.xml = std::move(xml);
  // Between delimiters (pmatrix, cases) an environment is a fenced group, as \left...\right makes;
  // without them it is a centred box, which TeX spaces as an ordinary atom.
  out.kind = env->open.empty() && env->close.empty() ? AtomKind::kOrd : AtomKind::kInner;
  return out;
}

}  // namespace vorb::mathml

#include <algorithm>

#include "latex-mathml/parser.h"
#include "latex-mathml/symbols.h"
#include "vorb-base/markup.h"

namespace vorb::mathml {
namespace {

enum class Align : unsigned char { kCenter, kLeft, kRight };

enum class Layout : unsigned char {
  kMatrix,    // centred columns
  kAligned,   // right/left pairs without space between them
  kGathered,  // one centred column
  kCases,     // left-aligned columns
  kArray,     // columns from a column specification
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

// Column alignments of an array's column specification (l, c, r, p{..}; rules are ignored).
std::vector<Align> parse_column_spec(std::string_view spec) {
  std::vector<Align> cols;
  for (std::size_t i = 0; i < spec.size(); ++i) {
    char c = spec[i];
    if (c == 'l' || c == 'c' || c == 'r') {
      cols.push_back(align_of(c));
    } else if (c == 'p' || c == 'm' || c == 'b' || c == '@' || c == '!' || c == '>' || c == '<') {
      if (c == 'p' || c == 'm' || c == 'b') cols.push_back(Align::kLeft);
      if (i + 1 < spec.size() && spec[i + 1] == '{') {
        int depth = 0;
        for (++i; i < spec.size(); ++i) {
          if (spec[i] == '{') ++depth;
          if (spec[i] == '}' && --depth == 0) break;
        }
      }
    }
  }
  return cols;
}

}  // namespace

Atom Parser::environment() {
  std::string name = read_text_arg("begin");
  if (name == "CD") return cd_environment();
  const EnvSpec* env = find_environment(name);
  if (!env || env->args < 0) fail("unknown environment `" + name + "`");
  DepthGuard guard(*this);
  std::vector<Align> columns;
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
    if (env->layout == Layout::kArray) columns = parse_column_spec(arg);
  }

  std::string saved_tag = std::move(tag_);
  tag_.clear();
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row_tags;
  std::vector<std::string> row;
  for (;;) {
    std::vector<Atom> cell = parse_list(kStopCell);
    std::string xml = cell.empty() ? std::string() : assemble(cell);
    row.push_back(std::move(xml));
    Token t = next_nonspace();
    if (t.type == Tok::kTab) continue;
    if (t.type == Tok::kCs && (t.text == "\\" || t.text == "cr" || t.text == "newline")) {
      if (t.text == "\\") read_raw_optional();
      rows.push_back(std::move(row));
      row_tags.push_back(std::move(tag_));
      row.clear();
      tag_.clear();
      continue;
    }
    if (t.type == Tok::kCs && t.text == "end") {
      std::string end = read_text_arg("end");
      if (end != name) fail("\\begin{" + name + "} ended by \\end{" + end + "}");
      // A final \\ before \end adds no row.
      if (!(row.size() == 1 && row[0].empty())) {
        rows.push_back(std::move(row));
        row_tags.push_back(std::move(tag_));
      }
      break;
    }
    if (t.type == Tok::kEof) fail("missing \\end{" + name + "}");
    fail("unexpected } inside \\begin{" + name + "}");
  }
  tag_ = std::move(saved_tag);

  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());

  std::string xml = "<mtable";
  if (env->display) xml += " displaystyle=\"true\"";
  if (env->layout == Layout::kAligned || env->layout == Layout::kCases) {
    xml += " columnspacing=\"0\"";
  }
  xml += '>';
  for (std::size_t r = 0; r < rows.size(); ++r) {
    xml += "<mtr>";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      std::string cell = std::move(rows[r][c]);
      Align align = Align::kCenter;
      std::string style;
      switch (env->layout) {
        case Layout::kMatrix:
          align = star_align;
          break;
        case Layout::kGathered:
          break;
        case Layout::kCases:
          align = Align::kLeft;
          if (c > 0) style = "padding-left:1em";
          break;
        case Layout::kArray:
          align = c < columns.size() ? columns[c] : Align::kCenter;
          break;
        case Layout::kAligned:
          if (c % 2 == 0) {
            align = Align::kRight;
            style = c == 0 ? "padding-left:0;padding-right:0" : "padding-left:1em;padding-right:0";
          } else {
            align = Align::kLeft;
            style = "padding-left:0;padding-right:0";
            // An empty identifier keeps a leading relation an infix operator.
            cell = "<mrow><mi></mi>" + cell + "</mrow>";
          }
          break;
      }
      if (cell.empty()) cell = "<mrow></mrow>";
      if (c + 1 == rows[r].size() && !row_tags[r].empty()) {
        cell = "<mrow>" + cell + "<mspace width=\"2em\"></mspace>" + row_tags[r] + "</mrow>";
      }
      xml += "<mtd";
      if (align != Align::kCenter) {
        std::string_view a = align == Align::kLeft ? "left" : "right";
        xml += " columnalign=\"";
        xml += a;
        xml += "\"";
        style = "text-align:" + std::string(a) + (style.empty() ? "" : ";" + style);
      }
      if (!style.empty()) xml += " style=\"" + style + "\"";
      xml += '>';
      xml += cell;
      xml += "</mtd>";
    }
    for (std::size_t c = rows[r].size(); c < width; ++c) xml += "<mtd></mtd>";
    xml += "</mtr>";
  }
  xml += "</mtable>";
  if (env->small) xml = "<mstyle scriptlevel=\"1\">" + xml + "</mstyle>";
  Atom out;
  if (!env->open.empty() || !env->close.empty()) {
    std::string wrapped = "<mrow>";
    if (!env->open.empty()) {
      wrapped += "<mo fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\">";
      base::append_escaped_markup(wrapped, env->open);
      wrapped += "</mo>";
    }
    wrapped += xml;
    if (!env->close.empty()) {
      wrapped += "<mo fence=\"true\" form=\"postfix\" stretchy=\"true\" symmetric=\"true\">";
      base::append_escaped_markup(wrapped, env->close);
      wrapped += "</mo>";
    }
    xml = wrapped + "</mrow>";
  }
  out.xml = std::move(xml);
  out.kind = AtomKind::kInner;
  return out;
}

}  // namespace vorb::mathml

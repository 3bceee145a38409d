// The commutative diagrams of amscd: \begin{CD} A @>f>> B \\ @VgVV @VVhV \\ C @>>k> D \end{CD}.

#include "latex-mathml/parser.h"

namespace vorb::mathml {
namespace {

// Builds a stretchy mo holding the arrow. attrs is pasted inside its start tag exactly as given,
// so it must begin with a space.
std::string arrow_mo(std::string_view arrow, std::string_view attrs) {
  return "<mo stretchy=\"true\"" + std::string(attrs) + ">" + std::string(arrow) + "</mo>";
}

}  // namespace

// Wraps the label tokens in a brace pair, pushes them back onto the input and reads them as one
// braced argument. A label is therefore translated like any other group, and an empty label gives
// whatever an empty group gives.
std::string Parser::math_from_tokens(std::vector<Token> tokens) {
  tokens.insert(tokens.begin(), Token{Tok::kBegin, "{"});
  tokens.push_back(Token{Tok::kEnd, "}"});
  push_all(tokens);
  return parse_arg_xml("begin");
}

Atom Parser::cd_environment() {
  DepthGuard guard(*this);
  // Reads raw tokens up to the next `delimiter` character outside braces.
  auto label = [&](std::string_view delimiter) {
    std::vector<Token> out;
    int depth = 0;
    for (;;) {
      Token t = next_raw();
      if (t.type == Tok::kEof) fail("an arrow of the CD environment is never closed");
      // Braces are counted so that a delimiter inside a group stays part of the label: in
      // @>{a>b}>> the first label is {a>b}.
      if (t.type == Tok::kBegin) ++depth;
      if (t.type == Tok::kEnd) --depth;
      if (depth == 0 && t.type == Tok::kChar && t.text == delimiter) return out;
      out.push_back(t);
    }
  };
  struct Row {
    std::vector<std::string> cells;
    bool vertical = false;
  };
  std::vector<Row> rows;
  Row row;
  for (;;) {
    // Each pass reads one object, then decides what to do by the token that follows it.
    std::vector<Atom> object = parse_list(kStopCell | kStopAt);
    Token t = next_nonspace();
    if (t.type == Tok::kChar && t.text == "@") {
      Token kind = next_raw();
      std::string_view k = kind.type == Tok::kChar ? kind.text : std::string_view();
      if (k == ">" || k == "<") {
        // Reads two labels, each ending at the next copy of the arrow's letter. For example, @>f>>
        // puts f above the arrow and nothing below it.
        std::string above = math_from_tokens(label(k));
        std::string below = math_from_tokens(label(k));
        std::string_view arrow = k == ">" ? "\xE2\x86\x92" : "\xE2\x86\x90";
        // The object before a horizontal arrow gets a cell of its own, so objects and arrows
        // alternate along the row.
        row.cells.push_back(object.empty() ? std::string() : assemble(object));
        // munderover takes base, under and over in that order, which is why below comes before
        // above.
        row.cells.push_back("<munderover>" + arrow_mo(arrow, " minsize=\"2em\"") + below + above +
                            "</munderover>");
      } else if (k == "V" || k == "A") {
        std::string left = math_from_tokens(label(k));
        std::string right = math_from_tokens(label(k));
        std::string_view arrow = k == "V" ? "\xE2\x86\x93" : "\xE2\x86\x91";
        row.vertical = true;
        // The left label sits in a zero-width box shifted left by its own width, so it hangs left
        // of the arrow. The right label is zero width too, so neither label widens the column.
        row.cells.push_back(
            "<mrow><mpadded width=\"0\"><mrow style=\"transform:translateX(-100%)\">" + left +
            "</mrow></mpadded>" + arrow_mo(arrow, " minsize=\"2.4em\"") + "<mpadded width=\"0\">" +
            right + "</mpadded></mrow>");
      } else if (k == "=") {
        row.cells.push_back(object.empty() ? std::string() : assemble(object));
        row.cells.push_back(arrow_mo("=", " minsize=\"2em\""));
      } else if (k == "|") {
        row.vertical = true;
        row.cells.push_back(arrow_mo("\xE2\x80\x96", " minsize=\"2.4em\""));
      } else if (k == ".") {
        // @. leaves an empty arrow cell. In a horizontal row, the object before it is kept as
        // well.
        if (!row.vertical) row.cells.push_back(object.empty() ? std::string() : assemble(object));
        row.cells.push_back(std::string());
      } else {
        fail("unknown arrow @" + std::string(kind.text) + " in the CD environment");
      }
      continue;
    }
    // Pushes the object after the last arrow. A vertical row keeps it only when it is non-empty,
    // because the objects of such a row are blank.
    if (!row.vertical || !object.empty())
      row.cells.push_back(object.empty() ? std::string() : assemble(object));
    bool end = t.type == Tok::kCs && t.text == "end";
    if (t.type == Tok::kCs && (t.text == "\\" || t.text == "cr")) {
      rows.push_back(std::move(row));
      row = Row();
      continue;
    }
    if (!end)
      fail(t.type == Tok::kEof ? "missing \\end{CD}" : "unexpected token in the CD environment");
    // The environment must be closed by \end{CD} itself; any other name after \end fails.
    if (read_text_arg("end") != "CD") fail("\\begin{CD} ended by another \\end");
    rows.push_back(std::move(row));
    break;
  }
  std::string xml = "<mtable displaystyle=\"true\" columnspacing=\"0.2em\" rowspacing=\"0.3em\">";
  for (Row& r : rows) {
    xml += "<mtr>";
    for (std::size_t c = 0; c < r.cells.size(); ++c) {
      // A row of vertical arrows puts them in the columns of the objects.
      if (r.vertical && c > 0) xml += "<mtd></mtd>";
      // An empty cell becomes an empty mrow, so every mtd has content.
      xml += "<mtd>" + (r.cells[c].empty() ? std::string("<mrow></mrow>") : r.cells[c]) + "</mtd>";
    }
    xml += "</mtr>";
  }
  xml += "</mtable>";
  Atom out;
  out.xml = std::move(xml);
  out.kind = AtomKind::kOrd;  // a centred box, spaced as an ordinary atom
  return out;
}

}  // namespace vorb::mathml

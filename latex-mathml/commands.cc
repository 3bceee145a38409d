#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <utility>

#include "latex-mathml/accent_offset.h"
#include "latex-mathml/command_table.h"
#include "latex-mathml/delimiter_width.h"
#include "latex-mathml/mhchem.h"
#include "latex-mathml/parser.h"
#include "latex-mathml/radicand_fit.h"
#include "latex-mathml/symbols.h"
#include "vorb-base/markup.h"
#include "vorb-base/unicode.h"

namespace vorb::mathml {
namespace {

// A kern WIDTH_EM wide. Chromium draws no negative width (a space's width is its CSS width, which
// cannot be negative), so a negative kern (\!, \kern-2mu) also takes its width back as a margin.
std::string mspace(double width_em) {
  std::string out = "<mspace width=\"" + em(width_em) + "\"";
  if (width_em < 0) out += " style=\"margin-left:" + em(width_em) + "\"";
  return out + "></mspace>";
}

// Turns `<mi>text</mi>` into an operator element; other MathML is returned unchanged.
std::string as_operator(const std::string& xml, std::string_view open) {
  if (xml.rfind("<mi>", 0) == 0 && xml.size() > 9 && xml.find('<', 4) == xml.size() - 5) {
    return std::string(open) + xml.substr(4, xml.size() - 9) + "</mo>";
  }
  if (xml.rfind("<mi mathvariant=\"normal\">", 0) == 0 && xml.find('<', 25) == xml.size() - 5) {
    return std::string(open) + xml.substr(25, xml.size() - 30) + "</mo>";
  }
  return {};
}

// Renderers that ignore menclose (Chromium) still draw strikes from these backgrounds. A
// gradient towards a corner has its middle line through the two other corners: towards the
// bottom right it runs from the bottom left to the top right (the up-diagonal "/" of \cancel),
// towards the top right from the top left to the bottom right (the "\" of \bcancel).
std::string_view strike_style(int notation) {
#define VORB_STRIKE(dir)                                             \
  "linear-gradient(" dir                                             \
  ",transparent calc(50% - 0.04em),currentColor calc(50% - 0.04em)," \
  "currentColor calc(50% + 0.04em),transparent calc(50% + 0.04em))"
#define VORB_UP_STRIKE VORB_STRIKE("to bottom right")
#define VORB_DOWN_STRIKE VORB_STRIKE("to top right")
  switch (notation) {
    case 0:
      return " style=\"background:" VORB_UP_STRIKE "\"";
    case 1:
      return " style=\"background:" VORB_DOWN_STRIKE "\"";
    case 2:
      return " style=\"background:" VORB_UP_STRIKE "," VORB_DOWN_STRIKE "\"";
    case 3:
      return " style=\"background:" VORB_STRIKE("to bottom") "\"";
    case 5:
      return " style=\"border-top:0.06em solid;border-right:0.06em solid\"";
    case 6:
      return " style=\"border-top:0.06em solid;border-left:0.06em solid\"";
    default:
      return {};
  }
#undef VORB_DOWN_STRIKE
#undef VORB_UP_STRIKE
#undef VORB_STRIKE
}

// The centred form of \dots (\cdots).
constexpr std::string_view kCentredDots = "\xE2\x8B\xAF";

// amsmath's choice for \dots, made from the token after it: centred dots before a binary operator,
// a relation or a large operator (a_1 + \dots + a_n, x = \dots = y), low dots before anything else
// (a comma, a closing delimiter, the end of the formula).
bool dots_centred(Parser& p) {
  Token t = p.peek_nonspace();
  if (t.type == Tok::kChar) {
    return t.text.size() == 1 &&
           std::string_view("+-*=<>:").find(t.text[0]) != std::string_view::npos;
  }
  if (t.type != Tok::kCs) return false;
  if (t.text == "not") return true;
  const auto k = lookup(t.text);
  if (!k || !k->symbol) return false;
  SymbolKind kind = k->symbol->kind;
  return kind == SymbolKind::kBin || kind == SymbolKind::kRel || kind == SymbolKind::kLargeOp ||
         kind == SymbolKind::kIntegral;
}

// A named operator with limits, as TeX sets \lim: upright text in one operator element whose
// scripts go below and above in display style and beside in text style. The spacing after it
// comes from the function application that follows, as for \sin.
Atom operator_with_limits(std::string_view text) {
  Atom out;
  out.xml = "<mo movablelimits=\"true\" form=\"prefix\" lspace=\"0\" rspace=\"0\">";
  base::append_escaped_markup(out.xml, text);
  out.xml += "</mo>";
  out.kind = AtomKind::kOp;
  out.limits = Limits::kMovable;
  out.function = true;
  return out;
}

// The text of an operator name made only of ASCII letters, digits and thin spaces (arg\,min gives
// "arg" U+2009 "min"), or nothing for any other content.
std::optional<std::string> operator_text(const std::vector<Token>& tokens) {
  std::string text;
  for (const Token& t : tokens) {
    if (t.type == Tok::kSpace) continue;
    if (t.type == Tok::kChar && t.text.size() == 1 &&
        std::isalnum(static_cast<unsigned char>(t.text[0]))) {
      text += t.text;
    } else if (t.type == Tok::kCs && t.text == ",") {
      text += "\xE2\x80\x89";
    } else {
      return std::nullopt;
    }
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// Whether XML is one identifier of a bold alphabet (bold, bold italic, bold Greek, bold italic
// Greek), which the maths font carries in files of their own.
bool bold_letter(std::string_view xml) {
  if (!xml.starts_with("<mi>") || !xml.ends_with("</mi>")) return false;
  const std::string_view text = xml.substr(4, xml.size() - 9);
  if (text.empty() || valid_char_length(text) != text.size()) return false;
  const char32_t c = decode_char(text);
  return (c >= 0x1D400 && c <= 0x1D433) || (c >= 0x1D468 && c <= 0x1D49B) ||
         (c >= 0x1D6A8 && c <= 0x1D6E1) || (c >= 0x1D71C && c <= 0x1D755);
}

// Whether XML is one token element (an identifier, number or operator) of one character: what
// TeX takes as a character nucleus.
bool one_character(std::string_view xml) {
  if (xml.size() < 10 || xml[0] != '<' || xml[1] != 'm' ||
      (xml[2] != 'i' && xml[2] != 'n' && xml[2] != 'o')) {
    return false;
  }
  const std::size_t open = xml.find('>');
  const std::size_t close = xml.size() - 5;
  if (open == std::string_view::npos || open >= close || xml[close] != '<' ||
      xml[close + 1] != '/' || xml.compare(close + 2, 2, xml, 1, 2) != 0 || xml.back() != '>') {
    return false;
  }
  const std::string_view text = xml.substr(open + 1, close - open - 1);
  return !text.empty() && valid_char_length(text) == text.size();
}

// The arrows that an extensible pair of arrows (\xrightleftharpoons) stacks, upper first.
std::optional<std::pair<char32_t, char32_t>> arrow_pair(char32_t c) {
  switch (c) {
    case 0x21CC:  // rightwards harpoon over leftwards harpoon
      return std::pair{U'\u21C0', U'\u21BD'};
    case 0x21CB:  // leftwards harpoon over rightwards harpoon
      return std::pair{U'\u21BC', U'\u21C1'};
    case 0x21C4:  // rightwards arrow over leftwards arrow
      return std::pair{U'\u2192', U'\u2190'};
    default:
      return std::nullopt;
  }
}

// The least width of an extensible arrow's label, in its script size: the arrow, which Chromium
// stretches to its widest label whatever its minsize, is 1.75em of its own size at the least.
constexpr std::string_view kLeastLabel = "<mspace width=\"2.5em\"></mspace>";

// How Chromium stacks a label over an operator: at a fixed height over a stretched one (an arrow
// with a label), at a gap over the label's depth over one that keeps its size.
enum class LabelBase : bool { kStretched, kFixed };

// The start of the padding of label XML over an operator, lowered by LOWER em (of the label's
// size). Its depth is its ink's where the maths font's extents tell it (Chromium counts the font's
// whole descent, which stands a label without descenders too high); over a stretched operator,
// where Chromium does not count it, a label with descenders is lowered that much less.
std::string label_over(std::string_view xml, double lower, LabelBase base) {
  const auto extent = radicand_extent(xml);
  const double depth = extent ? std::max(0.0, extent->descent) : 0;
  std::string out = "<mpadded";
  if (extent) out += " depth=\"" + em(depth) + "\"";
  if (base == LabelBase::kStretched) lower -= depth;
  return out + " voffset=\"" + em(-lower) + "\">";
}

std::string delimiter_mo(std::string_view text, std::string_view attrs) {
  std::string out = "<mo";
  out += attrs;
  out += '>';
  base::append_escaped_markup(out, text);
  out += "</mo>";
  return out;
}
}  // namespace

namespace {

// Whether XML is a fraction of one line over another (scripts allowed).
bool fraction_of_lines(std::string_view x) {
  constexpr std::string_view kClose = "</mfrac>";
  if (!x.starts_with(kBarredFraction) || !x.ends_with(kClose)) return false;
  const std::string_view inside =
      x.substr(kBarredFraction.size(), x.size() - kBarredFraction.size() - kClose.size());
  return inside.find("<mfrac") == std::string_view::npos &&
         one_line_markup(inside, Scripts::kAllowed);
}

// Whether atoms make one line no taller than a parenthesis, as TeX would set delimiters around
// at their own size: see one_line_markup, without scripts; \middle delimiters aside.
bool one_line(const std::vector<Atom>& atoms) {
  for (const Atom& a : atoms) {
    if (a.middle) continue;
    if (fenced(a) || (a.kind == AtomKind::kOp && !a.function)) return false;
    if (!one_line_markup(a.xml, Scripts::kRefused)) return false;
  }
  return true;
}

// Whether an atom is a large operator in text style other than an integral (an inline \sum_i,
// \prod, \bigcup): its sign is the text-size glyph, no taller than a line with scripts, and its
// limits stand beside it as scripts, here of one line each. (An integral's sign is taller.)
bool text_style_operator(const Atom& a, bool display) {
  if (display || a.kind != AtomKind::kOp || a.function || a.integral) return false;
  std::string_view x = a.xml;
  for (std::string_view limits : {"<munderover>", "<munder>", "<mover>"}) {
    if (x.starts_with(limits)) {
      x.remove_prefix(limits.size());
      break;
    }
  }
  return one_line_markup(x, Scripts::kAllowed);
}

// What contents taller than one line ask of the delimiters around them at the least, in em: more
// than the smallest glyph of any delimiter.
constexpr double kTallerThanLine = 1.2;

// The text of a delimiter after \left, \right, \big and friends; empty for ".".
std::string_view read_delimiter(Parser& p, std::string_view command) {
  Token t = p.next_nonspace();
  if (t.type == Tok::kChar) {
    if (t.text == ".") return {};
    if (t.text == "<") return "\xE2\x9F\xA8";
    if (t.text == ">") return "\xE2\x9F\xA9";
    return t.text;
  }
  if (t.type == Tok::kCs) {
    if (const Symbol* s = find_math_symbol(t.text)) return s->text();
  }
  if (t.type == Tok::kEof) p.fail("missing delimiter after \\" + std::string(command));
  std::string what = t.type == Tok::kCs ? "\\" + std::string(t.text) : std::string(t.text);
  p.fail(what + " is not a delimiter (after \\" + std::string(command) + ")");
}

}  // namespace

bool one_line_markup(std::string_view x, Scripts scripts) {
  for (std::size_t at = x.find('<'); at != std::string_view::npos; at = x.find('<', at + 1)) {
    if (x[at + 1] == '/') continue;
    const std::size_t end = x.find('>', at);
    if (end == std::string_view::npos) return false;
    const std::string_view tag(x.data() + at + 1, end - at - 1);
    const std::string_view name = tag.substr(0, tag.find(' '));
    // A rule over or under a line (\overline) keeps it one line, as TeX sets delimiters around
    // it at their own size; its operator is the one stretched element allowed.
    const std::string_view rest = x.substr(end + 1);
    if (((name == "mover" || name == "munder") &&
         (tag.find("mathml-overline") != std::string_view::npos ||
          tag.find("mathml-underline") != std::string_view::npos)) ||
        (name == "mo" && (rest.starts_with("\xE2\x80\xBE</mo>") || rest.starts_with("_</mo>")))) {
      continue;
    }
    const bool token = name == "mrow" || name == "mi" || name == "mn" || name == "mo" ||
                       name == "mtext" || name == "mspace";
    // Scripts, and an accent over one character with the boxes that set a superscript on it.
    const bool script =
        name == "msub" || name == "msup" || name == "msubsup" ||
        (name == "mover" && tag.find("accent=\"true\"") != std::string_view::npos) ||
        name == "mphantom" || tag == "mpadded height=\"0\"" || tag == "mpadded width=\"0\"";
    if (!token && !(script && scripts == Scripts::kAllowed)) return false;
    if (tag.find("stretchy=\"true\"") != std::string_view::npos ||
        tag.find("largeop") != std::string_view::npos ||
        (name == "mspace" && (tag.find("height") != std::string_view::npos ||
                              tag.find("depth") != std::string_view::npos))) {
      return false;
    }
  }
  return true;
}

bool Parser::command(std::string_view name, Atom& out, std::vector<Atom>* list, unsigned stop) {
  const auto known = lookup(name);
  if (!known) return false;
  if (const Symbol* s = known->symbol) {
    out = symbol_atom(name == "dots" && dots_centred(*this) ? kCentredDots : s->text(),
                      static_cast<int>(s->kind));
    // TeX's ellipses are inner atoms: a thin space parts them from an ordinary atom beside them
    // and from punctuation after them, as in "x_1, \ldots, x_n".
    if (s->kind != SymbolKind::kText &&
        (out.symbol == "\xE2\x80\xA6" || out.symbol == "\xE2\x8B\xAF" ||
         out.symbol == "\xE2\x8B\xB1")) {
      out.kind = AtomKind::kInner;
    }
    // TeX's \vdots is a box 1.5em tall with its dots at the bottom, so a row of them in a matrix
    // stands further from its neighbours; the font's dots start 0.107em below the baseline.
    if (name == "vdots") {
      out.xml =
          "<mpadded height=\"1.5em\" depth=\"0\" voffset=\"0.107em\">" + out.xml + "</mpadded>";
    }
    return true;
  }
  if (const NamedOp* op = known->op) {
    if (op->limits) {
      out = operator_with_limits(op->text);
    } else {
      out.xml = "<mi>" + std::string(op->text) + "</mi>";
      out.kind = AtomKind::kOp;
      out.function = true;
    }
    return true;
  }
  if (const Accent* acc = known->accent) {
    std::string base = parse_arg_xml(name);
    if (acc->rule) {
      // TeX's rule over or under its contents: the line's operator stretched along them, which
      // every reader of the MathML gets; the theme draws it at the font's rule thickness and gap
      // (Chromium draws the stretched glyph as a hairline at the glyph's own height).
      const std::string rule =
          delimiter_mo(acc->mark, " stretchy=\"true\" lspace=\"0\" rspace=\"0\"");
      out.xml = acc->under ? "<munder accentunder=\"true\" class=\"mathml-underline\">" + base +
                                 rule + "</munder>"
                           : "<mover accent=\"true\" class=\"mathml-overline\">" + base + rule +
                                 "</mover>";
      return true;
    }
    // A combining mark has its ink left of its origin, so it gets no operator space that would
    // push it further; \vec's small arrow, which has no spacing form, is moved back over its base
    // by half its ink. An accent over one letter goes where the font sets it over that letter.
    std::string attrs = acc->brace      ? " stretchy=\"true\""
                        : acc->stretchy ? " stretchy=\"true\" lspace=\"0\" rspace=\"0\""
                        : name == "vec" ? " stretchy=\"false\" lspace=\"0\" rspace=\"0\""
                                        : " stretchy=\"false\"";
    if (!acc->stretchy && !acc->under) {
      const double shift = (name == "vec" ? 0.22 : 0) + accent_offset(base);
      if (shift != 0) attrs += " style=\"transform:translateX(" + em(shift) + ")\"";
    }
    std::string mark = delimiter_mo(acc->mark, attrs);
    if (acc->brace) {
      // A brace stands clear of its contents, as TeX's kern parts them; the theme sets the gap.
      out.xml =
          acc->under
              ? "<munder accentunder=\"true\" class=\"mathml-brace\">" + base + mark + "</munder>"
              : "<mover accent=\"true\" class=\"mathml-brace\">" + base + mark + "</mover>";
    } else if (acc->under) {
      out.xml = "<munder accentunder=\"true\">" + base + mark + "</munder>";
    } else {
      // Chromium stands an accent on the box of a bold letter from the bold files, which is
      // lower than its ink; the theme lifts it.
      out.char_accent = !acc->stretchy && one_character(base);
      out.xml = (!acc->stretchy && bold_letter(base)
                     ? "<mover accent=\"true\" class=\"mathml-bold-base\">"
                     : "<mover accent=\"true\">") +
                base + mark + "</mover>";
    }
    if (acc->brace) out.limits = Limits::kAlways;
    return true;
  }
  const CmdEntry* e = known->cmd;
  switch (e->cmd) {
    case Cmd::kFrac:
    case Cmd::kDfrac:
    case Cmd::kTfrac:
    case Cmd::kCfrac:
    case Cmd::kSfrac: {
      if (e->cmd == Cmd::kCfrac) read_raw_optional();
      const FractionStyle style = e->cmd == Cmd::kDfrac   ? FractionStyle::kDisplay
                                  : e->cmd == Cmd::kTfrac ? FractionStyle::kText
                                  : e->cmd == Cmd::kCfrac ? FractionStyle::kDisplayParts
                                                          : FractionStyle::kCurrent;
      std::string num = fraction_arg(name, style);
      std::string den = fraction_arg(name, style);
      // amsmath sets a strut in a continued fraction's numerator, so each level stands as far
      // below the last as a line of text: 0.85em above its baseline and 0.35em below.
      if (e->cmd == Cmd::kCfrac) {
        num = "<mrow><mspace height=\"0.85em\" depth=\"0.35em\"></mspace>" + num + "</mrow>";
      }
      out.xml = concat({kBarredFraction, num, den, "</mfrac>"});
      if (e->cmd == Cmd::kDfrac || e->cmd == Cmd::kCfrac) {
        out.xml = "<mstyle displaystyle=\"true\" scriptlevel=\"0\">" + out.xml + "</mstyle>";
      } else if (e->cmd == Cmd::kTfrac) {
        out.xml = "<mstyle displaystyle=\"false\" scriptlevel=\"0\">" + out.xml + "</mstyle>";
      }
      return true;
    }
    case Cmd::kBinom:
    case Cmd::kDbinom:
    case Cmd::kTbinom: {
      const FractionStyle style = e->cmd == Cmd::kDbinom   ? FractionStyle::kDisplay
                                  : e->cmd == Cmd::kTbinom ? FractionStyle::kText
                                                           : FractionStyle::kCurrent;
      std::string num = fraction_arg(name, style);
      std::string den = fraction_arg(name, style);
      const bool display = e->cmd == Cmd::kDbinom || (e->cmd == Cmd::kBinom && display_style());
      out.xml = delimited_fraction("(", "<mfrac linethickness=\"0\">" + num + den + "</mfrac>", ")",
                                   display);
      if (e->cmd == Cmd::kDbinom) {
        out.xml = "<mstyle displaystyle=\"true\" scriptlevel=\"0\">" + out.xml + "</mstyle>";
      } else if (e->cmd == Cmd::kTbinom) {
        out.xml = "<mstyle displaystyle=\"false\" scriptlevel=\"0\">" + out.xml + "</mstyle>";
      }
      return true;
    }
    case Cmd::kGenfrac: {
      std::string left = read_text_arg(name);
      std::string right = read_text_arg(name);
      std::string thick = read_text_arg(name);
      std::string style = read_text_arg(name);
      std::string num = fraction_part(parse_arg_xml(name));
      std::string den = fraction_part(parse_arg_xml(name));
      auto delim = [&](const std::string& d) -> std::string {
        if (d.empty() || d == ".") return {};
        if (d[0] == '\\') {
          const Symbol* s = find_math_symbol(std::string_view(d).substr(1));
          return s ? std::string(s->text()) : std::string();
        }
        return d;
      };
      std::string frac;
      if (thick.empty()) {
        frac = kBarredFraction;
      } else {
        std::vector<Token> toks;
        tokenize(thick, toks);
        frac = "<mfrac linethickness=\"" + em(dimension_em_of(toks, name)) + "\">";
      }
      frac += num + den + "</mfrac>";
      std::string l = delim(left), r = delim(right);
      if (!l.empty() || !r.empty()) {
        const bool display = style.empty() ? display_style() : style == "0";
        frac = delimited_fraction(l, std::move(frac), r, display);
      }
      static constexpr std::string_view kStyles[] = {
          "displaystyle=\"true\" scriptlevel=\"0\"", "displaystyle=\"false\" scriptlevel=\"0\"",
          "displaystyle=\"false\" scriptlevel=\"1\"", "displaystyle=\"false\" scriptlevel=\"2\""};
      if (style.size() == 1 && style[0] >= '0' && style[0] <= '3') {
        frac = "<mstyle " + std::string(kStyles[style[0] - '0']) + ">" + frac + "</mstyle>";
      }
      out.xml = std::move(frac);
      return true;
    }
    case Cmd::kSqrt: {
      std::optional<std::string> index = parse_optional_xml();
      std::string body = parse_arg_xml(name);
      // A root over one line (or over fractions, inline) takes its sign from a face that holds
      // only the sizes its contents need, so that its box ends near its rule (Chromium's would fit
      // the largest sign). Chromium hangs the sign from a rule set just above the contents, where
      // TeX centres the contents in the sign: contents of the smallest sign stand on a strut as
      // tall as a tall letter, which keeps the sign where the font draws it over x-height
      // contents, and a fraction in the larger sign on one that centres it there. An italic f's
      // tail hangs below the box Chromium lays the letter out in: contents with one stand on a
      // strut as deep as the tail, so that the sign covers it.
      // A root in a fraction's part, a script or a cell is in text style, as a root inline.
      const Display style = display_style() ? Display::kBlock : Display::kInline;
      const RootFit fit = one_line_markup(body, Scripts::kAllowed) || style == Display::kInline
                              ? root_fit(body, style)
                              : RootFit{};
      const RootSign sign = fit.sign;
      // The contents are one row whatever they hold: the theme draws the bar as that row's top
      // border, over its box, so that it has a whole number of pixels wherever it falls.
      if (fit.strut > 0 || fit.depth > 0) {
        std::string strut = "<mspace";
        if (fit.strut > 0) strut += " height=\"" + em(fit.strut) + "\"";
        if (fit.depth > 0) strut += " depth=\"" + em(fit.depth) + "\"";
        body = "<mrow>" + strut + "></mspace>" + body + "</mrow>";
      } else if (!body.starts_with("<mrow")) {
        body = "<mrow>" + body + "</mrow>";
      }
      const std::string_view cls = sign == RootSign::kSmallest && fit.flush
                                       ? " class=\"mathml-short-root mathml-flush-root\""
                                   : sign == RootSign::kSmallest    ? " class=\"mathml-short-root\""
                                   : sign == RootSign::kTwoSmallest ? " class=\"mathml-line-root\""
                                                                    : "";
      // Chromium sets an index root's contents by their box, without the margin the theme gives
      // them under the bar, but a row's children by theirs: the contents of one stand in a row.
      if (index) body = "<mrow>" + body + "</mrow>";
      const std::string open = std::string(index ? "<mroot" : "<msqrt") + std::string(cls) + ">";
      out.xml = std::string(open) + body + (index ? *index + "</mroot>" : "</msqrt>");
      return true;
    }
    case Cmd::kLeft: {
      DepthGuard guard(*this);
      std::string_view open = read_delimiter(*this, "left");
      std::vector<Atom> inner = parse_list(kStopRight);
      Token t = next_nonspace();
      if (t.type != Tok::kCs || t.text != "right") fail("missing \\right after \\left");
      std::string_view close = read_delimiter(*this, "right");
      // Around one line TeX sets the delimiters at their own size; Chromium draws them so only
      // unstretched, as a stretched one takes the width of its widest size, which leaves a gap.
      const bool stretch = !one_line(inner);
      // Around one line with scripts, Chromium draws the first size of the delimiter or the next
      // (the line stands at most 1.3em tall about the axis); around such a line with fractions
      // of one line over another, the fourth size to the sixth in display style, the third in
      // text style (the parts are at script size). The box takes the width of the first, third
      // or fifth size, the ink of the next size up stays in it.
      double height = 1.1;
      const double fraction_height = display_style() ? 2.1 : 1.4;
      const bool known = stretch && std::all_of(inner.begin(), inner.end(), [&](const Atom& a) {
                           if (a.middle) return true;
                           if (fraction_of_lines(a.xml)) {
                             height = fraction_height;
                             return true;
                           }
                           return text_style_operator(a, display_style()) ||
                                  (!fenced(a) && !(a.kind == AtomKind::kOp && !a.function) &&
                                   one_line_markup(a.xml, Scripts::kAllowed));
                         });
      // Contents taller than one line ask more of a delimiter than its smallest glyph.
      auto box = [&](std::string_view text, Facing side) {
        return known     ? drawn_box_style(text, height, side)
               : stretch ? drawn_box_style(text, kTallerThanLine, side, Reach::kAtLeast)
                         : std::string();
      };
      auto fence = [&](std::string_view text, std::string_view form) {
        std::string attrs = " fence=\"true\" form=\"" + std::string(form) + "\"";
        attrs += stretch ? " stretchy=\"true\" symmetric=\"true\"" : " stretchy=\"false\"";
        attrs += box(text, form == "prefix" ? Facing::kOpening : Facing::kClosing);
        return delimiter_mo(text, attrs);
      };
      if (!close.empty()) push_italic_correction(inner);
      std::string content;
      for (Atom& a : inner) {
        if (a.middle && !stretch) set_attribute(a.xml, 0, "stretchy", "false");
        if (a.middle && stretch) {
          // A stretched \middle is boxed as the delimiters beside it are.
          const std::size_t end = a.xml.find('>'), close = a.xml.rfind('<');
          a.xml.insert(end, box(std::string(a.xml, end + 1, close - end - 1), Facing::kNeither));
        }
        content += a.xml;
      }
      std::string xml = "<mrow>";
      if (!open.empty()) xml += fence(open, "prefix");
      xml += content;
      if (!close.empty()) xml += fence(close, "postfix");
      xml += "</mrow>";
      out.xml = std::move(xml);
      out.kind = AtomKind::kInner;
      return true;
    }
    case Cmd::kMiddle: {
      std::string_view d = read_delimiter(*this, "middle");
      out.xml = delimiter_mo(d,
                             " fence=\"true\" form=\"infix\" stretchy=\"true\" symmetric=\"true\" "
                             "lspace=\"0.05em\" rspace=\"0.05em\"");
      out.kind = AtomKind::kRel;
      out.middle = true;
      return true;
    }
    case Cmd::kBig: {
      const int level = e->arg / 10 - 1;
      std::string_view d = read_delimiter(*this, name);
      const double height = big_delimiter_height(level, d);
      const std::string size = em(height);
      int side = e->arg % 10;
      std::string attrs = " fence=\"false\" stretchy=\"true\" symmetric=\"true\" minsize=\"" +
                          size + "\" maxsize=\"" + size + "\"";
      if (side == 1) attrs += " form=\"prefix\"";
      if (side == 2) attrs += " form=\"postfix\"";
      // \big| and friends are ordinary symbols: no space, where Chromium's dictionary would give
      // an infix bar a relation's.
      if (side == 0) attrs += " lspace=\"0\" rspace=\"0\"";
      // TeX boxes \big( as it boxes \bigl(: only the atom's class differs.
      attrs += drawn_box_style(d, height,
                               side == 1   ? Facing::kOpening
                               : side == 2 ? Facing::kClosing
                               : side == 0 ? shape_facing(d)
                                           : Facing::kNeither);
      out.xml = d.empty() ? "<mrow></mrow>" : delimiter_mo(d, attrs);
      out.kind = side == 1   ? AtomKind::kOpen
                 : side == 2 ? AtomKind::kClose
                 : side == 3 ? AtomKind::kRel
                             : AtomKind::kOrd;
      return true;
    }
    case Cmd::kBegin:
      out = environment();
      return true;
    case Cmd::kFont: {
      Font saved = font_;
      font_ = e->arg == kBoldSymbol ? Font::kBoldSymbol : static_cast<Font>(e->arg);
      out = parse_arg(name);
      font_ = saved;
      return true;
    }
    case Cmd::kOldFont: {
      Font saved = font_;
      font_ = static_cast<Font>(e->arg);
      if (list) {
        std::vector<Atom> rest = parse_list(stop);
        out.xml = assemble(rest);
      } else {
        out.elements = 0;
      }
      font_ = saved;
      return true;
    }
    case Cmd::kText:
      out.xml = parse_text_group(static_cast<Font>(e->arg));
      return true;
    case Cmd::kOperatorname: {
      bool star = false;
      if (Token t = peek(); t.type == Tok::kChar && t.text == "*") {
        next();
        star = true;
      }
      if (star) {
        // A plain name (arg\,min) becomes one operator, set exactly like \lim.
        std::vector<Token> arg = read_raw_arg(name);
        if (std::optional<std::string> text = operator_text(arg)) {
          out = operator_with_limits(*text);
          return true;
        }
        arg.insert(arg.begin(), Token{Tok::kBegin, "{"});
        arg.push_back(Token{Tok::kEnd, "}"});
        push_all(arg);
      }
      Font saved = font_;
      font_ = Font::kRoman;
      std::string xml = parse_arg_xml(name);
      font_ = saved;
      out.kind = AtomKind::kOp;
      out.function = true;
      out.xml = std::move(xml);
      if (star) out.limits = display_limits(out.xml);
      return true;
    }
    case Cmd::kMathClass: {
      auto kind = static_cast<AtomKind>(e->arg);
      Atom inner = parse_arg(name);
      out.kind = kind;
      out.xml = inner.xml;
      if (kind == AtomKind::kOrd) {
        make_ord(out);
        return true;
      }
      if (kind == AtomKind::kOp) {
        std::string mo = as_operator(inner.xml, "<mo movablelimits=\"true\" form=\"prefix\">");
        if (!mo.empty()) out.xml = mo;
        out.limits = display_limits(out.xml);
        if (inner.kind == AtomKind::kOp) out.limits = inner.limits;
      } else if (kind == AtomKind::kBin || kind == AtomKind::kRel) {
        std::string_view spaces = kind == AtomKind::kBin
                                      ? "<mo lspace=\"0.2222em\" rspace=\"0.2222em\">"
                                      : "<mo lspace=\"0.2778em\" rspace=\"0.2778em\">";
        std::string mo = as_operator(inner.xml, spaces);
        if (!mo.empty()) {
          out.xml = mo;
        } else if (inner.symbol.empty()) {
          double w = kind == AtomKind::kBin ? 0.2222 : 0.2778;
          out.xml = "<mrow>" + mspace(w) + inner.xml + mspace(w) + "</mrow>";
        }
      }
      return true;
    }
    case Cmd::kXArrow:
    case Cmd::kXEquilibrium: {
      // Labels are set in script style: no relation spaces inside them.
      ++script_depth_;
      std::optional<std::string> below = parse_optional_xml();
      std::string above = parse_arg_xml(name);
      --script_depth_;
      std::string arrow;
      append_in_font(static_cast<char32_t>(e->arg), Font::kNone, arrow);
      std::string mo = "<mo stretchy=\"true\" minsize=\"1.75em\">" + arrow + "</mo>";
      // Half an em beside the labels, so the arrow, which stretches to the widest, reaches past
      // them. Chromium stands the label above as far off as the font's stacks of stretched glyphs
      // ask: it is lowered to sit as close as amsmath sets it (about 0.1em over the arrow's ink),
      // its depth not counted; the one below is raised a little.
      // Chromium stretches the arrow to the widest label but ignores its minsize: a label is at
      // least 2.5em of its script size wide (1.75em of the arrow's), centred over an empty space
      // as wide.
      // A label left empty is only the least width: no rows a screen reader would announce as
      // an empty script.
      auto pad = [](const std::string& x) {
        if (x.empty() || x == "<mrow></mrow>") return std::string(kLeastLabel);
        return "<munder accentunder=\"true\"><mrow><mspace width=\"0.5em\"></mspace>" + x +
               "<mspace width=\"0.5em\"></mspace></mrow>" + std::string(kLeastLabel) + "</munder>";
      };
      const bool no_above = pad(above) == kLeastLabel;
      const bool no_below = !below || pad(*below) == kLeastLabel;
      std::string over = label_over(above, 1.05, LabelBase::kStretched) + pad(above) + "</mpadded>";
      if (const auto pair = arrow_pair(static_cast<char32_t>(e->arg))) {
        // A pair of arrows or harpoons, as amsmath and mathtools stack them: the maths font draws
        // the pair's own character at one width only, the single arrows at any. Each label goes
        // with its arrow, and the pair stretches to the wider of the two (Chromium stretches
        // operators with labels that share a stack to the widest), the lower one right under the
        // upper. A reader hears the pair's own character, drawn in no colour and taking no room,
        // and the labels; the two drawn arrows are hidden from it, as is an arrow and label
        // pair with nothing to read.
        const std::string hidden = " aria-hidden=\"true\"";
        std::string top, bottom;
        append_in_font(pair->first, Font::kNone, top);
        append_in_font(pair->second, Font::kNone, bottom);
        // The labels stand off the pair's barbs, which reach beyond its shafts: the one below
        // as far under the lower barb as a label over a single arrow stands over its head, the
        // one above as near the upper barb.
        over = label_over(above, 1.2, LabelBase::kStretched) + pad(above) + "</mpadded>";
        // An equilibrium that lies to one side draws the other side's arrow short: the glyph at
        // its own width, centred under the long one, its label still under it.
        const std::string lower_stretch =
            e->cmd == Cmd::kXEquilibrium ? " stretchy=\"false\"" : " stretchy=\"true\"";
        // Without a label below, a lower arrow that stretches stands alone, stretched with the
        // stack: no empty label under it deepens the pair by a limit's gap, which would open the
        // line of an inline pair. A short one keeps the least label's width under it, as the
        // stack stretches to its widest part that does not stretch.
        const bool alone = no_below && e->cmd != Cmd::kXEquilibrium;
        const std::string lower =
            alone ? "<mo" + lower_stretch + (no_above ? "" : hidden) + ">" + bottom + "</mo>"
                  : "<munder" + std::string(no_below && !no_above ? hidden : "") + "><mo" +
                        lower_stretch + (no_below ? "" : hidden) + ">" + bottom + "</mo>" +
                        (no_below ? pad("")
                                  : "<mpadded voffset=\"-0.08em\">" + pad(*below) + "</mpadded>") +
                        "</munder>";
        out.xml =
            "<mrow><mpadded width=\"0\" height=\"0\" depth=\"0\"><mo mathcolor=\"transparent\" "
            "lspace=\"0\" rspace=\"0\">" +
            arrow + "</mo></mpadded><munder accentunder=\"true\" class=\"mathml-arrow-pair\"" +
            (no_above && no_below ? hidden : "") + "><mover" +
            (no_above && !no_below ? hidden : "") + "><mo stretchy=\"true\"" +
            (no_above ? "" : hidden) + ">" + top + "</mo>" + over + "</mover>" + lower +
            "</munder></mrow>";
      } else if (below) {
        // Chromium sets the label above higher over an arrow that has one below too.
        std::string under = "<mpadded voffset=\"0.1em\">" + pad(*below) + "</mpadded>";
        if (no_below) set_attribute(under, 0, "aria-hidden", "true");
        over = label_over(above, 1.15, LabelBase::kStretched) + pad(above) + "</mpadded>";
        if (no_above) set_attribute(over, 0, "aria-hidden", "true");
        out.xml = "<munderover>" + mo + under + over + "</munderover>";
      } else {
        if (no_above) set_attribute(over, 0, "aria-hidden", "true");
        out.xml = "<mover>" + mo + over + "</mover>";
      }
      out.kind = AtomKind::kRel;
      return true;
    }
    case Cmd::kOverset:
    case Cmd::kUnderset:
    case Cmd::kStackrel: {
      // The label is set in script style, as TeX sets limits: no relation spaces inside it.
      ++script_depth_;
      std::string script = parse_arg_xml(name);
      --script_depth_;
      Atom base = parse_arg(name);
      std::string b = base.xml;
      if (e->cmd == Cmd::kStackrel) {
        std::string mo = as_operator(b, "<mo>");
        if (!mo.empty()) b = mo;
      }
      out.kind = e->cmd == Cmd::kStackrel ? AtomKind::kRel : base.kind;
      // Chromium stretches an operator under a label (an arrow) and then stands the label as far
      // off as the font's stacks of stretched glyphs ask, 0.3-0.8em: the operator keeps its size.
      // Chromium stands a label above 0.25em over the ink of a letter, a relation or an arrow
      // alike; lowered by 0.14em of its size, its ink stands about 0.15em over the symbol's, as
      // TeX's limit gap sets it, neither on the symbol nor floating.
      const bool one_mo = b.starts_with("<mo") && b.find("<", 1) == b.size() - 5;
      if (one_mo) {
        set_attribute(b, 0, "stretchy", "false");
        set_attribute(b, 0, "lspace", "0");
        set_attribute(b, 0, "rspace", "0");
      }
      out.xml = e->cmd == Cmd::kUnderset
                    ? "<munder>" + b + script + "</munder>"
                    : "<mover>" + b + label_over(script, 0.14, LabelBase::kFixed) + script +
                          "</mpadded></mover>";
      // Chromium gives an operator with a label none of the operator's space: a relation or a
      // binary operator takes TeX's around the whole, none in scripts.
      if (one_mo && script_depth_ == 0 &&
          (out.kind == AtomKind::kRel || out.kind == AtomKind::kBin)) {
        const double space = out.kind == AtomKind::kRel ? 0.2778 : 0.2222;
        out.xml = "<mrow>" + mspace(space) + out.xml + mspace(space) + "</mrow>";
      }
      return true;
    }
    case Cmd::kSpace:
      if (e->arg == 0) {
        out.xml = "<mtext>\xC2\xA0</mtext>";
      } else {
        out.xml = mspace(e->arg / 18.0);
      }
      return true;
    case Cmd::kKern: {
      double w = parse_dimension_em(name);
      out.xml = mspace(w);
      return true;
    }
    case Cmd::kHspace: {
      if (Token t = peek(); t.type == Tok::kChar && t.text == "*") next();
      std::string text = read_text_arg(name);
      std::vector<Token> toks;
      tokenize(text, toks);
      out.xml = mspace(dimension_em_of(toks, name));
      return true;
    }
    case Cmd::kStyle: {
      static constexpr std::string_view kStyles[] = {
          "<mstyle displaystyle=\"true\" scriptlevel=\"0\">",
          "<mstyle displaystyle=\"false\" scriptlevel=\"0\">",
          "<mstyle displaystyle=\"false\" scriptlevel=\"1\">",
          "<mstyle displaystyle=\"false\" scriptlevel=\"2\">"};
      if (!list) {
        out.elements = 0;
        return true;
      }
      // \scriptstyle and \scriptscriptstyle set what follows as a script.
      if (e->arg >= 2) ++script_depth_;
      std::vector<Atom> rest = in_style(e->arg != 0, [&] { return parse_list(stop); });
      if (e->arg >= 2) --script_depth_;
      out.xml = std::string(kStyles[e->arg]) + assemble(rest) + "</mstyle>";
      return true;
    }
    case Cmd::kSize: {
      if (!list) {
        out.elements = 0;
        return true;
      }
      std::vector<Atom> rest = parse_list(stop);
      out.xml = "<mstyle mathsize=\"" + em(e->arg / 1000.0) + "\">" + assemble(rest) + "</mstyle>";
      return true;
    }
    case Cmd::kColor: {
      std::string color = read_color(name);
      if (!list) {
        out.elements = 0;
        return true;
      }
      std::vector<Atom> rest = parse_list(stop);
      out.xml = "<mstyle mathcolor=\"" + color + "\">" + assemble(rest) + "</mstyle>";
      return true;
    }
    case Cmd::kTextColor: {
      std::string color = read_color(name);
      Atom inner = parse_arg(name);
      out.xml = "<mstyle mathcolor=\"" + color + "\">" + inner.xml + "</mstyle>";
      out.kind = inner.kind;
      return true;
    }
    case Cmd::kColorBox:
    case Cmd::kFColorBox: {
      std::string frame = e->cmd == Cmd::kFColorBox ? read_color(name) : std::string();
      std::string color = read_color(name);
      std::string text = parse_text_group(Font::kNone);
      out.xml = "<mrow mathbackground=\"" + color + "\" style=\"padding:0.1em 0.3em";
      if (!frame.empty()) out.xml += ";border:0.06em solid " + frame;
      out.xml += "\">" + text + "</mrow>";
      return true;
    }
    case Cmd::kDefineColor:
      read_raw_arg(name);
      read_raw_arg(name);
      read_raw_arg(name);
      out.elements = 0;
      return true;
    case Cmd::kBoxed:
    case Cmd::kFbox: {
      std::string inner =
          e->cmd == Cmd::kBoxed ? parse_arg_xml(name) : parse_text_group(Font::kNone);
      out.xml = "<mrow style=\"border:0.06em solid;padding:0.2em 0.3em\">" + inner + "</mrow>";
      return true;
    }
    case Cmd::kEnclose: {
      static constexpr std::string_view kNotations[] = {
          "updiagonalstrike", "downdiagonalstrike", "updiagonalstrike downdiagonalstrike",
          "horizontalstrike", "phasorangle",        "actuarial",
          "longdiv"};
      std::string inner = parse_arg_xml(name);
      out.xml = "<menclose notation=\"" + std::string(kNotations[e->arg]) + "\"" +
                std::string(strike_style(e->arg)) + ">" + inner + "</menclose>";
      return true;
    }
    case Cmd::kCancelTo: {
      std::string to = parse_arg_xml(name);
      std::string inner = parse_arg_xml(name);
      out.xml = "<msup><menclose notation=\"updiagonalstrike updiagonalarrow\"" +
                std::string(strike_style(0)) + ">" + inner + "</menclose>" + to + "</msup>";
      return true;
    }
    case Cmd::kPhantom:
      out.xml = "<mphantom>" + parse_arg_xml(name) + "</mphantom>";
      return true;
    case Cmd::kHPhantom:
      out.xml = "<mpadded height=\"0\" depth=\"0\"><mphantom>" + parse_arg_xml(name) +
                "</mphantom></mpadded>";
      return true;
    case Cmd::kVPhantom:
      out.xml = "<mpadded width=\"0\"><mphantom>" + parse_arg_xml(name) + "</mphantom></mpadded>";
      return true;
    case Cmd::kSmash: {
      std::string which;
      if (auto opt = read_raw_optional()) {
        for (const Token& t : *opt) which += t.text;
      }
      std::string attrs = which == "t"   ? " height=\"0\""
                          : which == "b" ? " depth=\"0\""
                                         : " height=\"0\" depth=\"0\"";
      out.xml = "<mpadded" + attrs + ">" + parse_arg_xml(name) + "</mpadded>";
      return true;
    }
    case Cmd::kLap: {
      std::string inner = e->arg >= 10 ? parse_text_group(Font::kNone) : parse_arg_xml(name);
      int side = e->arg % 10;
      // Zero width; the content is shifted left by all or half of its own width.
      if (side == 0) {
        out.xml = "<mpadded width=\"0\">" + inner + "</mpadded>";
      } else {
        out.xml = std::string("<mpadded width=\"0\"><mrow style=\"transform:translateX(") +
                  (side == 1 ? "-100%" : "-50%") + ")\">" + inner + "</mrow></mpadded>";
      }
      return true;
    }
    case Cmd::kRaisebox: {
      std::string dim = read_dimension(name);
      std::string inner = e->arg == 1 ? parse_arg_xml(name) : parse_text_group(Font::kNone);
      out.xml = "<mpadded voffset=\"" + dim + "\">" + inner + "</mpadded>";
      return true;
    }
    case Cmd::kRaise: {
      double d = parse_dimension_em(name) * e->arg;
      Atom inner = parse_arg(name);
      out.xml = "<mpadded voffset=\"" + em(d) + "\">" + inner.xml + "</mpadded>";
      return true;
    }
    case Cmd::kRule: {
      std::optional<std::vector<Token>> shift = read_raw_optional();
      auto dim_of = [&](const std::vector<Token>& toks) { return em(dimension_em_of(toks, name)); };
      std::string w = dim_of(read_raw_arg(name));
      std::string h = dim_of(read_raw_arg(name));
      out.xml = "<mspace width=\"" + w + "\" height=\"" + h +
                "\" mathbackground=\"currentColor\"></mspace>";
      if (shift) out.xml = "<mpadded voffset=\"" + dim_of(*shift) + "\">" + out.xml + "</mpadded>";
      return true;
    }
    case Cmd::kNot: {
      Token t = next_nonspace();
      std::string_view text;
      if (t.type == Tok::kChar) {
        if (t.text == "=")
          text = "\xE2\x89\xA0";
        else if (t.text == "<")
          text = "\xE2\x89\xAE";
        else if (t.text == ">")
          text = "\xE2\x89\xAF";
      } else if (t.type == Tok::kCs) {
        text = find_negation(t.text);
      }
      if (!text.empty()) {
        out = symbol_atom(text, static_cast<int>(SymbolKind::kRel));
        return true;
      }
      std::string_view base;
      if (t.type == Tok::kChar) {
        base = t.text;
      } else if (t.type == Tok::kCs) {
        if (const Symbol* s = find_math_symbol(t.text)) base = s->text();
      }
      if (base.empty()) {
        push(t);
        out.xml = "<mpadded width=\"0\"><mo>\xE2\xA7\xB8</mo></mpadded>";
        out.kind = AtomKind::kRel;
        return true;
      }
      out = symbol_atom(std::string(base) + "\xCC\xB8", static_cast<int>(SymbolKind::kRel));
      out.xml = "<mo>";
      base::append_escaped_markup(out.xml, base);
      out.xml += "\xCC\xB8</mo>";
      out.symbol = {};
      return true;
    }
    case Cmd::kTag: {
      bool star = false;
      if (Token t = peek(); t.type == Tok::kChar && t.text == "*") {
        next();
        star = true;
      }
      std::string label = parse_text_group(Font::kNone);
      // LaTeX sets a tag as text, between plain parentheses (\tag* without them): one run of
      // text where the label is one.
      constexpr std::string_view kText = "<mtext>", kEnd = "</mtext>";
      if (star) {
        tag_ = std::move(label);
      } else if (label.starts_with(kText) &&
                 label.find('<', kText.size()) + kEnd.size() == label.size()) {
        const std::string_view text =
            std::string_view(label).substr(kText.size(), label.size() - kText.size() - kEnd.size());
        tag_ = concat({"<mtext>(", text, ")</mtext>"});
      } else {
        tag_ = concat({"<mrow><mtext>(</mtext>", label, "<mtext>)</mtext></mrow>"});
      }
      out.elements = 0;
      return true;
    }
    case Cmd::kNoOp:
    case Cmd::kLimitsAlone:
      out.elements = 0;
      return true;
    case Cmd::kPenalty:
      // No element: it marks the atom before it (see parse_list).
      out.elements = 0;
      out.break_after = static_cast<BreakAfter>(e->arg);
      return true;
    case Cmd::kLabelLike:
      read_raw_arg(name);
      out.elements = 0;
      return true;
    case Cmd::kRef: {
      std::string label = read_text_arg(name);
      out.xml = "<mtext>";
      if (e->arg == 1) out.xml += "(";
      base::append_escaped_markup(out.xml, label);
      if (e->arg == 1) out.xml += ")";
      out.xml += "</mtext>";
      return true;
    }
    case Cmd::kDefine:
      define(name);
      out.elements = 0;
      return true;
    case Cmd::kChar: {
      std::string digits;
      int base = 10;
      Token t = next_nonspace();
      if (t.type == Tok::kChar && t.text == "\"")
        base = 16;
      else if (t.type == Tok::kChar && t.text == "'")
        base = 8;
      else
        push(t);
      for (;;) {
        Token d = next();
        if (d.type == Tok::kChar && d.text.size() == 1 &&
            std::isxdigit(static_cast<unsigned char>(d.text[0])) && digits.size() < 8) {
          digits += d.text;
          continue;
        }
        push(d);
        break;
      }
      long cp = digits.empty() ? -1 : std::strtol(digits.c_str(), nullptr, base);
      std::string ch;
      if (cp > 0 && cp <= 0x10FFFF) base::append_utf8(ch, static_cast<char32_t>(cp));
      if (ch.empty() || valid_char_length(ch) != ch.size())
        fail("invalid character code in \\char");
      out = char_atom(ch, false);
      return true;
    }
    case Cmd::kMathchoice: {
      std::vector<Token> choices[4];
      for (auto& c : choices) c = read_raw_arg(name);
      std::vector<Token> chosen = choices[display_ == Display::kBlock ? 0 : 1];
      chosen.insert(chosen.begin(), Token{Tok::kBegin, "{"});
      chosen.push_back(Token{Tok::kEnd, "}"});
      push_all(chosen);
      out = parse_arg(name);
      return true;
    }
    case Cmd::kVerb: {
      Token t = next_raw();
      out.xml = "<mtext>";
      std::string_view s = t.text;
      for (std::size_t i = 0; i < s.size();) {
        std::size_t len = valid_char_length(s.substr(i));
        if (len == 0) {
          out.xml += "\xEF\xBF\xBD";
          ++i;
          continue;
        }
        std::string_view ch = s.substr(i, len);
        if (ch == " ")
          out.xml += "\xC2\xA0";
        else if (len == 1 && std::isalnum(static_cast<unsigned char>(ch[0])))
          append_in_font(static_cast<unsigned char>(ch[0]), Font::kMonospace, out.xml);
        else
          base::append_escaped_markup(out.xml, ch);
        i += len;
      }
      out.xml += "</mtext>";
      return true;
    }
    case Cmd::kSubstack: {
      Token t = next_nonspace();
      if (t.type != Tok::kBegin) fail("missing { after \\substack");
      std::string rows;
      for (;;) {
        std::vector<Atom> cell = parse_list(kStopCell);
        // Chromium pads a cell by half an ex above and below, which TeX's rows of limits lack.
        rows += "<mtr><mtd style=\"padding:0\">" + assemble(cell) + "</mtd></mtr>";
        Token end = next_nonspace();
        if (end.type == Tok::kEnd) break;
        if (end.type == Tok::kCs && (end.text == "\\" || end.text == "cr")) continue;
        fail("unexpected token in \\substack");
      }
      out.xml = "<mstyle scriptlevel=\"1\"><mtable rowspacing=\"0\">" + rows + "</mtable></mstyle>";
      return true;
    }
    case Cmd::kSideset: {
      auto scripts = [&](std::string& sub, std::string& sup) {
        Token t = next_nonspace();
        if (t.type != Tok::kBegin) fail("missing { after \\sideset");
        sub = sup = "<mrow></mrow>";
        for (;;) {
          Token s = next_nonspace();
          if (s.type == Tok::kEnd) break;
          if (s.type == Tok::kSup)
            sup = parse_arg_xml(name);
          else if (s.type == Tok::kSub)
            sub = parse_arg_xml(name);
          else if (s.type == Tok::kChar && s.text == "'")
            sup = "<mo>\xE2\x80\xB2</mo>";
          else
            fail("\\sideset takes only scripts");
        }
      };
      std::string lsub, lsup, rsub, rsup;
      scripts(lsub, lsup);
      scripts(rsub, rsup);
      Atom base = parse_arg(name);
      out.xml = "<mmultiscripts>" + base.xml + rsub + rsup + "<mprescripts></mprescripts>" + lsub +
                lsup + "</mmultiscripts>";
      out.kind = base.kind;
      out.limits = base.limits == Limits::kBeside ? Limits::kBeside : Limits::kAlways;
      return true;
    }
    case Cmd::kPrescript: {
      std::string sup = parse_arg_xml(name);
      std::string sub = parse_arg_xml(name);
      std::string base = parse_arg_xml(name);
      out.xml =
          "<mmultiscripts>" + base + "<mprescripts></mprescripts>" + sub + sup + "</mmultiscripts>";
      return true;
    }
    case Cmd::kHtml:
    case Cmd::kHref:
      // The link or attribute is dropped on purpose: a formula must not carry markup that the
      // page's own sanitising would have to vet. The content is kept.
      read_raw_arg(name);
      out = parse_arg(name);
      return true;
    case Cmd::kUrl: {
      out.xml = "<mtext>";
      base::append_escaped_markup(out.xml, read_text_arg(name));
      out.xml += "</mtext>";
      return true;
    }
    case Cmd::kReflect:
      out.xml = "<mrow style=\"transform:scaleX(-1)\">" + parse_text_group(Font::kNone) + "</mrow>";
      return true;
    case Cmd::kPlainMatrix: {
      // Plain TeX's \matrix{a & b \cr c & d} is the matrix environment.
      std::vector<Token> body = read_raw_arg(name);
      std::vector<Token> tokens;
      tokenize(e->arg ? "{\\begin{pmatrix}" : "{\\begin{matrix}", tokens);
      tokens.insert(tokens.end(), body.begin(), body.end());
      tokenize(e->arg ? "\\end{pmatrix}}" : "\\end{matrix}}", tokens);
      push_all(tokens);
      out = parse_arg(name);
      return true;
    }
    case Cmd::kTextCommand: {
      // A text-mode command used in maths: run it in a text group of its own.
      std::vector<Token> arg = read_raw_arg(name);
      push(Token{Tok::kEnd, "}"});
      push(Token{Tok::kEnd, "}"});
      push_all(arg);
      push(Token{Tok::kBegin, "{"});
      push(Token{Tok::kCs, e->name});
      out.xml = text_from_tokens(Font::kNone, true);
      return true;
    }
    case Cmd::kChemistry: {
      std::string source;
      for (const Token& t : read_raw_arg(name)) {
        if (t.type == Tok::kCs) source += '\\';
        if (t.type == Tok::kParam) source += '#';
        source += t.text;
        // The tokenizer dropped the blanks after a control word; words need one back.
        if (t.type == Tok::kCs && t.text.size() > 1) source += ' ';
      }
      const std::string& tex = *scratch_.emplace_back(
          std::make_unique<std::string>(e->arg == 0 ? ce_to_tex(source) : pu_to_tex(source)));
      std::vector<Token> tokens{{Tok::kBegin, "{"}};
      tokenize(tex, tokens);
      tokens.push_back({Tok::kEnd, "}"});
      push_all(tokens);
      out = parse_arg(name);
      return true;
    }
    case Cmd::kVcenter:
      out = parse_arg(name);
      return true;
  }
  return false;
}

}  // namespace vorb::mathml

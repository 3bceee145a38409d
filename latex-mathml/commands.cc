#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "latex-mathml/mhchem.h"
#include "latex-mathml/name_index.h"
#include "latex-mathml/parser.h"
#include "latex-mathml/symbols.h"

namespace vorb::mathml {
namespace {

enum class Cmd {
  kFrac, kDfrac, kTfrac, kCfrac, kGenfrac, kBinom, kDbinom, kTbinom, kSfrac,
  kSqrt, kLeft, kMiddle, kBig, kBegin, kFont, kOldFont, kText, kOperatorname, kNamedOp,
  kNamedLimOp, kMathClass, kAccent, kUnderAccent, kXArrow, kOverset, kUnderset, kStackrel,
  kSpace, kKern, kHspace, kStyle, kSize, kColor, kTextColor, kColorBox, kFColorBox, kDefineColor,
  kBoxed, kFbox, kEnclose, kCancelTo, kPhantom, kHPhantom, kVPhantom, kSmash, kLap, kRaisebox,
  kRaise, kRule, kNot, kTag, kNoOp, kLabelLike, kRef, kDefine, kChar, kMathchoice, kVerb,
  kReflect, kTextCommand, kChemistry, kSubstack, kSideset, kPrescript, kHtml, kHref, kUrl, kVcenter, kLimitsAlone, kDots,
};

struct CmdEntry {
  std::string_view name;
  Cmd cmd;
  int arg;  // command-specific parameter
};

// Font codes for kFont/kOldFont/kText.
constexpr int F(Font f) { return static_cast<int>(f); }
constexpr int kBoldSymbol = 100;

constexpr CmdEntry kCommands[] = {
    {"frac", Cmd::kFrac, 0}, {"dfrac", Cmd::kDfrac, 0}, {"tfrac", Cmd::kTfrac, 0},
    {"cfrac", Cmd::kCfrac, 0}, {"genfrac", Cmd::kGenfrac, 0}, {"binom", Cmd::kBinom, 0},
    {"dbinom", Cmd::kDbinom, 0}, {"tbinom", Cmd::kTbinom, 0}, {"sfrac", Cmd::kSfrac, 0},
    {"sqrt", Cmd::kSqrt, 0}, {"left", Cmd::kLeft, 0}, {"middle", Cmd::kMiddle, 0},
    {"big", Cmd::kBig, 10}, {"bigl", Cmd::kBig, 11}, {"bigr", Cmd::kBig, 12}, {"bigm", Cmd::kBig, 13},
    {"Big", Cmd::kBig, 20}, {"Bigl", Cmd::kBig, 21}, {"Bigr", Cmd::kBig, 22}, {"Bigm", Cmd::kBig, 23},
    {"bigg", Cmd::kBig, 30}, {"biggl", Cmd::kBig, 31}, {"biggr", Cmd::kBig, 32},
    {"biggm", Cmd::kBig, 33}, {"Bigg", Cmd::kBig, 40}, {"Biggl", Cmd::kBig, 41},
    {"Biggr", Cmd::kBig, 42}, {"Biggm", Cmd::kBig, 43},
    {"begin", Cmd::kBegin, 0},
    {"mathrm", Cmd::kFont, F(Font::kRoman)}, {"mathup", Cmd::kFont, F(Font::kRoman)},
    {"mathit", Cmd::kFont, F(Font::kItalic)}, {"mathnormal", Cmd::kFont, F(Font::kNone)},
    {"mathbf", Cmd::kFont, F(Font::kBold)}, {"mathbfit", Cmd::kFont, F(Font::kBoldItalic)},
    {"mathbb", Cmd::kFont, F(Font::kDoubleStruck)}, {"mathcal", Cmd::kFont, F(Font::kScript)},
    {"mathscr", Cmd::kFont, F(Font::kScript)}, {"mathfrak", Cmd::kFont, F(Font::kFraktur)},
    {"mathsf", Cmd::kFont, F(Font::kSans)}, {"mathsfit", Cmd::kFont, F(Font::kSansItalic)},
    {"mathtt", Cmd::kFont, F(Font::kMonospace)}, {"boldsymbol", Cmd::kFont, kBoldSymbol},
    {"rm", Cmd::kOldFont, F(Font::kRoman)}, {"bf", Cmd::kOldFont, F(Font::kBold)},
    {"it", Cmd::kOldFont, F(Font::kItalic)}, {"sf", Cmd::kOldFont, F(Font::kSans)},
    {"tt", Cmd::kOldFont, F(Font::kMonospace)}, {"cal", Cmd::kOldFont, F(Font::kScript)},
    {"text", Cmd::kText, F(Font::kNone)}, {"textrm", Cmd::kText, F(Font::kNone)},
    {"textnormal", Cmd::kText, F(Font::kNone)}, {"textup", Cmd::kText, F(Font::kNone)},
    {"textmd", Cmd::kText, F(Font::kNone)}, {"mbox", Cmd::kText, F(Font::kNone)},
    {"hbox", Cmd::kText, F(Font::kNone)}, {"textbf", Cmd::kText, F(Font::kBold)},
    {"textit", Cmd::kText, F(Font::kItalic)}, {"textsl", Cmd::kText, F(Font::kItalic)},
    {"textsf", Cmd::kText, F(Font::kSans)}, {"texttt", Cmd::kText, F(Font::kMonospace)},
    {"textsc", Cmd::kText, F(Font::kSmallCaps)},
    {"operatorname", Cmd::kOperatorname, 0},
    {"mathop", Cmd::kMathClass, static_cast<int>(AtomKind::kOp)},
    {"mathbin", Cmd::kMathClass, static_cast<int>(AtomKind::kBin)},
    {"mathrel", Cmd::kMathClass, static_cast<int>(AtomKind::kRel)},
    {"mathord", Cmd::kMathClass, static_cast<int>(AtomKind::kOrd)},
    {"mathopen", Cmd::kMathClass, static_cast<int>(AtomKind::kOpen)},
    {"mathclose", Cmd::kMathClass, static_cast<int>(AtomKind::kClose)},
    {"mathpunct", Cmd::kMathClass, static_cast<int>(AtomKind::kPunct)},
    {"mathinner", Cmd::kMathClass, static_cast<int>(AtomKind::kInner)},
    {"xrightarrow", Cmd::kXArrow, 0x2192}, {"xleftarrow", Cmd::kXArrow, 0x2190},
    {"xleftrightarrow", Cmd::kXArrow, 0x2194}, {"xRightarrow", Cmd::kXArrow, 0x21D2},
    {"xLeftarrow", Cmd::kXArrow, 0x21D0}, {"xLeftrightarrow", Cmd::kXArrow, 0x21D4},
    {"xhookleftarrow", Cmd::kXArrow, 0x21A9}, {"xhookrightarrow", Cmd::kXArrow, 0x21AA},
    {"xmapsto", Cmd::kXArrow, 0x21A6}, {"xrightharpoondown", Cmd::kXArrow, 0x21C1},
    {"xrightharpoonup", Cmd::kXArrow, 0x21C0}, {"xleftharpoondown", Cmd::kXArrow, 0x21BD},
    {"xleftharpoonup", Cmd::kXArrow, 0x21BC}, {"xrightleftharpoons", Cmd::kXArrow, 0x21CC},
    {"xleftrightharpoons", Cmd::kXArrow, 0x21CB}, {"xlongequal", Cmd::kXArrow, '='},
    {"xtwoheadrightarrow", Cmd::kXArrow, 0x21A0}, {"xtwoheadleftarrow", Cmd::kXArrow, 0x219E},
    {"xtofrom", Cmd::kXArrow, 0x21C4}, {"xrightleftarrows", Cmd::kXArrow, 0x21C4},
    {"xrightequilibrium", Cmd::kXArrow, 0x21CC}, {"xleftequilibrium", Cmd::kXArrow, 0x21CB},
    {"overset", Cmd::kOverset, 0}, {"underset", Cmd::kUnderset, 0},
    {"stackrel", Cmd::kStackrel, 0},
    {",", Cmd::kSpace, 3}, {":", Cmd::kSpace, 4}, {">", Cmd::kSpace, 4}, {";", Cmd::kSpace, 5},
    {"!", Cmd::kSpace, -3}, {"quad", Cmd::kSpace, 18}, {"qquad", Cmd::kSpace, 36},
    {" ", Cmd::kSpace, 0}, {"\t", Cmd::kSpace, 0}, {"\n", Cmd::kSpace, 0}, {"\r", Cmd::kSpace, 0},
    {"kern", Cmd::kKern, 0}, {"mkern", Cmd::kKern, 1}, {"mskip", Cmd::kKern, 1},
    {"hskip", Cmd::kKern, 0}, {"hspace", Cmd::kHspace, 0},
    {"displaystyle", Cmd::kStyle, 0}, {"textstyle", Cmd::kStyle, 1},
    {"scriptstyle", Cmd::kStyle, 2}, {"scriptscriptstyle", Cmd::kStyle, 3},
    {"tiny", Cmd::kSize, 500}, {"Tiny", Cmd::kSize, 600}, {"sixptsize", Cmd::kSize, 600},
    {"scriptsize", Cmd::kSize, 700}, {"footnotesize", Cmd::kSize, 800}, {"small", Cmd::kSize, 900},
    {"normalsize", Cmd::kSize, 1000}, {"large", Cmd::kSize, 1200}, {"Large", Cmd::kSize, 1440},
    {"LARGE", Cmd::kSize, 1728}, {"huge", Cmd::kSize, 2074}, {"Huge", Cmd::kSize, 2488},
    {"color", Cmd::kColor, 0}, {"textcolor", Cmd::kTextColor, 0},
    {"colorbox", Cmd::kColorBox, 0}, {"fcolorbox", Cmd::kFColorBox, 0},
    {"definecolor", Cmd::kDefineColor, 0},
    {"boxed", Cmd::kBoxed, 0}, {"fbox", Cmd::kFbox, 0},
    {"cancel", Cmd::kEnclose, 0}, {"bcancel", Cmd::kEnclose, 1}, {"xcancel", Cmd::kEnclose, 2},
    {"sout", Cmd::kEnclose, 3}, {"phase", Cmd::kEnclose, 4}, {"angl", Cmd::kEnclose, 5},
    {"cancelto", Cmd::kCancelTo, 0},
    {"phantom", Cmd::kPhantom, 0}, {"hphantom", Cmd::kHPhantom, 0},
    {"vphantom", Cmd::kVPhantom, 0}, {"smash", Cmd::kSmash, 0},
    {"mathrlap", Cmd::kLap, 0}, {"mathllap", Cmd::kLap, 1}, {"mathclap", Cmd::kLap, 2},
    {"rlap", Cmd::kLap, 10}, {"llap", Cmd::kLap, 11}, {"clap", Cmd::kLap, 12},
    {"raisebox", Cmd::kRaisebox, 0}, {"@raise", Cmd::kRaisebox, 1},
    {"raise", Cmd::kRaise, 1}, {"lower", Cmd::kRaise, -1},
    {"rule", Cmd::kRule, 0}, {"not", Cmd::kNot, 0}, {"tag", Cmd::kTag, 0},
    {"nonumber", Cmd::kNoOp, 0}, {"notag", Cmd::kNoOp, 0}, {"hline", Cmd::kNoOp, 0},
    {"hdashline", Cmd::kNoOp, 0}, {"relax", Cmd::kNoOp, 0}, {"displaylimits", Cmd::kNoOp, 0},
    {"label", Cmd::kLabelLike, 0}, {"ref", Cmd::kRef, 0}, {"eqref", Cmd::kRef, 1},
    {"def", Cmd::kDefine, 0}, {"gdef", Cmd::kDefine, 0}, {"edef", Cmd::kDefine, 0},
    {"xdef", Cmd::kDefine, 0}, {"newcommand", Cmd::kDefine, 0},
    {"renewcommand", Cmd::kDefine, 0}, {"providecommand", Cmd::kDefine, 0},
    {"DeclareMathOperator", Cmd::kDefine, 0}, {"let", Cmd::kDefine, 0},
    {"global", Cmd::kNoOp, 0},
    {"char", Cmd::kChar, 0}, {"mathchoice", Cmd::kMathchoice, 0}, {"verb", Cmd::kVerb, 0},
    {"substack", Cmd::kSubstack, 0}, {"sideset", Cmd::kSideset, 0},
    {"prescript", Cmd::kPrescript, 0},
    {"htmlClass", Cmd::kHtml, 0}, {"htmlId", Cmd::kHtml, 0}, {"htmlStyle", Cmd::kHtml, 0},
    {"htmlData", Cmd::kHtml, 0}, {"id", Cmd::kHtml, 0}, {"class", Cmd::kHtml, 0},
    {"style", Cmd::kHtml, 0}, {"data", Cmd::kHtml, 0}, {"reflectbox", Cmd::kReflect, 0},
    {"textcircled", Cmd::kTextCommand, 0}, {"ce", Cmd::kChemistry, 0},
    {"pu", Cmd::kChemistry, 1},
    {"longdiv", Cmd::kEnclose, 6}, {"href", Cmd::kHref, 0}, {"url", Cmd::kUrl, 0},
    {"vcenter", Cmd::kVcenter, 0}, {"limits", Cmd::kLimitsAlone, 0},
    {"nolimits", Cmd::kLimitsAlone, 0},
};

struct Accent {
  std::string_view name;
  std::string_view mark;
  bool stretchy;
  bool under;
  bool brace;  // scripts on it go above/below
};

constexpr Accent kAccents[] = {
    {"hat", "\xCB\x86", false, false, false}, {"widehat", "\xCC\x82", true, false, false},
    {"check", "\xCB\x87", false, false, false}, {"widecheck", "\xCC\x8C", true, false, false},
    {"tilde", "\xCB\x9C", false, false, false}, {"widetilde", "\xCB\x9C", true, false, false},
    {"acute", "\xC2\xB4", false, false, false}, {"grave", "`", false, false, false},
    {"dot", "\xCB\x99", false, false, false}, {"ddot", "\xC2\xA8", false, false, false},
    {"dddot", "\xE2\x83\x9B", false, false, false}, {"ddddot", "\xE2\x83\x9C", false, false, false},
    {"breve", "\xCB\x98", false, false, false}, {"bar", "\xC2\xAF", false, false, false},
    {"vec", "\xE2\x86\x92", false, false, false}, {"mathring", "\xCB\x9A", false, false, false},
    {"overline", "\xE2\x80\x95", true, false, false},
    {"underline", "\xE2\x80\x95", true, true, false},
    {"underbar", "\xE2\x80\x95", true, true, false},
    {"overrightarrow", "\xE2\x86\x92", true, false, false},
    {"overleftarrow", "\xE2\x86\x90", true, false, false},
    {"overleftrightarrow", "\xE2\x86\x94", true, false, false},
    {"Overrightarrow", "\xE2\x87\x92", true, false, false},
    {"overleftharpoon", "\xE2\x86\xBC", true, false, false},
    {"overrightharpoon", "\xE2\x87\x80", true, false, false},
    {"overlinesegment", "\xE2\x80\x95", true, false, false},
    {"underrightarrow", "\xE2\x86\x92", true, true, false},
    {"underleftarrow", "\xE2\x86\x90", true, true, false},
    {"underleftrightarrow", "\xE2\x86\x94", true, true, false},
    {"underlinesegment", "\xE2\x80\x95", true, true, false},
    {"utilde", "\xCB\x9C", true, true, false},
    {"overbrace", "\xE2\x8F\x9E", true, false, true},
    {"underbrace", "\xE2\x8F\x9F", true, true, true},
    {"overbracket", "\xE2\x8E\xB4", true, false, true},
    {"underbracket", "\xE2\x8E\xB5", true, true, true},
    {"overparen", "\xE2\x8F\x9C", true, false, true}, {"wideparen", "\xE2\x8F\x9C", true, false, true},
    {"underparen", "\xE2\x8F\x9D", true, true, true},
    {"overgroup", "\xE2\x8F\xA0", true, false, true},
    {"undergroup", "\xE2\x8F\xA1", true, true, true},
};

struct NamedOp {
  std::string_view name;
  std::string_view text;
  bool limits;
};

constexpr NamedOp kNamedOps[] = {
    {"Pr", "Pr", true}, {"arccos", "arccos", false}, {"arcctg", "arcctg", false},
    {"arcsin", "arcsin", false}, {"arctan", "arctan", false}, {"arctg", "arctg", false},
    {"arg", "arg", false}, {"argmax", "arg\xE2\x80\x89max", true},
    {"argmin", "arg\xE2\x80\x89min", true}, {"ch", "ch", false}, {"cos", "cos", false},
    {"cosec", "cosec", false}, {"cosh", "cosh", false}, {"cot", "cot", false},
    {"cotg", "cotg", false}, {"coth", "coth", false}, {"csc", "csc", false}, {"ctg", "ctg", false},
    {"cth", "cth", false}, {"deg", "deg", false}, {"det", "det", true}, {"dim", "dim", false},
    {"exp", "exp", false}, {"gcd", "gcd", true}, {"hom", "hom", false}, {"inf", "inf", true},
    {"injlim", "inj\xE2\x80\x89lim", true}, {"ker", "ker", false}, {"lg", "lg", false},
    {"lim", "lim", true}, {"liminf", "lim\xE2\x80\x89inf", true},
    {"limsup", "lim\xE2\x80\x89sup", true}, {"ln", "ln", false}, {"log", "log", false},
    {"max", "max", true}, {"min", "min", true}, {"plim", "plim", true},
    {"projlim", "proj\xE2\x80\x89lim", true}, {"sec", "sec", false}, {"sgn", "sgn", false},
    {"sh", "sh", false}, {"sin", "sin", false}, {"sinh", "sinh", false}, {"sup", "sup", true},
    {"tan", "tan", false}, {"tanh", "tanh", false}, {"tg", "tg", false}, {"th", "th", false},
};

struct Negation {
  std::string_view name;
  std::string_view text;
};

constexpr Negation kNegations[] = {
    {"Leftarrow", "\xE2\x87\x8D"}, {"Leftrightarrow", "\xE2\x87\x8E"},
    {"Rightarrow", "\xE2\x87\x8F"}, {"approx", "\xE2\x89\x89"}, {"asymp", "\xE2\x89\xAD"},
    {"cong", "\xE2\x89\x87"}, {"equiv", "\xE2\x89\xA2"}, {"exists", "\xE2\x88\x84"},
    {"ge", "\xE2\x89\xB1"}, {"geq", "\xE2\x89\xB1"}, {"in", "\xE2\x88\x89"},
    {"le", "\xE2\x89\xB0"}, {"leftarrow", "\xE2\x86\x9A"}, {"leftrightarrow", "\xE2\x86\xAE"},
    {"leq", "\xE2\x89\xB0"}, {"mid", "\xE2\x88\xA4"}, {"ni", "\xE2\x88\x8C"},
    {"parallel", "\xE2\x88\xA6"}, {"prec", "\xE2\x8A\x80"}, {"rightarrow", "\xE2\x86\x9B"},
    {"sim", "\xE2\x89\x81"}, {"simeq", "\xE2\x89\x84"}, {"subset", "\xE2\x8A\x84"},
    {"subseteq", "\xE2\x8A\x88"}, {"succ", "\xE2\x8A\x81"}, {"supset", "\xE2\x8A\x85"},
    {"supseteq", "\xE2\x8A\x89"}, {"to", "\xE2\x86\x9B"}, {"vdash", "\xE2\x8A\xAC"},
    {"vDash", "\xE2\x8A\xAD"}, {"Vdash", "\xE2\x8A\xAE"}, {"VDash", "\xE2\x8A\xAF"},
};

template <typename T, std::size_t N>
const T* find_sorted(const T (&table)[N], std::string_view name) {
  // The tables are small and kept in source order; sort an index once.
  static const std::vector<const T*> index = [&] {
    std::vector<const T*> v;
    for (const T& e : table) v.push_back(&e);
    std::sort(v.begin(), v.end(), [](const T* a, const T* b) { return a->name < b->name; });
    return v;
  }();
  auto it = std::lower_bound(index.begin(), index.end(), name,
                             [](const T* e, std::string_view n) { return e->name < n; });
  if (it != index.end() && (*it)->name == name) return *it;
  return nullptr;
}

// Everything a control sequence can name in maths, merged into one sorted index so that a
// command costs one binary search.
struct Known {
  std::string_view name;
  const Symbol* symbol = nullptr;
  const NamedOp* op = nullptr;
  const Accent* accent = nullptr;
  const CmdEntry* cmd = nullptr;
};

const Known* lookup(std::string_view name) {
  static const std::vector<Known> entries = [] {
    std::vector<Known> v;
    // A name in several tables keeps the first kind added: symbol, operator, accent, command.
    for (const Symbol* s = math_symbols_begin(); s != math_symbols_end(); ++s) {
      v.push_back({s->name, s});
    }
    for (const NamedOp& o : kNamedOps) v.push_back({o.name, nullptr, &o});
    for (const Accent& a : kAccents) v.push_back({a.name, nullptr, nullptr, &a});
    for (const CmdEntry& c : kCommands) v.push_back({c.name, nullptr, nullptr, nullptr, &c});
    return v;
  }();
  static const NameIndex<Known> index = [] {
    NameIndex<Known> idx(entries.size());
    for (const Known& k : entries) idx.add(k.name, &k);
    return idx;
  }();
  return index.find(name);
}

std::string mspace(double width_em) {
  return "<mspace width=\"" + em(width_em) + "\"></mspace>";
}

// Turns `<mi>text</mi>` into an operator element; other MathML is returned unchanged.
std::string as_operator(const std::string& xml, std::string_view open) {
  if (xml.rfind("<mi>", 0) == 0 && xml.size() > 9 && xml.find('<', 4) == xml.size() - 5) {
    return std::string(open) + xml.substr(4, xml.size() - 9) + "</mo>";
  }
  if (xml.rfind("<mi mathvariant=\"normal\">", 0) == 0 &&
      xml.find('<', 25) == xml.size() - 5) {
    return std::string(open) + xml.substr(25, xml.size() - 30) + "</mo>";
  }
  return {};
}

// Renderers that ignore menclose (Chromium) still draw strikes from these backgrounds.
std::string_view strike_style(int notation) {
#define VORB_STRIKE(dir) \
  "linear-gradient(" dir ",transparent calc(50% - 0.04em),currentColor calc(50% - 0.04em)," \
  "currentColor calc(50% + 0.04em),transparent calc(50% + 0.04em))"
  switch (notation) {
    case 0: return " style=\"background:" VORB_STRIKE("to top right") "\"";
    case 1: return " style=\"background:" VORB_STRIKE("to bottom right") "\"";
    case 2:
      return " style=\"background:" VORB_STRIKE("to top right") "," VORB_STRIKE(
          "to bottom right") "\"";
    case 3: return " style=\"background:" VORB_STRIKE("to bottom") "\"";
    case 5: return " style=\"border-top:0.06em solid;border-right:0.06em solid\"";
    case 6: return " style=\"border-top:0.06em solid;border-left:0.06em solid\"";
    default: return {};
  }
#undef VORB_STRIKE
}

std::string delimiter_mo(std::string_view text, std::string_view attrs) {
  std::string out = "<mo";
  out += attrs;
  out += '>';
  append_escaped(out, text);
  out += "</mo>";
  return out;
}

}  // namespace

bool is_known_command(std::string_view name) {
  return lookup(name) ||
         [&] {
           const Macro* m = find_builtin_macro(name);
           return m && !m->weak;
         }();
}

namespace {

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
    if (const Symbol* s = find_math_symbol(t.text)) return s->text;
  }
  if (t.type == Tok::kEof) p.fail("missing delimiter after \\" + std::string(command));
  std::string what = t.type == Tok::kCs ? "\\" + std::string(t.text) : std::string(t.text);
  p.fail(what + " is not a delimiter (after \\" + std::string(command) + ")");
}

}  // namespace

bool Parser::command(std::string_view name, Atom& out, std::vector<Atom>* list, unsigned stop) {
  const Known* known = lookup(name);
  if (!known) return false;
  if (const Symbol* s = known->symbol) {
    out = symbol_atom(s->text, static_cast<int>(s->kind));
    return true;
  }
  if (const NamedOp* op = known->op) {
    if (op->limits) {
      out.xml = "<mo movablelimits=\"true\" form=\"prefix\">" + std::string(op->text) + "</mo>";
      out.kind = AtomKind::kOp;
      out.limits = Limits::kMovable;
    } else {
      out.xml = "<mi>" + std::string(op->text) + "</mi>";
      out.kind = AtomKind::kOp;
      out.function = true;
    }
    return true;
  }
  if (const Accent* acc = known->accent) {
    std::string base = parse_arg_xml(name);
    // A non-stretchy arrow is drawn at full operator size; \vec wants a small one.
    std::string_view attrs = acc->stretchy ? " stretchy=\"true\""
                             : name == "vec" ? " stretchy=\"false\" mathsize=\"0.7em\""
                                             : " stretchy=\"false\"";
    std::string mark = delimiter_mo(acc->mark, attrs);
    if (acc->under) {
      out.xml = "<munder accentunder=\"true\">" + base + mark + "</munder>";
    } else {
      out.xml = "<mover accent=\"true\">" + base + mark + "</mover>";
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
      std::string num = parse_arg_xml(name);
      std::string den = parse_arg_xml(name);
      out.xml = "<mfrac>" + num + den + "</mfrac>";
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
      std::string num = parse_arg_xml(name);
      std::string den = parse_arg_xml(name);
      out.xml = "<mrow><mo fence=\"true\" form=\"prefix\" stretchy=\"true\">(</mo><mfrac "
                "linethickness=\"0\">" +
                num + den + "</mfrac><mo fence=\"true\" form=\"postfix\" stretchy=\"true\">)</mo></mrow>";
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
      std::string num = parse_arg_xml(name);
      std::string den = parse_arg_xml(name);
      auto delim = [&](const std::string& d) -> std::string {
        if (d.empty() || d == ".") return {};
        if (d[0] == '\\') {
          const Symbol* s = find_math_symbol(std::string_view(d).substr(1));
          return s ? std::string(s->text) : std::string();
        }
        return d;
      };
      std::string frac = "<mfrac";
      if (!thick.empty()) {
        std::vector<Token> toks;
        tokenize(thick, toks);
        std::vector<Token> saved;
        saved.swap(stack_);
        push_all(toks);
        frac += " linethickness=\"" + read_dimension(name) + "\"";
        stack_.swap(saved);
      }
      frac += ">" + num + den + "</mfrac>";
      std::string l = delim(left), r = delim(right);
      if (!l.empty() || !r.empty()) {
        std::string inner = "<mrow>";
        if (!l.empty()) inner += delimiter_mo(l, " fence=\"true\" form=\"prefix\" stretchy=\"true\"");
        inner += frac;
        if (!r.empty()) inner += delimiter_mo(r, " fence=\"true\" form=\"postfix\" stretchy=\"true\"");
        frac = inner + "</mrow>";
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
      out.xml = index ? "<mroot>" + body + *index + "</mroot>" : "<msqrt>" + body + "</msqrt>";
      return true;
    }
    case Cmd::kLeft: {
      DepthGuard guard(*this);
      std::string_view open = read_delimiter(*this, "left");
      std::vector<Atom> inner = parse_list(kStopRight);
      Token t = next_nonspace();
      if (t.type != Tok::kCs || t.text != "right") fail("missing \\right after \\left");
      std::string_view close = read_delimiter(*this, "right");
      std::string content;
      for (const Atom& a : inner) content += a.xml;
      std::string xml = "<mrow>";
      if (!open.empty()) {
        xml += delimiter_mo(open, " fence=\"true\" form=\"prefix\" stretchy=\"true\" symmetric=\"true\"");
      }
      xml += content;
      if (!close.empty()) {
        xml += delimiter_mo(close, " fence=\"true\" form=\"postfix\" stretchy=\"true\" symmetric=\"true\"");
      }
      xml += "</mrow>";
      out.xml = std::move(xml);
      out.kind = AtomKind::kInner;
      return true;
    }
    case Cmd::kMiddle: {
      std::string_view d = read_delimiter(*this, "middle");
      out.xml = delimiter_mo(d, " fence=\"true\" form=\"infix\" stretchy=\"true\" symmetric=\"true\" "
                                "lspace=\"0.05em\" rspace=\"0.05em\"");
      out.kind = AtomKind::kRel;
      return true;
    }
    case Cmd::kBig: {
      static constexpr std::string_view kSizes[] = {"1.2em", "1.623em", "2.047em", "2.470em"};
      std::string_view size = kSizes[e->arg / 10 - 1];
      std::string_view d = read_delimiter(*this, name);
      int side = e->arg % 10;
      std::string attrs = " fence=\"false\" stretchy=\"true\" symmetric=\"true\" minsize=\"" +
                          std::string(size) + "\" maxsize=\"" + std::string(size) + "\"";
      if (side == 1) attrs += " form=\"prefix\"";
      if (side == 2) attrs += " form=\"postfix\"";
      out.xml = d.empty() ? "<mrow></mrow>" : delimiter_mo(d, attrs);
      out.kind = side == 1 ? AtomKind::kOpen : side == 2 ? AtomKind::kClose
                 : side == 3 ? AtomKind::kRel : AtomKind::kOrd;
      return true;
    }
    case Cmd::kBegin:
      out = environment();
      return true;
    case Cmd::kFont: {
      Font saved = font_;
      font_ = e->arg == kBoldSymbol ? Font::kBoldItalic : static_cast<Font>(e->arg);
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
      Font saved = font_;
      font_ = Font::kRoman;
      std::string xml = parse_arg_xml(name);
      font_ = saved;
      out.kind = AtomKind::kOp;
      if (star) {
        std::string mo = as_operator(xml, "<mo movablelimits=\"true\" form=\"prefix\">");
        out.xml = mo.empty() ? xml : mo;
        out.limits = Limits::kMovable;
      } else {
        out.xml = std::move(xml);
        out.function = true;
      }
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
        out.limits = inner.symbol.empty() && mo.empty() ? Limits::kBeside : Limits::kMovable;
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
    case Cmd::kXArrow: {
      std::optional<std::string> below = parse_optional_xml();
      std::string above = parse_arg_xml(name);
      std::string arrow;
      append_in_font(static_cast<char32_t>(e->arg), Font::kNone, arrow);
      std::string mo = "<mo stretchy=\"true\">" + arrow + "</mo>";
      // Space around the labels so the arrow reaches past them; the arrow stretches to the
      // widest label.
      auto pad = [](const std::string& x) {
        return "<mrow><mspace width=\"0.4em\"></mspace>" + x + "<mspace width=\"0.6em\"></mspace></mrow>";
      };
      if (below) {
        out.xml = "<munderover>" + mo + pad(*below) + pad(above) + "</munderover>";
      } else {
        out.xml = "<mover>" + mo + pad(above) + "</mover>";
      }
      out.kind = AtomKind::kRel;
      return true;
    }
    case Cmd::kOverset:
    case Cmd::kUnderset:
    case Cmd::kStackrel: {
      std::string script = parse_arg_xml(name);
      Atom base = parse_arg(name);
      std::string b = base.xml;
      if (e->cmd == Cmd::kStackrel) {
        std::string mo = as_operator(b, "<mo>");
        if (!mo.empty()) b = mo;
      }
      out.xml = e->cmd == Cmd::kUnderset ? "<munder>" + b + script + "</munder>"
                                         : "<mover>" + b + script + "</mover>";
      out.kind = e->cmd == Cmd::kStackrel ? AtomKind::kRel : base.kind;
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
      std::vector<Token> saved;
      saved.swap(stack_);
      push_all(toks);
      double w = parse_dimension_em(name);
      stack_.swap(saved);
      out.xml = mspace(w);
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
      std::vector<Atom> rest = parse_list(stop);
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
          "horizontalstrike", "phasorangle", "actuarial", "longdiv"};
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
      std::string attrs = which == "t" ? " height=\"0\"" : which == "b" ? " depth=\"0\""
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
      auto dim_of = [&](std::vector<Token> toks) {
        std::vector<Token> saved;
        saved.swap(stack_);
        push_all(toks);
        std::string d = read_dimension(name);
        stack_.swap(saved);
        return d;
      };
      std::string w = dim_of(read_raw_arg(name));
      std::string h = dim_of(read_raw_arg(name));
      out.xml = "<mspace width=\"" + w + "\" height=\"" + h + "\" mathbackground=\"currentColor\"></mspace>";
      if (shift) out.xml = "<mpadded voffset=\"" + dim_of(*shift) + "\">" + out.xml + "</mpadded>";
      return true;
    }
    case Cmd::kNot: {
      Token t = next_nonspace();
      std::string_view text;
      if (t.type == Tok::kChar) {
        if (t.text == "=") text = "\xE2\x89\xA0";
        else if (t.text == "<") text = "\xE2\x89\xAE";
        else if (t.text == ">") text = "\xE2\x89\xAF";
      } else if (t.type == Tok::kCs) {
        if (const Negation* n = find_sorted(kNegations, t.text)) text = n->text;
      }
      if (!text.empty()) {
        out = symbol_atom(text, static_cast<int>(SymbolKind::kRel));
        return true;
      }
      std::string_view base;
      if (t.type == Tok::kChar) {
        base = t.text;
      } else if (t.type == Tok::kCs) {
        if (const Symbol* s = find_math_symbol(t.text)) base = s->text;
      }
      if (base.empty()) {
        push(t);
        out.xml = "<mpadded width=\"0\"><mo>\xE2\xA7\xB8</mo></mpadded>";
        out.kind = AtomKind::kRel;
        return true;
      }
      out = symbol_atom(std::string(base) + "\xCC\xB8", static_cast<int>(SymbolKind::kRel));
      out.xml = "<mo>";
      append_escaped(out.xml, base);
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
      tag_ = star ? label : "<mrow><mo>(</mo>" + label + "<mo>)</mo></mrow>";
      out.elements = 0;
      return true;
    }
    case Cmd::kNoOp:
    case Cmd::kLimitsAlone:
      out.elements = 0;
      return true;
    case Cmd::kLabelLike:
      read_raw_arg(name);
      out.elements = 0;
      return true;
    case Cmd::kRef: {
      std::string label = read_text_arg(name);
      out.xml = "<mtext>";
      if (e->arg == 1) out.xml += "(";
      append_escaped(out.xml, label);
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
      if (t.type == Tok::kChar && t.text == "\"") base = 16;
      else if (t.type == Tok::kChar && t.text == "'") base = 8;
      else push(t);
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
      if (cp > 0 && cp <= 0x10FFFF) append_utf8(static_cast<char32_t>(cp), ch);
      if (ch.empty() || valid_char_length(ch) != ch.size()) fail("invalid character code in \\char");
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
        if (ch == " ") out.xml += "\xC2\xA0";
        else if (len == 1 && std::isalnum(static_cast<unsigned char>(ch[0])))
          append_in_font(static_cast<unsigned char>(ch[0]), Font::kMonospace, out.xml);
        else append_escaped(out.xml, ch);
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
        rows += "<mtr><mtd>" + assemble(cell) + "</mtd></mtr>";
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
          if (s.type == Tok::kSup) sup = parse_arg_xml(name);
          else if (s.type == Tok::kSub) sub = parse_arg_xml(name);
          else if (s.type == Tok::kChar && s.text == "'") sup = "<mo>\xE2\x80\xB2</mo>";
          else fail("\\sideset takes only scripts");
        }
      };
      std::string lsub, lsup, rsub, rsup;
      scripts(lsub, lsup);
      scripts(rsub, rsup);
      Atom base = parse_arg(name);
      out.xml = "<mmultiscripts>" + base.xml + rsub + rsup + "<mprescripts></mprescripts>" +
                lsub + lsup + "</mmultiscripts>";
      out.kind = base.kind;
      out.limits = base.limits == Limits::kBeside ? Limits::kBeside : Limits::kAlways;
      return true;
    }
    case Cmd::kPrescript: {
      std::string sup = parse_arg_xml(name);
      std::string sub = parse_arg_xml(name);
      std::string base = parse_arg_xml(name);
      out.xml = "<mmultiscripts>" + base + "<mprescripts></mprescripts>" + sub + sup +
                "</mmultiscripts>";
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
      append_escaped(out.xml, read_text_arg(name));
      out.xml += "</mtext>";
      return true;
    }
    case Cmd::kReflect:
      out.xml = "<mrow style=\"transform:scaleX(-1)\">" + parse_text_group(Font::kNone) + "</mrow>";
      return true;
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
    case Cmd::kDots:
      out.elements = 0;
      return true;
  }
  return false;
}

double Parser::parse_dimension_em(std::string_view command) {
  std::string number;
  bool negative = false;
  Token t = next_nonspace();
  if (t.type == Tok::kBegin) {
    // A braced length, as \kern{1em} is sometimes written.
    std::vector<Token> inner;
    for (;;) {
      Token x = next();
      if (x.type == Tok::kEof) fail("missing } in a length");
      if (x.type == Tok::kEnd) break;
      inner.push_back(x);
    }
    std::vector<Token> saved;
    saved.swap(stack_);
    push_all(inner);
    double v = parse_dimension_em(command);
    stack_.swap(saved);
    return v;
  }
  while (t.type == Tok::kChar && (t.text == "-" || t.text == "+")) {
    if (t.text == "-") negative = !negative;
    t = next_nonspace();
  }
  while (t.type == Tok::kChar && t.text.size() == 1 &&
         ((t.text[0] >= '0' && t.text[0] <= '9') || t.text[0] == '.' || t.text[0] == ',')) {
    number += t.text[0] == ',' ? '.' : t.text[0];
    t = next();
  }
  if (t.type == Tok::kSpace) t = next_nonspace();
  std::string unit;
  for (int i = 0; i < 2 && t.type == Tok::kChar && t.text.size() == 1 &&
                  std::isalpha(static_cast<unsigned char>(t.text[0]));
       ++i) {
    unit += t.text;
    if (i == 0) t = next();
  }
  if (unit.size() < 2) {
    if (t.type != Tok::kEof) push(t);
    fail("invalid length after \\" + std::string(command));
  }
  if (number.empty() || number == ".") number = "1";
  double v = std::strtod(number.c_str(), nullptr);
  static constexpr struct {
    std::string_view unit;
    double em;
  } kUnits[] = {{"em", 1}, {"ex", 0.431}, {"pt", 0.1}, {"pc", 1.2}, {"mm", 0.2845},
                {"cm", 2.845}, {"in", 7.227}, {"bp", 0.1004}, {"dd", 0.107}, {"cc", 1.284},
                {"sp", 1.0 / 655360}, {"mu", 1.0 / 18}, {"px", 0.075}, {"nd", 0.107},
                {"nc", 1.284}};
  for (const auto& u : kUnits) {
    if (u.unit == unit) {
      double r = v * u.em;
      if (!std::isfinite(r) || std::fabs(r) > 1000) fail("length out of range after \\" + std::string(command));
      return negative ? -r : r;
    }
  }
  fail("unknown unit `" + unit + "` after \\" + std::string(command));
}

std::string Parser::read_dimension(std::string_view command) {
  return em(parse_dimension_em(command));
}

std::string Parser::read_color(std::string_view command) {
  std::string model;
  if (auto opt = read_raw_optional()) {
    for (const Token& t : *opt) model += t.text;
  }
  std::string spec = read_text_arg(command);
  auto bad = [&]() { fail("invalid colour `" + spec + "`"); };
  if (model == "rgb" || model == "RGB") {
    double parts[3];
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
      std::size_t end = spec.find(',', pos);
      std::string part = spec.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      char* stop = nullptr;
      parts[i] = std::strtod(part.c_str(), &stop);
      if (part.empty() || *stop != '\0') bad();
      if (model == "rgb") parts[i] *= 255;
      if (!(parts[i] >= 0 && parts[i] <= 255)) bad();
      if (i < 2 && end == std::string::npos) bad();
      pos = end + 1;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<int>(std::lround(parts[0])),
                  static_cast<int>(std::lround(parts[1])), static_cast<int>(std::lround(parts[2])));
    return buf;
  }
  if (spec.empty()) bad();
  bool hex = model == "HTML";
  for (std::size_t i = 0; i < spec.size(); ++i) {
    char c = spec[i];
    if (c == '#' && i == 0 && !hex) {
      hex = true;
      continue;
    }
    if (!std::isalnum(static_cast<unsigned char>(c))) bad();
  }
  if (model == "HTML") return "#" + spec;
  return spec;
}

}  // namespace vorb::mathml

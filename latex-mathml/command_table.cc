/*
 * Maps a command name, stored without its backslash, to what it denotes: a maths symbol, a named
 * operator, an accent, or a command kind with an integer argument. lookup builds, on its first
 * call, one vector of the entries from these four sources plus a NameIndex over it; both are
 * function statics, so later calls only search. Negated relations have a table of their own,
 * searched through find_sorted. is_known_command also accepts built-in macros, unless they are
 * weak.
 */
#include "latex-mathml/command_table.h"

#include <algorithm>
#include <vector>

#include "latex-mathml/name_index.h"

namespace vorb::mathml {
namespace {

// Each row gives a name, its Cmd kind and an integer argument. Font and text commands carry F of a
// Font, class commands an AtomKind cast to int, and the rest a variant number. In the big family,
// the tens digit grows from big (1x) through Big and bigg to Bigg (4x), and the units digit picks
// the plain, l, r or m form (0 to 3). Spaces run from -3 for "!" to 36 for qquad, twice quad's 18.
// Some rows share values, such as xtofrom and xrightleftarrows, or the eight HTML commands.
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
    {"textcircled", Cmd::kTextCommand, 0}, {"matrix", Cmd::kPlainMatrix, 0},
    {"pmatrix", Cmd::kPlainMatrix, 1}, {"ce", Cmd::kChemistry, 0},
    {"pu", Cmd::kChemistry, 1},
    {"longdiv", Cmd::kEnclose, 6}, {"href", Cmd::kHref, 0}, {"url", Cmd::kUrl, 0},
    {"vcenter", Cmd::kVcenter, 0}, {"limits", Cmd::kLimitsAlone, 0},
    {"nolimits", Cmd::kLimitsAlone, 0},
};

// Each accent gives its name, the UTF-8 text drawn and three flags. Here the first flag is set on
// the wide entries, utilde and every over or under entry. The second flag is set only on the under
// entries and utilde, and the third only on the brace, bracket, paren and group entries, wideparen
// included. Some names share one text, such as overline, underline and underbar.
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

// Each named operator gives the command name, the text shown and a flag. The flag is set on Pr,
// argmax, argmin, det, gcd, inf, injlim, lim, liminf, limsup, max, min, plim, projlim and sup.
// Two-word texts join their words with the same multi-byte UTF-8 sequence rather than an ASCII
// space.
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

// Each entry pairs a relation's name with the UTF-8 text of its negated form. Synonyms share one
// text, as ge and geq, le and leq, or rightarrow and to do.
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

// Binary search by name over a table whose entries have a name member. The static index belongs to
// the template instantiation, so two tables with the same element type and length would share
// whichever index was built first; each searched table must differ from the others in type or
// size. The index holds pointers into the table, which is a namespace-scope constexpr array.
// Returns null when the name is absent.
template <typename T, std::size_t N>
const T* find_sorted(const T (&table)[N], std::string_view name) {
  // The tables are small and kept in source order; sort an index once.
  static const std::vector<const T*> index = [&] {
    std::vector<const T*> v;
    for (const T& e : table) v.push_back(&e);
    // The sort uses std::string_view's byte-wise order, the same order the lower_bound below
    // relies on; if the two disagreed, the search would miss names.
    std::sort(v.begin(), v.end(), [](const T* a, const T* b) { return a->name < b->name; });
    return v;
  }();
  auto it = std::lower_bound(index.begin(), index.end(), name,
                             [](const T* e, std::string_view n) { return e->name < n; });
  // lower_bound stops at the first name not less than the one sought, so only an exact match there
  // counts as found.
  if (it != index.end() && (*it)->name == name) return *it;
  return nullptr;
}

}  // namespace

// Builds the combined list and its index once, on first use; function statics are initialised only
// once, even across threads. Each later call is a single index search, and the result is null when
// no source has the name.
const Known* lookup(std::string_view name) {
  static const std::vector<Known> entries = [] {
    std::vector<Known> v;
    // A name in several tables keeps the first kind added: symbol, operator, accent, command.
    for (const Symbol* s = math_symbols_begin(); s != math_symbols_end(); ++s) {
      // A symbol fills only the second member, and each later kind fills only its own pointer, so
      // each Known has exactly one pointer set.
      v.push_back({s->name, s});
    }
    for (const NamedOp& o : kNamedOps) v.push_back({o.name, nullptr, &o});
    for (const Accent& a : kAccents) v.push_back({a.name, nullptr, nullptr, &a});
    for (const CmdEntry& c : kCommands) v.push_back({c.name, nullptr, nullptr, nullptr, &c});
    return v;
  }();
  // Declared after entries, so it is destroyed first. It keeps pointers to elements of entries,
  // which is never changed after it is built, so those pointers stay valid.
  static const NameIndex<Known> index = [] {
    NameIndex<Known> idx(entries.size());
    for (const Known& k : entries) idx.add(k.name, &k);
    return idx;
  }();
  return index.find(name);
}

std::string_view find_negation(std::string_view name) {
  const Negation* n = find_sorted(kNegations, name);
  // Returns an empty view when the relation has no negated form in kNegations.
  return n ? n->text : std::string_view();
}

// True for a name that lookup knows, or for a built-in macro that is not weak; a weak macro alone
// does not make a name known. The lambda runs only when lookup fails, so the macro table is
// consulted only in that case.
bool is_known_command(std::string_view name) {
  return lookup(name) ||
         [&] {
           const Macro* m = find_builtin_macro(name);
           return m && !m->weak;
         }();
}

}  // namespace vorb::mathml

/*
 * Holds the macros known without any definition in the formula, together with the string storage
 * that keeps user-defined macro bodies alive. find_builtin_macro() looks a name up among the
 * built-ins first and then among the conveniences. It tokenizes the body on the first request and
 * keeps one Macro per table entry for the rest of the program. Conveniences, which a formula may
 * redefine, are marked weak. MacroTable::intern copies token text into strings the table owns, so
 * the returned views outlive the source they came from.
 */
#include "latex-mathml/macro_table.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "latex-mathml/converter.h"
#include "latex-mathml/name_index.h"

namespace vorb::mathml {
namespace {

// A macro name and its body as TeX source; the body is tokenized only when the macro is first
// asked for.
struct BuiltinSource {
  std::string_view name;
  std::string_view body;
};

// Commands that are shorthands for others. "@" is a letter here, so the helpers they use cannot
// be reached from a formula.
constexpr BuiltinSource kBuiltins[] = {
    {"Bbb", "\\mathbb"},
    {"KaTeX", "\\mathrm{K\\kern-.17em\\@raise{.21em}{\\scriptstyle A}\\kern-.15em\\TeX}"},
    {"LaTeX", "\\mathrm{L\\kern-.36em\\@raise{.21em}{\\scriptstyle A}\\kern-.15em\\TeX}"},
    {"TeX", "\\mathrm{T\\kern-.1667em\\@raise{-.5ex}{E}\\kern-.125em X}"},
    {"Temml", "\\mathrm{T\\kern-.0417em\\@raise{-.5ex}{e}\\kern-.13em mml}"},
    {"bm", "\\boldsymbol"},
    {"bmod", "\\mathbin{\\mathrm{mod}}"},
    {"bold", "\\mathbf"},
    {"emph", "\\textit"},
    {"enspace", "\\kern.5em "},
    {"frak", "\\mathfrak"},
    // amsmath sets these long arrows off with a thick space on each side, beside a relation's own.
    {"iff", "\\;\\Longleftrightarrow\\;"},
    {"impliedby", "\\;\\Longleftarrow\\;"},
    {"implies", "\\;\\Longrightarrow\\;"},
    {"mathstrut", "\\vphantom{(}"},
    {"medspace", "\\:"},
    {"mod", "\\mathchoice{\\kern18mu}{\\kern12mu}{\\kern12mu}{\\kern12mu}\\mathrm{mod}\\,\\,#1"},
    {"negmedspace", "\\mkern-4mu "},
    {"negthickspace", "\\mkern-5mu "},
    {"negthinspace", "\\!"},
    {"nobreakspace", "~"},
    {"operatornamewithlimits", "\\operatorname*"},
    {"pmb", "\\boldsymbol"},
    {"pmod", "\\mathchoice{\\kern18mu}{\\kern8mu}{\\kern8mu}{\\kern8mu}(\\mathrm{mod}\\,\\,#1)"},
    {"pod", "\\mathchoice{\\kern18mu}{\\kern8mu}{\\kern8mu}{\\kern8mu}(#1)"},
    {"space", "\\ "},
    {"strut", "\\vphantom{(}"},
    {"thickspace", "\\;"},
    {"thinspace", "\\,"},
    {"varinjlim", "\\mathop{\\underrightarrow{\\mathrm{lim}}}\\displaylimits"},
    {"varliminf", "\\mathop{\\underline{\\mathrm{lim}}}\\displaylimits"},
    {"varlimsup", "\\mathop{\\overline{\\mathrm{lim}}}\\displaylimits"},
    {"varprojlim", "\\mathop{\\underleftarrow{\\mathrm{lim}}}\\displaylimits"},
};

// Conveniences of common packages (physics, braket, named colours). A formula may define these
// names with \newcommand as if they were free, since documents routinely bring their own.
constexpr BuiltinSource kConveniences[] = {
    {"N", "\\mathbb{N}"},
    {"R", "\\mathbb{R}"},
    {"Z", "\\mathbb{Z}"},
    {"Bqty", "\\left\\{#1\\right\\}"},
    {"PV", "\\mathcal{P}"},
    {"Res", "\\operatorname{Res}"},
    {"Tr", "\\operatorname{Tr}"},
    {"abs", "\\left\\vert #1\\right\\vert"},
    {"absolutevalue", "\\left\\vert #1\\right\\vert"},
    {"acomm", "\\left\\{#1,#2\\right\\}"},
    {"angln", "\\angl{n}"},
    {"anticommutator", "\\left\\{#1,#2\\right\\}"},
    {"blue", "\\textcolor{blue}{#1}"},
    {"bqty", "\\left[#1\\right]"},
    {"brown", "\\textcolor{brown}{#1}"},
    {"comm", "\\left[#1,#2\\right]"},
    {"commutator", "\\left[#1,#2\\right]"},
    {"cp", "\\times"},
    {"cross", "\\times"},
    {"crossproduct", "\\times"},
    {"curl", "\\nabla\\times"},
    {"dd", "\\mathrm{d}"},
    {"derivative", "\\frac{\\mathrm{d}#1}{\\mathrm{d}#2}"},
    {"differential", "\\mathrm{d}"},
    {"divergence", "\\nabla\\cdot"},
    {"dotproduct", "\\cdot"},
    {"dv", "\\frac{\\mathrm{d}#1}{\\mathrm{d}#2}"},
    {"dyad", "\\left\\vert #1\\middle\\rangle\\!\\middle\\langle #2\\right\\vert"},
    {"erf", "\\operatorname{erf}"},
    {"ev", "\\left\\langle #1\\right\\rangle"},
    {"eval", "\\left.#1\\right\\vert"},
    {"evaluated", "\\left.#1\\right\\vert"},
    {"expectationvalue", "\\left\\langle #1\\right\\rangle"},
    {"expval", "\\left\\langle #1\\right\\rangle"},
    {"fdv", "\\frac{\\delta #1}{\\delta #2}"},
    {"functionalderivative", "\\frac{\\delta #1}{\\delta #2}"},
    {"grad", "\\nabla"},
    {"gradient", "\\nabla"},
    {"gray", "\\textcolor{gray}{#1}"},
    {"green", "\\textcolor{green}{#1}"},
    {"innerproduct", "\\left\\langle #1\\middle\\vert #2\\right\\rangle"},
    {"ketbra", "\\left\\vert #1\\middle\\rangle\\!\\middle\\langle #2\\right\\vert"},
    {"laplacian", "\\nabla^2"},
    {"matrixel", "\\left\\langle #1\\middle\\vert #2\\middle\\vert #3\\right\\rangle"},
    {"matrixelement", "\\left\\langle #1\\middle\\vert #2\\middle\\vert #3\\right\\rangle"},
    {"mel", "\\left\\langle #1\\middle\\vert #2\\middle\\vert #3\\right\\rangle"},
    {"norm", "\\left\\Vert #1\\right\\Vert"},
    {"odv", "\\frac{\\mathrm{d}#1}{\\mathrm{d}#2}"},
    {"op", "\\left\\vert #1\\middle\\rangle\\!\\middle\\langle #2\\right\\vert"},
    {"orange", "\\textcolor{orange}{#1}"},
    {"order", "\\mathcal{O}\\left(#1\\right)"},
    {"outerproduct", "\\left\\vert #1\\middle\\rangle\\!\\middle\\langle #2\\right\\vert"},
    {"pb", "\\left\\{#1,#2\\right\\}"},
    {"pdv", "\\frac{\\partial #1}{\\partial #2}"},
    {"partialderivative", "\\frac{\\partial #1}{\\partial #2}"},
    {"pink", "\\textcolor{pink}{#1}"},
    {"poissonbracket", "\\left\\{#1,#2\\right\\}"},
    {"pqty", "\\left(#1\\right)"},
    {"principalvalue", "\\mathcal{P}"},
    {"purple", "\\textcolor{purple}{#1}"},
    {"pv", "\\mathcal{P}"},
    {"qall", "\\quad\\text{for all}\\quad"},
    {"qand", "\\quad\\text{and}\\quad"},
    {"qas", "\\quad\\text{as}\\quad"},
    {"qassume", "\\quad\\text{assume}\\quad"},
    {"qc", ",\\quad"},
    {"qcc", "\\quad\\text{c.c.}\\quad"},
    {"qcomma", ",\\quad"},
    {"qelse", "\\quad\\text{else}\\quad"},
    {"qeven", "\\quad\\text{even}\\quad"},
    {"qfor", "\\quad\\text{for}\\quad"},
    {"qgiven", "\\quad\\text{given}\\quad"},
    {"qif", "\\quad\\text{if}\\quad"},
    {"qin", "\\quad\\text{in}\\quad"},
    {"qinteger", "\\quad\\text{integer}\\quad"},
    {"qlet", "\\quad\\text{let}\\quad"},
    {"qodd", "\\quad\\text{odd}\\quad"},
    {"qor", "\\quad\\text{or}\\quad"},
    {"qotherwise", "\\quad\\text{otherwise}\\quad"},
    {"qq", "\\quad\\text{#1}\\quad"},
    {"qqtext", "\\quad\\text{#1}\\quad"},
    {"qsince", "\\quad\\text{since}\\quad"},
    {"qthen", "\\quad\\text{then}\\quad"},
    {"qty", "\\left(#1\\right)"},
    {"quantity", "\\left(#1\\right)"},
    {"qunless", "\\quad\\text{unless}\\quad"},
    {"qusing", "\\quad\\text{using}\\quad"},
    {"rank", "\\operatorname{rank}"},
    {"red", "\\textcolor{red}{#1}"},
    {"tr", "\\operatorname{tr}"},
    {"va", "\\vec{\\mathrm{#1}}"},
    {"var", "\\delta"},
    {"variation", "\\delta"},
    {"vb", "\\mathbf{#1}"},
    {"vdot", "\\cdot"},
    {"vectorarrow", "\\vec{\\mathrm{#1}}"},
    {"vectorbold", "\\mathbf{#1}"},
    {"vectorunit", "\\hat{\\mathbf{#1}}"},
    {"vqty", "\\left\\vert #1\\right\\vert"},
    {"vu", "\\hat{\\mathbf{#1}}"},
    {"yellow", "\\textcolor{yellow}{#1}"},
    {"And", "\\mathbin{\\&}"},
    {"Bra", "\\left\\langle #1\\right|"},
    {"Braket", "\\left\\langle #1\\right\\rangle"},
    {"Ket", "\\left|#1\\right\\rangle"},
    {"Set", "\\left\\{#1\\right\\}"},
    {"bra", "\\mathinner{\\langle{#1}|}"},
    {"braket", "\\mathinner{\\langle{#1}\\rangle}"},
    {"ket", "\\mathinner{|{#1}\\rangle}"},
    {"set", "\\{#1\\}"},
};

// A built-in macro made from its source: the body tokenized with "@" as a letter.
std::unique_ptr<Macro> builtin_macro(const BuiltinSource& source, bool weak) {
  auto m = std::make_unique<Macro>();
  m->weak = weak;
  // The body tokens view the static source string in the table, so they need no interned copy.
  tokenize(source.body, m->body, AtLetter::kYes);
  // The parameter count is the highest #n in the body; count_parameters throws if the braces do
  // not balance.
  m->params = count_parameters(m->body);
  m->skip_star = true;
  return m;
}

}  // namespace

// Concatenates all token texts into one new string and returns tokens that view slices of it.
// Example: texts "frac", "{" and "x" give the store "frac{x", with views at 0–4, 4–5 and 5–6.
std::vector<Token> MacroTable::intern(const std::vector<Token>& tokens) {
  std::size_t total = 0;
  for (const Token& t : tokens) total += t.text.size();
  // Each string sits behind a unique_ptr, so views into it stay valid when storage_ grows and
  // moves its elements.
  std::string& store = *storage_.emplace_back(std::make_unique<std::string>());
  // Reserving the exact total means the concatenation allocates only once.
  store.reserve(total);
  for (const Token& t : tokens) store += t.text;
  std::vector<Token> out;
  out.reserve(tokens.size());
  std::size_t pos = 0;
  for (const Token& t : tokens) {
    // Only type and text are copied, so expanded starts out false in every copy.
    out.push_back({t.type, std::string_view(store).substr(pos, t.text.size())});
    pos += t.text.size();
  }
  return out;
}

std::string_view MacroTable::intern(std::string_view text) {
  // Same ownership as above: the view lasts as long as storage_ keeps the string.
  return *storage_.emplace_back(std::make_unique<std::string>(text));
}

const Macro* find_builtin_macro(std::string_view name) {
  // Of a name in both tables, the built-in wins. A macro is tokenized when first asked for: a
  // filter run converts a page's few formulas and should not pay for the whole table.
  const std::uint32_t hash = name_hash(name);
  const BuiltinSource* source = find_by_name<kBuiltins>(name, hash);
  // weak is true exactly when the name was not found among the built-ins.
  const bool weak = source == nullptr;
  if (weak) source = find_by_name<kConveniences>(name, hash);
  if (source == nullptr) return nullptr;
  // One slot for each entry of both tables, with built-ins first and conveniences after them,
  // indexed by the entry's position.
  constexpr std::size_t kSlots = std::size(kBuiltins) + std::size(kConveniences);
  static std::once_flag once[kSlots];
  static std::unique_ptr<Macro> made[kSlots];
  // Example: the third convenience entry takes slot size(kBuiltins) + 2.
  const std::size_t slot =
      weak ? std::size(kBuiltins) + static_cast<std::size_t>(source - kConveniences)
           : static_cast<std::size_t>(source - kBuiltins);
  // With a separate once_flag per slot, concurrent first requests build the macro only once, and
  // every caller sees the finished object.
  std::call_once(once[slot], [&] { made[slot] = builtin_macro(*source, weak); });
  // The Macro lives for the rest of the program, so the pointer may be kept.
  return made[slot].get();
}

// The count is the highest parameter digit, not how many parameters appear: a body that uses only
// #3 yields 3. Braces must balance, and the depth must never drop below zero.
int count_parameters(const std::vector<Token>& body) {
  int params = 0;
  int depth = 0;
  for (const Token& t : body) {
    // t.text[0] - '0' relies on kParam text being a single digit from 1 to 9, which is what
    // tokenize produces.
    if (t.type == Tok::kParam) params = std::max(params, t.text[0] - '0');
    if (t.type == Tok::kBegin) ++depth;
    if (t.type == Tok::kEnd && --depth < 0) throw ConvertError("unbalanced braces in a definition");
  }
  if (depth != 0) throw ConvertError("unbalanced braces in a definition");
  return params;
}

}  // namespace vorb::mathml

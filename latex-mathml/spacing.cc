// TeX's spacing between atoms, written into the MathML where a MathML Core renderer would set other
// space. Core spaces an operator element by its character alone (its lspace and rspace from the
// operator dictionary, the same in every style and beside any neighbour); TeX spaces each pair of
// neighbouring atoms by their classes and drops the medium and thick spaces in scripts, and the
// thin space after punctuation there too (so x_{i,j} sets its comma as tight as TeX does).

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "latex-mathml/parser.h"

namespace vorb::mathml {
namespace {

struct ItalicCorrection {
  std::string_view letter;  // as a one-letter <mi> holds it
  int thousandths;          // of an em
};

#include "latex-mathml/italic_corrections.inc"

constexpr std::string_view kThin = "0.1667em";
constexpr std::size_t kNone = std::string::npos;

// The offset of the operator element that carries an atom's spacing: the atom itself when it is
// one operator element, or the base of its scripts when it is an operator with scripts (whose
// spacing comes from that base); kNone for anything else.
std::size_t core_mo(const Atom& atom) {
  const std::string& x = atom.xml;
  if (atom.elements != 1) return kNone;
  std::size_t at = 0;
  // Only the scripts' elements, which begin "<ms", "<mu" or "<mo", can hold one: most atoms are
  // refused at their third byte.
  if (x.size() < 4 || (x[2] != 's' && x[2] != 'u' && x[2] != 'o')) return kNone;
  if (!x.starts_with("<mo>") && !x.starts_with("<mo ")) {
    for (std::string_view tag :
         {"<msub>", "<msub class=\"mathml-integral\">", "<msup>", "<msubsup>",
          "<msubsup class=\"mathml-integral\">", "<munder>", "<mover>", "<munderover>"}) {
      if (x.starts_with(tag)) {
        at = tag.size();
        break;
      }
    }
    if (at == 0) return kNone;
  }
  if (x.compare(at, 4, "<mo>") != 0 && x.compare(at, 4, "<mo ") != 0) return kNone;
  const std::size_t close = x.find("</mo>", at);
  if (close == kNone || x.find('<', at + 1) != close) return kNone;
  if (at == 0 && close + 5 != x.size()) return kNone;
  return at;
}

// Sets the spacing attribute `name` ("lspace" or "rspace") of the atom's operator element, if it
// has one.
void set_space(Atom& atom, std::string_view name, std::string_view value) {
  const std::size_t at = core_mo(atom);
  if (at != kNone) set_attribute(atom.xml, at, name, value);
}

// Takes the space off both sides of the atom's operator element, if it has one.
void clear_spaces(Atom& atom) {
  // Attributes go inside the operator's start tag: its offset stays.
  if (const std::size_t at = core_mo(atom); at != kNone) {
    set_attribute(atom.xml, at, "lspace", "0");
    set_attribute(atom.xml, at, "rspace", "0");
  }
}

// Appends a thin space to a list, as a kern: no atom of its own.
void push_thin_space(std::vector<Atom>& atoms) {
  Atom space;
  space.xml = "<mspace width=\"0.1667em\"></mspace>";
  atoms.push_back(std::move(space));
}

bool is_space(const Atom& atom) { return atom.xml.starts_with("<mspace"); }

// A closing delimiter, or a bar that may close (|X|, whose bars are ordinary symbols).
bool closes(const Atom& atom) {
  return atom.kind == AtomKind::kClose ||
         (atom.kind == AtomKind::kOrd && (atom.symbol == "|" || atom.symbol == "\xE2\x80\x96"));
}

bool is_one_of(const Atom& atom, std::initializer_list<AtomKind> kinds) {
  return std::find(kinds.begin(), kinds.end(), atom.kind) != kinds.end();
}

// A large operator (\sum, \int, \mathop): an operator element spaced by its neighbours. Operator
// names (\log, \lim) are spaced by the function application that follows them.
bool is_large_op(const Atom& atom) { return atom.kind == AtomKind::kOp && !atom.function; }

// Gives a large operator the thin space or none on one side (`side`, "lspace" or "rspace"): on its
// operator element, or, where it has none (\mathop{\underline{\mathrm{lim}}}, as \varliminf is),
// as a kern at the end of the list, between it and its neighbour on that side.
void space_large_op(std::vector<Atom>& atoms, Atom& op, std::string_view side, bool thin) {
  if (core_mo(op) != kNone) {
    set_space(op, side, thin ? kThin : "0");
  } else if (thin) {
    push_thin_space(atoms);
  }
}

}  // namespace

void push_italic_correction(std::vector<Atom>& atoms) {
  const auto last =
      std::find_if(atoms.rbegin(), atoms.rend(), [](const Atom& a) { return !is_space(a); });
  if (last == atoms.rend()) return;
  std::string_view x = last->xml;
  if (!x.starts_with("<mi>") || !x.ends_with("</mi>")) return;
  x = x.substr(4, x.size() - 9);
  const auto found = std::lower_bound(
      std::begin(kItalicCorrections), std::end(kItalicCorrections), x,
      [](const ItalicCorrection& c, std::string_view letter) { return c.letter < letter; });
  if (found == std::end(kItalicCorrections) || found->letter != x) return;
  // Every correction is under an em: "0.08em", "0.035em".
  std::string width = "0.";
  const int t = found->thousandths;
  width += static_cast<char>('0' + t / 100);
  if (t % 100 != 0) width += static_cast<char>('0' + t / 10 % 10);
  if (t % 10 != 0) width += static_cast<char>('0' + t % 10);
  Atom kern;
  kern.xml = "<mspace width=\"" + width + "em\"></mspace>";
  atoms.push_back(std::move(kern));
}

void make_ord(Atom& atom) {
  clear_spaces(atom);
  atom.kind = AtomKind::kOrd;
}

void Parser::space_atoms(std::vector<Atom>& atoms, Atom& next) const {
  // A kern is no atom: TeX spaces the atoms on either side of it.
  const auto found =
      std::find_if(atoms.rbegin(), atoms.rend(), [](const Atom& a) { return !is_space(a); });
  Atom* prev = found == atoms.rend() ? nullptr : &*found;
  using K = AtomKind;
  // A binary operator where nothing stands for it to join is a sign: at the start of a list,
  // after an operator, a relation, an opening delimiter, punctuation or another binary operator,
  // and before a relation, a closing delimiter or punctuation.
  if (next.kind == K::kBin &&
      (!prev || is_one_of(*prev, {K::kBin, K::kOp, K::kRel, K::kOpen, K::kPunct}))) {
    make_ord(next);
  }
  if (prev && prev->kind == K::kBin && is_one_of(next, {K::kRel, K::kClose, K::kPunct})) {
    make_ord(*prev);
  }
  if (script_depth_ > 0 && is_one_of(next, {K::kBin, K::kRel, K::kPunct})) {
    clear_spaces(next);
  }
  if (prev && prev->kind == K::kRel && next.kind == K::kRel) {
    set_space(*prev, "rspace", "0");
    set_space(next, "lspace", "0");
  }
  // A large operator is parted by a thin space from an ordinary atom, another operator, a closing
  // delimiter (before it) or a fenced group beside it, and by nothing else of its own (a binary
  // operator, relation or punctuation brings its space; between two operators the first gives it).
  if (is_large_op(next)) {
    const bool thin = prev && is_one_of(*prev, {K::kOrd, K::kClose, K::kInner});
    space_large_op(atoms, next, "lspace", thin);
  }
  if (prev && is_large_op(*prev)) {
    space_large_op(atoms, *prev, "rspace", is_one_of(next, {K::kOrd, K::kOp, K::kInner}));
  }
  // A fenced group (\left...\right, pmatrix) is parted by a thin space from an ordinary atom, a
  // closing delimiter or another fenced group before it, and from an ordinary atom, an opening
  // delimiter, punctuation or another fenced group after it; not in scripts. (Punctuation before
  // it and operators on either side bring their own space.)
  if (prev && script_depth_ == 0 && !is_space(next) &&
      ((next.kind == K::kInner && is_one_of(*prev, {K::kOrd, K::kClose, K::kInner})) ||
       (prev->kind == K::kInner && is_one_of(next, {K::kOrd, K::kOpen, K::kPunct})))) {
    push_thin_space(atoms);
  }
  if (closes(next)) push_italic_correction(atoms);
  // An operator name (an identifier, or an operator without spacing of its own) takes a thin
  // space after an ordinary atom, a closing delimiter or a fenced group.
  if (prev && next.kind == K::kOp && next.function &&
      is_one_of(*prev, {K::kOrd, K::kClose, K::kInner})) {
    push_thin_space(atoms);
  }
}

void Parser::end_spacing(std::vector<Atom>& atoms) const {
  const auto last =
      std::find_if(atoms.rbegin(), atoms.rend(), [](const Atom& a) { return !is_space(a); });
  if (last == atoms.rend()) return;
  if (last->kind == AtomKind::kBin) make_ord(*last);
  if (is_large_op(*last)) set_space(*last, "rspace", "0");
}

}  // namespace vorb::mathml

#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "latex-mathml/converter.h"
#include "latex-mathml/fonts.h"
#include "latex-mathml/lexer.h"
#include "latex-mathml/macro_table.h"

namespace vorb::mathml {

// The TeX class of an atom, which decides its spacing and how scripts attach.
enum class AtomKind : unsigned char { kOrd, kOp, kBin, kRel, kOpen, kClose, kPunct, kInner };

// How scripts attach to a large operator.
enum class Limits : unsigned char {
  kBeside,   // msub/msup/msubsup
  kMovable,  // munder/mover, shown beside the operator in inline maths
  kAlways,   // munder/mover in every style
};

// Whether a line may break after an atom: as TeX's own penalties decide (after a relation that no
// relation follows, after a binary operator), or as an explicit \allowbreak or \nobreak says.
enum class BreakAfter : unsigned char { kTeX, kAllowed, kForbidden };

// One item of a math list: its MathML (one element, unless `elements` says more) and its class.
struct Atom {
  std::string xml;
  AtomKind kind = AtomKind::kOrd;
  Limits limits = Limits::kBeside;
  bool function = false;  // a function name: an invisible function application follows
  bool integral =
      false;  // an integral sign, whose subscript Chromium sets apart (see attach_scripts)
  bool middle = false;  // a \middle delimiter
  // An accent over one character, whose superscript TeX sets as on the character alone.
  bool char_accent = false;
  int elements = 1;
  std::string_view symbol;  // the character of a single-character operator, for \not and \left
  BreakAfter break_after = BreakAfter::kTeX;
};

// Where a math list ends. A list always ends at "}" and at the end of input; the caller checks
// which token stopped it.
enum Stop : unsigned {
  kStopNone = 0,
  kStopRight = 1,    // \right
  kStopCell = 2,     // & \\ \cr \end
  kStopBracket = 4,  // ] (an optional argument)
  kStopDollar = 8,   // $ (maths inside text)
  kStopParen = 16,   // \) (maths inside text)
  kStopAt = 32,      // @ (arrows of the CD environment)
};

// One conversion. The parser reads tokens from a stack (next token at the back), expanding custom
// commands as it meets them, and writes MathML as it goes.
class Parser {
 public:
  Parser(MacroTable& macros, Display display, LineBreaks breaks = LineBreaks::kNone)
      : macros_(macros),
        display_(display),
        breaks_(display == Display::kBlock ? LineBreaks::kNone : breaks),
        text_style_(display != Display::kBlock) {}

  // The MathML content of the whole formula (without the math element). With line breaks, an
  // inline formula that TeX could break holds one row per piece between breaks: a row of class
  // `mathml-pieces` with all pieces but the last, then the last.
  std::string parse_formula(std::string_view tex);
  // Whether the last formula parsed was written in pieces.
  bool broken() const { return broken_; }
  // Whether the last formula parsed is display maths with a tag of its own: its content is then a
  // row of the formula (in a row) and the tag (a row of the class `mathml-tag`).
  bool tagged() const { return tagged_; }

  // ---- token stream (parser.cc)
  Token next_raw();
  // Whether T stands for itself: anything but a control sequence not yet looked up as a macro.
  static bool is_final(const Token& t) { return t.type != Tok::kCs || t.expanded; }
  // With expansion of custom commands. A token that stands for itself is taken here; the rest go
  // to next_expanding().
  Token next() {
    if (!stack_.empty()) {
      const Token& top = stack_.back();
      if (is_final(top)) {
        Token t = top;
        stack_.pop_back();
        return t;
      }
    }
    return next_expanding();
  }
  Token next_expanding();
  Token peek();
  Token next_nonspace();
  Token peek_nonspace();
  void push(Token t) { stack_.push_back(t); }
  void push_all(const std::vector<Token>& tokens);
  bool at_char(std::string_view c);  // next non-space token is that character (not consumed)
  [[noreturn]] void fail(const std::string& message);

  // Raw arguments: the tokens of a braced group or a single token.
  std::vector<Token> read_raw_arg(std::string_view command);
  std::optional<std::vector<Token>> read_raw_optional();
  std::string read_text_arg(std::string_view command);  // braced text as a plain string

  // ---- math lists (parser.cc)
  std::vector<Atom> parse_list(unsigned stop);
  Atom parse_atom(Token t);
  Atom parse_arg(std::string_view command);  // {…} or a single token, no scripts
  std::string parse_arg_xml(std::string_view command) { return parse_arg(command).xml; }
  // How TeX sets a fraction's parts: one step down from the fraction's own style.
  enum class FractionStyle : unsigned char {
    kCurrent,      // \frac: the style around it
    kDisplay,      // \dfrac
    kText,         // \tfrac
    kDisplayParts  // \cfrac: parts in display style whatever the style around
  };
  // Reads a fraction's numerator or denominator as TeX styles it: in text style under a display
  // fraction, in script style (no operator spaces, as in a script) under a text-style one.
  std::string fraction_arg(std::string_view command, FractionStyle style);
  // Whether what is read now is in display style: not in text style, nor in a script.
  bool display_style() const { return !text_style_ && script_depth_ == 0; }
  // Runs READ in text style (the cells of a matrix, an array or cases) or display style.
  template <typename F>
  auto in_style(bool text, F read) {
    const bool saved = text_style_;
    text_style_ = text;
    auto out = read();
    text_style_ = saved;
    return out;
  }
  std::optional<std::string> parse_optional_xml();  // [...] in math, if present
  void attach_scripts(Atom& base);
  // Where an operator's limits go when TeX chooses by style (\displaylimits, the default of
  // \mathop): below in display style, beside in text style.
  Limits display_limits(std::string_view xml) const;
  Atom char_atom(std::string_view ch, bool merge_number);
  Atom symbol_atom(std::string_view text, int kind);
  static std::string assemble(std::vector<Atom>& atoms);
  // The top-level atoms as a row of pieces, each ending where a line may break; none when no line
  // may break inside the formula.
  static std::optional<std::string> break_pieces(const std::vector<Atom>& atoms);
  // ---- spacing (spacing.cc)
  // Writes the space TeX puts between the last atom of `atoms` and `next` where a MathML Core
  // renderer would set another: before and after a large operator or an operator name, around a
  // binary operator that TeX takes as ordinary (a sign), around binary operators and relations in
  // scripts, between two relations. `next` is about to be appended to `atoms`.
  void space_atoms(std::vector<Atom>& atoms, Atom& next) const;
  // The same at the end of a list: a binary operator there is a sign, a large operator has no
  // space after it.
  void end_spacing(std::vector<Atom>& atoms) const;

  // ---- commands (commands.cc)
  // Handles control sequence `name`; returns false when it is not a command this parser knows.
  bool command(std::string_view name, Atom& out, std::vector<Atom>* list, unsigned stop);
  Atom unknown_command(std::string_view name);

  // ---- definitions (definitions.cc)
  void define(std::string_view command);

  // ---- environments (environments.cc)
  Atom environment();
  Atom cd_environment();
  std::string math_from_tokens(std::vector<Token> tokens);  // tokens parsed as one group

  // ---- text mode (text.cc)
  std::string parse_text_group(Font font);  // "{...}" after a text command, as MathML
  std::string text_from_tokens(Font font, bool braced);

  // ---- helpers
  double parse_dimension_em(std::string_view command);   // a TeX length, in em
  std::string read_dimension(std::string_view command);  // as a MathML length text
  // The TeX length that TOKENS (an argument read raw) hold, in em.
  double dimension_em_of(const std::vector<Token>& tokens, std::string_view command);
  std::string read_color(std::string_view command);

  MacroTable& macros_;
  Display display_;
  LineBreaks breaks_;
  bool broken_ = false;
  bool tagged_ = false;
  Font font_ = Font::kNone;
  std::vector<Token> stack_;
  int expansions_ = 0;
  int builtin_expansions_ = 0;
  std::size_t expanded_tokens_ = 0;
  int depth_ = 0;
  int script_depth_ = 0;  // > 0 while a sub- or superscript is read (TeX's script styles)
  bool text_style_;       // outside scripts, whether the style is text style (else display)
  std::string tag_;       // \tag of the current row or formula: its label in parentheses
  std::vector<std::unique_ptr<std::string>>
      scratch_;  // TeX made during the conversion, which tokens point into
};

enum class Scripts : bool { kRefused, kAllowed };

// Whether MathML XML is one line of tokens (letters, digits, operators other than large ones,
// text), rows of them and spaces with a width only; with SCRIPTS allowed, also scripts and
// one-letter accents on such a line.
bool one_line_markup(std::string_view xml, Scripts scripts);

// Whether an atom is a group that may stand taller than a line: a fenced group or \mathinner's,
// not an ellipsis, which is an inner atom of one character.
inline bool fenced(const Atom& atom) {
  return atom.kind == AtomKind::kInner && atom.symbol.empty();
}

// Makes a single operator element ordinary: no operator spacing around it.
void make_ord(Atom& atom);

// Appends TeX's italic correction of the last atom of ATOMS, as a kern, where that atom is a
// letter drawn in italic that has one: what TeX sets between such a letter and a closing
// delimiter after it, so that a slanted letter's ink (the top of an X) keeps off the delimiter.
void push_italic_correction(std::vector<Atom>& atoms);

// The start tag of a fraction whose bar has the font's thickness. That thickness (0.068em, 1.33px
// at the article's size) Chromium paints one or two pixels thick by where the bar falls, as it
// rounds both of its edges; one whole pixel is painted the same wherever the bar sits, at every
// pixel ratio, and never vanishes. A thickness the source gives is kept as given.
inline constexpr std::string_view kBarredFraction = "<mfrac linethickness=\"1px\">";

// The numerator or denominator of a fraction: a fraction is set in a row of its own, so that the
// theme can place each part by its own fraction's style.
std::string fraction_part(std::string xml);

// A fraction element (`frac`, "<mfrac...") between stretchy delimiters OPEN and CLOSE (either empty
// for none), at the size TeX gives them in display style (DISPLAY) or elsewhere; with both, the
// fraction is marked, since they take the place of the space around it.
std::string delimited_fraction(std::string_view open, std::string frac, std::string_view close,
                               bool display);

// Sets attribute NAME of the element whose start tag begins at offset AT of XML to VALUE, adding
// the attribute if the tag lacks it.
void set_attribute(std::string& xml, std::size_t at, std::string_view name, std::string_view value);

// PARTS joined, in one allocation. A part may view the string the result is assigned to.
std::string concat(std::initializer_list<std::string_view> parts);

// OPEN, then TEXT escaped as markup, then CLOSE: an element built in one allocation.
std::string markup_element(std::string_view open, std::string_view text, std::string_view close);

// Renders a length in em as a MathML length ("0.1667em").
std::string em(double value);

// RAII guard for the parser's nesting depth.
class DepthGuard {
 public:
  explicit DepthGuard(Parser& p);
  ~DepthGuard() { --p_.depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Parser& p_;
};

}  // namespace vorb::mathml

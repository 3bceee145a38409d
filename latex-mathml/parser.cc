#include "latex-mathml/parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "latex-mathml/delimiter_width.h"
#include "latex-mathml/symbols.h"
#include "vorb-base/markup.h"

namespace vorb::mathml {
namespace {

constexpr int kMaxDepth = 200;
constexpr int kMaxBuiltinExpansions = 100000;
constexpr std::size_t kMaxTokens = 1 << 20;
// Tokens that macro expansions may produce in one formula, all expansions together.
constexpr std::size_t kMaxExpandedTokens = 1 << 18;

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(std::string_view s) { return s.size() == 1 && s[0] >= '0' && s[0] <= '9'; }

// Characters that read as letters and so become identifiers when typed directly.
bool is_letterlike(char32_t c) {
  return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x3FF) ||
         (c >= 0x400 && c <= 0x52F) || (c >= 0x2100 && c <= 0x214F) ||
         (c >= 0x1D400 && c <= 0x1D7FF) || (c >= 0x3040 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF);
}

// Arrows that point up or down, which MathML stretches along the height of their row.
bool vertical_arrow(char32_t c) {
  static constexpr char32_t kArrows[] = {0x2191, 0x2193, 0x2195, 0x21A5, 0x21A7, 0x21BE, 0x21BF,
                                         0x21C2, 0x21C3, 0x21C5, 0x21C8, 0x21CA, 0x21D1, 0x21D3,
                                         0x21D5, 0x21F5, 0x2912, 0x2913, 0x296E, 0x296F};
  return std::find(std::begin(kArrows), std::end(kArrows), c) != std::end(kArrows);
}

// The name of a command's argument in messages: a script by its character, a command by its
// control sequence.
std::string argument_of(std::string_view command) {
  if (command == "^" || command == "_") return std::string(command);
  return "\\" + std::string(command);
}

}  // namespace

std::string delimited_fraction(std::string_view open, std::string frac, std::string_view close,
                               bool display) {
  if (!open.empty() && !close.empty()) frac.insert(6, " class=\"mathml-delimited\"");
  // TeX sets the delimiters of a generalised fraction at a size of their own whatever the
  // contents: the font's size of 2.39em in display style and of 1.01em elsewhere (its first, 1.19em
  // tall). The theme sizes the strut so, so that Chromium stretches them that far over a short
  // fraction, and `maxsize`, just under that size's height, keeps them from growing over a tall
  // one.
  // Their height is known, so their boxes are as wide as the glyphs drawn (Chromium's are as wide
  // as the widest size, which left a binomial's parentheses loose about their entries).
  const std::string_view size = display ? "2.38em" : "1.18em";
  const double height = display ? 2.38 : 1.01;
  std::string out = "<mrow>";
  if (!open.empty()) {
    out += "<mo fence=\"true\" form=\"prefix\" stretchy=\"true\" maxsize=\"";
    out += size;
    out += '"';
    out += drawn_box_style(open, height, Facing::kOpening);
    out += '>';
    base::append_escaped_markup(out, open);
    out += "</mo>";
  }
  out += "<mspace class=\"mathml-delimiter-strut\"></mspace>";
  out += frac;
  if (!close.empty()) {
    out += "<mo fence=\"true\" form=\"postfix\" stretchy=\"true\" maxsize=\"";
    out += size;
    out += '"';
    out += drawn_box_style(close, height, Facing::kClosing);
    out += '>';
    base::append_escaped_markup(out, close);
    out += "</mo>";
  }
  out += "</mrow>";
  return out;
}

void set_attribute(std::string& xml, std::size_t at, std::string_view name,
                   std::string_view value) {
  const std::size_t tag_end = xml.find('>', at);
  const std::string attr = " " + std::string(name) + "=\"";
  if (const std::size_t found = xml.find(attr, at); found < tag_end) {
    const std::size_t start = found + attr.size();
    xml.replace(start, xml.find('"', start) - start, value);
  } else {
    xml.reserve(xml.size() + attr.size() + value.size() + 1);
    xml.insert(tag_end, attr);
    xml.insert(tag_end + attr.size(), value);
    xml.insert(tag_end + attr.size() + value.size(), 1, '"');
  }
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view part : parts) out += part;
  return out;
}

std::string markup_element(std::string_view open, std::string_view text, std::string_view close) {
  std::string out;
  out.reserve(open.size() + text.size() + close.size());
  out += open;
  base::append_escaped_markup(out, text);
  out += close;
  return out;
}

std::string em(double value) {
  // Four decimals without printf (which this is hot enough to show in profiles): the value in
  // ten-thousandths, rounded, its trailing zeros dropped.
  const double scaled = std::round(std::abs(value) * 10000);
  std::string s;
  if (!(scaled < 1e15)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", value);
    s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s + "em";
  }
  const auto units = static_cast<long long>(scaled);
  if (value < 0 && units != 0) s += '-';
  s += std::to_string(units / 10000);
  if (int rest = static_cast<int>(units % 10000); rest != 0) {
    s += '.';
    for (int digit = 1000; rest != 0; digit /= 10) {
      s += static_cast<char>('0' + rest / digit);
      rest %= digit;
    }
  }
  return s + "em";
}

DepthGuard::DepthGuard(Parser& p) : p_(p) {
  if (++p_.depth_ > kMaxDepth) p_.fail("the formula is nested too deeply");
}

void Parser::fail(const std::string& message) { throw ConvertError(message); }

Token Parser::next_raw() {
  if (stack_.empty()) return {};
  Token t = stack_.back();
  stack_.pop_back();
  return t;
}

void Parser::push_all(const std::vector<Token>& tokens) {
  if (stack_.size() + tokens.size() > kMaxTokens) fail("the formula expands to too much text");
  stack_.insert(stack_.end(), tokens.rbegin(), tokens.rend());
}

Token Parser::next_expanding() {
  for (;;) {
    Token t = next_raw();
    if (is_final(t)) return t;
    const Macro* m = nullptr;
    if (!macros_.user.empty()) {
      auto it = macros_.user.find(t.text);
      if (it != macros_.user.end()) {
        m = &it->second;
        if (++expansions_ > Converter::kMaxExpansions) {
          fail("more than 1000 macro expansions (is a macro defined in terms of itself?)");
        }
      }
    }
    if (!m) {
      m = find_builtin_macro(t.text);
      if (!m) {
        // Peeks push the token back; spare them the lookups.
        t.expanded = true;
        return t;
      }
      if (++builtin_expansions_ > kMaxBuiltinExpansions) fail("too many macro expansions");
    }
    if (m->skip_star) {
      Token star = next_raw();
      if (star.type != Tok::kChar || star.text != "*") push(star);
    }
    // Copy what the expansion needs: a definition met while reading arguments may replace `m`.
    const int params = m->params;
    const std::optional<std::vector<Token>> def = m->default_arg;
    const std::vector<Token>& body = m->body;
    std::vector<std::vector<Token>> args;
    args.reserve(params);
    for (int i = 0; i < params; ++i) {
      if (i == 0 && def) {
        auto opt = read_raw_optional();
        args.push_back(opt ? std::move(*opt) : *def);
      } else {
        args.push_back(read_raw_arg(t.text));
      }
    }
    // Bounds the work of expansions that copy large arguments many times over.
    expanded_tokens_ += body.size();
    for (const auto& a : args) expanded_tokens_ += a.size();
    if (expanded_tokens_ > kMaxExpandedTokens) fail("the formula expands to too much text");
    if (params == 0) {
      push_all(body);
      continue;
    }
    std::vector<Token> out;
    out.reserve(body.size());
    for (const Token& b : body) {
      if (b.type == Tok::kParam) {
        int n = b.text[0] - '1';
        if (n < params) out.insert(out.end(), args[n].begin(), args[n].end());
      } else {
        out.push_back(b);
      }
    }
    push_all(out);
  }
}

Token Parser::peek() {
  // A token that stands for itself is read in place.
  if (!stack_.empty()) {
    const Token& top = stack_.back();
    if (is_final(top)) return top;
  }
  Token t = next();
  push(t);
  return t;
}

Token Parser::next_nonspace() {
  Token t;
  do t = next();
  while (t.type == Tok::kSpace);
  return t;
}

namespace {

// Whether `t` ends what a line of maths sets: the formula, a cell, a row, an environment or a
// group, or a row's tag or label.
bool ends_line(const Token& t) {
  switch (t.type) {
    case Tok::kEof:
    case Tok::kTab:
    case Tok::kEnd:
      return true;
    case Tok::kCs:
      return t.text == "\\" || t.text == "newline" || t.text == "cr" || t.text == "end" ||
             t.text == "tag" || t.text == "label" || t.text == "notag" || t.text == "nonumber";
    default:
      return false;
  }
}

}  // namespace

std::string fraction_part(std::string xml) {
  if (!xml.starts_with("<mfrac")) return xml;
  return concat({"<mrow>", xml, "</mrow>"});
}

Token Parser::peek_nonspace() {
  for (;;) {
    Token t = peek();
    if (t.type != Tok::kSpace) return t;
    stack_.pop_back();
  }
}

bool Parser::at_char(std::string_view c) {
  Token t = peek_nonspace();
  return t.type == Tok::kChar && t.text == c;
}

std::vector<Token> Parser::read_raw_arg(std::string_view command) {
  Token t;
  do t = next_raw();
  while (t.type == Tok::kSpace);
  if (t.type == Tok::kEof || t.type == Tok::kEnd) {
    fail("missing argument for \\" + std::string(command));
  }
  if (t.type != Tok::kBegin) return {t};
  // The group is found on the stack (next token last) and taken off it whole.
  int depth = 0;
  for (std::size_t k = stack_.size(); k-- > 0;) {
    const Token& u = stack_[k];
    if (u.type == Tok::kEof) break;
    if (u.type == Tok::kBegin) ++depth;
    if (u.type == Tok::kEnd && depth-- == 0) {
      std::vector<Token> out(stack_.rbegin(), stack_.rbegin() + (stack_.size() - 1 - k));
      stack_.resize(k);
      return out;
    }
  }
  fail("missing } in the argument of \\" + std::string(command));
}

std::optional<std::vector<Token>> Parser::read_raw_optional() {
  Token t;
  do t = next_raw();
  while (t.type == Tok::kSpace);
  if (t.type != Tok::kChar || t.text != "[") {
    push(t);
    return std::nullopt;
  }
  std::vector<Token> out;
  int depth = 0;
  for (;;) {
    t = next_raw();
    if (t.type == Tok::kEof) fail("missing ] after an optional argument");
    if (t.type == Tok::kBegin) ++depth;
    if (t.type == Tok::kEnd) --depth;
    if (depth == 0 && t.type == Tok::kChar && t.text == "]") return out;
    out.push_back(t);
  }
}

std::string Parser::read_text_arg(std::string_view command) {
  std::string out;
  for (const Token& t : read_raw_arg(command)) {
    if (t.type == Tok::kCs) out += '\\';
    if (t.type == Tok::kParam) out += '#';
    out += t.text;
  }
  return out;
}

std::string Parser::parse_formula(std::string_view tex) {
  tokenize(tex, stack_);
  if (stack_.size() > kMaxTokens) fail("the formula expands to too much text");
  std::reverse(stack_.begin(), stack_.end());
  std::vector<Atom> atoms = parse_list(kStopNone);
  Token t = next_nonspace();
  if (t.type == Tok::kEnd) fail("unmatched }");
  if (!tag_.empty()) {
    // A display formula's tag stands at the right of the line, as LaTeX sets it: the formula and
    // its tag are the two parts of one row, which the theme lays out (see mathml-tagged).
    if (display_ == Display::kBlock) {
      tagged_ = true;
      return concat({"<mrow><mrow>", assemble(atoms), "</mrow><mrow class=\"mathml-tag\">", tag_,
                     "</mrow></mrow>"});
    }
    Atom space, tag;
    space.xml = "<mspace width=\"2em\"></mspace>";
    tag.xml = tag_;
    atoms.push_back(std::move(space));
    atoms.push_back(std::move(tag));
  }
  if (breaks_ == LineBreaks::kTeX) {
    if (std::optional<std::string> pieces = break_pieces(atoms)) {
      broken_ = true;
      return std::move(*pieces);
    }
  }
  return assemble(atoms);
}

namespace {

bool is_kern(const Atom& atom) { return atom.xml.starts_with("<mspace"); }

// Whether TeX may break a line after atoms[i]: where \allowbreak stands; where TeX puts a penalty,
// after a relation that no other relation follows and after a binary operator (one that stayed
// binary, not a sign), unless \nobreak stands there; never after the last atom, nor after a kern
// (the break goes after the atom the kern follows, which keeps it on its line).
bool breaks_after(const std::vector<Atom>& atoms, std::size_t i) {
  const Atom& atom = atoms[i];
  std::size_t next = i + 1;
  while (next < atoms.size() && is_kern(atoms[next]) &&
         atoms[next].break_after == BreakAfter::kTeX) {
    ++next;
  }
  if (next >= atoms.size()) return false;
  if (atom.break_after != BreakAfter::kTeX) return atom.break_after == BreakAfter::kAllowed;
  if (is_kern(atom)) return false;
  if (atom.kind == AtomKind::kBin) return true;
  return atom.kind == AtomKind::kRel && atoms[next].kind != AtomKind::kRel;
}

}  // namespace

std::optional<std::string> Parser::break_pieces(const std::vector<Atom>& atoms) {
  // Each piece ends after an atom a line may break after, with the kerns that follow it, which
  // TeX would drop at the end of a line. An operator at either end of a piece takes the prefix or
  // postfix form there; the operators a piece can end or start with (relations, binary operators,
  // large operators, fences) have no entry of that form, or the one their infix form falls back
  // to, so their spacing and limits stay as in the whole row. (An explicit form="infix" would not
  // fall back: \sum would lose its movable limits.)
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (!breaks_after(atoms, i)) continue;
    std::size_t end = i + 1;
    while (end < atoms.size() && is_kern(atoms[end])) ++end;
    if (end < atoms.size() && (ends.empty() || ends.back() < end)) ends.push_back(end);
  }
  if (ends.empty()) return std::nullopt;
  ends.push_back(atoms.size());
  // The pieces a line may break after share a row of their own, apart from the last piece: a
  // browser takes whether a line may break after an inline box from the box around it, so the
  // last piece's row follows the formula's surroundings (which may keep it with punctuation).
  std::string out = "<mrow><mrow class=\"mathml-pieces\">";
  std::size_t begin = 0;
  for (std::size_t end : ends) {
    if (end == atoms.size()) out += "</mrow>";
    out += "<mrow>";
    for (std::size_t i = begin; i < end; ++i) out += atoms[i].xml;
    out += "</mrow>";
    begin = end;
  }
  out += "</mrow>";
  return out;
}

std::string Parser::assemble(std::vector<Atom>& atoms) {
  int total = 0;
  for (const Atom& a : atoms) total += a.elements;
  if (total == 1) {
    for (Atom& a : atoms) {
      if (a.elements == 1) return std::move(a.xml);
    }
  }
  std::size_t size = 13;
  for (const Atom& a : atoms) size += a.xml.size();
  std::string out;
  out.reserve(size);
  out += "<mrow>";
  for (const Atom& a : atoms) out += a.xml;
  out += "</mrow>";
  return out;
}

namespace {

enum class Infix { kNone, kOver, kAtop, kChoose, kBrace, kBrack, kAbove };

Infix infix_of(std::string_view name) {
  if (name == "over") return Infix::kOver;
  if (name == "atop") return Infix::kAtop;
  if (name == "choose") return Infix::kChoose;
  if (name == "brace") return Infix::kBrace;
  if (name == "brack") return Infix::kBrack;
  if (name == "above") return Infix::kAbove;
  return Infix::kNone;
}

}  // namespace

std::vector<Atom> Parser::parse_list(unsigned stop) {
  DepthGuard guard(*this);
  std::vector<Atom> atoms;
  atoms.reserve(8);
  std::vector<Atom> numerator;
  Infix infix = Infix::kNone;
  std::string thickness;
  for (;;) {
    Token t = next_nonspace();
    Atom a;
    bool done = false;
    switch (t.type) {
      case Tok::kEof:
      case Tok::kEnd:
        push(t);
        done = true;
        break;
      case Tok::kMath:
        if (!(stop & kStopDollar)) fail("unexpected $ inside maths");
        push(t);
        done = true;
        break;
      case Tok::kTab:
        if (!(stop & kStopCell)) fail("& outside a table environment");
        push(t);
        done = true;
        break;
      case Tok::kSup:
      case Tok::kSub:
        push(t);
        a.xml = "<mrow></mrow>";
        break;
      case Tok::kParam:
        fail("parameter #" + std::string(t.text) + " outside a definition");
      case Tok::kActive:
        a.xml = "<mtext>\xC2\xA0</mtext>";
        break;
      case Tok::kVerb:
        a.xml = markup_element("<mtext>", t.text, "</mtext>");
        break;
      case Tok::kSpace:
        continue;
      case Tok::kBegin: {
        std::vector<Atom> inner = parse_list(kStopNone);
        if (next_nonspace().type != Tok::kEnd) fail("missing }");
        // A braced group is an ordinary atom in TeX: {=} and {-} take no operator spacing.
        if (inner.size() == 1 && inner[0].elements == 1) {
          a = std::move(inner[0]);
          make_ord(a);
          a.limits = Limits::kBeside;
          break;
        }
        a.xml = assemble(inner);
        break;
      }
      case Tok::kChar:
        if (t.text == "]" && (stop & kStopBracket)) {
          push(t);
          done = true;
          break;
        }
        if (t.text == "@" && (stop & kStopAt)) {
          push(t);
          done = true;
          break;
        }
        if (t.text == "'") {
          push(t);
          a.xml = "<mrow></mrow>";
          break;
        }
        a = char_atom(t.text, true);
        break;
      case Tok::kCs: {
        std::string_view name = t.text;
        if (name == ")" && (stop & kStopParen)) {
          push(t);
          done = true;
          break;
        }
        if (name == "right") {
          if (!(stop & kStopRight)) fail("\\right without a matching \\left");
          push(t);
          done = true;
          break;
        }
        if (name == "end" || name == "\\" || name == "cr" || name == "newline") {
          if (stop & kStopCell) {
            push(t);
            done = true;
            break;
          }
          if (name == "end") fail("\\end without a matching \\begin");
          if (name == "\\") read_raw_optional();
          a.xml = "<mspace linebreak=\"newline\"></mspace>";
          break;
        }
        if (Infix f = infix_of(name); f != Infix::kNone) {
          if (infix != Infix::kNone) fail("ambiguous use of \\" + std::string(name));
          infix = f;
          if (f == Infix::kAbove) thickness = read_dimension("above");
          end_spacing(atoms);
          numerator = std::move(atoms);
          atoms.clear();
          continue;
        }
        if (!command(name, a, &atoms, stop)) a = unknown_command(name);
        break;
      }
    }
    if (done) break;
    if (a.elements == 0) {
      // \allowbreak or \nobreak: a penalty between the atoms on either side, kept on the first.
      if (a.break_after != BreakAfter::kTeX && !atoms.empty()) {
        atoms.back().break_after = a.break_after;
      }
      continue;
    }
    attach_scripts(a);
    space_atoms(atoms, a);
    if (a.function) {
      // TeX sets a thin space between a function name and an ordinary argument (sin x, max|f|)
      // or a fenced group (\lim\left(...\right)) but none before an opening delimiter (sin(x),
      // \max\bigl[).
      Token after = peek_nonspace();
      bool delimited = false;
      if (after.type == Tok::kChar) {
        delimited = after.text == "(" || after.text == "[";
      } else if (after.type == Tok::kCs) {
        const std::string_view n = after.text;
        if (n == "bigl" || n == "Bigl" || n == "biggl" || n == "Biggl") {
          delimited = true;
        } else if (const Symbol* s = find_math_symbol(n)) {
          delimited = s->kind == SymbolKind::kOpen;
        }
      }
      bool ends = after.type == Tok::kEof || after.type == Tok::kEnd || after.type == Tok::kTab;
      a.xml += delimited || ends ? "<mo>&#x2061;</mo>" : "<mo rspace=\"0.1667em\">&#x2061;</mo>";
      ++a.elements;
    }
    atoms.push_back(std::move(a));
  }
  end_spacing(atoms);
  if (infix == Infix::kNone) return atoms;
  std::string num = fraction_part(assemble(numerator));
  std::string den = fraction_part(assemble(atoms));
  std::string frac;
  switch (infix) {
    case Infix::kOver:
      frac = concat({kBarredFraction, num, den, "</mfrac>"});
      break;
    case Infix::kAbove:
      frac = concat({"<mfrac linethickness=\"", thickness, "\">", num, den, "</mfrac>"});
      break;
    default:
      frac = concat({"<mfrac linethickness=\"0\">", num, den, "</mfrac>"});
  }
  const bool display = display_style();
  if (infix == Infix::kChoose) frac = delimited_fraction("(", std::move(frac), ")", display);
  if (infix == Infix::kBrace) frac = delimited_fraction("{", std::move(frac), "}", display);
  if (infix == Infix::kBrack) frac = delimited_fraction("[", std::move(frac), "]", display);
  std::vector<Atom> out(1);
  out[0].xml = std::move(frac);
  return out;
}

Atom Parser::parse_arg(std::string_view command_name) {
  DepthGuard guard(*this);
  Token t = next_nonspace();
  Atom a;
  switch (t.type) {
    case Tok::kBegin: {
      std::vector<Atom> inner = parse_list(kStopNone);
      if (next_nonspace().type != Tok::kEnd) {
        fail("missing } after the argument of " + argument_of(command_name));
      }
      // One atom of one element stands for the group; a function name with its application is
      // two, which a script needs in a row.
      if (inner.size() == 1 && inner[0].elements == 1) return std::move(inner[0]);
      a.xml = assemble(inner);
      return a;
    }
    case Tok::kChar:
      return char_atom(t.text, false);
    case Tok::kActive:
      a.xml = "<mtext>\xC2\xA0</mtext>";
      return a;
    case Tok::kCs:
      if (!command(t.text, a, nullptr, kStopNone)) a = unknown_command(t.text);
      if (a.elements == 0) a.xml = "<mrow></mrow>", a.elements = 1;
      if (a.function) {
        a.xml = concat({"<mrow>", a.xml, "<mo>&#x2061;</mo></mrow>"});
        a.function = false;
      }
      return a;
    default:
      fail("missing argument for " + argument_of(command_name));
  }
}

std::optional<std::string> Parser::parse_optional_xml() {
  if (!at_char("[")) return std::nullopt;
  next_nonspace();
  std::vector<Atom> inner = parse_list(kStopBracket);
  Token t = next_nonspace();
  if (t.type != Tok::kChar || t.text != "]") fail("missing ] after an optional argument");
  return assemble(inner);
}

Limits Parser::display_limits(std::string_view xml) const {
  if (xml.starts_with("<mo>") || xml.starts_with("<mo ")) return Limits::kMovable;
  // Only an operator element can have its limits moved by the browser; anything else gets the
  // place that the formula's style gives it.
  return display_ == Display::kBlock ? Limits::kAlways : Limits::kBeside;
}

std::string Parser::fraction_arg(std::string_view command, FractionStyle style) {
  const bool display = style == FractionStyle::kDisplay || style == FractionStyle::kDisplayParts ||
                       (style == FractionStyle::kCurrent && display_style());
  if (style == FractionStyle::kDisplayParts || display) {
    return in_style(style != FractionStyle::kDisplayParts,
                    [&] { return fraction_part(parse_arg_xml(command)); });
  }
  ++script_depth_;
  std::string part = fraction_part(parse_arg_xml(command));
  --script_depth_;
  return part;
}

void Parser::attach_scripts(Atom& base) {
  std::optional<std::string> sup, sub;
  int primes = 0;
  for (;;) {
    Token t = peek_nonspace();
    if (t.type == Tok::kSup) {
      next_nonspace();
      if (sup) fail("double superscript");
      ++script_depth_;
      sup = parse_arg_xml("^");
      --script_depth_;
    } else if (t.type == Tok::kSub) {
      next_nonspace();
      if (sub) fail("double subscript");
      ++script_depth_;
      sub = parse_arg_xml("_");
      --script_depth_;
    } else if (t.type == Tok::kChar && t.text == "'" && !sup) {
      next_nonspace();
      ++primes;
    } else if (t.type == Tok::kCs &&
               (t.text == "limits" || t.text == "nolimits" || t.text == "displaylimits")) {
      next_nonspace();
      if (base.kind == AtomKind::kOp) {
        if (t.text == "limits") {
          base.limits = Limits::kAlways;
        } else if (t.text == "nolimits") {
          base.limits = Limits::kBeside;
        } else {
          base.limits = display_limits(base.xml);
        }
      }
    } else {
      break;
    }
  }
  // x^\prime is TeX's own spelling of x'.
  if (sup && *sup == "<mi mathvariant=\"normal\">\xE2\x80\xB2</mi>") {
    sup.reset();
    ++primes;
  }
  if (primes > 0) {
    // The prime glyphs are drawn raised and at script size already (TeX sets \prime, a large
    // glyph, as a superscript to the same effect), so they follow the base on its baseline; a
    // superscript goes on the base and its primes together, as in f''^2.
    std::string p = "<mo lspace=\"0\" rspace=\"0\">";
    static constexpr std::string_view kPrimes[] = {"\xE2\x80\xB2", "\xE2\x80\xB3", "\xE2\x80\xB4",
                                                   "\xE2\x81\x97"};
    if (primes <= 4) {
      p += kPrimes[primes - 1];
    } else {
      for (int i = 0; i < primes; ++i) p += kPrimes[0];
    }
    p += "</mo>";
    if (sub && base.limits == Limits::kBeside) {
      // TeX sets y_1' as y_1^\prime, the subscript under the primes: they take no width of their
      // own after the base, and a phantom of them at the base's size, with no height, keeps their
      // width among the scripts, before any superscript.
      std::string room = "<mpadded height=\"0\" depth=\"0\" scriptlevel=\"" +
                         std::string(sup ? "-1" : "+0") + "\"><mphantom>" + p +
                         "</mphantom></mpadded>";
      sup = sup ? concat({"<mrow>", room, *sup, "</mrow>"}) : room;
      p = concat({"<mpadded width=\"0\">", p, "</mpadded>"});
    }
    base.xml = concat({"<mrow>", base.xml, p, "</mrow>"});
    base.elements = 1;
  }
  if (!sup && !sub) return;
  // Chromium sizes a \big delimiter that is the base of scripts as it would stretch one in the
  // row around it, ignoring its fixed size; in a row of its own it keeps that size.
  const bool sized = base.xml.starts_with("<mo fence=\"false\" stretchy=\"true\"");
  std::string b =
      base.elements == 1 && !sized ? std::move(base.xml) : concat({"<mrow>", base.xml, "</mrow>"});
  bool under = base.limits != Limits::kBeside;
  if (base.limits == Limits::kAlways && (b.rfind("<mo>", 0) == 0 || b.rfind("<mo ", 0) == 0)) {
    auto pos = b.find("movablelimits=\"true\"");
    if (pos != std::string::npos && pos < b.find('>')) {
      b.replace(pos, 20, "movablelimits=\"false\"");
    } else {
      b.insert(3, " movablelimits=\"false\"");
    }
  }
  std::string_view tag = under ? (sub && sup ? "munderover"
                                  : sub      ? "munder"
                                             : "mover")
                               : (sub && sup ? "msubsup"
                                  : sub      ? "msub"
                                             : "msup");
  // TeX sets the scripts of an accented character on the character (the accent's nucleus) and
  // the accent over it: a superscript stands where it stands on the character alone, which TeX
  // places by the font's shift, whatever the character's height. The accented character is given
  // no height to place the superscript by, and a phantom of it, of no width, keeps its height
  // in the row.
  std::string phantom;
  if (base.char_accent && sup && !under) {
    phantom = concat({"<mpadded width=\"0\"><mphantom>", b, "</mphantom></mpadded></mrow>"});
    b = concat({"<mpadded height=\"0\">", b, "</mpadded>"});
  }
  std::string out;
  out.reserve(b.size() + (sub ? sub->size() : 0) + (sup ? sup->size() : 0) + 2 * tag.size() +
              phantom.size() + 40);
  if (!phantom.empty()) out += "<mrow>";
  out += '<';
  out += tag;
  // Chromium moves an integral's subscript back under the sign by the sign's italic correction
  // but still counts the subscript's whole width; the theme takes the space back.
  if (base.integral && sub && !under) out += " class=\"mathml-integral\"";
  out += '>';
  out += b;
  if (sub) out += *sub;
  if (sup) out += *sup;
  out += "</";
  out += tag;
  out += '>';
  out += phantom;
  base.xml = std::move(out);
  base.elements = 1;
}

Atom Parser::symbol_atom(std::string_view text, int kind_value) {
  auto kind = static_cast<SymbolKind>(kind_value);
  Atom a;
  a.symbol = text;
  auto mo = [&](std::string_view open) { a.xml = markup_element(open, text, "</mo>"); };
  switch (kind) {
    case SymbolKind::kIdent:
    case SymbolKind::kUpright:
    case SymbolKind::kOrd:
    case SymbolKind::kText: {
      std::string chars;
      bool single = valid_char_length(text) == text.size();
      bool mapped = false;
      if (single && font_ != Font::kNone && font_ != Font::kRoman) {
        mapped = append_in_font(decode_char(text), font_, chars);
      } else {
        base::append_escaped_markup(chars, text);
      }
      bool upright = !mapped && single && (kind == SymbolKind::kUpright || font_ == Font::kRoman) &&
                     kind != SymbolKind::kOrd;
      a.xml = concat({upright  ? "<mi mathvariant=\"normal\">"
                      : single ? unmapped_identifier(mapped ? Font::kNone : font_)
                               : "<mi>",
                      chars, "</mi>"});
      break;
    }
    case SymbolKind::kBin:
      a.kind = AtomKind::kBin;
      mo("<mo>");
      break;
    case SymbolKind::kRel:
      a.kind = AtomKind::kRel;
      // A relation keeps its size, as in TeX, where the operator dictionary would stretch an
      // upward or downward arrow to the height of its row (a precipitate's arrow beside a
      // parenthesis, \downarrow beside a fraction).
      mo(vertical_arrow(decode_char(text)) ? "<mo stretchy=\"false\">" : "<mo>");
      break;
    case SymbolKind::kLargeOp:
      a.kind = AtomKind::kOp;
      a.limits = Limits::kMovable;
      mo("<mo>");
      break;
    case SymbolKind::kIntegral:
      a.kind = AtomKind::kOp;
      a.integral = true;
      mo("<mo>");
      break;
    // The form says which side a delimiter stands on wherever it is in its row: \lvert and
    // \rvert are bars that would otherwise take a relation's spacing in mid-row.
    case SymbolKind::kOpen:
      a.kind = AtomKind::kOpen;
      mo("<mo stretchy=\"false\" form=\"prefix\">");
      break;
    case SymbolKind::kClose:
      a.kind = AtomKind::kClose;
      mo("<mo stretchy=\"false\" form=\"postfix\">");
      break;
    case SymbolKind::kFence:
      // An ordinary symbol in TeX: no operator spacing, whatever position it takes.
      mo("<mo stretchy=\"false\" lspace=\"0\" rspace=\"0\">");
      break;
    case SymbolKind::kPunct:
      a.kind = AtomKind::kPunct;
      mo("<mo separator=\"true\">");
      break;
    case SymbolKind::kColon:
      // As amsmath sets f\colon X\to Y: 2mu before the colon and 6mu after it, whatever its
      // neighbours and in scripts too; an ordinary atom between them.
      mo("<mo lspace=\"0.1111em\" rspace=\"0.3333em\">");
      break;
  }
  return a;
}

Atom Parser::char_atom(std::string_view ch, bool merge_number) {
  Atom a;
  char32_t cp = decode_char(ch);
  if (is_ascii_letter(cp)) {
    if (font_ == Font::kRoman) {
      std::string word(ch);
      while (merge_number) {
        Token t = peek();
        if (t.type != Tok::kChar || t.text.size() != 1 || !is_ascii_letter(t.text[0])) break;
        next();
        word += t.text;
      }
      a.xml = concat({word.size() == 1 ? "<mi mathvariant=\"normal\">" : "<mi>", word, "</mi>"});
      return a;
    }
    a.xml = "<mi>";
    append_in_font(cp, font_, a.xml);
    a.xml += "</mi>";
    return a;
  }
  if (cp >= '0' && cp <= '9') {
    std::string digits(ch);
    while (merge_number) {
      Token t = next();
      if (t.type == Tok::kChar && is_digit(t.text)) {
        digits += t.text;
        continue;
      }
      if (t.type == Tok::kChar && t.text == ".") {
        Token after = peek();
        if (after.type == Tok::kChar && is_digit(after.text)) {
          digits += '.';
          continue;
        }
        // A full stop after a number that ends a line (the formula, a cell, a row or a group)
        // is the sentence's, written as part of the number (as other converters do) so that no
        // operator space parts it from the digits.
        if (ends_line(peek_nonspace())) {
          digits += '.';
          break;
        }
      }
      push(t);
      break;
    }
    a.xml = "<mn>";
    for (char d : digits) append_in_font(static_cast<unsigned char>(d), font_, a.xml);
    a.xml += "</mn>";
    return a;
  }
  auto op = [&](std::string_view text, AtomKind kind, std::string_view open = "<mo>") {
    a.xml = markup_element(open, text, "</mo>");
    a.kind = kind;
    a.symbol = text;
  };
  switch (cp) {
    case '+':
      op("+", AtomKind::kBin);
      return a;
    case '-':
      op("\xE2\x88\x92", AtomKind::kBin);
      return a;
    case '*':
      op("\xE2\x88\x97", AtomKind::kBin);
      return a;
    case '/':
      op("/", AtomKind::kOrd, "<mo lspace=\"0\" rspace=\"0\">");
      return a;
    case '=':
      op("=", AtomKind::kRel);
      return a;
    case '<':
      op("<", AtomKind::kRel);
      return a;
    case '>':
      op(">", AtomKind::kRel);
      return a;
    case ':':
      // A relation in TeX; the MathML operator dictionary spaces it as punctuation.
      op(":", AtomKind::kRel, "<mo lspace=\"0.2778em\" rspace=\"0.2778em\">");
      return a;
    case ',':
      op(",", AtomKind::kPunct, "<mo separator=\"true\">");
      return a;
    case ';':
      op(";", AtomKind::kPunct, "<mo separator=\"true\">");
      return a;
    case '!':
      op("!", AtomKind::kClose, "<mo form=\"postfix\">");
      return a;
    case '?':
      op("?", AtomKind::kClose);
      return a;
    case '.':
      // An ordinary symbol in TeX, set without space (the operator dictionary would part it from
      // its neighbours by a thin space on each side, as in "x ." or "a . b").
      op(".", AtomKind::kOrd, "<mo lspace=\"0\" rspace=\"0\">");
      return a;
    case '(':
      op("(", AtomKind::kOpen, "<mo stretchy=\"false\">");
      return a;
    case ')':
      op(")", AtomKind::kClose, "<mo stretchy=\"false\">");
      return a;
    case '[':
      op("[", AtomKind::kOpen, "<mo stretchy=\"false\">");
      return a;
    case ']':
      op("]", AtomKind::kClose, "<mo stretchy=\"false\">");
      return a;
    case '|':
      op("|", AtomKind::kOrd, "<mo stretchy=\"false\" lspace=\"0\" rspace=\"0\">");
      return a;
    case '`':
      op("\xE2\x80\x98", AtomKind::kOrd);
      return a;
    case '"':
      a.xml = "<mtext>\"</mtext>";
      return a;
    default:
      break;
  }
  if (is_letterlike(cp)) {
    std::string chars;
    const bool mapped = append_in_font(cp, font_ == Font::kRoman ? Font::kNone : font_, chars);
    a.xml = concat({unmapped_identifier(mapped ? Font::kNone : font_), chars, "</mi>"});
    return a;
  }
  if (cp < 0x80) {
    a.xml = markup_element("<mi>", ch, "</mi>");
    return a;
  }
  op(ch, AtomKind::kOrd);
  return a;
}

Atom Parser::unknown_command(std::string_view name) {
  Atom a;
  // Text-mode symbols (\O, \ss, \TH) are shown as text when used in maths.
  if (const Symbol* s = find_text_symbol(name)) {
    a.xml = markup_element("<mtext>", s->text(), "</mtext>");
    return a;
  }
  a.xml =
      markup_element("<merror class=\"mathml-unknown-cmd\"><mtext>\\", name, "</mtext></merror>");
  return a;
}

}  // namespace vorb::mathml

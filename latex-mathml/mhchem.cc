#include "latex-mathml/mhchem.h"

#include <cctype>
#include <optional>

#include "latex-mathml/converter.h"

namespace vorb::mathml {
namespace {

// Where chemistry is written: a formula, or a script's group, which is maths ("C_{n+1}").
enum class Where : unsigned char { kFormula, kScript };

std::string chemistry_to_tex(std::string_view s, Where where);

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text of a balanced group starting at s[i] == open; i is left after the closing character.
std::string_view read_balanced(std::string_view s, std::size_t& i, char open, char close) {
  std::size_t start = ++i;
  int depth = 1;
  for (; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == open) ++depth;
    if (s[i] == close && --depth == 0) return s.substr(start, i++ - start);
  }
  return s.substr(start);
}

// Text written upright in maths, with TeX's special characters escaped.
std::string upright(std::string_view text) {
  std::string out = "\\mathrm{";
  for (char c : text) {
    if (c == '#' || c == '%' || c == '&' || c == '_' || c == '$' || c == '{' || c == '}')
      out += '\\';
    out += c;
  }
  return out + "}";
}

struct Arrow {
  std::string_view text;
  std::string_view command;
};

// Longest first, so that "<-->" is not read as "<-" and "->".
constexpr Arrow kArrows[] = {
    {"<-->", "\\xrightleftarrows"}, {"<=>>", "\\xrightequilibrium"},
    {"<<=>", "\\xleftequilibrium"}, {"<=>", "\\xrightleftharpoons"},
    {"<->", "\\xleftrightarrow"},   {"->", "\\xrightarrow"},
    {"<-", "\\xleftarrow"},
};

// A charge or an exponent from s[i]: digits or else one letter, then any signs, each an ordinary
// symbol, so that "3+" reads as one charge and not as a count with an operator after it.
std::string read_charge(std::string_view s, std::size_t& i) {
  std::size_t j = i;
  while (j < s.size() && is_digit(s[j])) ++j;
  if (j == i && j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
  std::string out(s.substr(i, j - i));
  while (j < s.size() && (s[j] == '+' || s[j] == '-'))
    out += s[j++] == '+' ? "\\mathord{+}" : "\\mathord{-}";
  i = j;
  return out;
}

// A superscript after "^": a group (a charge as one, "^{3+}", or other chemistry), or digits with
// an optional sign, or one letter with one.
std::string read_superscript(std::string_view s, std::size_t& i) {
  if (i < s.size() && s[i] == '{') {
    const std::string_view group = read_balanced(s, i, '{', '}');
    std::size_t at = 0;
    std::string charge = read_charge(group, at);
    if (at == group.size() && !group.empty() && (group.back() == '+' || group.back() == '-')) {
      return "{" + charge + "}";
    }
    return "{" + chemistry_to_tex(group, Where::kScript) + "}";
  }
  return "{" + read_charge(s, i) + "}";
}

std::string read_subscript(std::string_view s, std::size_t& i) {
  if (i < s.size() && s[i] == '{') {
    return "{" + chemistry_to_tex(read_balanced(s, i, '{', '}'), Where::kScript) + "}";
  }
  std::string out;
  while (i < s.size() &&
         (is_digit(s[i]) || (out.empty() && std::isalpha(static_cast<unsigned char>(s[i]))))) {
    out += s[i++];
    if (!is_digit(out.back())) break;
  }
  return "{" + out + "}";
}

bool at_term_end(std::string_view s, std::size_t i) {
  return i >= s.size() || is_space(s[i]) || s[i] == ')' || s[i] == ']' || s[i] == '_' ||
         s[i] == '^' || s[i] == ',' || s[i] == ';' || s[i] == '}' || s[i] == '/';
}

// Whether a state symbol, a parenthesis of lower-case letters such as "(aq)" or "(s)", stands at
// s[i].
bool at_state_symbol(std::string_view s, std::size_t i) {
  if (i >= s.size() || s[i] != '(') return false;
  std::size_t j = i + 1;
  while (j < s.size() && is_lower(s[j])) ++j;
  return j > i + 1 && j < s.size() && s[j] == ')';
}

// Whether a sign just after a formula unit is its charge. In a formula a "+" there always is (an
// operator stands apart, between spaces: "Ag+ + Cl-"); a "-" is where its unit ends, before a
// space, a state symbol or the end, and otherwise a single bond ("C6H5-CHO", "A-(B)"). In a
// script's maths a sign is a charge only where its unit ends.
bool charge_follows(char sign, Where where, std::string_view s, std::size_t after) {
  if (where == Where::kScript) return at_term_end(s, after);
  return sign == '+' || at_term_end(s, after) || at_state_symbol(s, after);
}

// The text between "[" at s[i] and its "]", braced groups and nested brackets skipped over; i is
// left after the "]". Nothing, and i unmoved, when the "]" is missing.
std::optional<std::string_view> read_bracketed(std::string_view s, std::size_t& i) {
  int braces = 0, brackets = 0;
  for (std::size_t j = i; j < s.size(); ++j) {
    const char c = s[j];
    if (c == '\\') {
      ++j;
    } else if (c == '{') {
      ++braces;
    } else if (c == '}') {
      --braces;
    } else if (braces == 0 && c == '[') {
      ++brackets;
    } else if (braces == 0 && c == ']' && --brackets == 0) {
      const std::string_view inner = s.substr(i + 1, j - i - 1);
      i = j + 1;
      return inner;
    }
  }
  return std::nullopt;
}

// An arrow's label at s[i]: "[...]" holds chemistry, "T[...]" text and "M[...]" maths ("C[...]"
// chemistry again). Nothing, and i unmoved, when no whole label stands there.
std::optional<std::string> read_arrow_label(std::string_view s, std::size_t& i) {
  std::size_t at = i;
  char kind = 'C';
  if (at + 1 < s.size() && (s[at] == 'C' || s[at] == 'M' || s[at] == 'T') && s[at + 1] == '[') {
    kind = s[at++];
  }
  if (at >= s.size() || s[at] != '[') return std::nullopt;
  const std::optional<std::string_view> inner = read_bracketed(s, at);
  if (!inner) return std::nullopt;
  i = at;
  if (kind == 'T') return "\\text{" + std::string(*inner) + "}";
  if (kind == 'M') return std::string(*inner);
  return ce_to_tex(*inner);
}

// A control word with its braced arguments from s[i] == '{', i left after them. The arguments of
// \ce, \frac, \overset and \underset (and the second of \color) are chemistry; any other command's
// one or two arguments are its own TeX and pass unchanged (\text{400 °C}, \mathrm{cat}).
std::string command_with_groups(std::string_view command, std::string_view s, std::size_t& i) {
  const std::string_view first = read_balanced(s, i, '{', '}');
  if (command == "\\ce") return "{" + ce_to_tex(first) + "}";
  const bool chemistry = command == "\\frac" || command == "\\overset" || command == "\\underset";
  std::string out(command);
  out += "{" + (chemistry ? ce_to_tex(first) : std::string(first)) + "}";
  if (i < s.size() && s[i] == '{') {
    const std::string_view second = read_balanced(s, i, '{', '}');
    out +=
        "{" + (chemistry || command == "\\color" ? ce_to_tex(second) : std::string(second)) + "}";
  }
  return out;
}

// A script that no formula unit precedes is a prescript of the unit after it (an isotope's mass
// and atomic numbers, ^{14}_{6}C): it hangs on an empty base, not on the arrow or operator before.
std::string_view prescript_base(std::string_view out, bool after_formula) {
  return after_formula || out.empty() ? "" : "{}";
}

// The prescripts at s[i] ("^" or "_") with the symbol they stand before, as \prescript
// sets them (against the symbol, as the numbers of a nuclide are); i is left after the symbol.
// Nothing, and i unmoved, when no such symbol follows the scripts.
std::optional<std::string> read_nuclide(std::string_view s, std::size_t& i) {
  std::size_t at = i;
  std::string sup = "{}", sub = "{}";
  for (int n = 0; n < 2 && at < s.size() && (s[at] == '^' || s[at] == '_'); ++n) {
    const char mark = s[at++];
    (mark == '^' ? sup : sub) = mark == '^' ? read_superscript(s, at) : read_subscript(s, at);
  }
  // An element's symbol, or a particle's one lower-case letter (an electron, a neutron).
  if (at >= s.size() || !(is_upper(s[at]) || is_lower(s[at]))) return std::nullopt;
  const std::size_t start = at++;
  while (at < s.size() && is_lower(s[at])) ++at;
  if (is_lower(s[start]) && at > start + 1) return std::nullopt;
  i = at;
  return "\\prescript" + sup + sub + "{" + upright(s.substr(start, at - start)) + "}";
}

// Whether the "." at s[at], which no formula unit touches, stands between spaces for the addition
// dot of an adduct (CuSO4 . 5 H2O): a formula unit (or its count) before it and a count or a
// formula after it.
bool addition_dot(std::string_view s, std::size_t at) {
  std::size_t before = at, after = at + 1;
  while (before > 0 && is_space(s[before - 1])) --before;
  while (after < s.size() && is_space(s[after])) ++after;
  if (before == at || before == 0 || after >= s.size()) return false;
  const char last = s[before - 1], next = s[after];
  return (is_upper(last) || is_lower(last) || is_digit(last) || last == ')' || last == ']') &&
         (is_digit(next) || is_upper(next) || next == '(' || next == '[');
}

std::string chemistry_to_tex(std::string_view s, Where where) {
  std::string out;
  bool after_formula = false;  // a count now is a subscript, a sign a charge
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (is_space(c)) {
      // Isolated "v" and "^" mark a precipitate and a gas.
      std::size_t j = i;
      while (j < s.size() && is_space(s[j])) ++j;
      if (j + 1 <= s.size() && j < s.size() && (s[j] == 'v' || s[j] == '^') &&
          (j + 1 == s.size() || is_space(s[j + 1]))) {
        // An empty group after the arrow, as mhchem sets it, keeps a sign after it binary.
        out += s[j] == 'v' ? "\\downarrow{} " : "\\uparrow{} ";
        i = j + 1;
        after_formula = false;
        continue;
      }
      out += ' ';
      i = j;
      after_formula = false;
      continue;
    }
    bool arrow = false;
    for (const Arrow& a : kArrows) {
      if (s.substr(i, a.text.size()) != a.text) continue;
      i += a.text.size();
      const std::string above = read_arrow_label(s, i).value_or("");
      const std::optional<std::string> below = read_arrow_label(s, i);
      out += " ";
      out += a.command;
      if (below && !below->empty()) out += "[" + *below + "]";
      out += "{" + above + "} ";
      arrow = true;
      after_formula = false;
      break;
    }
    if (arrow) continue;
    if (is_upper(c)) {
      std::size_t start = i++;
      while (i < s.size() && is_lower(s[i])) ++i;
      out += upright(s.substr(start, i - start));
      after_formula = true;
      continue;
    }
    if (is_digit(c)) {
      std::size_t start = i;
      // A count after a formula is whole: a "." after it is the addition dot of a hydrate
      // (CuSO4.5H2O). A number before a formula may be a decimal (0.5 H2O).
      while (i < s.size() && (is_digit(s[i]) || (s[i] == '.' && !after_formula) || s[i] == '/')) {
        ++i;
      }
      std::string_view number = s.substr(start, i - start);
      if (after_formula) {
        out += "_{" + std::string(number) + "}";
        continue;
      }
      if (auto slash = number.find('/'); slash != std::string_view::npos) {
        out += "\\frac{" + std::string(number.substr(0, slash)) + "}{" +
               std::string(number.substr(slash + 1)) + "}";
      } else {
        out += number;
      }
      // A count before its formula is parted from it by a thin space, written with a space
      // between (2 H2O) or without (2H2O); a script's maths is set as written (C_{2n}).
      std::size_t next = i;
      while (next < s.size() && is_space(s[next])) ++next;
      if (where == Where::kFormula && next < s.size() &&
          (next == i || std::isalpha(static_cast<unsigned char>(s[next])) || s[next] == '(' ||
           s[next] == '[' || (next > i && s.substr(next, 2) == "^{"))) {
        out += "\\,";
      }
      continue;
    }
    if (is_lower(c)) {
      std::size_t start = i;
      while (i < s.size() && is_lower(s[i])) ++i;
      std::string_view word = s.substr(start, i - start);
      // A lone lower-case letter is a variable (x Na, n-Pr) where a formula follows it, after a
      // space or a hyphen; elsewhere (x + y, an arrow's label [x]) it is a formula of its own.
      std::size_t next = i;
      while (next < s.size() && is_space(s[next])) ++next;
      const bool hyphen = next == i && next + 1 < s.size() && s[next] == '-';
      const std::size_t formula = hyphen ? next + 1 : next;
      if (word.size() == 1 && (hyphen || next > i) && formula < s.size() && is_upper(s[formula])) {
        out += word;
      } else if (word.size() == 1 && i < s.size() && is_upper(s[i]) && start == 0) {
        out += "\\mathit{" + std::string(word) + "}";
      } else {
        out += upright(word);
      }
      after_formula = true;
      continue;
    }
    if ((c == '^' || c == '_') && !after_formula) {
      if (std::optional<std::string> nuclide = read_nuclide(s, i)) {
        out += *nuclide;
        after_formula = true;
        continue;
      }
    }
    switch (c) {
      case '^': {
        ++i;
        out += prescript_base(out, after_formula);
        out += "^" + read_superscript(s, i);
        after_formula = true;
        continue;
      }
      case '_': {
        ++i;
        out += prescript_base(out, after_formula);
        // A second subscript (CO3^2-_{(aq)}) hangs on an empty base of its own.
        if (!out.empty() && out.back() == '}' &&
            (out.find("_{", out.rfind("\\mathrm")) != std::string::npos)) {
          out += "{}";
        }
        out += "_" + read_subscript(s, i);
        after_formula = true;
        continue;
      }
      case '+':
      case '-':
        ++i;
        if (after_formula && charge_follows(c, where, s, i)) {
          out += c == '+' ? "^{\\mathord{+}}" : "^{\\mathord{-}}";
        } else if (c == '-' && after_formula) {
          out += "\\mathord{-}";  // single bond
          after_formula = false;
        } else {
          out += c == '+' ? "+" : "-";
          after_formula = false;
        }
        continue;
      case '=':
        ++i;
        out += after_formula && i < s.size() && !is_space(s[i]) ? "\\mathord{=}" : "=";
        after_formula = false;
        continue;
      case '#':
        ++i;
        out += "\\mathord{\\equiv}";
        after_formula = false;
        continue;
      case '*':
      case '.':
        ++i;
        if (c == '.' && !after_formula && !addition_dot(s, i - 1)) {
          out += ".";
          continue;
        }
        out += "\\cdot ";
        after_formula = false;
        continue;
      case '(':
      case '[':
        out += c;
        ++i;
        after_formula = false;
        continue;
      case ')':
      case ']':
        out += c;
        ++i;
        after_formula = true;
        continue;
      case '{': {
        // A braced group is text, as written (spaces kept, inner braces only group).
        std::string_view inner = read_balanced(s, i, '{', '}');
        out += inner.empty() ? "{}" : "\\text{" + std::string(inner) + "}";
        after_formula = true;
        continue;
      }
      case '$': {
        std::size_t end = s.find('$', i + 1);
        if (end == std::string_view::npos) throw ConvertError("missing closing $ in \\ce");
        out += "{" + std::string(s.substr(i + 1, end - i - 1)) + "}";
        i = end + 1;
        after_formula = false;
        continue;
      }
      case '\\': {
        std::size_t start = i++;
        while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
        if (i == start + 1 && i < s.size()) ++i;
        std::string_view command = s.substr(start, i - start);
        while (command == "\\bond" && i < s.size() && is_space(s[i])) ++i;
        if (command == "\\bond" && i < s.size() && s[i] == '{') {
          std::string_view kind = read_balanced(s, i, '{', '}');
          if (kind == "=" || kind == "2")
            out += "\\mathord{=}";
          else if (kind == "#" || kind == "3")
            out += "\\mathord{\\equiv}";
          else if (kind == "~")
            out += "\\mathord{\\sim}";
          else
            out += "\\mathord{-}";
          after_formula = false;
          continue;
        }
        if (command == "\\ca") {
          out += "{\\sim}";
          continue;
        }
        std::size_t group = i;
        while (group < s.size() && is_space(s[group])) ++group;
        if (command.size() > 2 && group < s.size() && s[group] == '{') {
          i = group;
          out += command_with_groups(command, s, i);
          after_formula = false;
          continue;
        }
        out += command;
        out += ' ';
        after_formula = command.size() > 2;
        continue;
      }
      case '\'':
        out += "'";
        ++i;
        continue;
      default:
        out += c;
        ++i;
        after_formula = false;
    }
  }
  return out;
}

}  // namespace

std::string ce_to_tex(std::string_view s) { return chemistry_to_tex(s, Where::kFormula); }

std::string pu_to_tex(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  // The number: digits with "." or "," and an optional power of ten.
  std::string mantissa;
  while (i < s.size() && (is_digit(s[i]) || s[i] == '.' || s[i] == ',')) {
    mantissa += s[i] == ',' ? "{,}" : std::string(1, s[i]);
    ++i;
  }
  out += mantissa;
  if (!mantissa.empty() && i < s.size() && (s[i] == 'e' || s[i] == 'E') && i + 1 < s.size() &&
      (is_digit(s[i + 1]) || s[i + 1] == '-')) {
    ++i;
    std::string exponent;
    if (s[i] == '-') exponent += s[i++];
    while (i < s.size() && is_digit(s[i])) exponent += s[i++];
    out += "\\times 10^{" + exponent + "}";
  }
  bool first_unit = true;
  while (i < s.size()) {
    char c = s[i];
    if (is_space(c) || c == '*') {
      while (i < s.size() && (is_space(s[i]) || s[i] == '*')) {
        if (s[i] == '*' && !first_unit) out += "\\cdot ";
        ++i;
      }
      continue;
    }
    if (c == '/') {
      while (i < s.size() && s[i] == '/') ++i;
      out += "/";
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80 ||
        c == '\\') {
      if (out.empty() || out.back() != '/') out += first_unit ? "\\," : "\\,";
      first_unit = false;
      std::size_t start = i;
      if (c == '\\') {
        ++i;
        while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
        out += s.substr(start, i - start);
        out += ' ';
      } else {
        while (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) ||
                                static_cast<unsigned char>(s[i]) >= 0x80)) {
          ++i;
        }
        out += upright(s.substr(start, i - start));
      }
      std::string exponent;
      if (i < s.size() && (s[i] == '-' || is_digit(s[i]))) {
        if (s[i] == '-') exponent += s[i++];
        while (i < s.size() && is_digit(s[i])) exponent += s[i++];
        out += "^{" + exponent + "}";
      }
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace vorb::mathml

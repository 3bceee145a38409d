/*
 * Reads TeX lengths and colours from the parser's tokens and converts them to em values or CSS
 * colour strings. parse_dimension_em() consumes a run of signs, a number and a two-letter unit,
 * then scales the number by a fixed em factor for that unit. Braced lengths and token lists are
 * read by moving the parser's pending stack_ aside, pushing the tokens, parsing and then restoring
 * stack_. Every malformed input ends in fail().
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "latex-mathml/parser.h"

namespace vorb::mathml {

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
    // Moving stack_ aside makes the braced tokens the only input until they run out; the second
    // swap brings back the outer pending tokens.
    std::vector<Token> saved;
    saved.swap(stack_);
    push_all(inner);
    double v = parse_dimension_em(command);
    stack_.swap(saved);
    return v;
  }
  // Signs may repeat and each minus flips the sign, so "--2pt" is positive.
  while (t.type == Tok::kChar && (t.text == "-" || t.text == "+")) {
    if (t.text == "-") negative = !negative;
    t = next_nonspace();
  }
  // A comma counts as a decimal point, so "1,5em" reads as 1.5. next() is used here, not
  // next_nonspace(), so a space ends the number.
  while (t.type == Tok::kChar && t.text.size() == 1 &&
         ((t.text[0] >= '0' && t.text[0] <= '9') || t.text[0] == '.' || t.text[0] == ',')) {
    number += t.text[0] == ',' ? '.' : t.text[0];
    t = next();
  }
  if (t.type == Tok::kSpace) t = next_nonspace();
  std::string unit;
  // Only the first letter advances the stream, so after two letters t holds the second one,
  // already used. On a short unit, t is the token that stopped the loop, and it is pushed back
  // before failing.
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
  // A missing number counts as 1, so "em" or ".em" alone is one em.
  if (number.empty() || number == ".") number = "1";
  double v = std::strtod(number.c_str(), nullptr);
  static constexpr struct {
    std::string_view unit;
    double em;
  } kUnits[] = {{"em", 1},      {"ex", 0.431}, {"pt", 0.1},          {"pc", 1.2},
                {"mm", 0.2845}, {"cm", 2.845}, {"in", 7.227},        {"bp", 0.1004},
                {"dd", 0.107},  {"cc", 1.284}, {"sp", 1.0 / 655360}, {"mu", 1.0 / 18},
                {"px", 0.075},  {"nd", 0.107}, {"nc", 1.284}};
  // Example: "2pt" gives 2 × 0.1 = 0.2 em, and "-3mu" gives -(3 / 18) ≈ -0.167 em.
  for (const auto& u : kUnits) {
    if (u.unit == unit) {
      double r = v * u.em;
      // Infinite or NaN results are refused, as is any result beyond 1000 em either way.
      if (!std::isfinite(r) || std::fabs(r) > 1000)
        fail("length out of range after \\" + std::string(command));
      return negative ? -r : r;
    }
  }
  fail("unknown unit `" + unit + "` after \\" + std::string(command));
}

std::string Parser::read_dimension(std::string_view command) {
  return em(parse_dimension_em(command));
}

double Parser::dimension_em_of(const std::vector<Token>& tokens, std::string_view command) {
  std::vector<Token> saved;
  saved.swap(stack_);
  push_all(tokens);
  const double v = parse_dimension_em(command);
  stack_.swap(saved);
  return v;
}

// The optional model picks the parse. rgb takes three fractions scaled to 0–255, RGB takes three
// values from 0 to 255, and HTML takes letters and digits with # put in front. Any other model, or
// none, keeps the spec as a name, which may start with #.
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
      // Written as a negated range test so that a NaN from strtod is refused as well.
      if (!(parts[i] >= 0 && parts[i] <= 255)) bad();
      if (i < 2 && end == std::string::npos) bad();
      pos = end + 1;
    }
    char buf[8];
    // Example: rgb 1,0.5,0 scales to 255, 127.5 and 0, which round to #ff8000; the buffer fits the
    // seven characters and the terminator.
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<int>(std::lround(parts[0])),
                  static_cast<int>(std::lround(parts[1])), static_cast<int>(std::lround(parts[2])));
    return buf;
  }
  if (spec.empty()) bad();
  bool hex = model == "HTML";
  for (std::size_t i = 0; i < spec.size(); ++i) {
    char c = spec[i];
    // A # is accepted only as the first character and not under the HTML model; every other
    // character must be a letter or a digit.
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

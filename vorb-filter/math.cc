/*
 * Loads a project's macros and TeX preamble into a mathml::Converter, then converts formulas with
 * it. build_math_converter builds the converter from the macro list, dropping each macro it
 * refuses and rebuilding. It then strips preamble comments and passes the rest to
 * parse_macro_definitions. That function slices the text into definitions with
 * split_macro_definitions, rewrites each \DeclareMathOperator, and feeds each result to the
 * converter. Feeding means converting it inline and throwing the MathML away, so only the
 * converter's state changes. convert_formula uses the same rewrite and turns converter exceptions
 * into ConvertResult errors. unknown_math_commands reads finished MathML back to list the commands
 * it marks as unknown.
 */
#include "vorb-filter/math.h"

#include <algorithm>
#include <utility>

#include "vorb-base/unicode.h"

namespace vorb::filter {
namespace {

constexpr std::string_view kRefusedPreamble =
    "expected only \\newcommand, \\def and \\DeclareMathOperator";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct BracedGroup {
  std::string_view content;
  std::string_view rest;
};

// "{…}" at the start of `text`, braces balanced, a backslash escaping the character after it.
std::optional<BracedGroup> parse_braced_group(std::string_view text) {
  // The first character must be the opening brace; it raises depth from 0 to 1, so the group ends
  // at the brace that brings depth back to 0.
  if (text.empty() || text[0] != '{') return std::nullopt;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      // Skips the escaped character, so "{a\}b}c" gives content "a\}b" and rest "c". A trailing
      // backslash simply ends the loop.
      ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return BracedGroup{text.substr(1, i - 1), text.substr(i + 1)};
    }
  }
  // Unbalanced braces, as in "{a{b}", give no group.
  return std::nullopt;
}

struct CommandName {
  std::string_view name;  // with its backslash
  std::string_view rest;
};

// "\letters" or "{\name}" at the start of `text`.
std::optional<CommandName> parse_command_name(std::string_view text) {
  // For "\R{x}" the name is "\R" and the rest is "{x}". Scanning stops at the first non-letter.
  if (text.size() >= 2 && text[0] == '\\' && is_ascii_letter(text[1])) {
    std::size_t end = 2;
    while (end < text.size() && is_ascii_letter(text[end])) ++end;
    return CommandName{text.substr(0, end), text.substr(end)};
  }
  if (auto group = parse_braced_group(text)) {
    // The braced form "{ \b }" yields "\b". Blanks inside the braces are dropped and "{}" is
    // refused.
    std::string_view name = base::trim_white_space(group->content);
    if (name.empty()) return std::nullopt;
    return CommandName{name, group->rest};
  }
  return std::nullopt;
}

std::string_view skip_stars(std::string_view text) {
  while (!text.empty() && text[0] == '*') text.remove_prefix(1);
  return text;
}

// The length of the definition at the start of `text` (which starts with a command word), or none
// when it is not a well-formed definition.
std::optional<std::size_t> definition_length(std::string_view text) {
  const std::size_t total = text.size();
  // Every rest is a suffix of `text`, so the length consumed is the total minus the rest's length.
  auto consumed = [&](std::string_view rest) { return total - rest.size(); };
  for (std::string_view word : {"\\newcommand", "\\renewcommand", "\\providecommand"}) {
    if (text.substr(0, word.size()) != word) continue;
    std::string_view rest = base::trim_white_space_start(skip_stars(text.substr(word.size())));
    auto name = parse_command_name(rest);
    if (!name) return std::nullopt;
    rest = base::trim_white_space_start(name->rest);
    // Skips each optional bracket group in turn, such as "[1][0]", to its first ']'. A missing ']'
    // refuses the definition.
    while (!rest.empty() && rest[0] == '[') {
      std::size_t close = rest.find(']', 1);
      if (close == std::string_view::npos) return std::nullopt;
      rest = base::trim_white_space_start(rest.substr(close + 1));
    }
    auto body = parse_braced_group(rest);
    if (!body) return std::nullopt;
    return consumed(body->rest);
  }
  // Unlike the \newcommand family, no bracket group may come between the name and the body.
  constexpr std::string_view kDeclare = "\\DeclareMathOperator";
  if (text.substr(0, kDeclare.size()) == kDeclare) {
    std::string_view rest = base::trim_white_space_start(skip_stars(text.substr(kDeclare.size())));
    auto name = parse_command_name(rest);
    if (!name) return std::nullopt;
    auto body = parse_braced_group(base::trim_white_space_start(name->rest));
    if (!body) return std::nullopt;
    return consumed(body->rest);
  }
  constexpr std::string_view kDef = "\\def";
  if (text.substr(0, kDef.size()) == kDef) {
    std::string_view rest = base::trim_white_space_start(text.substr(kDef.size()));
    auto name = parse_command_name(rest);
    if (!name) return std::nullopt;
    // The parameter text of \def lies between the name and the first '{'. In
    // "\def\f#1#2{f(#1,#2)}" the rest is "#1#2{…}" and the body starts at offset 4.
    std::size_t brace = name->rest.find('{');
    if (brace == std::string_view::npos) return std::nullopt;
    auto body = parse_braced_group(name->rest.substr(brace));
    if (!body) return std::nullopt;
    return consumed(body->rest);
  }
  return std::nullopt;
}

// One line without its comment.
std::string_view strip_line_comment(std::string_view line) {
  // A backslash consumes the next character. "\%" therefore stays as text, while in "\\%" the
  // backslashes pair up and the '%' starts a comment.
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '%') {
      return line.substr(0, i);
    }
  }
  return line;
}

// Converts a definition for its effect on the converter; the MathML is dropped.
std::optional<std::string> feed_definition(mathml::Converter& converter,
                                           const std::string& definition) {
  // The converter keeps the definition as a side effect of converting it. Success gives no
  // message, and a ConvertError gives its text.
  try {
    converter.convert(definition, Display::kInline);
    return std::nullopt;
  } catch (const mathml::ConvertError& e) {
    return std::string(e.what());
  }
}

}  // namespace

std::string strip_tex_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Lines are joined, not terminated, by '\n'. After a final "\n" the text is empty and the loop
  // ends, so "x\n" gives "x".
  bool first = true;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A '\r' is removed only when a '\n' follows it; a lone '\r' at the very end stays.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!first) out += '\n';
    first = false;
    out += strip_line_comment(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<std::vector<std::string_view>> split_macro_definitions(std::string_view text) {
  std::vector<std::string_view> definitions;
  for (;;) {
    // Only white space may separate definitions. Any other text makes definition_length fail,
    // which refuses the whole text.
    text = base::trim_white_space_start(text);
    if (text.empty()) return definitions;
    auto length = definition_length(text);
    if (!length) return std::nullopt;
    definitions.push_back(text.substr(0, *length));
    text.remove_prefix(*length);
  }
}

std::string rewrite_declare_math_operator(std::string_view text) {
  constexpr std::string_view kDeclare = "\\DeclareMathOperator";
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t found = text.find(kDeclare, pos);
    if (found == std::string_view::npos) break;
    out.append(text.substr(pos, found - pos));
    // Only the first character is checked for the star, but skip_stars removes every star.
    std::string_view after = text.substr(found + kDeclare.size());
    // The starred form declares an operator with limits, which \operatorname* keeps.
    const bool star = !after.empty() && after[0] == '*';
    std::string_view rest = base::trim_white_space_start(skip_stars(after));
    auto name = parse_command_name(rest);
    std::optional<BracedGroup> body;
    if (name) body = parse_braced_group(base::trim_white_space_start(name->rest));
    // With no name or body, the command word is copied as it stands and the search resumes after
    // it. A malformed occurrence therefore does not stop later ones from being rewritten.
    if (!body) {
      out.append(kDeclare);
      pos = found + kDeclare.size();
      continue;
    }
    out += "\\newcommand{";
    out += name->name;
    out += star ? "}{\\operatorname*{" : "}{\\operatorname{";
    out += body->content;
    out += "}}";
    // body->rest is a suffix of `text`, so this is the offset just past the closing brace.
    pos = text.size() - body->rest.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::optional<std::string> parse_macro_definitions(mathml::Converter& converter,
                                                   std::string_view text) {
  auto definitions = split_macro_definitions(text);
  // Refusal comes before anything is fed, so a preamble with any non-definition loads nothing.
  if (!definitions) return std::string(kRefusedPreamble);
  std::string errors;
  for (std::string_view definition : *definitions) {
    std::string rewritten = rewrite_declare_math_operator(definition);
    std::optional<std::string> error = feed_definition(converter, rewritten);
    // The retry applies to every rewritten \DeclareMathOperator too, since it now starts with
    // \newcommand. If the retry fails, its error replaces the first one.
    if (error && rewritten.rfind("\\newcommand", 0) == 0) {
      std::string renewed =
          "\\renewcommand" + rewritten.substr(std::string_view("\\newcommand").size());
      error = feed_definition(converter, renewed);
    }
    if (error) {
      if (!errors.empty()) errors += "; ";
      errors += "`";
      // The message quotes the rewritten text, so a failing \DeclareMathOperator is shown in its
      // \newcommand form.
      errors += base::trim_white_space(rewritten);
      errors += "`: ";
      errors += *error;
    }
  }
  if (errors.empty()) return std::nullopt;
  return errors;
}

MathConverterSetup build_math_converter(const core::MathSetup& setup) {
  std::vector<std::string> warnings;
  // The macros are copied so that refused ones can be erased without touching `setup`.
  std::vector<std::pair<std::string, std::string>> macros = setup.macros;
  std::optional<mathml::Converter> converter;
  // Each failed build erases exactly one macro and starts again from the shortened list.
  while (!converter) {
    std::vector<mathml::MacroDefinition> definitions;
    definitions.reserve(macros.size());
    for (const auto& [name, body] : macros) definitions.push_back({name, body});
    try {
      converter.emplace(definitions);
    } catch (const mathml::MacroError& e) {
      // The name is read before the erase below, while e.index() still points at the refused
      // macro.
      warnings.push_back("macro `\\" + macros[e.index()].first +
                         "` could not be parsed: " + e.what());
      macros.erase(macros.begin() + static_cast<std::ptrdiff_t>(e.index()));
    }
  }
  // Comments are stripped before the blank test, so a preamble of only comments and blank lines
  // gives no warning.
  std::string preamble = strip_tex_comments(setup.preamble);
  if (!base::is_blank(preamble)) {
    // Preamble definitions are loaded after the macros. A \newcommand of a macro's name succeeds
    // through the \renewcommand retry and replaces that macro.
    if (auto error = parse_macro_definitions(*converter, preamble)) {
      warnings.push_back("math.macros_file: " + *error);
    }
  }
  return {std::move(*converter), std::move(warnings)};
}

ConvertResult convert_formula(mathml::Converter& converter, std::string_view tex, Display display) {
  std::string rewritten = rewrite_declare_math_operator(tex);
  try {
    // Definitions inside `tex` stay in `converter` for later formulas.
    return {converter.convert(rewritten, display, mathml::LineBreaks::kTeX), {}};
  } catch (const mathml::ConvertError& e) {
    return {std::nullopt, e.what()};
  }
}

std::vector<std::string> unknown_math_commands(std::string_view mathml) {
  static constexpr std::string_view kOpen = "<merror class=\"mathml-unknown-cmd\"><mtext>";
  static constexpr std::string_view kClose = "</mtext>";
  std::vector<std::string> names;
  // Each search resumes at the previous "</mtext>", past the name just read.
  for (size_t at = mathml.find(kOpen); at != std::string_view::npos; at = mathml.find(kOpen, at)) {
    at += kOpen.size();
    const size_t end = mathml.find(kClose, at);
    // An opening tag with no closing "</mtext>" ends the scan.
    if (end == std::string_view::npos) break;
    // The name was written as markup text: only these references can occur in it.
    std::string name(mathml.substr(at, end - at));
    // "&amp;" is decoded last, so "&amp;lt;" becomes "&lt;" and is not decoded a second time into
    // "<".
    for (auto [ref, ch] :
         {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
      // Each replacement is one character, so searching from p + 1 moves past what was just
      // inserted.
      for (size_t p = name.find(ref); p != std::string::npos; p = name.find(ref, p + 1)) {
        name.replace(p, std::string_view(ref).size(), ch);
      }
    }
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    at = end;
  }
  return names;
}

std::string formula_on_one_line(std::string_view tex) {
  std::string out;
  out.reserve(tex.size());
  for (size_t i = 0; i < tex.size(); ++i) {
    // In "\r\n" the '\r' is skipped and the '\n' becomes the single blank.
    if (tex[i] == '\r' && i + 1 < tex.size() && tex[i + 1] == '\n') continue;
    out += tex[i] == '\n' || tex[i] == '\r' ? ' ' : tex[i];
  }
  return out;
}

ConvertResult latex_to_mathml(std::string_view tex, Display display, const core::MathSetup& setup) {
  // A new converter is built on every call and its warnings are discarded.
  MathConverterSetup built = build_math_converter(setup);
  return convert_formula(built.converter, tex, display);
}

}  // namespace vorb::filter

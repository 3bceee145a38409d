#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "latex-mathml/converter.h"
#include "vorb-core/math.h"

namespace vorb::filter {

using mathml::Display;

// A converter loaded with a project's macros and preamble, and what could not be loaded.
struct MathConverterSetup {
  mathml::Converter converter;
  std::vector<std::string> warnings;  // without the "vorb-filter: " prefix, in the order found
};

// The MathML of one formula, or the converter's message when it could not be converted.
struct ConvertResult {
  std::optional<std::string> mathml;
  std::string error;  // set when `mathml` is empty
};

// Builds a converter with the setup's macros and preamble. Never fails: a macro the converter
// refuses is left out with the warning "macro `\{name}` could not be parsed: {error}", and a
// preamble that cannot be loaded whole gives one "math.macros_file: {…}" warning.
MathConverterSetup build_math_converter(const core::MathSetup& setup);

// Converts one formula with a converter built for this call from `setup` (its warnings dropped).
ConvertResult latex_to_mathml(std::string_view tex, Display display, const core::MathSetup& setup);

// Converts one formula after rewriting its \DeclareMathOperator definitions, an inline one with
// the line breaks TeX allows (mathml::LineBreaks::kTeX). Definitions the formula makes stay in
// `converter`.
ConvertResult convert_formula(mathml::Converter& converter, std::string_view tex, Display display);

// The commands that converted MathML shows as unknown (its `mathml-unknown-cmd` error elements),
// each with its backslash ("\\KL"), each once, in the order met.
std::vector<std::string> unknown_math_commands(std::string_view mathml);

// `tex` on one line for a warning: each line break ("\r\n", "\n" or "\r") becomes one blank.
std::string formula_on_one_line(std::string_view tex);

// Feeds every definition of `text` to the converter (a \newcommand of a name already defined is
// retried as \renewcommand). None when all were taken; otherwise the error text: "expected only
// \newcommand, \def and \DeclareMathOperator" when `text` holds anything but definitions (nothing
// is loaded then), else the texts "`{definition}`: {error}" of the failing definitions joined by
// "; " (the others stay loaded).
std::optional<std::string> parse_macro_definitions(mathml::Converter& converter,
                                                   std::string_view text);

// The definitions (\newcommand, \renewcommand, \providecommand, \DeclareMathOperator, \def) that
// make up `text`, each a slice of it from its command word to its closing brace; an empty list for
// a blank text; none when `text` holds anything else.
std::optional<std::vector<std::string_view>> split_macro_definitions(std::string_view text);

// `text` without TeX comments: on each line, from the first "%" not escaped by a backslash to the
// line end. Lines are joined by "\n"; a "\r" before a "\n" counts as part of the line end.
std::string strip_tex_comments(std::string_view text);

// Rewrites each \DeclareMathOperator{\name}{body} (starred or not) into
// \newcommand{\name}{\operatorname{body}}; an occurrence without a name or body stays as it is.
std::string rewrite_declare_math_operator(std::string_view text);

}  // namespace vorb::filter

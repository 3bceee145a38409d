#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorb::mathml {

// A formula the converter cannot turn into MathML. The message names what was wrong.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A macro given at construction that the converter refuses; `index` is its position in the list.
class MacroError : public std::runtime_error {
 public:
  MacroError(std::size_t index, const std::string& message)
      : std::runtime_error(message), index_(index) {}
  std::size_t index() const { return index_; }

 private:
  std::size_t index_;
};

// One custom command: its name without the backslash and its replacement text. The number of
// parameters is the highest #n the replacement uses.
struct MacroDefinition {
  std::string name;
  std::string replacement;
};

enum class Display { kInline, kBlock };

// Whether an inline formula is written so that a browser can break its line where TeX would:
// after a relation or binary operator at the formula's top level (not inside braces, fractions,
// scripts or \left...\right), or at \allowbreak, never at \nobreak. The formula stays one `<math>`
// element with the class `mathml-breakable`; its top row holds a row of the class `mathml-pieces`,
// which holds one row per piece that a line may break after, and then the last piece's row. A
// style sheet lets each piece flow as a box of the line. A formula with no break, and display
// maths, are written as without.
enum class LineBreaks { kNone, kTeX };

struct MacroTable;

// Converts LaTeX mathematics to MathML Core, one formula at a time.
//
// Output: a compact `<math>` element without a namespace attribute, `display="block"` for display
// maths, whose content is wrapped in `<semantics>` ending with an
// `<annotation encoding="application/x-tex">` that holds the source. Commands the converter does
// not know become `<merror class="mathml-unknown-cmd">`; structural faults (unbalanced braces, an
// environment never closed, more than 1000 macro expansions, ...) throw ConvertError.
//
// Definitions met in a formula (\newcommand, \renewcommand, \providecommand, \def and friends,
// \DeclareMathOperator) stay in the converter and apply to every later formula. \newcommand on a
// name that is already defined fails. A Converter is not safe for concurrent use.
class Converter {
 public:
  // Throws MacroError naming the first macro that cannot be used.
  explicit Converter(const std::vector<MacroDefinition>& macros = {});
  ~Converter();
  Converter(Converter&&) noexcept;
  Converter& operator=(Converter&&) noexcept;

  // Throws ConvertError.
  std::string convert(std::string_view tex, Display display, LineBreaks breaks = LineBreaks::kNone);

  // The most macro expansions one formula may use.
  static constexpr int kMaxExpansions = 1000;

 private:
  std::unique_ptr<MacroTable> macros_;
};

}  // namespace vorb::mathml

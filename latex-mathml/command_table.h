#pragma once

#include <optional>
#include <string_view>

#include "latex-mathml/fonts.h"
#include "latex-mathml/parser.h"
#include "latex-mathml/symbols.h"

namespace vorb::mathml {

enum class Cmd {
  kFrac,
  kDfrac,
  kTfrac,
  kCfrac,
  kGenfrac,
  kBinom,
  kDbinom,
  kTbinom,
  kSfrac,
  kSqrt,
  kLeft,
  kMiddle,
  kBig,
  kBegin,
  kFont,
  kOldFont,
  kText,
  kOperatorname,
  kMathClass,
  kXArrow,
  kXEquilibrium,  // an arrow pair whose lower arrow is the shorter
  kOverset,
  kUnderset,
  kStackrel,
  kSpace,
  kKern,
  kHspace,
  kStyle,
  kSize,
  kColor,
  kTextColor,
  kColorBox,
  kFColorBox,
  kDefineColor,
  kBoxed,
  kFbox,
  kEnclose,
  kCancelTo,
  kPhantom,
  kHPhantom,
  kVPhantom,
  kSmash,
  kLap,
  kRaisebox,
  kRaise,
  kRule,
  kNot,
  kTag,
  kNoOp,
  kLabelLike,
  kRef,
  kDefine,
  kChar,
  kMathchoice,
  kVerb,
  kReflect,
  kPlainMatrix,
  kTextCommand,
  kChemistry,
  kSubstack,
  kSideset,
  kPrescript,
  kHtml,
  kHref,
  kUrl,
  kVcenter,
  kLimitsAlone,
  kPenalty,
};

struct CmdEntry {
  std::string_view name;
  Cmd cmd;
  int arg;  // command-specific parameter
};

// Font codes for kFont/kOldFont/kText.
constexpr int F(Font f) { return static_cast<int>(f); }
constexpr int kBoldSymbol = 100;

struct Accent {
  std::string_view name;
  std::string_view mark;
  bool stretchy;
  bool under;
  bool brace;         // scripts on it go above/below
  bool rule = false;  // a line set as a script (with a gap), not as an accent on the base
};

struct NamedOp {
  std::string_view name;
  std::string_view text;
  bool limits;
  bool weak = false;  // not defined by LaTeX or amsmath, so a definition may take the name
};

struct Negation {
  std::string_view name;
  std::string_view text;
};

// Everything a control sequence can name in maths.
struct Known {
  std::string_view name;
  const Symbol* symbol = nullptr;
  const NamedOp* op = nullptr;
  const Accent* accent = nullptr;
  const CmdEntry* cmd = nullptr;
};

// The entry of a math-mode control sequence (symbol, named operator, accent or command), or
// nothing.
std::optional<Known> lookup(std::string_view name);

// Whether `name` is a command of the converter itself (not a redefinable convenience), so that
// \newcommand refuses it.
bool is_known_command(std::string_view name);

// The negated relation for \not followed by \name, or empty.
std::string_view find_negation(std::string_view name);

}  // namespace vorb::mathml

#pragma once

#include <string>
#include <string_view>

namespace vorb::mathml {

// Chemical notation of the mhchem package, rewritten into the converter's own TeX.
// \ce{2 H2O -> 2 H2 + O2}: element symbols upright, counts as subscripts, charges as
// superscripts, reaction arrows with optional [above][below] labels, bonds, states, coefficients.
// A label holds chemistry, $maths$, {text} or commands with their arguments (\text{400 °C}), or
// is text or maths as a whole (T[...], M[...]). Throws ConvertError for a "$" that nothing closes.
std::string ce_to_tex(std::string_view chemistry);

// Physical units: \pu{1.2e3 kJ mol-1} gives the number (with its power of ten) and upright units
// with exponents.
std::string pu_to_tex(std::string_view quantity);

}  // namespace vorb::mathml

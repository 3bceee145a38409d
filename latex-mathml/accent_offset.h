#pragma once

#include <string_view>

namespace vorb::mathml {

// How far right of the middle of its letter the maths font (STIX Two Math) sets an accent, in em:
// its top accent attachment, which Chromium does not read (it centres the accent on the letter's
// box). BASE is the MathML of the accented base; the offset is 0 unless it is one letter of the
// italic (as a single Latin or Greek letter is drawn), bold or bold italic alphabets.
double accent_offset(std::string_view base);

}  // namespace vorb::mathml

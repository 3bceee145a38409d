/*
 * Maps Latin letters, digits and Greek letters to code points in a chosen math alphabet and
 * appends them to a string as UTF-8, escaping the XML markup characters it leaves unchanged.
 * alphabet() gives the start of each run of letters for a Font, plus a table of holes.
 * append_in_font() checks the holes first and otherwise adds the letter's offset to the run start,
 * so each run must follow the order A–Z, then a–z. Small capitals use their own lookup table and
 * fall back to the default font. unmapped_identifier() supplies the start tag for a character that
 * came back unchanged, and drawn_letter() gives the italic form of a plain identifier.
 */
#include "latex-mathml/fonts.h"

#include "vorb-base/unicode.h"

namespace vorb::mathml {
namespace {

// A letter whose form lies outside its alphabet's run, paired with the code point used in its
// place.
struct Hole {
  char32_t letter;
  char32_t replacement;
};

// Letters whose place in the Mathematical Alphanumeric block is empty because the character
// existed earlier in Letterlike Symbols.
constexpr Hole kItalicHoles[] = {{'h', 0x210E}};
constexpr Hole kScriptHoles[] = {{'B', 0x212C}, {'E', 0x2130}, {'F', 0x2131}, {'H', 0x210B},
                                 {'I', 0x2110}, {'L', 0x2112}, {'M', 0x2133}, {'R', 0x211B},
                                 {'e', 0x212F}, {'g', 0x210A}, {'o', 0x2134}};
constexpr Hole kFrakturHoles[] = {
    {'C', 0x212D}, {'H', 0x210C}, {'I', 0x2111}, {'R', 0x211C}, {'Z', 0x2128}};
constexpr Hole kDoubleStruckHoles[] = {{'C', 0x2102}, {'H', 0x210D}, {'N', 0x2115}, {'P', 0x2119},
                                       {'Q', 0x211A}, {'R', 0x211D}, {'Z', 0x2124}};

// Each start field is the first character of a run of consecutive code points, so a character's
// form is that start plus its offset; the holes are exceptions that are checked before the offset
// is added.
struct Alphabet {
  char32_t latin;   // capital A; 0 when the alphabet has no Latin letters
  char32_t digits;  // digit zero; 0 when none
  char32_t greek;   // capital Alpha; 0 when none
  const Hole* holes;
  int hole_count;
  char32_t greek_capitals = 0;  // capital Alpha when the capitals come from another alphabet
};

// Taking the array by reference lets N be deduced, so hole_count always matches the array it
// describes.
template <int N>
constexpr Alphabet with_holes(char32_t latin, char32_t digits, char32_t greek, const Hole (&h)[N]) {
  return {latin, digits, greek, h, N};
}

// Fonts without a case here (kNone, kRoman, kSmallCaps) get all zeros, and append_in_font then
// maps nothing for them and only escapes.
Alphabet alphabet(Font f) {
  switch (f) {
    case Font::kBold:
      return {0x1D400, 0x1D7CE, 0x1D6A8, nullptr, 0};
    case Font::kItalic:
      return with_holes(0x1D434, 0, 0x1D6E2, kItalicHoles);
    case Font::kBoldItalic:
      return {0x1D468, 0x1D7CE, 0x1D71C, nullptr, 0};
    case Font::kBoldSymbol:
      // Same as kBoldItalic except greek_capitals, so capital Greek and nabla come from the
      // upright bold run while small Greek stays bold italic.
      return {0x1D468, 0x1D7CE, 0x1D71C, nullptr, 0, 0x1D6A8};
    case Font::kScript:
      return with_holes(0x1D49C, 0, 0, kScriptHoles);
    case Font::kBoldScript:
      return {0x1D4D0, 0x1D7CE, 0, nullptr, 0};
    case Font::kFraktur:
      return with_holes(0x1D504, 0, 0, kFrakturHoles);
    case Font::kBoldFraktur:
      return {0x1D56C, 0x1D7CE, 0, nullptr, 0};
    case Font::kDoubleStruck:
      return with_holes(0x1D538, 0x1D7D8, 0, kDoubleStruckHoles);
    case Font::kSans:
      return {0x1D5A0, 0x1D7E2, 0, nullptr, 0};
    case Font::kSansBold:
      return {0x1D5D4, 0x1D7EC, 0x1D756, nullptr, 0};
    case Font::kSansItalic:
      return {0x1D608, 0x1D7E2, 0, nullptr, 0};
    case Font::kSansBoldItalic:
      return {0x1D63C, 0x1D7EC, 0x1D790, nullptr, 0};
    case Font::kMonospace:
      return {0x1D670, 0x1D7F6, 0, nullptr, 0};
    default:
      return {0, 0, 0, nullptr, 0};
  }
}

// Only these fonts get the Greek symbols that follow the letters; kItalic has a Greek run but is
// left out here.
bool bold(Font f) {
  return f == Font::kBold || f == Font::kBoldItalic || f == Font::kBoldSymbol ||
         f == Font::kBoldScript || f == Font::kBoldFraktur || f == Font::kSansBold ||
         f == Font::kSansBoldItalic;
}

}  // namespace

std::string_view unmapped_identifier(Font font) {
  switch (font) {
    case Font::kBold:
      return "<mi mathvariant=\"bold\" class=\"mathml-bold\">";
    case Font::kBoldItalic:
    case Font::kBoldSymbol:
      return "<mi mathvariant=\"bold-italic\" class=\"mathml-bold\">";
    case Font::kBoldScript:
      return "<mi mathvariant=\"bold-script\" class=\"mathml-bold\">";
    case Font::kBoldFraktur:
      return "<mi mathvariant=\"bold-fraktur\" class=\"mathml-bold\">";
    case Font::kSansBold:
      return "<mi mathvariant=\"bold-sans-serif\" class=\"mathml-bold\">";
    case Font::kSansBoldItalic:
      return "<mi mathvariant=\"sans-serif-bold-italic\" class=\"mathml-bold\">";
    default:
      return "<mi>";
  }
}

bool append_in_font(char32_t cp, Font font, std::string& out) {
  if (font == Font::kSmallCaps) {
    // Indexed by cp - 'a'; the 26 entries give one per lowercase letter.
    static constexpr char32_t kSmall[] = {0x1D00, 0x0299, 0x1D04, 0x1D05, 0x1D07, 0xA730, 0x0262,
                                          0x029C, 0x026A, 0x1D0A, 0x1D0B, 0x029F, 0x1D0D, 0x0274,
                                          0x1D0F, 0x1D18, 0x01EB, 0x0280, 0xA731, 0x1D1B, 0x1D1C,
                                          0x1D20, 0x1D21, 'x',    0x028F, 0x1D22};
    if (cp >= 'a' && cp <= 'z') {
      base::append_utf8(out, kSmall[cp - 'a']);
      return true;
    }
    // Capitals, digits and everything else are handled as in the default font, which changes
    // nothing and only escapes.
    return append_in_font(cp, Font::kNone, out);
  }
  Alphabet a = alphabet(font);
  char32_t mapped = 0;
  bool upper = cp >= 'A' && cp <= 'Z';
  bool lower = cp >= 'a' && cp <= 'z';
  if ((upper || lower) && a.latin) {
    // The loop does not stop at a match, but no hole table lists a letter twice, so the result is
    // the same.
    for (int i = 0; i < a.hole_count; ++i) {
      if (a.holes[i].letter == cp) mapped = a.holes[i].replacement;
    }
    // Capitals take offsets 0–25 and small letters 26–51 from capital A. Example: script 'b' gives
    // 0x1D49C + 26 + 1 = 0x1D4B7.
    if (!mapped) mapped = a.latin + (upper ? cp - 'A' : 26 + cp - 'a');
  } else if (cp >= '0' && cp <= '9' && a.digits) {
    mapped = a.digits + (cp - '0');
  } else if (a.greek && cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) {
    mapped = (a.greek_capitals ? a.greek_capitals : a.greek) + (cp - 0x391);
  } else if (a.greek && cp >= 0x3B1 && cp <= 0x3C9) {
    // Small Greek starts 26 after capital Alpha. Example: bold 0x3B1 gives 0x1D6A8 + 26 = 0x1D6C2.
    mapped = a.greek + 26 + (cp - 0x3B1);
  } else if (a.greek && bold(font)) {
    // The symbols that end each Greek alphabet: nabla after the capitals (upright where the
    // capitals are), then the partial sign and the variant letters after the small letters.
    static constexpr char32_t kAfterSmall[] = {0x2202, 0x03F5, 0x03D1, 0x03F0,
                                               0x03D5, 0x03F1, 0x03D6};
    // Nabla takes offset 25, right after the 25 capital slots from 0x391 to 0x3A9.
    if (cp == 0x2207) mapped = (a.greek_capitals ? a.greek_capitals : a.greek) + 25;
    for (int i = 0; i < 7; ++i) {
      // The seven symbols take offsets 51–57, right after the small letters at 26–50.
      if (cp == kAfterSmall[i]) mapped = a.greek + 51 + i;
    }
  }
  // An unmapped character is written as XML text, so the four markup characters become references;
  // false tells the caller that nothing was changed.
  if (!mapped) {
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        base::append_utf8(out, cp);
    }
    return false;
  }
  base::append_utf8(out, mapped);
  return true;
}

char32_t drawn_letter(char32_t c) {
  // Uses the same layout as kItalic: small 'h' comes from its hole, and small letters start 26
  // after capital A. Capital Greek and all other characters are returned as they are.
  if (c >= 'a' && c <= 'z') return c == 'h' ? U'\u210E' : U'\U0001D44E' + (c - 'a');
  if (c >= 'A' && c <= 'Z') return U'\U0001D434' + (c - 'A');
  if (c >= 0x3B1 && c <= 0x3C9) return U'\U0001D6FC' + (c - 0x3B1);
  return c;
}

}  // namespace vorb::mathml

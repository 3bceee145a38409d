#include "latex-mathml/radicand_fit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "latex-mathml/fonts.h"
#include "latex-mathml/lexer.h"

namespace vorb::mathml {
namespace {

struct FontConstants {
  int subscript_shift_down;
  int subscript_top_max;
  int subscript_baseline_drop_min;
  int superscript_shift_up_cramped;
  int superscript_bottom_min;
  int superscript_baseline_drop_max;
  int sub_superscript_gap_min;
  int superscript_bottom_max_with_subscript;
  int radical_vertical_gap;
  int radical_display_style_vertical_gap;
  int radical_rule_thickness;
  int axis_height;
  int fraction_rule_thickness;
  int fraction_numerator_gap_min;
  int fraction_denominator_gap_min;
  int script_percent_scale_down;
  int script_script_percent_scale_down;
};

struct GlyphExtent {
  char32_t code_point;
  std::int16_t top;     // thousandths of an em above the baseline
  std::int16_t bottom;  // below is negative
};

#include "latex-mathml/glyph_extents.inc"

double em(int thousandths) { return thousandths / 1000.0; }

// The theme's figures: the padding it adds above a short root's contents (and above any root's in
// display style, for TeX's larger gap there), and below an accent (more over a bold letter, whose
// box lies below its ink).
constexpr double kRootPadding = 0.05;
constexpr double kDisplayRootPadding = 0.1;
constexpr double kAccentPadding = 0.05;
constexpr double kBoldAccentPadding = 0.1;
// The theme moves the parts of a fraction in text style to TeX's shifts from the baseline.
constexpr double kTextNumeratorShift = 0.394;
constexpr double kTextDenominatorShift = 0.345;
// Measured in Chromium: the gap it leaves between a letter's ink and an accent's besides the
// theme's padding, and by how much the contents of a root, their padding and the gap above them
// must be shorter than a radical sign's ink for the sign to cover them.
constexpr double kAccentGap = 0.084;
constexpr double kSignShortfall = 0.017;
// Chromium rounds the box of a run of text out to whole pixels, which adds up where runs stack (an
// accent on a letter, a script on that): this much on each side of every run keeps the estimate
// above what it draws at the theme's size for maths, as measured over several hundred radicands.
constexpr double kRounding = 0.02;
// What the estimate may miss besides.
constexpr double kMargin = 0.02;
// A flush root draws the smallest sign whatever its contents' box asks, so what counts there is
// only whether that sign covers their ink, not which sign Chromium would choose. The sign hangs
// from the top of the contents' box, which the estimate puts above the ink by kRounding or more:
// contents whose ink's foot it puts this far past the sign's reach at most three device pixels
// below it, as Chromium's own choice of that sign by a rounded box may leave them (measured at 14,
// 19.44 and 28 px over several hundred radicands).
constexpr double kFlushReach = 0.02;
// How far a letter's ink may reach below its box before the contents of a root stand on a strut as
// deep as the ink: more than the italic forms of most letters differ from the upright (an i, a j),
// less than an italic f's tail.
constexpr double kTail = 0.05;

// The size of script level LEVEL against the root's.
double level_scale(int level) {
  if (level <= 0) return 1;
  const double script = kFont.script_percent_scale_down / 100.0;
  if (level == 1) return script;
  return kFont.script_script_percent_scale_down / 100.0 * std::pow(script, level - 2);
}

std::optional<GlyphExtent> glyph(char32_t c) {
  const auto* end = std::end(kGlyphExtents);
  const auto* found =
      std::lower_bound(std::begin(kGlyphExtents), end, c,
                       [](const GlyphExtent& g, char32_t cp) { return g.code_point < cp; });
  if (found == end || found->code_point != c) return std::nullopt;
  return *found;
}

// Characters that draw nothing: invisible operators and zero-width marks.
bool invisible(char32_t c) { return (c >= 0x200B && c <= 0x200D) || (c >= 0x2061 && c <= 0x2064); }

// How a letter that Chromium draws in italic (a one-letter <mi>) is measured: by the italic's ink,
// or by the box Chromium lays it out in, which is its upright form's (an italic f reaches below the
// baseline; its box does not), and which decides the radical sign drawn over it. Either way the
// ink's depth is kept besides, for a root's sign to cover it.
enum class Letters : bool { kInk, kBox };

// Reads the converter's own MathML, which is well formed and writes only the references "&lt;",
// "&gt;", "&amp;", "&quot;" and "&#x…;" in text.
class Reader {
 public:
  // With FRACTIONS, fractions in text style are read too, in a formula shown in display style
  // when DISPLAY, and a stretched or large operator is unknown.
  explicit Reader(std::string_view s, bool fractions = false, bool display = false,
                  Letters letters = Letters::kInk)
      : s_(s), fractions_(fractions), display_(display), letters_(letters) {}

  // The extents of the elements up to the end of the input or the end tag of the element around.
  std::optional<Extent> row(int level) {
    std::optional<Extent> out;
    while (true) {
      skip_blanks();
      if (at_ >= s_.size() || s_.compare(at_, 2, "</") == 0) return out.value_or(Extent{});
      auto e = element(level);
      if (!e) return std::nullopt;
      out = out ? Extent{std::max(out->ascent, e->ascent), std::max(out->descent, e->descent),
                         std::max(out->ink_descent, e->ink_descent)}
                : *e;
    }
  }

  bool done() {
    skip_blanks();
    return at_ == s_.size();
  }

  // Whether the row read holds a fraction of its own size, whose parts stand at fixed shifts.
  bool holds_fraction() const { return fraction_; }

 private:
  struct Tag {
    std::string_view name;
    std::string_view attributes;
    bool empty = false;  // written "<name/>"
  };

  void skip_blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n')) ++at_;
  }

  std::optional<Tag> start_tag() {
    if (at_ >= s_.size() || s_[at_] != '<' || s_.compare(at_, 2, "</") == 0) return std::nullopt;
    const std::size_t close = s_.find('>', at_);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inside = s_.substr(at_ + 1, close - at_ - 1);
    at_ = close + 1;
    Tag tag;
    if (inside.ends_with('/')) {
      tag.empty = true;
      inside.remove_suffix(1);
    }
    const std::size_t blank = inside.find(' ');
    tag.name = inside.substr(0, blank);
    tag.attributes = blank == std::string_view::npos ? std::string_view() : inside.substr(blank);
    return tag;
  }

  bool end_tag(std::string_view name) {
    skip_blanks();
    const std::string end = "</" + std::string(name) + ">";
    if (s_.compare(at_, end.size(), end) != 0) return false;
    at_ += end.size();
    return true;
  }

  static std::optional<std::string_view> attribute(std::string_view attributes,
                                                   std::string_view name) {
    const std::string key = " " + std::string(name) + "=\"";
    const std::size_t at = attributes.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t from = at + key.size();
    const std::size_t to = attributes.find('"', from);
    if (to == std::string_view::npos) return std::nullopt;
    return attributes.substr(from, to - from);
  }

  // A length in em ("0.7em", "0"); none in any other unit.
  static std::optional<double> em_length(std::string_view text) {
    if (text == "0") return 0.0;
    if (!text.ends_with("em")) return std::nullopt;
    text.remove_suffix(2);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }

  // The code points of a token's text, its references decoded.
  std::optional<std::u32string> text_until(std::string_view name) {
    const std::string end = "</" + std::string(name) + ">";
    const std::size_t stop = s_.find(end, at_);
    if (stop == std::string_view::npos) return std::nullopt;
    std::string_view text = s_.substr(at_, stop - at_);
    at_ = stop + end.size();
    std::u32string out;
    while (!text.empty()) {
      if (text[0] == '&') {
        const std::size_t semi = text.find(';');
        if (semi == std::string_view::npos) return std::nullopt;
        const std::string_view ref = text.substr(1, semi - 1);
        text.remove_prefix(semi + 1);
        if (ref == "lt")
          out += U'<';
        else if (ref == "gt")
          out += U'>';
        else if (ref == "amp")
          out += U'&';
        else if (ref == "quot")
          out += U'"';
        else if (ref.starts_with("#x")) {
          std::uint32_t cp = 0;
          auto [p, error] = std::from_chars(ref.data() + 2, ref.data() + ref.size(), cp, 16);
          if (error != std::errc() || p != ref.data() + ref.size()) return std::nullopt;
          out += static_cast<char32_t>(cp);
        } else {
          return std::nullopt;
        }
        continue;
      }
      const std::size_t length = valid_char_length(text);
      if (length == 0) return std::nullopt;
      out += decode_char(text);
      text.remove_prefix(length);
    }
    return out;
  }

  std::optional<Extent> token(const Tag& tag, int level) {
    auto text = text_until(tag.name);
    if (!text) return std::nullopt;
    const bool one_letter = tag.name == "mi" && text->size() == 1 &&
                            !attribute(tag.attributes, "mathvariant").has_value();
    // A mark drawn above the baseline (an accent) reaches below it by a negative amount.
    std::optional<Extent> out;
    for (char32_t c : *text) {
      if (invisible(c)) continue;
      auto drawn = glyph(one_letter ? drawn_letter(c) : c);
      auto g = one_letter && letters_ == Letters::kBox ? glyph(c) : drawn;
      if (!g || !drawn) return std::nullopt;
      const Extent e{em(g->top), -em(g->bottom), -em(drawn->bottom)};
      out = out ? Extent{std::max(out->ascent, e.ascent), std::max(out->descent, e.descent),
                         std::max(out->ink_descent, e.ink_descent)}
                : e;
    }
    if (!out) return Extent{};
    const double scale = level_scale(level);
    return Extent{out->ascent * scale + kRounding, out->descent * scale + kRounding,
                  out->ink_descent * scale};
  }

  // The children of a script or accent element, each a single element.
  std::optional<std::vector<Extent>> children(const Tag& tag, std::vector<int> levels) {
    std::vector<Extent> out;
    for (int level : levels) {
      skip_blanks();
      auto e = element(level);
      if (!e) return std::nullopt;
      out.push_back(*e);
    }
    if (!end_tag(tag.name)) return std::nullopt;
    return out;
  }

  std::optional<Extent> element(int level) {
    auto tag = start_tag();
    if (!tag) return std::nullopt;
    const std::string_view name = tag->name;
    const double k = level_scale(level);
    if (fractions_) {
      if (name == "mo" && (attribute(tag->attributes, "stretchy") == "true" ||
                           attribute(tag->attributes, "largeop"))) {
        return std::nullopt;
      }
      if (name == "mfrac") return fraction(*tag, level);
    }
    if (name == "mi" || name == "mn" || name == "mo" || name == "mtext") {
      if (tag->empty) return Extent{};
      return token(*tag, level);
    }
    if (name == "mspace") {
      if (!tag->empty && !end_tag(name)) return std::nullopt;
      Extent out;
      for (auto [attr, value] : {std::pair{"height", &out.ascent}, {"depth", &out.descent}}) {
        if (auto text = attribute(tag->attributes, attr)) {
          auto length = em_length(*text);
          if (!length) return std::nullopt;
          *value = *length * k;
        }
      }
      out.ink_descent = out.descent;
      return out;
    }
    if (name == "mrow") {
      // A row with a class is drawn by the theme (a rule over or under it, say): unknown here.
      if (!tag->attributes.empty()) return std::nullopt;
      if (tag->empty) return Extent{};
      auto out = row(level);
      if (!out || !end_tag(name)) return std::nullopt;
      return out;
    }
    // A phantom takes its contents' room; a box of a given width, height or depth (an accented
    // character given no height to place its superscript by) takes its contents' with those
    // replaced, its ink reaching below it as far as theirs.
    if (name == "mphantom" || name == "mpadded") {
      if (tag->empty) return Extent{};
      std::optional<double> height, depth;
      if (name == "mpadded") {
        for (std::string_view rest = tag->attributes; !rest.empty();) {
          const std::size_t eq = rest.find('=');
          const std::size_t close = eq == std::string_view::npos ? eq : rest.find('"', eq + 2);
          if (close == std::string_view::npos) return std::nullopt;
          std::string_view attr = rest.substr(0, eq);
          while (!attr.empty() && attr.front() == ' ') attr.remove_prefix(1);
          const std::optional<double> length = em_length(rest.substr(eq + 2, close - eq - 2));
          if (!length || (attr != "width" && attr != "height" && attr != "depth")) {
            return std::nullopt;
          }
          if (attr == "height") height = *length * k;
          if (attr == "depth") depth = *length * k;
          rest = rest.substr(close + 1);
        }
      }
      auto out = row(level);
      if (!out || !end_tag(name)) return std::nullopt;
      if (height) out->ascent = *height;
      if (depth) out->descent = *depth;
      return out;
    }
    if (name == "msub" || name == "msup") {
      auto parts = children(*tag, {level, level + 1});
      if (!parts) return std::nullopt;
      const Extent base = (*parts)[0], script = (*parts)[1];
      if (name == "msub") {
        const double shift = std::max({em(kFont.subscript_shift_down) * k,
                                       base.descent + em(kFont.subscript_baseline_drop_min) * k,
                                       script.ascent - em(kFont.subscript_top_max) * k});
        return Extent{std::max(base.ascent, script.ascent - shift),
                      std::max(base.descent, shift + script.descent),
                      std::max(base.ink_descent, shift + script.ink_descent)};
      }
      const double shift = superscript_shift(base, script, k);
      return Extent{std::max(base.ascent, shift + script.ascent),
                    std::max(base.descent, script.descent - shift),
                    std::max(base.ink_descent, script.ink_descent - shift)};
    }
    if (name == "msubsup") {
      auto parts = children(*tag, {level, level + 1, level + 1});
      if (!parts) return std::nullopt;
      const Extent base = (*parts)[0], sub = (*parts)[1], sup = (*parts)[2];
      double sub_shift = std::max(em(kFont.subscript_shift_down) * k,
                                  base.descent + em(kFont.subscript_baseline_drop_min) * k);
      double sup_shift = superscript_shift(base, sup, k);
      // Scripts too close: the subscript drops by the shortfall, then both rise as far as the
      // superscript's bottom may.
      const double gap = (sub_shift - sub.ascent) + (sup_shift - sup.descent);
      const double gap_min = em(kFont.sub_superscript_gap_min) * k;
      if (gap < gap_min) {
        sub_shift += gap_min - gap;
        const double rise = std::max(
            0.0, em(kFont.superscript_bottom_max_with_subscript) * k - (sup_shift - sup.descent));
        sup_shift += rise;
        sub_shift -= rise;
      }
      return Extent{
          std::max({base.ascent, sup_shift + sup.ascent, sub.ascent - sub_shift}),
          std::max({base.descent, sub_shift + sub.descent, sup.descent - sup_shift}),
          std::max({base.ink_descent, sub_shift + sub.ink_descent, sup.ink_descent - sup_shift})};
    }
    // A rule or a brace over the contents (a class) is drawn by the theme: unknown here. An
    // accent over a bold letter stands further off it.
    const auto cls = attribute(tag->attributes, "class");
    if (name == "mover" && attribute(tag->attributes, "accent") == "true" &&
        (!cls || *cls == "mathml-bold-base")) {
      auto parts = children(*tag, {level, level});
      if (!parts) return std::nullopt;
      const Extent base = (*parts)[0], accent = (*parts)[1];
      const double padding = (cls ? kBoldAccentPadding : kAccentPadding) * k;
      // The accent stands over the letter's ink, as far from it as Chromium and the theme set it.
      return Extent{base.ascent + padding + kAccentGap * k + accent.ascent + accent.descent,
                    base.descent, base.ink_descent};
    }
    return std::nullopt;
  }

  // A fraction in text style, its parts at TeX's shifts as the theme moves them but no closer to
  // the bar than the font's least gaps, as Chromium keeps them. A fraction in display style, or
  // one the theme draws otherwise (a binomial's, a bar of another thickness), is unknown. The bar
  // drawn a whole pixel thick in place of the font's is measured as the font's: they differ by
  // less than a pixel.
  std::optional<Extent> fraction(const Tag& tag, int level) {
    if (tag.attributes != " linethickness=\"1px\"" || (display_ && level == 0)) return std::nullopt;
    auto parts = children(tag, {level + 1, level + 1});
    if (!parts) return std::nullopt;
    fraction_ = fraction_ || level == 0;
    const Extent num = (*parts)[0], den = (*parts)[1];
    const double k = level_scale(level);
    const double bar_top = (em(kFont.axis_height) + em(kFont.fraction_rule_thickness) / 2) * k;
    const double bar_bottom = (em(kFont.axis_height) - em(kFont.fraction_rule_thickness) / 2) * k;
    const double up = std::max(kTextNumeratorShift * k,
                               bar_top + em(kFont.fraction_numerator_gap_min) * k + num.descent);
    const double down =
        std::max(kTextDenominatorShift * k,
                 den.ascent + em(kFont.fraction_denominator_gap_min) * k - bar_bottom);
    return Extent{std::max(up + num.ascent, bar_top), std::max(down + den.descent, -bar_bottom),
                  std::max(down + den.ink_descent, -bar_bottom)};
  }

  // The superscript's rise in a root, whose contents are cramped.
  static double superscript_shift(const Extent& base, const Extent& script, double k) {
    return std::max({em(kFont.superscript_shift_up_cramped) * k,
                     base.ascent - em(kFont.superscript_baseline_drop_max) * k,
                     em(kFont.superscript_bottom_min) * k + script.descent});
  }

  std::string_view s_;
  bool fractions_;
  bool display_;
  Letters letters_;
  bool fraction_ = false;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<Extent> radicand_extent(std::string_view mathml) {
  Reader reader(mathml);
  auto out = reader.row(0);
  if (!out || !reader.done()) return std::nullopt;
  return out;
}

RootFit root_fit(std::string_view mathml, Display display) {
  const bool block = display == Display::kBlock;
  Reader reader(mathml, /*fractions=*/true, block, Letters::kBox);
  const auto extent = reader.row(0);
  if (!extent || !reader.done()) return {};
  // The theme pads a display root's contents (TeX's larger gap there) and a short root's strut.
  const double gap =
      em(block ? kFont.radical_display_style_vertical_gap : kFont.radical_vertical_gap);
  // Contents whose ink reaches further below their box than Chromium's rounding does (an italic
  // f's tail) stand on a strut as deep as the ink, which Chromium takes as it is, so that the sign
  // is sized by the ink.
  const double tail = extent->ink_descent > extent->descent + kTail ? extent->ink_descent : 0.0;
  const double depth = std::max({extent->descent, tail, 0.0});
  // The theme draws the bar with the smallest sign's top stroke at its top, so that sign, which
  // cannot grow, reaches down from there over the bar's thickness besides. Contents HEIGHT tall in
  // all, the gap and the bar may reach REACH past the sign (by default, they must fall short of
  // it); `covers` takes contents ASCENT tall above the baseline, as deep as their box below it.
  const auto fits = [&](int sign, double height, double reach = -kMargin - kSignShortfall) {
    const double bar = sign == 0 ? em(kFont.radical_rule_thickness) : 0.0;
    return height + gap + bar <= em(kRadicalSigns[sign]) + reach;
  };
  const auto covers = [&](int sign, double ascent) { return fits(sign, ascent + depth); };
  if (covers(0,
             std::max(extent->ascent, kRootStrut) + (block ? kDisplayRootPadding : kRootPadding))) {
    return {RootSign::kSmallest, kRootStrut, false, tail};
  }
  // Contents with a descender that the smallest sign covers as they are, but not on the strut:
  // the sign is the one drawn either way, and its face, which cannot grow, ends the root's box
  // at its rule.
  if (covers(0, std::max(extent->ascent, 0.0) + (block ? kDisplayRootPadding : kRootPadding))) {
    return {RootSign::kSmallest, 0, false, tail};
  }
  // Contents that the smallest sign covers only without the theme's padding stand flush, with none.
  // Inline, that sign is drawn where it covers their ink, though their box may ask the next size:
  // the sign hangs from the box's top, whose estimate errs upwards (kRounding), and must reach down
  // to the ink's foot, not the box's, which lies lower by as much. Contents with an italic f's tail
  // keep the box's test: the estimate of the tail does not err upwards. In display style TeX's
  // larger gap asks the next size sooner, as the theme's lift there does.
  const double ascent = std::max(extent->ascent, 0.0);
  const bool inked =
      !block && tail == 0 && fits(0, ascent + std::max(extent->ink_descent, 0.0), kFlushReach);
  if (inked || covers(0, ascent)) return {RootSign::kSmallest, 0, /*flush=*/true, tail};
  if (!covers(1, ascent + (block ? kDisplayRootPadding : 0.0))) return {.depth = tail};
  // Chromium hangs the larger sign from its rule, where TeX centres contents shorter than the sign
  // in it: the rule rises by half of what the sign leaves, and the sign's foot as much. The
  // estimate of contents with a fraction is close (its parts stand at fixed shifts), and always
  // more than the smallest sign covers, so the sign drawn is known; elsewhere the estimate errs
  // upwards too far to tell which of the two is drawn, and a strut would itself ask the larger.
  // What Chromium asks of the sign besides the contents' depth: their height, the theme's padding,
  // the gap and the rule.
  const double above = ascent + (block ? kDisplayRootPadding : 0.0) +
                       em(kFont.radical_vertical_gap) + em(kFont.radical_rule_thickness);
  if (!reader.holds_fraction()) {
    // The smallest sign would leave a tail below it: the strut asks the larger sign whatever
    // Chromium rounds the contents' box to, reaching halfway from the smaller sign to it.
    const double larger = (em(kRadicalSigns[0]) + em(kRadicalSigns[1])) / 2 - above;
    return {RootSign::kTwoSmallest, 0, false, tail > 0 ? std::max(tail, larger) : 0.0};
  }
  const double asked = above + depth;
  if (asked <= em(kRadicalSigns[0])) return {RootSign::kTwoSmallest, 0, false, tail};
  return {RootSign::kTwoSmallest, ascent + (em(kRadicalSigns[1]) - asked) / 2, false, tail};
}

}  // namespace vorb::mathml

"""Cuts the maths font into the files that fonts.css names and mends the stretch data for Chromium.

    make_math_font.py SOURCE.woff2 FONTS.css OUTPUT_DIR

Every @font-face of FONTS.css whose source is url("fonts/stix-two-math-NAME.woff2") gets the file
OUTPUT_DIR/stix-two-math-NAME.woff2, holding exactly the characters of its unicode-range. So the
style sheet is the one list of what each file holds, and a browser fetches a file only for a page
that draws one of its characters. The ranges must not overlap (a character in two files would be
paid for twice), and the first file must hold the blank: browsers take a family's first face that
covers U+0020 as the primary font, whose MATH table lays out every formula, so every character that
stretches or grows belongs in it.

Chromium stretches an operator along the line only when its character is one that MathML Core
stretches horizontally and the font's MATH table has wide variants for that character's glyph.
STIX Two Math keeps its wide tilde and caron under the combining marks (U+0303, U+030C), which
Chromium does not stretch; the spacing forms (U+02DC, U+02C7) get the same variants here. Some of
its arrow assemblies end in a head whose connector is on the wrong side (start 0), which Chromium
cannot join to the shaft, so the arrow stays short; those connectors are swapped. No glyph is
redrawn: every outline is STIX Two Math's own, so each delimiter and radical keeps at every size
the shape and strokes the font gives it (the spacing around them is the converter's and the
theme's business).

The face of the family "STIX Two Math Root" holds the radical sign with no larger size to grow to,
that of "STIX Two Math Line Root" the sign and its next size. Chromium gives a root the width of
the widest radical it could stretch to, whichever it draws, so a short root was followed by a gap
of 0.42 em; the theme sets the roots whose contents the smallest sign covers with the first face's
radical, and the other roots over one line, which draw one of the two smallest, with the second's.

Chromium drops a subscript below its base's ink and raises a superscript by the base's ink for
every base, where TeX does so for boxes only and sets the scripts of a letter or a parenthesis at
the usual height; with STIX's drops, y_0 sank and (a+b)^2 rose by up to a fifth of an em. TeX's own
drops (0.05 em below a box, 0.386 em under its top) leave a letter's scripts near the usual height
and place a box's as TeX does.
"""
import copy
import os
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# Spacing accent -> combining mark whose wide variants it takes.
WIDE_LIKE = {0x02DC: 0x0303, 0x02C7: 0x030C}


def add_wide_variants(font):
    cmap = font.getBestCmap()
    variants = font["MATH"].table.MathVariants
    pairs = dict(zip(variants.HorizGlyphCoverage.glyphs, variants.HorizGlyphConstruction))
    for spacing, combining in WIDE_LIKE.items():
        glyph, model = cmap.get(spacing), pairs.get(cmap.get(combining))
        if glyph is None or model is None or glyph in pairs:
            continue
        construction = copy.deepcopy(model)
        # The smallest variant is the accent's own glyph; the wider ones are shared.
        first = construction.MathGlyphVariantRecord[0]
        first.VariantGlyph = glyph
        first.AdvanceMeasurement = font["hmtx"][glyph][0]
        pairs[glyph] = construction
    ordered = sorted(pairs.items(), key=lambda item: font.getGlyphID(item[0]))
    variants.HorizGlyphCoverage.glyphs = [glyph for glyph, _ in ordered]
    variants.HorizGlyphConstruction = [construction for _, construction in ordered]
    variants.HorizGlyphCount = len(ordered)


def mend_arrow_heads(font):
    for construction in font["MATH"].table.MathVariants.HorizGlyphConstruction:
        assembly = construction.GlyphAssembly
        if assembly is None or len(assembly.PartRecords) < 2:
            continue
        last = assembly.PartRecords[-1]
        if last.PartFlags == 0 and last.StartConnectorLength == 0 and last.EndConnectorLength:
            last.StartConnectorLength, last.EndConnectorLength = (
                last.EndConnectorLength, last.StartConnectorLength)


# TeX's sub_drop and sup_drop, in thousandths of an em.
SCRIPT_DROPS = {"SubscriptBaselineDropMin": 50, "SuperscriptBaselineDropMax": 386}


def set_script_drops(font):
    constants = font["MATH"].table.MathConstants
    scale = font["head"].unitsPerEm / 1000
    for name, value in SCRIPT_DROPS.items():
        getattr(constants, name).Value = round(value * scale)


def radical_bar_to_theme(font):
    """Chromium paints a root's bar with both edges rounded to whole pixels (one pixel or two by
    where it falls) and centred on the sign's top stroke, and sets the sign a bar's thickness lower
    than its box. With no bar in the font (its thickness added to the gap, so every size and place
    stays as the font gives them), the sign stands where TeX sets it, its top stroke at the bar's
    top, and the theme draws the bar over the contents at an even weight."""
    constants = font["MATH"].table.MathConstants
    thickness = constants.RadicalRuleThickness.Value
    constants.RadicalRuleThickness.Value = 0
    constants.RadicalVerticalGap.Value += thickness
    constants.RadicalDisplayStyleVerticalGap.Value += thickness


def radical_sizes(count):
    """A mend that leaves the radical sign its own glyph and the next COUNT - 1 sizes, with no
    assembly. Chromium gives a root the width of the widest radical it could stretch to: a root whose
    contents the theme knows to fit one of these sizes takes its sign from such a face, so its box
    ends near its rule. The glyphs themselves are the font's."""
    def mend(font):
        glyph = font.getBestCmap().get(0x221A)
        variants = font["MATH"].table.MathVariants
        for covered, construction in zip(variants.VertGlyphCoverage.glyphs,
                                          variants.VertGlyphConstruction):
            if covered == glyph:
                construction.MathGlyphVariantRecord = construction.MathGlyphVariantRecord[:count]
                construction.VariantCount = len(construction.MathGlyphVariantRecord)
                construction.GlyphAssembly = None
    mend.drops_glyphs = True
    return mend


FACE = re.compile(r"@font-face\s*{([^}]*)}")
FAMILY = re.compile(r'font-family:\s*"([^"]*)"')
MATH_SOURCE = re.compile(r'url\("fonts/(stix-two-math-[a-z-]+\.woff2)"\)')
RANGE = re.compile(r"unicode-range:([^;]*);")

# The family of the maths font, and the families of radical signs that grow to at most one size
# (short roots) or two (the other roots over one line), with how many sizes each keeps.
MATH_FAMILY = "STIX Two Math"
ROOT_FAMILIES = {"STIX Two Math Root": 1, "STIX Two Math Line Root": 2}


def math_faces(css, family=MATH_FAMILY):
    """The faces of FAMILY in the style sheet CSS, in order: [(file name, set of code points)]."""
    faces = []
    for body in FACE.findall(css):
        source = MATH_SOURCE.search(body)
        named = FAMILY.search(body)
        if not source or not named or named.group(1) != family:
            continue
        ranges = RANGE.search(body)
        if not ranges:
            sys.exit(f"{source.group(1)}: the maths font's faces each need a unicode-range")
        faces.append((source.group(1), set(subset.parse_unicodes(re.sub(r"\s", "", ranges.group(1))))))
    if not faces:
        sys.exit(f"no @font-face of {family} (url(\"fonts/stix-two-math-*.woff2\"))")
    if 0x20 not in faces[0][1]:
        sys.exit(f"{faces[0][0]}: the first face of {family} must hold U+0020, to be the primary font")
    seen = set()
    for name, points in faces:
        if seen & points:
            sys.exit(f"{name}: its unicode-range overlaps an earlier face's of {family}")
        seen |= points
    return faces


def cut(source, points, output, mends=()):
    options = subset.Options()
    options.layout_features = ["*"]
    options.flavor = "woff2"
    # Without the TrueType hinting programs, a quarter of the bytes: browsers on macOS, Android and
    # Linux do not run them, and formulas are set at text size and above.
    options.hinting = False
    font = TTFont(source)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=points)
    subsetter.subset(font)
    for mend in mends:
        mend(font)
    if any(getattr(mend, "drops_glyphs", False) for mend in mends):
        # The larger radicals nothing points at any more go.
        subsetter = subset.Subsetter(options)
        subsetter.populate(unicodes=points)
        subsetter.subset(font)
    font.flavor = "woff2"
    font.save(output)


def main(source, css_path, out_dir):
    with open(css_path, encoding="utf-8") as f:
        css = f.read()
    for index, (name, points) in enumerate(math_faces(css)):
        # Chromium stretches with the primary font's tables only.
        mends = ((add_wide_variants, mend_arrow_heads, set_script_drops, radical_bar_to_theme)
                 if index == 0 else ())
        cut(source, points, os.path.join(out_dir, name), mends)
    for family, sizes in ROOT_FAMILIES.items():
        for name, points in math_faces(css, family):
            cut(source, points, os.path.join(out_dir, name),
                (set_script_drops, radical_bar_to_theme, radical_sizes(sizes)))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])

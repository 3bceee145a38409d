"""Cuts the maths font to the characters MathML pages use and mends its stretch data for Chromium.

    make_math_font.py SOURCE.woff2 UNICODES OUTPUT.woff2

Chromium stretches an operator along the line only when its character is one that MathML Core
stretches horizontally and the font's MATH table has wide variants for that character's glyph.
STIX Two Math keeps its wide tilde and caron under the combining marks (U+0303, U+030C), which
Chromium does not stretch; the spacing forms (U+02DC, U+02C7) get the same variants here. Some of
its arrow assemblies end in a head whose connector is on the wrong side (start 0), which Chromium
cannot join to the shaft, so the arrow stays short; those connectors are swapped.
"""
import copy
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


def main(source, unicodes, output):
    options = subset.Options()
    options.layout_features = ["*"]
    options.flavor = "woff2"
    font = TTFont(source)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=subset.parse_unicodes(unicodes))
    subsetter.subset(font)
    add_wide_variants(font)
    mend_arrow_heads(font)
    font.flavor = "woff2"
    font.save(output)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])

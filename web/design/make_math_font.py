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
cannot join to the shaft, so the arrow stays short; those connectors are swapped. Chromium gives a
stretched delimiter or root the width of the widest glyph it can stretch to, whichever it draws, so
a short root or a big parenthesis was followed by a gap of up to 0.4 em; the larger variants and
assemblies of the radical sign and of the brackets are narrowed to the width of their
character's own glyph: a curve squeezed whole, a bracket's arms shortened.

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
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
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


# The radical sign and the delimiters TeX stretches, with the side of a bracket's stem (None: the
# glyph is squeezed whole, its curves and strokes stay whole). Not the braces, whose assembly (the
# one cases draws) would be squeezed to half; not the slashes, whose larger sizes are far wider.
NARROWED = {0x221A: None, ord("("): None, ord(")"): None, 0x27E8: None, 0x27E9: None,
            ord("["): "left", ord("]"): "right", 0x230A: "left", 0x230B: "right",
            0x2308: "left", 0x2309: "right"}

# TeX's sub_drop and sup_drop, in thousandths of an em.
SCRIPT_DROPS = {"SubscriptBaselineDropMin": 50, "SuperscriptBaselineDropMax": 386}


def set_script_drops(font):
    constants = font["MATH"].table.MathConstants
    scale = font["head"].unitsPerEm / 1000
    for name, value in SCRIPT_DROPS.items():
        getattr(constants, name).Value = round(value * scale)


def narrowed_copy(font, name, move, advance, owner):
    """A new glyph: NAME's outline with each point's x taken to MOVE(x), ADVANCE wide, for the
    character OWNER. A copy, since the glyph may also be drawn for other characters (the bottom of
    [ is the bottom of the floor too) or in composites."""
    copy_name = f"{name}.narrow{owner:04X}"
    if copy_name in font["glyf"]:
        return copy_name
    outline = DecomposingRecordingPen(font.getGlyphSet())
    font.getGlyphSet()[name].draw(outline)
    pen = TTGlyphPen(None)
    for operator, points in outline.value:
        getattr(pen, operator)(*[(move(x), y) for x, y in points])
    glyph = pen.glyph()
    glyph.recalcBounds(font["glyf"])
    font.setGlyphOrder(font.getGlyphOrder() + [copy_name])
    font["glyf"][copy_name] = glyph
    font["hmtx"][copy_name] = (advance, getattr(glyph, "xMin", 0))
    return copy_name


def linear(x0, x1, y0, y1):
    """The map taking [X0, X1] to [Y0, Y1] linearly."""
    return lambda x: y0 + (x - x0) * (y1 - y0) / (x1 - x0)


def narrowed(font, names, owner, width, stem=None, ink=None):
    """Copies of glyphs NAMES (the parts of one assembly, or one glyph) for the character OWNER,
    narrowed together to WIDTH; NAMES themselves if they fit. Their ink is squeezed into INK (a span
    of x), by default between the side bearings they had. A bracket's STEM ("left" or "right")
    keeps its width and the arms are shortened."""
    advance = max(font["hmtx"][name][0] for name in names)
    if advance <= width:
        return names
    glyphs = [font["glyf"][name] for name in names]
    for glyph in glyphs:
        glyph.recalcBounds(font["glyf"])
    left = min(glyph.xMin for glyph in glyphs)
    right = max(glyph.xMax for glyph in glyphs)
    low, high = ink or (left, width - (advance - right))
    if stem is None:
        move = linear(left, right, low, high)
    else:
        xs = sorted({x for glyph in glyphs for x, _ in glyph.getCoordinates(font["glyf"])[0]})
        inner = [x for x in xs if left < x < right]
        if not inner:
            return names
        if stem == "left":
            edge = inner[0]
            arm = linear(edge, right, low + edge - left, high)
            move = lambda x: x - left + low if x <= edge else arm(x)
        else:
            edge = inner[-1]
            arm = linear(left, edge, low, high - (right - edge))
            move = lambda x: x - right + high if x >= edge else arm(x)
    if move(right) - move(left) <= 0:
        return names
    return [narrowed_copy(font, name, move, width, owner) for name in names]


def narrow_stretched(font, code_point, stem):
    """The vertical variants and assembly of CODE_POINT's glyph narrowed to the glyph's width; a
    bracket's (STEM "left" or "right") to the ink of the glyph too."""
    glyph = font.getBestCmap().get(code_point)
    variants = font["MATH"].table.MathVariants
    pairs = dict(zip(variants.VertGlyphCoverage.glyphs, variants.VertGlyphConstruction))
    construction = pairs.get(glyph)
    if construction is None:
        return
    width = font["hmtx"][glyph][0]
    ink = None
    if stem is not None:
        base = font["glyf"][glyph]
        base.recalcBounds(font["glyf"])
        ink = (base.xMin, base.xMax)
    for record in construction.MathGlyphVariantRecord:
        record.VariantGlyph = narrowed(font, [record.VariantGlyph], code_point, width, stem, ink)[0]
    assembly = construction.GlyphAssembly
    if assembly is not None:
        # One map for every part, so that the parts still join.
        names = [part.glyph for part in assembly.PartRecords]
        parts = narrowed(font, names, code_point, width, stem, ink)
        for part, name in zip(assembly.PartRecords, parts):
            part.glyph = name


FACE = re.compile(r"@font-face\s*{([^}]*)}")
MATH_SOURCE = re.compile(r'url\("fonts/(stix-two-math-[a-z-]+\.woff2)"\)')
RANGE = re.compile(r"unicode-range:([^;]*);")


def math_faces(css):
    """The maths font's faces of the style sheet CSS, in order: [(file name, set of code points)]."""
    faces = []
    for body in FACE.findall(css):
        source = MATH_SOURCE.search(body)
        if not source:
            continue
        ranges = RANGE.search(body)
        if not ranges:
            sys.exit(f"{source.group(1)}: the maths font's faces each need a unicode-range")
        faces.append((source.group(1), set(subset.parse_unicodes(re.sub(r"\s", "", ranges.group(1))))))
    if not faces:
        sys.exit("no @font-face of the maths font (url(\"fonts/stix-two-math-*.woff2\"))")
    if 0x20 not in faces[0][1]:
        sys.exit(f"{faces[0][0]}: the first maths face must hold U+0020, to be the primary font")
    seen = set()
    for name, points in faces:
        if seen & points:
            sys.exit(f"{name}: its unicode-range overlaps an earlier maths face's")
        seen |= points
    return faces


def cut(source, points, output, mend):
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
    if mend:
        add_wide_variants(font)
        mend_arrow_heads(font)
        for code_point, stem in NARROWED.items():
            narrow_stretched(font, code_point, stem)
        set_script_drops(font)
        # Glyphs the mends replaced everywhere go.
        subsetter = subset.Subsetter(options)
        subsetter.populate(unicodes=points)
        subsetter.subset(font)
    font.flavor = "woff2"
    font.save(output)


def main(source, css_path, out_dir):
    with open(css_path, encoding="utf-8") as f:
        faces = math_faces(f.read())
    for index, (name, points) in enumerate(faces):
        # Chromium stretches with the primary font's tables only.
        cut(source, points, os.path.join(out_dir, name), mend=index == 0)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])

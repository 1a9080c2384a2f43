#!/usr/bin/python3
"""Builds the staff view's notation font from the notation glyphs of Debian's lilypond-fonts.

usage: make_notation_font.py SOURCE.otf COPYRIGHT-FILE OUT.ttf OUT-LICENCE.txt

The glyphs are renamed and re-encoded under the family "OVKNote" (the source's reserved names
are not used), scaled so that the filled notehead "q" is a quarter of the em high: one staff
space. The font has a symbol cmap, as the view selects it with the symbol character set. The
source's licence (OFL 1.1) is written beside it.
"""
import sys

import fontforge
import psMat

FAMILY = "OVKNote"
EM = 1000
STAFF_SPACE = EM // 4

# Code -> source glyph.
GLYPHS = {
    "q": "noteheads.s2", "h": "noteheads.s1", "w": "noteheads.s0",
    "&": "clefs.G", "?": "clefs.F", "B": "clefs.C", "Q": "clefs.tab",
    "#": "accidentals.sharp", "b": "accidentals.flat", "n": "accidentals.natural",
    "!": "accidentals.doublesharp", "a": "accidentals.flatflat",
    "c": "flags.u3", "e": "flags.u4", "j": "flags.u5",
    "d": "flags.d3", "f": "flags.d4", "l": "flags.d5",
    "r": "rests.2", "s": "rests.3", "t": "rests.4", "u": "rests.5",
    "P": "pedal.Ped", "*": "pedal.*",
}
DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
for i, name in enumerate(DIGITS):
    GLYPHS[str(i)] = name
# Clefs an octave lower: the clef with a small eight below it.
OCTAVE_BELOW = {"O": "clefs.G", "@": "clefs.F"}


def licence_text(copyright_path):
    """The notation glyphs' copyright and the OFL 1.1 text, from the Debian copyright file."""
    paragraphs = open(copyright_path, encoding="utf-8").read().split("\n\n")
    holders = [p for p in paragraphs if p.startswith("Files: mf/")]
    bodies = [p for p in paragraphs if p.startswith("License: OFL-1.1\n ")]
    if not holders or not bodies:
        raise SystemExit("no OFL 1.1 notice for the notation glyphs in " + copyright_path)
    out = [line for line in holders[0].split("\n") if not line.startswith("Files:")]
    out.append("")
    for line in bodies[0].split("\n")[1:]:
        out.append("" if line.strip() == "." else line[1:])
    return "\n".join(out).rstrip() + "\n"


def main(argv):
    if len(argv) != 5:
        raise SystemExit(__doc__)
    source_path, copyright_path, out_path, licence_path = argv[1:]
    src = fontforge.open(source_path)
    scale = STAFF_SPACE / (src["noteheads.s2"].boundingBox()[3] - src["noteheads.s2"].boundingBox()[1])
    to_em = psMat.scale(scale)

    font = fontforge.font()
    font.em = EM
    font.encoding = "UnicodeBmp"
    font.fontname = font.familyname = font.fullname = FAMILY
    font.weight = "Regular"
    font.version = "1.0"
    font.copyright = (src.copyright or "") + "\nRenamed and re-encoded glyphs; licensed under the SIL Open Font License 1.1."

    def place(code, layer, width):
        # A symbol cmap holds code c at 0xF000 + c.
        g = font.createChar(0xF000 + ord(code), "code%02X" % ord(code))
        layer = layer.dup()
        layer.transform(to_em)
        g.foreground = layer
        g.width = int(round(width * scale))
        return g

    for code, name in GLYPHS.items():
        place(code, src[name].foreground, src[name].width)
    for code, name in OCTAVE_BELOW.items():
        clef = src[name]
        eight = src["eight"].foreground.dup()
        x0, y0, x1, y1 = clef.boundingBox()
        ex0, ey0, ex1, ey1 = eight.boundingBox()
        small = 0.5
        gap = (y1 - y0) * 0.03
        eight.transform(psMat.compose(psMat.scale(small), psMat.translate(
            (x0 + x1) / 2 - (ex0 + ex1) * small / 2, y0 - gap - ey1 * small)))
        combined = clef.foreground.dup()
        combined += eight
        place(code, combined, clef.width)

    top = max(g.boundingBox()[3] for g in font.glyphs() if g.isWorthOutputting())
    bottom = min(g.boundingBox()[1] for g in font.glyphs() if g.isWorthOutputting())
    for field in ("os2_winascent", "os2_typoascent", "hhea_ascent"):
        setattr(font, field, int(top) + 1)
    font.os2_windescent = int(-bottom) + 1
    font.os2_typodescent = font.hhea_descent = int(bottom) - 1
    for field in ("os2_winascent_add", "os2_windescent_add", "os2_typoascent_add", "os2_typodescent_add",
                  "hhea_ascent_add", "hhea_descent_add"):
        setattr(font, field, False)
    font.generate(out_path, flags=("symbol", "opentype"))
    with open(licence_path, "w", encoding="utf-8") as f:
        f.write("The font " + FAMILY + " is made from glyphs of the Debian package lilypond-fonts.\n\n")
        f.write(licence_text(copyright_path))


if __name__ == "__main__":
    main(sys.argv)

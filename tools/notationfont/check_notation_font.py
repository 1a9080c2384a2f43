#!/usr/bin/python3
"""Checks a built notation font with fontforge: every code the staff view draws has a glyph with
ink, the em is 1000 and the filled notehead "q" is 250 high (one staff space), the tallest clef
lies inside the win ascent and descent, and the font carries a symbol (3,0) cmap. Prints "ok" or
the first fault, and exits 1 on a fault."""
import struct
import sys

import fontforge

CODES = "qhw&O?@BQ0123456789#bn!acejdflrstuP*"


def symbol_cmap(path):
    """Code -> glyph id of the font's (3,0) cmap (format 4), as the drawing layer reads it."""
    data = open(path, "rb").read()
    u16 = lambda at: struct.unpack(">H", data[at:at + 2])[0]
    tables = {data[12 + 16 * i:16 + 16 * i]: struct.unpack(">I", data[20 + 16 * i:24 + 16 * i])[0]
              for i in range(u16(4))}
    cmap = tables.get(b"cmap")
    if cmap is None:
        return {}
    for j in range(u16(cmap + 2)):
        platform, encoding, offset = struct.unpack(">HHI", data[cmap + 4 + 8 * j:cmap + 12 + 8 * j])
        sub = cmap + offset
        if (platform, encoding) != (3, 0) or u16(sub) != 4:
            continue
        segments = u16(sub + 6) // 2
        ends, starts = sub + 14, sub + 16 + 2 * segments
        deltas, ranges = starts + 2 * segments, starts + 4 * segments
        out = {}
        for k in range(segments):
            for code in range(u16(starts + 2 * k), u16(ends + 2 * k) + 1):
                if code == 0xFFFF:
                    continue
                if u16(ranges + 2 * k) == 0:
                    gid = (code + u16(deltas + 2 * k)) & 0xFFFF
                else:
                    at = ranges + 2 * k + u16(ranges + 2 * k) + 2 * (code - u16(starts + 2 * k))
                    gid = u16(at)
                    gid = (gid + u16(deltas + 2 * k)) & 0xFFFF if gid else 0
                if gid:
                    out[code] = gid
        return out
    return {}


def main(path):
    font = fontforge.open(path)
    cmap = symbol_cmap(path)
    if not cmap:
        return "no symbol cmap"
    by_id = list(font.glyphs())  # in glyph id order

    def glyph_for(code):
        gid = cmap.get(0xF000 + ord(code))
        return by_id[gid] if gid is not None and gid < len(by_id) else None

    if font.familyname != "OVKNote":
        return "family " + repr(font.familyname)
    if font.em != 1000:
        return "em %d" % font.em
    for code in CODES:
        g = glyph_for(code)
        if g is None:
            return "no glyph for %r" % code
        box = g.boundingBox()
        if box[2] <= box[0] or box[3] <= box[1]:
            return "no ink for %r" % code
    q = glyph_for("q").boundingBox()
    if round(q[3] - q[1]) != 250:
        return "q is %g high" % (q[3] - q[1])
    for code in "&O?@BQ":
        box = glyph_for(code).boundingBox()
        if box[3] > font.os2_winascent or -box[1] > font.os2_windescent:
            return "%r outside the win ascent and descent" % code
    return None


if __name__ == "__main__":
    fault = main(sys.argv[1])
    print(fault or "ok")
    sys.exit(1 if fault else 0)

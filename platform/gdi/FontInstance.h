// A font realised at its pixel size: the face, its cairo scaled font, metrics and advances.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/gdi/GdiInternal.h"

struct FT_FaceRec_;

namespace gdi {

struct FontInstance {
    struct Glyph {
        unsigned long index = 0;
        int advance = 0;
        int bearing = 0;
        int inkWidth = 0;
        bool visible = false;  // control characters take no room and draw nothing
    };
    ~FontInstance();
    const Glyph& glyph(char32_t c);
    // The glyph's outline box in pixels from its origin, y upwards (as GetGlyphOutlineW reports it);
    // false for a glyph without an outline.
    bool inkBox(char32_t c, int* left, int* top, int* right, int* bottom);

    FT_FaceRec_* face = nullptr;  // owned by the face cache
    cairo_scaled_font_t* scaled = nullptr;
    std::u16string requestedFace;
    double em = 0, xScale = 1;
    int height = 0, ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
    int aveCharWidth = 0, maxCharWidth = 0, weight = FW_NORMAL;
    bool italic = false, underline = false, strikeOut = false, fixedPitch = false, antialias = true;
    BYTE charSet = 0;
    int underlinePos = 1, underlineThick = 1, strikePos = 1;
    // Coverage of runs of glyphs drawn before, by glyph indexes and pen offsets and whether
    // anti-aliased; each box is from the run's pen origin on its baseline. A label painted again
    // (every strip has the same ones) costs a copy, not a rasterisation.
    std::unordered_map<std::string, Mask> runs;
    // Single glyphs' coverage cut to their ink, by glyph index and whether anti-aliased.
    std::unordered_map<uint64_t, Mask> glyphMasks;

private:
    unsigned long glyphIndex(FT_FaceRec_* face, char32_t c) const;
    std::unordered_map<char32_t, Glyph> cache;
};

// The realised font selected in a DC (null when no face could be loaded).
FontInstance* dcFont(const DC* dc);

}  // namespace gdi

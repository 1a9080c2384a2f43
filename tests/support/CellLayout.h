// A window's cells as it last drew them (the lines a control site or a view publishes on its
// window: "cell", "arrow" and "text" lines) and what in them breaks the layout: two shown cells
// that overlap, a text outside its cell or over its arrow, a text not cut with an ellipsis that
// does not fit, two texts of one cell drawn over each other, a text whose colour reads at less
// than 4.5:1 on the ground the screen shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/support/Contrast.h"
#include "tests/support/UiSession.h"

namespace talvotest {

struct CellBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Overlaps(const CellBox& o) const {
        return std::max(left, o.left) < std::min(right, o.right) && std::max(top, o.top) < std::min(bottom, o.bottom);
    }
    bool Inside(const CellBox& o) const { return left >= o.left && top >= o.top && right <= o.right && bottom <= o.bottom; }
    std::string Str() const {
        return "(" + std::to_string(left) + "," + std::to_string(top) + ")-(" + std::to_string(right) + "," +
               std::to_string(bottom) + ")";
    }
};

struct CellText {
    CellBox box;
    unsigned format = 0;
    int width = 0, height = 0;
    uint32_t colour = 0;  // 0xBBGGRR
    std::string text;
};

struct Cell {
    CellBox box;
    std::string name;
    std::vector<CellBox> arrows;
    std::vector<CellText> texts;
};

inline std::vector<Cell> ParseCells(const std::string& items) {
    std::vector<Cell> cells;
    std::istringstream in(items);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        CellBox b;
        words >> kind >> b.left >> b.top >> b.right >> b.bottom;
        if (kind == "cell") {
            Cell c;
            c.box = b;
            std::getline(words >> std::ws, c.name);
            cells.push_back(c);
        } else if (kind == "arrow" && !cells.empty()) {
            cells.back().arrows.push_back(b);
        } else if (kind == "text" && !cells.empty()) {
            CellText t;
            t.box = b;
            words >> t.format >> t.width >> t.height >> t.colour;
            std::getline(words.ignore(1), t.text);
            cells.back().texts.push_back(t);
        }
    }
    return cells;
}

// The ground under a text, row by row: the colour most pixels of each row of its box show, the
// text's own colour aside, over the rows a line of its height takes at the box's middle (faces are
// shaded from top to bottom). The box in the strip's coordinates, the strip at x, y on the shot.
inline std::vector<uint32_t> GroundsOf(const UiScreenshot& shot, int x, int y, const CellBox& b, int height, uint32_t text) {
    std::vector<uint32_t> grounds;
    const int middle = (b.top + b.bottom) / 2, half = std::max(1, height / 2 - 2);
    for (int row = std::max(b.top, middle - half); row < std::min(b.bottom, middle + half); ++row) {
        std::map<uint32_t, int> seen;
        for (int col = b.left; col < b.right; ++col)
            if (const uint32_t c = shot.At(x + col, y + row) & 0xFFFFFF; c != text) ++seen[c];
        uint32_t ground = 0;
        int most = 0;
        for (const auto& [colour, count] : seen)
            if (count > most) ground = colour, most = count;
        if (most > 0) grounds.push_back(ground);
    }
    return grounds;
}

// Where a text's letters lie in its box, by its format's alignment.
inline CellBox InkOf(const CellText& t) {
    CellBox ink = t.box;
    const int spareX = (t.box.right - t.box.left) - t.width, spareY = (t.box.bottom - t.box.top) - t.height;
    if (t.format & DT_RIGHT) ink.left += spareX;
    else if (t.format & DT_CENTER) ink.left += spareX / 2;
    if ((t.format & DT_SINGLELINE) && (t.format & DT_BOTTOM)) ink.top += spareY;
    else if ((t.format & DT_SINGLELINE) && (t.format & DT_VCENTER)) ink.top += spareY / 2;
    ink.right = ink.left + t.width;
    ink.bottom = ink.top + t.height;
    return ink;
}

// The ground round a text whose box is its letters' own (a row there is mostly letter): the
// commonest colour of the two-pixel ring round the box, the text's own colour aside.
inline uint32_t RingGroundOf(const UiScreenshot& shot, int x, int y, const CellBox& b, uint32_t text) {
    std::map<uint32_t, int> seen;
    for (int row = b.top - 2; row < b.bottom + 2; ++row)
        for (int col = b.left - 2; col < b.right + 2; ++col)
            if (row < b.top || row >= b.bottom || col < b.left || col >= b.right)
                if (const uint32_t c = shot.At(x + col, y + row) & 0xFFFFFF; c != text) ++seen[c];
    uint32_t ground = 0;
    int most = 0;
    for (const auto& [colour, count] : seen)
        if (count > most) ground = colour, most = count;
    return ground;
}

// What in one cell's texts breaks its fit, a line each: a text drawn over another of the cell,
// one outside the cell or over a part of its face no text may cover (an arrow, a label's
// divider), one not cut with an ellipsis that is wider than its rectangle, a single line higher
// than it.
inline std::string TextFitFaults(const std::string& who, const Cell& c) {
    std::string faults;
    for (size_t k = 0; k < c.texts.size(); ++k) {
        const CellText& t = c.texts[k];
        if (t.format & DT_CALCRECT) continue;
        const std::string what = who + " text \"" + t.text + "\" in " + t.box.Str();
        for (size_t m = k + 1; m < c.texts.size(); ++m)
            if (!(c.texts[m].format & DT_CALCRECT) && InkOf(t).Overlaps(InkOf(c.texts[m])))
                faults += what + " is drawn over \"" + c.texts[m].text + "\" in " + c.texts[m].box.Str() + "\n";
        if (!t.box.Inside(c.box)) faults += what + " lies outside its cell\n";
        for (const CellBox& a : c.arrows)
            if (t.box.Overlaps(a)) faults += what + " covers the arrow " + a.Str() + "\n";
        const int across = t.box.right - t.box.left, down = t.box.bottom - t.box.top;
        if (!(t.format & DT_END_ELLIPSIS) && t.width > across)
            faults += what + " is " + std::to_string(t.width) + " wide and not cut\n";
        if ((t.format & DT_SINGLELINE) && t.height > down) faults += what + " is " + std::to_string(t.height) + " high\n";
    }
    return faults;
}

// What in one strip's cells breaks the layout, a line each (the strip's client area at x, y on the
// screen shot).
inline std::string LayoutFaults(const std::string& strip, const std::vector<Cell>& cells, const UiScreenshot& shot, int x, int y) {
    std::string faults;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const std::string who = strip + " \"" + c.name + "\" " + c.box.Str();
        for (size_t j = i + 1; j < cells.size(); ++j)
            if (c.box.Overlaps(cells[j].box))
                faults += who + " overlaps \"" + cells[j].name + "\" " + cells[j].box.Str() + "\n";
        faults += TextFitFaults(who, c);
        for (const CellText& t : c.texts) {
            if (t.format & DT_CALCRECT) continue;
            const std::string what = who + " text \"" + t.text + "\" in " + t.box.Str();
            const int across = t.box.right - t.box.left, down = t.box.bottom - t.box.top;
            if (t.text.find_first_not_of(' ') == std::string::npos || across <= 0 || down <= 0) continue;
            double ratio = 21;
            uint32_t ground = 0;
            const bool tight = t.width <= across && across < t.width + 4;
            const std::vector<uint32_t> grounds = tight ? std::vector<uint32_t>{RingGroundOf(shot, x, y, t.box, t.colour)}
                                                        : GroundsOf(shot, x, y, t.box, t.height, t.colour);
            for (uint32_t g : grounds)
                if (const double r = talvotest::ContrastRatio(t.colour, g); r < ratio) ratio = r, ground = g;
            if (ratio < 4.5) {
                char colours[80];
                snprintf(colours, sizeof colours, " in %06X on %06X reads at %.1f:1\n", t.colour, ground, ratio);
                faults += what + colours;
            }
        }
    }
    return faults;
}

}  // namespace talvotest

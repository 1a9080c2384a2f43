// The pictures of the bars' buttons and tools as the resource library holds them: each cell shows
// a picture (not a flat fill), no two cells of one bar look alike, and a button's pressed and
// disabled faces differ from its normal one. The resource compiler refuses a bitmap whose picture
// has no source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "tests/resources/IconOnWhite.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

constexpr COLORREF kMagenta = RGB(255, 0, 255), kButtonFace = RGB(192, 192, 192);

// A bitmap's pixels, row by row.
struct Pixels {
    int width = 0, height = 0;
    std::vector<COLORREF> at;
    COLORREF operator()(int x, int y) const { return at[static_cast<size_t>(y * width + x)]; }
};

Pixels Load(HMODULE module, UINT id) {
    Pixels p;
    HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(id));
    if (!bitmap) return p;
    BITMAP bm = {};
    GetObjectW(bitmap, sizeof bm, &bm);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    p.width = bm.bmWidth;
    p.height = bm.bmHeight;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.at.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return p;
}

// One cell of a strip: its pixels inside a margin of 2 (the inner box), as a string to compare.
std::vector<COLORREF> Cell(const Pixels& p, int cell, int cellWidth) {
    std::vector<COLORREF> out;
    for (int y = 2; y < p.height - 2; ++y)
        for (int x = 2; x < cellWidth - 2; ++x) out.push_back(p(cell * cellWidth + x, y));
    return out;
}

size_t Colours(const std::vector<COLORREF>& cell) { return std::set<COLORREF>(cell.begin(), cell.end()).size(); }

// The resource library, loaded from beside the test program as the program loads it.
class ButtonPicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        if (module) FreeLibrary(module);
    }
    HMODULE module = nullptr;
};

// A bar's bitmaps: the normal strip and, where the bar has them, its pressed and disabled ones.
struct Bar {
    const char* name;
    UINT normal, pressed, disabled;
    int cellWidth, cells;
};

const Bar kBars[] = {
    {"files (own bitmap)", 156, 0, 0, 23, 3},      {"files", 820, 1096, 1097, 23, 3},
    {"editing (own bitmap)", 194, 0, 0, 23, 5},    {"editing", 808, 1092, 1093, 23, 5},
    {"windows (own bitmap)", 603, 0, 0, 23, 2},    {"windows", 1119, 1120, 1121, 23, 2},
    {"automation (own bitmap)", 688, 0, 0, 23, 1}, {"automation", 809, 1104, 1105, 23, 1},
    {"piano roll", 198, 0, 0, 16, 17},             {"quick start open", 16047, 0, 0, 32, 1},
    {"quick start recent", 16048, 0, 0, 32, 1},    {"quick start new", 16049, 0, 0, 32, 1},
    {"quick start help", 16050, 0, 0, 16, 1},      {"audio bus", 753, 0, 0, 16, 1},
    {"surround bus", 2284, 0, 0, 16, 1},
    // The transport's bars.
    {"transport (own bitmap)", 161, 0, 0, 23, 8},  {"transport", 822, 1140, 1137, 23, 8},
    {"markers (own bitmap)", 356, 0, 0, 23, 2},    {"markers", 816, 1114, 1115, 23, 2},
    {"loop (own bitmap)", 390, 0, 0, 23, 2},       {"loop", 812, 1112, 1113, 23, 2},
    {"record (own bitmap)", 364, 0, 0, 23, 4},     {"record", 826, 1132, 1133, 23, 4},
    {"selection (own bitmap)", 392, 0, 0, 23, 2},  {"selection", 823, 1128, 1129, 23, 2},
    {"now (own bitmap)", 395, 0, 0, 23, 4},        {"now", 821, 1091, 1090, 23, 4},
    {"tempo (own bitmap)", 360, 0, 0, 23, 4},      {"tempo", 824, 1125, 1126, 23, 4},
    {"metronome (own bitmap)", 553, 0, 0, 23, 5},  {"metronome", 827, 1099, 1100, 23, 5},
    {"sync (own bitmap)", 389, 0, 0, 23, 4},       {"sync", 825, 1144, 1141, 23, 4},
    {"surface (own bitmap)", 924, 0, 0, 23, 1},    {"surface", 1107, 1108, 1109, 23, 1},
    {"in-track piano roll (own bitmap)", 2473, 0, 0, 23, 4}, {"in-track piano roll", 2475, 2476, 2477, 23, 4},
    {"transport panel's close button", 1390, 0, 0, 16, 1},
    {"the menus' own pictures", 877, 0, 0, 23, 20},
};

TEST_F(ButtonPicturesTest, EveryBarButtonShowsAPictureOfItsOwnInEachState) {
    for (const Bar& bar : kBars) {
        SCOPED_TRACE(bar.name);
        const Pixels normal = Load(module, bar.normal);
        ASSERT_EQ(normal.width, bar.cellWidth * bar.cells);
        std::vector<std::vector<COLORREF>> cells;
        for (int i = 0; i < bar.cells; ++i) {
            cells.push_back(Cell(normal, i, bar.cellWidth));
            EXPECT_GT(Colours(cells.back()), 2u) << "cell " << i << " is a flat fill";
            for (int j = 0; j < i; ++j) EXPECT_NE(cells[j], cells[i]) << "cells " << j << " and " << i << " look alike";
        }
        for (UINT other : {bar.pressed, bar.disabled}) {
            if (!other) continue;
            const Pixels state = Load(module, other);
            ASSERT_EQ(state.width, normal.width) << other;
            ASSERT_EQ(state.height, normal.height) << other;
            for (int i = 0; i < bar.cells; ++i) {
                EXPECT_NE(Cell(state, i, bar.cellWidth), cells[static_cast<size_t>(i)]) << other << " cell " << i;
                EXPECT_GT(Colours(Cell(state, i, bar.cellWidth)), 2u) << other << " cell " << i << " is hidden";
            }
        }
    }
}

// The image lists are drawn over the bar with magenta clear and the bars' own bitmaps (which the
// menus show too) with the button face clear: each keeps a clear ground around its pictures, and
// a disabled picture is greyed (no coloured pixel left).
TEST_F(ButtonPicturesTest, PicturesSitOnTheirClearColourAndDisabledOnesAreGrey) {
    const struct {
        UINT id;
        COLORREF clear;
        bool grey;
    } cases[] = {{156, kButtonFace, false}, {194, kButtonFace, false}, {198, kButtonFace, false},
                 {820, kMagenta, false},    {808, kMagenta, false},    {1119, kMagenta, false},
                 {1097, kMagenta, true},    {1093, kMagenta, true},    {1121, kMagenta, true},
                 {1105, kMagenta, true},    {16049, kButtonFace, false}, {753, kButtonFace, false},
                 {2284, kButtonFace, false}, {161, kButtonFace, false}, {822, kMagenta, false},
                 {1137, kMagenta, true},    {553, kButtonFace, false},
                 {1100, kMagenta, true},    {2477, kMagenta, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const Pixels p = Load(module, c.id);
        ASSERT_GT(p.width, 0);
        EXPECT_EQ(p(0, 0), c.clear);
        EXPECT_EQ(p(p.width - 1, p.height - 1), c.clear);
        int clear = 0, coloured = 0;
        for (COLORREF v : p.at) {
            if (v == c.clear) {
                ++clear;
                continue;
            }
            const int r = GetRValue(v), g = GetGValue(v), b = GetBValue(v);
            if (std::abs(r - g) > 8 || std::abs(g - b) > 8) ++coloured;
        }
        EXPECT_GT(clear, static_cast<int>(p.at.size()) / 4) << "the bar shows through around the pictures";
        EXPECT_LT(clear, static_cast<int>(p.at.size())) << "nothing drawn";
        if (c.grey) EXPECT_EQ(coloured, 0);
        else EXPECT_GT(coloured, 0);
    }
}

// The track window's header tools and the buttons of the transport panel and the step recorder:
// five faces each (normal, hot, pressed, disabled, checked). The face colour stays at the face's
// top left (the window finds a header tool by it) and the picture in the middle; no two tools
// show the same picture.
TEST_F(ButtonPicturesTest, HeaderToolsAndTransportButtonsShowTheirPictureOnEveryFace) {
    constexpr COLORREF kLit = RGB(0xf0, 0xf0, 0x60), kPanel = RGB(0x50, 0x56, 0x5f), kPanelLit = RGB(0x9c, 0xc0, 0xec);
    const struct {
        UINT id;
        COLORREF face, lit = kLit;
    } tools[] = {{1316, RGB(0x50, 0x70, 0xc0)}, {2341, RGB(0x50, 0xa0, 0xa0)}, {2401, RGB(0xa0, 0x50, 0x90)},
                 {1204, RGB(0xc0, 0x80, 0x40)}, {1218, RGB(0xc0, 0xa0, 0x40)}, {1223, RGB(0x40, 0xa0, 0x50)},
                 {1211, RGB(0x90, 0x60, 0xc0)}, {1241, RGB(0xc0, 0x50, 0x50)}, {2511, RGB(0xc0, 0x60, 0x60)},
                 {2513, RGB(0xc0, 0x70, 0x70)}, {2514, RGB(0xc0, 0x80, 0x80)}, {2515, RGB(0xc0, 0x90, 0x90)},
                 {2516, RGB(0xc0, 0xa0, 0xa0)}, {2517, RGB(0xc0, 0xb0, 0xb0)}, {2421, RGB(0x60, 0x80, 0xa0)},
                 {2322, RGB(0x64, 0xb4, 0xc8)}, {1228, RGB(0x80, 0x80, 0x30)}, {1242, RGB(0x30, 0x90, 0xd0)},
                 {1243, RGB(0xd0, 0x90, 0x30)}, {1232, RGB(0x30, 0xc0, 0x60)},
                 // The transport panel: to the end, play, rewind, stop, record, automation record, auto
                 // punch, audio engine, panic, record mode, punch to selection, loop, loop to selection,
                 // tempo, metronome settings, and play while the selection plays.
                 {1184, kPanel, kPanelLit}, {1185, kPanel, kPanelLit}, {1186, kPanel, kPanelLit},
                 {1187, kPanel, kPanelLit}, {1188, kPanel, kPanelLit}, {1189, kPanel, kPanelLit},
                 {9971, kPanel, kPanelLit}, {1190, kPanel, kPanelLit}, {1191, kPanel, kPanelLit},
                 {1192, kPanel, kPanelLit}, {1193, kPanel, kPanelLit}, {1194, kPanel, kPanelLit},
                 {1195, kPanel, kPanelLit}, {1196, kPanel, kPanelLit}, {1197, kPanel, kPanelLit},
                 {2383, kPanel, kPanelLit},
                 // The step recorder: the whole to the sixty-fourth note, dotted, double-dotted, its own
                 // step, a step, a beat and a bar back and forward, the two layouts, step recording.
                 {2425, kPanel, kPanelLit}, {2426, kPanel, kPanelLit}, {2427, kPanel, kPanelLit},
                 {2428, kPanel, kPanelLit}, {2429, kPanel, kPanelLit}, {2430, kPanel, kPanelLit},
                 {2431, kPanel, kPanelLit}, {2432, kPanel, kPanelLit}, {2433, kPanel, kPanelLit},
                 {2465, kPanel, kPanelLit}, {2466, kPanel, kPanelLit}, {2467, kPanel, kPanelLit},
                 {2469, kPanel, kPanelLit}, {2470, kPanel, kPanelLit}, {2472, kPanel, kPanelLit},
                 {2471, kPanel, kPanelLit}, {2463, kPanel, kPanelLit}, {2462, kPanel, kPanelLit},
                 {2461, kPanel, kPanelLit}};
    std::vector<std::vector<COLORREF>> pictures;
    for (const auto& t : tools) {
        SCOPED_TRACE(t.id);
        const Pixels p = Load(module, t.id);
        ASSERT_EQ(p.width % 5, 0);
        const int w = p.width / 5;
        EXPECT_EQ(p(3, 3), t.face);
        EXPECT_EQ(p(4 * w + 3, 3), t.lit) << "the checked face";
        std::vector<std::vector<COLORREF>> faces;
        for (int f = 0; f < 5; ++f) {
            faces.push_back(Cell(p, f, w));
            EXPECT_GT(Colours(faces.back()), 2u) << "face " << f;
        }
        EXPECT_NE(faces[2], faces[0]) << "pressed";
        EXPECT_NE(faces[3], faces[0]) << "disabled";
        // The picture itself, told apart from the face colour.
        std::vector<COLORREF> picture;
        for (COLORREF v : faces[0]) picture.push_back(v == t.face ? CLR_INVALID : v);
        for (size_t j = 0; j < pictures.size(); ++j) EXPECT_NE(pictures[j], picture) << "like tool " << tools[j].id;
        pictures.push_back(picture);
    }
}

// The strips' lamp keys carry their mark (M, S, R, E, the lanes, the waveform, the notes, the
// phase, the archive, the link) over the lamp: the lamp's colour stays in the middle of its top
// (third row), above the mark, the key's ground (clear on the track strips) around it, and keys of
// different marks differ in where the ink lies.
TEST_F(ButtonPicturesTest, StripLampsCarryTheirMark) {
    constexpr COLORREF kConsole = RGB(0x2e, 0x32, 0x38);
    const struct {
        UINT id;
        COLORREF lamp, ground;
        int mark;
    } lamps[] = {
        {731, RGB(0x5a, 0x4a, 0x10), kMagenta, 0},  {740, RGB(0xf0, 0xd0, 0x20), kMagenta, 0},
        {743, RGB(0x80, 0x80, 0x80), kMagenta, 0},  {739, RGB(0x1a, 0x4a, 0x1a), kMagenta, 1},
        {736, RGB(0x30, 0xe0, 0x40), kMagenta, 1},  {717, RGB(0x4a, 0x1a, 0x1a), kMagenta, 2},
        {718, RGB(0xf0, 0x30, 0x20), kMagenta, 2},  {983, RGB(0x30, 0x90, 0xf0), kMagenta, 3},
        {984, RGB(0x1a, 0x2a, 0x4a), kMagenta, 3},  {2533, RGB(0x2a, 0x3a, 0x4a), kMagenta, 4},
        {2419, RGB(0x3a, 0x2a, 0x4a), kMagenta, 5}, {2442, RGB(0x4a, 0x3a, 0x2a), kMagenta, 6},
        {733, RGB(0x3a, 0x20, 0x40), kMagenta, 7},  {734, RGB(0xd0, 0x60, 0xf0), kMagenta, 7},
        {2408, RGB(0x30, 0x30, 0x30), kMagenta, 8},
        // The console's keys: the wide set, the narrow one, the output strip's link.
        {437, RGB(0x5a, 0x4a, 0x10), kConsole, 9},   {438, RGB(0xff, 0xd2, 0x2a), kConsole, 9},
        {434, RGB(0x10, 0x40, 0x5a), kConsole, 10},  {435, RGB(0x1a, 0x1a, 0x4a), kConsole, 11},
        {1039, RGB(0xf0, 0x90, 0x30), kConsole, 12}, {1081, RGB(0x5a, 0x4a, 0x10), kConsole, 13},
        {1084, RGB(0x10, 0x40, 0x5a), kConsole, 14}, {1073, RGB(0x20, 0x30, 0xf0), kConsole, 15},
        {1075, RGB(0x4a, 0x2a, 0x1a), kConsole, 16}, {2358, RGB(0x5a, 0x30, 0x50), kConsole, 17},
        // The send rows' on and before/after keys (the on key also the EQ's switch), the panner's
        // LFE switch.
        {1002, RGB(0x3a, 0x3a, 0x3a), kConsole, 18}, {1003, RGB(0x4a, 0xe0, 0x7a), kConsole, 18},
        {1005, RGB(0x5a, 0x3a, 0x10), kConsole, 19}, {1004, RGB(0xf0, 0xa0, 0x30), kConsole, 19},
        {2324, RGB(0x4a, 0x3a, 0x5a), kConsole, 20}, {2332, RGB(0xc0, 0x70, 0xf0), kConsole, 20},
        // The EQ's band switch.
        {1178, RGB(0x4a, 0xe0, 0x7a), kConsole, 18}, {1179, RGB(0x3a, 0x3a, 0x3a), kConsole, 18},
    };
    std::vector<std::vector<bool>> marks(21);
    for (const auto& l : lamps) {
        SCOPED_TRACE(l.id);
        const Pixels p = Load(module, l.id);
        ASSERT_GT(p.width, 0);
        EXPECT_EQ(p(p.width / 2 - 1, 2), l.lamp);
        EXPECT_EQ(p(0, 0), l.ground);
        std::vector<bool> ink;
        for (COLORREF v : p.at) ink.push_back(v != l.lamp && v != l.ground);
        EXPECT_GT(std::count(ink.begin(), ink.end(), true), 6) << "no mark";
        std::vector<bool>& seen = marks[static_cast<size_t>(l.mark)];
        if (seen.empty()) seen = ink;
    }
    // Within each set of one size, no two marks alike.
    for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 9}, {9, 13}, {13, 17}, {18, 20}})
        for (size_t i = from; i < to; ++i)
            for (size_t j = from; j < i; ++j) EXPECT_NE(marks[i], marks[j]) << "marks " << j << " and " << i;
}

// The clips' badges carry their kind's mark on their lamp, the lamp's colour kept at the middle
// (where the clip pane's tests read it), black, the title's clear colour, round them.
TEST_F(ButtonPicturesTest, ClipBadgesCarryTheirMark) {
    const struct {
        UINT id;
        COLORREF lamp;
        int mark;
    } badges[] = {{2488, RGB(0x8c, 0x94, 0x9c), 0}, {2489, RGB(0x48, 0xd0, 0x68), 0},
                  {2501, RGB(0xa8, 0x68, 0xe0), 1}, {2502, RGB(0xe8, 0xa8, 0x48), 1}};
    std::vector<bool> marks[2];
    for (const auto& b : badges) {
        SCOPED_TRACE(b.id);
        const Pixels p = Load(module, b.id);
        ASSERT_EQ(p.width, 11);
        EXPECT_EQ(p(5, 5), b.lamp);
        EXPECT_EQ(p(0, 0), RGB(0, 0, 0));
        std::vector<bool> ink;
        for (COLORREF v : p.at) ink.push_back(v != b.lamp && v != RGB(0, 0, 0));
        EXPECT_GE(std::count(ink.begin(), ink.end(), true), 2) << "no mark";
        if (marks[b.mark].empty()) marks[b.mark] = ink;
        else EXPECT_EQ(marks[b.mark], ink) << "both faces of a badge carry the same mark";
    }
    EXPECT_NE(marks[0], marks[1]);
}

// A picture drawn over its key colour: the key at its corners, many colours inside.
void ExpectPictureOnKey(const Pixels& p, COLORREF key) {
    EXPECT_EQ(p(0, 0), key);
    EXPECT_EQ(p(p.width - 1, p.height - 1), key);
    EXPECT_GT(Colours(p.at), 4u) << "a flat fill";
}

// A muted clip's mark in its title: a cross over the middle of a red lamp, on black (clear).
TEST_F(ButtonPicturesTest, TheClipsMutedMarkIsACrossOnItsLamp) {
    const Pixels p = Load(module, 2323);
    ASSERT_EQ(p.width, 9);
    ASSERT_EQ(p.height, 9);
    constexpr COLORREF kLamp = RGB(0xe0, 0x48, 0x48);
    EXPECT_EQ(p(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(p(8, 8), RGB(0, 0, 0));
    EXPECT_EQ(p(4, 1), kLamp) << "the lamp above the cross";
    for (const auto& [x, y] : {std::pair{4, 4}, std::pair{2, 2}, std::pair{6, 2}, std::pair{2, 6}, std::pair{6, 6}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_LT(GetRValue(p(x, y)), 0x80) << "the cross's ink";
    }
}

// The large panner's speakers: five turns, each facing the middle from where it stands, and their
// muted forms, on the key colour the panner leaves out. No two turns look alike, and a muted one
// differs from its speaker by a red cross.
TEST_F(ButtonPicturesTest, PannerSpeakersTurnAndMutedOnesAreCrossed) {
    constexpr COLORREF kKey = RGB(0x30, 0x39, 0x46);
    const std::pair<UINT, UINT> speakers[] = {{16034, 16035}, {16037, 16036}, {16039, 16038}, {16111, 16110}, {16041, 16040}};
    const auto reds = [](const Pixels& p) {
        return std::count_if(p.at.begin(), p.at.end(),
                             [](COLORREF v) { return GetRValue(v) > 0xc0 && GetGValue(v) < 0x70 && GetBValue(v) < 0x70; });
    };
    std::vector<std::vector<COLORREF>> turns;
    for (const auto& [normal, muted] : speakers) {
        SCOPED_TRACE(normal);
        const Pixels n = Load(module, normal), m = Load(module, muted);
        ASSERT_EQ(n.width, 20);
        ASSERT_EQ(m.width, 20);
        ExpectPictureOnKey(n, kKey);
        ExpectPictureOnKey(m, kKey);
        EXPECT_EQ(reds(n), 0) << "a speaker that plays";
        EXPECT_GT(reds(m), 6) << "the muted one's cross";
        for (const auto& other : turns) EXPECT_NE(other, n.at);
        turns.push_back(n.at);
    }
}

// The panner's position markers, centred on where the sound sits: a yellow lamp with ink around
// it on the key colour the panner leaves out (its corners), each size its own picture.
TEST_F(ButtonPicturesTest, PannerMarkersAreLampsOnTheKey) {
    constexpr COLORREF kKey = RGB(0x5c, 0x90, 0xb7);
    const struct {
        UINT id;
        int size;
    } markers[] = {{16042, 9}, {16044, 5}, {16046, 11}, {16045, 3}};
    const auto ink = [](COLORREF v) { return GetRValue(v) < 0x50 && GetGValue(v) < 0x50 && GetBValue(v) < 0x50; };
    for (const auto& m : markers) {
        SCOPED_TRACE(m.id);
        const Pixels p = Load(module, m.id);
        ASSERT_EQ(p.width, m.size);
        ASSERT_EQ(p.height, m.size);
        EXPECT_EQ(p(0, 0), kKey);
        EXPECT_EQ(p(m.size - 1, m.size - 1), kKey);
        EXPECT_EQ(p(m.size / 2, m.size / 2), RGB(0xf2, 0xd0, 0x40)) << "the lamp on the very point";
        EXPECT_GE(std::count_if(p.at.begin(), p.at.end(), ink), 4) << "its ring";
        // Its outline is symmetric about the middle, so the marker sits on the point it marks.
        for (int y = 0; y < m.size; ++y)
            for (int x = 0; x < m.size; ++x)
                EXPECT_EQ(p(x, y) == kKey, p(m.size - 1 - x, m.size - 1 - y) == kKey) << x << "," << y;
    }
}

// The large panner's face carries its speakers' names and levels in black: it is light enough
// for them everywhere, and the yellow markers still stand out on it.
TEST_F(ButtonPicturesTest, TheLargePannersFaceIsLightUnderItsBlackLabels) {
    const Pixels p = Load(module, 2316);
    ASSERT_GE(p.width, 223);
    const auto luma = [](COLORREF v) { return (GetRValue(v) * 3 + GetGValue(v) * 6 + GetBValue(v)) / 10; };
    for (COLORREF v : p.at) {
        ASSERT_GT(luma(v), 110) << std::hex << v;
        ASSERT_LT(luma(v), luma(RGB(0xf2, 0xd0, 0x40)) - 30) << std::hex << v;
    }
}

// The About box's ground, sized to the box: dark everywhere, so its white text reads, and a
// picture rather than a plain fall from top to bottom (some row holds more than one colour).
TEST_F(ButtonPicturesTest, TheAboutGroundIsADarkPicture) {
    const Pixels p = Load(module, 1384);
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    int rowsWithAPicture = 0;
    for (int y = 0; y < p.height; ++y) {
        std::vector<COLORREF> row(p.at.begin() + y * p.width, p.at.begin() + (y + 1) * p.width);
        rowsWithAPicture += Colours(row) > 2;
    }
    EXPECT_GT(rowsWithAPicture, 20);
    const auto light = [](COLORREF v) { return GetRValue(v) * 3 + GetGValue(v) * 6 + GetBValue(v) > 10 * 120; };
    EXPECT_EQ(std::count_if(p.at.begin(), p.at.end(), light), 0) << "white text must read on all of it";
}

// The About box's two sliding pictures and its four logos, drawn on the magenta key: each is a
// picture (many colours), at its size, with the key at its corners, and none is like another.
TEST_F(ButtonPicturesTest, AboutPicturesAndLogosAreDrawnOnTheKey) {
    const struct {
        UINT id;
        int width, height;
    } pictures[] = {{1385, 240, 160}, {1386, 240, 160}, {965, 48, 32}, {966, 48, 32}, {980, 48, 32}, {1389, 48, 32}};
    std::vector<std::vector<COLORREF>> seen;
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.id);
        const Pixels p = Load(module, picture.id);
        ASSERT_EQ(p.width, picture.width);
        ASSERT_EQ(p.height, picture.height);
        ExpectPictureOnKey(p, kMagenta);
        EXPECT_LT(std::count(p.at.begin(), p.at.end(), kMagenta), static_cast<long>(p.at.size()) * 3 / 4) << "mostly clear";
        for (const auto& other : seen) EXPECT_NE(other, p.at);
        seen.push_back(p.at);
    }
}

// The editors' cursors drawn from the art: each shows a picture of more than two colours, and its
// hot spot lies on the picture (the pencil's point, the lens's centre...), not on the clear ground.
TEST_F(ButtonPicturesTest, CursorsPointWithTheirPicture) {
    const struct {
        UINT id;
        DWORD x, y;
    } cursors[] = {{1357, 0, 31}, {1356, 8, 28}, {1353, 4, 16}, {1358, 12, 12}, {1362, 12, 12}, {10428, 0, 0}, {1380, 8, 22},
                   // The crop tool's edges (plain, fade, fade following), slip and the clips' boundary.
                   {1350, 14, 15}, {1346, 16, 15}, {1352, 14, 15}, {1348, 16, 15}, {1351, 14, 15}, {1347, 16, 15},
                   {1349, 16, 15}, {8226, 16, 15}};
    // The cursor drawn on white and on black: where the two differ it is clear.
    auto drawn = [&](HCURSOR cursor, COLORREF ground) {
        HBITMAP canvas = CreateBitmap(32, 32, 1, 32, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, canvas);
        HBRUSH brush = CreateSolidBrush(ground);
        RECT all = {0, 0, 32, 32};
        FillRect(dc, &all, brush);
        DrawIcon(dc, 0, 0, reinterpret_cast<HICON>(cursor));
        Pixels p;
        p.width = p.height = 32;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) p.at.push_back(GetPixel(dc, x, y));
        SelectObject(dc, old);
        DeleteObject(brush);
        DeleteDC(dc);
        DeleteObject(canvas);
        return p;
    };
    for (const auto& c : cursors) {
        SCOPED_TRACE(c.id);
        HCURSOR cursor = LoadCursorW(module, MAKEINTRESOURCEW(c.id));
        ASSERT_NE(cursor, nullptr);
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(cursor), &info));
        EXPECT_EQ(info.xHotspot, c.x);
        EXPECT_EQ(info.yHotspot, c.y);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        const Pixels white = drawn(cursor, RGB(255, 255, 255)), black = drawn(cursor, RGB(0, 0, 0));
        std::vector<COLORREF> shown;
        for (size_t i = 0; i < white.at.size(); ++i)
            if (white.at[i] == black.at[i]) shown.push_back(white.at[i]);
        EXPECT_GT(Colours(shown), 2u);
        EXPECT_LT(shown.size(), white.at.size()) << "no clear ground";
        EXPECT_EQ(white(static_cast<int>(c.x), static_cast<int>(c.y)), black(static_cast<int>(c.x), static_cast<int>(c.y)))
            << "the hot spot is on the clear ground";
    }
}

// The MIDI activity icon shows a socket round its lamp in every state, the lamp's middle dark while
// idle, red for output, green for input and yellow for both, on a clear ground.
TEST_F(ButtonPicturesTest, TrayIconsShowTheirSocketAndLamp) {
    const struct {
        UINT id;
        bool red, green;
    } icons[] = {{423, false, false}, {424, true, false}, {425, false, true}, {426, true, true}};
    for (const auto& i : icons) {
        SCOPED_TRACE(i.id);
        const std::vector<COLORREF> pixels = IconOnWhite(module, i.id);
        ASSERT_EQ(pixels.size(), 256u);
        const std::vector<COLORREF> ring(pixels.begin() + 8 * 16 + 1, pixels.begin() + 8 * 16 + 6);
        const COLORREF lamp = pixels[8 * 16 + 8], corner = pixels[0];
        EXPECT_EQ(corner, RGB(255, 255, 255)) << "no clear ground";
        EXPECT_GT(Colours(ring), 2u) << "no socket round the lamp";
        if (i.id == 423) {
            EXPECT_EQ(lamp, RGB(0x40, 0x40, 0x40));
        }
        const int r = GetRValue(lamp), g = GetGValue(lamp), b = GetBValue(lamp);
        EXPECT_EQ(r > b + 60, i.red) << std::hex << lamp;
        EXPECT_EQ(g > b + 60, i.green) << std::hex << lamp;
    }
}

// The effects bins' scroll buttons point the way they scroll: the up button's arrow widens
// downwards from its tip, the down button's narrows to it.
TEST_F(ButtonPicturesTest, ScrollButtonsPointTheirWay) {
    for (const auto& [id, up] : {std::pair<UINT, bool>{1050, true}, {1048, false}}) {
        SCOPED_TRACE(id);
        const Pixels p = Load(module, id);
        ASSERT_EQ(p.width, 9);
        std::vector<int> widths;  // the arrow's pixels in each row that has some
        for (int y = 0; y < p.height; ++y) {
            int n = 0;
            for (int x = 0; x < p.width; ++x) n += p(x, y) == RGB(32, 32, 32);
            if (n) widths.push_back(n);
        }
        ASSERT_GE(widths.size(), 2u);
        if (up) EXPECT_LT(widths.front(), widths.back());
        else EXPECT_GT(widths.front(), widths.back());
    }
}

// While the selection plays, the transport toolbar's hot images are those of bitmap 2320: the same
// pictures but for play, which shows the selection playing.
TEST_F(ButtonPicturesTest, TheTransportBarsSelectionImagesChangeOnlyPlay) {
    const Pixels hot = Load(module, 1138), selection = Load(module, 2320);
    ASSERT_EQ(selection.width, hot.width);
    ASSERT_EQ(selection.height, hot.height);
    // The picture without its clear ground, which differs: magenta on the list, the face on 2320.
    const auto picture = [](const Pixels& p, int cell, COLORREF clear) {
        std::vector<COLORREF> out = Cell(p, cell, 23);
        std::replace(out.begin(), out.end(), clear, CLR_INVALID);
        return out;
    };
    constexpr int kPlay = 2;
    for (int cell = 0; cell < hot.width / 23; ++cell) {
        SCOPED_TRACE(cell);
        if (cell == kPlay) EXPECT_NE(picture(selection, cell, kButtonFace), picture(hot, cell, kMagenta));
        else EXPECT_EQ(picture(selection, cell, kButtonFace), picture(hot, cell, kMagenta));
    }
}

// Runs the resource compiler over a folder of sources (and the rendered pictures, when given): a
// good one compiles, a bad one is refused naming its line and what is wrong, and leaves no output.
void ExpectCompiled(talvotest::TempDir& src, const std::string& art, bool good, const char* line, const char* said) {
    const std::string repo = std::string(TALVO_TEST_DATA) + "/../..";
    const std::string out = src.file("out.cpp"), errors = src.file("errors.txt");
    const std::string command = "/usr/bin/python3 " + repo + "/tools/rescomp.py " + src.path() + " " + out + " " + art +
                                " 2>" + errors;
    const int status = std::system(command.c_str());
    std::ifstream read(errors);
    const std::string message((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
    if (good) {
        EXPECT_EQ(status, 0) << message;
        EXPECT_TRUE(std::ifstream(out).good());
        return;
    }
    EXPECT_NE(status, 0);
    EXPECT_NE(message.find(line), std::string::npos) << message;
    EXPECT_NE(message.find(said), std::string::npos) << message;
    EXPECT_FALSE(std::ifstream(out).good());
}

// The compiler, given the folder of rendered pictures, refuses a bitmap whose picture has no
// source and one that does not split into the source's cells, naming the line; a good one compiles.
TEST(PictureCompilerTest, ABitmapWithoutItsPictureSourceIsRefused) {
    TALVO_REQUIRE_COMMAND("rsvg-convert");
    talvotest::TempDir dir;
    // Two 16-unit cells: a red square, a blue disc.
    std::ofstream(dir.file("two.svg"))
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"16\">"
           "<rect x=\"2\" y=\"2\" width=\"12\" height=\"12\" fill=\"#e14b3b\" stroke=\"#23272e\"/>"
           "<circle cx=\"24\" cy=\"8\" r=\"6\" fill=\"#3f82dc\" stroke=\"#23272e\"/></svg>";
    ASSERT_TRUE(talvotest::RunTool("rsvg-convert -z 1 -o '" + dir.file("two.png") + "' '" + dir.file("two.svg") + "'").Ok());
    ASSERT_TRUE(talvotest::RunTool("rsvg-convert -z 2 -o '" + dir.file("two@2.png") + "' '" + dir.file("two.svg") + "'").Ok());
    const struct {
        const char* bitmaps;
        bool good;
        const char* said;
    } cases[] = {
        {"bitmap 7 art:two 46 22 0xff00ff\n", true, ""},
        {"bitmap 7 art:two:disabled 46 22 0xff00ff\nbitmap 8 tool:two.1 110 22 0x5070c0 0xf0f060\n", true, ""},
        {"bitmap 7 art:three 46 22 0xff00ff\n", false, "resources/art/three.svg"},
        {"bitmap 7 art:two 45 22 0xff00ff\n", false, "do not split"},
        {"bitmap 7 art:two 30 12 0xff00ff\n", false, "smaller than"},
        {"bitmap 7 face:two.2 16 16 0x5070c0\n", false, "no cell 2"},
        {"bitmap 7 art:two:shiny 46 22 0xff00ff\n", false, "a state being"},
        {"bitmap 7 art:two.1,0,1 69 22 0xff00ff\n", true, ""},
        {"bitmap 7 art:two.0,2 46 22 0xff00ff\n", false, "no cell 2"},
        {"bitmap 7 tool:two.0,1 110 22 0x5070c0 0xf0f060\n", false, "expected tool:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitmaps);
        talvotest::TempDir src;
        std::ofstream(src.file("bitmaps.txt")) << c.bitmaps;
        ExpectCompiled(src, dir.path(), c.good, "bitmaps.txt:1", c.said);
    }
}

// A toolbar names the image lists it is given (and the bitmap of its pictures, where that is not
// its own id); the compiler refuses one that names a bitmap that is not there or holds too few
// pictures for the bar's buttons, naming the line.
TEST(PictureCompilerTest, AToolbarsImageListWithoutItsBitmapIsRefused) {
    const char* const bitmaps = "bitmap 5 gradient 46 22 0xc0c0c0 0xc0c0c0\n"
                                "bitmap 6 gradient 46 22 0xff00ff 0x202020\n"
                                "bitmap 9 gradient 23 22 0xff00ff 0x202020\n"
                                "bitmap 10 gradient 46 16 0xff00ff 0x202020\n";
    const struct {
        const char* images;
        bool good;
        const char* said;
    } cases[] = {
        {"images 6 0 6 0 6", true, ""},
        {"images 6 8 0 0 0", false, "image list 8, which has no bitmap"},
        {"images 6 0 9 0 0", false, "image list 9 holds fewer than the 2"},
        {"images 10 0 0 0 0", false, "image list 10 holds fewer than the 2"},
        {"images 0 6 6 6 6", false, "start with the normal one"},
        {"images 6 0 0", false, "expected one images"},
        {"pictures 6", true, ""},  // the bar's pictures from another bitmap
        {"pictures 8", false, "toolbar 5 has no bitmap 8"},
        {"pictures 9", false, "bitmap 9 holds fewer than the 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.images);
        talvotest::TempDir src;
        std::ofstream(src.file("bitmaps.txt")) << bitmaps;
        std::ofstream(src.file("toolbars.txt")) << "toolbar 5 23 22\n  " << c.images << "\n  button 100\n  separator\n"
                                                << "  button 101\nend\n";
        ExpectCompiled(src, "", c.good, "toolbars.txt:2", c.said);
    }
}

}  // namespace

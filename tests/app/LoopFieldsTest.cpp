// What the loop construction view's fields read and show: only a finite number is taken from the
// typed text (a typo, "nan" or "inf" is refused rather than read as 0 or stored), the slice gain
// shows as decibels and the pan as percent left or right of the centre, and typed decibels and
// percents become the factor and pan the loop keeps.
//
// And the view's saved block, byte by byte as the layout files keep it: the record
// it writes against a block laid out by hand, each of the seven tags read at its own size with the
// fields at the offsets of its form, the wrapped record at its real length (a word, the length, the
// record; longer records cut, the file left at the block's end), a 104-byte block bringing the
// preview's routing with the lanes left off, and blocks of a wrong size or out-of-range values
// refused or held to their ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/views/loopcon/LoopEdits.h"
#include "app/views/loopcon/LoopViewState.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace {

// The texts come from the resource library, as in the program.
class LoopFieldTexts : public ::testing::Test {
protected:
    void SetUp() override {
        library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
    }
    void TearDown() override {
        AfxSetResourceHandle(nullptr);
        if (library) FreeLibrary(library);
    }
    HMODULE library = nullptr;
};

TEST(LoopFields, OnlyAFiniteNumberIsReadAsATable) {
    const struct {
        const char16_t* text;
        BOOL ok;
        double value;
    } cases[] = {
        {u"120", TRUE, 120.0},    {u" 120.5 ", TRUE, 120.5}, {u"-6", TRUE, -6.0},     {u"1e3", TRUE, 1000.0},
        {u"+0.25", TRUE, 0.25},   {u"abc", FALSE, 0},        {u"nan", FALSE, 0},      {u"NaN", FALSE, 0},
        {u"inf", FALSE, 0},       {u"-inf", FALSE, 0},       {u"infinity", FALSE, 0}, {u"1e999", FALSE, 0},
        {u"12abc", FALSE, 0},     {u"12 3", FALSE, 0},       {u"", FALSE, 0},         {u"   ", FALSE, 0},
        {u"0x10", FALSE, 0},      {u"-", FALSE, 0},
    };
    for (const auto& c : cases) {
        double v = -12345.0;
        EXPECT_EQ(loopedit::ParseNumber(CString(c.text), &v), c.ok) << CStringA(CString(c.text)).GetString();
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value);
        } else {
            EXPECT_EQ(v, -12345.0) << "a refused text leaves the value";
        }
    }
    LONG n = -1;
    EXPECT_TRUE(loopedit::ParseInteger(CString(u"8"), &n));
    EXPECT_EQ(n, 8);
    EXPECT_FALSE(loopedit::ParseInteger(CString(u"8.5"), &n));
    EXPECT_FALSE(loopedit::ParseInteger(CString(u"nan"), &n));
    EXPECT_FALSE(loopedit::ParseInteger(CString(u"99999999999"), &n));
    EXPECT_EQ(n, 8);
}

TEST_F(LoopFieldTexts, GainAndPanTextsAsATable) {
    const struct {
        float gain;
        const char16_t* text;
    } gains[] = {{1.0f, u"0.0 dB"}, {0.5f, u"-6.0 dB"}, {3.9810717f, u"12.0 dB"}, {0.0f, u"-inf dB"}};
    for (const auto& g : gains)
        EXPECT_TRUE(loopedit::GainText(g.gain) == CString(g.text)) << CStringA(loopedit::GainText(g.gain)).GetString();
    const struct {
        float pan;
        const char16_t* text;
    } pans[] = {{0.0f, u"100% L"}, {0.25f, u"50% L"}, {0.5f, u"C"}, {0.75f, u"50% R"}, {1.0f, u"100% R"}};
    for (const auto& p : pans) EXPECT_TRUE(loopedit::PanText(p.pan) == CString(p.text)) << p.pan;
}

TEST(LoopFields, TypedDecibelsAndPercentsAsATable) {
    EXPECT_EQ(loopedit::GainFromDecibels(-100.0), 0.0f);
    EXPECT_EQ(loopedit::GainFromDecibels(-150.0), 0.0f);
    EXPECT_FLOAT_EQ(loopedit::GainFromDecibels(0.0), 1.0f);
    EXPECT_NEAR(loopedit::GainFromDecibels(6.0), 1.9953, 1e-4);
    EXPECT_NEAR(loopedit::GainFromDecibels(12.0), loopedit::kGainCeiling, 1e-5);
    EXPECT_FLOAT_EQ(loopedit::PanFromPercent(150.0), 1.0f);
    EXPECT_FLOAT_EQ(loopedit::PanFromPercent(-20.0), 0.4f);
    EXPECT_FLOAT_EQ(loopedit::PanFromPercent(-100.0), 0.0f);
    EXPECT_FLOAT_EQ(loopedit::PanFromPercent(0.0), 0.5f);
}

void Put(std::vector<BYTE>& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
}

DWORD FloatBits(float f) {
    DWORD v;
    std::memcpy(&v, &f, 4);
    return v;
}

// A window placement's 44 bytes with the normal rectangle (10, 20, 310, 220).
void PutPlacement(std::vector<BYTE>& b, size_t at) {
    const DWORD words[11] = {44, 0, 1, 0, 0, 0, 0, 10, 20, 310, 220};
    for (int i = 0; i < 11; ++i) Put(b, at + size_t(4 * i), words[i]);
}

BOOL Read(const GUID& tag, const std::vector<BYTE>& block, LoopViewState* out, ULONGLONG* left = nullptr) {
    CMemFile file;
    if (!block.empty()) file.Write(block.data(), UINT(block.size()));
    file.Write("tail", 4);  // what follows the block in a layout
    file.SeekToBegin();
    const BOOL ok = ReadLoopViewState(&file, tag, block.size(), out);
    if (left) *left = file.GetLength() - file.GetPosition();
    return ok;
}

const GUID kTags[] = {
    {0x0659C890, 0x3F83, 0x11D4, {0x91, 0xC4, 0x00, 0x50, 0xDA, 0xC3, 0x0E, 0xF6}},
    {0x7BEE8200, 0xCC52, 0x11D4, {0x9C, 0xD4, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}},
    {0xA66AA8E9, 0x09E9, 0x4950, {0xA1, 0x29, 0x5E, 0x46, 0xE3, 0x95, 0x78, 0xED}},
    {0x909AE744, 0x69FA, 0x4268, {0xBA, 0x80, 0x2E, 0x77, 0x1A, 0x29, 0x19, 0x92}},
    {0xF8153DF6, 0xCA22, 0x44D5, {0x84, 0x08, 0x7B, 0x09, 0x93, 0x53, 0xFD, 0xAB}},
    kLoopViewType,
};
const DWORD kSizes[] = {76, 88, 92, 104, 120, 132};

// A record of the 132-byte form cut to size: ruler 2, zoom 25, snap 2 of timebase 1, snap and
// zero crossing on, display 7, bus 3, track 12, and all four switches and three lanes on.
std::vector<BYTE> Record(DWORD size) {
    std::vector<BYTE> b(132, 0);
    PutPlacement(b, 0);
    Put(b, 44, 2);
    Put(b, 52, FloatBits(25.0f));
    Put(b, 56, 2);
    Put(b, 60, 1);
    Put(b, 64, 3);
    Put(b, 72, 7);
    for (size_t at : {80, 84, 92, 96}) Put(b, at, 0xFFFFFFFF);
    Put(b, 88, 3);
    Put(b, 100, 12);
    for (size_t at = 112; at < 132; at += 4) Put(b, at, 1);
    b.resize(size);
    return b;
}

TEST(LoopViewState, TheSavedRecordIsTheBlockLaidOutByHand) {
    LoopViewState s;
    s.placement.length = 44;
    s.placement.showCmd = 1;
    s.placement.rcNormalPosition = RECT{10, 20, 310, 220};
    s.rulerMode = 2;
    s.zoom = 25.0f;
    s.snapTicks = 1920;
    s.snapOn = TRUE;
    s.zeroCrossing = TRUE;
    s.display = 7;
    s.busIndex = 3;
    s.previewTrack = 12;
    s.previewOnClick = s.previewLoop = s.showGain = s.showPan = s.showPitch = TRUE;
    std::vector<BYTE> expected = Record(132);
    Put(expected, 56, 1920);  // the step in ticks
    Put(expected, 60, 960);   // at 960 a quarter
    EXPECT_TRUE(WriteLoopViewState(s) == expected);
    CMemFile file;
    ASSERT_TRUE(WriteLoopViewState(&file, s));
    EXPECT_EQ(file.GetLength(), 132u);
    // A new view's block: 400 samples a pixel, a step of a whole note, zero crossing on, no bus.
    const std::vector<BYTE> fresh = WriteLoopViewState(LoopViewState{});
    LoopViewState back;
    ASSERT_TRUE(Read(kLoopViewType, fresh, &back));
    EXPECT_EQ(back.zoom, 400.0f);
    EXPECT_EQ(back.snapTicks, 3840);
    EXPECT_TRUE(back.zeroCrossing);
    EXPECT_EQ(back.busIndex, -1);
    EXPECT_EQ(back.previewTrack, -1);
}

TEST(LoopViewState, EachTagReadsItsFormAtItsOwnSize) {
    for (size_t i = 0; i < 6; ++i) {
        const DWORD size = kSizes[i];
        LoopViewState s;
        ASSERT_TRUE(IsLoopViewStateBlock(kTags[i], size)) << size;
        ASSERT_TRUE(Read(kTags[i], Record(size), &s)) << size;
        EXPECT_EQ(s.placement.rcNormalPosition.right, 310) << size;
        EXPECT_EQ(s.rulerMode, 2) << size;
        EXPECT_EQ(s.zoom, 25.0f) << size;
        EXPECT_EQ(s.snapTicks, 1920) << size;  // 2 of timebase 1 at 960 a quarter
        EXPECT_TRUE(s.snapOn && s.zeroCrossing) << size;
        EXPECT_EQ(s.display, 7) << size;
        // Fields past a short form's end keep their defaults.
        EXPECT_EQ(s.busIndex, size >= 92 ? 3 : -1) << size;
        EXPECT_EQ(s.previewTrack, size >= 104 ? 12 : -1) << size;
        EXPECT_EQ(s.previewOnClick, size >= 116 ? TRUE : FALSE) << size;
        EXPECT_EQ(s.showGain, size >= 124 ? TRUE : FALSE) << size;
        EXPECT_EQ(s.showPitch, size >= 132 ? TRUE : FALSE) << size;
        // One byte more or less is no record of that tag.
        EXPECT_FALSE(IsLoopViewStateBlock(kTags[i], size + 1)) << size;
        EXPECT_FALSE(Read(kTags[i], Record(size - 1), &s)) << size;
    }
}

// The wrapped record: a word, its length S, then S bytes; read at its real length (8 + 172) and
// longer, the tail passed over so the file stands at the block's end.
TEST(LoopViewState, TheWrappedRecordReadsAtItsRealLength) {
    for (DWORD length : {172u, 200u, 120u}) {
        std::vector<BYTE> b(8 + length, 0);
        Put(b, 4, length);
        std::vector<BYTE> r(std::max<DWORD>(length, 172), 0);
        Put(r, 4, 172);
        PutPlacement(r, 8);
        Put(r, 100, 2);
        Put(r, 104, FloatBits(500.0f));
        Put(r, 108, FloatBits(3.0f));
        Put(r, 112, 1);
        Put(r, 116, 4);
        Put(r, 120, 1);
        Put(r, 128, 9);
        for (size_t at = 136; at < 144; at += 4) Put(r, at, 0xFFFFFFFF);
        Put(r, 144, 2);
        Put(r, 148, 5);
        for (size_t at = 152; at < 172; at += 4) Put(r, at, 1);
        std::copy(r.begin(), r.begin() + length, b.begin() + 8);
        LoopViewState s;
        ULONGLONG left = 0;
        ASSERT_TRUE(IsLoopViewStateBlock(kLoopViewWrapped, b.size())) << length;
        ASSERT_TRUE(Read(kLoopViewWrapped, b, &s, &left)) << length;
        EXPECT_EQ(left, 4u) << "the file stands at the block's end: " << length;
        EXPECT_EQ(s.placement.rcNormalPosition.bottom, 220) << length;
        EXPECT_EQ(s.rulerMode, 2) << length;
        EXPECT_EQ(s.spare, 500.0f) << length;
        EXPECT_EQ(s.zoom, 3.0f) << length;
        EXPECT_EQ(s.snapTicks, 240) << length;  // a sixteenth
        EXPECT_EQ(s.snapOn, length >= 124 ? TRUE : FALSE) << length;
        EXPECT_FALSE(s.zeroCrossing) << length;
        EXPECT_EQ(s.display, length >= 132 ? 9 : 0) << length;
        EXPECT_EQ(s.busIndex, length >= 148 ? 2 : -1) << length;
        EXPECT_EQ(s.previewTrack, length >= 152 ? 5 : -1) << length;
        EXPECT_EQ(s.showPitch, length >= 172 ? TRUE : FALSE) << length;
    }
    // A length past the block's end is refused.
    std::vector<BYTE> b(8 + 172, 0);
    Put(b, 4, 173);
    LoopViewState s;
    s.display = 42;
    EXPECT_FALSE(Read(kLoopViewWrapped, b, &s));
    EXPECT_EQ(s.display, 42) << "a refused block leaves the state";
    EXPECT_FALSE(IsLoopViewStateBlock(kLoopViewWrapped, 7));
    EXPECT_FALSE(IsLoopViewStateBlock(kLoopViewWrapped, 65537)) << "bounded";
}

TEST(LoopViewState, AnOldBlockOf104BytesBringsTheRoutingWithTheLanesOff) {
    LoopViewState s;
    ASSERT_TRUE(Read(kTags[3], Record(104), &s));
    EXPECT_EQ(s.busIndex, 3);
    EXPECT_EQ(s.previewTrack, 12);
    EXPECT_FALSE(s.previewOnClick || s.previewLoop || s.showGain || s.showPan || s.showPitch);
    EXPECT_FALSE(IsLoopViewStateBlock(kTags[3], 100));
    GUID unknown = kLoopViewType;
    unknown.Data1 ^= 1;
    EXPECT_FALSE(IsLoopViewStateBlock(unknown, 132));
    EXPECT_FALSE(Read(unknown, Record(132), &s));
}

TEST(LoopViewState, ValuesOutOfRangeAreHeldAsATable) {
    const struct {
        const char* what;
        size_t at;
        DWORD value;
        float zoom;
        LONG ruler, snap, bus, track;
    } cases[] = {
        {"zoom NaN", 52, 0x7FC00000, 400.0f, 2, 1920, 3, 12},
        {"zoom 0", 52, FloatBits(0.0f), 400.0f, 2, 1920, 3, 12},
        {"zoom past the maximum", 52, FloatBits(1e9f), 400.0f, 2, 1920, 3, 12},
        {"zoom at the minimum", 52, FloatBits(0.03125f), 0.03125f, 2, 1920, 3, 12},
        {"ruler mode 5", 44, 5, 25.0f, 0, 1920, 3, 12},
        {"timebase 0", 60, 0, 25.0f, 2, 3840, 3, 12},
        {"step 0", 56, 0, 25.0f, 2, 1, 3, 12},
        {"bus -7", 88, DWORD(-7), 25.0f, 2, 1920, -1, 12},
        {"track -9", 100, DWORD(-9), 25.0f, 2, 1920, 3, -1},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> b = Record(132);
        Put(b, c.at, c.value);
        LoopViewState s;
        ASSERT_TRUE(Read(kLoopViewType, b, &s)) << c.what;
        EXPECT_EQ(s.zoom, c.zoom) << c.what;
        EXPECT_EQ(s.rulerMode, c.ruler) << c.what;
        EXPECT_EQ(s.snapTicks, c.snap) << c.what;
        EXPECT_EQ(s.busIndex, c.bus) << c.what;
        EXPECT_EQ(s.previewTrack, c.track) << c.what;
    }
}

}  // namespace

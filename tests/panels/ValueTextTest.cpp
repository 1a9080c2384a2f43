// Typed value texts worked by hand: a fresh project is 4/4 at 100 BPM with 30-frame SMPTE, so a
// quarter note is 960 ticks, 0.6 s and 18 frames.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "model/TimeServer.h"
#include "panels/NoteNames.h"
#include "panels/ValueText.h"
#include "platform/win/Text.h"

namespace {

// Checks how values of numbered kinds turn into text and back through FormatValue, ParseValue,
// StepValue and IsValidValueChar, where the kind tells how the value behind an address is stored
// and written. Tables of hand-computed cases drive most of it, so a new rule for a kind is usually
// a new row. The fixture's tests each get a fresh time server, without which the kinds written as
// project time are refused. SetUp also changes the panel base octave, which lives outside the
// fixture, so TearDown has to put it back to 0 or later tests would inherit it.
struct ValueText : ::testing::Test {
    void SetUp() override {
        server = CreateTimeServer();
        ASSERT_NE(server, nullptr);
        // With base octave -1, note 60 is C 4, since 60 / 12 - 1 = 4, and the top note 127 is G 9.
        // The note rows below depend on this.
        SetPanelBaseOctave(-1);
    }
    void TearDown() override {
        SetPanelBaseOctave(0);
        server->Release();
    }
    // The buffer starts zeroed and the check does not end the test, so even when nothing is
    // written the conversion reads an empty text, and the caller's comparison fails next to the
    // message with kind and value.
    std::string Format(int value, int kind, int param = 0) {
        WCHAR text[64] = {};
        EXPECT_TRUE(FormatValue(&value, kind, text, 64, param, server)) << kind << " " << value;
        return Utf16ToUtf8(text);
    }
    // Kinds 8, 9 and 12 are tested on a WORD. Only an address is handed over, so the width of the
    // variable has to match the kind.
    std::string FormatWord(WORD value, int kind) {
        WCHAR text[64] = {};
        EXPECT_TRUE(FormatValue(&value, kind, text, 64, 0, server)) << kind << " " << value;
        return Utf16ToUtf8(text);
    }
    CTimeServer* server = nullptr;
};

// Kinds 3 and 14 count measures and beats from 1: 4805 = 3840 + 960 + 5 is measure 2, beat 2, tick
// 5. Kind 22 splits by 128, so 200 = 1 * 128 + 72 gives 1:72, while -1 stays -1. Kind 11 counts
// 64ths: 0x60 is 96 / 64 = 1.50, and 1 / 64 = 0.0156 rounds to 0.02. Kind 13 writes a signed
// offset up to 959 and a measure position from 960.
TEST_F(ValueText, FormatsEveryNumberKind) {
    // A note has its number in the low byte and a spelling above it: (1 << 8) | 60 is still note
    // 60 but reads B#3, because B sharp belongs to the octave below. Without spelling bits param
    // decides: 61 is C#4 with 1 and Db4 with 0.
    const struct {
        int kind, value, param;
        const char* text;
    } cases[] = {
        {1, 17, 0, "17"},           {1, INT_MIN, 0, "-2147483648"}, {2, -5, 0, "-5"},         {6, 12, 0, "12"},
        {7, 100, 0, "100"},         {23, 3, 0, "3"},                {3, 0, 0, "1:1:000"},     {3, 4805, 0, "2:2:005"},
        {14, 4805, 0, "2:2:005"},   {4, 960, 0, "00:00:00:18"},     {5, 60, 0, "C 4"},        {5, (1 << 8) | 60, 0, "B#3"},
        {5, 61, 1, "C#4"},          {5, 61, 0, "Db4"},              {10, 150, 0, "1.50"},     {10, 5, 0, "0.05"},
        {10, -150, 0, "-1.50"},     {10, 0, 0, "0.00"},             {11, 0x60, 0, "1.50"},    {11, 0xFF, 0, "3.98"},
        {11, 0x01, 0, "0.02"},      {13, 5, 0, "+5"},               {13, 0, 0, "0"},          {13, -5, 0, "-5"},
        {13, 959, 0, "+959"},       {13, 960, 0, "1:2:000"},        {22, 200, 0, "1:72"},     {22, -1, 0, "-1"},
        {22, 0, 0, "0:0"},          {22, 16383, 0, "127:127"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.value, c.kind, c.param), c.text) << "kind " << c.kind << " " << c.value;

    // Kind 12 counts beats from 0, unlike kind 3: 2400 = 2 * 960 + 480 is 2:480, and under 960 the
    // beat is left out. The largest word, 65535 = 68 * 960 + 255, must be read as unsigned.
    const struct {
        int kind;
        WORD value;
        const char* text;
    } words[] = {{8, 0xBEEF, "beef"}, {8, 0, "0"}, {9, 65535, "65535"}, {12, 1920, "2:000"}, {12, 959, "959"}, {12, 2400, "2:480"}, {12, 65535, "68:255"}};
    for (const auto& c : words) EXPECT_EQ(FormatWord(c.value, c.kind), c.text) << "kind " << c.kind << " " << c.value;
}

TEST_F(ValueText, FormatsTextsAndBytesAndRefusesWhatItCannot) {
    WCHAR text[64];
    // Kind 19 shows a line break as the mark U+00B6, while kind 0 passes the same character
    // through unchanged.
    ASSERT_TRUE(FormatValue(u"two\nlines", 19, text, 64, 0, server));
    EXPECT_EQ(std::u16string(text), u"two\u00B6lines");
    ASSERT_TRUE(FormatValue(u"as it is\n", 0, text, 64, 0, server));
    EXPECT_EQ(std::u16string(text), u"as it is\n");
    // The first byte counts the bytes after it, here five, and does not appear in the text.
    const BYTE sysex[] = {5, 0xF0, 0x41, 0x10, 0x42, 0xF7};
    ASSERT_TRUE(FormatValue(sysex, 20, text, 64, 0, server));
    EXPECT_EQ(std::u16string(text), u"F0 41 10 42 F7");

    // Kinds the field framework keeps to itself.
    const int value = 1;
    for (int kind : {15, 16, 17, 18, 21, 24, -1}) EXPECT_FALSE(FormatValue(&value, kind, text, 64, 0, server)) << kind;
    // Time kinds without a project.
    for (int kind : {3, 4, 14}) EXPECT_FALSE(FormatValue(&value, kind, text, 64, 0, nullptr)) << kind;
    // A text that does not fit fails, terminated inside the room given.
    const int big = 123456;
    // One unit longer than the room passed in the first call, so small[4] shows any write past
    // that room. 123456 needs six digits and a terminator: rooms of 4 and 5 fail, and 7 is an
    // exact fit.
    WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
    EXPECT_FALSE(FormatValue(&big, 1, small, 4, 0, server));
    EXPECT_EQ(small[3], 0);
    EXPECT_EQ(small[4], u'x');
    EXPECT_FALSE(FormatValue(&big, 1, small, 5, 0, server));
    WCHAR fits[7];
    EXPECT_TRUE(FormatValue(&big, 1, fits, 7, 0, server));
}

// Hundredths are cut, not rounded: 1.567 gives 156. For kind 11, 3.99 * 64 = 255.36 gives 255. G#9
// would be note 128, one above the highest, and is refused. Digits too many for an int stop at
// INT_MAX instead of wrapping, and kind 1 ignores what follows the number, so " 12abc" is 12.
TEST_F(ValueText, ParsesNumbersWithTheirRanges) {
    // Put in the output before each call, to show that a refused text leaves the caller's value
    // alone.
    const int kUnset = 0x5EED;
    // For kinds 2, 3, 4, 13 and 14 the limits are both 0 and yet other values pass, so these kinds
    // do not take the pair as a range. Nor does kind 5: with 1 and 0, C#4 is accepted and comes
    // back as plain 61, without spelling bits.
    const struct {
        const char16_t* text;
        int kind, minimum, maximum;
        BOOL ok;
        int value;
    } cases[] = {
        {u"17", 1, 1, 16, FALSE, 0},          {u"16", 1, 1, 16, TRUE, 16},        {u" 12abc", 1, 0, 127, TRUE, 12},
        {u"-3", 6, -5, 5, TRUE, -3},          {u"101", 7, 0, 100, FALSE, 0},      {u"5", 23, 0, 10, TRUE, 5},
        {u"0", 2, 0, 0, TRUE, 0},             {u"abc", 2, 0, 0, FALSE, 0},        {u"-12", 2, 0, 0, TRUE, -12},
        {u"2:2:5", 3, 0, 0, TRUE, 4805},      {u"2", 3, 0, 0, TRUE, 3840},        {u"2 2 5", 14, 0, 0, TRUE, 4805},
        {u"00:00:00:18", 4, 0, 0, TRUE, 960}, {u"B#3", 5, 0, 0, TRUE, 316},       {u"G#9", 5, 0, 0, FALSE, 0},
        {u"C#4", 5, 1, 0, TRUE, 61},          {u"1.5", 10, 0, 1000, TRUE, 150},   {u"1.50", 10, 0, 1000, TRUE, 150},
        {u"1.567", 10, 0, 1000, TRUE, 156},   {u"-1.5", 10, -1000, 0, TRUE, -150}, {u".5", 10, 0, 100, TRUE, 50},
        {u"10.00", 10, 0, 500, FALSE, 0},     {u"abc", 10, 0, 500, FALSE, 0},     {u"1.5", 11, 0, 255, TRUE, 0x60},
        {u".5", 11, 0, 255, TRUE, 0x20},      {u"3.99", 11, 0, 255, TRUE, 255},   {u"x", 11, 0, 255, FALSE, 0},
        {u"3.5", 11, 0, 127, FALSE, 0},       {u"+5", 13, 0, 0, TRUE, 5},         {u"-5", 13, 0, 0, TRUE, -5},
        {u"1:2:0", 13, 0, 0, TRUE, 960},      {u"1:72", 22, 0, 16383, TRUE, 200}, {u"1 72", 22, 0, 16383, TRUE, 200},
        {u"130:1", 22, 0, 16383, FALSE, 0},   {u"-1:0", 22, -1, 16383, TRUE, -1}, {u"-1:", 22, -1, 16383, TRUE, -1},
        {u"-1:-1", 22, -1, 16383, TRUE, -1},  {u"-1:0", 22, 0, 16383, FALSE, 0},  {u"5", 22, 0, 16383, TRUE, 5},
        {u"-1", 22, -1, 16383, TRUE, -1},   {u"-1", 22, 0, 16383, FALSE, 0},  {u"-2", 22, -1, 16383, FALSE, 0},
        {u"99999999999", 1, INT_MIN, INT_MAX, TRUE, INT_MAX},
    };
    for (const auto& c : cases) {
        int value = kUnset;
        EXPECT_EQ(ParseValue(c.text, c.kind, &value, c.minimum, c.maximum, server), c.ok) << Utf16ToUtf8(c.text) << " kind " << c.kind;
        EXPECT_EQ(value, c.ok ? c.value : kUnset) << Utf16ToUtf8(c.text) << " kind " << c.kind;
    }
}

// The range is judged before the value is narrowed: 70000 is refused, not stored as 4464, and so
// is 69:0 = 66240, while 68:255 is exactly 65535. A colon, point or bar may stand between beats
// and ticks.
TEST_F(ValueText, ParsesWordsAndRefusesWhatAWordCannotHold) {
    const struct {
        const char16_t* text;
        int kind, minimum, maximum;
        BOOL ok;
        WORD value;
    } cases[] = {
        {u"2:480", 12, 0, 0, TRUE, 2400}, {u"2.480", 12, 0, 0, TRUE, 2400},   {u"2|480", 12, 0, 0, TRUE, 2400},
        {u"480", 12, 0, 0, TRUE, 480},    {u"68:255", 12, 0, 0, TRUE, 65535}, {u"69:0", 12, 0, 0, FALSE, 0},
        {u"-1", 12, 0, 0, FALSE, 0},      {u"65535", 9, 0, 65535, TRUE, 65535}, {u"70000", 9, 0, 65535, FALSE, 0},
        {u"-1", 9, 0, 65535, FALSE, 0},   {u"ff", 8, 0, 65535, FALSE, 0},
    };
    for (const auto& c : cases) {
        WORD value = 0x1234;
        EXPECT_EQ(ParseValue(c.text, c.kind, &value, c.minimum, c.maximum, server), c.ok) << Utf16ToUtf8(c.text) << " kind " << c.kind;
        EXPECT_EQ(value, c.ok ? c.value : 0x1234) << Utf16ToUtf8(c.text) << " kind " << c.kind;
    }
}

// For kind 20 the maximum is the buffer's size with the count byte included, and the last argument
// tells why a text was refused. Missing F0 and F7 marks are supplied: 41 42 becomes the count 4
// and F0 41 42 F7, which fills a room of 5 and does not fit in 4. The byte 80 is refused between
// the marks, as is a second start or end mark.
TEST_F(ValueText, ParsesSystemExclusiveBytesWithItsWarnings) {
    const struct {
        const char16_t* text;
        int room;
        UINT message;
        std::vector<BYTE> bytes;  // with the count byte
    } cases[] = {
        {u"41 10 42", 64, 0, {5, 0xF0, 0x41, 0x10, 0x42, 0xF7}},
        {u"f0 7e f7", 64, 0, {3, 0xF0, 0x7E, 0xF7}},
        {u" 41\t7 ", 64, 0, {4, 0xF0, 0x41, 0x07, 0xF7}},
        {u"41 F7", 64, 0, {3, 0xF0, 0x41, 0xF7}},
        {u"41 42", 5, 0, {4, 0xF0, 0x41, 0x42, 0xF7}},
        {u"F0 41 F0 F7", 64, kSysexTwoMarks, {}},
        {u"F0 F7 F7", 64, kSysexTwoMarks, {}},
        {u"F0 80 F7", 64, kSysexDataByte, {}},
        {u"F0 41 100 F7", 64, kSysexBadCharacter, {}},  // three digits would wrap to a wrong byte
        {u"41 zz", 64, kSysexBadCharacter, {}},
        {u"41 123456789abcdef", 64, kSysexBadCharacter, {}},
        {u"41 42", 4, kSysexNoEnd, {}},                  // no room left for the end mark
        {u"41 42 43 F7", 4, kSysexNoEnd, {}},            // bytes beyond the room are not dropped silently
    };
    for (const auto& c : cases) {
        // None of the expected messages contains 0xAA, so a stray write shows. After a refusal the
        // whole buffer must still hold it, which means no half-parsed message is left behind.
        std::vector<BYTE> buffer(static_cast<size_t>(c.room), 0xAA);
        // Starts at 1 so that a successful parse has to clear it to 0 itself.
        UINT message = 1;
        const BOOL ok = ParseValue(c.text, 20, buffer.data(), 0, c.room, server, &message);
        EXPECT_EQ(message, c.message) << Utf16ToUtf8(c.text);
        if (c.message) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(buffer, std::vector<BYTE>(static_cast<size_t>(c.room), 0xAA)) << Utf16ToUtf8(c.text);
        } else {
            ASSERT_TRUE(ok) << Utf16ToUtf8(c.text);
            EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + static_cast<long>(c.bytes.size())), c.bytes)
                << Utf16ToUtf8(c.text);
            // Nothing written past the bytes.
            for (size_t i = c.bytes.size(); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAA);
        }
    }
}

// A text too long for its room is cut and the call still succeeds, where FormatValue fails: room 6
// keeps five characters and the terminator. Kind 19 turns the mark back into a line break, the
// reverse of formatting.
TEST_F(ValueText, ParsesTextsIntoTheirRoom) {
    WCHAR buffer[6];
    ASSERT_TRUE(ParseValue(u"longer than room", 0, buffer, 0, 6, server));
    EXPECT_EQ(std::u16string(buffer), u"longe");
    ASSERT_TRUE(ParseValue(u"a\u00B6b", 19, buffer, 0, 6, server));
    EXPECT_EQ(std::u16string(buffer), u"a\nb");
    ASSERT_TRUE(ParseValue(u"a\u00B6b", 0, buffer, 0, 6, server));
    EXPECT_EQ(std::u16string(buffer), u"a\u00B6b");
}

// The values of kind 11 are those that two decimals hold exactly, such as 0x20 = 0.50. Others
// would not survive: 0xFF prints as 3.98, and 3.98 * 64 is 254.72, no longer 255.
TEST_F(ValueText, FormattedNumbersReadBack) {
    const struct {
        int kind, minimum, maximum;
        std::vector<int> values;
    } cases[] = {
        {1, INT_MIN, INT_MAX, {INT_MIN, -1, 0, 1, INT_MAX}},
        {3, 0, 0, {0, 1, 959, 960, 3839, 3840, 1000000}},
        {10, INT_MIN / 2, INT_MAX / 2, {-150, -5, 0, 5, 99, 100, 123456}},
        {11, 0, 255, {0, 0x20, 0x40, 0x60, 0xC0}},
        {13, 0, 0, {-5, 0, 1, 959, 960, 5000}},
        {22, -1, 16383, {-1, 0, 127, 128, 16383}},
        {5, 0, 0, {0, 60, 127, (1 << 8) | 60, (3 << 8) | 62, (2 << 8) | 61}},
    };
    for (const auto& c : cases)
        for (int v : c.values) {
            WCHAR text[64];
            ASSERT_TRUE(FormatValue(&v, c.kind, text, 64, 0, server)) << c.kind << " " << v;
            int back = 0x5EED;
            EXPECT_TRUE(ParseValue(text, c.kind, &back, c.minimum, c.maximum, server)) << Utf16ToUtf8(text);
            // For notes only the number in the low byte has to return; the spelling bits above it
            // are not compared.
            if (c.kind == 5)
                EXPECT_EQ(back & 0xFF, v & 0xFF) << Utf16ToUtf8(text);
            else
                EXPECT_EQ(back, v) << Utf16ToUtf8(text);
        }
}

// The plus and minus keys move by one unit and the square brackets by a larger one, both set by
// the kind: 1 and 12 for notes, 100 and 1000 for kind 10. At a limit, kinds 1, 7 and 22 stop on
// it, so 10 goes to 16. Kinds 5 and 6 refuse a step that would pass it, so note 116 stays 116
// instead of becoming 127.
TEST_F(ValueText, StepsByTheKeysOfEachKind) {
    // For kind 3 the minimum and maximum columns are step sizes: 100 + 240 = 340 and 100 + 3840 =
    // 3940. With 0 the steps are one tick and the neighbouring beat line. For kind 2 a step of ten
    // landing exactly on INT_MAX is not taken, so 2147483637 stays.
    const struct {
        WCHAR key;
        // Near zero kind 13 moves by 10 ticks but does not jump over a beat: 955 goes to 960, not
        // 965. Further out it goes to the beat line, 2000 to 1920.
        int kind, minimum, maximum, start, expected;
    } cases[] = {
        {u']', 5, 0, 127, 115, 127},
        {u']', 5, 0, 127, 116, 116},
        {u'[', 5, 0, 127, 11, 11},
        {u'[', 5, 0, 127, 12, 0},
        {u'+', 5, 0, 127, (1 << 8) | 60, 61},  // the spelling goes with the old note
        {u'-', 5, 0, 127, 0, 0},
        {u'+', 2, 0, 0, INT_MAX, INT_MAX},
        {u'-', 2, 0, 0, INT_MIN, INT_MIN},
        {u']', 2, 0, 0, 2147483637, 2147483637},
        {u']', 2, 0, 0, 2147483636, 2147483646},
        {u']', 1, 0, 16, 10, 16},
        {u'[', 1, 0, 16, 5, 0},
        {u'+', 1, 0, 16, 16, 16},
        {u'+', 11, 0, 255, 0, 1},
        {u']', 6, 0, 127, 120, 120},
        {u']', 6, 0, 127, 100, 112},
        {u'[', 6, 0, 127, 11, 11},
        {u']', 7, 0, 1000, 950, 1000},
        {u']', 22, -1, 16383, 16300, 16383},
        {u'[', 22, -1, 16383, 100, -1},
        {u'+', 10, 0, 10000, 100, 200},
        {u']', 10, 0, 10000, 100, 1100},
        {u')', 10, 0, 10000, 100, 110},
        {u'(', 10, 0, 10000, 100, 90},
        {u'}', 10, 0, 10000, 100, 101},
        {u'{', 10, 0, 10000, 0, 0},
        {u')', 1, 0, 100, 5, 5},  // the fine keys belong to hundredths
        {u'+', 3, 0, 0, 0, 1},
        {u'+', 3, 0, 0, -2, -2},  // -1 is no time
        {u'-', 3, 0, 0, 0, 0},
        {u'+', 3, 240, 0, 100, 340},
        {u'-', 3, 240, 0, 200, 200},
        {u']', 3, 0, 0, 100, 960},
        {u'[', 3, 0, 0, 1000, 960},
        {u'[', 3, 0, 0, 960, 0},
        {u']', 3, 0, 3840, 100, 3940},
        {u'+', 13, 0, 0, 16777215, 16777215},
        {u'-', 13, 0, 0, -16777215, -16777215},
        {u']', 13, 0, 0, 0, 10},
        {u']', 13, 0, 0, 955, 960},
        {u'[', 13, 0, 0, 100, 90},
        {u'[', 13, 0, 0, 2000, 1920},
        {u'[', 13, 0, 0, INT_MIN + 5, INT_MIN},
        {u'+', 4, 0, 0, 0, 53},   // one frame is 53 1/3 ticks
        {u'-', 4, 0, 0, 53, 0},
        {u'-', 4, 0, 0, 0, 0},    // not before the project's start
        {u']', 4, 0, 0, 0, 1600}, // a second is 30 frames
        {u']', 4, 0, 0, 800, 1600},
        {u'[', 4, 0, 0, 1700, 1600},
        {u'[', 4, 0, 0, 1600, 0},
    };
    for (const auto& c : cases) {
        int value = c.start;
        // A step held back by a limit still returns TRUE. FALSE is for a kind without steps or a
        // key that is not a step key, as the last checks of this test show.
        EXPECT_TRUE(StepValue(c.key, c.kind, c.minimum, c.maximum, &value, server));
        EXPECT_EQ(value, c.expected) << "key " << static_cast<char>(c.key) << " kind " << c.kind << " from " << c.start;
    }

    // The large step of kind 12 is 240 ticks: 65294 + 240 = 65534 fits, but 65300 + 240 = 65540
    // stops at 65535 and must not wrap to 4.
    const struct {
        WCHAR key;
        int kind;
        WORD start, expected;
    } words[] = {
        {u']', 8, 0xFFF8, 0xFFFF}, {u'-', 8, 0, 0},         {u']', 9, 65530, 65535}, {u'[', 9, 5, 0},
        {u']', 12, 65300, 65535},  {u']', 12, 65294, 65534}, {u'[', 12, 240, 0},      {u'[', 12, 241, 1},
        {u'+', 12, 65535, 65535},
    };
    for (const auto& c : words) {
        WORD value = c.start;
        EXPECT_TRUE(StepValue(c.key, c.kind, 0, 65535, &value, server));
        EXPECT_EQ(value, c.expected) << "key " << static_cast<char>(c.key) << " kind " << c.kind << " from " << c.start;
    }

    int value = 5;
    EXPECT_FALSE(StepValue(u'+', 0, 0, 10, &value, server));
    EXPECT_FALSE(StepValue(u'+', 19, 0, 10, &value, server));
    EXPECT_FALSE(StepValue(u'a', 1, 0, 10, &value, server));
    EXPECT_EQ(value, 5);
}

// Needs no server, as only the character and the kind count. Passing here does not make a text
// valid: kinds 7, 9, 12 and 22 take even letters and leave the verdict to ParseValue. The filter
// can also be the stricter one, since kind 1 refuses a blank although ParseValue skips a leading
// one.
TEST(ValueTextChars, EachKindTakesItsCharacters) {
    const struct {
        int kind;
        const char16_t* accepted;
        const char16_t* refused;
    } cases[] = {
        {1, u"0123456789-+", u"a.: x"},
        {2, u"9-+", u"."},
        {6, u"-+", u"."},
        {23, u"-+", u"."},
        {3, u"1: |.", u"-+a"},
        {14, u": |.", u"-"},
        {4, u"0: |.", u"+"},
        {13, u": |.-+", u"a"},
        {8, u"abcdefABCDEF9", u"g-"},
        {10, u"-+.5", u":a"},
        {5, u"\"b #xabcdefgABCDEFG?4", u"h+-"},
        {20, u"0aF \t", u"g-:"},
        {0, u"anything\u00B6", u""},
        {19, u"\u00B6x", u""},
        {7, u"a-:", u""},
        {9, u"a-:", u""},
        {12, u"a-:", u""},
        {22, u"a-:", u""},
    };
    for (const auto& c : cases) {
        for (const char16_t* p = c.accepted; *p; ++p) EXPECT_TRUE(IsValidValueChar(*p, c.kind)) << c.kind << " " << static_cast<int>(*p);
        for (const char16_t* p = c.refused; *p; ++p) EXPECT_FALSE(IsValidValueChar(*p, c.kind)) << c.kind << " " << static_cast<int>(*p);
    }
}

}  // namespace

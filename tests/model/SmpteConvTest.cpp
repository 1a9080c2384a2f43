/*
 * Checks CSmpteConv, which holds a time of day as seconds and as hours, minutes, seconds, frames
 * and 1/400 subframes. Tests set one side, by seconds, frames, samples, single fields or text, and
 * read the other, so both must stay in step. They cover the frame rates, drop-frame labels, the
 * wrap at one day, the text modes and damaged text. The format decides how frames are labelled and
 * should be set first, as the tests do.
 */
#include "model/SmpteConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/mfc/String.h"

namespace {

// Copies the characters while the string returned by Format still lives.
std::u16string Text(const CSmpteConv& c) { return std::u16string(static_cast<LPCWSTR>(c.Format())); }

// The expected label; sub is in 1/400 of a frame.
struct Fields {
    int h, m, s, f, sub;
};

void ExpectFields(const CSmpteConv& c, Fields e, const char* what = "") {
    EXPECT_EQ(c.GetHours(), e.h) << what;
    EXPECT_EQ(c.GetMinutes(), e.m) << what;
    EXPECT_EQ(c.GetSecs(), e.s) << what;
    EXPECT_EQ(c.GetFrames(), e.f) << what;
    EXPECT_EQ(c.GetSubframes400(), e.sub) << what;
}

TEST(SmpteConv, FormatsAndRates) {
    // A rate of zero, below zero or NaN gives the format's own rate, and a positive one replaces
    // it. An unknown code becomes format 5 at 30, even when a rate came with it. The integer rate
    // is rounded up to the label count, so 29.97 gives 30.
    struct Case {
        DWORD code;
        double fps;
        DWORD format;
        double rate;
        int fpsInt;
    } cases[] = {
        {2, 0, 2, 24.0, 24},   {3, 0, 3, 25.0, 25},      {4, 0, 4, 29.97, 30}, {5, 0, 5, 30.0, 30},
        {4, 30.0, 4, 30.0, 30}, {5, 29.97, 5, 29.97, 30}, {7, 0, 5, 30.0, 30},  {1, 24.0, 5, 30.0, 30},
        {2, -5.0, 2, 24.0, 24}, {3, std::numeric_limits<double>::quiet_NaN(), 3, 25.0, 25},
    };
    for (const Case& c : cases) {
        CSmpteConv conv;
        conv.SetFormat(c.code, c.fps);
        EXPECT_EQ(conv.GetFormat(), c.format) << c.code << " " << c.fps;
        EXPECT_EQ(conv.GetFps(), c.rate) << c.code << " " << c.fps;
        EXPECT_EQ(conv.GetFpsInt(), c.fpsInt) << c.code << " " << c.fps;
    }
    EXPECT_EQ(FramesPerDay(2), 2073600);
    EXPECT_EQ(FramesPerDay(3), 2160000);
    // Drop-frame skips two labels in 54 of the 60 minutes, 108 an hour and 2592 a day: 2592000 -
    // 2592.
    EXPECT_EQ(FramesPerDay(4), 2589408);
    EXPECT_EQ(FramesPerDay(5), 2592000);
    EXPECT_EQ(FramesPerDay(0), 2592000);

    CSmpteConv def;
    EXPECT_EQ(def.GetFormat(), 5u);
    EXPECT_EQ(def.GetFps(), 30.0);
    EXPECT_EQ(def.GetTextMode(), 0u);
    EXPECT_EQ(Text(def), u"00:00:00:00");
}

TEST(SmpteConv, SecondsToFieldsInEachFormat) {
    // Seconds times the rate gives frames, and the rest gives subframes: 59.98 * 25 = 1499.5 is
    // second 59, frame 24 and 0.5 * 400 = 200 subframes.
    struct Case {
        DWORD format;
        double seconds;
        Fields f;
    } cases[] = {
        {2, 3661.5, {1, 1, 1, 12, 0}},
        {3, 0.52, {0, 0, 0, 13, 0}},
        {3, 59.98, {0, 0, 59, 24, 200}},
        {5, 59.99, {0, 0, 59, 29, 280}},
        {5, 3723.5, {1, 2, 3, 15, 0}},
        {4, 60.0, {0, 0, 59, 28, 80}},  // 60 s at 29.97 is frame 1798.2
    };
    for (const Case& c : cases) {
        CSmpteConv conv;
        conv.SetFormat(c.format, 0);
        conv.SetSeconds(c.seconds);
        ExpectFields(conv, c.f, std::to_string(c.seconds).c_str());
    }
}

TEST(SmpteConv, DropFrameLabels) {
    // Frame labels 0 and 1 are skipped at the start of each minute that is not a multiple of ten,
    // so frame 1800 is labelled 00;01;00;02. Such a minute has 1798 frames, which puts the next
    // one at 3598, and ten minutes have 18000 - 18 = 17982. The cases sit on both sides of these
    // edges.
    struct Case {
        DWORD frames;
        Fields f;
    } cases[] = {
        {0, {0, 0, 0, 0, 0}},          {1, {0, 0, 0, 1, 0}},          {1799, {0, 0, 59, 29, 0}},
        {1800, {0, 1, 0, 2, 0}},       {1801, {0, 1, 0, 3, 0}},       {3597, {0, 1, 59, 29, 0}},
        {3598, {0, 2, 0, 2, 0}},       {17981, {0, 9, 59, 29, 0}},    {17982, {0, 10, 0, 0, 0}},
        {17983, {0, 10, 0, 1, 0}},     {19781, {0, 10, 59, 29, 0}},   {19782, {0, 11, 0, 2, 0}},
        {107891, {0, 59, 59, 29, 0}},  {107892, {1, 0, 0, 0, 0}},     {2589407, {23, 59, 59, 29, 0}},
    };
    CSmpteConv conv;
    conv.SetFormat(SMPTE_30DROP, 0);
    for (const Case& c : cases) {
        conv.SetFrameCount(c.frames);
        ExpectFields(conv, c.f, std::to_string(c.frames).c_str());
        EXPECT_EQ(conv.GetSubframeCount(), static_cast<LONGLONG>(c.frames) * 400);
        // Rebuilds the time from the label alone; 0 means that the label was valid and needed no
        // change.
        CSmpteConv back(conv);
        EXPECT_EQ(back.FromFields(), 0) << c.frames;
        EXPECT_EQ(back.GetSubframeCount(), static_cast<LONGLONG>(c.frames) * 400) << c.frames;
    }
    conv.SetFrameCount(1800);
    // Semicolons mark drop-frame text.
    EXPECT_EQ(Text(conv), u"00;01;00;02");
}

TEST(SmpteConv, SkippedDropFrameLabelsAreNormalised) {
    CSmpteConv conv;
    conv.SetFormat(SMPTE_30DROP, 0);
    // This label does not exist, so it moves on by the two skipped frames and the result is
    // nonzero. Label 01 likewise becomes 03, and colons are accepted on input.
    EXPECT_NE(conv.Parse(u"00;01;00;00"), 0);
    EXPECT_EQ(Text(conv), u"00;01;00;02");
    EXPECT_NE(conv.Parse(u"00:11:00:01"), 0);
    EXPECT_EQ(Text(conv), u"00;11;00;03");
    // A tenth minute skips nothing, so its label 00 is valid.
    EXPECT_EQ(conv.Parse(u"00;10;00;00"), 0);
    EXPECT_EQ(conv.GetSubframeCount(), 17982 * 400);
    EXPECT_EQ(conv.Parse(u"00;00;00;01"), 0);
    EXPECT_EQ(conv.GetSubframeCount(), 400);
}

// Every frame count gives fields that give back the same count, in every format.
TEST(SmpteConv, FrameCountsRoundTripThroughFields) {
    for (DWORD format : {2u, 3u, 4u, 5u}) {
        CSmpteConv conv;
        conv.SetFormat(format, 0);
        const DWORD day = static_cast<DWORD>(FramesPerDay(format));
        // Walks every frame past the first ten-minute block, 17982 frames in drop-frame, then
        // samples the rest of the day.
        for (DWORD n = 0; n < day; n += (n < 20000 ? 1 : 331)) {
            conv.SetFrameCount(n);
            ASSERT_EQ(conv.GetSubframeCount(), static_cast<LONGLONG>(n) * 400) << format << " " << n;
            CSmpteConv back;
            back.SetFormat(format, 0);
            // Goes through the text as well as the fields. Whole frames lose nothing there,
            // although the default text shows no subframes.
            back.Parse(conv.Format());
            ASSERT_EQ(back.GetSubframeCount(), static_cast<LONGLONG>(n) * 400) << format << " " << n;
        }
    }
}

TEST(SmpteConv, WrapsAroundOneDay) {
    CSmpteConv conv;
    conv.SetSeconds(86400.0);
    EXPECT_EQ(Text(conv), u"00:00:00:00");
    EXPECT_EQ(conv.GetSeconds(), 0.0);
    conv.SetSeconds(86401.0);
    EXPECT_EQ(Text(conv), u"00:00:01:00");
    // Negative times count back from the end of the day.
    conv.SetSeconds(-1.0);  // before midnight
    EXPECT_EQ(Text(conv), u"23:59:59:00");
    conv.SetSeconds(3 * 86400.0);
    EXPECT_EQ(conv.GetSeconds(), 0.0);
    // A NaN, or a number far too large to place within a day, ends up as midnight.
    conv.SetSeconds(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(conv.GetSeconds(), 0.0);
    conv.SetSeconds(1e300);
    EXPECT_EQ(conv.GetSeconds(), 0.0);

    CSmpteConv df;
    df.SetFormat(SMPTE_30DROP, 0);
    // The drop-frame day is shorter, so it wraps at its own count and not at 2592000.
    df.SetFrameCount(2589408);
    EXPECT_EQ(Text(df), u"00;00;00;00");
    // ToFields reports the wrap.
    struct Probe : CSmpteConv {
        // Writes the seconds directly, so that ToFields meets a value no setter has wrapped yet,
        // and passes on its result.
        int At(double s) {
            m_dSeconds = s;
            return ToFields();
        }
    } p;
    EXPECT_EQ(p.At(86400.0), 1);
    EXPECT_EQ(p.At(86399.9), 0);
    EXPECT_EQ(p.At(-0.5), 1);
    EXPECT_EQ(p.At(0.0), 0);
}

TEST(SmpteConv, FieldSetters) {
    CSmpteConv conv;
    // Each setter wraps within its own field and carries nothing: 25 hours is 1, -1 seconds is 59,
    // 31 frames is 1.
    conv.SetHours(25);
    conv.SetMinutes(61);
    conv.SetSecs(-1);
    conv.SetFrames(31);
    ExpectFields(conv, {1, 1, 59, 1, 0});
    // All subframe units are kept as 1/400: 79 * 5 = 395, while 103 hundredths wrap to 3 and give
    // 12.
    conv.SetSubframes80(79);
    EXPECT_EQ(conv.GetSubframes400(), 395);
    conv.SetSubframes100(103);
    EXPECT_EQ(conv.GetSubframes400(), 12);
    conv.SetSubframes400(401);
    EXPECT_EQ(conv.GetSubframes400(), 1);
    EXPECT_NEAR(conv.GetSeconds(), 3600 + 60 + 59 + (1 + 1 / 400.0) / 30.0, 1e-9);

    conv.SetSeconds(5.25);
    // Replaces the fraction of the second and keeps the whole seconds.
    conv.SetMilliseconds(1);
    EXPECT_NEAR(conv.GetSeconds(), 5.001, 1e-12);
    EXPECT_EQ(conv.GetMilliseconds(), 1);
    // 1.001 has no exact binary form, so cutting off the fraction without a tolerance could give
    // 0.
    conv.SetSeconds(1.001);
    EXPECT_EQ(conv.GetMilliseconds(), 1);
}

TEST(SmpteConv, FormatsEachTextMode) {
    // Modes 1 and 2 add the subframes in 1/80 and 1/100 of a frame: half a frame is 40 or 50. Mode
    // 3 shows clock time in milliseconds, so even in drop-frame 3723.5 s reads 01;02;03.500.
    struct Case {
        DWORD format;
        DWORD mode;
        double seconds;
        const char16_t* text;
    } cases[] = {
        {5, 0, 3661.5, u"01:01:01:15"},
        {5, 1, 0.5 + 200 / 400.0 / 30, u"00:00:00:15:40"},
        {5, 2, 0.5 + 200 / 400.0 / 30, u"00:00:00:15:50"},
        {5, 3, 3723.5, u"01:02:03.500"},
        {4, 3, 3723.5, u"01;02;03.500"},
        {4, 1, 0.0, u"00;00;00;00;00"},
        {2, 0, 0.5, u"00:00:00:12"},
        {5, 7, 3661.5, u"01:01:01:15"},  // an unknown mode formats as 0
    };
    for (const Case& c : cases) {
        CSmpteConv conv;
        conv.SetFormat(c.format, 0);
        conv.SetTextMode(c.mode);
        conv.SetSeconds(c.seconds);
        EXPECT_EQ(Text(conv), c.text);
    }
}

TEST(SmpteConv, ParsesEachTextMode) {
    // Of the result, just zero or nonzero is compared. Fields too large carry upwards: 75 minutes
    // add an hour, 45 frames give 1 s and 15 frames, and 80 eightieths give a frame. Letters
    // between numbers act as separators. An unknown mode parses like 3 although it formats like 0.
    struct Case {
        DWORD mode;
        const char16_t* text;
        int result;
        Fields f;
    } cases[] = {
        {0, u"01:15:00:00", 0, {1, 15, 0, 0, 0}},
        {0, u"01:75:00:00", 1, {2, 15, 0, 0, 0}},
        {0, u"  1h 2m 3s 4f", 0, {1, 2, 3, 4, 0}},
        {0, u"00:00:00:45", 1, {0, 0, 1, 15, 0}},
        {1, u"00:00:00:15:40", 0, {0, 0, 0, 15, 200}},
        {2, u"00:00:00:15:50", 0, {0, 0, 0, 15, 200}},
        {1, u"00:00:00:15:80", 1, {0, 0, 0, 16, 0}},
        {3, u"1:2:3.5", 0, {1, 2, 3, 15, 0}},
        {3, u"0:0:1.5e1", 0, {0, 0, 15, 0, 0}},
        {7, u"1:2:3.5", 0, {1, 2, 3, 15, 0}},  // an unknown mode parses as 3
    };
    for (const Case& c : cases) {
        CSmpteConv conv;
        conv.SetTextMode(c.mode);
        EXPECT_EQ(conv.Parse(c.text) != 0, c.result != 0) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        ExpectFields(conv, c.f);
    }
    CSmpteConv rt;
    rt.SetTextMode(3);
    rt.Parse(u"1:2:3.5");
    // Mode 3 takes the seconds as a decimal number and keeps them exactly, not rounded to a frame.
    EXPECT_DOUBLE_EQ(rt.GetSeconds(), 3723.5);
    rt.Parse(u"00:00:01.001");
    EXPECT_EQ(Text(rt), u"00:00:01.001");
}

TEST(SmpteConv, RealTimeTextShowsRealTime) {
    CSmpteConv conv;
    conv.SetFormat(SMPTE_30, 29.97);  // labels run 3.6 s an hour behind the clock
    conv.SetTextMode(SMPTE_TEXT_REALTIME);
    // 3600 * 29.97 = 107892 frames, which at 30 labels a second read 00:59:56:12. The fields
    // therefore show minute 59 while the text shows the full hour.
    conv.SetSeconds(3600.0);
    EXPECT_EQ(conv.GetMinutes(), 59);
    EXPECT_EQ(Text(conv), u"01:00:00.000");
    EXPECT_EQ(conv.TextRoundTripError(44100.0f), 0);
    // An error as tiny as this is taken as the full second, but 0.9995 is cut to .999 and not
    // rounded up.
    conv.SetSeconds(1.0 - 1e-12);
    EXPECT_EQ(Text(conv), u"00:00:01.000");
    conv.SetSeconds(0.9995);
    EXPECT_EQ(Text(conv), u"00:00:00.999");
    EXPECT_EQ(conv.GetMilliseconds(), 999);
}

TEST(SmpteConv, TextMissingNumbersIsReportedNotKept) {
    CSmpteConv conv;
    conv.SetSeconds(100.0);
    // The missing frames count as -1 (255 in the byte): carried into the seconds.
    EXPECT_NE(conv.Parse(u"01:02:03"), 0);
    // 255 frames are 8 s and 15 frames, so second 3 becomes 11.
    EXPECT_EQ(Text(conv), u"01:02:11:15");
    // Without a readable first number the time becomes zero, even if later ones are fine as in the
    // last text. The 100 s set before each call show that the old time is not kept.
    for (const char16_t* bad : {u"", u"abc", u"::", u"-", u"+:1:2:3"}) {
        conv.SetSeconds(100.0);
        EXPECT_NE(conv.Parse(bad), 0);
        EXPECT_EQ(Text(conv), u"00:00:00:00");
    }
    conv.SetSeconds(100.0);
    EXPECT_NE(conv.Parse(nullptr), 0);
    EXPECT_NE(conv.Parse(u"99999999999999:00:00:00"), 0);  // no overflow, just normalised

    CSmpteConv rt;
    rt.SetTextMode(3);
    EXPECT_NE(rt.Parse(u"1:2"), 0);  // no seconds
    // The missing seconds count as -1 here too.
    EXPECT_DOUBLE_EQ(rt.GetSeconds(), 3600 + 120 - 1);
    EXPECT_NE(rt.Parse(u"x"), 0);
}

TEST(SmpteConv, SamplesAndTextRoundTrip) {
    CSmpteConv conv;
    conv.SetSamples(44100.0f, 44100);
    EXPECT_EQ(Text(conv), u"00:00:01:00");
    EXPECT_EQ(conv.GetSamples(44100.0f), 44100);
    // A rate of zero cannot give a time, so the call is ignored.
    conv.SetSamples(0.0f, 5);
    EXPECT_EQ(conv.GetSamples(44100.0f), 44100);  // unchanged

    conv.SetSeconds(1.02);  // frame 30.6
    // The text drops the 0.6 frame and reads back as 1.0 s, and the lost 0.02 s is 882 samples.
    EXPECT_EQ(conv.TextRoundTripError(44100.0f), 882);
    // Goes to the time the text shows before adding: 1.0 s plus 0.1 s is exactly frame 33. Without
    // that step the result would be 1.12 s.
    conv.SnapToTextAndAddSamples(44100.0f, 4410);
    EXPECT_EQ(Text(conv), u"00:00:01:03");
    EXPECT_NEAR(conv.GetSeconds(), 1.1, 1e-12);
    EXPECT_EQ(conv.TextRoundTripError(44100.0f), 0);
}

}  // namespace

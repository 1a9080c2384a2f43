/*
 * Checks how CPropXTime shows, parses, steps and limits a time in four forms: seconds, musical,
 * samples and SMPTE. The property reaches its converter through the owner's host, so the fixture
 * links the three before each test. How a value is held, in seconds or in ticks, is separate from
 * the form it is shown in, and many cases check one against the other. The time display flag is
 * shared state that picks the form of a new property, so it is set to a known value first and put
 * back afterwards.
 */
#include <gtest/gtest.h>

#include <memory>

#include "foundation/props/DisplaySettings.h"
#include "model/PropXTime.h"
#include "platform/com/Variant.h"
#include "tests/foundation/props/FakeTimeHost.h"
#include "tests/foundation/props/PropTestUtil.h"
#include "tests/model/FakeTimeConvert.h"

using proptest::FakeOwner;
using proptest::Text;
using proptest::Utf8;
using proptest::Var;

namespace {

// The host and the converter agree: half a second a quarter, 48000 samples a second, so one
// second is 1920 ticks, 48000 samples and 30 frames.
struct HostWithServer : proptest::FakeTimeHost {
    // Null until the fixture's SetUp links the converter.
    ITimeConvert* server = nullptr;
    ITimeConvert* GetTimeServer() override { return server; }
};

class XTimeProp : public testing::Test {
protected:
    void SetUp() override {
        host.server = &convert;
        owner.host = &host;
        savedFlag = GetTimeDisplayFlag();
        // Flag 0 makes a new property musical, which the checks of the default form rely on.
        SetTimeDisplayFlag(0);
    }
    void TearDown() override { SetTimeDisplayFlag(savedFlag); }

    static CXTime Seconds(double s) { return CXTime().SetSeconds(s); }  // no converter: the property binds it
    static CXTime Ticks(LONG t) { return CXTime().FromTicks(t); }
    // Builds a property with limits in seconds, 0 to 100 unless given. The form is set after
    // construction because the constructor takes it from the display flag. min and max end with
    // this call, so the property must not hold on to their addresses.
    CPropXTime Prop(const CXTime& value, LONG form, double low = 0.0, double high = 100.0) {
        CXTime min = Seconds(low), max = Seconds(high);
        CPropXTime p(&owner, value, &min, &max);
        p.SetForm(form);
        return p;
    }

    FakeTimeConvert convert{0.5, 48000};
    HostWithServer host;
    FakeOwner owner;
    LONG savedFlag = 0;
};

}  // namespace

TEST_F(XTimeProp, FormsShowTheValue) {
    struct Case {
        CXTime value;
        LONG form;
        const char16_t* text;
    };
    // The same time shows the same text whether held in seconds or in ticks: 2880 ticks / 1920 =
    // 1.5 s. One second is two quarters, hence beat 3 of measure 1. A form number that is not
    // known, such as 7, shows nothing.
    const Case cases[] = {
        {Seconds(1.5), CPropXTime::kSeconds, u"1.500000"},  {Ticks(2880), CPropXTime::kSeconds, u"1.500000"},
        {Seconds(1.0), CPropXTime::kMusical, u"1:03:000"},  {Ticks(1920), CPropXTime::kMusical, u"1:03:000"},
        {Seconds(1.0), CPropXTime::kSamples, u"48000"},     {Seconds(2.0), CPropXTime::kSmpte, u"00:00:02:00"},
        {Seconds(1.0), 7, u""},
    };
    for (const Case& c : cases) {
        CPropXTime p = Prop(c.value, c.form);
        EXPECT_EQ(Text(p), c.text) << "form " << c.form;
    }
    CString raw;
    // The raw text is in ticks even though the form is seconds: 1 s gives 1920.
    Prop(Seconds(1.0), CPropXTime::kSeconds).FormatRaw(raw);
    EXPECT_EQ(raw, u"1920");

    // The form follows the time display setting at construction.
    CXTime v = Seconds(1.0);
    EXPECT_EQ(CPropXTime(&owner, v, nullptr, nullptr).GetForm(), CPropXTime::kMusical);
    SetTimeDisplayFlag(1);
    CPropXTime smpte(&owner, v, nullptr, nullptr);
    EXPECT_EQ(smpte.GetForm(), CPropXTime::kSmpte);
    EXPECT_EQ(Text(smpte), u"00:00:01:00");
    // The clone belongs to the caller. It must carry over the form as well as the value.
    std::unique_ptr<CProperty> clone(smpte.Clone());
    EXPECT_EQ(static_cast<CPropXTime*>(clone.get())->GetForm(), CPropXTime::kSmpte);
    EXPECT_TRUE(clone->NeedsTime());
}

TEST_F(XTimeProp, ParseEachForm) {
    struct Case {
        LONG form;
        const char16_t* text;
        bool ok;
        double seconds;  // of the value afterwards (the value starts at 5 s, limits 1..10 s)
    };
    // Text that is well formed but out of range is accepted and clamped, while malformed text is
    // refused and leaves the 5 s alone. Measure 2 starts after four quarters of half a second, so
    // 2:1:0 is 2 s, and 9:1:0 at 16 s is clamped to 10. SMPTE 00:00:03:15 is 3 + 15 / 30 = 3.5 s.
    const Case cases[] = {
        {CPropXTime::kSeconds, u"12.5", true, 10.0},   // clamped to the maximum
        {CPropXTime::kSeconds, u"0.25", true, 1.0},    // and to the minimum
        {CPropXTime::kSeconds, u"2.75", true, 2.75},  {CPropXTime::kSeconds, u"x", false, 5.0},
        {CPropXTime::kSeconds, u"nan", false, 5.0},   {CPropXTime::kMusical, u"2:1:0", true, 2.0},
        {CPropXTime::kMusical, u"9:1:0", true, 10.0},  {CPropXTime::kMusical, u"1:1:0", true, 1.0},
        {CPropXTime::kMusical, u"2x", false, 5.0},    {CPropXTime::kSamples, u"96000", true, 2.0},
        {CPropXTime::kSamples, u"-5", true, 1.0},      {CPropXTime::kSamples, u"x", false, 5.0},
        {CPropXTime::kSamples, u"9999999", true, 10.0}, {CPropXTime::kSmpte, u"00:00:03:15", true, 3.5},
        {CPropXTime::kSmpte, u"00:00:03:1x", false, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        CPropXTime p = Prop(Seconds(5.0), c.form, 1.0, 10.0);
        EXPECT_EQ(p.Parse(c.text) != FALSE, c.ok) << "form " << c.form;
        EXPECT_DOUBLE_EQ(p.GetValue().GetSeconds(), c.seconds) << "form " << c.form;
    }
    // A samples field that holds an out-of-range value takes no text.
    CPropXTime below = Prop(Seconds(0.5), CPropXTime::kSamples, 1.0, 10.0);
    EXPECT_FALSE(below.Parse(u"96000"));
    CPropXTime musical = Prop(Seconds(5.0), CPropXTime::kMusical, 1.0, 10.0);
    ASSERT_TRUE(musical.Parse(u"2:1:0"));
    // The value was held in seconds before, so parsing musical text also changes how it is held.
    EXPECT_TRUE(musical.GetValue().IsMusical());
}

TEST_F(XTimeProp, StepEachForm) {
    struct Case {
        LONG form;
        double start;
        WCHAR key;
        double seconds;
    };
    // Plus and minus take the small step and the brackets the large one. The small step is 0.001
    // s, one sample, one frame or one tick; the large one is a second, or a quarter (0.5 s) in the
    // musical form. A step past a limit stops at it, so 9.5 s goes to 10, and an unknown key does
    // nothing.
    const Case cases[] = {
        {CPropXTime::kSeconds, 5.0, u'+', 5.001},  {CPropXTime::kSeconds, 5.0, u'[', 4.0},
        {CPropXTime::kSeconds, 9.5, u']', 10.0},   {CPropXTime::kSeconds, 1.0005, u'-', 1.0},
        {CPropXTime::kSamples, 5.0, u'+', 5.0 + 1.0 / 48000}, {CPropXTime::kSamples, 5.0, u']', 6.0},
        {CPropXTime::kSamples, 9.5, u']', 10.0},   {CPropXTime::kSmpte, 5.0, u'+', 5.0 + 1.0 / 30},
        {CPropXTime::kSmpte, 5.0, u']', 6.0},      {CPropXTime::kMusical, 5.0, u']', 5.5},
        {CPropXTime::kMusical, 5.0, u'+', 5.0 + 0.5 / 960}, {CPropXTime::kSeconds, 5.0, u'x', 5.0},
    };
    for (const Case& c : cases) {
        CPropXTime p = Prop(Seconds(c.start), c.form, 1.0, 10.0);
        p.Step(c.key);
        // The tolerance absorbs rounding in the conversions and is still far below the smallest
        // step, one sample of about 0.00002 s.
        EXPECT_NEAR(p.GetValue().GetSeconds(), c.seconds, 1e-9) << "form " << c.form << " key " << char(c.key);
    }
    CPropXTime smpte = Prop(Seconds(5.0), CPropXTime::kSmpte);
    smpte.Step(u'+');
    EXPECT_TRUE(smpte.GetValue().IsSeconds());  // keeps its form
}

TEST_F(XTimeProp, VariantsAndTypedCharacters) {
    // The musical form exchanges whole ticks as VT_I4. The limits of 1 and 10 s are 1920 and 19200
    // ticks here, so the start value of 2880 lies inside.
    CPropXTime musical = Prop(Ticks(2880), CPropXTime::kMusical, 1.0, 10.0);
    VARIANT v;
    musical.GetVariant(&v);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 2880);
    std::unique_ptr<Var> inside(Var::I4(3840)), outside(Var::I4(100));
    EXPECT_TRUE(musical.SetVariant(inside->v));
    EXPECT_EQ(musical.GetValue().GetRoundedTicks(), 3840);
    // Unlike Parse, SetVariant does not clamp: a value outside the limits is refused and the old
    // one stays.
    EXPECT_FALSE(musical.SetVariant(outside->v));  // below 1 s = 1920 ticks
    EXPECT_EQ(musical.GetValue().GetRoundedTicks(), 3840);

    CPropXTime seconds = Prop(Seconds(2.0), CPropXTime::kSeconds, 1.0, 10.0);
    seconds.GetVariant(&v);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_DOUBLE_EQ(v.dblVal, 2.0);
    std::unique_ptr<Var> three(Var::R8(3.0)), eleven(Var::R8(11.0));
    EXPECT_TRUE(seconds.SetVariant(three->v));
    EXPECT_FALSE(seconds.SetVariant(eleven->v));
    EXPECT_DOUBLE_EQ(seconds.GetValue().GetSeconds(), 3.0);

    CPropXTime samples = Prop(Seconds(2.0), CPropXTime::kSamples);
    // v still holds the VT_R8 from the seconds form, so it is cleared first. The samples form has
    // no variant, and it refuses even 3.0, which is within its limits.
    VariantInit(&v);
    samples.GetVariant(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_FALSE(samples.SetVariant(three->v));

    struct Chars {
        LONG form;
        const char16_t* accepted;
        const char16_t* refused;
    };
    // IsValidChar filters single keys and does not promise that the text will parse: the samples
    // form lets x through, yet Parse refuses it. The terminating 0 is valid in no form.
    const Chars chars[] = {
        {CPropXTime::kMusical, u"09: |.", u"-+x"}, {CPropXTime::kSmpte, u"09: |.", u"-+x"},
        {CPropXTime::kSamples, u"09-+x:", u""},    {CPropXTime::kSeconds, u"09 .", u":|-"},
    };
    for (const Chars& c : chars) {
        CPropXTime p = Prop(Seconds(1.0), c.form);
        for (const char16_t* ch = c.accepted; *ch; ++ch) EXPECT_TRUE(p.IsValidChar(*ch)) << c.form << " " << char(*ch);
        for (const char16_t* ch = c.refused; *ch; ++ch) EXPECT_FALSE(p.IsValidChar(*ch)) << c.form << " " << char(*ch);
        EXPECT_FALSE(p.IsValidChar(0));
    }
}

TEST_F(XTimeProp, LimitsAndRange) {
    // Null limits are 0 s and 24 hours.
    CXTime v = Seconds(5.0);
    CPropXTime open(&owner, v, nullptr, nullptr);
    open.SetForm(CPropXTime::kSeconds);
    EXPECT_TRUE(open.GetMinimum().IsSeconds());
    EXPECT_DOUBLE_EQ(open.GetMaximum().GetSeconds(), 86400.0);
    ASSERT_TRUE(open.Parse(u"100000"));
    // 100000 s is accepted and clamped to 24 * 3600 = 86400 s.
    EXPECT_DOUBLE_EQ(open.GetValue().GetSeconds(), 86400.0);

    // From fixed ticks: musical on the project's time server; the widest maximum means 24 hours.
    LONGLONG value = 1920LL * 65536, low = 0, widest = 0x7FFFFFFF0000LL;
    CPropXTime fixed(&owner, &value, &low, &widest);
    // This constructor picks the samples form although the display flag is 0, while the value
    // itself is held in ticks.
    EXPECT_EQ(fixed.GetForm(), CPropXTime::kSamples);
    EXPECT_TRUE(fixed.GetValue().IsMusical());
    EXPECT_TRUE(fixed.GetMaximum().IsMusical());
    EXPECT_EQ(fixed.GetMaximum().GetRoundedTicks(), 86400 * 1920);
    EXPECT_EQ(Text(fixed), u"48000");

    // SetRange pulls the value in, compared in the value's form.
    CPropXTime ranged = Prop(Seconds(5.0), CPropXTime::kSeconds);
    // The limits are in ticks but the value is in seconds, so 3840 / 1920 = 2 s becomes the new
    // value.
    ranged.SetRange(Ticks(1920), Ticks(3840));  // 1 s .. 2 s
    EXPECT_DOUBLE_EQ(ranged.GetValue().GetSeconds(), 2.0);
    CPropXTime early = Prop(Ticks(960), CPropXTime::kMusical);
    // The reverse case: 960 ticks are 0.5 s, below the minimum of 1 s, so the value rises to 1920
    // ticks.
    early.SetRange(Seconds(1.0), Seconds(2.0));
    EXPECT_EQ(early.GetValue().GetRoundedTicks(), 1920);
}

TEST_F(XTimeProp, NothingWithoutAHost) {
    // Without a host there is no converter, so each form shows nothing, refuses text and ignores
    // steps, seconds included. The value must stay exactly as it was.
    owner.host = nullptr;
    for (LONG form = 0; form <= 3; ++form) {
        CPropXTime p = Prop(Seconds(5.0), form);
        EXPECT_EQ(Text(p), u"");
        EXPECT_FALSE(p.Parse(u"1"));
        p.Step(u'+');
        EXPECT_EQ(p.GetValue().GetRaw(), Seconds(5.0).GetRaw());
    }
    // A missing owner is handled like a missing host.
    CPropXTime none(nullptr, Seconds(1.0), nullptr, nullptr);
    EXPECT_EQ(Text(none), u"");
}

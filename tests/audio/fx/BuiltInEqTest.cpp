// The built-in EQ: the proxy's twenty parameters through the media-parameter faces over the hosted
// effect, display values and texts, its saved forms, and its curve held against numpy and its
// sound against sox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "audio/fx/BuiltInEq.h"
#include "audio/fx/EqProxyData.h"
#include "platform/com/Stream.h"
#include "tests/audio/fx/BinRig.h"
#include "tests/audio/fx/EqBand.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// Holds a hosted effect, the proxy over it and two more faces of that proxy. The tests index
// parameters as four times the kind plus the band: 0 to 3 are gains, 4 to 7 frequencies, 8 to 11
// Q, 12 to 15 types and 16 to 19 the on/off switches. Band 1 therefore uses 1, 5, 9, 13 and 17.
struct Eq {
    IUnknown* hosted = nullptr;
    IEqProxy* proxy = nullptr;
    IMediaParams* params = nullptr;
    IMediaParamValueMap* map = nullptr;
    Eq() {
        EXPECT_EQ(CreateHostedEq(&hosted), S_OK);
        EXPECT_EQ(CreateEqProxy(hosted, &proxy), S_OK);
        proxy->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params));
        proxy->QueryInterface(IID_IMediaParamValueMap, reinterpret_cast<void**>(&map));
    }
    // The faces go first, then the proxy, and last the hosted effect the proxy was created over.
    ~Eq() {
        map->Release();
        params->Release();
        proxy->Release();
        hosted->Release();
    }
    // Formats a normalized value, not a display value. The length passed in is the room in
    // characters, and the zeroed buffer keeps the text terminated.
    std::u16string Text(DWORD index, float normalized) {
        WCHAR text[64] = {};
        DWORD length = 64;
        EXPECT_EQ(proxy->FormatParamValue(index, normalized, text, &length), S_OK);
        return std::u16string(text);
    }
    // One band set as a user would: type, then the values in display units.
    void Band(LONG b, DWORD type, float frequency, float gain, float q) {
        ASSERT_EQ(eqband::Set(proxy, b, type, frequency, gain, q), S_OK);
    }
    // Reads the normalized value and maps it to display units, so it exercises two calls at once.
    // Parameter 5 at 0.4, for example, shows about 547.6 Hz.
    float Display(DWORD index) {
        float n = 0, v = 0;
        EXPECT_EQ(proxy->GetNormalizedValue(index, &n), S_OK);
        EXPECT_EQ(map->MapNormalizedToValue(index, n, &v), S_OK);
        return v;
    }
};

// Walks the whole parameter surface of the proxy: COM identity, set and get over each range,
// refused input, listed texts and envelopes.
TEST(BuiltInEq, TwentyParametersEveryFaceAndGetsGiveBackWhatWasSet) {
    Eq eq;
    IMediaParamInfo* info = nullptr;
    ASSERT_EQ(eq.proxy->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&info)), S_OK);
    DWORD count = 0;
    ASSERT_EQ(info->GetParamCount(&count), S_OK);
    EXPECT_EQ(count, 20u);
    IUnknown* identity = nullptr;
    // COM identifies an object by its IUnknown pointer, so a query for IUnknown through any of the
    // faces has to lead back to this same address.
    ASSERT_EQ(eq.proxy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    for (const IID* iid : {&IID_IMediaParams, &IID_IMediaParamInfo, &IID_IMediaParamsCapture, &IID_IMediaParamValueMap, &IID_IEqProxy}) {
        IUnknown* face = nullptr;
        ASSERT_EQ(eq.proxy->QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK);
        IUnknown* again = nullptr;
        ASSERT_EQ(face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
        EXPECT_EQ(again, identity);
        again->Release();
        face->Release();
    }
    identity->Release();
    for (DWORD i = 0; i < 20; ++i) {
        MP_PARAMINFO p{};
        ASSERT_EQ(info->GetParamInfo(i, &p), S_OK);
        for (float fraction : {0.0f, 0.3f, 0.77f, 1.0f}) {
            float value = p.mpdMinValue + (p.mpdMaxValue - p.mpdMinValue) * fraction;
            // Listed and on/off parameters hold whole values only, so the request is rounded
            // before it is compared. On a range of 0 to 1, 0.3 becomes 0 and 0.77 becomes 1.
            if (p.mpType == MPT_ENUM || p.mpType == MPT_BOOL) value = std::round(value);
            ASSERT_EQ(eq.params->SetParam(i, value), S_OK) << i;
            float got = -1;
            ASSERT_EQ(eq.params->GetParam(i, &got), S_OK) << i;
            EXPECT_NEAR(got, value, 1e-5) << "parameter " << i << " at " << fraction;
        }
        // NaN needs its own check: it compares false against both ends of a range, so a plain
        // "below minimum or above maximum" test would let it through.
        EXPECT_EQ(eq.params->SetParam(i, std::numeric_limits<float>::quiet_NaN()), E_INVALIDARG) << i;
        EXPECT_EQ(eq.params->SetParam(i, p.mpdMaxValue + 1), E_INVALIDARG) << i;
        // The minimum in p serves only as a place for the output here; nothing reads it again
        // before the next turn fills a new p.
        EXPECT_EQ(eq.map->MapNormalizedToValue(i, std::numeric_limits<float>::quiet_NaN(), &p.mpdMinValue), E_INVALIDARG);
    }
    EXPECT_EQ(eq.params->SetParam(20, 0.5f), E_INVALIDARG);
    // The index is judged before the pointer: with both bad, the answer is E_INVALIDARG.
    EXPECT_EQ(info->GetParamInfo(20, nullptr), E_INVALIDARG);
    WCHAR* text = nullptr;
    // A gain has no list of texts, which is reported as S_FALSE and not as an error. Parameter 13,
    // the type of band 1, has one.
    EXPECT_EQ(info->GetParamText(3, &text), S_FALSE);
    ASSERT_EQ(info->GetParamText(13, &text), S_OK);
    std::vector<std::u16string> items;
    // The text is a run of zero-terminated strings closed by an empty one. Each step skips a
    // string and its terminator, so "Type 2" moves the pointer by seven.
    for (const WCHAR* p = text; *p; p += items.back().size() + 1) items.emplace_back(p);
    // The text was allocated for the caller, who frees it with the COM task allocator.
    CoTaskMemFree(text);
    EXPECT_EQ(items, (std::vector<std::u16string>{u"Type 2", u"-", u"Peak", u"Low Shelf", u"High Shelf", u"Low Pass", u"High Pass"}));
    info->Release();
    // The caller's envelope is not rewritten.
    MP_ENVELOPE_SEGMENT segment{0, 10, 0.25f, 0.75f, MP_CURVE_LINEAR, 0};
    // The segment is in the exposed parameter's units. Any conversion for the hosted effect has to
    // happen on a copy, which the two checks below confirm.
    ASSERT_EQ(eq.params->AddEnvelope(4, 1, &segment), S_OK);
    EXPECT_EQ(segment.valStart, 0.25f);
    EXPECT_EQ(segment.valEnd, 0.75f);
}

// A hosted effect that takes captures: the real hosted EQ behind it, its capture calls recorded.
struct CapturingEq final : IMediaParamsCapture {
    // Does the real work; this wrapper adds only the capture face and the record of calls.
    IUnknown* inner = nullptr;
    std::vector<std::tuple<bool, DWORD, REFERENCE_TIME, DWORD>> calls;
    // The answer to the first begin call on an empty record; later calls succeed.
    HRESULT failAt = S_OK;
    // The count never destroys the object, because the test keeps it on the stack. It has to
    // outlive every proxy made over it.
    LONG refs = 1;
    CapturingEq() { EXPECT_EQ(CreateHostedEq(&inner), S_OK); }
    ~CapturingEq() { inner->Release(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        // Only the capture face is answered here. Every other query goes to the inner effect,
        // which counts the references to what it hands out.
        if (riid == IID_IMediaParamsCapture) {
            *object = static_cast<IMediaParamsCapture*>(this);
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(riid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
    STDMETHODIMP ParamBeginCapture(DWORD index, REFERENCE_TIME time, DWORD punch) override {
        calls.emplace_back(true, index, time, punch);
        // The call is recorded before this test, so a size of 1 means it is the first one.
        // Clearing the record arms failAt again.
        return calls.size() == 1 ? failAt : S_OK;
    }
    STDMETHODIMP ParamEndCapture(DWORD index, REFERENCE_TIME time, DWORD punch) override {
        calls.emplace_back(false, index, time, punch);
        return S_OK;
    }
};

// One exposed parameter may drive several hosted ones. A capture on it must reach each of them,
// with time and punch mode passed on unchanged.
TEST(BuiltInEq, CapturesReachEveryHostedParameterOfTheExposedOne) {
    CEqProxyData description;
    ASSERT_EQ(description.Initialize(CLSID_HostedEqA), S_OK);
    ASSERT_EQ(description.params.size(), 20u);
    // The first band's gain drives hosted 24; a second hosted index for it shows the walk.
    const DWORD gain = 4 * kEqKindGain;
    // A copy and not a reference: the next insertion changes the set, while the original index is
    // still needed for the expected calls.
    const std::set<DWORD> hosted = description.params[gain].hosted;
    ASSERT_EQ(hosted.size(), 1u);
    description.params[gain].hosted.insert(30);
    CapturingEq effect;
    IEqProxy* proxy = nullptr;
    ASSERT_EQ(CreateEqProxy(&effect, description, &proxy), S_OK);
    IMediaParamsCapture* capture = nullptr;
    ASSERT_EQ(proxy->QueryInterface(IID_IMediaParamsCapture, reinterpret_cast<void**>(&capture)), S_OK);
    EXPECT_EQ(capture->ParamBeginCapture(gain, 1234, 1), S_OK);
    EXPECT_EQ(capture->ParamEndCapture(gain, 5678, 2), S_OK);
    using Call = std::tuple<bool, DWORD, REFERENCE_TIME, DWORD>;
    // The hosted indices sit in a std::set, so they are visited in ascending order whichever one
    // was inserted later. With 24 and 30 the record reads begin 24, begin 30, end 24, end 30.
    const DWORD first = *hosted.begin();
    EXPECT_EQ(effect.calls, (std::vector<Call>{{true, std::min(first, 30u), 1234, 1}, {true, std::max(first, 30u), 1234, 1},
                                               {false, std::min(first, 30u), 5678, 2}, {false, std::max(first, 30u), 5678, 2}}));
    // A failure ends the walk; an index past the twenty is refused and reaches nothing.
    effect.calls.clear();
    // The record was just emptied, so the next begin is the first again and fails. A single
    // recorded call then proves that the second hosted parameter was not tried and that the error
    // came back unchanged.
    effect.failAt = E_ACCESSDENIED;
    EXPECT_EQ(capture->ParamBeginCapture(gain, 0, 1), E_ACCESSDENIED);
    EXPECT_EQ(effect.calls.size(), 1u);
    EXPECT_EQ(capture->ParamBeginCapture(20, 0, 1), E_INVALIDARG);
    EXPECT_EQ(effect.calls.size(), 1u);
    capture->Release();
    // The proxy is let go while effect is still alive, since effect's count cannot keep it past
    // this scope.
    proxy->Release();
    // Over the plain hosted effect, which takes no captures, nothing is forwarded.
    Eq eq;
    // The proxy offers the capture face even when the hosted effect has none. It then answers
    // S_FALSE for a good index but still refuses a bad one.
    ASSERT_EQ(eq.proxy->QueryInterface(IID_IMediaParamsCapture, reinterpret_cast<void**>(&capture)), S_OK);
    EXPECT_EQ(capture->ParamBeginCapture(gain, 0, 1), S_FALSE);
    EXPECT_EQ(capture->ParamBeginCapture(20, 0, 1), E_INVALIDARG);
    capture->Release();
}

// A loaded description may carry ranges of no width: an exposed range, a hosted range or a type
// record whose ends meet. Every value the proxy then gives back is a number (nothing divides by
// the empty width), sets at the range's one value are taken, and NaN is still refused.
TEST(BuiltInEq, DescriptionsWithRangesOfNoWidthGiveNumbers) {
    // Each case spoils one parameter of band 0: index 0 is its gain, 4 its frequency and 8 its Q.
    struct Case {
        const char* what;
        DWORD index;
        void (*damage)(CEqParam& p);
    };
    const Case cases[] = {
        {"exposed gain range", 0, [](CEqParam& p) { p.info.mpdMaxValue = p.info.mpdMinValue; }},
        {"hosted frequency range", 4, [](CEqParam& p) { p.hostedInfo.mpdMaxValue = p.hostedInfo.mpdMinValue; }},
        {"Q type records", 8, [](CEqParam& p) {
             // The records of all types are narrowed, so the case holds whatever type band 0 has.
             for (EqTypeRecord& r : p.types) r.high = r.low;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEqProxyData description;
        ASSERT_EQ(description.Initialize(CLSID_HostedEqA), S_OK);
        // The damage is done before the proxy is created, as it would be with a description loaded
        // in that state.
        c.damage(description.params[c.index]);
        IUnknown* hosted = nullptr;
        ASSERT_EQ(CreateHostedEq(&hosted), S_OK);
        IEqProxy* proxy = nullptr;
        ASSERT_EQ(CreateEqProxy(hosted, description, &proxy), S_OK);
        IMediaParams* params = nullptr;
        IMediaParamValueMap* map = nullptr;
        ASSERT_EQ(proxy->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)), S_OK);
        ASSERT_EQ(proxy->QueryInterface(IID_IMediaParamValueMap, reinterpret_cast<void**>(&map)), S_OK);
        // This is the test's own description, so in the gain case minimum and maximum are the same
        // number and the loop below sets it twice.
        const MP_PARAMINFO& info = description.params[c.index].info;
        // Band 1 set as usual, band 0 (whose parameter is damaged) switched on beside it.
        ASSERT_EQ(eqband::Set(proxy, 1, kEqPeak, 1000, 6, 2), S_OK);
        // Parameter 16 switches band 0 on. Left off, the damaged band would not take part in the
        // response curve checked at the end.
        ASSERT_EQ(params->SetParam(16, 1.0f), S_OK);
        for (float value : {info.mpdMinValue, info.mpdMaxValue}) {
            EXPECT_EQ(params->SetParam(c.index, value), S_OK);
            float got = -1, normalized = -1, shown = -1;
            EXPECT_EQ(params->GetParam(c.index, &got), S_OK);
            EXPECT_TRUE(std::isfinite(got)) << got;
            EXPECT_EQ(proxy->GetNormalizedValue(c.index, &normalized), S_OK);
            EXPECT_TRUE(std::isfinite(normalized)) << normalized;
            // The middle of the normalized range is mapped as well, where a division by the width
            // would show up even if the ends were handled apart.
            EXPECT_EQ(map->MapNormalizedToValue(c.index, 0.5f, &shown), S_OK);
            EXPECT_TRUE(std::isfinite(shown)) << shown;
            EXPECT_EQ(map->MapValueToNormalized(c.index, value, &normalized), S_OK);
            EXPECT_TRUE(std::isfinite(normalized)) << normalized;
        }
        EXPECT_EQ(params->SetParam(c.index, std::numeric_limits<float>::quiet_NaN()), E_INVALIDARG);
        // The curve runs the stored values through the filter arithmetic, where a single NaN would
        // spread to the points computed from it.
        std::vector<float> dB(128);
        float most = 0;
        ASSERT_EQ(proxy->GetResponseCurve(dB.data(), int(dB.size()), &most), S_OK);
        for (float v : dB) ASSERT_TRUE(std::isfinite(v));
        map->Release();
        params->Release();
        proxy->Release();
        hosted->Release();
    }
}

// Pins the values a new EQ starts with, how they are written out, and how the type of a band
// changes the meaning of its Q parameter.
TEST(BuiltInEq, NeutralValuesAndTheirTexts) {
    Eq eq;
    EXPECT_NEAR(eq.Display(4), 79.7, 0.05);
    EXPECT_NEAR(eq.Display(5), 547.6, 0.05);
    EXPECT_NEAR(eq.Display(6), 3753.1, 0.1);
    EXPECT_NEAR(eq.Display(7), 10455.3, 0.1);
    EXPECT_NEAR(eq.Display(0), 0.0, 1e-5);
    LONG type = -1;
    ASSERT_EQ(eq.proxy->GetBandType(1, &type), S_OK);
    EXPECT_EQ(type, 0);
    // Q depends on the band's type. The normalized value 0.2 reads 4.8 on band 1, a peak, and
    // 0.708 on band 0, a low shelf, so a type must be known before a Q can be shown.
    EXPECT_NEAR(eq.Display(9), 4.8, 1e-4);  // a peak band's Q
    ASSERT_EQ(eq.proxy->GetBandType(0, &type), S_OK);
    EXPECT_EQ(type, 1);
    EXPECT_NEAR(eq.Display(8), 0.708, 1e-3);  // a shelf's slope
    float shelf = 0;
    ASSERT_EQ(eq.map->MapNormalizedToValue(8, 0.2f, &shelf), S_OK);
    EXPECT_NEAR(shelf, 0.708, 1e-3);
    EXPECT_EQ(eq.Text(5, 0.4f), u"547.6Hz");
    // Frequencies from 1000 Hz up are expected in thousands with two decimals: 10455.3 becomes
    // 10.46K and 1010 becomes 1.01K, while 999 stays 999.0Hz.
    EXPECT_EQ(eq.Text(7, 0.84f), u"10.46K");
    EXPECT_EQ(eq.Text(0, 0.5f), u"0.0dB");
    EXPECT_EQ(eq.Text(0, 1.0f), u"18.0dB");
    EXPECT_EQ(eq.Text(9, 0.2f), u"4.8");
    // A type is held as its place in the band's list. With five types the places are 0, 0.25, 0.5,
    // 0.75 and 1, so 0.25 names the second.
    EXPECT_EQ(eq.Text(12, 0.25f), u"Low Shelf");
    EXPECT_EQ(eq.Text(16, 0.2f), u"Off");
    // The middle already counts as on.
    EXPECT_EQ(eq.Text(16, 0.5f), u"On");
    float n = 0;
    ASSERT_EQ(eq.map->MapValueToNormalized(5, 1010.0f, &n), S_OK);
    EXPECT_EQ(eq.Text(5, n), u"1.01K");
    ASSERT_EQ(eq.map->MapValueToNormalized(5, 999.0f, &n), S_OK);
    EXPECT_EQ(eq.Text(5, n), u"999.0Hz");
    // A type that does not exist is refused, and the check after it shows that the band keeps the
    // type it had.
    EXPECT_EQ(eq.proxy->SetBandType(0, 7), E_INVALIDARG);
    ASSERT_EQ(eq.proxy->GetBandType(0, &type), S_OK);
    EXPECT_EQ(type, 1);
    DWORD length = 0;
    EXPECT_EQ(eq.proxy->GetParamName(-1, nullptr, &length), E_INVALIDARG);
    // A null buffer asks for the needed size, which includes the terminator: six characters and
    // one more.
    ASSERT_EQ(eq.proxy->GetParamName(4, nullptr, &length), S_OK);
    EXPECT_EQ(length, 7u);  // "Freq 1"
}

// Covers two saved forms: the values of one EQ, and the description that tells a proxy how its
// parameters map to hosted ones.
TEST(BuiltInEq, StateAndDescriptionSaveAndLoadBack) {
    std::vector<BYTE> first;
    {
        Eq eq;
        eq.Band(2, kEqHighShelf, 6000, -8, 1.0f);
        ASSERT_EQ(eq.proxy->SaveState(&first), S_OK);
        // The state is four leading bytes and then four bytes for each hosted parameter.
        EXPECT_EQ(first.size(), 4u + 4u * kHostedEqParams);
    }
    Eq other;
    ASSERT_EQ(other.proxy->LoadState(first), S_OK);
    // Parameter 6 is the frequency of band 2 and parameter 2 its gain, the two set above through
    // another object.
    EXPECT_NEAR(other.Display(6), 6000, 0.5);
    EXPECT_NEAR(other.Display(2), -8, 1e-3);
    std::vector<BYTE> second;
    ASSERT_EQ(other.proxy->SaveState(&second), S_OK);
    // Comparing bytes is stricter than comparing values: loading and saving again must not even
    // round a number.
    EXPECT_EQ(second, first);
    std::vector<BYTE> damaged = first;
    // A changed first byte must be refused, and so must a state cut by three bytes, which ends in
    // the middle of its last value.
    damaged[0] = 'X';
    EXPECT_TRUE(FAILED(other.proxy->LoadState(damaged)));
    EXPECT_TRUE(FAILED(other.proxy->LoadState(std::vector<BYTE>(first.begin(), first.end() - 3))));

    // The description: saved, loaded and saved again to the same bytes; each parameter carries its
    // 148-byte description verbatim, then four zero words.
    const CEqProxyData& shared = GetEqProxyData();
    // The cast is there because the shared description is const and the call for its persist face
    // is not. The test only saves through it.
    const std::vector<BYTE> saved = binrig::Save(const_cast<CEqProxyData&>(shared).GetPersistStreamInitFace());
    ASSERT_FALSE(saved.empty());
    CEqProxyData loaded;
    ASSERT_EQ(binrig::Load(loaded.GetPersistStreamInitFace(), saved), S_OK);
    ASSERT_EQ(loaded.params.size(), 20u);
    EXPECT_EQ(loaded.hidden[1].size(), 2u);
    EXPECT_EQ(loaded.fixedValues.size(), 3u);
    EXPECT_EQ(binrig::Save(loaded.GetPersistStreamInitFace()), saved);
    static_assert(sizeof(MP_PARAMINFO) == 148);
    for (const CEqParam& p : shared.params) {
        const BYTE* info = reinterpret_cast<const BYTE*>(&p.info);
        // Each record is found by its bytes, so the check does not depend on where the format puts
        // it.
        auto at = std::search(saved.begin(), saved.end(), info, info + 148);
        ASSERT_NE(at, saved.end());
        // Ensures that the 16 bytes read next lie inside the saved data.
        ASSERT_LE(size_t(at - saved.begin()) + 148 + 16, saved.size());
        for (int i = 0; i < 16; ++i) EXPECT_EQ(at[148 + i], 0);
    }
    // Cut anywhere, it is refused.
    for (size_t cut = 0; cut < saved.size(); cut += 1 + cut / 16) {
        CEqProxyData part;
        EXPECT_TRUE(FAILED(binrig::Load(part.GetPersistStreamInitFace(), std::vector<BYTE>(saved.begin(), saved.begin() + long(cut)))))
            << cut;
    }
}

// A band in display units. For shelves q is the slope, and the two pass types are listed with a
// gain of 0.
struct Setting {
    const char* name;
    DWORD type;
    float frequency, gain, q;
};
const Setting kSettings[] = {
    {"peak +12 dB at 1 kHz", kEqPeak, 1000, 12, 2},
    {"low shelf +6 dB at 200 Hz", kEqLowShelf, 200, 6, 0.708f},
    {"high shelf -8 dB at 6 kHz", kEqHighShelf, 6000, -8, 1},
    {"low-pass at 3 kHz", kEqLowPass, 3000, 0, 0.707f},
    {"high-pass at 120 Hz", kEqHighPass, 120, 0, 1.2f},
};

// Draws each setting on band 1 and compares the proxy's curve, point by point, with one computed
// independently by a Python script.
TEST(BuiltInEq, TheCurveOfItsBandsIsNumpys) {
    TALVO_REQUIRE_COMMAND("/usr/bin/python3");
    for (const Setting& s : kSettings) {
        Eq eq;
        eq.Band(1, s.type, s.frequency, s.gain, s.q);
        std::ostringstream band;
        // Nine significant digits carry a float through text without loss.
        band.precision(9);
        // The script gets the values read back from the proxy, not those asked for, so rounding in
        // the parameter mapping cannot pass for an error in the curve.
        band << s.type << ":" << eq.Display(5) << ":" << eq.Display(1) << ":" << eq.Display(9);
        EXPECT_NEAR(eq.Display(5), s.frequency, s.frequency * 1e-4) << s.name;
        constexpr int kPoints = 512;
        std::vector<float> dB(kPoints);
        float maxAbs = 0;
        ASSERT_EQ(eq.proxy->GetResponseCurve(dB.data(), kPoints, &maxAbs), S_OK);
        const talvotest::ToolRun run = talvotest::RunTool("/usr/bin/python3 " + std::string(TALVO_TEST_DATA) +
                                                          "/fx/eq_reference.py 44100 " + std::to_string(kPoints) + " " + band.str());
        ASSERT_TRUE(run.Ok()) << run.out;
        const std::vector<std::string> lines = talvotest::SplitLines(run.out);
        // The script must print one figure for each point; the count is checked before the lines
        // are indexed.
        ASSERT_EQ(lines.size(), size_t(kPoints));
        bool moved = false;
        for (int k = 0; k < kPoints; ++k) {
            const double want = std::stod(lines[size_t(k)]);
            // Points below -60 dB are left out, because that close to zero a tiny rounding
            // difference in the gain is a large one in decibels.
            if (want > -60) {
                ASSERT_NEAR(dB[size_t(k)], want, 0.01) << s.name << " point " << k;
            }
            moved = moved || std::fabs(dB[size_t(k)]) > 0.5f;
        }
        // At least one point has to leave 0 dB by more than 0.5, so two flat curves cannot agree
        // their way through the test.
        EXPECT_TRUE(moved) << s.name;
    }
    Eq flat;
    // The buffer starts at 9 so that points the call failed to write would be noticed.
    std::vector<float> dB(64, 9.0f);
    float maxAbs = 0;
    ASSERT_EQ(flat.proxy->GetResponseCurve(dB.data(), 64, &maxAbs), S_OK);  // every band off at first
    for (float v : dB) EXPECT_EQ(v, 0.0f);
    // The reported maximum does not fall to 0 with the curve: a flat one still gives 6, so it
    // cannot serve as a test for flatness.
    EXPECT_EQ(maxAbs, 6.0f);
}


// Measures the level of a tone before and after the hosted effect and holds the difference against
// the curve the proxy draws for the same band.
TEST(BuiltInEq, SinesThroughTheHostedEffectChangeLevelAsItsCurveSays) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    for (const Setting& s : kSettings) {
        for (double tone : {100.0, 1000.0, 10000.0}) {
            // A new effect for each tone, so no filter memory from the last tone enters the
            // measurement.
            Eq eq;
            eq.Band(1, s.type, s.frequency, s.gain, s.q);
            const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
            // One second of stereo float at a peak of 0.25. The largest boost used, 12 dB, is a
            // factor of about 3.98 and brings the peak to about 0.995, still below full scale.
            ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + in + " synth 1 sine " +
                                           std::to_string(tone) + " vol 0.25 2>&1")
                            .Ok());
            probewav::Wav wav;
            ASSERT_TRUE(probewav::Read(in, &wav));
            std::vector<float> frames = probewav::Floats(wav);
            IHostedEqProcess* process = nullptr;
            ASSERT_EQ(eq.hosted->QueryInterface(IID_IHostedEqProcess, reinterpret_cast<void**>(&process)), S_OK);
            // The tone is fed in blocks of 441 stereo frames, 10 ms each, so the filter has to
            // carry its memory from block to block. The min covers a shorter last block.
            for (size_t at = 0; at < frames.size(); at += 441 * 2)
                ASSERT_EQ(process->Process(frames.data() + at, DWORD(std::min<size_t>(441, (frames.size() - at) / 2)), 2, 32, 44100), S_OK);
            process->Release();
            probewav::Wav result = probewav::FloatWav(frames, 2);
            // The rate is set here because FloatWav is given only the samples and the channel
            // count.
            result.rate = 44100;
            ASSERT_TRUE(probewav::Write(out, result));
            // The ratio of the two RMS figures in decibels; a doubled amplitude would read about
            // 6.02 dB.
            const double gain = 20 * std::log10(binrig::SoxRms(out) / binrig::SoxRms(in));
            const int points = 1001;
            std::vector<float> dB(points);
            float maxAbs = 0;
            ASSERT_EQ(eq.proxy->GetResponseCurve(dB.data(), points, &maxAbs), S_OK);
            // The curve's points are spaced evenly in the logarithm of frequency, over three
            // decades from 20 Hz to 20 kHz. For 1000 Hz, log10(50) / 3 is 0.5663, which on 1001
            // points gives point 566.
            const int k = int(std::lround(std::log10(tone / 20.0) / 3.0 * (points - 1)));
            // Where the curve is below -40 dB the remaining tone is too faint for a half-decibel
            // comparison.
            if (dB[size_t(k)] < -40) continue;
            EXPECT_NEAR(gain, dB[size_t(k)], 0.5) << s.name << " at " << tone << " Hz";
        }
    }
}

}  // namespace

namespace {

// The same settings on a bus: its bin's EQ at either end, the bus rendered to a port file.
TEST(BuiltInEq, SinesThroughABusWithTheEqChangeLevelAsItsCurveSays) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    const std::string in = dir.file("in.wav"), port = dir.file("port0.wav");
    for (const Setting& s : kSettings) {
        // This EQ only supplies the expected curve. The sound itself is rendered by the bus probe,
        // which is given the same settings as text.
        Eq eq;
        eq.Band(1, s.type, s.frequency, s.gain, s.q);
        const int points = 1001;
        std::vector<float> dB(points);
        float maxAbs = 0;
        ASSERT_EQ(eq.proxy->GetResponseCurve(dB.data(), points, &maxAbs), S_OK);
        for (double tone : {100.0, 1000.0, 10000.0}) {
            const int k = int(std::lround(std::log10(tone / 20.0) / 3.0 * (points - 1)));
            if (dB[size_t(k)] < -40) continue;
            ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + in + " synth 1 sine " +
                                           std::to_string(tone) + " vol 0.25 2>&1")
                            .Ok());
            // The expected gain is the same at either end of the bin, since the place of the EQ
            // should not change what it does to a lone tone.
            for (const char* place : {"head", "tail"}) {
                std::ostringstream description;
                description << "input " << in << " 0.795275590551\nroute 0 0\neq-place " << place << "\neq 1 " << s.type << " "
                            << s.frequency << " " << s.gain << " " << s.q << "\n";
                // The stream is a temporary that closes at the end of this statement, so the file
                // is complete before the probe reads it.
                std::ofstream(dir.file("bus.txt")) << description.str();
                const talvotest::ToolRun run =
                    talvotest::RunTool(std::string(TALVO_BUS_PROBE) + " " + dir.file("bus.txt") + " " + dir.path() + " 2>&1");
                // The whole output is compared, stderr included, so any extra message fails the
                // test along with a plain error.
                ASSERT_EQ(run.out, "ok\n") << s.name;
                const double gain = 20 * std::log10(binrig::SoxRms(port) / binrig::SoxRms(in));
                EXPECT_NEAR(gain, dB[size_t(k)], 0.5) << s.name << " at " << tone << " Hz, EQ at the " << place;
            }
        }
    }
}

}  // namespace

namespace {

// The type names a band's type parameter lists after its label and unit.
std::vector<std::u16string> ListedTypeNames(IEqProxy* proxy, DWORD index) {
    IMediaParamInfo* info = nullptr;
    std::vector<std::u16string> names;
    // A failure returns an empty list, which the callers see as a mismatch with the names they
    // expect.
    if (FAILED(proxy->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&info)))) return names;
    WCHAR* text = nullptr;
    if (info->GetParamText(index, &text) == S_OK && text) {
        const WCHAR* at = text;
        for (int field = 0; *at; ++field) {
            const std::u16string item(at);
            // Fields 0 and 1 are skipped, so "Type 2", "-", "Peak", "Low Shelf" yields a list that
            // starts with "Peak". The loop ends at the empty string that closes the text.
            if (field >= 2) names.push_back(item);
            at += item.size() + 1;
        }
        CoTaskMemFree(text);
    }
    info->Release();
    return names;
}

}  // namespace

// Checks that the list of types from the proxy and the names in the parameter's text agree, then
// that IsFlat and the drawn curve give the same verdict.
TEST(BuiltInEq, EachBandOffersTheTypesItsParameterListsAndFlatMeansAFlatCurve) {
    Eq eq;
    std::vector<LONG> passBand;  // a band and a pass type it offers
    for (LONG b = 0; b < 4; ++b) {
        DWORD count = 0;
        ASSERT_EQ(eq.proxy->GetBandTypes(b, nullptr, &count), S_OK);
        // Two slots more than needed: the call must report the true count and not the room it was
        // offered.
        std::vector<LONG> types(count + 2, -1);
        DWORD room = DWORD(types.size());
        ASSERT_EQ(eq.proxy->GetBandTypes(b, types.data(), &room), S_OK);
        EXPECT_EQ(room, count);
        types.resize(count);
        std::vector<std::u16string> names;
        for (LONG t : types) names.push_back(EqTypeName(DWORD(t)));
        EXPECT_EQ(names, ListedTypeNames(eq.proxy, DWORD(12 + b))) << "band " << b;
        // A buffer of one takes the first and is told how many there are.
        LONG first = -1;
        DWORD one = 1;
        ASSERT_EQ(eq.proxy->GetBandTypes(b, &first, &one), S_OK);
        EXPECT_EQ(one, count);
        if (count) {
            EXPECT_EQ(first, types[0]);
        }
        for (LONG t : types)
            if (passBand.empty() && (t == kEqLowPass || t == kEqHighPass)) passBand = {b, t};
    }
    DWORD count = 0;
    EXPECT_EQ(eq.proxy->GetBandTypes(4, nullptr, &count), E_INVALIDARG);
    EXPECT_EQ(eq.proxy->GetBandTypes(-1, nullptr, &count), E_INVALIDARG);
    EXPECT_EQ(eq.proxy->GetBandTypes(0, nullptr, nullptr), E_POINTER);

    // IsFlat against the curve the EQ draws: flat exactly when no point of it leaves 0 dB.
    auto curveFlat = [&] {
        std::vector<float> dB(200);
        float peak = 0;
        // The peak the call returns is ignored, because it stays at 6 on a flat curve. The largest
        // point is worked out from the curve itself.
        EXPECT_TRUE(SUCCEEDED(eq.proxy->GetResponseCurve(dB.data(), int(dB.size()), &peak)));
        float largest = 0;
        for (float g : dB) largest = std::max(largest, std::fabs(g));
        return largest < 0.01f;
    };
    struct Case {
        const char* what;
        LONG band;
        DWORD type;
        float gain;
        bool on;
        HRESULT flat;
    };
    const Case cases[] = {
        {"a peak at 0 dB", 1, kEqPeak, 0.0f, true, S_OK},
        {"a peak at +6 dB", 1, kEqPeak, 6.0f, true, S_FALSE},
        {"a shelf at -12 dB", 0, kEqLowShelf, -12.0f, true, S_FALSE},
        {"a shelf at 0 dB", 0, kEqLowShelf, 0.0f, true, S_OK},
        {"a band at +6 dB switched off", 1, kEqPeak, 6.0f, false, S_OK},
    };
    EXPECT_EQ(eq.proxy->IsFlat(), S_OK) << "every band starts off";
    EXPECT_TRUE(curveFlat());
    for (const Case& c : cases) {
        // Each case gets its own EQ, so eq keeps all its bands off for the pass filter check after
        // the loop.
        Eq one;
        ASSERT_EQ(eqband::Set(one.proxy, c.band, c.type, 1000.0f, c.gain, 1.0f), S_OK) << c.what;
        if (!c.on) {
            // Setting the band switched it on, so it is turned off afterwards. Its gain stays at
            // +6 dB, which shows that flatness looks at the switch and not at gains alone.
            ASSERT_EQ(one.params->SetParam(DWORD(16 + c.band), 0.0f), S_OK);
        }
        EXPECT_EQ(one.proxy->IsFlat(), c.flat) << c.what;
        std::vector<float> dB(200);
        float peak = 0, largest = 0;
        ASSERT_TRUE(SUCCEEDED(one.proxy->GetResponseCurve(dB.data(), int(dB.size()), &peak)));
        for (float g : dB) largest = std::max(largest, std::fabs(g));
        // Compares two verdicts, so it fails both when a curve moves under S_OK and when it stays
        // flat under S_FALSE.
        EXPECT_EQ(largest < 0.01f, c.flat == S_OK) << c.what << ": the curve reaches " << largest << " dB";
    }
    // Runs only if some band offered a low-pass or high-pass type; passBand then holds that band
    // and that type.
    if (!passBand.empty()) {
        ASSERT_EQ(eqband::Set(eq.proxy, passBand[0], DWORD(passBand[1]), 1000.0f, 0.0f, 1.0f), S_OK);
        EXPECT_EQ(eq.proxy->IsFlat(), S_FALSE) << "a pass filter cuts whatever its gain";
        EXPECT_FALSE(curveFlat());
    }
}

// Whatever types a band offers, a type chosen there is held by the type parameter as its place
// among them, and the parameter's read-out of that value names the type chosen (the console's
// type selector holds and shows exactly this).
TEST(BuiltInEq, TheTypeParametersReadOutNamesTheTypeChosenWhateverTheBandOffers) {
    Eq eq;
    for (LONG b = 0; b < 4; ++b) {
        DWORD count = 0;
        ASSERT_EQ(eq.proxy->GetBandTypes(b, nullptr, &count), S_OK);
        std::vector<LONG> types(count);
        ASSERT_EQ(eq.proxy->GetBandTypes(b, types.data(), &count), S_OK);
        for (size_t i = 0; i < types.size(); ++i) {
            ASSERT_EQ(eq.proxy->SetBandType(b, types[i]), S_OK);
            float held = -1;
            ASSERT_EQ(eq.proxy->GetNormalizedValue(DWORD(12 + b), &held), S_OK);
            // The place of type i among n is i / (n - 1). A band with a single type gets 0, which
            // avoids dividing zero by zero.
            const double place = types.size() > 1 ? double(i) / double(types.size() - 1) : 0.0;
            EXPECT_NEAR(held, place, 1e-6) << "band " << b << " type " << types[i];
            EXPECT_EQ(eq.Text(DWORD(12 + b), float(place)), std::u16string(EqTypeName(DWORD(types[i]))))
                << "band " << b << " type " << types[i];
            LONG back = -1;
            ASSERT_EQ(eq.proxy->GetBandType(b, &back), S_OK);
            // The type must also come back as its number, so the trip from number to place and
            // back loses nothing.
            EXPECT_EQ(back, types[i]);
        }
    }
}

namespace {

// Bands that offer fewer than the five types, each its own set in its own order: a band lists,
// takes and names only its own types; a type it does not offer is refused and the band keeps the
// one it had; the type parameter holds a type as its place in the band's list, and its read-out
// of that place names the type.
TEST(BuiltInEq, ABandTakesOnlyTheTypesItOffersAndNamesThemByTheirPlace) {
    CEqProxyData description;
    ASSERT_EQ(description.Initialize(CLSID_HostedEqA), S_OK);
    // The lists differ in length and order so that a place cannot be mistaken for a type number.
    // In band 2, type 4 sits at 0, type 1 at 0.5 and type 0 at 1, while band 1 has one type, at 0.
    const std::vector<LONG> offered[4] = {{0, 1, 2}, {3}, {4, 1, 0}, {2, 4}};
    // The lists are replaced before the proxy is created from this description.
    for (LONG b = 0; b < 4; ++b) description.bandTypes[b] = offered[b];
    IUnknown* hosted = nullptr;
    IEqProxy* proxy = nullptr;
    ASSERT_EQ(CreateHostedEq(&hosted), S_OK);
    ASSERT_EQ(CreateEqProxy(hosted, description, &proxy), S_OK);
    const auto text = [&](DWORD index, float normalized) {
        WCHAR buffer[64] = {};
        DWORD length = 64;
        EXPECT_EQ(proxy->FormatParamValue(index, normalized, buffer, &length), S_OK);
        return std::u16string(buffer);
    };
    for (LONG b = 0; b < 4; ++b) {
        const std::vector<LONG>& types = offered[size_t(b)];
        DWORD count = 0;
        ASSERT_EQ(proxy->GetBandTypes(b, nullptr, &count), S_OK);
        std::vector<LONG> listed(count);
        ASSERT_EQ(proxy->GetBandTypes(b, listed.data(), &count), S_OK);
        EXPECT_EQ(listed, types) << "band " << b;
        std::vector<std::u16string> names;
        for (LONG t : types) names.push_back(EqTypeName(DWORD(t)));
        EXPECT_EQ(ListedTypeNames(proxy, DWORD(12 + b)), names) << "band " << b;
        for (size_t i = 0; i < types.size(); ++i) {
            const float place = types.size() > 1 ? float(i) / float(types.size() - 1) : 0.0f;
            EXPECT_EQ(text(DWORD(12 + b), place), names[i]) << "band " << b << " place " << i;
        }
        // Tries every type from 0 to 4 and one number beyond each end.
        for (LONG t = -1; t <= 5; ++t) {
            // The type is read before each attempt, as it changes along the way. Band 3 takes 2,
            // must still hold 2 after 3 is refused, and then takes 4.
            LONG before = -1, after = -1;
            ASSERT_EQ(proxy->GetBandType(b, &before), S_OK);
            const auto at = std::find(types.begin(), types.end(), t);
            const HRESULT hr = proxy->SetBandType(b, t);
            ASSERT_EQ(proxy->GetBandType(b, &after), S_OK);
            if (at == types.end()) {
                EXPECT_EQ(hr, E_INVALIDARG) << "band " << b << " type " << t;
                EXPECT_EQ(after, before) << "band " << b << " keeps its type after " << t;
                continue;
            }
            ASSERT_EQ(hr, S_OK) << "band " << b << " type " << t;
            EXPECT_EQ(after, t);
            float held = -1;
            ASSERT_EQ(proxy->GetNormalizedValue(DWORD(12 + b), &held), S_OK);
            // Formats the number the proxy actually holds, so storing and naming a type must agree
            // on the same place.
            EXPECT_EQ(text(DWORD(12 + b), held), std::u16string(EqTypeName(DWORD(t)))) << "band " << b << " type " << t;
        }
    }
    proxy->Release();
    hosted->Release();
}

}  // namespace

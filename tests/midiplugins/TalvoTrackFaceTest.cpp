/*
 * Checks CTalvoTrackFace, which gives access to the track name, strip parameters and audio
 * belonging to a clip, against a fake source, mixer and host. The id set by SetClipId is looked up
 * through the source, the stream found leads to a parent track, and that track's display index
 * picks the mixer strip. Context prepares this chain for a test, which then flips flags in the
 * fakes to make a step fail and checks the HRESULT.
 */
#include "midiplugins/host/TalvoTrackFace.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr GUID kClip = {0xC11BC11B, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

struct Mixer final : IClipMixer {
    std::map<LONG, float> values;  // by code, strip 4
    std::vector<std::string> calls;
    HRESULT GetParam(LONG kind, LONG strip, LONG code, LONG number, float* v) override {
        // Strip 4 is the track's display index, so passing the track id 7 would fail. An unset
        // code fails too, and is tested with count because operator[] would add it.
        if (kind != 0 || strip != 4 || number != 0 || !values.count(code)) return E_INVALIDARG;
        *v = values[code];
        return S_OK;
    }
    HRESULT SetParam(LONG kind, LONG strip, LONG code, LONG, float v) override {
        if (kind != 0 || strip != 4) return E_INVALIDARG;
        // to_string prints a float with six decimals, hence texts such as set 2 3.900000.
        calls.push_back("set " + std::to_string(code) + " " + std::to_string(v));
        values[code] = v;
        return S_OK;
    }
};

// One stream carries the clip: on track 7 (display index 4) named "Drums", content from sample
// 1000, 500 samples long, sample i holding 1000 + i.
struct Source final : IClipTrackSource {
    int stream = 0;
    HRESULT find = S_OK;
    bool parent = true, topology = true, available = true;
    Mixer mixer;
    bool haveMixer = true;
    int finds = 0;
    std::vector<DWORD> properties;
    BOOL HasAudioTopology() override { return topology; }
    // Writes the stream even when find holds an error, so the face has to go by the HRESULT and
    // not by the pointer.
    HRESULT FindClipStream(const GUID& id, void** out) override {
        ++finds;
        if (id != kClip) return E_ACCESSDENIED;
        *out = &stream;
        return find;
    }
    // Both outputs are filled in even when parent is false; the return value decides whether they
    // count.
    BOOL GetParentTrack(void*, LONG* id, LONG* index) override {
        *id = 7, *index = 4;
        return parent;
    }
    HRESULT GetTrackName(LONG id, std::u16string* name) override { return id == 7 ? (*name = u"Drums", S_OK) : E_FAIL; }
    IClipMixer* GetMixer() override { return haveMixer ? &mixer : nullptr; }
    LONGLONG GetClipStart(void*) override { return 1000; }
    LONGLONG GetClipLength(void*) override { return 500; }
    BOOL IsAudioAvailable(void*) override { return available; }
    // from and to are offsets within the clip, with to excluded: project sample 1100 is offset 100
    // and holds 1100.
    BOOL ReadSamples(void*, LONGLONG from, LONGLONG to, void* buffer) override {
        auto* out = static_cast<LONG*>(buffer);
        for (LONGLONG i = from; i < to; ++i) *out++ = static_cast<LONG>(1000 + i);
        return TRUE;
    }
    HRESULT SetClipProperty(void*, DWORD value) override { return properties.push_back(value), S_OK; }
};

struct Host final : IUnknown {
    // Answers any interface with itself and counts nothing, so references taken on the host need
    // no balancing.
    STDMETHOD(QueryInterface)(REFIID, void** o) override { return *o = this, S_OK; }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
};

struct Context {
    Source source;
    Host host;
    // Starts with one reference, given back in the destructor body, which runs before source and
    // host are destroyed.
    CTalvoTrackFace* c = new CTalvoTrackFace(&source, &host);
    Context() { c->SetClipId(kClip); }
    ~Context() { c->Release(); }
};

TEST(TalvoTrackFace, TrackNameIsAlwaysTerminated) {
    Context x;
    // cch includes the terminator: 6 holds Drums and its zero, 5 cuts it to Drum, and 1 leaves
    // room for the zero alone.
    for (auto [cch, expected] : {std::pair<DWORD, std::u16string>{16, u"Drums"}, {6, u"Drums"}, {5, u"Drum"}, {1, u""}}) {
        std::u16string buffer(cch + 1, u'#');
        ASSERT_EQ(x.c->GetTrackName(buffer.data(), cch), S_OK);
        EXPECT_EQ(std::u16string(buffer.c_str()), expected) << cch;
        EXPECT_EQ(buffer[cch], u'#');  // nothing past the buffer
    }
    char16_t untouched = u'#';
    EXPECT_EQ(x.c->GetTrackName(&untouched, 0), S_OK);
    EXPECT_EQ(untouched, u'#');
    x.source.parent = false;
    x.c->ForgetStream(&x.source.stream);
    char16_t name[4] = {u'x', u'x', u'x', u'x'};
    // A clip without a parent track still succeeds, with an empty name.
    ASSERT_EQ(x.c->GetTrackName(name, 4), S_OK);
    EXPECT_EQ(name[0], u'\0');
    EXPECT_EQ(x.c->GetTrackName(nullptr, 4), E_POINTER);
    x.source.topology = false;
    EXPECT_EQ(x.c->GetTrackName(name, 4), E_ACCESSDENIED);
}

TEST(TalvoTrackFace, ReadAudioReadsInsideTheClip) {
    Context x;
    std::vector<LONG> samples(600, -1);
    ASSERT_EQ(x.c->ReadAudio(1000, 500, samples.data()), S_OK);
    EXPECT_EQ(samples[0], 1000);
    EXPECT_EQ(samples[499], 1499);
    EXPECT_EQ(samples[500], -1);
    samples.assign(600, -1);
    // The clip ends at 1000 + 500 = 1500, so a read from 1100 yields 400 samples and the rest of
    // the buffer keeps -1.
    ASSERT_EQ(x.c->ReadAudio(1100, 9999, samples.data()), S_OK);  // cut to the clip's length
    EXPECT_EQ(samples[0], 1100);
    EXPECT_EQ(samples[399], 1499);
    EXPECT_EQ(samples[400], -1);
    // A start before 1000 or at the end, 1500, is refused, not clamped as the length is.
    EXPECT_EQ(x.c->ReadAudio(999, 500, samples.data()), E_INVALIDARG);
    EXPECT_EQ(x.c->ReadAudio(1500, 500, samples.data()), E_INVALIDARG);
    EXPECT_EQ(x.c->ReadAudio(1000, 500, nullptr), E_POINTER);
    x.source.available = false;
    EXPECT_EQ(x.c->ReadAudio(1000, 500, samples.data()), E_FAIL);
}

TEST(TalvoTrackFace, StripParametersAreTheTrackStripsTruncated) {
    Context x;
    x.source.mixer.values[2] = 3.9f;
    x.source.mixer.values[3] = -2.7f;
    LONG v = 0;
    ASSERT_EQ(x.c->GetStripParam2(&v), S_OK);
    EXPECT_EQ(v, 3);
    ASSERT_EQ(x.c->GetStripParam3(&v), S_OK);
    // Truncation goes towards zero: -2.7 becomes -2, where rounding down would give -3.
    EXPECT_EQ(v, -2);
    ASSERT_EQ(x.c->SetStripParam3(11), S_OK);
    EXPECT_EQ(x.source.mixer.values[3], 11.0f);
    // The clip property, then the strip refreshed with its own value.
    ASSERT_EQ(x.c->SetClipProperty(5), S_OK);
    EXPECT_EQ(x.source.properties, std::vector<DWORD>{5});
    // The refresh writes back 3.9 as stored, not the truncated 3 that GetStripParam2 reports.
    EXPECT_EQ(x.source.mixer.calls.back(), "set 2 3.900000");
    // Resolved once.
    EXPECT_EQ(x.source.finds, 1);
    // Without a parent track: S_OK and nothing read or written.
    x.source.parent = false;
    v = 42;
    EXPECT_EQ(x.c->GetStripParam2(&v), S_OK);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(x.c->SetStripParam2(1), S_OK);
    EXPECT_EQ(x.source.mixer.values[2], 3.9f);
    x.source.haveMixer = false;
    // The parent is still missing, so this shows that the mixer is checked first. The null pointer
    // below is refused even earlier.
    EXPECT_EQ(x.c->GetStripParam2(&v), E_ACCESSDENIED);
    EXPECT_EQ(x.c->GetStripParam2(nullptr), E_POINTER);
}

TEST(TalvoTrackFace, UnresolvedClipsAndLateCalls) {
    Context x;
    x.c->SetClipId(GUID_NULL);
    EXPECT_EQ(x.c->ResolveClip(), E_FAIL);
    LONG v = 0;
    char16_t name[4];
    std::vector<LONG> samples(10);
    EXPECT_EQ(x.c->GetTrackName(name, 4), E_ACCESSDENIED);
    EXPECT_EQ(x.c->GetStripParam2(&v), E_ACCESSDENIED);
    EXPECT_EQ(x.c->SetStripParam3(1), E_ACCESSDENIED);
    EXPECT_EQ(x.c->ReadAudio(1000, 5, samples.data()), E_ACCESSDENIED);
    EXPECT_EQ(x.c->SetClipProperty(1), E_ACCESSDENIED);

    x.c->SetClipId(kClip);
    x.source.find = E_UNEXPECTED;  // content not audio
    EXPECT_EQ(x.c->ResolveClip(), E_UNEXPECTED);
    // The failed lookup must not leave a usable stream behind, although Source filled one in.
    EXPECT_EQ(x.c->GetStripParam2(&v), E_ACCESSDENIED);
    x.source.find = S_OK;
    EXPECT_EQ(x.c->ResolveClip(), S_OK);
    EXPECT_FALSE(x.c->ForgetStream(nullptr));
    EXPECT_TRUE(x.c->ForgetStream(&x.source.stream));

    // The clip left its project: late calls get E_FAIL, not a vanished project.
    x.c->SetProject(nullptr, nullptr);
    EXPECT_EQ(x.c->GetStripParam2(&v), E_FAIL);
    EXPECT_EQ(x.c->SetClipProperty(1), E_FAIL);
    EXPECT_EQ(x.c->ReadAudio(1000, 5, samples.data()), E_ACCESSDENIED);
}

TEST(TalvoTrackFace, OtherFacesAndIdentityAreTheHostContexts) {
    Context x;
    void* p = nullptr;
    ASSERT_EQ(x.c->QueryInterface(IID_ITalvoTrack, &p), S_OK);
    EXPECT_EQ(p, static_cast<ITalvoTrack*>(x.c));
    // Gives back the reference that QueryInterface added. The IUnknown request below is answered
    // by the host, so there is nothing to release on the face.
    x.c->Release();
    ASSERT_EQ(x.c->QueryInterface(IID_IUnknown, &p), S_OK);
    EXPECT_EQ(p, static_cast<IUnknown*>(&x.host));
    EXPECT_EQ(x.c->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

}  // namespace

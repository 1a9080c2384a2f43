// The loop player plug-in: its interface slot by slot, its clips and pool, its saved state and
// its metronome heard through the framework's pins.
#include <cmath>
#include <functional>

#include "tests/loopdeck/clips/ClipFixtures.h"
#include "tests/loopdeck/plugin/PlayerRig.h"
#include "tests/support/RunTool.h"

using namespace playertest;

namespace {

// A clip of one slice over a block of constant audio, a quarter note long in a one-beat loop.
CBeatcell* ConstantClip(IBeatcellHost* host, float value, LONG frames) {
    // The caller owns the creation reference of the returned clip and releases it once copies or
    // references have been made. At 44100 Hz a length of 22050 frames is half a second, a quarter
    // note at 120 a minute.
    auto* clip = new CBeatcell(host, nullptr);
    CBeatcellWave* wave = CBeatcellWave::Create(2, 44100, frames);
    // The wave is interleaved stereo, so the loop covers two floats a frame and both channels hold
    // the same constant.
    for (LONG i = 0; i < 2 * frames; ++i) wave->Data()[i] = value;
    wave->WriteGuardFrame();
    auto slice = std::make_unique<CBeatcellSlice>();
    slice->Bind(wave, 0);
    slice->sampleLength = frames;
    slice->length = kFineTicksPerQuarter;
    slice->fileSlice = true;
    // Only the creation reference goes here. From now on the wave lives through the slice, so the
    // release has to come after Bind.
    wave->Release();
    // Loop and slice are both one quarter long, so the slice fills the loop and the constant runs
    // on without a gap from one pass to the next.
    clip->SetLoopLength(kFineTicksPerQuarter, BTF_FINE_TICKS);
    clip->AddSlice(std::move(slice), 0);
    clip->SetMusicalTime(true);
    return clip;
}

// Squared strength of one frequency in the left channel over frames from..to, by Goertzel's
// recurrence: s1 and s2 carry the last two filter states and the return combines them. It is not
// divided by the window length, so compare only results taken over the same window. The range
// isn't clamped; callers must keep it inside the recording.
double Goertzel(const std::vector<float>& stereo, size_t from, size_t to, double hz, double rate) {
    const double w = 2.0 * 3.14159265358979323846 * hz / rate;
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        const double s = stereo[2 * i] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
}

// Largest absolute left-channel value over frames from..to. An end past the recording is cut off
// at its size, and an empty range gives 0, so a check for silence also needs to know that
// something was rendered.
double Peak(const std::vector<float>& stereo, size_t from, size_t to) {
    double peak = 0;
    for (size_t i = from; i < to && 2 * i < stereo.size(); ++i) peak = std::max(peak, double(std::fabs(stereo[2 * i])));
    return peak;
}

}  // namespace

TEST(LoopDeckPlugIn, EachSetterStoresWhatItsGetterAnswers) {
    PlayerRig rig;
    ILoopDeck* d = rig.deck;
    // Both LONG and BOOL properties fit this one table because put and get are closures and every
    // result is widened to LONG.
    struct Case {
        const char* name;
        std::function<HRESULT()> put;
        std::function<HRESULT(LONG*)> get;
        LONG expected;
    };
    // Adapts a BOOL getter to the table's LONG form. The start value 99 matches neither 0 nor 1,
    // so a getter that returns S_OK without writing is caught.
    auto flag = [](HRESULT (ILoopDeck::*get)(BOOL*), ILoopDeck* deck) {
        return [=](LONG* out) {
            BOOL v = 99;
            const HRESULT hr = (deck->*get)(&v);
            *out = v;
            return hr;
        };
    };
    // The rows run in order on one player and some lean on earlier ones: accent tone 2 must leave
    // the 0 stored by the row before it, beat tone 5 must leave the 1 a new player starts with,
    // and the sounding row relies on the metronome being enabled and on by then.
    const Case cases[] = {
        {"click length", [&] { return d->put_ClickLength(120); }, [&](LONG* v) { return d->get_ClickLength(v); }, 120},
        {"negative click length", [&] { return d->put_ClickLength(-5); }, [&](LONG* v) { return d->get_ClickLength(v); }, 0},
        {"accent note", [&] { return d->put_AccentNote(96); }, [&](LONG* v) { return d->get_AccentNote(v); }, 96},
        {"accent velocity", [&] { return d->put_AccentVelocity(77); }, [&](LONG* v) { return d->get_AccentVelocity(v); }, 77},
        {"beat note", [&] { return d->put_BeatNote(92); }, [&](LONG* v) { return d->get_BeatNote(v); }, 92},
        {"beat velocity", [&] { return d->put_BeatVelocity(99); }, [&](LONG* v) { return d->get_BeatVelocity(v); }, 99},
        {"enabled", [&] { return d->put_MetronomeEnabled(1); }, flag(&ILoopDeck::get_MetronomeEnabled, d), 1},
        {"accent tone off", [&] { return d->put_AccentUsesTone(0); }, flag(&ILoopDeck::get_AccentUsesTone, d), 0},
        {"accent tone 2 ignored", [&] { return d->put_AccentUsesTone(2); }, flag(&ILoopDeck::get_AccentUsesTone, d), 0},
        {"beat tone 5 ignored", [&] { return d->put_BeatUsesTone(5); }, flag(&ILoopDeck::get_BeatUsesTone, d), 1},
        {"kind 1", [&] { return d->put_Kind1On(1); }, flag(&ILoopDeck::get_Kind1On, d), 1},
        {"kind 2", [&] { return d->put_Kind2On(1); }, flag(&ILoopDeck::get_Kind2On, d), 1},
        {"metronome on", [&] { return d->put_MetronomeOn(1); }, flag(&ILoopDeck::get_MetronomeOn, d), 1},
        // The transport is not running: on is not sounding.
        {"not sounding", [&] { return S_OK; }, flag(&ILoopDeck::get_MetronomeSounding, d), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.put(), S_OK) << c.name;
        LONG got = -1;
        EXPECT_EQ(c.get(&got), S_OK) << c.name;
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // The gain is a float and so stays out of the table. It is clamped to 0..2: 3.5 is stored as 2
    // and -1 as 0.
    float gain = 0;
    ASSERT_EQ(d->put_MetronomeGain(3.5f), S_OK);
    ASSERT_EQ(d->get_MetronomeGain(&gain), S_OK);
    EXPECT_EQ(gain, 2.0f);
    d->put_MetronomeGain(-1.0f);
    d->get_MetronomeGain(&gain);
    EXPECT_EQ(gain, 0.0f);
    // The setters' figures: 440 Hz is note 81; the velocities' gains.
    d->put_AccentNote(81);
    // Note 96 is 15 semitones above note 81, so its frequency is 440 x 2^(15/12) = 1046.502 Hz.
    d->put_BeatNote(96);
    EXPECT_DOUBLE_EQ(rig.player->AccentFrequency(), 440.0);
    EXPECT_NEAR(rig.player->BeatFrequency(), 1046.502, 1e-3);
    // Accent velocity 130 doubles the level, while beat velocity 0 gives a gain of exactly zero
    // and not just a small one.
    d->put_AccentVelocity(130);
    d->put_BeatVelocity(0);
    EXPECT_NEAR(rig.player->AccentGain(), 2.0f, 1e-6);
    EXPECT_EQ(rig.player->BeatGain(), 0.0f);
}

TEST(LoopDeckPlugIn, EveryGetterRefusesANullOutPointerAndTheDispatchOperationsAreAbsent) {
    PlayerRig rig;
    ILoopDeck* d = rig.deck;
    const std::pair<const char*, std::function<HRESULT()>> cases[] = {
        {"pool", [&] { return d->get_ClipPool(nullptr); }},
        {"click length", [&] { return d->get_ClickLength(nullptr); }},
        {"accent note", [&] { return d->get_AccentNote(nullptr); }},
        {"accent velocity", [&] { return d->get_AccentVelocity(nullptr); }},
        {"beat note", [&] { return d->get_BeatNote(nullptr); }},
        {"beat velocity", [&] { return d->get_BeatVelocity(nullptr); }},
        {"sounding", [&] { return d->get_MetronomeSounding(nullptr); }},
        {"gain", [&] { return d->get_MetronomeGain(nullptr); }},
        {"enabled", [&] { return d->get_MetronomeEnabled(nullptr); }},
        {"accent tone", [&] { return d->get_AccentUsesTone(nullptr); }},
        {"beat tone", [&] { return d->get_BeatUsesTone(nullptr); }},
        {"kind 1", [&] { return d->get_Kind1On(nullptr); }},
        {"kind 2", [&] { return d->get_Kind2On(nullptr); }},
        {"on", [&] { return d->get_MetronomeOn(nullptr); }},
        {"copy", [&] { DWORD k = 1; return d->CreateClipCopy("x", 1, nullptr, nullptr, &k); }},
    };
    // No pool is set on this player, and the copy row still expects E_POINTER: the null out
    // pointer is tested before the pool, whose absence would give E_FAIL.
    for (const auto& [name, call] : cases) EXPECT_EQ(call(), E_POINTER) << name;
    UINT count = 0;
    EXPECT_EQ(d->GetTypeInfoCount(&count), E_NOTIMPL);
    EXPECT_EQ(d->Invoke(0, GUID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
    // IDispatch is the ILoopDeck face.
    void* dispatch = nullptr;
    ASSERT_EQ(rig.unknown->QueryInterface(IID_IDispatch, &dispatch), S_OK);
    EXPECT_EQ(dispatch, static_cast<void*>(d));
    // QueryInterface added a reference, which is given back here so that the rig's own count stays
    // right.
    static_cast<IUnknown*>(dispatch)->Release();
}

TEST(LoopDeckPlugIn, ClipOperationsNeedAPoolAndAKey) {
    PlayerRig rig;
    ILoopDeck* d = rig.deck;
    CBeatcell* source = ConstantClip(rig.player, 0.25f, 22050);
    // A non-null value that is never dereferenced: the null check after the loop then proves that
    // the failing calls clear the out pointer.
    CBeatcell* made = reinterpret_cast<CBeatcell*>(1);
    DWORD key = 5;
    // The arguments of the three create calls are all filled in, so E_FAIL can only come from the
    // lack of a pool.
    const std::pair<const char*, std::function<HRESULT()>> withoutPool[] = {
        {"copy", [&] { return d->CreateClipCopy("a", 1, &made, source, &key); }},
        {"copy from pool", [&] { return d->CreateClipCopyFromPool("a", 1, &made, 3, &key); }},
        {"reference", [&] { return d->CreateClipReference("a", 1, &made, source, &key); }},
        {"add", [&] { return d->AddToPlayList(3); }},
        {"remove", [&] { return d->RemoveFromPlayList(3); }},
        {"add private", [&] { return d->AddPrivateClip(3); }},
        {"remove private", [&] { return d->RemovePrivateClip(3); }},
    };
    for (const auto& [name, call] : withoutPool) EXPECT_EQ(call(), E_FAIL) << name;
    EXPECT_EQ(made, nullptr);

    // Declared after the rig, so the pool is destroyed before it. That is why the test detaches it
    // with put_ClipPool(nullptr) at the end.
    CBeatcellPool pool;
    ASSERT_EQ(d->put_ClipPool(&pool), S_OK);
    CBeatcellPool* got = nullptr;
    EXPECT_EQ(d->get_ClipPool(&got), S_OK);
    EXPECT_EQ(got, &pool);
    // A null key is an invalid argument, unlike a null out pointer, which gives E_POINTER.
    EXPECT_EQ(d->CreateClipCopy("a", 1, &made, source, nullptr), E_INVALIDARG);
    // The copy is registered in the pool under the caller's key, takes the kind passed in and has
    // the player as its host. It also joins the play list at once, with no call to AddToPlayList.
    ASSERT_EQ(d->CreateClipCopy("loop", 1, &made, source, &key), S_OK);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetKey(), 5u);
    EXPECT_STREQ(made->GetName(), "loop");
    EXPECT_EQ(made->GetKind(), 1);
    EXPECT_TRUE(made->GetLooping());
    EXPECT_EQ(made->GetHost(), static_cast<IBeatcellHost*>(rig.player));
    EXPECT_EQ(rig.player->PlayListSize(), 1u);
    // The same key again is the pool's refusal.
    EXPECT_EQ(d->CreateClipCopy("loop", 1, &made, source, &key), E_INVALIDARG);
    DWORD refKey = 6;
    CBeatcell* ref = nullptr;
    ASSERT_EQ(d->CreateClipReference("ref", 2, &ref, source, &refKey), S_OK);
    EXPECT_TRUE(ref->IsReference());
    // Creating the reference already put key 6 in the play list, so adding it again changes
    // nothing and says S_FALSE. Key 77 is unknown to the pool: adding it is an error, but removing
    // it is only S_FALSE.
    EXPECT_EQ(d->AddToPlayList(6), S_FALSE);
    EXPECT_EQ(d->AddToPlayList(77), E_FAIL);
    EXPECT_EQ(d->RemoveFromPlayList(77), S_FALSE);
    // The copies the player made go when they leave its play list.
    EXPECT_EQ(d->RemoveFromPlayList(5), S_OK);
    EXPECT_EQ(pool.Find(5), nullptr);
    EXPECT_EQ(d->RemoveFromPlayList(6), S_OK);
    EXPECT_EQ(pool.Count(), 0u);
    d->put_ClipPool(nullptr);
    source->Release();
}

TEST(LoopDeckPlugIn, AClipAddedTwiceIsHeldOnceAndPrivateClipsShareTheirGain) {
    PlayerRig rig;
    ILoopDeck* d = rig.deck;
    CBeatcellPool pool;
    CBeatcell* source = ConstantClip(nullptr, 0.25f, 22050);
    // The pool makes its own copy for each key, so the source can be released straight after the
    // loop.
    for (DWORD key : {1u, 2u, 3u}) ASSERT_EQ(pool.RegisterCopy("c", source, &key, nullptr), S_OK);
    source->Release();
    ASSERT_EQ(d->put_ClipPool(&pool), S_OK);
    CBeatcell* one = pool.Find(1);
    EXPECT_EQ(d->AddToPlayList(1), S_OK);
    EXPECT_EQ(d->AddToPlayList(1), S_FALSE);
    // One reference more than the pool's: the release of both leaves the clip at its last.
    one->AddRef();
    // Release returns the count that is left: one for the pool and one for the play list. Had the
    // second add taken another reference, this would be 3.
    EXPECT_EQ(one->Release(), 2u);
    // This clip was registered by the host and not made by the player, so leaving the play list
    // drops only the player's reference and the pool keeps the clip with a count of 1.
    EXPECT_EQ(d->RemoveFromPlayList(1), S_OK);
    one->AddRef();
    EXPECT_EQ(one->Release(), 1u);

    // Private clips are the player's own copies, outside any pool, yet they are still known by the
    // key of the clip they came from: that is how the second add of key 2 is recognised.
    for (DWORD key : {1u, 2u, 3u}) EXPECT_EQ(d->AddPrivateClip(key), S_OK);
    EXPECT_EQ(d->AddPrivateClip(2), S_FALSE);
    ASSERT_EQ(rig.player->PrivateClipCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Adding the third clip rescales the two before it as well, so each ends at 1 / sqrt(3) =
        // 0.577.
        EXPECT_NEAR(rig.player->PrivateClip(i)->GetGain(), 1.0 / std::sqrt(3.0), 1e-6);
        EXPECT_EQ(rig.player->PrivateClip(i)->GetKind(), 2);
        EXPECT_EQ(rig.player->PrivateClip(i)->GetPool(), nullptr);
    }
    EXPECT_EQ(d->RemovePrivateClip(2), S_OK);
    EXPECT_EQ(d->RemovePrivateClip(2), S_FALSE);
    ASSERT_EQ(rig.player->PrivateClipCount(), 2u);
    // Removing a clip doesn't rescale the others: the two left stay at 0.577 and don't rise to 1 /
    // sqrt(2) = 0.707.
    for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(rig.player->PrivateClip(i)->GetGain(), 1.0 / std::sqrt(3.0), 1e-6);
    EXPECT_EQ(d->ClearPrivateClips(), S_OK);
    EXPECT_EQ(rig.player->PrivateClipCount(), 0u);
    d->put_ClipPool(nullptr);
}

// The rule for a pool the host lets go under the player: the pool tells the player first, which
// drops its play list and then plays as without a pool.
TEST(LoopDeckPlugIn, APoolReleasedUnderThePlayerLeavesItPlayingWithoutOne) {
    PlayerRig rig;
    ILoopDeck* d = rig.deck;
    ASSERT_EQ(rig.Start(), S_OK);
    {
        // The pool lives only in this block, so its destructor runs while the player is streaming
        // and still set to it. No put_ClipPool(nullptr) comes first, on purpose.
        CBeatcellPool pool;
        CBeatcell* source = ConstantClip(nullptr, 0.25f, 22050);
        DWORD a = 1, b = 2;
        ASSERT_EQ(pool.RegisterCopy("c", source, &a, nullptr), S_OK);
        source->Release();
        ASSERT_EQ(d->put_ClipPool(&pool), S_OK);
        CBeatcell* made = nullptr;
        ASSERT_EQ(d->CreateClipCopyFromPool("d", 1, &made, 1, &b), S_OK);
        ASSERT_EQ(d->AddToPlayList(1), S_OK);
        ASSERT_EQ(d->AddPrivateClip(1), S_OK);
        // The copy was made as kind 1 and private clips get kind 2, so both kinds are switched on
        // before the output is measured.
        d->put_Kind1On(1);
        d->put_Kind2On(1);
        ASSERT_EQ(rig.Push(4), S_OK);
        // One clip at full gain gives 0.25, so a peak over 0.2 shows that at least one is heard.
        EXPECT_GT(Peak(rig.sink->values, 0, rig.sink->values.size() / 2), 0.2);
    }
    // Starts non-null so that the null checked below must have been written by the getter.
    CBeatcellPool* pool = reinterpret_cast<CBeatcellPool*>(1);
    EXPECT_EQ(d->get_ClipPool(&pool), S_OK);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(rig.player->PlayListSize(), 0u);
    EXPECT_EQ(d->AddToPlayList(1), E_FAIL);
    // The private copy is the player's own and plays on.
    rig.sink->values.clear();
    ASSERT_EQ(rig.Push(4), S_OK);
    EXPECT_GT(Peak(rig.sink->values, 0, rig.sink->values.size() / 2), 0.1);
}

TEST(LoopDeckPlugIn, TheSavedStateIsTheHeaderAndTwelveBytesAndLoadsAlike) {
    PlayerRig rig;
    IPersistStream* persist = nullptr;
    ASSERT_EQ(rig.unknown->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
    // Saves to a stream in global memory and returns its bytes. The stream owns the block and
    // frees it on release, so the copy is made before that. The size comes from seeking to the
    // end, since the block itself may be larger than what was written. A lambda that returns a
    // value can't use ASSERT, hence EXPECT.
    auto save = [](IPersistStream* p) {
        IStream* stream = nullptr;
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        EXPECT_EQ(p->Save(stream, TRUE), S_OK);
        HGLOBAL block = nullptr;
        GetHGlobalFromStream(stream, &block);
        ULARGE_INTEGER size{};
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_END, &size);
        std::vector<BYTE> out(size_t(size.QuadPart));
        std::memcpy(out.data(), GlobalLock(block), out.size());
        GlobalUnlock(block);
        stream->Release();
        return out;
    };
    // Passing TRUE hands the block to the stream, so there is no GlobalFree here. A new stream
    // starts at position 0, where the header is.
    auto load = [](IPersistStream* p, const std::vector<BYTE>& bytes) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
        IStream* stream = nullptr;
        CreateStreamOnHGlobal(block, TRUE, &stream);
        const HRESULT hr = p->Load(stream);
        stream->Release();
        return hr;
    };
    const std::vector<BYTE> first = save(persist);
    ASSERT_EQ(first.size(), 24u + 12u);
    const BYTE tail[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(first.data() + 24, tail, 12), 0);
    ULARGE_INTEGER most{};
    ASSERT_EQ(persist->GetSizeMax(&most), S_OK);
    // The size announced is exactly the 24 + 12 bytes that Save writes, not a looser upper bound.
    EXPECT_EQ(most.QuadPart, 36u);
    EXPECT_EQ(load(persist, first), S_OK);
    // Saving again after a load gives identical bytes, so the comparison after the refused loads
    // can use the first save as its reference.
    EXPECT_EQ(save(persist), first);

    struct Case {
        const char* name;
        std::vector<BYTE> state;
    };
    // Each state goes behind the 24 header bytes of a good save, so it is the part after the
    // header that gets refused. The rows cover a wrong count, data that ends too early and an
    // unknown parameter.
    const Case refused[] = {
        {"count without end", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"two pairs", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"short pair", {1, 0, 0, 0, 0, 0}},
        {"short count", {1, 0}},
        {"no such parameter", {1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : refused) {
        std::vector<BYTE> bytes(first.begin(), first.begin() + 24);
        bytes.insert(bytes.end(), c.state.begin(), c.state.end());
        EXPECT_TRUE(FAILED(load(persist, bytes))) << c.name;
    }
    // None of the refused loads may leave a trace: the player still saves what it saved at first.
    EXPECT_EQ(save(persist), first);
    persist->Release();
}

TEST(LoopDeckPlugIn, FormatsAndTheScratchBuffer) {
    PlayerRig rig;
    // Only the format tag is changed from the accepted float format, so the refusals below come
    // from the tag and not from the rate, channels or block size.
    WAVEFORMATEX pcm = BeatcellFloatFormat(2, 44100);
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    const WAVEFORMATEX flt = BeatcellFloatFormat(2, 44100);
    EXPECT_EQ(rig.player->CheckInputFormat(&flt), S_OK);
    EXPECT_EQ(rig.player->CheckOutputFormat(&pcm), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(rig.player->CheckTransform(&flt, &pcm), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(rig.player->CheckTransform(&flt, &flt), S_OK);
    // Both ends of the range, 1 and 67200, are accepted. The order matters: 67201 follows an
    // accepted length and must leave no scratch buffer, so a refused length also drops the buffer
    // held before.
    const std::pair<LONG, HRESULT> lengths[] = {{0, E_INVALIDARG}, {1, S_OK}, {67200, S_OK}, {67201, E_INVALIDARG}};
    for (const auto& [length, expected] : lengths) {
        EXPECT_EQ(rig.player->SetMaxBufferLength(length), expected) << length;
        EXPECT_EQ(rig.player->HasScratch(), expected == S_OK) << length;
    }
}

// 4/4 at 120 quarter notes a minute, 44100 Hz: a beat every 22050 frames. Click length 60 ticks
// is 31.25 ms (1378 frames), then a 10 ms release.
TEST(LoopDeckPlugIn, TheToneMetronomeClicksTheAccentOnTheDownbeatAndTheBeatOnTheOthers) {
    PlayerRig rig;
    ILoopDeck* d = rig.deck;
    // The tone choices are left alone because a new player clicks with tones. Velocity 100 for the
    // accent and 110 for the beat each give a gain of 1, as the levels in the sample test further
    // down bear out.
    d->put_MetronomeEnabled(1);
    d->put_MetronomeGain(1.0f);
    d->put_AccentNote(81);     // 440 Hz
    d->put_AccentVelocity(100);
    d->put_BeatNote(96);       // 1046.5 Hz
    d->put_BeatVelocity(110);
    d->put_ClickLength(60);
    d->put_MetronomeOn(1);
    ASSERT_EQ(rig.Start(), S_OK);
    // On and enabled were set earlier, but it is the running transport that makes this TRUE; the
    // setter test gets 0 for the same switches without it.
    BOOL sounding = FALSE;
    d->get_MetronomeSounding(&sounding);
    EXPECT_TRUE(sounding);
    ASSERT_EQ(rig.Push(200), S_OK);  // two seconds: one measure
    const std::vector<float>& v = rig.sink->values;
    // Fixes the length at 200 x 441 frames of stereo, so the windows below stay inside the
    // recording.
    ASSERT_EQ(v.size(), 2u * 88200);
    for (int beat = 0; beat < 4; ++beat) {
        const size_t at = size_t(beat) * 22050;
        // The window starts 10 frames into the click and ends before its 1378 frames are over,
        // which leaves out the release. Its 1290 frames hold about 13 periods of 440 Hz and 31 of
        // 1046.5 Hz, enough to tell the two apart by a wide margin.
        const double hi = Goertzel(v, at + 10, at + 1300, 1046.5, 44100), lo = Goertzel(v, at + 10, at + 1300, 440, 44100);
        if (beat == 0) EXPECT_GT(lo, 50 * hi) << beat;
        else EXPECT_GT(hi, 50 * lo) << beat;
        EXPECT_GT(Peak(v, at, at + 1378), 0.9) << beat;
        // Released 10 ms (441 frames) after the window, silent until the next beat.
        EXPECT_EQ(Peak(v, at + 1378 + 460, at + 22050 - 5), 0.0) << beat;
    }
    // Both channels carry the click.
    for (size_t i = 0; i < 1378; ++i) ASSERT_EQ(v[2 * i], v[2 * i + 1]);
    // Silent with the transport stopped.
    rig.filter->OnPlayStop(0);
    // The reference v still names this vector, so after the clear it shows only what is pushed
    // from here on.
    rig.sink->values.clear();
    // 60 buffers are 26460 frames, longer than the 22050 of a beat, so a metronome that was still
    // running would have clicked in them.
    ASSERT_EQ(rig.Push(60), S_OK);
    EXPECT_EQ(Peak(v, 0, v.size() / 2), 0.0);
}

// 3/4, then 4/4 from tick 2880 (1.5 s, frame 66150, inside a buffer of 500 frames): the measure
// starts again at the change, so the accent sounds there and a beat click three beats before.
TEST(LoopDeckPlugIn, AMeterChangeInsideABufferStartsAMeasureAtTheChange) {
    // Frame 66150 lies 150 frames into its buffer, as 132 x 500 = 66000, so the change can't be
    // handled at a buffer's edge.
    PlayerRig rig(2, 44100, 500, MeterHost(3, 2, 2880, 4));
    ILoopDeck* d = rig.deck;
    d->put_MetronomeEnabled(1);
    d->put_MetronomeGain(1.0f);
    d->put_AccentNote(81);
    d->put_AccentVelocity(100);
    d->put_BeatNote(96);
    d->put_BeatVelocity(110);
    d->put_ClickLength(60);
    d->put_MetronomeOn(1);
    ASSERT_EQ(rig.Start(), S_OK);
    // 300 x 500 = 150000 frames end before beat 7 at frame 154350, so only beats 0 to 6 can be
    // checked.
    ASSERT_EQ(rig.Push(300), S_OK);  // 3.4 s
    const std::vector<float>& v = rig.sink->values;
    // Accents at beats 0, 3 (the change) and 7; beats between.
    for (int beat = 0; beat < 7; ++beat) {
        const size_t at = size_t(beat) * 22050;
        // Beats 4 and 6 are the telling ones: 4/4 counted from the start would put an accent on
        // beat 4, and 3/4 running on would put one on beat 6.
        const bool accent = beat == 0 || beat == 3;
        const double hi = Goertzel(v, at + 10, at + 1300, 1046.5, 44100), lo = Goertzel(v, at + 10, at + 1300, 440, 44100);
        if (accent) EXPECT_GT(lo, 50 * hi) << beat;
        else EXPECT_GT(hi, 50 * lo) << beat;
        // For beat 6 this range reaches past the recording, and Peak stops at its end.
        EXPECT_EQ(Peak(v, at + 1378 + 460, at + 22050 - 5), 0.0) << beat;
    }
}

TEST(LoopDeckPlugIn, AMonoOutputGetsTheClickAndTheInputOnceAFrame) {
    PlayerRig rig(1, 44100, 441);
    ILoopDeck* d = rig.deck;
    d->put_MetronomeEnabled(1);
    d->put_MetronomeGain(1.0f);
    d->put_AccentNote(81);
    d->put_AccentVelocity(100);
    d->put_ClickLength(60);
    d->put_MetronomeOn(1);
    ASSERT_EQ(rig.Start(), S_OK);
    ASSERT_EQ(rig.Push(10, 0.125f), S_OK);
    const std::vector<float>& v = rig.sink->values;
    // One value a frame: 10 x 441 = 4410. From here on the index is the frame itself, not twice
    // the frame as in the stereo tests.
    ASSERT_EQ(v.size(), 4410u);
    // The input passes through; past the click and its release only it is left.
    for (size_t i = 2000; i < 4410; ++i) ASSERT_EQ(v[i], 0.125f) << i;
    double peak = 0;
    for (size_t i = 0; i < 1378; ++i) peak = std::max(peak, double(v[i]));
    // The click alone peaks at about 1, so a value above 1 shows that the 0.125 input is added to
    // it and not replaced by it.
    EXPECT_GT(peak, 1.0);
}

TEST(LoopDeckPlugIn, SampleClicksLoadAtTheOutputRateAndFailuresSayWhy) {
    PlayerRig rig;
    ILoopDeck* d = rig.deck;
    LONG detail = -1;
    EXPECT_EQ(d->LoadAccentSample("First", "", &detail), E_INVALIDARG);
    EXPECT_TRUE(FAILED(d->LoadBeatSample("Other", "/nonexistent/click.wav", &detail)));
    // Not connected: the output becomes float stereo at 44100 Hz and the sample is loaded so.
    const std::string path = ::testing::TempDir() + "loopdeck_click.wav";
    std::vector<BYTE> wav = cliptest::Riff({{"fmt ", cliptest::FmtBody({})}, {"data", cliptest::Pcm16(std::vector<int>(2205, 8000))}});
    ASSERT_TRUE(wavetest::WriteBytes(path, wav));
    ASSERT_EQ(d->LoadBeatSample("Other", path.c_str(), &detail), S_OK);
    // A successful load reports detail 0, even after failed ones with the same variable.
    EXPECT_EQ(detail, 0);
    const WAVEFORMATEX& out = rig.player->StoredOutputFormat();
    EXPECT_EQ(out.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(out.nChannels, 2);
    EXPECT_EQ(out.nSamplesPerSec, 44100u);
    // Follows from the fields around it: 2 channels x 4 bytes = 8 bytes a frame, times 44100
    // frames = 352800.
    EXPECT_EQ(out.nAvgBytesPerSec, 352800u);
    EXPECT_EQ(out.nBlockAlign, 8);
    // The beat clip holds 99 slices against the accent clip's one. After a load, with no transport
    // running, every one of them sits at the parked start.
    ASSERT_EQ(rig.player->BeatClip()->SliceCount(), 99u);
    for (size_t k = 0; k < 99; ++k) EXPECT_EQ(rig.player->BeatClip()->Slice(k)->start, loopdeck::CLoopDeck::kParkedStart);
    ASSERT_EQ(d->LoadAccentSample("First", path.c_str(), &detail), S_OK);
    EXPECT_EQ(rig.player->AccentClip()->SliceCount(), 1u);
    // Gain = metronome gain x velocity gain, again when the metronome gain changes.
    d->put_AccentVelocity(130);
    // Set after the sample was loaded, so the clip's gain has to be worked out again: 0.5 x 2 for
    // velocity 130 = 1.
    d->put_MetronomeGain(0.5f);
    EXPECT_NEAR(rig.player->AccentClip()->GetGain(), 1.0f, 1e-6);
    std::remove(path.c_str());
}

TEST(LoopDeckPlugIn, SampleClicksSoundOnTheirBeats) {
    PlayerRig rig;
    ILoopDeck* d = rig.deck;
    const std::string hi = ::testing::TempDir() + "loopdeck_hi.wav", lo = ::testing::TempDir() + "loopdeck_lo.wav";
    // Constant levels tell the clips apart without any frequency analysis: 16384 / 32768 = 0.5 for
    // the accent and -8192 / 32768 = -0.25 for the beat. Each lasts 441 frames.
    ASSERT_TRUE(wavetest::WriteBytes(hi, cliptest::Riff({{"fmt ", cliptest::FmtBody({})}, {"data", cliptest::Pcm16(std::vector<int>(441, 16384))}})));
    ASSERT_TRUE(wavetest::WriteBytes(lo, cliptest::Riff({{"fmt ", cliptest::FmtBody({})}, {"data", cliptest::Pcm16(std::vector<int>(441, -8192))}})));
    d->put_MetronomeEnabled(1);
    d->put_MetronomeGain(1.0f);
    d->put_AccentVelocity(100);
    d->put_BeatVelocity(110);
    // Tones are what a new player uses, so both must be turned off for the samples to be heard.
    d->put_AccentUsesTone(0);
    d->put_BeatUsesTone(0);
    LONG detail = 0;
    ASSERT_EQ(d->LoadAccentSample("First", hi.c_str(), &detail), S_OK);
    ASSERT_EQ(d->LoadBeatSample("Other", lo.c_str(), &detail), S_OK);
    d->put_MetronomeOn(1);
    ASSERT_EQ(rig.Start(), S_OK);
    ASSERT_EQ(rig.Push(200), S_OK);
    const std::vector<float>& v = rig.sink->values;
    ASSERT_EQ(v.size(), 2u * 88200);
    // Index 2 x 100 is the left side of frame 100, well inside the 441 frames of the click.
    EXPECT_NEAR(v[2 * 100], 0.5, 1e-3);
    for (int beat = 1; beat < 4; ++beat) EXPECT_NEAR(v[2 * (size_t(beat) * 22050 + 100)], -0.25, 1e-3) << beat;
    // The accent sample is over at frame 441 and the next beat is at 22050, so this stretch must
    // be exactly silent: no loop and no stray slice.
    EXPECT_EQ(Peak(v, 1000, 22000), 0.0);
    std::remove(hi.c_str());
    std::remove(lo.c_str());
}

// The test host plays two bars of 4/4 at 120: sox reads 4.0 s of stereo float, the clicks start
// every 0.5 s, and sox's own frequency estimate hears 440 Hz on the downbeats and 1046.5 Hz on
// the other beats.
TEST(LoopDeckPlugInHost, TwoBarsAtOneHundredTwentyAsSoxHearsThem) {
    TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed");
    const std::string out = ::testing::TempDir() + "loopdeck_host_out.wav";
    ASSERT_TRUE(talvotest::RunTool("'" TALVO_LOOPDECK_HOST "' --tempo 120 --meter 4/4 --bars 2 --accent-tone 81 --beat-tone 96 "
                        "--click 60 '" + out + "'").Ok());
    // Two bars of four beats at half a second each: the recording ends with the last beat, with
    // nothing added for a release.
    EXPECT_EQ(talvotest::RunTool("soxi -D '" + out + "'").out, "4.000000\n");
    EXPECT_EQ(talvotest::RunTool("soxi -c '" + out + "'").out, "2\n");
    EXPECT_EQ(talvotest::RunTool("soxi -e '" + out + "'").out, "Floating Point PCM\n");
    // Onsets: a sample above 0.05 after at least 0.1 s without one.
    const std::vector<std::string> lines = talvotest::SplitLines(talvotest::RunTool("sox '" + out + "' -t dat -").out);
    std::vector<double> onsets;
    // A negative time means nothing loud has been heard yet, so a click at time 0 counts as an
    // onset.
    double lastLoud = -1.0;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == ';') continue;
        double t = 0, left = 0, right = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &t, &left, &right) != 3) continue;
        if (std::fabs(left) < 0.05) continue;
        // A sine dips under 0.05 around each zero crossing, but only for a fraction of a
        // millisecond. The 0.1 s gap bridges those dips and is still far shorter than the quiet of
        // over 0.4 s between clicks.
        if (lastLoud < 0 || t - lastLoud > 0.1) onsets.push_back(t);
        lastLoud = t;
    }
    ASSERT_EQ(onsets.size(), 8u);
    for (size_t k = 0; k < onsets.size(); ++k) EXPECT_NEAR(onsets[k], 0.5 * double(k), 0.001) << k;
    // Measures 30 ms of the left channel, just less than the 31.25 ms the tone is held, so neither
    // release nor silence pulls the estimate down. sox prints its statistics on the error stream,
    // hence the redirection.
    auto frequency = [&](double at) {
        const std::string stat = talvotest::RunTool("sox '" + out + "' -n remix 1 trim " + std::to_string(at) + " 0.03 stat 2>&1").out;
        const size_t p = stat.find("Rough   frequency:");
        // The label is 18 characters long, so the number is read from just behind its colon. If
        // the label isn't found the result is 0, which fails the comparison.
        return p == std::string::npos ? 0.0 : std::atof(stat.c_str() + p + 18);
    };
    for (int beat = 0; beat < 8; ++beat) {
        const double expected = beat % 4 == 0 ? 440.0 : 1046.5;
        // Three percent is about 13 Hz at 440 and 31 Hz at 1046.5: room for a rough estimate, yet
        // far too little to take one tone for the other.
        EXPECT_NEAR(frequency(0.5 * beat), expected, 0.03 * expected) << beat;
    }
    std::remove(out.c_str());
}

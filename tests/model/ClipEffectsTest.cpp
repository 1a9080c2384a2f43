// A clip's own effects: made for its content stream through the effects layer, shared or copied
// by duplicates, suspended, rendered through the bin's render filter, and saved and loaded as the
// bin's child object.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/PtrToPtrDict.h"
#include "model/ClipObject.h"
#include "tests/model/ClipOfStream.h"
#include "model/SeqEffectsBin.h"
#include "model/TalvoTrackContext.h"
#include "tests/model/AudioSlices.h"
#include "tests/model/FakeClipEffects.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/PersistBytes.h"

namespace clipfx {
namespace {

using namespace persistbytes;


CEvent Note(LONG ticks) {
    CEvent e(EventKind::NOTE, 60, 100);
    e.SetTicks(ticks);
    return e;
}

ProjectServices WithEngine(FakeClipEngine* engine) {
    ProjectServices s;
    s.clipEffects = engine;
    return s;
}

// A project whose effects layer is the fake engine, with an audio clip named "Lead" on track "Bass".
struct EffectsProject {
    EffectsProject() {
        p.track.SetName(u"Bass");
        audio = p.NewClip();
        AppendAudioSlices(audio, {100});
        audio->SetName(u"Lead");
    }
    CClip* Clip() const { return ClipOfStream(audio); }
    FakeBinNode* Bin(size_t i = 0) const { return engine.bins.at(i).get(); }
    FakeClipEngine engine;
    FakeClipProject p{WithEngine(&engine)};
    CStream* audio = nullptr;
};

// The copy's effects are a chain of its own holding the one plug-in of the project's first bin
// (class 7, state "ABC") with its state.
::testing::AssertionResult HoldsOwnCopyOfTheGain(CClip* copy, const EffectsProject& f) {
    FakeChain* own = copy->GetEffects() ? static_cast<FakeChain*>(copy->GetEffects()->GetChain()) : nullptr;
    if (!own || own == &f.Bin()->chain) return ::testing::AssertionFailure() << "no chain of its own";
    if (own->GetCount() != 1) return ::testing::AssertionFailure() << own->GetCount() << " plug-ins";
    if (own->entries[0].plugIn->state != "ABC") return ::testing::AssertionFailure() << own->entries[0].plugIn->state;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ClipEffects, AudioEffectsAreMadeForTheContentStreamAndLeaveWithItsLastStream) {
    EffectsProject f;
    CClip* clip = f.Clip();
    EXPECT_EQ(clip->GetEffectsKind(), 0);
    ASSERT_EQ(clip->CreateEffects(), S_OK);
    EXPECT_EQ(clip->CreateEffects(), S_FALSE);
    EXPECT_EQ(clip->GetEffectsKind(), 1);
    FakeBinNode* bin = f.Bin();
    EXPECT_EQ(clip->GetAudioEffectsBin(), bin);
    EXPECT_EQ(clip->GetEffectsChain(), &bin->chain);
    EXPECT_EQ(bin->inputs, 1u);
    EXPECT_EQ(bin->outputs, 1u);
    EXPECT_EQ(bin->inChannels, 2u);  // the clip's audio is stereo
    EXPECT_EQ(bin->outChannels, 2u);
    EXPECT_EQ(static_cast<LONG>(bin->rate), f.p.conv.GetSampleRate());
    EXPECT_EQ(NarrowText(bin->name), "Lead");
    CTalvoTrackContext* context = nullptr;
    ASSERT_EQ(clip->GetEffects()->GetTrackContext(&context), S_OK);
    EXPECT_EQ(context->GetProject(), &f.p.seq);
    CString name;
    ASSERT_EQ(clip->GetDisplayName(&name), S_OK);
    EXPECT_EQ(NarrowText(name), "0: Bass: Lead");

    // The last stream leaving lets the effects go: the owned bin leaves the graph.
    CStream::Destroy(f.audio);
    EXPECT_EQ(f.engine.deletedBins, 1);
    EXPECT_EQ(f.engine.LiveBins(), 0);
}

TEST(ClipEffects, MidiEffectsAndRefusedCreations) {
    EffectsProject f;
    CStream* midi = f.p.NewClip();
    ASSERT_TRUE(midi->AppendEvent(Note(0)));
    midi->SetName(u"Keys");
    CClip* clip = ClipOfStream(midi);
    ASSERT_EQ(clip->CreateEffects(), S_OK);
    EXPECT_EQ(clip->GetEffectsKind(), 2);
    ASSERT_EQ(f.engine.midi.size(), 1u);
    FakeMidiChain* chain = f.engine.midi[0].get();
    EXPECT_EQ(chain->container.Data1, 0x6fa5c1ccu);
    EXPECT_EQ(static_cast<DWORD>(chain->number), 0x80000000u);
    EXPECT_EQ(NarrowText(chain->name), "Keys");
    CTalvoTrackContext* context = nullptr;
    EXPECT_EQ(clip->GetEffects()->GetTrackContext(&context), E_FAIL);  // MIDI effects have none
    EXPECT_EQ(clip->GetEffects()->SetRenderFlags(0x01), S_FALSE);

    // An empty stream takes no effects; a failed bin leaves the graph and is the engine's error.
    EXPECT_EQ(ClipOfStream(f.p.NewClip())->CreateEffects(), E_FAIL);
    f.engine.failChain = true;
    CClip* audio = f.Clip();
    EXPECT_EQ(audio->CreateEffects(), E_ACCESSDENIED);
    EXPECT_EQ(audio->GetEffectsKind(), 0);
    EXPECT_EQ(f.engine.lastError, E_ACCESSDENIED);
    EXPECT_EQ(f.engine.LiveBins(), 0);
    // Without an effects layer the project answers that it has none.
    FakeClipProject bare;
    CStream* s = bare.NewClip();
    AppendAudioSlices(s, {10});
    EXPECT_EQ(ClipOfStream(s)->CreateEffects(), E_NOTIMPL);
    EXPECT_EQ(ClipOfStream(s)->SetEffectsActive(TRUE), E_NOTIMPL);
    EXPECT_FALSE(ClipOfStream(s)->GetEffectsActive());
}

TEST(ClipEffects, RenderFlagsAreTranslatedForAClipRenderBinWithAnOwner) {
    EffectsProject f;
    FakeFilter filter;
    f.engine.filterForNewBins = &filter;
    CClip* clip = f.Clip();
    ASSERT_EQ(clip->CreateEffects(), S_OK);
    CSeqEffectsBin* fx = clip->GetEffects();
    EXPECT_EQ(fx->SetRenderFlags(0x06), S_FALSE);  // no owner yet
    ASSERT_EQ(clip->SetEffectsActive(TRUE), S_OK);
    const struct {
        DWORD request;
        HRESULT hr;
        const char* sent;
    } table[] = {
        {0x20, E_INVALIDARG, nullptr}, {0x06, S_OK, "flags 12"}, {0x01, S_OK, "flags 1"},
        {0x18, S_OK, "flags 96"},      {0x3F, S_OK, "flags 109"},
    };
    for (const auto& k : table) {
        SCOPED_TRACE(k.request);
        filter.calls.clear();
        EXPECT_EQ(fx->SetRenderFlags(k.request), k.hr);
        if (k.sent) EXPECT_EQ(filter.calls, std::vector<std::string>{k.sent});
        else EXPECT_TRUE(filter.calls.empty());
    }
    f.Bin()->clipRender = FALSE;
    EXPECT_EQ(fx->SetRenderFlags(0x06), S_FALSE);
}

TEST(ClipEffects, PlugInsAreCopiedWithTheirStateAndFailuresAreReported) {
    EffectsProject f;
    CClip* clip = f.Clip();
    ASSERT_EQ(clip->CreateEffects(), S_OK);
    FakeChain& source = f.Bin(0)->chain;
    source.Add(1, "ABC");
    source.Add(2, "DEFG");
    source.bypassed = TRUE;
    CSeqEffectsBin* to = nullptr;
    ASSERT_EQ(CSeqEffectsBin::CreateAudio(&f.p.seq, u"copy", &to), S_OK);
    FakeChain& copy = f.Bin(1)->chain;
    ASSERT_EQ(clip->GetEffects()->CopyFrom(to, TRUE), S_OK);
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.entries[0].plugIn->state, "ABC");
    EXPECT_EQ(copy.entries[0].plugIn->toldSize, 3u);  // told the size before the load
    EXPECT_EQ(copy.entries[1].plugIn->state, "DEFG");
    EXPECT_EQ(copy.entries[1].info.classId.Data1, 2u);
    EXPECT_EQ(copy.entries[0].info.instanceId.Data1, 0xABCDu);  // the identity map knew the first
    EXPECT_NE(copy.entries[1].info.instanceId.Data1, source.entries[1].info.instanceId.Data1);
    EXPECT_TRUE(copy.bypassed);
    // A chain that holds plug-ins is left alone.
    EXPECT_EQ(clip->GetEffects()->CopyTo(to, 0), E_ACCESSDENIED);
    EXPECT_EQ(clip->GetEffects()->CopyFrom(to, FALSE), S_OK);
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(clip->GetEffects()->CopyTo(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(clip->GetEffects()->CopyPlugIn(nullptr, 0, 0, FALSE), E_POINTER);
    EXPECT_EQ(f.engine.lastError, E_POINTER);
    to->Release();

    // A plug-in that refuses its state stays, fresh, and the copy says it failed.
    CSeqEffectsBin* third = nullptr;
    ASSERT_EQ(CSeqEffectsBin::CreateAudio(&f.p.seq, u"third", &third), S_OK);
    f.Bin(2)->chain.failNextLoad = true;
    EXPECT_EQ(clip->GetEffects()->CopyFrom(third, FALSE), E_FAIL);
    ASSERT_EQ(f.Bin(2)->chain.GetCount(), 2);
    EXPECT_EQ(f.Bin(2)->chain.entries[0].plugIn->state, "");
    EXPECT_EQ(f.Bin(2)->chain.entries[1].plugIn->state, "DEFG");
    third->Release();
    EXPECT_EQ(f.engine.deletedBins, 2);
}

// A plug-in that keeps no state is copied all the same: there is nothing to carry over.
TEST(ClipEffects, APlugInWithoutStateIsCopiedAsItIs) {
    EffectsProject f;
    CClip* clip = f.Clip();
    ASSERT_EQ(clip->CreateEffects(), S_OK);
    f.Bin(0)->chain.Add(3, "")->stateless = true;
    CSeqEffectsBin* to = nullptr;
    ASSERT_EQ(CSeqEffectsBin::CreateAudio(&f.p.seq, u"copy", &to), S_OK);
    EXPECT_EQ(clip->GetEffects()->CopyFrom(to, FALSE), S_OK);
    ASSERT_EQ(f.Bin(1)->chain.GetCount(), 1);
    EXPECT_EQ(f.Bin(1)->chain.entries[0].info.classId.Data1, 3u);
    to->Release();
}

TEST(ClipEffects, ActiveEffectsSuspendAndRenderThroughTheFilter) {
    EffectsProject f;
    FakeFilter filter;
    f.engine.filterForNewBins = &filter;
    CClip* clip = f.Clip();
    clip->SetSampleRange(0, 100);
    EXPECT_EQ(clip->PrepareEffectsRender(5, 9, TRUE), S_FALSE);  // not active
    EXPECT_EQ(clip->RenderEffects(TRUE), E_UNEXPECTED);
    IUnknown* out = nullptr;
    EXPECT_EQ(clip->GetEffectsFilter(&out), E_FAIL);

    ASSERT_EQ(clip->SetEffectsActive(TRUE), S_OK);
    GUID id{};
    clip->GetId(&id);
    CTalvoTrackContext* context = clip->GetEffects()->GetTrackContext();
    EXPECT_TRUE(context->GetOwner() == id);
    EXPECT_EQ(f.engine.routesRefreshed, 1);
    EXPECT_EQ(clip->SetFades(10, 10), S_FALSE);  // fades hold still under active effects

    FakeBinNode* bin = f.Bin();
    ASSERT_EQ(clip->SetEffectsEnabled(TRUE, TRUE), S_OK);
    EXPECT_FALSE(bin->renderBypassed);
    EXPECT_EQ(filter.calls, std::vector<std::string>{"enabled 1"});

    // Suspending bypasses chain and filter; resuming gives back what the chain had.
    ASSERT_EQ(clip->SuspendEffects(TRUE), S_OK);
    EXPECT_TRUE(bin->chain.bypassed);
    EXPECT_TRUE(bin->renderBypassed);
    ASSERT_EQ(clip->SuspendEffects(FALSE), S_OK);
    EXPECT_FALSE(bin->chain.bypassed);
    EXPECT_FALSE(bin->renderBypassed);
    bin->chain.bypassed = TRUE;
    clip->SuspendEffects(TRUE);
    clip->SuspendEffects(FALSE);
    EXPECT_TRUE(bin->chain.bypassed);

    filter.calls.clear();
    EXPECT_EQ(clip->PrepareEffectsRender(5, 9, TRUE), S_OK);
    EXPECT_EQ(clip->PrepareEffectsRender(5, 9, FALSE), S_OK);
    EXPECT_EQ(filter.calls, (std::vector<std::string>{"rangeex 5 9", "start 5"}));
    filter.calls.clear();
    bin->renderBypassed = TRUE;
    ASSERT_EQ(clip->RenderEffects(TRUE), S_OK);
    ASSERT_EQ(filter.calls.size(), 2u);
    EXPECT_EQ(filter.calls[0].rfind("range 0 ", 0), 0u);
    EXPECT_EQ(filter.calls[1], "command 13");
    EXPECT_FALSE(clip->GetEffectsEnabled());  // the filter was bypassed
    filter.calls.clear();
    ASSERT_EQ(clip->RenderEffects(FALSE), S_OK);
    EXPECT_EQ(filter.calls, (std::vector<std::string>{"start 0", "command 16"}));

    ASSERT_EQ(clip->SetEffectsActive(FALSE), S_OK);
    EXPECT_TRUE(context->GetOwner() == GUID_NULL);
    EXPECT_EQ(bin->removedFilter, 1);
    EXPECT_EQ(clip->SetFades(10, 10), S_OK);
    EXPECT_EQ(filter.refs, 1u);  // every filter reference taken was given back
}

TEST(ClipEffects, EffectsAreSavedAsTheBinsChildAndLoadedBackByteForByte) {
    EffectsProject f;
    CClip* clip = f.Clip();
    ASSERT_EQ(clip->CreateEffects(), S_OK);
    f.Bin()->chain.Add(7, "ABC");
    const Bytes saved = Saved(*clip->GetPersistFace());
    // Version 2 holds kind 1 and the bin's own chunk: its plug-in count, class and state text.
    const Bytes state = Cat({U32(1), U32(7), U32(4), {'A', 'B', 'C', 0}});
    const Bytes version2 = Chunk(0x1016, 2, Cat({U32(1), Chunk(0x3F01, 0, state)}));
    EXPECT_NE(std::search(saved.begin(), saved.end(), version2.begin(), version2.end()), saved.end());

    CStream* other = f.p.NewClip();
    AppendAudioSlices(other, {100});
    CClip* loaded = ClipOfStream(other);
    ASSERT_EQ(LoadFrom(*loaded->GetPersistFace(), saved), S_OK);
    ASSERT_EQ(loaded->GetEffectsKind(), 1);
    FakeBinNode* bin = f.Bin(1);
    EXPECT_EQ(loaded->GetAudioEffectsBin(), bin);
    ASSERT_EQ(bin->chain.GetCount(), 1);
    EXPECT_EQ(bin->chain.entries[0].plugIn->state, "ABC");
    EXPECT_EQ(bin->rebuilt, 1);
    EXPECT_EQ(bin->inChannels, 2u);
    EXPECT_EQ(f.engine.attachedHosts, 1);
    EXPECT_EQ(Saved(*loaded->GetPersistFace()), saved);

    // Without an effects layer the chunk is kept as read and written back unchanged.
    FakeClipProject bare;
    CStream* s = bare.NewClip();
    AppendAudioSlices(s, {100});
    ASSERT_EQ(LoadFrom(*ClipOfStream(s)->GetPersistFace(), saved), S_OK);
    EXPECT_EQ(ClipOfStream(s)->GetEffectsKind(), 1);
    EXPECT_EQ(Saved(*ClipOfStream(s)->GetPersistFace()), saved);

    // Every cut of the chunk fails the load without harm.
    for (size_t cut = 1; cut < saved.size(); cut += 7) {
        SCOPED_TRACE(cut);
        CStream* t = f.p.NewClip();
        AppendAudioSlices(t, {100});
        const Bytes part(saved.begin(), saved.end() - static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(LoadFrom(*ClipOfStream(t)->GetPersistFace(), part)));
    }
}

TEST(ClipEffects, DuplicatesTakeNoneSharedOrTheirOwnEffects) {
    EffectsProject f;
    CClip* clip = f.Clip();
    ASSERT_EQ(clip->CreateEffects(), S_OK);
    f.Bin()->chain.Add(7, "ABC");
    const struct {
        LONG mode;
        LONG kind;
        bool shared;
    } table[] = {{0, 0, false}, {1, 1, true}, {2, 1, false}};
    for (const auto& k : table) {
        SCOPED_TRACE(k.mode);
        CPtrToPtrDict map(4);
        ASSERT_EQ(clip->Duplicate(&f.p.track, &f.p.track, 1, 0, &map, k.mode), S_OK);
        FWCELL made = 0;
        ASSERT_TRUE(map.Lookup(reinterpret_cast<FWCELL>(f.audio), &made));
        CClip* copy = ClipOfStream(reinterpret_cast<CStream*>(made));
        ASSERT_NE(copy, clip);
        EXPECT_EQ(copy->GetEffectsKind(), k.kind);
        EXPECT_EQ(copy->GetEffects() == clip->GetEffects(), k.shared);
        if (k.mode == 2) {
            EXPECT_TRUE(HoldsOwnCopyOfTheGain(copy, f));
            GUID id{};
            copy->GetId(&id);
            EXPECT_TRUE(copy->GetEffects()->GetTrackContext()->GetOwner() == id);
        }
    }
}

// A track copied with effects mode 4 (a clone that takes the effects) gives its clip's copy its
// own copy of the clip's effects, the plug-ins' state with it; without that mode the copy shares
// them.
TEST(ClipEffects, ATrackCopiedWithItsEffectsGivesItsClipsCopiesOfTheirOwn) {
    EffectsProject f;
    CClip* clip = f.Clip();
    ASSERT_EQ(clip->CreateEffects(), S_OK);
    f.Bin()->chain.Add(7, "ABC");
    const struct {
        int dupMode;
        bool shared;
    } table[] = {{0, true}, {4, false}};
    LONG id = 100;
    for (const auto& k : table) {
        SCOPED_TRACE(k.dupMode);
        CTrack* copy = f.p.track.Duplicate(&f.p.seq, 1, 0, 0, k.dupMode, id++, nullptr, 0, TRUE);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->GetClipCount(), 1);
        CClip* made = ClipOfStream(copy->GetClipAt(0));
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made, clip);
        ASSERT_NE(made->GetEffects(), nullptr);
        EXPECT_EQ(made->GetEffects() == clip->GetEffects(), k.shared);
        if (!k.shared) {
            EXPECT_TRUE(HoldsOwnCopyOfTheGain(made, f));
        }
        CTrack::Detach(copy);
    }
}

TEST(ClipEffects, CopyEffectsToGivesTheDestinationItsOwnCopy) {
    EffectsProject f;
    CClip* clip = f.Clip();
    ASSERT_EQ(clip->SetEffectsActive(TRUE), S_OK);
    ASSERT_EQ(clip->SetEffectsEnabled(TRUE, FALSE), S_OK);
    clip->SetFlags(0xFF, 0x5);
    f.Bin()->chain.Add(7, "ABC");
    CStream* other = f.p.NewClip();
    AppendAudioSlices(other, {50});
    CClip* dst = ClipOfStream(other);
    EXPECT_EQ(clip->CopyEffectsTo(nullptr), E_POINTER);
    const int routes = f.engine.routesRefreshed;
    ASSERT_EQ(clip->CopyEffectsTo(dst), S_OK);
    EXPECT_EQ(dst->GetFlags(), 0x5u);
    EXPECT_TRUE(dst->GetEffectsActive());
    EXPECT_TRUE(dst->GetEffectsEnabled());
    ASSERT_NE(dst->GetEffects(), nullptr);
    ASSERT_NE(dst->GetEffects(), clip->GetEffects());
    FakeChain* own = static_cast<FakeChain*>(dst->GetEffects()->GetChain());
    ASSERT_EQ(own->GetCount(), 1);
    EXPECT_EQ(own->entries[0].plugIn->state, "ABC");
    GUID id{};
    dst->GetId(&id);
    EXPECT_TRUE(dst->GetEffects()->GetTrackContext()->GetOwner() == id);
    EXPECT_EQ(f.engine.routesRefreshed, routes + 1);
    // CopyEffects leaves a destination alone when the source has no effects.
    IClip* bare = nullptr;
    ASSERT_EQ(CClip::Create(&bare, 0), S_OK);
    EXPECT_EQ(CClip::CopyEffects(dynamic_cast<CClip*>(bare), dst, &f.p.track), S_FALSE);
    EXPECT_EQ(dst->GetEffects()->GetChain(), own);
    bare->Release();
}

}  // namespace clipfx

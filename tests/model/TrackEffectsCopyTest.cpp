#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "audio/graph/FxChain.h"
#include "audio/graph/TopologyManager.h"
#include "model/SeqEffectsBin.h"
#include "model/Track.h"
#include "tests/model/FakeFxChain.h"
#include "tests/model/MixerFixture.h"
#include "tests/support/NullAudioProcessor.h"

namespace {

struct FakeNode final : talvotest::NullAudioProcessor {
    FakeChain bin;
    HRESULT SetNodeSuspended(LONG, LONG) override { return S_OK; }
    HRESULT GetEffectsBin(LONG which, IFxChain** out) override {
        *out = which == 0 ? &bin : nullptr;
        return *out ? S_OK : E_INVALIDARG;
    }
};

// The wrapper as the effects code makes it: refuses a destination that holds plug-ins.
struct FakeBin final : CSeqEffectsBin {
    FakeChain* chain;
    ULONG* live;
    ULONG refs = 1;
    FakeBin(FakeChain* c, ULONG* l) : chain(c), live(l) { ++*live; }
    ~FakeBin() override { --*live; }
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override {
        if (--refs) return refs;
        delete this;
        return 0;
    }
    HRESULT CopyTo(CSeqEffectsBin* dest, LONG) override {
        if (!dest) return E_INVALIDARG;
        FakeChain* to = static_cast<FakeBin*>(dest)->chain;
        if (to->GetCount() != 0) return E_ACCESSDENIED;
        to->plugIns = chain->plugIns;
        return S_OK;
    }
};

struct FakeMaker final : ISeqEffectsBinMaker {
    ULONG live = 0;
    std::vector<std::string> made;  // "audio"/"midi" with the name
    bool fail = false;
    HRESULT Make(const char* kind, CSeq* project, LPCWSTR name, IFxChain* chain, CSeqEffectsBin** out) {
        if (!project || !chain) return E_INVALIDARG;
        if (fail) return E_OUTOFMEMORY;
        made.push_back(std::string(kind) + " " + CStringA(name).GetString());
        *out = new FakeBin(static_cast<FakeChain*>(chain), &live);
        return S_OK;
    }
    HRESULT CreateOverAudioBin(CSeq* p, LPCWSTR n, IFxChain* c, CSeqEffectsBin** out) override {
        return Make("audio", p, n, c, out);
    }
    HRESULT CreateOverMidiChain(CSeq* p, LPCWSTR n, IFxChain* c, CSeqEffectsBin** out) override {
        return Make("midi", p, n, c, out);
    }
};

constexpr GUID kFxA = {0xa, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kFxB = {0xb, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

class TrackEffectsCopy : public MixerFixture {
protected:
    void SetUp() override {
        projectServices.effectsBins = &maker;
        MixerFixture::SetUp();
        // A MIDI track's chain exists once asked for with creation.
        plugIns.midiFxChain = [this](LONG id, BOOL create) -> IFxChain* {
            if (!midiChains.count(id) && !create) return nullptr;
            return &midiChains[id];
        };
    }
    void TearDown() override {
        EXPECT_EQ(0u, maker.live);  // every wrapper released
        MixerFixture::TearDown();
    }
    // An audio track with an engine track and graph node.
    FakeNode& WithNode(CTrack* t) {
        Bridge().engineTracks[t->GetId()].graphNode = &nodes[t->GetId()];
        return nodes[t->GetId()];
    }
    FakeMaker maker;
    std::map<LONG, FakeChain> midiChains;
    std::map<LONG, FakeNode> nodes;
};

TEST_F(TrackEffectsCopy, MidiEffectsGoIntoAnEmptyChainOnlyAndInOrder) {
    CTrack* dest = Midi(2, 1);
    EXPECT_FALSE(track->CopyEffectsTo(nullptr, 0));
    EXPECT_FALSE(track->CopyEffectsTo(dest, 0));  // the source has no chain
    EXPECT_TRUE(maker.made.empty());

    midiChains[1].plugIns = {kFxA, kFxB};
    ASSERT_TRUE(track->CopyEffectsTo(dest, 0));
    EXPECT_EQ((std::vector<GUID>{kFxA, kFxB}), midiChains[2].plugIns);
    EXPECT_EQ((std::vector<std::string>{"midi Fx bin wrapper", "midi Fx bin wrapper"}), maker.made);

    // A destination that holds plug-ins keeps them.
    midiChains[1].plugIns = {kFxB};
    EXPECT_FALSE(track->CopyEffectsTo(dest, 0));
    EXPECT_EQ((std::vector<GUID>{kFxA, kFxB}), midiChains[2].plugIns);

    // A wrapper that cannot be made fails the copy.
    CTrack* third = Midi(3, 1);
    maker.fail = true;
    EXPECT_FALSE(track->CopyEffectsTo(third, 0));
    EXPECT_TRUE(midiChains[3].plugIns.empty());
}

TEST_F(TrackEffectsCopy, AudioEffectsGoBetweenTheGraphNodesBins) {
    CTrack* source = Audio(2, 0);
    CTrack* dest = Audio(3, 0);
    WithNode(source).bin.plugIns = {kFxA};
    EXPECT_FALSE(source->CopyEffectsTo(dest, 0));  // the destination has no node yet
    WithNode(dest);
    ASSERT_TRUE(source->CopyEffectsTo(dest, 0));
    EXPECT_EQ((std::vector<GUID>{kFxA}), nodes[3].bin.plugIns);
    EXPECT_EQ((std::vector<std::string>{"audio Fx bin wrapper", "audio Fx bin wrapper"}), maker.made);

    IFxChain* chain = nullptr;
    EXPECT_TRUE(dest->GetStrip().GetEffectsInsert(&chain, FALSE, nullptr));
    EXPECT_EQ(&nodes[3].bin, chain);
    EXPECT_EQ(&nodes[3], dest->GetStrip().GetTopologyNode());
}

TEST_F(TrackEffectsCopy, DuplicationCopiesEffectsInModesOneAndFour) {
    midiChains[1].plugIns = {kFxA, kFxB};
    struct Case {
        int dupMode;
        bool copied;
    };
    const Case cases[] = {{0, false}, {1, true}, {2, false}, {3, false}, {4, true}};
    LONG id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dupMode);
        CTrack* copy = track->Duplicate(seq, 0, 1, 0, c.dupMode, id, nullptr, 0, TRUE);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(c.copied, midiChains.count(id) && midiChains[id].plugIns.size() == 2);
        ++id;
    }

    // A track without effects duplicates; a failing effects copy leaves no track behind.
    CTrack* plain = Midi(2, 1);
    EXPECT_NE(nullptr, plain->Duplicate(seq, 0, 1, 0, 1, 20, nullptr, 0, TRUE));
    midiChains[21].plugIns = {kFxB};  // the new id's chain already holds a plug-in
    EXPECT_EQ(nullptr, track->Duplicate(seq, 0, 1, 0, 1, 21, nullptr, 0, TRUE));
    EXPECT_FALSE(seq->HasTrackId(21));
}

}  // namespace

// The freeze record: its chunk, and capture and apply against a track's engine track, node
// states and automation groups.
#include "model/FreezePersist.h"

#include <gtest/gtest.h>

#include "model/ParamConnectionTemplate.h"
#include "model/SeqAudBridge.h"
#include "model/engine/AudTrack.h"
#include "model/engine/FreezeNodeStates.h"
#include "tests/model/ChunkBytes.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeSeqProject.h"
#include "tests/model/ProjectWithTrack.h"
#include "tests/model/FakeStreamNeighbours.h"

using namespace chunkbytes;

namespace {

// Remembers the bus value and channel count that Apply sets. They start at 3 and 1, unlike the
// record's own 0 and 2, so a capture that read nothing would show.
class EngineTrack : public CAudTrack {
public:
    void SetBusValue(DWORD v) override { bus = v; }
    DWORD GetBusValue() override { return bus; }
    DWORD GetNodeValue() override { return channels; }
    HRESULT Rebuild(LONG route) override {
        channels = static_cast<DWORD>(route);
        return S_OK;
    }
    void SetInputEcho(BOOL) override {}
    // Serves only as a non-null handle: NodeStates ignores it, and nothing may call through it.
    IAudioProcessor* GetGraphNode() override { return reinterpret_cast<IAudioProcessor*>(this); }
    DWORD bus = 3, channels = 1;
};

// Object 0 reads 1 when on, object 1 reads -1 when on.
class NodeStates : public IFreezeNodeStates {
public:
    HRESULT ReadNodeState(IAudioProcessor*, LONG which, double* reading) override {
        *reading = which == 0 ? (on[0] ? 1.0 : 0.0) : (on[1] ? -1.0 : 0.5);
        return S_OK;
    }
    HRESULT WriteNodeState(IAudioProcessor*, LONG which, BOOL atOrBelowZero) override {
        // TRUE asks for a reading at or below zero. It switches object 0 off, which then reads 0,
        // and object 1 on, which reads -1; FALSE brings back 1 and 0.5.
        on[which] = which == 0 ? !atOrBelowZero : atOrBelowZero;
        return S_OK;
    }
    bool on[2] = {true, false};
};

class Bridge : public CNoEngineAudBridge {
public:
    explicit Bridge(EngineTrack* t) : track(t) {}
    void AddAudioEvent(CStream*, CEvent*) override {}
    void RemoveAudioEvent(CStream*, CEvent*) override {}
    void RemoveAllAudio(CStream*) override {}
    void Refresh() override {}
    // The project's track has id 1; any other id gets no engine track.
    CAudTrack* GetAudTrack(LONG id) override { return id == 1 ? track : nullptr; }
    EngineTrack* track;
};

class FreezeEngine : public FakeEngineObjects {
public:
    // The bridge points at engineTrack inside this object, so the engine has to outlive the
    // project and is declared before it.
    CSeqAudBridge* CreateAudioBridge(CSeq*, CAudDocument*) override { return new Bridge(&engineTrack); }
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return automation.Unk(); }
    EngineTrack engineTrack;
    FakeDoc automation;
};

}  // namespace

TEST(FreezePersist, ARecordNotFrozenCarriesOnlyItsFlag) {
    CFreezePersist thawed;
    EXPECT_EQ(Saved(&thawed), Chunk(0x101F, 0, U32(0)));
    EXPECT_EQ(thawed.m_bSerialized, 1u);

    CFreezePersist frozen;
    frozen.SetMode(1);
    frozen.m_dPan = 0.25;
    frozen.m_nOutputState = 0x1FF;  // one byte on disk
    frozen.m_nChannels = 1;
    frozen.m_bNodeState1 = TRUE;
    frozen.m_bNodeState2 = FALSE;
    const Bytes bytes = Saved(&frozen);
    // The payload is 19 bytes: the flag, the pan as a double, one byte of output state, the
    // channel count and a byte for each node state. A pan of 0.25 is 2 to the power of -2, so its
    // exponent field is 1023 - 2 = 1021, or 0x3FD.
    EXPECT_EQ(bytes, Chunk(0x101F, 0, Cat({U32(1), LE(0x3FD0000000000000ull, 8), Bytes{0xFF}, U32(1), Bytes{1}, Bytes{0}})));
    CFreezePersist back;
    MemStream in(bytes);
    ASSERT_EQ(back.Load(in), S_OK);
    EXPECT_EQ(back.m_bSerialized, 1u);
    EXPECT_EQ(back.m_bFrozen, 1u);
    EXPECT_EQ(back.m_dPan, 0.25);
    EXPECT_EQ(back.m_nOutputState, 0xFFu);
    EXPECT_EQ(back.m_nChannels, 1u);
    EXPECT_TRUE(back.m_bNodeState1);
    EXPECT_FALSE(back.m_bNodeState2);

    // Loaded from a record that is not frozen, the rest keeps its values.
    CFreezePersist fresh;
    MemStream thawedIn(Chunk(0x101F, 0, U32(0)));
    ASSERT_EQ(fresh.Load(thawedIn), S_OK);
    EXPECT_EQ(fresh.m_dPan, 0.5);
    EXPECT_EQ(fresh.m_nOutputState, 0u);
    EXPECT_EQ(fresh.m_nChannels, 2u);
    EXPECT_FALSE(fresh.m_bNodeState1);
    EXPECT_TRUE(fresh.m_bNodeState2);

    // A record cut short changes nothing.
    Bytes cut = bytes;
    // This takes away both node states and the last byte of the channel count. The flag and the
    // pan of 0.25 are still there in full, so Load must not leave them in the record when a later
    // field is missing.
    cut.resize(cut.size() - 3);
    CFreezePersist damaged;
    MemStream cutIn(cut);
    EXPECT_NE(damaged.Load(cutIn), S_OK);
    EXPECT_EQ(damaged.m_bFrozen, 0u);
    EXPECT_EQ(damaged.m_dPan, 0.5);
}

TEST(FreezePersist, CaptureAndApplyGiveBackWhatWasThere) {
    FreezeEngine eng;
    ProjectWithTrack project(&eng);
    ASSERT_NE(project.seq, nullptr);
    FakeProjectTrack* track = project.track;
    FakeGroup interleave;
    eng.automation.existing = {&interleave};
    NodeStates nodes;

    CFreezePersist none;
    EXPECT_EQ(none.Capture(nullptr, &nodes), E_INVALIDARG);
    FakeClipProject bare;  // no engine track
    // A null track is a bad argument, while a track without an engine track gives E_POINTER, from
    // Apply as well as Capture.
    EXPECT_EQ(none.Capture(&bare.track, &nodes), E_POINTER);
    EXPECT_EQ(none.Apply(&bare.track, &nodes), E_POINTER);

    track->GetStrip().SetPan(0.25);
    CFreezePersist before;
    ASSERT_EQ(before.Capture(track, &nodes), S_OK);
    EXPECT_EQ(before.m_dPan, track->GetStrip().GetPan());
    EXPECT_EQ(before.m_nOutputState, 3u);
    EXPECT_EQ(before.m_nChannels, 1u);
    EXPECT_FALSE(before.m_bNodeState1);  // reads 1
    EXPECT_FALSE(before.m_bNodeState2);  // reads 0.5

    // The freeze's neutral setting, then the thaw from the captured record.
    CFreezePersist neutral;
    neutral.m_bFrozen = 1;
    neutral.m_dPan = 0.5;
    neutral.m_nOutputState = 1;
    neutral.m_nChannels = 2;
    neutral.m_bNodeState1 = neutral.m_bNodeState2 = TRUE;
    ASSERT_EQ(neutral.Apply(track, &nodes), S_OK);
    EXPECT_EQ(eng.engineTrack.bus, 1u);
    EXPECT_EQ(eng.engineTrack.channels, 2u);
    // Two channels are announced as interleave 1. The check reads the last log entry, so it holds
    // only while this is the final notice the group gets from Apply.
    EXPECT_EQ(interleave.log.back(), "Notify 1.000000");
    CFreezePersist during;
    ASSERT_EQ(during.Capture(track, &nodes), S_OK);
    // Applying the neutral record left the objects reading 0 and -1, both at or below zero, so
    // both flags come back TRUE.
    EXPECT_TRUE(during.m_bNodeState1);
    EXPECT_TRUE(during.m_bNodeState2);

    ASSERT_EQ(before.Apply(track, &nodes), S_OK);
    EXPECT_EQ(interleave.log.back(), "Notify 0.000000");  // one channel: interleave 0
    // The strip, which the project saves, holds what the engine was given.
    EXPECT_EQ(track->GetStrip().GetPhase(), 3);
    EXPECT_EQ(track->GetStrip().GetChannelMode(), 1);
    CFreezePersist after;
    ASSERT_EQ(after.Capture(track, &nodes), S_OK);
    EXPECT_EQ(after.m_dPan, before.m_dPan);
    EXPECT_EQ(after.m_nOutputState, before.m_nOutputState);
    EXPECT_EQ(after.m_nChannels, before.m_nChannels);
    // Both flags were FALSE, so Apply had to bring the objects back above zero, to 1 and 0.5, for
    // this capture to agree.
    EXPECT_EQ(after.m_bNodeState1, before.m_bNodeState1);
    EXPECT_EQ(after.m_bNodeState2, before.m_bNodeState2);

    // The pan goes back to the track's pan parameter, never to its trim (two types once shared).
    ASSERT_GE(eng.automation.searchedParamTypes.size(), 3u);
    // The pan search is the third from the end, so another search after it in Apply would move
    // this index. The size check above keeps the unsigned subtraction from wrapping.
    EXPECT_EQ(eng.automation.searchedParamTypes[eng.automation.searchedParamTypes.size() - 3], PARAM_TYPE_PAN);
    for (const GUID& type : eng.automation.searchedParamTypes) EXPECT_NE(type, PARAM_TYPE_TRIM);
    EXPECT_NE(PARAMTYPE_FreezePan, PARAM_TYPE_TRIM);

    // Without the graph's node states the record keeps its own.
    CAbsentFreezeNodeStates absent;
    CFreezePersist kept;
    kept.m_bNodeState1 = TRUE;
    // The capture succeeds even with no node states to read. Both flags are TRUE beforehand, the
    // second from construction, while NodeStates would now give FALSE for both, so an overwritten
    // flag would show.
    ASSERT_EQ(kept.Capture(track, &absent), S_OK);
    EXPECT_TRUE(kept.m_bNodeState1);
    EXPECT_TRUE(kept.m_bNodeState2);
}

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/AutomationIds.h"
#include "tests/model/MixerFixture.h"

namespace {

class MixParams : public MixerFixture {
protected:
    // The value read, or the sentinel when nothing was written.
    float Read(CTrack* t, LONG id, LONG sub = 0, HRESULT want = S_OK) {
        float v = -99.0f;
        EXPECT_EQ(t->GetMixParam(id, sub, &v), want) << id << "/" << sub;
        return v;
    }
    FakeInputFilter* Filter(CTrack* t) { return static_cast<FakeInputFilter*>(t->GetStrip().GetInputFilter()); }
};

}  // namespace

// A MIDI track answers by number; what it does not have is left untouched.
TEST_F(MixParams, ReadingAMidiTrack) {
    CStrip& s = track->GetStrip();
    s.SetMuteState(CStrip::kMuteExplicit | CStrip::kMuteTransport, 0);
    s.SetKeyOffset(-5);
    s.SetBank(3);
    Filter(track)->SetChannelMask(3, 0x0010);
    Filter(track)->SetChannelMask(8, 0x0010);
    struct Case {
        LONG id, sub;
        float want;
    } cases[] = {{2, 0, 1.0f},  {3, 0, 0.0f},  {6, 0, 0.5f}, {7, 0, -99.0f}, {8, 0, -99.0f}, {9, 0, 17.0f},
                 {10, 0, 5.0f}, {11, 0, 3.0f}, {12, 0, 0.0f}, {14, 0, 3.0f},  {15, 0, -1.0f}, {16, 0, -5.0f},
                 {19, 1, 1.0f}, {19, 2, 0.0f}, {36, 0, 0.0f}};
    for (const Case& c : cases) EXPECT_EQ(Read(track, c.id, c.sub), c.want) << c.id << "/" << c.sub;
    for (LONG id : {13, 18, 20, 22, 35, 37, -1}) Read(track, id, 0, E_INVALIDARG);
    Read(track, 21, 1, E_FAIL);  // no send group
}

// An audio track needs its engine track for any number.
TEST_F(MixParams, AnAudioTrackWithItsEngineTrack) {
    CTrack* a = Audio(2, -3);
    Read(a, 0, 0, E_FAIL);
    EXPECT_EQ(a->SetMixParam(14, 0, 1.0f), E_FAIL);
    FakeEngineTrack& engineTrack = Bridge().engineTracks[2];
    engineTrack.bus = 0xFFFFFFFE;
    engineTrack.node = 0xFFFFFFFF;
    EXPECT_EQ(Read(a, 7), -2.0f);
    EXPECT_EQ(Read(a, 8), 4294967296.0f);
    EXPECT_EQ(Read(a, 9), 4.0f);   // two audio inputs, two rack outputs
    EXPECT_EQ(Read(a, 10), 3.0f);  // the second rack output
    EXPECT_EQ(Read(a, 11), -99.0f);
    EXPECT_EQ(Read(a, 19), -99.0f);

    EXPECT_EQ(a->SetMixParam(7, 0, 12.9f), S_OK);
    EXPECT_EQ(engineTrack.bus, 12u);
    EXPECT_EQ(a->SetMixParam(8, 0, 2.0f), S_OK);  // the rebuild's failure is not the caller's
    EXPECT_EQ(engineTrack.rebuilds, std::vector<LONG>{2});
    EXPECT_EQ(a->SetMixParam(10, 0, 2.0f), S_OK);
    EXPECT_EQ(a->GetStrip().GetInput(), -2);
    EXPECT_EQ(a->SetMixParam(10, 0, 4.0f), E_INVALIDARG);
    EXPECT_EQ(a->SetMixParam(12, 0, 1.0f), S_OK);  // audio tracks have no MIDI output
    EXPECT_EQ(a->GetStrip().GetOutput(), -1);
}

TEST_F(MixParams, WritingByNumber) {
    CStrip& s = track->GetStrip();
    struct Offset {
        float value;
        LONG want;
    } offsets[] = {{2.5f, 3}, {-2.5f, -3}, {0.4f, 0}, {-0.4f, 0}, {126.6f, 127}};
    for (const Offset& o : offsets) {
        EXPECT_EQ(track->SetMixParam(16, 0, o.value), S_OK);
        EXPECT_EQ(s.GetKeyOffset(), o.want) << o.value;
        EXPECT_EQ(track->SetMixParam(17, 0, o.value), S_OK);
        EXPECT_EQ(s.GetVelocityOffset(), o.want) << o.value;
    }
    for (float v : {0.5f, 0.49f, 1.0f}) {
        EXPECT_EQ(track->SetMixParam(2, 0, v), S_OK);
        EXPECT_EQ((s.GetMuteBits() & CStrip::kMuteExplicit) != 0, v >= 0.5f) << v;
        EXPECT_EQ(track->SetMixParam(3, 0, v), S_OK);
        EXPECT_EQ(s.GetSolo() != FALSE, v >= 0.5f) << v;
    }

    EXPECT_EQ(track->SetMixParam(12, 0, 3.0f), E_INVALIDARG);  // three outputs
    EXPECT_EQ(track->SetMixParam(12, 0, -1.0f), S_FALSE);
    EXPECT_EQ(track->SetMixParam(12, 0, 2.0f), S_OK);
    EXPECT_EQ(s.GetOutput(), 2);

    Filter(track)->SetChannelMask(3, 0x00FF);
    EXPECT_EQ(track->SetMixParam(10, 0, 17.0f), E_INVALIDARG);
    EXPECT_EQ(track->SetMixParam(10, 0, -1.5f), E_INVALIDARG);
    EXPECT_EQ(track->SetMixParam(10, 0, 16.0f), S_OK);
    EXPECT_EQ(track->GetMidiInputChannel(), 16);
    EXPECT_EQ(track->SetMixParam(10, 0, -1.0f), S_OK);
    EXPECT_TRUE(Filter(track)->masks.empty());

    EXPECT_EQ(track->SetMixParam(14, 0, 5.9f), S_OK);
    EXPECT_EQ(s.GetBank(), 5);
    EXPECT_EQ(track->SetMixParam(4, 0, 1.0f), S_OK);
    EXPECT_TRUE(s.IsArchived());
    EXPECT_EQ(track->SetMixParam(9, 0, 1.0f), E_FAIL);
    for (LONG n : {11, 13, 18, 19, 20, 22, -1}) EXPECT_EQ(track->SetMixParam(n, 0, 1.0f), E_INVALIDARG) << n;
    EXPECT_EQ(track->SetMixParam(21, 0, 0.5f), E_FAIL);  // no send group
    EXPECT_EQ(track->SetMixParam(16, 0, std::nanf("")), S_OK);
    EXPECT_EQ(s.GetKeyOffset(), 0);
}

// The track's own mute and trim groups hear the value; arming waits while the engine records.
TEST_F(MixParams, GroupsAndArming) {
    RelayGroup* mute = groups.Add(PROP_MUTE, track->GetId());
    RelayGroup* trim = groups.Add(PARAM_TYPE_TRIM, track->GetId());
    EXPECT_EQ(track->SetMixParam(2, 0, 0.75f), S_OK);
    EXPECT_EQ(mute->log, std::vector<std::string>{"Notify 0.750000"});
    EXPECT_EQ(track->SetMixParam(6, 0, 0.25f), S_OK);
    EXPECT_EQ(trim->log, std::vector<std::string>{"Notify 0.250000"});
    EXPECT_EQ(track->GetStrip().GetTrim(), 0.25);

    engine.engineSeq = seq;
    engine.busy = TRUE;
    EXPECT_EQ(track->SetMixParam(5, 0, 1.0f), S_FALSE);
    EXPECT_FALSE(track->GetStrip().GetRecordArm());
    engine.busy = FALSE;
    EXPECT_EQ(track->SetMixParam(5, 0, 1.0f), S_OK);
    EXPECT_TRUE(track->GetStrip().GetRecordArm());
    engine.engineSeq = nullptr;
}

// Phase and channel mode written by number go through the strip, so the project saves what the
// engine plays, and the track's groups hear them as the strip's buttons show them: 1.0 normal
// and stereo, 0.0 inverted and mono. A mode the engine refuses, or none it knows, changes nothing.
TEST_F(MixParams, PhaseAndChannelModeReachTheStripAndTheGroups) {
    CTrack* a = Audio(2, -3);
    FakeEngineTrack& engineTrack = Bridge().engineTracks[2];
    RelayGroup* phase = groups.Add(PARAMTYPE_OutputState, 2);
    RelayGroup* interleave = groups.Add(PARAMTYPE_TrackInterleave, 2);
    CStrip& s = a->GetStrip();

    EXPECT_EQ(a->SetMixParam(7, 0, 0.0f), S_OK);
    EXPECT_EQ(s.GetPhase(), 0);
    EXPECT_EQ(engineTrack.bus, 0u);
    EXPECT_EQ(a->SetMixParam(7, 0, 3.0f), S_OK);
    EXPECT_EQ(s.GetPhase(), 3);
    EXPECT_EQ(phase->log, (std::vector<std::string>{"Notify 0.000000", "Notify 1.000000"}));

    engineTrack.rebuildResult = S_OK;
    EXPECT_EQ(a->SetMixParam(8, 0, 1.0f), S_OK);
    EXPECT_EQ(s.GetAudioRouteValue(), 1) << "saved as mono";
    EXPECT_EQ(a->SetMixParam(8, 0, 2.0f), S_OK);
    EXPECT_EQ(s.GetAudioRouteValue(), 2);
    EXPECT_EQ(interleave->log, (std::vector<std::string>{"Notify 0.000000", "Notify 1.000000"}));

    struct Refused {
        const char* what;
        HRESULT rebuild;
        float value;
    } refused[] = {{"the engine refuses mono", E_FAIL, 1.0f}, {"no such mode", S_OK, 3.0f}, {"NaN", S_OK, std::nanf("")}};
    for (const Refused& r : refused) {
        engineTrack.rebuildResult = r.rebuild;
        EXPECT_EQ(a->SetMixParam(8, 0, r.value), S_OK) << r.what;
        EXPECT_EQ(s.GetAudioRouteValue(), 2) << r.what;
        EXPECT_EQ(interleave->log.size(), 2u) << r.what;
    }
    EXPECT_EQ(engineTrack.rebuilds, (std::vector<LONG>{1, 2, 1})) << "only modes the engine knows are asked for";
}

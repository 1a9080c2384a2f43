#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model/AutomationIds.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/MixerFixture.h"

namespace {

constexpr double kNeutralVolume = 101.0 / 127.0;

class StripValues : public MixerFixture {
protected:
    void TearDown() override {
        if (adopted) {
            adopted->ReleaseConnections(FALSE);
            for (CParamConnectionEnvelope* c : connections) {
                c->SetConnectionGroup(nullptr);
                c->Release();
            }
        }
        MixerFixture::TearDown();
    }
    // An audio track whose volume and pan connections are in groups of their own.
    CTrack* AudioWithGroups() {
        CTrack* a = Audio(2, 0);
        CParamConnectionEnvelope* c[2] = {};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(S_OK, CreateEnvelopeConnection(&c[i], doc.Unk(), &owner, nullptr));
            c[i]->SetConnectionGroup(&audioGroups[i]);
            connections.push_back(c[i]);
        }
        a->AdoptAudioConnections(c[0], c[1], nullptr);
        adopted = a;
        return a;
    }
    struct Remembered {
        double value = -9, offset = -9;
        DWORD flag = 0;
    };
    Remembered Get(const GUID& type, DWORD number) {
        Remembered r;
        track->GetRememberedValue(&type, number, &r.value, &r.offset, &r.flag);
        return r;
    }
    FakeDoc doc;
    QuietEnvelopeOwner owner;
    RelayGroup audioGroups[2];  // volume, pan
    std::vector<CParamConnectionEnvelope*> connections;
    CTrack* adopted = nullptr;
};

}  // namespace

// Only 0..1 reaches the group; while the sequencer runs the notification comes from "all bits".
TEST_F(StripValues, VolumeGoesThroughTheGroup) {
    CStrip& s = AudioWithGroups()->GetStrip();
    for (double v : {1.2, -0.1, std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0}) s.SetVolume(v);
    EXPECT_EQ(audioGroups[0].log, (std::vector<std::string>{"Notify 1.000000", "Notify 0.000000"}));
    engine.busy = TRUE;
    s.SetPan(0.25);
    ASSERT_EQ(audioGroups[1].sources.size(), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(audioGroups[1].sources[0]), ~std::uintptr_t{0});
    EXPECT_EQ(audioGroups[0].sources[0], nullptr);
    EXPECT_DOUBLE_EQ(s.GetPan(), 0.25);
    audioGroups[0].hasValue = false;
    EXPECT_EQ(s.GetVolume(), 0.0);  // a group without a value
}

// Without a group the value is remembered beside the neutral one, by the server's offset mode.
TEST_F(StripValues, RememberedWithoutGroup) {
    CStrip& s = track->GetStrip();
    s.SetVolume(0.5);
    Remembered r = Get(PARAM_TYPE_CONTROLLER, 7);
    EXPECT_EQ(r.value, 0.5);
    EXPECT_DOUBLE_EQ(r.offset, kNeutralVolume);
    EXPECT_EQ(r.flag, 1u);
    EXPECT_EQ(s.GetVolume(), 0.5);

    groups.offsetMode = 1;
    s.SetPan(0.75);
    r = Get(PARAM_TYPE_CONTROLLER, 10);
    EXPECT_EQ(r.value, 0.5);
    EXPECT_EQ(r.offset, 0.75);
    EXPECT_EQ(s.GetPan(), 0.75);
    EXPECT_DOUBLE_EQ(s.GetVolume(), kNeutralVolume);  // the offset of the volume record

    // No group collection: the old record goes and nothing is stored.
    engine.doc = nullptr;
    s.SetVolume(0.25);
    engine.doc = &groups;
    EXPECT_EQ(Get(PARAM_TYPE_CONTROLLER, 7).value, -9);
    EXPECT_EQ(s.GetVolume(), 0.0);

    CTrack* system = Midi(CTrack::kSystemTrackId, 0);
    system->SetSystemTrack(TRUE);
    system->GetStrip().SetVolume(0.5);
    double v = -1;
    system->GetRememberedValue(&PARAM_TYPE_CONTROLLER, 7, &v, nullptr, nullptr);
    EXPECT_EQ(v, -1);
}

// 0.0 gives -127, 0.5 gives 0 and 1.0 gives 127 (integer part of v x 254 + 0.5, less 127).
TEST_F(StripValues, OffsetAutomation) {
    CStrip& s = track->GetStrip();
    EXPECT_EQ(s.GetKeyOffsetAutomation(), 0);  // no group
    RelayGroup* key = groups.Add(PARAM_TYPE_KEY_OFFSET, track->GetId());
    RelayGroup* velocity = groups.Add(PARAM_TYPE_VEL_OFFSET, track->GetId());
    struct Case {
        double v;
        LONG want;
    } cases[] = {{0.25, -63}, {0.0, -127}, {0.5, 0}, {1.0, 127}, {0.75, 64}, {2.0, 127}};
    for (const Case& c : cases) {
        key->valueAt = c.v;
        velocity->valueAt = c.v;
        EXPECT_EQ(s.GetKeyOffsetAutomation(), c.want) << c.v;
        EXPECT_EQ(s.GetVelocityOffsetAutomationAt(CXTime()), c.want) << c.v;
    }
}

// Filters reach the core for the track's display index only while the engine plays the project.
TEST_F(StripValues, PlaybackFilters) {
    const std::vector<std::string>& log = filters.log;
    CTrack* second = Midi(2, 0);
    CStrip& s = second->GetStrip();
    s.SetNoteFilter(TRUE, 3, 60);
    EXPECT_TRUE(log.empty());
    engine.engineSeq = seq;
    s.SetNoteFilter(TRUE, 3, 60);
    s.SetKeyAftertouchFilter(FALSE, -1, 61);
    s.SetControllerFilter(TRUE, 15, 7);
    s.SetRpnFilter(TRUE, 0, 0x101);
    s.SetNrpnFilter(FALSE, 1, 0x202);
    s.SetWheelFilter(TRUE, 2);
    s.SetChannelAftertouchFilter(TRUE, -1);
    EXPECT_EQ(log, (std::vector<std::string>{"note 1 1 3 60", "key 1 0 -1 61", "ctrl 1 1 15 7", "rpn 1 1 0 257",
                                                  "nrpn 1 0 1 514", "wheel 1 1 2 0", "chan 1 1 -1 0"}));
    engine.engineSeq = nullptr;
}

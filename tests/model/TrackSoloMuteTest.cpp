#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/AutomationIds.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/MixerFixture.h"
#include "tests/model/PersistBytes.h"

using namespace persistbytes;

namespace {

// Two MIDI tracks play synth 0, whose output feeds audio track A0; a third plays synth 1 (audio
// track A1); M4 plays a hardware port.
class SoloMute : public MixerFixture {
protected:
    void SetUp() override {
        MixerFixture::SetUp();
        m1 = Midi(2, 10);
        m2 = Midi(3, 10);
        m3 = Midi(4, 11);
        m4 = Midi(5, 0);
        a0 = Audio(6, -2);
        a1 = Audio(7, -3);
        for (CTrack* t : All()) Connect(t);
    }
    std::vector<CTrack*> All() { return {m1, m2, m3, m4, a0, a1}; }
    // What the user's click does: the track's own setter, then its propagation.
    static HRESULT Solo(CTrack* t, BOOL on) {
        t->SetSolo(on);
        return t->PropagateSolo(on);
    }
    static HRESULT Mute(CTrack* t, BOOL on) {
        t->SetMute(on);
        return t->PropagateMute(on);
    }
    // One letter per track of All(): S soloed, M explicitly muted, . neither.
    std::string State(bool solo) {
        std::string s;
        for (CTrack* t : All()) {
            const bool on = solo ? t->GetStrip().GetSolo() : (t->GetStrip().GetMuteBits() & CStrip::kMuteExplicit);
            s += on ? (solo ? 'S' : 'M') : '.';
        }
        return s;
    }
    CTrack *m1 = nullptr, *m2 = nullptr, *m3 = nullptr, *m4 = nullptr, *a0 = nullptr, *a1 = nullptr;
};

struct Step {
    char track;  // '1' '2' '3' '4' m1..m4, 'a' 'b' a0 a1
    bool on;
};

}  // namespace

// Solos carried between the MIDI tracks of a synth and the synth's audio track, in order:
// m1 m2 m3 m4 a0 a1.
TEST_F(SoloMute, SoloStates) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* want;
    } cases[] = {
        {"MIDI solo reaches the synth's audio track", {{'1', true}}, "S...S."},
        {"the other synth is left alone", {{'3', true}}, "..S..S"},
        {"unsolo while another MIDI track holds the synth", {{'1', true}, {'2', true}, {'1', false}}, ".S..S."},
        {"unsolo of the last MIDI track", {{'1', true}, {'1', false}}, "......"},
        {"audio solo reaches every MIDI track of the synth", {{'a', true}}, "SS..S."},
        {"audio unsolo", {{'a', true}, {'a', false}}, "......"},
        {"a hardware track carries nothing", {{'4', true}}, "...S.."},
    };
    for (const Case& c : cases) {
        for (CTrack* t : All()) Solo(t, FALSE);
        for (const Step& s : c.steps) {
            CTrack* t = s.track == 'a' ? a0 : s.track == 'b' ? a1 : All()[s.track - '1'];
            Solo(t, s.on);
        }
        EXPECT_EQ(State(true), c.want) << c.what;
        // Every soloed track is counted once, and every other strip hears the solo.
        LONG soloed = 0;
        for (CTrack* t : All()) soloed += t->GetStrip().GetSolo() ? 1 : 0;
        EXPECT_EQ(seq->GetCounter(3), soloed) << c.what;
        BYTE bits = 0;
        m4->GetStrip().GetMuteStateBits(&bits);
        EXPECT_EQ((bits & CStrip::kMuteBySolo) != 0, soloed > 0 && !m4->GetStrip().GetSolo()) << c.what;
    }
}

TEST_F(SoloMute, MuteStates) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* want;
    } cases[] = {
        {"one of two MIDI tracks muted", {{'1', true}}, "M....."},
        {"both MIDI tracks muted mute the synth's audio", {{'1', true}, {'2', true}}, "MM..M."},
        {"unmuting either unmutes the audio", {{'1', true}, {'2', true}, {'1', false}}, ".M...."},
        {"the only MIDI track of a synth", {{'3', true}}, "..M..M"},
        {"audio mute mutes the synth's MIDI tracks", {{'a', true}}, "MM..M."},
        {"audio unmute", {{'a', true}, {'a', false}}, "......"},
    };
    for (const Case& c : cases) {
        for (CTrack* t : All()) Mute(t, FALSE);
        for (const Step& s : c.steps) {
            CTrack* t = s.track == 'a' ? a0 : s.track == 'b' ? a1 : All()[s.track - '1'];
            Mute(t, s.on);
        }
        EXPECT_EQ(State(false), c.want) << c.what;
        LONG muted = 0;
        for (CTrack* t : All()) muted += (t->GetStrip().GetMuteBits() & CStrip::kMuteExplicit) ? 1 : 0;
        EXPECT_EQ(seq->GetCounter(2), muted) << c.what;
    }
}

// A propagation reached again from the notifications it sends changes nothing more.
TEST_F(SoloMute, ReentryAnswersFalse) {
    std::vector<HRESULT> inner;
    groups.groups[{PROP_SOLO, a0->GetId()}]->onNotify = [&](double v) {
        a0->SetSolo(v >= 0.5);
        inner.push_back(m1->PropagateSolo(v >= 0.5));  // m1's own propagation is running
        inner.push_back(a0->PropagateSolo(v >= 0.5));  // runs, but m1's guard stops it
    };
    EXPECT_EQ(S_OK, Solo(m1, TRUE));
    EXPECT_EQ(inner, (std::vector<HRESULT>{S_FALSE, S_OK}));
    EXPECT_EQ(State(true), "S...S.");
    EXPECT_EQ(S_FALSE, Solo(m4, TRUE));  // drives no synth
}

// The setter alone keeps the track's mute group in step (the mixer hears the mute through it);
// a group already on the new side of 0.5 is not told again.
TEST_F(SoloMute, TheSetterKeepsTheMuteGroupInStep) {
    auto& group = groups.groups[{PROP_MUTE, a0->GetId()}];
    group->onNotify = nullptr;
    const struct {
        BOOL mute;
        double before;
        std::vector<std::string> told;
    } cases[] = {{TRUE, 0.0, {"Notify 1.000000"}},
                 {TRUE, 1.0, {}},
                 {TRUE, 0.75, {}},
                 {FALSE, 0.75, {"Notify 0.000000"}},
                 {FALSE, 0.25, {}}};
    for (const auto& c : cases) {
        group->value = c.before;
        group->log.clear();
        a0->SetMute(c.mute);
        EXPECT_EQ(group->log, c.told) << c.mute << " from " << c.before;
        EXPECT_EQ(a0->GetStrip().GetMuteBits() & CStrip::kMuteExplicit, c.mute ? 1 : 0);
    }
}

// The synths a track drives hear of its solo and mute; its clip objects too (no clips here).
TEST_F(SoloMute, SynthsAreTold) {
    m1->SetSolo(TRUE);
    m1->SetMute(TRUE);
    a1->SetSolo(FALSE);
    EXPECT_EQ(rack.log, (std::vector<std::string>{"solo 0 1", "mute 0 1", "solo 1 0"}));
    EXPECT_EQ(S_OK, m1->NotifyClipObjects(&PROP_SOLO));
    EXPECT_EQ(S_OK, m1->NotifyClipObjects(&GUID_NULL));  // no clip objects to refuse it
}

// Bits 3 and 4 hard-mute the engine track; bit 1 goes through the mute group, punched in and out.
TEST_F(SoloMute, MuteBits) {
    CStrip& s = a0->GetStrip();
    Bridge().log.clear();
    EXPECT_EQ(S_OK, s.SetMuteState(CStrip::kMuteTransport, 0));
    EXPECT_EQ(S_OK, s.SetMuteState(CStrip::kMuteExplicit, CStrip::kMuteTransport));
    EXPECT_EQ(S_OK, s.SetMuteState(CStrip::kMuteScrub, 0));
    EXPECT_EQ(Bridge().log, (std::vector<std::string>{"mute 6 1", "mute 6 0", "mute 6 1"}));
    EXPECT_EQ(s.GetMuteBits(), CStrip::kMuteExplicit | CStrip::kMuteScrub);

    // No mute connection yet: the bit is kept and the caller hears of the missing group.
    EXPECT_EQ(E_FAIL, s.SetMuteState(CStrip::kMuteAutomation, 0));
    EXPECT_TRUE(s.GetMuteBits() & CStrip::kMuteAutomation);

    CParamConnectionEnvelope* c = nullptr;
    FakeDoc doc;
    QuietEnvelopeOwner owner;
    ASSERT_EQ(S_OK, CreateEnvelopeConnection(&c, doc.Unk(), &owner, nullptr));
    RelayGroup group;
    c->SetConnectionGroup(&group);
    a0->AdoptAudioConnections(nullptr, nullptr, c);
    EXPECT_EQ(S_OK, s.SetMuteState(0, CStrip::kMuteAutomation));
    EXPECT_EQ(group.log, (std::vector<std::string>{"PunchIn", "Notify 0.000000", "PunchOut"}));

    // The automation value at the now time decides bit 1; exactly one half is not muted.
    for (double v : {0.5, 0.5000001, 0.0, 1.0}) {
        group.valueAt = v;
        BYTE bits = 0;
        s.GetMuteStateBits(&bits);
        EXPECT_EQ((bits & CStrip::kMuteAutomation) != 0, v > 0.5) << v;
    }
    a0->ReleaseConnections(FALSE);
    c->SetConnectionGroup(nullptr);
    c->Release();
}

// A track load that fails puts the strip back with the project's counts.
TEST_F(SoloMute, AFailedLoadTakesItsCountsBack) {
    m1->SetSolo(TRUE);
    m1->SetMute(TRUE);
    m1->GetStrip().SetRecordArm(TRUE);
    Bytes saved = Saved(*m1);
    Bytes late = saved;
    late[late.size() - 4 - 12 + 10] ^= 0xFF;  // the last version is unreadable, the strip was read
    const LONG counts[] = {seq->GetCounter(1), seq->GetCounter(2), seq->GetCounter(3)};
    EXPECT_TRUE(FAILED(LoadFrom(*m4, late)));
    EXPECT_FALSE(m4->GetStrip().GetSolo());
    EXPECT_EQ(seq->GetCounter(1), counts[0]);
    EXPECT_EQ(seq->GetCounter(2), counts[1]);
    EXPECT_EQ(seq->GetCounter(3), counts[2]);
    EXPECT_EQ(S_OK, LoadFrom(*m4, saved));
    EXPECT_TRUE(m4->GetStrip().GetSolo());
    EXPECT_EQ(seq->GetCounter(3), counts[2] + 1);
    EXPECT_EQ(seq->GetCounter(2), counts[1] + 1);
}

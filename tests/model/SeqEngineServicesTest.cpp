/*
 * Drives a sequencer project against fake services and checks what it asks of them and what it
 * answers. The fixture connects a transport and project services before the base fixture starts; a
 * test then sets state on the fakes, calls the project, and compares results with the logs the
 * fakes keep. Those logs grow across calls, so tests clear them before a step whose calls are
 * compared exactly. Several tests also use a project without services, or one built from a null
 * pointer, to pin down the answers given when a collaborator is absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/graph/FxChain.h"
#include "model/AutomationIds.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "model/Stream.h"
#include "tests/model/FakeProjectServices.h"
#include "tests/model/MixerFixture.h"

namespace {

using Log = std::vector<std::string>;

// A chain with a number of entries and nothing behind them.
struct CountedChain final : IFxChain {
    LONG count = 0;
    // COM wants the out pointer nulled when an interface is refused.
    STDMETHOD(QueryInterface)(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the chain lives on the test's stack, where no Release may
    // delete it.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    LONG GetCount() override { return count; }
    BOOL GetEntryInfo(LONG, FxEntryInfo*) override { return FALSE; }
    BOOL GetPlugIn(LONG, IUnknown**) override { return FALSE; }
};

// Makes a recognisable pointer value that is compared and logged but points at no object, so it
// must not be dereferenced.
template <class T>
T* Tag(uintptr_t v) {
    return reinterpret_cast<T*>(v);
}

}  // namespace

// The MixerFixture's project (ports 0..3 hardware, 10 and 11 the rack's two synths, 20 a router)
// with three opened hardware outputs and the sequencer engine's project services.
class SeqEngineServices : public MixerFixture {
protected:
    void SetUp() override {
        // The services are filled in before the base SetUp runs, so whatever that builds from them
        // already finds these fakes.
        transport.midiOuts = 3;
        projectServices.transport = &transport;
        projectServices.seqProject = &project;
        MixerFixture::SetUp();
    }
    // A project of the same engine whose sequencer project side is absent.
    CSeq* WithoutProjectServices() {
        // Works on a copy of the services, so the main project keeps its own. The fixture owns the
        // result, and a second call in the same test destroys the first project.
        ProjectServices services = projectServices;
        services.seqProject = nullptr;
        bare = std::make_unique<FakeSeq>(seq->GetTimeServer(), nullptr, services);
        return bare.get();
    }
    // A clip on the track holding the events, a tick apart.
    void AddClip(CTrack* t, std::vector<CEvent> events) {
        CStream* s = CStream::Create(t, 1, 0);
        // A failed ASSERT leaves this helper but not the test that called it, so the test would go
        // on without the clip.
        ASSERT_NE(s, nullptr);
        LONGLONG at = 0;
        for (CEvent& e : events) {
            // The time is advanced before it is used: the first event lands at 65536, the second
            // at 131072, and none at zero.
            e.SetTime(CXTime(seq->GetTimeServer(), at += 65536));
            s->AppendEvent(e);
        }
    }
    static CEvent Note(LONG channel, int key) {
        // The kind fills the high bits of the status byte and the channel the low four. Channels
        // count from 0, so 9 is MIDI channel 10.
        CEvent e(static_cast<BYTE>(EventKind::NOTE | channel));
        e.SetKey(key);
        e.SetDuration(10);
        return e;
    }
    static CEvent Patch(LONG channel, int patch) { return CEvent(static_cast<BYTE>(EventKind::PATCH | channel), -1, patch); }
    void SetChannelAndPatch(CTrack* t, LONG channel, LONG patch) {
        t->GetStrip().SetChannel(channel);
        t->GetStrip().SetPatch(patch);
    }
    // The non-zero entries of a cached table.
    std::map<int, WORD> Marked(LONG device, const std::string& which) {
        std::map<int, WORD> out;
        // operator[] creates an empty table for a key that was not cached, so an empty result
        // means either no table or one full of zeros.
        const std::vector<WORD>& table = project.tables[{device, which}];
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i]) out[static_cast<int>(i)] = table[i];
        return out;
    }

    QuietTransport transport;
    FakeProjectServices project;
    std::unique_ptr<FakeSeq> bare;
};

TEST_F(SeqEngineServices, InstrumentsComeFromTheSoftSynthOrTheDefinitionsUnderTheOutputLock) {
    // Port 11 is in the rack but its device is refused as a soft synth. The lookup then gives null
    // and does not fall back to the instrument definitions, as the second group of log entries
    // shows.
    project.noSynthDevice = {11};
    EXPECT_EQ(FakeProjectServices::Tag(0x8000, 10, 3), seq->GetInstrument(10, 3));
    EXPECT_EQ(nullptr, seq->GetInstrument(11, 3));  // a rack port whose device is no soft synth
    EXPECT_EQ(FakeProjectServices::Tag(0x1000, 2, 5), seq->GetInstrument(2, 5));
    // Each lookup takes the lock, asks once and unlocks, including the one that finds nothing.
    EXPECT_EQ((Log{"lock", "synth instrument", "unlock", "lock", "synth instrument", "unlock", "lock",
                   "defined instrument", "unlock"}),
              project.log);
    EXPECT_EQ(nullptr, WithoutProjectServices()->GetInstrument(2, 5));
}

TEST_F(SeqEngineServices, OnlyBanksMarkedForAutomaticSendingAreSentInTableOrder) {
    CSysxBank* banks[] = {Tag<CSysxBank>(0x40), Tag<CSysxBank>(0x50), Tag<CSysxBank>(0x60), Tag<CSysxBank>(0x70)};
    // The keys are deliberately out of order, so table order need not be the order of adding. The
    // expected list is therefore built by walking the table.
    const SHORT keys[] = {3, 1, 7, 2};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(seq->AddSysxBank(keys[i], banks[i]));
    project.autoSend = {banks[0], banks[2], banks[3]};
    std::vector<CSysxBank*> expected;
    for (int i = 0; i < seq->GetSysxBankCount(); ++i)
        if (project.autoSend.count(seq->GetSysxBankAt(i))) expected.push_back(seq->GetSysxBankAt(i));
    seq->SendAutoSysxBanks();
    EXPECT_EQ(expected, project.sent);
    // Three of the four banks are marked. The count keeps the comparison above from passing on two
    // empty lists.
    EXPECT_EQ(3u, project.sent.size());
}

TEST_F(SeqEngineServices, PatchCachesHoldWhatTheTracksAndTheMetronomePlayOnEachActiveOutput) {
    project.activeOutputs = {0, 1};  // output 2 is open but not active
    // Port 0: a track on channel 3 with patch 5, one with no channel and patch 3, a drum track
    // (channel 10) with patch 7; port 1: channel 1, patch 10.
    SetChannelAndPatch(track, 2, 5);
    // The track's channel 2 overrides the events' own: patch 17 was written on channel 0 but is
    // marked 0x0004, which is 1 << 2.
    AddClip(track, {Patch(0, 17), Note(2, 60)});
    CTrack* any = Midi(2, 0);
    SetChannelAndPatch(any, -1, 3);
    // Without a track channel the note's own counts: key 36 on channel 9 is a drum key, while key
    // 40 on channel 0 marks nothing in the drum table. Patch 20 is marked for all sixteen channels
    // although its event names channel 4.
    AddClip(any, {Note(9, 36), Note(0, 40), Patch(4, 20)});
    CTrack* drums = Midi(3, 0);
    SetChannelAndPatch(drums, 9, 7);
    // The drum track's channel 9 overrides the note's 0, so key 38 is marked 0x0200, which is 1 <<
    // 9.
    AddClip(drums, {Note(0, 38)});
    CTrack* other = Midi(4, 1);
    SetChannelAndPatch(other, 0, 10);
    project.metronome.on = TRUE;
    project.metronome.port = 0;
    project.metronome.channel = 9;
    project.metronome.notes[0] = 37;
    project.metronome.notes[1] = 76;

    EXPECT_TRUE(seq->CacheOutputPatches());
    // Each active output goes through the rounds 3, 4 and 2 in that order, patches before drums.
    // The tables of the first two rounds are empty where checked below; the marks arrive in the
    // last one. Output 2 does not appear at all.
    EXPECT_EQ((Log{"patches 0 0 3", "drums 0 0 3", "patches 0 0 4", "drums 0 0 4", "patches 0 0 2", "drums 0 8 2",
                   "patches 1 0 3", "drums 1 0 3", "patches 1 0 4", "drums 1 0 4", "patches 1 0 2", "drums 1 0 2"}),
              project.log);
    EXPECT_TRUE(Marked(0, "patches 3").empty());
    EXPECT_TRUE(Marked(0, "drums 4").empty());
    // A patch is marked for the track's channel, or for all of them without one; a drum track's
    // own patch is not, and its notes (or a channel-less track's channel-10 notes) mark keys.
    EXPECT_EQ((std::map<int, WORD>{{3, 0xFFFF}, {5, 0x0004}, {17, 0x0004}, {20, 0xFFFF}}), Marked(0, "patches 2"));
    EXPECT_EQ((std::map<int, WORD>{{36, 0x0200}, {37, 0x0200}, {38, 0x0200}, {76, 0x0200}}), Marked(0, "drums 2"));
    EXPECT_EQ((std::map<int, WORD>{{10, 0x0001}}), Marked(1, "patches 2"));
    EXPECT_TRUE(Marked(1, "drums 2").empty());

    // A refused call fails the whole, but every output is still cached.
    project.log.clear();
    project.failing = "drums 4";
    project.metronome.port = 1;  // now the metronome plays elsewhere
    EXPECT_FALSE(seq->CacheOutputPatches());
    // Two outputs, three rounds and two calls a round make 12, so the refusal of "drums 4" cut
    // nothing short.
    EXPECT_EQ(12u, project.log.size());
    // Keys 37 and 76 came from the metronome and move to output 1 with its port. 36 and 38 come
    // from the tracks and stay.
    EXPECT_EQ((std::map<int, WORD>{{36, 0x0200}, {38, 0x0200}}), Marked(0, "drums 2"));
    EXPECT_EQ((std::map<int, WORD>{{37, 0x0200}, {76, 0x0200}}), Marked(1, "drums 2"));
}

TEST_F(SeqEngineServices, AnOutputIsActiveOnlyAmongTheOpenedOnes) {
    EXPECT_FALSE(seq->AnyMidiOutIsActive());
    // The transport opened three outputs, 0 to 2, so an active 5 is outside the range that is
    // asked about.
    project.activeOutputs = {5};  // not an opened output
    EXPECT_FALSE(seq->AnyMidiOutIsActive());
    project.activeOutputs = {2};
    EXPECT_TRUE(seq->AnyMidiOutIsActive());
    // Output 2 is still marked active in the fake, but this project has no services to ask and
    // answers FALSE.
    EXPECT_FALSE(WithoutProjectServices()->AnyMidiOutIsActive());
}

TEST_F(SeqEngineServices, CapturedMidiInputIsHandedOutOnce) {
    IMidiNoteListener* host = seq->GetTransportPropertyHost();
    BYTE key = 0, velocity = 0;
    EXPECT_FALSE(host->GetNote(&key, &velocity));
    project.captured = TRUE;
    project.capturedPair[0] = 64, project.capturedPair[1] = 90;
    EXPECT_TRUE(host->GetNote(&key, &velocity));
    EXPECT_EQ(64, key);
    EXPECT_EQ(90, velocity);
    // The successful read used up the capture, so this call has nothing to hand out and must not
    // write through the null pointers.
    EXPECT_FALSE(host->GetNote(nullptr, nullptr));
}

TEST_F(SeqEngineServices, ControlSurfacesRefreshEveryTracksRemoteObjectOnceReady) {
    seq->SetLive(TRUE);
    CTrack* second = Midi(2, 1);
    ASSERT_EQ(S_OK, track->SyncConnections());
    ASSERT_EQ(S_OK, second->SyncConnections());
    CTrack* system = CTrack::Create(seq, CSeq::kSystemTrackId, 0, 0);
    ASSERT_NE(system, nullptr);
    // The holder is cast and dereferenced unchecked, so a track passed here must already have one.
    auto refreshes = [](CTrack* t) { return static_cast<FakeHolder*>(t->GetConnectionHolder())->refreshes; };
    auto* slots = new CSurfaceSlots;
    // The one filled slot sits in the last row, so the refresh has to walk the rows to the end to
    // reach it.
    slots->slots[CSurfaceSlots::kRows - 1][2] = new FakeSlot(&hostFactory.log, &hostFactory.owner, "strip2");
    seq->GetPerProjectHost()->SetSurfaceSlots(slots);

    seq->RefreshControlSurfaces();  // not ready: nothing
    EXPECT_EQ(0, refreshes(track));
    // Clearing the log here makes the count of one at the end cover the refresh made when ready,
    // and nothing earlier.
    hostFactory.log.clear();
    seq->SetReady(TRUE);
    seq->RefreshControlSurfaces();
    EXPECT_EQ(1, refreshes(track));
    EXPECT_EQ(1, refreshes(second));
    // The system track is skipped even when the project is ready.
    EXPECT_EQ(0, refreshes(system));
    EXPECT_EQ(1, std::count(hostFactory.log.begin(), hostFactory.log.end(), "send strip2 0.250000"));
}

TEST_F(SeqEngineServices, TheAudioEngineIsNeededForAnyOfItsUses) {
    // The rack's synths alone would make the engine necessary, as the second case shows, so they
    // go first to give a base state that answers FALSE.
    rack.ids.clear();
    rack.classes.clear();
    // The track is armed and plays the synth port 10, two uses that would count on an ordinary
    // track.
    CTrack* system = CTrack::Create(seq, CSeq::kSystemTrackId, 10, 0);
    ASSERT_NE(system, nullptr);
    system->GetStrip().SetRecordArm(TRUE);  // the system track counts for nothing
    EXPECT_FALSE(seq->NeedsAudioEngine());

    struct Case {
        const char* what;
        std::function<void()> set, reset;
    };
    // Each case switches on one use and then off again. The answer must return to FALSE in
    // between, so no case can pass on what an earlier one left behind.
    const Case cases[] = {
        {"track values", [&] { engine.trackValues = TRUE; }, [&] { engine.trackValues = FALSE; }},
        {"a rack synth", [&] { rack.ids = {kSynth0}; }, [&] { rack.ids.clear(); }},
        {"audio click", [&] { project.metronome.audioClick = TRUE; }, [&] { project.metronome.audioClick = FALSE; }},
        {"armed with an input",
         [&] {
             // The reset only disarms and leaves the input set, so the FALSE after it also shows
             // that an input without arming is not enough.
             track->GetStrip().SetInput(0);
             track->GetStrip().SetRecordArm(TRUE);
         },
         [&] { track->GetStrip().SetRecordArm(FALSE); }},
        {"plays a synth", [&] { track->GetStrip().SetOutputPort(11); }, [&] { track->GetStrip().SetOutputPort(0); }},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_TRUE(seq->NeedsAudioEngine()) << c.what;
        c.reset();
        EXPECT_FALSE(seq->NeedsAudioEngine()) << c.what;
    }
}

TEST_F(SeqEngineServices, TheTracksDrivingASynthTakeMuteAndSoloThroughTheirOwnGroups) {
    // Track 1 plays synth 0; audio track 5 takes synth 0's output; track 6 plays synth 1.
    track->GetStrip().SetOutputPort(10);
    CTrack* audio = Audio(5, -2);
    CTrack* other = Midi(6, 11);
    // The groups must exist before they are looked up: the lookup below uses operator[], which
    // gives a null pointer for a missing group, and the checks dereference it.
    for (CTrack* t : {track, audio, other}) Connect(t);
    auto group = [&](const GUID& type, LONG id) { return groups.groups[std::make_pair(type, id)].get(); };

    EXPECT_EQ(S_FALSE, seq->AreAllTracksDrivingMuted({kSynth0}));
    EXPECT_EQ(S_OK, seq->SetMuteOfTracksDriving({kSynth0}, 1));
    // Each group is told without a connection of its own (the audio track's propagation tells
    // track 1's group again).
    for (IParamConnection* source : group(PROP_MUTE, 1)->sources) EXPECT_EQ(nullptr, source);
    EXPECT_EQ(1.0, group(PROP_MUTE, 1)->value);
    EXPECT_EQ(1.0, group(PROP_MUTE, 5)->value);
    // Track 6 plays synth 1, so muting the tracks of synth 0 passes it by.
    EXPECT_EQ(0.0, group(PROP_MUTE, 6)->value);
    EXPECT_TRUE(track->GetStrip().GetMuteBits() & CStrip::kMuteExplicit);
    EXPECT_TRUE(audio->GetStrip().GetMuteBits() & CStrip::kMuteExplicit);
    EXPECT_EQ(S_OK, seq->AreAllTracksDrivingMuted({kSynth0}));
    // One unmuted track of the two is enough to turn the answer for all of them to S_FALSE.
    track->SetMute(FALSE);
    EXPECT_EQ(S_FALSE, seq->AreAllTracksDrivingMuted({kSynth0}));

    EXPECT_EQ(S_OK, seq->SetSoloOfTracksDriving({kSynth1}, 1));
    EXPECT_TRUE(other->GetStrip().GetSolo());
    EXPECT_FALSE(track->GetStrip().GetSolo());
    EXPECT_EQ(S_OK, seq->AreAllTracksDrivingSoloed({kSynth1}));
    EXPECT_EQ(S_FALSE, seq->AreAllTracksDrivingSoloed({kSynth0}));
    EXPECT_EQ(S_OK, seq->SetSoloOfTracksDriving({kSynth1}, 0));
    EXPECT_FALSE(other->GetStrip().GetSolo());

    // No track drives a synth that is not in the rack.
    const GUID absent = {0x5e000009, 0, 0, {0}};
    // With no track to change, the call reports S_FALSE and not an error.
    EXPECT_EQ(S_FALSE, seq->SetMuteOfTracksDriving({absent}, 1));
}

TEST_F(SeqEngineServices, MidiEffectsInsertsAreMadeOnDemandAndMoveBetweenTracks) {
    CountedChain chain;
    IFxChain* out = nullptr;
    // With FALSE as the last argument a missing insert is not made, so the engine's count stays at
    // zero.
    EXPECT_FALSE(seq->GetMidiFxInsert(3, &out, FALSE));
    EXPECT_EQ(0, engine.insertsMade);
    EXPECT_FALSE(seq->HasMidiFxChainContent(3));

    // The out pointer may be null when the caller just wants the insert to exist.
    EXPECT_TRUE(seq->GetMidiFxInsert(3, nullptr, TRUE));
    CMidiFxInsert* insert = seq->GetMidiFxInsert(3);
    ASSERT_NE(insert, nullptr);
    // The result reports on the chain, not on the insert: the insert is there already, but until
    // the engine has a chain for it the call fails.
    EXPECT_FALSE(seq->GetMidiFxInsert(3, &out, TRUE));  // an insert without a chain
    engine.chains[insert] = &chain;
    EXPECT_TRUE(seq->GetMidiFxInsert(3, &out, TRUE));
    EXPECT_EQ(&chain, out);
    // The repeated requests for track 3 all found the first insert, so one was made in total.
    EXPECT_EQ(1, engine.insertsMade);
    // A chain with no entries does not count as content; the answer changes once its count is 2.
    EXPECT_FALSE(seq->HasMidiFxChainContent(3));
    chain.count = 2;
    EXPECT_TRUE(seq->HasMidiFxChainContent(3));

    EXPECT_TRUE(seq->MoveMidiFxInsert(3, 4));
    EXPECT_FALSE(seq->HasMidiFxInsert(3));
    // The same object now belongs to track 4; the move neither copies nor recreates it.
    EXPECT_EQ(insert, seq->GetMidiFxInsert(4));
    EXPECT_FALSE(seq->MoveMidiFxInsert(3, 4));  // nothing to move
    ASSERT_TRUE(seq->GetMidiFxInsert(5, nullptr, TRUE));
    EXPECT_FALSE(seq->MoveMidiFxInsert(4, 5));  // would lose track 5's insert
    EXPECT_EQ(insert, seq->GetMidiFxInsert(4));

    engine.failInsert = true;
    EXPECT_FALSE(seq->GetMidiFxInsert(7, nullptr, TRUE));
    // A failed creation must leave no empty entry behind for track 7.
    EXPECT_FALSE(seq->HasMidiFxInsert(7));
}

TEST_F(SeqEngineServices, TheEngineProjectsPlugInsGetItsHostContexts) {
    IUnknown* plugIn = Tag<IUnknown>(0x900);
    // Not the engine's project: nothing.
    EXPECT_EQ(S_OK, seq->AttachEngineHost(plugIn));
    seq->OnSynthInserted(0, 1);
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(0, seq->GetPlayState());

    engine.engineSeq = seq;
    EXPECT_EQ(S_OK, seq->AttachEngineHost(plugIn));
    EXPECT_EQ(3, seq->GetPlayState());  // audio now plays
    seq->OnSynthInserted(1, 1);
    const std::string context = MixEngine::Addr(seq->GetSynthContext());
    // The tagged pointer 0x900 is logged in decimal, hence 2304.
    EXPECT_EQ((Log{"attach " + context + " 2304", "bind synth 1"}), engine.calls);

    FakeSynthCtx own;
    engine.calls.clear();
    engine.ownHostResult = E_FAIL;
    // Three outcomes follow: the engine's error is passed on, success without a host becomes
    // E_UNEXPECTED, and a returned host is the context used for attaching. The log at the end
    // holds a single attach, so the first two attached nothing.
    EXPECT_EQ(E_FAIL, seq->AttachEngineHostFor(plugIn, plugIn));
    engine.ownHostResult = S_OK;
    EXPECT_EQ(E_UNEXPECTED, seq->AttachEngineHostFor(plugIn, plugIn));  // no host came back
    engine.ownHost = &own;
    // The earlier attach raised the state to 3. Setting it back to 0 lets the busy case show that
    // this attach leaves it alone.
    seq->SetPlayState(0);
    engine.busy = TRUE;  // while the engine plays the project its state stays
    EXPECT_EQ(S_OK, seq->AttachEngineHostFor(plugIn, plugIn));
    EXPECT_EQ(0, seq->GetPlayState());
    engine.busy = FALSE;
    EXPECT_EQ((Log{"attach " + MixEngine::Addr(&own) + " 2304"}), engine.calls);

    engine.calls.clear();
    const std::string fx = MixEngine::Addr(seq->GetMidiFxContext());
    EXPECT_EQ(S_OK, seq->ConnectMidiFxHost(plugIn));
    EXPECT_EQ(S_OK, seq->SendToMidiFxHosts(plugIn, 1, 2));
    EXPECT_EQ(S_OK, seq->DisconnectMidiFxHost(plugIn));
    EXPECT_EQ((Log{"connect " + fx + " 2304", "send 2304 1 2", "disconnect " + fx + " 2304"}), engine.calls);
    CSeq bare(nullptr);
    // A project built from a null pointer has no engine to pass the call to and answers E_ABORT.
    EXPECT_EQ(E_ABORT, bare.ConnectMidiFxHost(plugIn));
    EXPECT_EQ(E_ABORT, bare.SendToMidiFxHosts(plugIn, 0, 0));

    Bridge().calls.clear();
    EXPECT_EQ(S_OK, seq->OnSynthChanged());
    EXPECT_EQ(1, Bridge().Count('f'));
    EXPECT_EQ(S_OK, seq->OnSynthStateA());
    EXPECT_EQ(S_OK, seq->CanInsertSynth());
    EXPECT_EQ(S_OK, seq->CanRemoveSynth());
}

TEST_F(SeqEngineServices, AnEngineCopySharesTheTimeServerAndHostAndCopiesTheRest) {
    const int aliveBefore = engine.alive;
    // The bridge copy is made to fail after the document has been copied, so the live count shows
    // whether the parts already made are released.
    engine.failing = "bridge copy";
    EXPECT_EQ(nullptr, seq->CreateEngineCopy(TRUE, 4));
    EXPECT_EQ(aliveBefore, engine.alive);  // the document copy went again
    engine.failing.clear();

    CSeq* copy = seq->CreateEngineCopy(TRUE, 4);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsReady());
    EXPECT_EQ(seq->GetTimeServerObject(), copy->GetTimeServerObject());
    EXPECT_EQ(seq->GetPerProjectHost(), copy->GetPerProjectHost());
    EXPECT_NE(seq->GetAudioDocument(), copy->GetAudioDocument());
    EXPECT_NE(seq->GetAudioBridge(), copy->GetAudioBridge());
    EXPECT_NE(seq->GetMidiFxContext(), copy->GetMidiFxContext());
    EXPECT_NE(seq->GetSynthContext(), copy->GetSynthContext());
    EXPECT_NE(nullptr, copy->GetPitchMarkers());
    // The 4 given to CreateEngineCopy reaches the engine's document copy unchanged.
    EXPECT_EQ("copy document 4", engine.calls.back());
    // The copy is closed like any project and the shared parts stay with this one.
    EXPECT_EQ(S_OK, CSeq::Close(copy));
    EXPECT_EQ(aliveBefore, engine.alive);
    // The time server is shared with the copy, so closing the copy must not tear down its tempo
    // map.
    EXPECT_NE(nullptr, seq->GetTimeServerObject()->GetTempoMap());

    CSeq* other = seq->CreateEngineCopy(FALSE, 0);
    ASSERT_NE(other, nullptr);
    // The first argument decides whether the copy starts out ready.
    EXPECT_FALSE(other->IsReady());
    CSeq::SwapSettings(seq, other);
    EXPECT_EQ("swap settings " + MixEngine::Addr(seq->GetAudioDocument()) + " " +
                  MixEngine::Addr(other->GetAudioDocument()),
              engine.calls.back());
    EXPECT_EQ(S_OK, CSeq::Close(other));
}

TEST_F(SeqEngineServices, AudioDocumentForwards) {
    EXPECT_EQ(CString(), CString(seq->GetAudioDocumentText()));
    seq->SetAudioDocumentName(u"Song");
    EXPECT_EQ(CString(u"Song"), CString(seq->GetAudioDocumentText()));
    EXPECT_FALSE(seq->HasAudioEvents());
    engine.audioEvents = TRUE;
    EXPECT_TRUE(seq->HasAudioEvents());
    // Port 2 is answered with -1 without asking the engine, while -3 is passed on. That is why the
    // log below holds the single entry for -3.
    EXPECT_EQ(-1, seq->GetAudioBusForPort(2));
    EXPECT_EQ(103, seq->GetAudioBusForPort(-3));
    EXPECT_EQ((Log{"bus -3"}), engine.calls);
    EXPECT_EQ(&engine.topology, seq->GetTopologyManager());

    IParamConnectionGroups* found = nullptr;
    EXPECT_EQ(S_OK, seq->GetAudioParamInterface(&found));
    EXPECT_EQ(&groups, found);
    // The interface comes back with a reference that belongs to the caller, so it is released
    // here, as is the one from GetAudioDocumentInterface.
    found->Release();
    IAutomationDoc* doc = nullptr;
    EXPECT_EQ(E_NOINTERFACE, seq->GetAudioDocumentItem(&doc));  // these groups are no automation document
    // The out pointer is null after the refusal, so there is nothing to release.
    EXPECT_EQ(nullptr, doc);
    IUnknown* face = seq->GetAudioDocumentInterface();
    EXPECT_EQ(static_cast<IUnknown*>(&groups), face);
    face->Release();

    // Without an audio document the accessors still answer: an empty text, a null pointer or
    // E_FAIL, depending on their type.
    CSeq bare(nullptr);
    EXPECT_EQ(CString(), CString(bare.GetAudioDocumentText()));
    EXPECT_EQ(E_FAIL, bare.GetAudioDocumentItem(&doc));
    EXPECT_EQ(nullptr, bare.GetAudioDocumentInterface());
    EXPECT_EQ(nullptr, bare.GetTopologyManager());
}

TEST_F(SeqEngineServices, ADrumMapForATrackNamesTheNotesOfItsInstrument) {
    CTrack* far = Midi(2, 4);
    SetChannelAndPatch(track, -1, 3);
    track->GetStrip().SetOutputPort(2);
    // The track plays patch 3, so the names under 3 become entries and key 40 under patch 4 is
    // left out. The log below has the higher key first, 38 before 36.
    project.noteNames = {{{3, 36}, CString(u"Kick")}, {{3, 38}, CString(u"Snare")}, {{4, 40}, CString(u"Other")}};
    hostFactory.log.clear();
    EXPECT_EQ(S_OK, seq->CreateDrumMapForTrack(track));
    EXPECT_EQ((Log{"entry 38 2 0 Snare", "entry 36 2 0 Kick"}), hostFactory.log);
    EXPECT_EQ(1, seq->GetRouterCount());
    // A soft synth has no instrument definitions: the map stays empty.
    track->GetStrip().SetOutputPort(10);
    // The log is cleared again so that its being empty speaks for the second map alone.
    hostFactory.log.clear();
    EXPECT_EQ(S_OK, seq->CreateDrumMapForTrack(track));
    EXPECT_TRUE(hostFactory.log.empty());
    EXPECT_EQ(2, seq->GetRouterCount());
    // A null track makes no router: the count was 2 before this call and is 1 after the single
    // removal below.
    EXPECT_EQ(S_FALSE, seq->CreateDrumMapForTrack(nullptr));

    // The first router's port is 3, after the three real ports: outputs behind it move down.
    EXPECT_EQ(S_OK, seq->RemoveRouterAt(0));
    EXPECT_EQ(1, seq->GetRouterCount());
    // Both outputs lay behind port 3 and drop by one, 4 to 3 here and 10 to 9 below, so each track
    // keeps playing the same destination.
    EXPECT_EQ(3, far->GetStrip().GetOutput());
    EXPECT_EQ(9, track->GetStrip().GetOutput());
    // One router is left, so index 5 is out of range and the call fails.
    EXPECT_EQ(E_FAIL, seq->RemoveRouterAt(5));
}

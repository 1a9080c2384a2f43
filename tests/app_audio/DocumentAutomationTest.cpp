// The project document's From and Thru in samples and its automation document's punch times,
// record mode and record switches, over the registered automation server.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <tuple>

#include "app/AutomationValues.h"
#include "app/ProgramEnvelopeRecord.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectGraphParts.h"
#include "app/ProjectHostParts.h"
#include "audio/fx/automation/AudioParamConnection.h"
#include "model/AutomationIds.h"
#include "model/GroupSearch.h"
#include "model/ParamConnectionTemplate.h"
#include "model/SeqPerProjectHost.h"
#include "model/engine/RemoteConnections.h"
#include "app/documents/ExportAutomation.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/UndoHistory.h"
#include "commands/undo/AutomationRecordAction.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "tests/model/ShapeSegments.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "surfaces/TrackConnectionSet.h"
#include "surfaces/TrackMidiOutput.h"
#include "model/XTime.h"
#include "model/engine/ParamConnection.h"
#include "tests/app_audio/AutomationEngine.h"
#include "tests/app_audio/RegisteredAutomationServer.h"

namespace {

class DocumentAutomation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.registered);
        ASSERT_EQ(CreateAutomationServerDoc(&engine.automation), S_OK);
        ASSERT_EQ(engine.automation->QueryInterface(fwauto::IID_IAutomationDoc, reinterpret_cast<void**>(&face)), S_OK);
        services.engineObjects = &engine;
        doc = std::make_unique<CFenwirthMFCDoc>(services);
        doc->m_bAutoDelete = FALSE;
        ASSERT_NE(doc->GetSeq(), nullptr);
        ASSERT_EQ(face->SetTimeServer(doc->GetSeq()->GetTimeServer()), S_OK);
    }
    void TearDown() override {
        if (face) face->SetTimeServer(nullptr);
        doc.reset();
        if (face) face->Release();
        if (engine.automation) engine.automation->Release();
    }
    LONG Rate() {
        return doc->GetSeq()->GetTimeServer()->GetSampleRate();
    }
    RegisteredAutomationServer server;
    AutomationEngine engine;
    ProjectServices services;
    fwauto::IAutomationDoc* face = nullptr;
    std::unique_ptr<CFenwirthMFCDoc> doc;
};

// At the new project's 100 beats a minute and 960 ticks a beat one second is 1600 ticks: From and
// Thru set in samples are those ticks and read back as the same samples; punch times are the
// automation document's 100-ns units both ways.
TEST_F(DocumentAutomation, FromThruAndPunchTimesConvertThroughTheProjectsTime) {
    const LONG rate = Rate();
    ASSERT_GT(rate, 0);
    doc->SetFromSamples(rate);
    doc->SetThruSamples(-rate / 2);
    EXPECT_EQ(doc->GetSeq()->GetFromTime(), 1600LL * 65536);
    EXPECT_EQ(doc->GetSeq()->GetThruTime(), -800LL * 65536);
    EXPECT_EQ(doc->GetFromSamples(), rate);
    EXPECT_EQ(doc->GetThruSamples(), -rate / 2);

    CXTime twoBeats(doc->GetSeq()->GetTimeServer(), 1920LL * 65536);  // 1.2 seconds
    EXPECT_EQ(doc->SetPunchIn(twoBeats), S_OK);
    CXTime threeSeconds;
    threeSeconds.InitSeconds(doc->GetSeq()->GetTimeServer(), 3.0);
    EXPECT_EQ(doc->SetPunchOut(threeSeconds), S_OK);
    LONGLONG in = 0, out = 0;
    ASSERT_EQ(face->GetPunchIn(&in), S_OK);
    ASSERT_EQ(face->GetPunchOut(&out), S_OK);
    EXPECT_EQ(in, 12000000LL);
    EXPECT_EQ(out, 30000000LL);
    EXPECT_EQ(doc->GetPunchIn(), 1920LL * 65536);
    EXPECT_EQ(doc->GetPunchOut(), 3 * 1600LL * 65536);
}

TEST_F(DocumentAutomation, RecordModeAndRecordSwitchesReachTheAutomationDocument) {
    for (LONG mode : {fwauto::AUTOMATION_RECORDMODE_DISABLED, fwauto::AUTOMATION_RECORDMODE_TOUCH}) {
        EXPECT_EQ(doc->SetAutomationRecordMode(mode), S_OK);
        fwauto::AUTOMATION_RECORDMODE held = fwauto::AUTOMATION_RECORDMODE_DISABLED;
        ASSERT_EQ(face->GetRecordMode(&held), S_OK);
        EXPECT_EQ(held, mode);
        LONG got = -1;
        EXPECT_EQ(doc->GetAutomationRecordMode(&got), S_OK);
        EXPECT_EQ(got, mode);
    }
    EXPECT_EQ(doc->GetAutomationRecordMode(nullptr), E_POINTER);
    // A mode the server refuses is refused, and the mode stays.
    EXPECT_EQ(doc->SetAutomationRecordMode(fwauto::AUTOMATION_RECORDMODE_OVERWRITE), E_INVALIDARG);
    LONG kept = -1;
    EXPECT_EQ(doc->GetAutomationRecordMode(&kept), S_OK);
    EXPECT_EQ(kept, fwauto::AUTOMATION_RECORDMODE_TOUCH);

    // Two tracks' connection groups: none records, then all, then none again.
    CSeq* seq = doc->GetSeq();
    CTrack* tracks[2] = {CTrack::Create(seq, 4, 0, 0), CTrack::Create(seq, 5, 0, 0)};
    ASSERT_TRUE(tracks[0] && tracks[1]);
    CTrackConnectionSet* sets[2] = {CTrackConnectionSet::Create(tracks[0], engine.automation),
                                    CTrackConnectionSet::Create(tracks[1], engine.automation)};
    ASSERT_TRUE(sets[0] && sets[1]);
    fwauto::IParamConnectionGroups* groups = nullptr;
    ASSERT_EQ(engine.automation->QueryInterface(fwauto::IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups)),
              S_OK);
    auto recording = [&] {
        ULONG n = 0;
        groups->GetRecordEnabledCount(&n);
        return n;
    };
    ULONG all = 0;
    {
        fwauto::IEnumParamConnectionGroups* e = nullptr;
        ASSERT_EQ(groups->Enum(&e), S_OK);
        IParamConnectionGroup* g = nullptr;
        ULONG n = 0;
        while (e->Next(1, &g, &n) == S_OK && n == 1) {
            ++all;
            g->Release();
        }
        e->Release();
    }
    ASSERT_GE(all, 4u);  // volume and pan of each track at least
    EXPECT_EQ(recording(), 0u);
    EXPECT_FALSE(doc->IsAutomationRecordEnabled());
    EXPECT_EQ(doc->EnableAutomationRecord(TRUE), S_OK);
    EXPECT_EQ(recording(), all);
    EXPECT_TRUE(doc->IsAutomationRecordEnabled());
    EXPECT_EQ(doc->EnableAutomationRecord(FALSE), S_OK);
    EXPECT_EQ(recording(), 0u);
    EXPECT_FALSE(doc->IsAutomationRecordEnabled());
    groups->Release();
    for (CTrackConnectionSet* s : sets) s->Destroy();
}

// The export's automation pass over the project's automation document: while it runs the
// document renders and records nothing; each window goes on from where the last one ended; once
// it ended the document is idle with its record mode as before, so playback can begin its own
// pass. Two passes in a row work alike; a window outside a pass is refused.
TEST_F(DocumentAutomation, AnExportsAutomationPassLeavesTheDocumentAsItWas) {
    ASSERT_EQ(doc->SetAutomationRecordMode(fwauto::AUTOMATION_RECORDMODE_TOUCH), S_OK);
    fwauto::IAutomationRenderer2* renderer = nullptr;
    ASSERT_EQ(engine.automation->QueryInterface(fwauto::IID_IAutomationRenderer2, reinterpret_cast<void**>(&renderer)),
              S_OK);
    const auto recordMode = [&] {
        fwauto::AUTOMATION_RECORDMODE mode = fwauto::AUTOMATION_RECORDMODE_DISABLED;
        EXPECT_EQ(face->GetRecordMode(&mode), S_OK);
        return mode;
    };
    CExportAutomation pass(doc->GetSeq());
    EXPECT_EQ(pass.Render(0, 10000000, 0), E_UNEXPECTED);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(pass.Begin(), S_OK) << run;
        EXPECT_EQ(pass.Begin(), E_UNEXPECTED);
        EXPECT_EQ(renderer->IsRendering(), S_OK);
        EXPECT_EQ(recordMode(), fwauto::AUTOMATION_RECORDMODE_DISABLED);
        EXPECT_EQ(pass.Render(15000000, 20000000, 2), S_OK);
        EXPECT_EQ(pass.GetCurrentTime(), 35000000);
        EXPECT_EQ(pass.Render(pass.GetCurrentTime(), 10464399, 0), S_OK);
        EXPECT_EQ(pass.GetCurrentTime(), 45464399);
        EXPECT_EQ(pass.End(), S_OK);
        EXPECT_EQ(renderer->IsRendering(), S_FALSE);
        EXPECT_EQ(recordMode(), fwauto::AUTOMATION_RECORDMODE_TOUCH);
    }
    // Playback's own pass begins on the idle document.
    EXPECT_TRUE(SUCCEEDED(renderer->BeginEx(0, TRUE)));
    EXPECT_EQ(renderer->End(), S_OK);
    renderer->Release();
}

// An entry of the project's remote-control list over a real connection of the automation
// document: it answers with the connection's face and notes that it was detached.
class RemoteEntry final : public CMidiInConnection {
public:
    explicit RemoteEntry(IParamConnection* connection) : m_connection(connection) { m_connection->AddRef(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IParamConnection) return m_connection->QueryInterface(iid, out);
        *out = nullptr;
        if (iid != IID_IUnknown) return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            m_connection->Release();
            delete this;
        }
        return left;
    }
    void Save(CFile*, CSeq*, LONG* result) override { *result = 22; }
    void Load(CFile*, CSeq*, LONG* result) override { *result = 22; }
    IConnectionOwner* GetOwner() override { return nullptr; }
    BOOL BelongsToProject(CSeq*) override { return TRUE; }
    void SwitchOn() override {}
    void ClearPending() override {}
    void Start() override {}
    void Detach() override { detached = true; }
    bool detached = false;

private:
    ~RemoteEntry() override = default;
    IParamConnection* m_connection;
    ULONG m_refs = 1;
};

// The project's remote-control list and its own host parts, as the program gives every project.
class DocumentRemoteControls : public DocumentAutomation {
protected:
    void SetUp() override {
        services.hostParts = &hostParts;
        DocumentAutomation::SetUp();
    }
    void TearDown() override {
        for (CAudioParamConnection* c : made) {
            IParamConnectionGroup* g = nullptr;
            if (SUCCEEDED(c->GetConnectionGroup(&g)) && g) {
                g->Unadvise(c);
                g->Release();
            }
            c->Release();
        }
        DocumentAutomation::TearDown();
    }
    // A connection of the type on the container's volume or pan, bound to its group.
    CAudioParamConnection* Bind(const GUID& type, LONG number, const GUID& parameter, const GUID& container = kContainer) {
        AudioParamAttributes a;
        a.connectionType = &type;
        a.containerId = &container;
        a.containerNumber = number;
        a.categoryId = &CATEGORY_TRACK;
        a.parameterType = &parameter;
        CAudioParamConnection* c = nullptr;
        EXPECT_EQ(CreateAudioParamConnection(engine.automation, 0, u"remote", 0.5, a, nullptr, nullptr, &c), S_OK);
        if (!c) return nullptr;
        made.push_back(c);
        EXPECT_EQ(c->BindToConnectionGroup(), S_OK);
        return c;
    }
    // Connections of the type in the container's groups.
    ULONG Count(const GUID& type, LONG number) {
        fwauto::IParamConnectionGroups* groups = nullptr;
        EXPECT_EQ(engine.automation->QueryInterface(fwauto::IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups)),
                  S_OK);
        if (!groups) return 0;
        IEnumParamConnections* found = nullptr;
        ULONG count = 0;
        FindConnectionsByAttribute(groups, &type, &kContainer, number, &GUID_NULL, &GUID_NULL, &GUID_NULL, &GUID_NULL,
                                   kAnyParamNumber, nullptr, &found, &count);
        if (found) found->Release();
        groups->Release();
        return count;
    }
    static constexpr GUID kContainer = {0x2d5a9e10, 0x6b1c, 0x4f7e, {0x9a, 0x31, 0x55, 0x0c, 0x8e, 0x21, 0x7b, 0x44}};
    CProjectHostParts hostParts;
    std::vector<CAudioParamConnection*> made;
};

// The program's envelope recording, as the program gives every project.
class DocumentSnapshot : public DocumentRemoteControls {
protected:
    void SetUp() override {
        services.envelopeRecord = &envelopeRecord;
        DocumentRemoteControls::SetUp();
    }
    CProgramEnvelopeRecord envelopeRecord;
};

// Transport > Automation Snapshot over a track whose parameters are all armed, with the hardware
// output's volume armed too: every track parameter's envelope holds one node at the now time with
// the parameter's value, the whole as one undo step; undo leaves no envelope, redo brings them back.
TEST_F(DocumentSnapshot, ASnapshotWritesOneNodeAtTheNowTimeForEachArmedParameterAsOneStep) {
    static constexpr GUID kHardwareOutput = {0xC4CC0A5F, 0xD848, 0x4AF6, {0xBA, 0x70, 0x19, 0x64, 0x57, 0x91, 0xBC, 0xBC}};
    CSeq* seq = doc->GetSeq();
    CTrack* track = CTrack::Create(seq, 4, 0, 0);
    ASSERT_NE(track, nullptr);
    CTrackConnectionSet* set = CTrackConnectionSet::Create(track, engine.automation);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(Bind(CONN_TYPE_CATEGORIZED, 0, PARAM_TYPE_VOLUME, kHardwareOutput), nullptr);
    ITimeConvert* conv = seq->GetTimeServer();
    ASSERT_TRUE(seq->SetNowTime(CXTime(conv, LONGLONG{1920} << 16)));
    CUndoHistory& history = doc->GetUndoHistory();
    const auto envelopes = [track] {
        std::vector<CStream*> out;
        for (LONG i = 0; i < track->GetClipCount(); ++i)
            if (CStream* s = track->GetClipAt(i); s && s->GetStreamKind() == 2) out.push_back(s);
        return out;
    };
    ASSERT_EQ(doc->EnableAutomationRecord(TRUE), S_OK);
    ASSERT_EQ(TakeAutomationSnapshot(doc->GetSelection()), S_OK);
    const std::vector<CStream*> written = envelopes();
    ASSERT_GE(written.size(), 2u);  // volume and pan at least
    for (CStream* s : written) {
        ASSERT_EQ(s->GetEventCount(), 1);
        LONGLONG at = 0;
        const CShapeEvent* node = s->GetEventAt(0, &at)->GetShapeEvent();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(at >> 16, 1920);
        IParamConnectionGroup* group = nullptr;
        ASSERT_EQ(s->PeekEnvelopeConnection()->GetConnectionGroup(&group), S_OK);
        double value = -1.0;
        EXPECT_EQ(group->GetCurrentValue(&value), S_OK);
        group->Release();
        EXPECT_DOUBLE_EQ(node->GetStartValue(), value);
    }
    ASSERT_TRUE(history.CanUndo());
    ASSERT_TRUE(history.Undo());
    EXPECT_TRUE(envelopes().empty());
    EXPECT_FALSE(history.CanUndo());
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(envelopes(), written);
    EXPECT_EQ(doc->EnableAutomationRecord(FALSE), S_OK);
    set->Destroy();
}

// A pass whose recording could not start is cancelled: a value sent during it moved the armed
// groups' held values and times, and the cancel puts each back as it was before the pass (the
// file keeps them), as undo does for a filed pass.
TEST_F(DocumentSnapshot, ACancelledPassPutsTheGroupsHeldValuesBack) {
    CSeq* seq = doc->GetSeq();
    CTrack* track = CTrack::Create(seq, 4, 0, 0);
    ASSERT_NE(track, nullptr);
    CTrackConnectionSet* set = CTrackConnectionSet::Create(track, engine.automation);
    ASSERT_NE(set, nullptr);
    ITimeConvert* conv = seq->GetTimeServer();
    ASSERT_TRUE(seq->SetNowTime(CXTime(conv, LONGLONG{960} << 16)));
    ASSERT_EQ(doc->EnableAutomationRecord(TRUE), S_OK);
    const auto armed = [&] {
        std::vector<IParamConnectionGroup*> out;
        fwauto::IParamConnectionGroups* groups = nullptr;
        EXPECT_EQ(engine.automation->QueryInterface(fwauto::IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups)),
                  S_OK);
        if (!groups) return out;
        fwauto::IEnumParamConnectionGroups* e = nullptr;
        EXPECT_EQ(groups->EnumRecordEnabled(&e), S_OK);
        for (IParamConnectionGroup* g = nullptr; e && e->Next(1, &g, nullptr) == S_OK && g; g = nullptr) out.push_back(g);
        if (e) e->Release();
        groups->Release();
        return out;
    };
    const auto states = [](const std::vector<IParamConnectionGroup*>& groups) {
        std::vector<std::tuple<int32_t, double, LONGLONG, int32_t>> out;
        for (IParamConnectionGroup* g : groups) {
            fwauto::IParamGroupValueState* face = nullptr;
            fwauto::ParamGroupValueState s{};
            EXPECT_EQ(g->QueryInterface(fwauto::IID_IParamGroupValueState, reinterpret_cast<void**>(&face)), S_OK);
            if (!face) continue;
            EXPECT_EQ(face->GetValueState(&s), S_OK);
            face->Release();
            out.emplace_back(s.state, s.value, s.time, s.enabled);
        }
        return out;
    };
    const std::vector<IParamConnectionGroup*> groups = armed();
    ASSERT_GE(groups.size(), 2u);  // volume and pan at least
    const auto before = states(groups);
    CUndoAutomationRecord* pass = nullptr;
    ASSERT_EQ(CUndoAutomationRecord::Create(&pass, doc->GetSelection(), FALSE), S_OK);
    ASSERT_EQ(pass->GetPhase(), CUndoAutomationRecord::kPhaseCaptured);
    ASSERT_TRUE(seq->SetNowTime(CXTime(conv, LONGLONG{2880} << 16)));
    for (IParamConnectionGroup* g : groups) EXPECT_EQ(g->Notify(nullptr, 0.125, TRUE), S_OK);
    ASSERT_NE(states(groups), before);  // the values and their time moved
    EXPECT_EQ(FinishAutomationRecord(pass, TRUE), 1);
    EXPECT_EQ(states(groups), before);
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
    for (IParamConnectionGroup* g : groups) g->Release();
    EXPECT_EQ(doc->EnableAutomationRecord(FALSE), S_OK);
    set->Destroy();
}

// A plug-in leaving its bin lets go of every remote control bound to it: the entries leave the
// project's list, each told it is detached, and the groups let the connections go, also one the
// list never held. Another container number's remote control and the parameter's own automation
// connection stay.
TEST_F(DocumentRemoteControls, APlugInLeavingItsBinLetsGoOfItsRemoteControlsOnly) {
    CRemoteControlMgr* remote = doc->GetSeq()->GetPerProjectHost() ? doc->GetSeq()->GetPerProjectHost()->GetRemoteControlMgr() : nullptr;
    ASSERT_NE(remote, nullptr);
    CAudioParamConnection* leaving = Bind(CONN_TYPE_CONTAINED, 3, PARAM_TYPE_VOLUME);
    CAudioParamConnection* unlisted = Bind(CONN_TYPE_CONTAINED, 3, PARAM_TYPE_PAN);
    CAudioParamConnection* other = Bind(CONN_TYPE_CONTAINED, 4, PARAM_TYPE_VOLUME);
    ASSERT_NE(Bind(CONN_TYPE_TRACK_AUDIO, 3, PARAM_TYPE_VOLUME), nullptr);
    ASSERT_TRUE(leaving && unlisted && other);
    RemoteEntry* leavingEntry = new RemoteEntry(leaving);
    RemoteEntry* otherEntry = new RemoteEntry(other);
    ASSERT_TRUE(remote->Add(leavingEntry));
    ASSERT_TRUE(remote->Add(otherEntry));
    ASSERT_EQ(Count(CONN_TYPE_CONTAINED, 3), 2u);

    EXPECT_EQ(DisconnectRemoteControls(doc->GetSeq(), &kContainer, &CATEGORY_TRACK, 3, nullptr, nullptr), S_OK);
    EXPECT_TRUE(leavingEntry->detached);
    EXPECT_FALSE(otherEntry->detached);
    ASSERT_EQ(remote->GetCount(), 1);
    EXPECT_EQ(remote->GetAt(0), otherEntry);
    EXPECT_EQ(Count(CONN_TYPE_CONTAINED, 3), 0u);
    EXPECT_EQ(Count(CONN_TYPE_CONTAINED, 4), 1u);
    EXPECT_EQ(Count(CONN_TYPE_TRACK_AUDIO, 3), 1u);
    for (CAudioParamConnection* c : {leaving, unlisted}) {
        IParamConnectionGroup* g = nullptr;
        c->GetConnectionGroup(&g);
        EXPECT_EQ(g, nullptr);
        if (g) g->Release();
    }
    // Nothing left to let go: nothing changes.
    EXPECT_EQ(DisconnectRemoteControls(doc->GetSeq(), &kContainer, &CATEGORY_TRACK, 3, nullptr, nullptr), S_OK);
    EXPECT_EQ(remote->GetCount(), 1);
    EXPECT_EQ(Count(CONN_TYPE_CONTAINED, 4), 1u);
    leavingEntry->Release();
    otherEntry->Release();
}

// Without an automation document every forward says so and nothing is made up.
TEST(DocumentWithoutAutomation, AnswersThatItIsAbsent) {
    AutomationEngine engine;
    ProjectServices services;
    services.engineObjects = &engine;
    CFenwirthMFCDoc doc(services);
    doc.m_bAutoDelete = FALSE;
    ASSERT_NE(doc.GetSeq(), nullptr);
    CXTime t;
    EXPECT_TRUE(FAILED(doc.SetPunchIn(t)));
    EXPECT_TRUE(FAILED(doc.SetAutomationRecordMode(1)));
    LONG mode = -1;
    EXPECT_TRUE(FAILED(doc.GetAutomationRecordMode(&mode)));
    EXPECT_EQ(mode, -1);
    EXPECT_TRUE(FAILED(doc.EnableAutomationRecord(TRUE)));
    EXPECT_FALSE(doc.IsAutomationRecordEnabled());
    EXPECT_EQ(doc.GetPunchIn(), 0);
    EXPECT_EQ(doc.GetPunchOut(), 0);
    EXPECT_TRUE(FAILED(DisconnectRemoteControls(doc.GetSeq(), &GUID_NULL, nullptr, 3, nullptr, nullptr)));
}

// An automation pass over a track with every parameter armed: the capture gives each armed
// parameter without an envelope a new one; the pass writes into one; its end drops the others and
// files one step, whose undo takes the written envelope out and whose redo brings it back. A second
// pass writes into that envelope, and its undo gives the segments from before it. A cancelled pass
// leaves the envelopes as before and files nothing; a pass with nothing armed files nothing.
TEST_F(DocumentAutomation, AnAutomationPassIsOneUndoStepAndACancelledOneChangesNothing) {
    CSeq* seq = doc->GetSeq();
    CTrack* track = CTrack::Create(seq, 4, 0, 0);
    ASSERT_NE(track, nullptr);
    CTrackConnectionSet* set = CTrackConnectionSet::Create(track, engine.automation);
    ASSERT_NE(set, nullptr);
    ITimeConvert* conv = seq->GetTimeServer();
    CUndoHistory& history = doc->GetUndoHistory();
    const auto envelopes = [track] {
        std::vector<CStream*> out;
        for (LONG i = 0; i < track->GetClipCount(); ++i)
            if (CStream* s = track->GetClipAt(i); s && s->GetStreamKind() == 2) out.push_back(s);
        return out;
    };
    // "start value" of each segment.
    const auto segments = [](CStream* s) {
        std::vector<std::pair<LONGLONG, double>> out;
        for (LONG i = 0; i < s->GetEventCount(); ++i) {
            LONGLONG at = 0;
            const CShapeEvent* shape = s->GetEventAt(i, &at)->GetShapeEvent();
            out.push_back({at >> 16, shape->GetStartValue()});
        }
        return out;
    };
    const auto write = [&](CStream* s, LONG at, double value) {
        CEvent e = MakeSegment(conv, at, 960, value, value);
        ASSERT_EQ(S_OK, s->AddEvent(s->GetEventCount(), &e, 0));
        s->SetLength(CXTime(conv, static_cast<LONGLONG>(at + 960) << 16), 0);
    };

    // Nothing armed: nothing captured, nothing filed.
    CUndoAutomationRecord* pass = nullptr;
    ASSERT_EQ(CUndoAutomationRecord::Create(&pass, doc->GetSelection(), FALSE), S_OK);
    EXPECT_EQ(pass->GetPhase(), CUndoAutomationRecord::kPhaseNew);
    EXPECT_EQ(FinishAutomationRecord(pass, FALSE), 1);
    EXPECT_FALSE(history.CanUndo());

    ASSERT_EQ(doc->EnableAutomationRecord(TRUE), S_OK);
    ASSERT_EQ(CUndoAutomationRecord::Create(&pass, doc->GetSelection(), FALSE), S_OK);
    ASSERT_EQ(pass->GetPhase(), CUndoAutomationRecord::kPhaseCaptured);
    const std::vector<CStream*> made = envelopes();
    ASSERT_GE(made.size(), 2u);  // volume and pan at least
    EXPECT_FALSE(pass->HasActiveStreams(4));
    std::vector<CStream*> active;
    EXPECT_EQ(pass->GetActiveStreams(4, &active), 1);
    EXPECT_EQ(pass->GetActiveStreams(4, nullptr), E_POINTER);
    CStream* written = made[0];
    write(written, 0, 0.25);
    ASSERT_EQ(FinishAutomationRecord(pass, FALSE), S_OK);
    ASSERT_EQ(envelopes(), std::vector<CStream*>{written});
    ASSERT_TRUE(history.CanUndo());
    ASSERT_TRUE(history.Undo());
    EXPECT_TRUE(envelopes().empty());
    ASSERT_TRUE(history.Redo());
    ASSERT_EQ(envelopes(), std::vector<CStream*>{written});
    const auto first = segments(written);
    EXPECT_EQ(first, (std::vector<std::pair<LONGLONG, double>>{{0, 0.25}}));

    // The second pass finds the envelope and makes the other parameters' ones again.
    ASSERT_EQ(CUndoAutomationRecord::Create(&pass, doc->GetSelection(), FALSE), S_OK);
    ASSERT_EQ(envelopes().size(), made.size());
    write(written, 1920, 0.75);
    ASSERT_EQ(FinishAutomationRecord(pass, FALSE), S_OK);
    ASSERT_EQ(envelopes(), std::vector<CStream*>{written});
    const auto second = segments(written);
    EXPECT_EQ(second, (std::vector<std::pair<LONGLONG, double>>{{0, 0.25}, {1920, 0.75}}));
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(segments(written), first);
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(segments(written), second);

    // Cancelled: the envelope as before, the made ones gone, the history as it was.
    ASSERT_EQ(CUndoAutomationRecord::Create(&pass, doc->GetSelection(), FALSE), S_OK);
    write(written, 3840, 0.5);
    EXPECT_EQ(FinishAutomationRecord(pass, TRUE), 1);
    ASSERT_EQ(envelopes(), std::vector<CStream*>{written});
    EXPECT_EQ(segments(written), second);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(segments(written), first);
    EXPECT_EQ(doc->EnableAutomationRecord(FALSE), S_OK);
    set->Destroy();
}

// The play thread opens and closes its windows on a track's connections while the UI thread adds
// and removes output connections (an envelope's parameter put on the track and undone) and
// refreshes them: no window is skipped for an edit, none waits for one, and no connection is read
// after it went (ThreadSanitizer, AddressSanitizer).
TEST_F(DocumentAutomation, PlayWindowsWhileConnectionsAreAddedAndRemovedAreNeverSkipped) {
    CSeq* seq = doc->GetSeq();
    CTrack* track = CTrack::Create(seq, 4, 0, 0);
    ASSERT_NE(track, nullptr);
    CTrackConnectionSet* set = CTrackConnectionSet::Create(track, engine.automation);
    ASSERT_NE(set, nullptr);
    struct NoSink final : IConnectionEventSink {
        BOOL DeliverEvent(CTrack*, LONG, const CEvent&) override { return TRUE; }
        BOOL DeliverMuteState(CTrack*, LONG, BOOL) override { return TRUE; }
    } sink;
    const DWORD low = ConnectionSinkWord(&sink, 0), high = ConnectionSinkWord(&sink, 1);
    std::atomic<bool> stop{false};
    std::atomic<long> windows{0}, skipped{0};
    std::thread play([&] {
        for (LONG from = 0; !stop.load(std::memory_order_relaxed); from += 960) {
            const DWORD open = kConnectionWindowOpen | (from == 0 ? kConnectionWindowRestart : 0);
            const LONG results[] = {set->PlayConnectionEvents(DWORD(from), DWORD(from + 960), open, low, high),
                                    set->PlayHolderEvents(DWORD(from), DWORD(from + 960), open, low, high),
                                    set->PlayConnectionEvents(DWORD(from), DWORD(from + 960), 0, low, high),
                                    set->PlayHolderEvents(DWORD(from), DWORD(from + 960), 0, low, high)};
            for (const LONG r : results)
                if (r != S_OK) skipped.fetch_add(1, std::memory_order_relaxed);
            windows.fetch_add(1, std::memory_order_relaxed);
        }
    });
    auto waitForWindows = [&] {
        for (const long seen = windows.load(); windows.load() == seen;) std::this_thread::yield();
    };
    waitForWindows();
    for (int i = 0; i < 1000; ++i) {
        CTrackMidiOutput* c = nullptr;
        if (CTrackMidiOutput::Create(engine.automation, &c) != S_OK) {
            ADD_FAILURE() << "no connection " << i;
            break;
        }
        c->SetMessageKind(0);
        c->SetControllerNumber(static_cast<WORD>(20 + i % 10));
        const HRESULT added = set->AddConnection(c);
        if (i % 10 == 0) set->Refresh();
        const HRESULT removed = added == S_OK ? set->RemoveConnection(0, c) : S_OK;
        c->Release();  // the set's own went with the removal: this is the last outside the windows
        if (added != S_OK || removed != S_OK) {
            ADD_FAILURE() << "round " << i << ": added " << added << ", removed " << removed;
            break;
        }
        if (i % 100 == 0) waitForWindows();
    }
    stop = true;
    play.join();
    EXPECT_GT(windows.load(), 10);
    EXPECT_EQ(skipped.load(), 0) << "windows skipped for an edit of the connections";
    set->Destroy();
}

}  // namespace

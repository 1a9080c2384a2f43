// Envelope edits as undo actions of a project of the program's parts: a segment inserted, one
// replaced, and a snapshot taken before an edit of several points, each undone and redone against
// the project's own saves byte for byte; an exchange that runs short of memory leaves the envelope
// as it was and the action where it stood. The MIDI output connection an envelope's parameter puts
// on its track, undone and redone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "commands/UndoHistory.h"
#include "commands/midi/MidiToShapes.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/AutomationRecordAction.h"
#include "commands/undo/ShapeActions.h"
#include "commands/undo/TrackMidiOutAction.h"
#include "commands/undo/UndoGroups.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/ParamConnectionTemplate.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/com/Stream.h"
#include "platform/mfc/OleStreamFile.h"
#include "platform/user/Menu.h"
#include "platform/win/NativePath.h"
#include "surfaces/TrackAutomationLink.h"
#include "surfaces/TrackMidiOutput.h"
#include "app/ProgramEnvelopeRecord.h"
#include "app/ProjectEngineObjects.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/app_audio/TrackEnvelopes.h"
#include "tests/model/ShapeSegments.h"
#include "tests/support/NothrowNewFault.h"

namespace {

// A new project of the program's parts with one MIDI track that holds an envelope of three
// segments; saves in the project's own format.
class ShapeActions : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        services.trackAutomation = &automationLink;
        ASSERT_NO_FATAL_FAILURE(ProgramProjectTest::SetUp());
        AdjustServices();
        doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        CSeq* seq = doc->GetSeq();
        engine->SetEngineSeq(seq);
        LONG id = 0;
        while (seq->HasTrackId(id)) ++id;
        track = CTrack::Create(seq, id, 0, 0);
        ASSERT_NE(track, nullptr);
        conv = seq->GetTimeServer();
        envelope = CStream::Create(track, 4, 0);
        ASSERT_NE(envelope, nullptr);
        const CEvent segments[] = {MakeSegment(conv, 0, 960, 0.0, 0.5), MakeSegment(conv, 960, 960, 0.5, 1.0),
                                   MakeSegment(conv, 3840, 960, 1.0, 0.25)};
        for (LONG i = 0; i < 3; ++i) {
            CEvent e = segments[i];
            ASSERT_EQ(S_OK, envelope->AddEvent(i, &e, 0));
        }
        envelope->SetLength(CXTime(conv, 7680LL << 16), 0);
        ASSERT_EQ(envelope->GetStreamKind(), 2);
        before = Nodes();
        saved = Save("original.tvp");
    }
    void TearDown() override {
        doc.reset();
        ProgramProjectTest::TearDown();
    }
    // Before the project is made.
    virtual void AdjustServices() {}
    static std::string FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The save's bytes, the seconds of editing the file counts (its file statistics: size 16,
    // created, seconds, saves) blanked: they follow the clock, not the project.
    std::string Save(const std::string& name) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(doc->OnSaveDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        std::string bytes = FileBytes(path);
        const size_t bag = bytes.find("FILESTATS");
        const size_t stats = bag == std::string::npos ? bag : bytes.find(std::string("\x10\0\0\0\x10\0\0\0", 8), bag);
        EXPECT_NE(stats, std::string::npos);
        if (stats != std::string::npos && stats + 16 <= bytes.size()) bytes.replace(stats + 12, 4, 4, '\0');
        return bytes;
    }
    // A plug-in in the track's own effects, as the envelope menus list it.
    EnvelopePlugIn TrackPlugIn(const GUID& clsid, const GUID& instance, const char16_t* name) const {
        EnvelopePlugIn plugIn;
        plugIn.containerId = CONTAINER_TRACK;
        plugIn.containerNumber = track->GetId();
        plugIn.clsid = clsid;
        plugIn.instance = instance;
        plugIn.name = name;
        return plugIn;
    }
    // "start length from to" of each segment, ticks and values to two places.
    std::vector<std::string> Nodes() { return SegmentLines(envelope); }
    // Every segment exactly: its raw times, curve and values.
    std::vector<std::string> Exact() {
        std::vector<std::string> out;
        for (LONG i = 0; i < envelope->GetEventCount(); ++i) {
            LONGLONG at = 0;
            const CShapeEvent* shape = envelope->GetEventAt(i, &at)->GetShapeEvent();
            if (!shape) {
                out.push_back("no segment");
                continue;
            }
            char line[160];
            std::snprintf(line, sizeof line, "%llx %llx %ld %a %a", static_cast<unsigned long long>(at),
                          static_cast<unsigned long long>(shape->GetStoredLength().GetRaw()),
                          static_cast<long>(shape->GetCurve()), shape->GetStartValue(), shape->GetEndValue());
            out.push_back(line);
        }
        return out;
    }
    // The step just filed: its Undo text, the edited envelope, then undo and redo against the
    // saves; left undone.
    void CheckStep(const char16_t* undoText, const std::vector<std::string>& edited, const std::string& name) {
        CUndoHistory& history = doc->GetUndoHistory();
        EXPECT_EQ(history.GetUndoMenuText(), CString(undoText)) << name;
        EXPECT_EQ(Nodes(), edited) << name;
        const std::string bytes = Save(name + ".tvp");
        EXPECT_FALSE(bytes == saved) << name;
        ASSERT_TRUE(history.Undo()) << name;
        EXPECT_EQ(Nodes(), before) << name;
        EXPECT_TRUE(Save(name + "-undone.tvp") == saved) << name;
        ASSERT_TRUE(history.Redo()) << name;
        EXPECT_EQ(Nodes(), edited) << name;
        EXPECT_TRUE(Save(name + "-redone.tvp") == bytes) << name;
        ASSERT_TRUE(history.Undo()) << name;
    }

    CTrackAutomationLink automationLink;
    std::unique_ptr<CFenwirthMFCDoc> doc;
    CTrack* track = nullptr;
    ITimeConvert* conv = nullptr;
    CStream* envelope = nullptr;
    std::vector<std::string> before;
    std::string saved;
};

TEST_F(ShapeActions, InsertAndModifyAreStepsUndoneAndRedoneByteForByte) {
    CTrkEvtSelection* sel = doc->GetSelection();
    // As given, between the second and the third segment.
    ASSERT_TRUE(InsertShapeEventUndoable(sel, envelope, 2, MakeSegment(conv, 1920, 960, 0.75, 0.2), FALSE));
    ASSERT_NO_FATAL_FAILURE(CheckStep(u"&Undo Insert Event",
                                      {"0 960 0.00 0.50", "960 960 0.50 1.00", "1920 960 0.75 0.20",
                                       "3840 960 1.00 0.25"},
                                      "insert"));
    ASSERT_TRUE(ModifyShapeEventUndoable(sel, envelope, 1, MakeSegment(conv, 960, 1920, 0.25, 0.875)));
    ASSERT_NO_FATAL_FAILURE(CheckStep(u"&Undo Modify Envelope",
                                      {"0 960 0.00 0.50", "960 1920 0.25 0.88", "3840 960 1.00 0.25"}, "modify"));
    // Refused: no segment at the index, or an event that is not a segment.
    const int steps = doc->GetUndoHistory().GetCount();
    EXPECT_FALSE(ModifyShapeEventUndoable(sel, envelope, 3, MakeSegment(conv, 0, 10, 0.0, 0.0)));
    EXPECT_FALSE(InsertShapeEventUndoable(sel, envelope, 9, MakeSegment(conv, 0, 10, 0.0, 0.0), FALSE));
    CEvent note(EventKind::NOTE, 60, 100);
    EXPECT_FALSE(InsertShapeEventUndoable(sel, envelope, 0, note, FALSE));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
    EXPECT_EQ(Nodes(), before);
}

// A snapshot before an edit of several points gives them all back in one undo; on an envelope
// that was empty the undo empties it and the redo fills it again.
TEST_F(ShapeActions, ASnapshotTakesBackAnEditOfSeveralPointsAtOnce) {
    CUndoShapeEdit* snapshot = CUndoShapeEdit::Create(envelope);
    ASSERT_NE(snapshot, nullptr);
    envelope->RemoveEvents(0, 2);
    CEvent e = MakeSegment(conv, 480, 240, 0.5, 0.5);
    ASSERT_EQ(S_OK, envelope->AddEvent(0, &e, 0));
    const std::vector<std::string> edited = Nodes();
    ASSERT_EQ(edited.size(), 2u);
    ASSERT_TRUE(doc->GetUndoHistory().Add(snapshot));
    const std::string bytes = Save("edited.tvp");
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Nodes(), before);
    EXPECT_TRUE(Save("undone.tvp") == saved);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Nodes(), edited);
    EXPECT_TRUE(Save("redone.tvp") == bytes);

    envelope->RemoveAllEvents();
    ASSERT_EQ(envelope->GetEventCount(), 0);
    std::unique_ptr<CUndoShapeEdit> fromEmpty(CUndoShapeEdit::Create(envelope));
    ASSERT_NE(fromEmpty, nullptr);
    e = MakeSegment(conv, 0, 960, 0.0, 1.0);
    ASSERT_EQ(S_OK, envelope->AddEvent(0, &e, 0));
    ASSERT_TRUE(fromEmpty->Undo());
    EXPECT_EQ(envelope->GetEventCount(), 0);
    ASSERT_TRUE(fromEmpty->Redo());
    EXPECT_EQ(Nodes(), (std::vector<std::string>{"0 960 0.00 1.00"}));
    EXPECT_FALSE(fromEmpty->Redo());
}

// An undo or redo whose copy or placement runs short of memory at any point answers FALSE with the
// envelope exactly as it was before the step and the action in the state it had; a later step
// works. (Saves are not compared here: the loop outlasts the second the file's edit time counts.)
TEST_F(ShapeActions, AnExchangeShortOfMemoryRestoresTheEnvelope) {
    const std::vector<std::string> exactBefore = Exact();
    std::unique_ptr<CInsertShapeEvent> action(
        CInsertShapeEvent::Create(envelope, 2, MakeSegment(conv, 1920, 960, 0.75, 0.2), FALSE));
    ASSERT_NE(action, nullptr);
    const std::vector<std::string> edited = Exact();
    int failures = 0;
    for (int allowed = 0; allowed < 400; ++allowed) {
        const bool undo = action->GetState() == CUndoAction::kDone;
        talvotest::FailOneNothrowNewAfter(allowed);
        const BOOL stepped = undo ? action->Undo() : action->Redo();
        talvotest::ClearNothrowNewFault();
        if (!stepped) {
            ++failures;
            EXPECT_EQ(action->GetState(), undo ? CUndoAction::kDone : CUndoAction::kUndone) << allowed;
        }
        const bool done = action->GetState() == CUndoAction::kDone;
        EXPECT_EQ(Exact(), done ? edited : exactBefore) << allowed;
    }
    EXPECT_GT(failures, 0);
}

// An envelope drawn on an audio track's volume: after an undo or redo with the transport standing,
// the volume's group holds the envelope's value at the now time, whatever it held before (0 .. 0.5
// over a half note at one tempo: 0.125 a quarter of the way in, 0.25 halfway).
TEST_F(ShapeActions, AnExchangeSetsTheParameterToTheEnvelopeAtTheNowTime) {
    const LONG id = clipstest::NewAudioTrack(*engine, doc->GetSeq());
    ASSERT_GE(id, 0);
    CProjectGraph* graph = doc->GetProjectGraph();
    ASSERT_NE(graph, nullptr);
    IParamConnectionGroup* group = envelopetest::OutputGroupOf(*graph, id, 0);
    ASSERT_NE(group, nullptr);
    IParamConnection* member = nullptr;
    {
        CAudioBus* bus = graph->Manager().BusObject(id);
        ASSERT_NE(bus, nullptr);
        const BusConnectionList* list = bus->GetStreamConnections(bus->Outputs()[0].streamId);
        ASSERT_TRUE(list && !list->connections.empty() && list->connections[0]);
        member = static_cast<IParamConnection*>(list->connections[0]->GetEngineConnection());
    }
    ASSERT_NE(member, nullptr);
    GUID container{}, object{}, category{}, classId{}, type{};
    LONG number = 0;
    DWORD param = 0;
    ASSERT_EQ(S_OK, member->GetContainerAttributes(&container, &number, &object));
    ASSERT_EQ(S_OK, member->GetCategoryAttributes(&category, &classId));
    ASSERT_EQ(S_OK, member->GetParameterAttributes(&type, &param));
    CTrack* audio = doc->GetTrack(id);
    ASSERT_NE(audio, nullptr);
    CStream* volume = CStream::Create(audio, 4, 0);
    ASSERT_NE(volume, nullptr);
    CEvent e = MakeSegment(conv, 0, 1920, 0.0, 0.5);
    ASSERT_EQ(S_OK, volume->AddEvent(0, &e, 0));
    ASSERT_EQ(S_OK, volume->BindEnvelope(&container, number, &object, &type, param, &category, &classId, TRUE));
    doc->GetSeq()->SetNowTime(CXTime(conv, 480LL << 16));
    std::unique_ptr<CInsertShapeEvent> action(
        CInsertShapeEvent::Create(volume, 1, MakeSegment(conv, 3840, 960, 1.0, 1.0), FALSE));
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(S_OK, group->NotifyEx(nullptr, 0.9, 0.0));
    ASSERT_TRUE(action->Undo());
    double value = -1;
    ASSERT_EQ(S_OK, group->GetValue(&value));
    EXPECT_NEAR(value, 0.125, 1e-6);
    doc->GetSeq()->SetNowTime(CXTime(conv, 960LL << 16));
    ASSERT_TRUE(action->Redo());
    ASSERT_EQ(S_OK, group->GetValue(&value));
    EXPECT_NEAR(value, 0.25, 1e-6);
    group->Release();
}

// MIDI to Shapes leaves each converted parameter at the new envelope's value at the now time, on
// the track's own pan and on the expression output the command makes: 64 then 127 are 0.5 and
// 1.0, and past the second point the parameter reads 1.0; undo gives back what it held.
TEST_F(ShapeActions, MidiToShapesSetsTheParameterToTheNewEnvelopeAtTheNowTime) {
    for (const LONG controller : {10, 11}) {
        SCOPED_TRACE(controller);
        CStream* clip = CStream::Create(track, 2, 0);
        ASSERT_NE(clip, nullptr);
        const int values[] = {64, 127};
        for (int i = 0; i < 2; ++i) {
            CEvent ev(EventKind::CONTROL);
            ev.SetChannel(0);
            ev.SetCtrlNum(controller);
            ev.SetCtrlVal(values[i]);
            ev.SetTicks(10 + 960 * i);
            ASSERT_TRUE(clip->PlaceEvent(clip->GetEventCount(), &ev));
        }
        clip->CommitEdit();
        doc->GetSeq()->SetNowTime(CXTime(conv, 1440LL << 16));
        double before = -1;
        if (controller == 10) {
            IParamConnection* pan = nullptr;
            IParamConnectionGroup* panGroup = nullptr;
            ASSERT_EQ(track->GetConnectionHolder()->FindConnection(0, &PARAM_TYPE_CONTROLLER, 10, &pan), S_OK);
            ASSERT_EQ(pan->GetConnectionGroup(&panGroup), S_OK);
            pan->Release();
            ASSERT_TRUE(SUCCEEDED(panGroup->NotifyEx(nullptr, 0.25, 0.0)));
            ASSERT_EQ(S_OK, panGroup->GetValue(&before));
            EXPECT_NEAR(before, 0.25, 1e-6);
            panGroup->Release();
        }
        auto* command = new CCmdMidiToShapes(CCmdMidiToShapes::kController, controller, 0);
        command->SetCurrentTrack(track->GetId());
        ASSERT_TRUE(doc->RunCommand(command));
        IParamConnection* c = nullptr;
        ASSERT_EQ(track->GetConnectionHolder()->FindConnection(0, &PARAM_TYPE_CONTROLLER, DWORD(controller), &c), S_OK);
        IParamConnectionGroup* group = nullptr;
        ASSERT_EQ(c->GetConnectionGroup(&group), S_OK);
        c->Release();
        ASSERT_NE(group, nullptr);
        double value = -1;
        ASSERT_EQ(S_OK, group->GetValue(&value));
        EXPECT_NEAR(value, 1.0, 1e-6);
        // Undo gives the parameter back the value it held; the output the command made goes.
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        if (controller == 10) {
            ASSERT_EQ(S_OK, group->GetValue(&value));
            EXPECT_NEAR(value, before, 1e-6);
        } else {
            IParamConnection* gone = nullptr;
            EXPECT_EQ(track->GetConnectionHolder()->FindConnection(0, &PARAM_TYPE_CONTROLLER, 11, &gone), S_FALSE);
            if (gone) gone->Release();
        }
        group->Release();
    }
}

// A connection holder that keeps what it is given in its two lists, where the program's own refuses
// added connections for now (it cannot save them yet).
class ListHolder final : public ITrackConnectionHolder {
public:
    std::vector<IParamConnection*> lists[2];
    void Save(CFile*, CSeq*, LONG* status) override { *status = 22; }
    void Load(CFile*, CSeq*, LONG* status) override { *status = 22; }
    // The connections leave their groups as they go, or the groups would keep them.
    void Destroy() override {
        for (auto& l : lists)
            for (IParamConnection* c : l) {
                IParamConnectionGroup* group = nullptr;
                if (c->GetConnectionGroup(&group) == S_OK && group) group->Unadvise(c);
                if (group) group->Release();
                c->Release();
            }
        delete this;
    }
    HRESULT FindConnection(LONG list, const GUID* type, DWORD number, IParamConnection** out) override {
        *out = nullptr;
        for (IParamConnection* c : lists[list]) {
            GUID t = GUID_NULL;
            DWORD n = 0;
            if (SUCCEEDED(c->GetParameterAttributes(&t, &n)) && t == *type && n == number) {
                (*out = c)->AddRef();
                return S_OK;
            }
        }
        return S_FALSE;
    }
    IParamConnection* GetTrackMuteConnection() override { return nullptr; }
    HRESULT Refresh() override { return S_OK; }
    HRESULT BindToGroups() override { return S_FALSE; }
    HRESULT AddConnection(CTrackMidiOutConnection* c) override {
        c->AddRef();
        lists[0].push_back(c);
        return S_OK;
    }
    HRESULT RemoveConnection(LONG list, IParamConnection* c) override {
        auto& l = lists[list];
        for (auto it = l.begin(); it != l.end(); ++it) {
            if (*it != c) continue;
            l.erase(it);
            c->Release();
            return S_OK;
        }
        return E_INVALIDARG;
    }
    LONG PlayConnectionEvents(DWORD, DWORD, DWORD, DWORD, DWORD) override { return 1; }
    LONG PlayHolderEvents(DWORD, DWORD, DWORD, DWORD, DWORD) override { return 1; }
    HRESULT BindHeldConnections() override { return S_OK; }
    HRESULT GetAddedConnections(std::vector<std::pair<GUID, DWORD>>* out) override {
        if (out) out->clear();
        return E_NOTIMPL;
    }
};

// The program's track parts with the list holder on the tracks.
struct ListHolderLink final : ITrackLink {
    CProjectTrackLink* program = nullptr;
    ITrackNotation* CreatePercLayout() override { return program->CreatePercLayout(); }
    ITrackNotation* CreateTabLayout() override { return program->CreateTabLayout(); }
    ITrackNotation* CreatePitchSnapper() override { return program->CreatePitchSnapper(); }
    ITrackConnectionHolder* CreateConnectionHolder(CTrack* track, BOOL system) override {
        return system ? program->CreateConnectionHolder(track, system) : new ListHolder;
    }
    CFile* OpenLegacyFile(IStream* stream) override { return program->OpenLegacyFile(stream); }
    void AddTrackToBridge(CSeq* project, CTrack* track, LONG flag) override { program->AddTrackToBridge(project, track, flag); }
    HRESULT UpgradeTrackOutput(CTrack* track, LONG output) override { return program->UpgradeTrackOutput(track, output); }
};

bool HasConnection(CTrack* t, const GUID* type, DWORD number) {
    IParamConnection* c = nullptr;
    const HRESULT hr = t->GetConnectionHolder() ? t->GetConnectionHolder()->FindConnection(0, type, number, &c) : S_FALSE;
    if (c) c->Release();
    return hr == S_OK;
}

// The program's own holder takes an added connection, active at once, and gives it up on the
// undo; without a track no action is made.
TEST_F(ShapeActions, TheTracksOwnHolderTakesAnAddedConnectionAndTheUndoRemovesIt) {
    std::unique_ptr<CInsertTrackMidiOutConnection> action(
        CInsertTrackMidiOutConnection::Create(track, &PARAM_TYPE_CONTROLLER, 11, nullptr));
    ASSERT_NE(action, nullptr);
    IParamConnection* made = nullptr;
    ASSERT_EQ(track->GetConnectionHolder()->FindConnection(0, &PARAM_TYPE_CONTROLLER, 11, &made), S_OK);
    auto* output = dynamic_cast<CTrackMidiOutput*>(made);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->IsActive());
    EXPECT_EQ(output->GetControllerNumber(), 11);
    made->Release();
    ASSERT_TRUE(action->Undo());
    EXPECT_FALSE(HasConnection(track, &PARAM_TYPE_CONTROLLER, 11));
    EXPECT_EQ(CInsertTrackMidiOutConnection::Create(nullptr, &PARAM_TYPE_CONTROLLER, 11, nullptr), nullptr);
}

// The track's saved connections block.
std::vector<BYTE> ConnectionBlock(ITrackConnectionHolder* holder) {
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    if (!stream || !holder) return {};
    std::vector<BYTE> bytes;
    {
        COleStreamFile file(stream);
        LONG status = 22;
        holder->Save(&file, nullptr, &status);
        EXPECT_EQ(status, 22);
        bytes.resize(size_t(file.GetLength()));
        file.SeekToBegin();
        if (!bytes.empty()) {
            EXPECT_EQ(file.Read(bytes.data(), UINT(bytes.size())), UINT(bytes.size()));
        }
        file.Detach();
    }
    stream->Release();
    return bytes;
}

// The connections MIDI to Shapes adds to a track for an RPN on channel 3 and an NRPN: the RPN's,
// with the envelope bound to it, is saved with the track and comes back on reopening with its
// message, number and channel, joined to the envelope's group, and saves again byte for byte;
// the NRPN's, which nothing else uses, is not saved.
TEST_F(ShapeActions, AnAddedConnectionThatAnEnvelopeUsesIsSavedAndReopened) {
    const DWORD rpn = 0x02000102, nrpn = 389;
    std::unique_ptr<CInsertTrackMidiOutConnection> addRpn(
        CInsertTrackMidiOutConnection::Create(track, &PARAM_TYPE_MIDI_2, rpn, nullptr));
    std::unique_ptr<CInsertTrackMidiOutConnection> addNrpn(
        CInsertTrackMidiOutConnection::Create(track, &PARAM_TYPE_MIDI_1, nrpn, nullptr));
    ASSERT_NE(addRpn, nullptr);
    ASSERT_NE(addNrpn, nullptr);
    ASSERT_EQ(S_OK, envelopetest::BindToTrackConnection(envelope, track, PARAM_TYPE_MIDI_2, rpn));
    const LONG id = track->GetId();
    Save("with-rpn.tvp");
    const std::vector<BYTE> saved = ConnectionBlock(track->GetConnectionHolder());
    ASSERT_GT(saved.size(), 8u);

    addRpn.reset();
    addNrpn.reset();
    doc.reset();
    doc = NewDoc();
    ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(dir.file("with-rpn.tvp")).c_str())) << doc->GetLastFileResult();
    engine->SetEngineSeq(doc->GetSeq());
    CTrack* reopened = nullptr;
    for (LONG i = 0; i < doc->GetSeq()->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        if (doc->GetSeq()->GetTrack(i, &t) == S_OK && t && t->GetId() == id) reopened = t;
    }
    ASSERT_NE(reopened, nullptr);
    ITrackConnectionHolder* holder = reopened->GetConnectionHolder();
    ASSERT_NE(holder, nullptr);
    IParamConnection* back = nullptr;
    ASSERT_EQ(holder->FindConnection(0, &PARAM_TYPE_MIDI_2, rpn, &back), S_OK);
    auto* output = dynamic_cast<CTrackMidiOutput*>(back);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetMessageKind(), 2);
    EXPECT_EQ(output->GetRpnNumber(), 0x102);
    EXPECT_EQ(output->GetChannel(), 2);
    EXPECT_TRUE(output->IsActive());
    IParamConnectionGroup* group = nullptr;
    ULONG members = 0;
    ASSERT_EQ(back->GetConnectionGroup(&group), S_OK);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetConnectionCount(&members), S_OK);
    EXPECT_EQ(members, 2u) << "the connection and the envelope share a group again";
    group->Release();
    back->Release();
    IParamConnection* alone = nullptr;
    EXPECT_EQ(holder->FindConnection(0, &PARAM_TYPE_MIDI_1, nrpn, &alone), S_FALSE);
    if (alone) alone->Release();
    EXPECT_EQ(ConnectionBlock(holder), saved) << "the track's connections save as they were saved";
}

class MidiOutConnections : public ShapeActions {
protected:
    void AdjustServices() override {
        listLink.program = &trackLink;
        services.trackLink = &listLink;
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShapeActions::SetUp());
        ASSERT_NE(dynamic_cast<ListHolder*>(track->GetConnectionHolder()), nullptr);
    }
    ListHolderLink listLink;
};

// The connection is on the track after the first run and the redo, off it after the undo, with
// its MIDI settings by type, and redone it is in the parameter group it was made in; the four controllers every track keeps stay through an undo; an
// audio track makes none and the action changes nothing either way.
TEST_F(MidiOutConnections, AConnectionComesAndGoesWithUndoAndRedo) {
    struct Case {
        const GUID* type;
        DWORD number;
        LONG kind;
        WORD channel;
    } cases[] = {{&PARAM_TYPE_CONTROLLER, 0x0100000B, 0, 1}, {&PARAM_TYPE_MIDI_1, 0x00000123, 1, 0},
                 {&PARAM_TYPE_MIDI_6, 0x03000000, 6, 3}};
    // The identity of the parameter group the connection is in; null when in none.
    const auto groupOf = [this](const Case& k) {
        GUID id = GUID_NULL;
        IParamConnection* c = nullptr;
        if (track->GetConnectionHolder()->FindConnection(0, k.type, k.number, &c) == S_OK && c) {
            IParamConnectionGroup* group = nullptr;
            if (c->GetConnectionGroup(&group) == S_OK && group) {
                group->GetID(&id);
                group->Release();
            }
            c->Release();
        }
        return id;
    };
    for (const Case& k : cases) {
        ASSERT_FALSE(HasConnection(track, k.type, k.number));
        std::unique_ptr<CInsertTrackMidiOutConnection> action(
            CInsertTrackMidiOutConnection::Create(track, k.type, k.number, nullptr));
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(HasConnection(track, k.type, k.number));
        const GUID group = groupOf(k);
        EXPECT_FALSE(IsEqualGUID(group, GUID_NULL)) << "the connection joined no group";
        IParamConnection* made = nullptr;
        ASSERT_EQ(track->GetConnectionHolder()->FindConnection(0, k.type, k.number, &made), S_OK);
        auto* output = dynamic_cast<CTrackMidiOutput*>(made);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->GetMessageKind(), k.kind);
        EXPECT_EQ(output->GetChannel(), k.channel);
        made->Release();
        ASSERT_TRUE(action->Undo());
        EXPECT_FALSE(HasConnection(track, k.type, k.number));
        EXPECT_FALSE(action->Undo());
        ASSERT_TRUE(action->Redo());
        EXPECT_TRUE(HasConnection(track, k.type, k.number));
        // Back in the group it left, not in one of a new identity.
        EXPECT_TRUE(IsEqualGUID(groupOf(k), group)) << k.number;
        EXPECT_FALSE(action->Redo());
        ASSERT_TRUE(action->Undo());
    }
    std::unique_ptr<CInsertTrackMidiOutConnection> volume(
        CInsertTrackMidiOutConnection::Create(track, &PARAM_TYPE_CONTROLLER, 7, nullptr));
    ASSERT_NE(volume, nullptr);
    ASSERT_TRUE(HasConnection(track, &PARAM_TYPE_CONTROLLER, 7));
    ASSERT_TRUE(volume->Undo());
    EXPECT_TRUE(HasConnection(track, &PARAM_TYPE_CONTROLLER, 7));
    // An audio track makes no MIDI connection: the action is made and changes nothing.
    LONG id = 0;
    while (doc->GetSeq()->HasTrackId(id)) ++id;
    CTrack* audio = CTrack::Create(doc->GetSeq(), id, -1, 0);
    ASSERT_NE(audio, nullptr);
    std::unique_ptr<CInsertTrackMidiOutConnection> none(
        CInsertTrackMidiOutConnection::Create(audio, &PARAM_TYPE_CONTROLLER, 11, nullptr));
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(HasConnection(audio, &PARAM_TYPE_CONTROLLER, 11));
    EXPECT_TRUE(none->Undo());
    EXPECT_TRUE(none->Redo());
    EXPECT_FALSE(HasConnection(audio, &PARAM_TYPE_CONTROLLER, 11));
}


// A control that shows nothing: what stands for a plug-in's parameter in the automation document.
struct SilentWidget final : CStripWidgetAdvise {
    HRESULT GetRange(double* minimum, double* maximum) override {
        *minimum = 0.0;
        *maximum = 1.0;
        return S_OK;
    }
    HRESULT SetValue(double) override { return S_OK; }
    HRESULT GetValue(double* value) override {
        *value = 0.5;
        return S_OK;
    }
    HRESULT EnableRecord(BOOL) override { return S_OK; }
    HRESULT SetGang(const void*) override { return S_OK; }
    BOOL IsContinuous() override { return TRUE; }
    HRESULT EnableAutomation(BOOL) override { return S_OK; }
    HRESULT OnDeferredNotify() override { return S_OK; }
    HRESULT OnConnectionUnadvised(IParamConnection*) override { return S_OK; }
    HRESULT OnConnectionAdvised(IParamConnection*) override { return S_OK; }
    HRESULT SetPunched(BOOL) override { return S_OK; }
    HRESULT SetConnectionMode(LONG) override { return S_OK; }
};

// Reassign Envelope on an audio track's volume envelope: the strip's own parameters are items of
// the menu, the strip EQ's parameters items of a submenu "Track EQ" after them (in their number
// order), and an item of that submenu takes the envelope with its nodes as one undo step.
// With the program's envelope recording.
class ShapeSnapshot : public ShapeActions {
protected:
    void SetUp() override {
        services.envelopeRecord = &envelopeRecord;
        ShapeActions::SetUp();
    }
    // A new track of the project with a volume envelope made as the envelope menus make one.
    void AddTrackWithVolumeEnvelope(CTrack** track, CStream** made) {
        CSeq* seq = doc->GetSeq();
        LONG id = 0;
        while (seq->HasTrackId(id)) ++id;
        *track = CTrack::Create(seq, id, -1, 0);
        ASSERT_NE(*track, nullptr);
        CEnvelopeManager manager;
        manager.CollectParameters(*track);
        const std::vector<EnvelopeParam>& listed = manager.GetParameters();
        const auto volume = std::find_if(listed.begin(), listed.end(), [](const EnvelopeParam& p) {
            return IsEqualGUID(p.parameterType, PARAM_TYPE_VOLUME);
        });
        ASSERT_NE(volume, listed.end());
        *made = CEnvelopeManager::CreateEnvelope(doc.get(), *track, *volume);
        ASSERT_NE(*made, nullptr);
    }
    CProgramEnvelopeRecord envelopeRecord;
};

// A volume envelope made from the envelope menus is the one an automation snapshot writes into:
// with every parameter armed, the snapshot at the now time adds its node there, makes no second
// volume envelope, and undo takes the node back out of it.
TEST_F(ShapeSnapshot, ASnapshotWritesIntoTheEnvelopeTheMenusMade) {
    CSeq* seq = doc->GetSeq();
    CTrack* audio = nullptr;
    CStream* made = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddTrackWithVolumeEnvelope(&audio, &made));
    const std::vector<std::string> created = SegmentLines(made);
    const auto volumeEnvelopes = [&] {
        std::vector<CStream*> out;
        for (LONG i = 0; i < audio->GetClipCount(); ++i) {
            CStream* s = audio->GetClipAt(i);
            CParamConnectionEnvelope* c = s ? s->PeekEnvelopeConnection() : nullptr;
            GUID type = GUID_NULL;
            DWORD number = 0;
            if (c && s->GetStreamKind() == 2 && SUCCEEDED(c->GetParameterAttributes(&type, &number)) &&
                IsEqualGUID(type, PARAM_TYPE_VOLUME))
                out.push_back(s);
        }
        return out;
    };
    ASSERT_EQ(volumeEnvelopes(), std::vector<CStream*>{made});
    ASSERT_TRUE(seq->SetNowTime(CXTime(conv, LONGLONG{3840} << 16)));
    ASSERT_EQ(doc->EnableAutomationRecord(TRUE), S_OK);
    ASSERT_EQ(TakeAutomationSnapshot(doc->GetSelection()), S_OK);
    EXPECT_EQ(volumeEnvelopes(), std::vector<CStream*>{made});
    bool atNow = false;
    for (LONG i = 0; i < made->GetEventCount(); ++i) {
        LONGLONG at = 0;
        made->GetEventAt(i, &at);
        if (at >> 16 == 3840) atNow = true;
    }
    EXPECT_TRUE(atNow) << ::testing::PrintToString(SegmentLines(made));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(SegmentLines(made), created);
    EXPECT_EQ(volumeEnvelopes(), std::vector<CStream*>{made});
    EXPECT_EQ(doc->EnableAutomationRecord(FALSE), S_OK);
}

// A pass recorded into a track's volume envelope is thinned as the recording writes it: ten jumps
// 10 ms apart on a line become one linear node, a step a second on a hold and a 5 ms ramp, a
// step 8 ms on one curved node (shapes worked by hand from the staircase each pass draws).
TEST_F(ShapeSnapshot, ARecordedPassIsThinnedIntoLinesHoldsRampsAndCurves) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> jumps;  // seconds after the pass starts, value
        std::vector<std::string> lines;                // curve, start and length after the pass starts, values
    };
    std::vector<std::pair<double, double>> line;
    for (int i = 0; i < 10; ++i) line.push_back({0.01 * i, 0.2 + 0.05 * i});
    const Case cases[] = {
        {"ten jumps 10 ms apart on a line", line, {"2 0.0000 0.0900 0.200 0.650"}},
        {"a step a second on", {{0.0, 0.0}, {1.0, 1.0}}, {"2 0.0000 0.9950 0.000 0.000", "2 0.9950 0.0050 0.000 1.000"}},
        {"a step 8 ms on", {{0.0, 0.0}, {0.008, 1.0}}, {"4 0.0000 0.0080 0.000 1.000"}},
    };
    constexpr double kPass = 3.0;  // seconds, past the new envelope's own node
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTrack* audio = nullptr;
        CStream* made = nullptr;
        ASSERT_NO_FATAL_FAILURE(AddTrackWithVolumeEnvelope(&audio, &made));
        const LONG before = made->GetEventCount();
        ASSERT_EQ(made->OnInitRecord(), S_OK);
        ASSERT_EQ(made->GetRecordState(), CStream::kRecordPrepared);
        made->OnPunchIn(0, PUNCH_REFTIME);
        ASSERT_EQ(made->GetRecordState(), CStream::kRecording);
        for (const auto& [at, value] : c.jumps) {
            CXTime t;
            t.InitSeconds(conv, kPass + at);
            ASSERT_EQ(made->RecordPoint(value, value, t), S_OK);
        }
        ASSERT_EQ(made->OnEndRecord(), S_OK);
        std::vector<std::string> pass, all;
        for (LONG i = 0; i < made->GetEventCount(); ++i) {
            LONGLONG at = 0;
            const CShapeEvent* shape = made->GetEventAt(i, &at)->GetShapeEvent();
            ASSERT_NE(shape, nullptr);
            CXTime length;
            shape->GetLength(&length);
            const double start = CXTime(conv, at).GetSeconds();
            const double end = CXTime(conv, at + length.GetFixedTicks()).GetSeconds();
            char text[96];
            std::snprintf(text, sizeof text, "%ld %.4f %.4f %.3f %.3f", static_cast<long>(shape->GetCurve()),
                          start - kPass, end - start, shape->GetStartValue(), shape->GetEndValue());
            all.push_back(text);
            if (start >= kPass - 1e-9) pass.push_back(text);
        }
        EXPECT_EQ(pass, c.lines) << ::testing::PrintToString(all);
        EXPECT_EQ(made->GetEventCount() - static_cast<LONG>(pass.size()), before) << ::testing::PrintToString(all);
    }
}

TEST_F(ShapeActions, TheReassignMenuOffersTheStripEqsParametersInASubmenuOfTheirOwn) {
    constexpr GUID kEqClass = {0x9D76D266, 0x608C, 0x42F4, {0xA9, 0x02, 0xBC, 0x5D, 0x93, 0xEC, 0xA8, 0x62}};
    constexpr GUID kEqParam = {0xF12EFB40, 0x5389, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};
    constexpr GUID kEqInstance = {0x21436587, 0xa9cb, 0x4ded, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
    CSeq* seq = doc->GetSeq();
    LONG id = 0;
    while (seq->HasTrackId(id)) ++id;
    CTrack* audio = CTrack::Create(seq, id, -1, 0);
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(audio->IsAudioTrack());
    // The track's own volume, pan and mute are there already; the EQ's two parameters are added
    // as its strip registers them.
    ComPtr<IParamConnectionGroups> groups;
    ASSERT_EQ(audio->GetParamConnectionGroups(&groups), S_OK);
    static SilentWidget widget;
    std::vector<ComPtr<CWidgetParamConnection>> parameters;
    const struct {
        const char16_t* name;
        const GUID* category;
        const GUID* clsid;
        const GUID* type;
        DWORD number;
    } registered[] = {
        {u"Band 1 Gain", &CATEGORY_NO_RETRY, &kEqClass, &kEqParam, 1},
        {u"Band 1 Frequency", &CATEGORY_NO_RETRY, &kEqClass, &kEqParam, 0},
    };
    for (const auto& r : registered) {
        CWidgetParamConnection* c = nullptr;
        ASSERT_EQ(CreateWidgetParamConnection(r.name, 0.5, &CONN_TYPE_CATEGORIZED, &CONTAINER_TRACK, int(id), &kEqInstance,
                                              r.category, r.clsid, r.type, r.number, &widget, groups.Get(), &c),
                  S_OK);
        parameters.emplace_back(c);
        c->Release();
        ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
    }
    CEnvelopeManager manager;
    manager.CollectParameters(audio);
    const std::vector<EnvelopeParam>& listed = manager.GetParameters();
    const auto volume = std::find_if(listed.begin(), listed.end(),
                                     [](const EnvelopeParam& p) { return IsEqualGUID(p.parameterType, PARAM_TYPE_VOLUME); });
    ASSERT_NE(volume, listed.end());
    const DWORD volumeNumber = volume->parameterNumber;
    CStream* made = CEnvelopeManager::CreateEnvelope(doc.get(), audio, *volume);
    ASSERT_NE(made, nullptr);
    const std::vector<std::string> nodes = SegmentLines(made);
    const std::string withVolume = Save("eq-volume.tvp");

    const auto texts = [](HMENU menu) {
        std::vector<std::string> out;
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            WCHAR text[128] = {};
            ::GetMenuStringW(menu, UINT(i), text, 128, MF_BYPOSITION);
            const std::u16string wide(text);
            out.emplace_back(wide.begin(), wide.end());
        }
        return out;
    };
    HMENU popup = ::CreatePopupMenu();
    ASSERT_TRUE(manager.BuildReassignMenu(made, popup));
    EXPECT_EQ(texts(popup), (std::vector<std::string>{"Mute", "Pan", "", "Track EQ"}));
    HMENU eq = ::GetSubMenu(popup, 3);
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(texts(eq), (std::vector<std::string>{"Band 1 Frequency", "Band 1 Gain"}));
    // Every item, in the menu or its submenu, names the parameter the command gives.
    for (HMENU menu : {popup, eq})
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            const UINT item = ::GetMenuItemID(menu, i);
            if (item == UINT(-1) || item == 0) continue;
            EnvelopeParam p;
            ASSERT_TRUE(manager.LookupParameterCommand(item, &p)) << i;
            EXPECT_EQ(std::string(p.name.GetString(), p.name.GetString() + p.name.GetLength()), texts(menu)[size_t(i)]);
        }
    const UINT gain = ::GetMenuItemID(eq, 1);
    ::DestroyMenu(popup);

    CUndoHistory& history = doc->GetUndoHistory();
    const int steps = history.GetCount();
    ASSERT_TRUE(manager.ReassignByCommand(doc.get(), gain, made));
    EXPECT_EQ(history.GetCount(), steps + 1);
    EXPECT_EQ(history.GetUndoMenuText(), CString(u"&Undo Reassign Envelope"));
    EXPECT_EQ(CEnvelopeManager::FindEnvelopeStream(audio, kEqParam, 1, nullptr, 0, &kEqInstance), made);
    EXPECT_EQ(CEnvelopeManager::FindEnvelopeStream(audio, PARAM_TYPE_VOLUME, volumeNumber), nullptr);
    EXPECT_EQ(SegmentLines(made), nodes);
    EXPECT_FALSE(Save("eq-gain.tvp") == withVolume);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(CEnvelopeManager::FindEnvelopeStream(audio, PARAM_TYPE_VOLUME, volumeNumber), made);

    // With the gain taken, the submenu offers the frequency alone.
    ASSERT_TRUE(history.Redo());
    manager.CollectParameters(audio);
    HMENU again = ::CreatePopupMenu();
    ASSERT_TRUE(manager.BuildReassignMenu(made, again));
    EXPECT_EQ(texts(again), (std::vector<std::string>{"Mute", "Pan", "Volume", "", "Track EQ"}));
    if (HMENU sub = ::GetSubMenu(again, 4)) EXPECT_EQ(texts(sub), std::vector<std::string>{"Band 1 Frequency"});
    else ADD_FAILURE() << "no EQ submenu";
    ::DestroyMenu(again);
    for (auto& c : parameters) c->Disconnect(FALSE);
}

// The envelope picker's answer over a plug-in's parameters: the checked rows without envelopes
// get one each (an undo step each) in the row's colour, an unchecked row's envelope is deleted
// (one step), and undoing each step gives the saves before it byte for byte.
TEST_F(ShapeActions, ThePickersCheckedRowsGetEnvelopesAndUncheckedOnesLoseThem) {
    constexpr GUID kParam = {0x1d2e3f40, 0x5a6b, 0x4c7d, {0x8e, 0x9f, 0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}};
    const EnvelopePlugIn plugIn =
        TrackPlugIn({0x5b6c7d8e, 0x9fa0, 0x4b1c, {0x2d, 0x3e, 0x4f, 0x50, 0x61, 0x72, 0x83, 0x94}},
                    {0x11111111, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77}}, u"Crusher");
    CEnvelopeManager::PickerRow drive, bits;
    for (auto [row, number, name, colour] :
         {std::tuple{&drive, 3u, u"Drive", RGB(200, 40, 10)}, std::tuple{&bits, 4u, u"Bits", RGB(10, 40, 200)}}) {
        row->parameterType = kParam;
        row->parameterNumber = number;
        row->containerGuid = plugIn.instance;
        row->name = name;
        row->colour = colour;
    }
    // The plug-in's two parameters in the automation document, as its host registers them.
    ComPtr<IParamConnectionGroups> groups;
    ASSERT_EQ(track->GetParamConnectionGroups(&groups), S_OK);
    // It outlives any connection an early failure leaves behind.
    static SilentWidget widget;
    std::vector<ComPtr<CWidgetParamConnection>> parameters;
    for (const auto* row : {&drive, &bits}) {
        CWidgetParamConnection* c = nullptr;
        ASSERT_EQ(CreateWidgetParamConnection(row->name.GetString(), 0.5, &CONN_TYPE_CATEGORIZED, &plugIn.containerId,
                                              plugIn.containerNumber, &plugIn.instance, &CATEGORY_NO_RETRY,
                                              &plugIn.clsid, &kParam, row->parameterNumber, &widget, groups.Get(), &c),
                  S_OK);
        parameters.emplace_back(c);
        c->Release();
        ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
    }
    saved = Save("with-parameters.tvp");
    auto find = [&](const CEnvelopeManager::PickerRow& row) {
        return CEnvelopeManager::FindEnvelopeStream(track, row.parameterType, row.parameterNumber, nullptr, 0,
                                                    &row.containerGuid);
    };
    CEnvelopeManager manager;
    CUndoHistory& history = doc->GetUndoHistory();
    const int steps = history.GetCount();

    // Nothing checked and no envelope: nothing to do.
    ASSERT_TRUE(manager.ApplyPlugInRows(doc.get(), track, plugIn, {&drive, &bits}));
    EXPECT_EQ(history.GetCount(), steps);
    EXPECT_TRUE(Save("none.tvp") == saved);

    drive.shown = bits.shown = TRUE;
    ASSERT_TRUE(manager.ApplyPlugInRows(doc.get(), track, plugIn, {&drive, &bits}));
    EXPECT_EQ(history.GetCount(), steps + 2) << "one step per envelope made";
    EXPECT_EQ(history.GetUndoMenuText(), CString(u"&Undo Create Envelope"));
    for (const auto* row : {&drive, &bits}) {
        CStream* made = find(*row);
        ASSERT_NE(made, nullptr) << std::string(row->name.GetString(), row->name.GetString() + row->name.GetLength());
        EXPECT_EQ(made->GetEventCount(), 1);
        EXPECT_EQ(made->GetCachedIndex(), LONG(row->colour));
        EXPECT_TRUE(manager.IsShown(made));
    }
    // Each envelope joined its parameter's group.
    for (size_t i = 0; i < parameters.size(); ++i) {
        IParamConnectionEnvelope* face = nullptr;
        ASSERT_EQ(find(i == 0 ? drive : bits)->GetEnvelopeConnection(&face), S_OK);
        IParamConnectionGroup *joined = nullptr, *own = nullptr;
        EXPECT_EQ(face->GetConnectionGroup(&joined), S_OK);
        EXPECT_EQ(parameters[i]->GetConnectionGroup(&own), S_OK);
        EXPECT_EQ(joined, own) << i;
        for (IUnknown* u : {static_cast<IUnknown*>(face), static_cast<IUnknown*>(joined), static_cast<IUnknown*>(own)})
            if (u) u->Release();
    }
    const std::string both = Save("both.tvp");
    auto placeOf = [&](CStream* s) {
        for (LONG i = 0; i < track->GetClipCount(); ++i)
            if (track->GetClipAt(i) == s) return i;
        return LONG(-1);
    };
    const LONG drivePlace = placeOf(find(drive));
    EXPECT_FALSE(both == saved);

    // Checked again, nothing new is made; unchecked, Drive's envelope goes as one step.
    ASSERT_TRUE(manager.ApplyPlugInRows(doc.get(), track, plugIn, {&drive, &bits}));
    EXPECT_EQ(history.GetCount(), steps + 2);
    drive.shown = FALSE;
    ASSERT_TRUE(manager.ApplyPlugInRows(doc.get(), track, plugIn, {&drive, &bits}));
    EXPECT_EQ(history.GetCount(), steps + 3);
    EXPECT_EQ(history.GetUndoMenuText(), CString(u"&Undo Delete Envelope"));
    EXPECT_EQ(find(drive), nullptr);
    EXPECT_NE(find(bits), nullptr);
    const std::string one = Save("one.tvp");

    // Where two saves part, for the message.
    auto parting = [](const std::string& a, const std::string& b) {
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
        std::string out = "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", parting at " +
                          std::to_string(at) + ":";
        for (size_t i = at > 48 ? at - 48 : 0; i < at; ++i) out += " " + std::to_string(BYTE(a[i]));
        out += " |";
        for (size_t i = at; i < at + 24 && i < a.size(); ++i) out += " " + std::to_string(BYTE(a[i]));
        out += " /";
        for (size_t i = at; i < at + 24 && i < b.size(); ++i) out += " " + std::to_string(BYTE(b[i]));
        return out;
    };
    ASSERT_TRUE(history.Undo());
    EXPECT_NE(find(drive), nullptr);
    EXPECT_EQ(placeOf(find(drive)), drivePlace) << "the envelope came back elsewhere in the track";
    const std::string undoneDelete = Save("undone-delete.tvp");
    EXPECT_TRUE(undoneDelete == both) << parting(undoneDelete, both);
    ASSERT_TRUE(history.Undo());
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(find(drive), nullptr);
    EXPECT_EQ(find(bits), nullptr);
    EXPECT_TRUE(Save("undone-all.tvp") == saved);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(history.Redo());
    const std::string redone = Save("redone.tvp");
    EXPECT_TRUE(redone == one) << parting(redone, one);
    for (auto& c : parameters) c->Disconnect(FALSE);
}

// The program's automation link, which makes no MIDI output connection while refuse is set.
struct RefusingAutomationLink final : ITrackAutomationLink {
    ITrackAutomationLink* program = nullptr;
    bool refuse = true;
    HRESULT CreateTrackParamConnection(LPCWSTR name, double neutral, LONG containerNumber, const GUID* type,
                                       LPCWSTR typeName, DWORD number, IUnknown* automationDoc,
                                       IParamConnection** out) override {
        return program->CreateTrackParamConnection(name, neutral, containerNumber, type, typeName, number, automationDoc,
                                                   out);
    }
    HRESULT CreateMidiOutConnection(CSeq* project, const GUID& id, CTrackMidiOutConnection** out) override {
        if (!refuse) {
            const HRESULT hr = program->CreateMidiOutConnection(project, id, out);
            if (SUCCEEDED(hr)) ++made;
            return hr;
        }
        if (out) *out = nullptr;
        return E_OUTOFMEMORY;
    }
    int made = 0;  // outputs the program's link made
};

class RefusedMidiOutputs : public ShapeActions {
protected:
    void AdjustServices() override {
        refusing.program = &automationLink;
        services.trackAutomation = &refusing;
    }
    RefusingAutomationLink refusing;
};

// An envelope of a controller the track does not send yet needs the track's output of it first:
// when that output cannot be made the creation fails whole, leaving no envelope, no output, no
// undo step and the save as it was; once the output can be made the same creation is one step.
TEST_F(RefusedMidiOutputs, AnEnvelopeWhoseOutputCannotBeMadeLeavesNothingBehind) {
    const EnvelopeParam expression = CEnvelopeManager::MidiTrackParameter(track, PARAM_TYPE_CONTROLLER, 11);
    ASSERT_TRUE(expression.needsMidiOutput);
    CUndoHistory& history = doc->GetUndoHistory();
    const int steps = history.GetCount();
    const LONG clips = track->GetClipCount();
    EXPECT_EQ(CEnvelopeManager::CreateEnvelope(doc.get(), track, expression), nullptr);
    EXPECT_EQ(track->GetClipCount(), clips) << "an envelope was left behind";
    EXPECT_EQ(CEnvelopeManager::FindEnvelopeStream(track, PARAM_TYPE_CONTROLLER, 11), nullptr);
    EXPECT_FALSE(HasConnection(track, &PARAM_TYPE_CONTROLLER, 11));
    EXPECT_EQ(history.GetCount(), steps) << "a failed creation filed a step";
    EXPECT_TRUE(Save("refused.tvp") == saved) << "the failed creation changed the project";

    refusing.refuse = false;
    CStream* made = CEnvelopeManager::CreateEnvelope(doc.get(), track, expression);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CEnvelopeManager::FindEnvelopeStream(track, PARAM_TYPE_CONTROLLER, 11), made);
    EXPECT_TRUE(HasConnection(track, &PARAM_TYPE_CONTROLLER, 11));
    EXPECT_EQ(history.GetCount(), steps + 1);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(track->GetClipCount(), clips);
    EXPECT_FALSE(HasConnection(track, &PARAM_TYPE_CONTROLLER, 11));
    EXPECT_TRUE(Save("undone.tvp") == saved) << "undoing the creation";
}

// The same creation short of memory at each point in turn: one that fails after the track's output
// was made takes the output back with the rest (no envelope, no output, no undo step); the first
// that succeeds is one step, and its undo leaves the same.
TEST_F(RefusedMidiOutputs, AnEnvelopeCreationFailingAfterItsOutputTakesTheOutputBack) {
    refusing.refuse = false;
    const EnvelopeParam expression = CEnvelopeManager::MidiTrackParameter(track, PARAM_TYPE_CONTROLLER, 11);
    ASSERT_TRUE(expression.needsMidiOutput);
    CUndoHistory& history = doc->GetUndoHistory();
    const int steps = history.GetCount();
    const LONG clips = track->GetClipCount();
    int failedAfterOutput = 0;
    bool created = false;
    for (int allowed = 0; allowed < 5000 && !created; ++allowed) {
        const int outputsBefore = refusing.made;
        talvotest::FailOneNothrowNewAfter(allowed);
        CStream* made = CEnvelopeManager::CreateEnvelope(doc.get(), track, expression);
        talvotest::ClearNothrowNewFault();
        if (made) {
            created = true;
            EXPECT_EQ(history.GetCount(), steps + 1);
            EXPECT_TRUE(HasConnection(track, &PARAM_TYPE_CONTROLLER, 11));
            ASSERT_TRUE(history.Undo());
        } else {
            if (refusing.made > outputsBefore) ++failedAfterOutput;
            EXPECT_EQ(history.GetCount(), steps) << "a failed creation filed a step (" << allowed << ")";
        }
        EXPECT_EQ(track->GetClipCount(), clips) << "an envelope was left behind (" << allowed << ")";
        EXPECT_EQ(CEnvelopeManager::FindEnvelopeStream(track, PARAM_TYPE_CONTROLLER, 11), nullptr) << allowed;
        ASSERT_FALSE(HasConnection(track, &PARAM_TYPE_CONTROLLER, 11)) << "the output stayed (" << allowed << ")";
    }
    EXPECT_TRUE(created);
    EXPECT_GT(failedAfterOutput, 0) << "no shortage came after the output was made";
}

// A plug-in parameter that its host has not registered: its envelope is all its group holds.
// Deleted (or its creation undone), the group goes with it; undone (or redone), the envelope is
// back in a group of the same identity, so each save is the one before byte for byte.
TEST_F(ShapeActions, AnEnvelopeAloneInItsGroupComesBackToThatGroup) {
    const EnvelopePlugIn plugIn =
        TrackPlugIn({0x6c7d8e9f, 0xa0b1, 0x4c2d, {0x3e, 0x4f, 0x50, 0x61, 0x72, 0x83, 0x94, 0xa5}},
                    {0x22222222, 0x3333, 0x4444, {0x95, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}}, u"Echo");
    CEnvelopeManager::PickerRow mix;
    mix.parameterType = {0x2e3f4051, 0x6b7c, 0x4d8e, {0x9f, 0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5, 0x06}};
    mix.parameterNumber = 7;
    mix.containerGuid = plugIn.instance;
    mix.name = u"Mix";
    mix.colour = RGB(30, 160, 90);
    auto find = [&] {
        return CEnvelopeManager::FindEnvelopeStream(track, mix.parameterType, mix.parameterNumber, nullptr, 0,
                                                    &mix.containerGuid);
    };
    auto groupId = [&] {
        GUID id = GUID_NULL;
        IParamConnectionEnvelope* face = nullptr;
        IParamConnectionGroup* group = nullptr;
        if (CStream* s = find(); s && s->GetEnvelopeConnection(&face) == S_OK && face) {
            if (face->GetConnectionGroup(&group) == S_OK && group) {
                group->GetID(&id);
                group->Release();
            }
            face->Release();
        }
        return id;
    };
    CEnvelopeManager manager;
    CUndoHistory& history = doc->GetUndoHistory();
    mix.shown = TRUE;
    ASSERT_TRUE(manager.ApplyPlugInRows(doc.get(), track, plugIn, {&mix}));
    ASSERT_NE(find(), nullptr);
    const GUID made = groupId();
    ASSERT_FALSE(IsEqualGUID(made, GUID_NULL)) << "the envelope joined no group";
    const std::string created = Save("alone.tvp");
    // The creation undone and redone comes back to its group as well.
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(find(), nullptr);
    EXPECT_TRUE(Save("alone-uncreated.tvp") == saved) << "undoing the creation";
    ASSERT_TRUE(history.Redo());
    EXPECT_TRUE(IsEqualGUID(groupId(), made)) << "the redone creation made a group of a new identity";
    EXPECT_TRUE(Save("alone-recreated.tvp") == created) << "redoing the creation";

    mix.shown = FALSE;
    ASSERT_TRUE(manager.ApplyPlugInRows(doc.get(), track, plugIn, {&mix}));
    EXPECT_EQ(history.GetUndoMenuText(), CString(u"&Undo Delete Envelope"));
    ASSERT_EQ(find(), nullptr);
    const std::string deleted = Save("alone-deleted.tvp");
    EXPECT_FALSE(deleted == created);

    ASSERT_TRUE(history.Undo());
    ASSERT_NE(find(), nullptr);
    EXPECT_TRUE(IsEqualGUID(groupId(), made)) << "the group came back under a new identity";
    EXPECT_TRUE(Save("alone-undone.tvp") == created) << "undoing the deletion";
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(find(), nullptr);
    EXPECT_TRUE(Save("alone-redone.tvp") == deleted) << "redoing the deletion";
    // Once more round, from the redone deletion.
    ASSERT_TRUE(history.Undo());
    EXPECT_TRUE(IsEqualGUID(groupId(), made));
    EXPECT_TRUE(Save("alone-undone-again.tvp") == created);
}

}  // namespace

/*
 * Checks how a project is created, closed, copied and loaded, and how its track table answers,
 * with fakes in place of the engine, host parts and file reader. The fixture lends these fakes to
 * CreateProject through ProjectServices, and the fake engine logs calls and counts live objects in
 * eng.alive. Its TearDown expects both object counts back at zero, so a test has to close the
 * projects it opened before it ends. TrackTable adds an open project with three tracks to that
 * fixture. The later tests stand apart: one uses a bare CSeq without services, the other builds
 * new fakes for each read result.
 */
#include "model/Seq.h"

#include <gtest/gtest.h>

#include <string>

#include "model/MarkerMap.h"
#include "model/SeqProjectFiles.h"
#include "model/Track.h"
#include "model/SeqPerProjectHost.h"
#include "model/TempoMap.h"
#include "model/TimeServer.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"

namespace {

// Base fixture for tests that create projects through the services. The services hold plain
// pointers to the fixture's own fakes, so a project has to be closed while the fixture still
// exists.
class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        projectServices.engineObjects = &eng;
        projectServices.hostParts = &hostFactory;
    }
    void TearDown() override {
        // Catches both leaks and double deletes: a forgotten object leaves the count above zero,
        // one deleted twice takes it below.
        EXPECT_EQ(eng.alive, 0);
        EXPECT_EQ(tracksAlive, 0);
    }
    FakeEngineObjects eng;
    ProjectServices projectServices;
    FakeHostFactory hostFactory;
    int tracksAlive = 0;
};

TEST_F(ProjectTest, CreatedWithEveryEngineObjectAndClosedInTheFixedOrder) {
    // The null second argument means there is no source project. TRUE asks for the engine to be
    // bound to the new project, which engineSeq shows below; tests that pass FALSE find it still
    // null.
    CSeq* seq = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
    ASSERT_NE(seq, nullptr);
    EXPECT_NE(seq->GetAudioDocument(), nullptr);
    EXPECT_NE(seq->GetFolders(), nullptr);
    EXPECT_NE(seq->GetPresetHost(), nullptr);
    EXPECT_NE(seq->GetAudioBridge(), nullptr);
    ASSERT_NE(seq->GetTimeServerObject(), nullptr);
    EXPECT_EQ(seq->GetTimeServerObject()->GetTimebase(), 960);
    // The project has no tempo or meter map of its own here; it hands out those of its time
    // server, so changing the server changes both.
    EXPECT_EQ(seq->GetTempoMap(), seq->GetTimeServerObject()->GetTempoMap());
    EXPECT_EQ(seq->GetMeterMap(), seq->GetTimeServerObject()->GetMeterMap());
    EXPECT_NE(seq->GetTempoMap(), nullptr);
    EXPECT_NE(seq->GetMeterMap(), nullptr);
    EXPECT_EQ(eng.documentTimeServer, seq->GetTimeServerObject());
    EXPECT_NE(seq->GetMarkerMap(), nullptr);
    EXPECT_NE(seq->GetPitchMarkers(), nullptr);
    EXPECT_NE(seq->GetPerProjectHost(), nullptr);
    EXPECT_NE(seq->GetMidiFxContext(), nullptr);
    EXPECT_NE(seq->GetSynthContext(), nullptr);
    EXPECT_EQ(eng.engineSeq, seq);
    EXPECT_EQ(eng.lastSourceWord, -1);
    EXPECT_EQ(seq->GetRouterCount(), 0);

    // Track 2047 is the system track, and the third argument says whether a track is audio. The
    // project takes ownership: Close deletes the tracks, and tracksAlive has to be zero again in
    // TearDown.
    seq->InsertTrack(new FakeProjectTrack(seq, 2047, FALSE, &tracksAlive));
    seq->InsertTrack(new FakeProjectTrack(seq, 1, TRUE, &tracksAlive));
    // The bank and the insert are made-up addresses, so nothing may dereference them. The fake did
    // not create them and so did not count them; alive is raised by hand to balance the deletes it
    // will record.
    seq->AddSysxBank(3, reinterpret_cast<CSysxBank*>(0x10));
    ++eng.alive;
    seq->AddMidiFxInsert(1, reinterpret_cast<CMidiFxInsert*>(0x20));
    ++eng.alive;
    // Drops what creation and the inserts logged, so the comparison below covers the calls of
    // Close alone.
    eng.log.clear();
    EXPECT_EQ(CSeq::Close(seq), S_OK);
    // Track 1's MIDI-effects insert goes with the track, before the project's own objects.
    EXPECT_EQ(eng.log, (EngineLog{"delete fx insert", "delete sysx bank", "release pitch markers", "empty synth rack",
                                  "delete preset host", "delete bridge", "unadvise", "delete audio document",
                                  "delete synth context", "release fx context", "delete folders", "unbind engine",
                                  "delete synth rack"}));
}

// Runs creation once for each step and each way of failing. CreateProject has to return null in
// both cases, so an exception from a step must not escape to the caller.
TEST_F(ProjectTest, AFailedStepUndoesEveryStepBefore) {
    // A step that throws takes back what the steps before it made, as one that fails does; the
    // pitch markers are optional only when they fail without throwing.
    for (const bool throwing : {false, true})
        for (const char* step :
             {"audio document", "folders", "preset host", "bridge", "pitch markers", "fx context", "synth context"}) {
            // Without a throw, missing pitch markers do not stop creation. The loop would then get
            // a live project instead of null, so this pair is left to the second half of the test.
            if (!throwing && std::string(step) == "pitch markers") continue;
            SCOPED_TRACE(std::string(step) + (throwing ? ", thrown" : ""));
            eng.failing = step;
            eng.throwing = throwing;
            EXPECT_EQ(CSeq::CreateProject(projectServices, nullptr, TRUE, 0), nullptr);
            // Checked inside the loop, so a leak is reported under the step that caused it and not
            // as one sum at the end.
            EXPECT_EQ(eng.alive, 0);
            EXPECT_EQ(eng.engineSeq, nullptr);  // never bound to the deleted project
        }
    eng.throwing = false;
    eng.failing = "pitch markers";  // optional: the project goes on without them
    CSeq* seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->GetPitchMarkers(), nullptr);
    EXPECT_EQ(eng.engineSeq, nullptr);  // not asked to bind
    EXPECT_EQ(CSeq::Close(seq), S_OK);
    // Without engine objects no project can be made.
    EXPECT_EQ(CSeq::CreateProject(ProjectServices{}, nullptr, TRUE, 0), nullptr);
}

TEST_F(ProjectTest, AProjectMadeFromAnotherSharesItsTimeServerAndHost) {
    CSeq* a = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
    ASSERT_NE(a, nullptr);
    // The drum map gives the shared host one router, which makes the sharing visible: b reports a
    // router count of 1 below although nothing was added through b.
    ASSERT_EQ(a->CreateDrumMap(), S_OK);
    CSeq* b = a->CreateProjectFromThis();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetTimeServerObject(), a->GetTimeServerObject());
    EXPECT_EQ(b->GetPerProjectHost(), a->GetPerProjectHost());
    EXPECT_EQ(b->GetRouterCount(), 1);
    EXPECT_EQ(eng.lastSourceWord, 77);
    EXPECT_EQ(eng.engineSeq, a);  // only a project of its own binds the engine

    a->m_title = u"Song";
    a->m_info[0] = u"first";
    a->m_info[3] = u"fourth";
    // Loop fields are set first and then published. The tests follow this order wherever they
    // change a loop.
    a->m_loop.m_loopArmed = TRUE;
    a->m_loop.PublishLoop();
    a->m_outputProps.m_outWord2 = 9;
    a->CopySettingsTo(b);
    EXPECT_EQ(b->m_title, CString(u"Song"));
    EXPECT_TRUE(b->m_info[0].IsEmpty());  // the first text stays the target's
    EXPECT_EQ(b->m_info[3], CString(u"fourth"));
    EXPECT_TRUE(b->m_loop.m_loopArmed);
    EXPECT_EQ(b->m_outputProps.m_outWord2, 9u);

    // Closing the copy first shows that the shared time server and host are not torn down with it.
    // Only after a has closed as well must the drum map be gone.
    EXPECT_EQ(CSeq::Close(b), S_OK);
    EXPECT_EQ(a->GetRouterCount(), 1);  // the host lives on with a
    EXPECT_EQ(CSeq::Close(a), S_OK);
    EXPECT_EQ(hostFactory.mapsAlive, 0);
}

// A project made from another and then given a time server of its own, as a plug-in document's
// project is (a song read into it leaves the host's tempo alone), converts its markers on its own
// tempo, and goes on converting after the host has closed.
TEST_F(ProjectTest, AProjectGivenItsOwnTimeServerConvertsItsMarkersOnItAfterTheHostHasGone) {
    // Tempo is given in hundredths of a beat per minute, so 12000 is 120 BPM and 6000 is 60 BPM. A
    // null map yields false, which the ASSERT_TRUE around the call turns into a test failure and
    // not a crash.
    auto setTempo = [](CTempoMap* map, LONG tempo) {
        TempoEntry e;
        MakeTempoEntry(&e, 0, tempo);
        return map && map->ResetToEntry(nullptr, e);
    };
    CSeq* host = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(setTempo(host->GetTempoMap(), 12000));
    CSeq* doc = host->CreateProjectFromThis();
    ASSERT_NE(doc, nullptr);
    CTimeServer* own = CreateTimeServer();
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(setTempo(own->GetTempoMap(), 6000));
    // From here doc no longer uses the host's time server. The marker map is fetched afterwards
    // and has to report the new one, or its conversions would still run on the host's tempo.
    ASSERT_EQ(S_OK, doc->SetTimeConverter(own->GetTimeServerFace()));
    // Gives up the reference that came with creation. The project has to hold its own by now,
    // since the markers still convert through this server after the host has closed.
    own->GetTimeServerFace()->Release();

    CMarkerMap* markers = doc->GetMarkerMap();
    ASSERT_NE(markers, nullptr);
    EXPECT_EQ(markers->GetTimeServer(), doc->GetTimeServerObject());
    MarkerEntry second;
    second.time = 44100;  // one second of samples
    second.timeKind = MARKER_SAMPLES;
    second.name = u"One second";
    ASSERT_TRUE(markers->InsertMarker(second));
    // The host goes before the conversion is asked for, so a marker map still tied to the host's
    // time server would show up in the next check.
    EXPECT_EQ(CSeq::Close(host), S_OK);
    // One second at 60 BPM is one quarter (at the host's 120 BPM it would be two).
    EXPECT_EQ(markers->GetMarkerTicks(markers->GetMarker(0)), 960LL * 65536);
    EXPECT_EQ(CSeq::Close(doc), S_OK);
}

// The project was created bound to the engine, so setting busy is enough to make it the one
// playing. Close has to refuse before it releases anything: the track and the audio document are
// still there afterwards.
TEST_F(ProjectTest, CloseOfThePlayingActiveProjectFailsAndKeepsIt) {
    CSeq* seq = CSeq::CreateProject(projectServices, nullptr, TRUE, 0);
    ASSERT_NE(seq, nullptr);
    seq->InsertTrack(new FakeProjectTrack(seq, 4, FALSE, &tracksAlive));
    eng.busy = TRUE;
    EXPECT_EQ(CSeq::Close(seq), CSeq::kBusy);
    EXPECT_EQ(seq->GetTrackCount(TRUE), 1);
    EXPECT_NE(seq->GetAudioDocument(), nullptr);
    // Without this the second Close would be refused too, and the fixture would count the leftover
    // objects as leaks.
    eng.busy = FALSE;
    EXPECT_EQ(CSeq::Close(seq), S_OK);
}

// Opens a project with MIDI track 1, audio track 5 and system track 2047. It is not bound to the
// engine, so a test that needs it to be playing sets engineSeq itself.
class TrackTable : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        for (LONG id : {1, 5, 2047}) seq->InsertTrack(new FakeProjectTrack(seq, id, id == 5, &tracksAlive));
        // The display order differs from the insertion order on purpose, so an index taken from
        // the wrong list gives the wrong track. The system track is not part of this order.
        eng.topology.order = {5, 1};
    }
    void TearDown() override {
        // The project has to close before the base TearDown, which expects the object counts to be
        // zero.
        EXPECT_EQ(CSeq::Close(seq), S_OK);
        ProjectTest::TearDown();
    }
    // Answers -100 when the lookup fails, a value that differs from the -1 of TrackIndexToId and
    // from the track ids in use.
    LONG IdAt(LONG index) {
        CTrack* t = nullptr;
        return SUCCEEDED(seq->GetTrack(index, &t)) ? t->GetId() : -100;
    }
    CSeq* seq = nullptr;
};

// The two regular tracks take indexes 0 and 1 in display order, and the system track follows at
// index 2, one past them. Index 3 and negative indexes are out of range.
TEST_F(TrackTable, IndexesCountOnlyRegularTracksWithTheSystemTrackLast) {
    EXPECT_EQ(seq->GetTrackCount(FALSE), 2);
    EXPECT_EQ(seq->GetTrackCount(TRUE), 3);
    EXPECT_EQ(IdAt(0), 5);
    EXPECT_EQ(IdAt(1), 1);
    EXPECT_EQ(IdAt(2), 2047);
    // Starts as a non-null junk pointer so that the check after the failed call proves GetTrack
    // cleared it.
    CTrack* t = reinterpret_cast<CTrack*>(1);
    EXPECT_EQ(seq->GetTrack(3, &t), E_INVALIDARG);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(seq->GetTrack(-1, &t), E_INVALIDARG);
    EXPECT_EQ(seq->GetTrack(0, nullptr), E_POINTER);
    // The mapping is not symmetric: index 2 gives id 2047, but id 2047 gives index -1, because the
    // reverse lookup covers the display order only.
    EXPECT_EQ(seq->TrackIndexToId(2), 2047);
    EXPECT_EQ(seq->TrackIndexToId(3), -1);
    EXPECT_EQ(seq->TrackIndexToId(0), 5);
    EXPECT_EQ(seq->TrackIdToIndex(2047), -1);
    EXPECT_EQ(seq->TrackIdToIndex(-1), -1);
    EXPECT_EQ(seq->TrackIdToIndex(1), 1);
    EXPECT_EQ(seq->CountAudioTracks(), 1);
    // The system track counts as a MIDI track here: tracks 1 and 2047 make two, and track 5 is the
    // one audio track.
    EXPECT_EQ(seq->CountMidiTracks(), 2);
    std::vector<LONG> ids;
    ASSERT_EQ(seq->GetTrackIds(&ids, TRUE), S_OK);
    EXPECT_EQ(ids, (std::vector<LONG>{5, 1, 2047}));
    ASSERT_EQ(seq->GetTrackIdsAlt(&ids, FALSE), S_OK);
    EXPECT_EQ(ids, (std::vector<LONG>{5, 1}));

    eng.topology.failNodes = true;
    // Cleared first, so the E_INVALIDARG read below must have been set by the failing GetTrack.
    SetSeqLastError(S_OK);
    EXPECT_EQ(seq->GetTrack(0, &t), E_INVALIDARG);
    EXPECT_EQ(GetSeqLastError(), E_INVALIDARG);
    EXPECT_EQ(seq->TrackIndexToId(0), -1);
    eng.topology.failNodes = false;

    // Without the system track, its index finds nothing.
    CTrack* system = nullptr;
    ASSERT_EQ(seq->GetTrackById(2047, &system), S_OK);
    // RemoveTrack takes the track out of the table without deleting it. The caller owns it from
    // then on, hence the delete that follows.
    ASSERT_EQ(seq->RemoveTrack(system), S_OK);
    delete system;
    EXPECT_EQ(seq->GetTrack(2, &t), E_INVALIDARG);
    EXPECT_EQ(seq->TrackIndexToId(2), -1);
    // When t is null, track 1 is looked up and t then holds it, so the next lines can use the same
    // pointer. If the lookup failed, null would be passed and the S_OK expected here would not
    // come.
    EXPECT_EQ(seq->RemoveTrack(t ? t : seq->GetTrackById(1, &t) == S_OK ? t : nullptr), S_OK);
    // The track is still alive but no longer in the table, so a second removal is refused. It is
    // deleted only after this check, as the call still needs a valid object.
    EXPECT_EQ(seq->RemoveTrack(t), E_UNEXPECTED);
    delete t;
    EXPECT_EQ(seq->RemoveTrack(nullptr), E_POINTER);
    EXPECT_EQ(seq->InsertTrack(nullptr), E_POINTER);
}

TEST_F(TrackTable, OrderChangesCheckTheirLists) {
    // A new order has to name every regular track exactly once. The four lists fail for a
    // duplicate, a missing track, the system track and an unknown id, and the stored order stays
    // 5, 1 after them.
    EXPECT_EQ(seq->SetTrackOrder({1, 1}), E_UNEXPECTED);
    EXPECT_EQ(seq->SetTrackOrder({1}), E_UNEXPECTED);
    EXPECT_EQ(seq->SetTrackOrder({1, 5, 2047}), E_UNEXPECTED);
    EXPECT_EQ(seq->SetTrackOrder({1, 9}), E_UNEXPECTED);
    EXPECT_EQ(eng.topology.order, (std::vector<LONG>{5, 1}));
    eng.log.clear();
    ASSERT_EQ(seq->SetTrackOrder({1, 5}), S_OK);
    EXPECT_EQ(eng.topology.order, (std::vector<LONG>{1, 5}));
    EXPECT_TRUE(eng.log.empty());  // not ready: no folder refresh
    seq->SetReady(TRUE);
    // Takes the track at index 0 to index 1, which turns 1, 5 into 5, 1. The project is ready by
    // now, so the folders are refreshed as well.
    ASSERT_EQ(seq->MoveTrack(0, 1), S_OK);
    EXPECT_EQ(eng.topology.order, (std::vector<LONG>{5, 1}));
    EXPECT_EQ(eng.log, (EngineLog{"refresh folders"}));
    EXPECT_EQ(seq->MoveTrack(0, 3), E_INVALIDARG);
    // The system track has no place in the display order, so the request is answered with S_FALSE
    // and not with an error.
    EXPECT_EQ(seq->MoveTrackToEnd(2047), S_FALSE);
    ASSERT_EQ(seq->MoveTrackToEnd(5), S_OK);
    EXPECT_EQ(eng.topology.order, (std::vector<LONG>{1, 5}));
    EXPECT_FALSE(seq->HasGraphChanged());
    // Both values are needed for the project to count as playing. The earlier moves left the graph
    // flag unset; the same kind of move now sets it.
    eng.engineSeq = seq;
    eng.busy = TRUE;
    ASSERT_EQ(seq->MoveTrack(1, 0), S_OK);
    EXPECT_TRUE(seq->HasGraphChanged());
    // The project could not be closed in TearDown while the engine is busy with it.
    eng.busy = FALSE;
}

TEST(Project, FileResultsAndItsFixedWindow) {
    // Built directly, without services, so there is no engine, host or time server behind it. The
    // checks below cover what the project answers in that state.
    CSeq seq(nullptr);
    struct {
        LONG code, back;
    } rows[] = {{22, 22}, {9, 22}, {13, 22}, {8, 8}, {0, 0}, {1, 1}, {40, 22}};
    for (auto& r : rows) EXPECT_EQ(seq.AddFileResult(r.code), r.back) << r.code;
    ASSERT_EQ(seq.GetFileResultCount(), 3);
    EXPECT_EQ(seq.GetFileResultAt(0), 9);
    EXPECT_EQ(seq.GetFileResultAt(2), 40);

    EXPECT_EQ(seq.GetParent(), nullptr);
    EXPECT_TRUE(seq.IsAbsolute());
    EXPECT_EQ(seq.SetAbsOrigin(CXTime(nullptr, 0)), S_OK);
    EXPECT_EQ(seq.SetAbsOrigin(CXTime(nullptr, 5 * 65536)), E_FAIL);
    EXPECT_EQ(seq.GetLength().GetFixedTicks(nullptr), 0x7FFFFFFFLL);
    EXPECT_EQ(seq.SetTimeConverter(nullptr), E_INVALIDARG);
    CTimeServer* ts = CreateTimeServer();
    ASSERT_EQ(seq.SetTimeConverter(ts->GetTimeServerFace()), S_OK);
    EXPECT_EQ(seq.SetTimeConverter(ts->GetTimeServerFace()), S_FALSE);
    ts->GetTimeServerFace()->Release();
    // Without a host the count is -1, which tells this case from a host that has no routers and
    // answers 0.
    EXPECT_EQ(seq.GetRouterCount(), -1);
    EXPECT_EQ(seq.GetRouterAt(0), nullptr);
    EXPECT_EQ(seq.CreateDrumMap(), E_FAIL);
    EXPECT_EQ(seq.m_title, CString(u"untitled"));
}

// A read that leaves only its result: while "reading", the audio track 5 is asked for its
// connections, as binding a track in mid-read would.
struct ScriptedRead final : ISeqProjectFiles {
    LONG result = 22;
    // Starts as E_FAIL so that the S_FALSE expected later proves that the track was found and
    // asked during the read.
    HRESULT askedWhileReading = E_FAIL;
    LONG ReadFile(CSeq* project, CFile*, LPCWSTR, BOOL, const ProjectReadOptions&) override {
        // While this flag is set, CreateAudioConnections has to answer S_FALSE and make nothing.
        // It is cleared before returning, so that LoadFile can make the connections afterwards.
        project->SetBeingLoaded(TRUE);
        CTrack* t = nullptr;
        if (SUCCEEDED(project->GetTrackById(5, &t)) && t) askedWhileReading = t->CreateAudioConnections();
        project->SetBeingLoaded(FALSE);
        return result;
    }
    LONG LoadMidiFile(CSeq*, CFile*) override { return 2; }
    LONG SaveFile(CSeq*, CFile*) override { return 2; }
};

// Records which track each volume connection was asked for, and makes none.
struct AskedConnections final : ITrackAutomationLink {
    std::vector<LONG> tracks;
    HRESULT CreateTrackParamConnection(LPCWSTR, double, LONG container, const GUID*, LPCWSTR, DWORD, IUnknown*,
                                       IParamConnection** out) override {
        tracks.push_back(container);
        *out = nullptr;
        return E_NOTIMPL;  // the first connection fails, so one call a track
    }
    HRESULT CreateMidiOutConnection(CSeq*, const GUID&, CTrackMidiOutConnection** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
};

// Lives inside the fake engine and not on the heap, so its reference counts are constant and
// Release frees nothing.
struct DocumentFace final : IUnknown {
    STDMETHOD(QueryInterface)(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
};

struct EngineWithDocument final : FakeEngineObjects {
    DocumentFace face;
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return &face; }
};

// After a read that succeeded (22) or warned (9 and above), each audio track makes its
// connections, in display order; while the file is read and after a failed read, none does.
TEST(ProjectLoadFile, AudioTracksMakeTheirConnectionsAfterTheReadInDisplayOrder) {
    // The fakes are made anew for each result, so one read's calls cannot leak into the next. They
    // are declared before the project and outlive it, as it is closed at the end of each pass.
    for (LONG result : {22L, 9L, 8L, 2L}) {
        SCOPED_TRACE(result);
        EngineWithDocument eng;
        FakeHostFactory hostFactory;
        ScriptedRead read;
        read.result = result;
        AskedConnections asked;
        ProjectServices services;
        services.engineObjects = &eng;
        services.hostParts = &hostFactory;
        services.projectFiles = &read;
        services.trackAutomation = &asked;
        int alive = 0;
        CSeq* seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        for (auto [id, audio] : {std::pair{1L, FALSE}, {5L, TRUE}, {7L, TRUE}, {2047L, FALSE}})
            seq->InsertTrack(new FakeProjectTrack(seq, id, audio, &alive));
        // Differs from the insertion order 1, 5, 7. The expected 7, 5 can therefore come only from
        // the display order, with MIDI track 1 skipped between them and the system track left out.
        eng.topology.order = {7, 1, 5};

        EXPECT_EQ(result, seq->LoadFile(nullptr, nullptr, FALSE));
        EXPECT_EQ(S_FALSE, read.askedWhileReading);
        const std::vector<LONG> expected = result >= 9 ? std::vector<LONG>{7, 5} : std::vector<LONG>{};
        EXPECT_EQ(expected, asked.tracks);
        EXPECT_EQ(S_OK, CSeq::Close(seq));
        EXPECT_EQ(0, alive);
    }
}

}  // namespace

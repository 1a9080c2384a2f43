// The guards around an edit, through the program's own objects on the virtual devices: a transport
// stop halts the playing project once however deep the stops nest and plays on from where it
// stopped; an edit pause lets playback run and starts again what stopped during it; a merge while
// playing is heard with the merged track from where playback stopped; the document's now time
// takes the guard its case asks for.
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/StartupTrace.h"
#include "app/IdleUpdate.h"
#include "model/EditInProgress.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/View.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/support/VirtualMidiTools.h"

namespace playtest {
namespace {

// The hints the document's views hear, in order.
class HintView : public CView {
public:
    void OnDraw(CDC*) override {}
    void OnUpdate(CView*, LPARAM hint, CObject*) override { hints.push_back(hint); }
    int Count(LPARAM hint) const { return static_cast<int>(std::count(hints.begin(), hints.end(), hint)); }
    std::vector<LPARAM> hints;
};

// One track on channel 3 (2): a note every eighth at 480 ticks a quarter, its key telling its
// place (30 at tick 0, one up every 240 ticks).
std::vector<unsigned char> KeyedTrack() {
    std::vector<SmfEvent> notes;
    for (long t = 0; t < 1920L * 4; t += 240) {
        const auto key = static_cast<unsigned char>(30 + t / 240);
        notes.push_back({t, {0x92, key, 100}});
        notes.push_back({t + 60, {0x82, key, 0}});
    }
    return SmfOf(480, {notes});
}

class EditGuards : public ProgramPlayback {
protected:
    // An input to record from.
    void SetUp() override {
        extraSections = "[MIDI Input Devices]\n0=Virtual MIDI In 1\nMaxInPort=0\n";
        ProgramPlayback::SetUp();
    }
    // The song's first MIDI track armed, hearing every channel of the input.
    void ArmFirstTrack() {
        for (LONG i = 0; i < Seq()->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (FAILED(Seq()->GetTrack(i, &t)) || !t || t->GetStrip().GetOutput() < 0 || t->GetClipCount() == 0) continue;
            if (t->GetStrip().GetInputFilter()) t->GetStrip().GetInputFilter()->SetChannelMask(0, 0xFFFF);
            t->SetRecordArm(TRUE);
            return;
        }
        FAIL() << "no MIDI track";
    }
    CSeq* Seq() { return doc->GetSeq(); }
    bool Playing() { return commands->IsPlaying() != FALSE; }
    void Play(ULONGLONG ms) {
        ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, Seq()));
        EXPECT_FALSE(PlayToTheEnd(ms));
    }
};

TEST_F(EditGuards, OnlyTheOutermostStopStopsAndStartsAndAPauseInsideItDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    HintView view;
    doc->AddView(&view);
    ASSERT_NO_FATAL_FAILURE(Play(500));
    {
        CTransportStopForEdit outer(Seq());
        EXPECT_TRUE(outer.StoppedPlayback());
        EXPECT_FALSE(outer.StoppedRecording());
        EXPECT_FALSE(Playing());
        EXPECT_TRUE(IsTransportStoppedForEdit());
        {
            CTransportStopForEdit inner(Seq());
            EXPECT_FALSE(inner.StoppedPlayback());
            CDocEditPause pause(Seq(), CDocEditPause::kNotify);
            EXPECT_EQ(pause.GetDepth(), 0);
            EXPECT_EQ(Seq()->GetEngineUpdateDepth(), 0);
        }
        EXPECT_FALSE(Playing());
        EXPECT_TRUE(IsTransportStoppedForEdit());
        EXPECT_EQ(view.Count(kHintEditBegins), 1);
        EXPECT_EQ(view.Count(kHintEditEnds), 0);
    }
    EXPECT_TRUE(Playing());
    EXPECT_FALSE(IsTransportStoppedForEdit());
    EXPECT_EQ(view.Count(kHintEditBegins), 1);
    EXPECT_EQ(view.Count(kHintEditEnds), 1);
    EXPECT_EQ(engine->Host()->GetEngineSeq(), Seq());

    // A project the engines do not play hears the hints and nothing stops; no project, nothing.
    CFenwirthMFCDoc other(services);
    other.m_bAutoDelete = FALSE;
    ASSERT_TRUE(other.InitEmptyProject());
    ASSERT_NE(engineObjects().GetEngineSeq(), other.GetSeq());
    HintView otherView;
    other.AddView(&otherView);
    {
        CTransportStopForEdit stop(other.GetSeq());
        EXPECT_FALSE(stop.StoppedPlayback());
        EXPECT_TRUE(Playing());
    }
    EXPECT_EQ(otherView.Count(kHintEditBegins), 1);
    EXPECT_EQ(otherView.Count(kHintEditEnds), 1);
    {
        CTransportStopForEdit none(nullptr);
        EXPECT_FALSE(IsTransportStoppedForEdit());
    }
    EXPECT_TRUE(Playing());
    EXPECT_EQ(view.Count(kHintEditBegins), 1);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, Seq()));
}

// The audio engine started on its own, with the transport standing, is no playback to a guard: a
// transport stop stops the engine for the edit and starts it again as it was, and neither it nor
// an edit pause starts playing the song.
class EditGuardsWithAudio : public ProgramPlayback {
protected:
    EditGuardsWithAudio() : ProgramPlayback(true) {}
    CSeq* Seq() { return doc->GetSeq(); }
    bool Playing() { return commands->IsPlaying() != FALSE; }
};

TEST_F(EditGuardsWithAudio, TheAudioEnginesOwnRunIsStoppedForAnEditAndRunsAgainWithNothingPlaying) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(), true));
    const UINT engineItem = CTransportCommands::kAudioEngine;
    ASSERT_TRUE(commands->Execute(engineItem, Seq()));
    ASSERT_TRUE(commands->IsChecked(engineItem, Seq()));
    EXPECT_FALSE(Playing());
    {
        CTransportStopForEdit stop(Seq());
        EXPECT_FALSE(stop.StoppedPlayback());
        EXPECT_FALSE(commands->IsChecked(engineItem, Seq())) << "the engine runs through the edit";
    }
    EXPECT_FALSE(Playing()) << "the stop's end started a playback";
    EXPECT_TRUE(commands->IsChecked(engineItem, Seq()));
    { CDocEditPause pause(Seq(), CDocEditPause::kNotify); }
    EXPECT_FALSE(Playing());
    EXPECT_TRUE(commands->IsChecked(engineItem, Seq()));
    ASSERT_TRUE(commands->Execute(engineItem, Seq()));
    EXPECT_FALSE(commands->IsChecked(engineItem, Seq()));
}

// Arm All Automation arms every parameter for recording and disarms the armed tracks; then Record
// Automation is offered, plays with the automation pass and stops again, the loop switch held
// while it runs; an armed track, or Disarm All, takes the offer away. Neither arming command
// works while playing.
TEST_F(EditGuardsWithAudio, ArmAllAutomationLetsRecordAutomationPlayUntilItIsPressedAgain) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong(), true));
    const UINT record = CTransportCommands::kRecordAutomation, arm = CTransportCommands::kArmAllAutomation,
               disarm = CTransportCommands::kDisarmAllAutomation;
    CTrack* track = nullptr;
    for (LONG i = 0; i < Seq()->GetTrackCount(FALSE) && !track; ++i)
        if (FAILED(Seq()->GetTrack(i, &track))) track = nullptr;
    ASSERT_NE(track, nullptr);
    EXPECT_FALSE(commands->IsEnabled(record, Seq()));
    EXPECT_FALSE(commands->IsEnabled(arm, nullptr));
    ASSERT_TRUE(commands->IsEnabled(arm, Seq()));
    track->SetRecordArm(TRUE);
    doc->SetModifiedFlag(FALSE);

    ASSERT_TRUE(commands->Execute(arm, Seq()));
    EXPECT_FALSE(track->GetStrip().GetRecordArm());
    EXPECT_TRUE(doc->IsAutomationRecordEnabled());
    EXPECT_TRUE(doc->IsModified());
    ASSERT_TRUE(commands->IsEnabled(record, Seq()));
    EXPECT_FALSE(commands->IsChecked(record, Seq()));

    ASSERT_TRUE(commands->Execute(record, Seq()));
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(commands->IsChecked(record, Seq()));
    EXPECT_FALSE(commands->IsEnabled(CTransportCommands::kLoopToggle, Seq()));
    EXPECT_FALSE(commands->IsEnabled(arm, Seq()) || commands->IsEnabled(disarm, Seq()));
    ASSERT_TRUE(commands->Execute(record, Seq()));
    EXPECT_FALSE(Playing());
    EXPECT_FALSE(commands->IsChecked(record, Seq()));
    EXPECT_TRUE(commands->IsEnabled(CTransportCommands::kLoopToggle, Seq()));

    // A plain stop ends it too.
    ASSERT_TRUE(commands->Execute(record, Seq()));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, Seq()));
    EXPECT_FALSE(commands->IsChecked(record, Seq()));

    // A snapshot is offered with parameters armed; these tracks have no envelope it could write
    // into, so it files no step (an empty one would be an undo that does nothing).
    const UINT snapshot = CTransportCommands::kAutomationSnapshot;
    CUndoHistory& history = doc->GetUndoHistory();
    const LONG added = history.GetAddedCount();
    ASSERT_TRUE(commands->IsEnabled(snapshot, Seq()));
    EXPECT_FALSE(commands->Execute(snapshot, Seq()));
    EXPECT_EQ(history.GetAddedCount(), added);

    track->SetRecordArm(TRUE);
    EXPECT_FALSE(commands->IsEnabled(record, Seq())) << "an armed track records instead";
    track->SetRecordArm(FALSE);
    ASSERT_TRUE(commands->Execute(disarm, Seq()));
    EXPECT_FALSE(doc->IsAutomationRecordEnabled());
    EXPECT_FALSE(commands->IsEnabled(record, Seq()));
    EXPECT_FALSE(commands->IsEnabled(snapshot, Seq())) << "nothing armed to take";
}

// Every active edit pause counts as an edit in progress, a transport stop only at the outermost
// level, an inert guard (no project, or a pause inside a stop) not at all; the count is back at
// zero when the guards end, also when the end of a pause starts stopped playback again.
TEST_F(EditGuards, EditsCountAsInProgressForAsLongAsTheirGuardsLast) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    ASSERT_EQ(GetEditInProgressCount(), 0);
    {
        CDocEditPause outer(Seq(), CDocEditPause::kNotify);
        EXPECT_EQ(GetEditInProgressCount(), 1);
        EXPECT_TRUE(IsEditInProgress());
        {
            CDocEditPause inner(Seq(), CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
            EXPECT_EQ(GetEditInProgressCount(), 2);
        }
        EXPECT_EQ(GetEditInProgressCount(), 1);
    }
    EXPECT_FALSE(IsEditInProgress());
    {
        CTransportStopForEdit outer(Seq());
        EXPECT_EQ(GetEditInProgressCount(), 1);
        CTransportStopForEdit inner(Seq());
        CDocEditPause pause(Seq(), CDocEditPause::kNotify);
        CDocEditPause none(nullptr, CDocEditPause::kNotify);
        CTransportStopForEdit noStop(nullptr);
        EXPECT_EQ(GetEditInProgressCount(), 1);
    }
    EXPECT_EQ(GetEditInProgressCount(), 0);
    // Playback stopped inside a pause is started again by its end, through a stop of its own.
    ASSERT_NO_FATAL_FAILURE(Play(300));
    {
        CDocEditPause pause(Seq(), CDocEditPause::kNotify);
        ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, Seq()));
        EXPECT_EQ(GetEditInProgressCount(), 1);
    }
    EXPECT_TRUE(Playing());
    EXPECT_EQ(GetEditInProgressCount(), 0);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, Seq()));
}

TEST_F(EditGuards, AnEditPauseLetsPlaybackRunAndStartsAgainWhatStoppedDuringIt) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    HintView view;
    doc->AddView(&view);
    ASSERT_NO_FATAL_FAILURE(Play(300));
    {
        CDocEditPause outer(Seq(), CDocEditPause::kNotify);
        EXPECT_EQ(outer.GetDepth(), 1);
        EXPECT_EQ(Seq()->GetEngineUpdateDepth(), 1);
        {
            CDocEditPause inner(Seq(), CDocEditPause::kNotify);
            EXPECT_EQ(inner.GetDepth(), 2);
        }
        EXPECT_TRUE(Playing());
        EXPECT_EQ(view.Count(kHintEditBegins), 1);
        EXPECT_EQ(view.Count(kHintEditEnds), 0);
    }
    EXPECT_TRUE(Playing());
    EXPECT_EQ(Seq()->GetEngineUpdateDepth(), 0);
    EXPECT_EQ(view.Count(kHintEditBegins), 1);
    EXPECT_EQ(view.Count(kHintEditEnds), 1);

    // Stopped during the pause: started again at its end, from where it stopped (the now time
    // not sticky), with the restart's own pair of hints after the pause's.
    commands->SetStickyNowSource([] { return FALSE; });
    EXPECT_FALSE(PlayToTheEnd(300));
    {
        CDocEditPause pause(Seq(), CDocEditPause::kNotify);
        ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, Seq()));
        EXPECT_FALSE(Playing());
    }
    EXPECT_TRUE(Playing());
    EXPECT_EQ(view.Count(kHintEditBegins), 3);
    EXPECT_EQ(view.Count(kHintEditEnds), 3);
    std::vector<LPARAM> pairs;
    for (LPARAM h : view.hints)
        if (h == kHintEditBegins || h == kHintEditEnds) pairs.push_back(h);
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_EQ(std::vector<LPARAM>(pairs.end() - 4, pairs.end()),
              (std::vector<LPARAM>{kHintEditBegins, kHintEditEnds, kHintEditBegins, kHintEditEnds}));
    LONG tick = 0;
    ASSERT_TRUE(commands->GetPlayingTick(&tick));
    // 0.6 s at 100 BPM is 960 ticks; the restart did not go back to the start.
    EXPECT_GT(tick, 800);

    // Without its flag a pause tells the views nothing.
    {
        CDocEditPause quiet(Seq(), 0);
        EXPECT_EQ(quiet.GetDepth(), 1);
    }
    EXPECT_EQ(view.Count(kHintEditBegins), 3);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, Seq()));
}

// The merge stops the transport for itself and playback goes on from where it stopped, the merged
// track heard from there on: its first note heard is the first after the stop, none before it.
TEST_F(EditGuards, AMergeWhilePlayingIsHeardFromWherePlaybackStopped) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    const std::string more = dir.file("more.mid");
    const std::vector<unsigned char> bytes = KeyedTrack();
    std::ofstream(more, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    HintView view;
    doc->AddView(&view);
    const LONG tracks = doc->GetTrackCount(FALSE);
    ASSERT_NO_FATAL_FAILURE(Play(1500));
    TalvoMidiOutClearCapture(0);
    const std::u16string wide(more.begin(), more.end());
    ASSERT_EQ(doc->MergeFile(tracks, wide.c_str()), 0);
    EXPECT_EQ(doc->GetTrackCount(FALSE), tracks + 1);
    EXPECT_TRUE(Playing());
    LONG restart = -1;
    ASSERT_TRUE(commands->GetPlayingTick(&restart));
    // 1.5 s at 100 BPM is 2400 ticks.
    EXPECT_NEAR(restart, 2400, 40);
    EXPECT_FALSE(IsTransportStoppedForEdit());
    EXPECT_EQ(view.Count(kHintEditBegins), 1);
    EXPECT_EQ(view.Count(kHintEditEnds), 1);
    EXPECT_FALSE(PlayToTheEnd(1500));

    std::vector<int> keys;
    for (const Played& p : NotesCaptured(0))
        if (p.channel == 2) keys.push_back(p.key);
    // The merged notes lie every 480 ticks: the first heard is the first at or after the restart,
    // and 1.5 s more holds about five of them.
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(keys.front(), 30 + (restart + 479) / 480);
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_EQ(keys[i], keys[i - 1] + 1);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, Seq()));
}

// With "PauseDuringSave" a save of the playing project stops it for the save and plays on after;
// without, the save leaves playback alone.
TEST_F(EditGuards, ASaveStopsThePlayingProjectOnlyWhenTheOptionAsks) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    HintView view;
    doc->AddView(&view);
    CStartupTrace trace;
    CFenwirthApp app(nullptr, &trace);
    app.SetIniFile(u"FENWIRTH.INI", u"WINFENW");
    ASSERT_NO_FATAL_FAILURE(Play(500));
    const std::string saved = dir.file("saved.mid");
    const std::u16string wide(saved.begin(), saved.end());
    for (int pause : {0, 1}) {
        SCOPED_TRACE(pause);
        ASSERT_TRUE(app.WriteIniString(u"PauseDuringSave", pause ? u"1" : u"0"));
        view.hints.clear();
        ASSERT_TRUE(doc->OnSaveDocument(wide.c_str()));
        EXPECT_EQ(view.Count(kHintEditBegins), pause);
        EXPECT_EQ(view.Count(kHintEditEnds), pause);
        EXPECT_TRUE(Playing());
        EXPECT_FALSE(IsTransportStoppedForEdit());
    }
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, Seq()));
}

// New loop settings are refused while a recording runs with something that may follow the
// transport on its own (here the project's automation groups cannot be reached, which counts as
// such): the settings stay and the recording goes on. Once only playing, they go in.
TEST_F(EditGuards, LoopSettingsWaitWhileARecordingRunsWithSomethingPlayingAlong) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    ASSERT_NO_FATAL_FAILURE(ArmFirstTrack());
    CSeqShuttleProps loop;
    loop.CopyFrom(Seq()->GetShuttleProps());
    ASSERT_FALSE(loop.IsLoopInForce());
    loop.m_loopEnable = loop.m_loopArmed = TRUE;
    loop.m_loopStart = 0;
    loop.m_loopEnd = LONGLONG(30720) << 16;
    ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, Seq()));
    ASSERT_TRUE(transport.IsRecordingAnything());
    EXPECT_FALSE(PlayToTheEnd(500));
    EXPECT_FALSE(commands->ApplyShuttleProps(Seq(), loop));
    EXPECT_FALSE(Seq()->GetShuttleProps().IsLoopInForce());
    EXPECT_TRUE(transport.IsRecordingAnything());
    EXPECT_TRUE(Playing());
    ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, Seq()));  // recording ends, playback goes on
    ASSERT_FALSE(transport.IsRecordingAnything());
    ASSERT_TRUE(Playing());
    EXPECT_TRUE(commands->ApplyShuttleProps(Seq(), loop));
    EXPECT_TRUE(Seq()->GetShuttleProps().IsLoopInForce());
    EXPECT_TRUE(Playing());
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, Seq()));
}

// The now time's guard by case, while the engines play the project: hints 29 and 30 show a pause
// or a stop; a stop is the one that plays again from the new time.
TEST_F(EditGuards, TheNowTimeMovesUnderTheGuardItsCaseAsks) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    ASSERT_NO_FATAL_FAILURE(ArmFirstTrack());
    HintView view;
    doc->AddView(&view);
    const CXTime bar3(Seq()->GetTimeServer(), LONGLONG(7680) << 16);
    const CXTime start(Seq()->GetTimeServer(), 0);

    struct Case {
        const char* name;
        BOOL record;
        BOOL gapping;
        int pairs;       // hints 29 and 30 heard
        bool restarted;  // playing again from the new time
    };
    const Case cases[] = {
        {"playing", FALSE, FALSE, 0, false},
        {"playing, gapping (nothing streams audio)", FALSE, TRUE, 1, false},
        {"recording", TRUE, FALSE, 1, false},
        {"recording, gapping", TRUE, TRUE, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(commands->Execute(CTransportCommands::kStopAndRewind, Seq()));
        ASSERT_TRUE(commands->Execute(c.record ? CTransportCommands::kRecord : CTransportCommands::kPlay, Seq()));
        ASSERT_EQ(transport.IsRecordingAnything(), c.record);
        EXPECT_FALSE(PlayToTheEnd(1500));
        WaitForPump();
        view.hints.clear();
        TalvoMidiOutClearCapture(0);
        const BOOL moved = doc->SetNowTime(c.restarted ? start : bar3, c.gapping);
        EXPECT_EQ(view.Count(kHintEditBegins), c.pairs);
        EXPECT_EQ(view.Count(kHintEditEnds), c.pairs);
        EXPECT_TRUE(Playing());
        EXPECT_EQ(transport.IsRecordingAnything(), c.record);
        EXPECT_FALSE(IsTransportStoppedForEdit());
        EXPECT_EQ(Seq()->GetEngineUpdateDepth(), 0);
        if (moved) {
            EXPECT_EQ(view.Count(kHintNowTime), 1);
        }
        if (c.restarted) {
            // Stopped, moved to the start and recording again from there: the downbeat's drum
            // comes first.
            EXPECT_TRUE(moved);
            EXPECT_FALSE(PlayToTheEnd(100));
            const std::vector<Played> heard = NotesCaptured(0);
            ASSERT_FALSE(heard.empty());
            EXPECT_EQ(heard[0].channel, 9);
            LONG tick = -1;
            ASSERT_TRUE(commands->GetPlayingTick(&tick));
            EXPECT_LT(tick, 400);
        }
    }
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, Seq()));

    // Stopped, and for a project the engines do not play: the graph's hold, or with gapping an
    // edit pause; the time moves either way.
    view.hints.clear();
    EXPECT_TRUE(doc->SetNowTime(bar3, FALSE));
    EXPECT_EQ(view.Count(kHintEditBegins), 0);
    EXPECT_EQ(view.Count(kHintNowTime), 1);
    CFenwirthMFCDoc other(services);
    other.m_bAutoDelete = FALSE;
    ASSERT_TRUE(other.InitEmptyProject());
    HintView otherView;
    other.AddView(&otherView);
    EXPECT_TRUE(other.SetNowTime(CXTime(other.GetSeq()->GetTimeServer(), LONGLONG(960) << 16), TRUE));
    EXPECT_EQ(otherView.Count(kHintEditBegins), 1);
    EXPECT_EQ(otherView.Count(kHintEditEnds), 1);
    LONG now = 0;
    other.GetSeq()->GetNowTicks(&now);
    EXPECT_EQ(now, 960);
}

}  // namespace
}  // namespace playtest

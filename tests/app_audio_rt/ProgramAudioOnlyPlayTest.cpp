// A project whose only content is one audio clip (its song holds a tempo and no MIDI event),
// played by the program's play command over the virtual wave device: the sequencer keeps playing
// while the clip sounds and ends by itself once the now time is past the clip's end; the device
// plays the whole clip; and neither the play thread nor the audio thread allocates meanwhile. An
// edit that stops and restarts the playing project leaves the track meters' held peaks standing.
// A clip with the test gain in its effects bin plays and exports through it, its bypass is heard,
// and the bin comes back from the saved project, also when its plug-in cannot be made. A copy of
// the clip, pasted or dragged, plays through a bin of its own.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/EditGuards.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
#include "foundation/ModuleVersion.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/edit/Paste.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TrackClone.h"
#include "model/ClipObject.h"
#include "model/SeqEffectsBin.h"
#include "model/SeqHosts.h"
#include "model/Track.h"
#include "platform/com/Stream.h"
#include "platform/mfc/String.h"
#include "platform/win/Memory.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/win/NativePath.h"
#include "tests/audio/graph/meters/MeterTestSupport.h"
#include "tests/app_audio/DocumentFolder.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/app_audio/ProgramFileFormats.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/app_audio/ProgramVersionAs.h"
#include "tests/app_audio_rt/MarkingGraphPull.h"
#include "tests/app_audio_rt/PlayedSamples.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/ProbeRegister.h"
#include "tests/support/RequireTool.h"

namespace playtest {
namespace audioonly {

inline const std::vector<SmfEvent> kTempo120 = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};

class ProgramAudioOnlyPlay : public ProgramPlayback {
protected:
    ProgramAudioOnlyPlay() : ProgramPlayback(true, &pull) { pull.Follow(*audio); }

    // The tone made by sox, and the project holding it.
    void OpenWithTheTone(double seconds) {
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + tone + " synth " + std::to_string(seconds) +
                                           " sine 440 sine 660 gain -6"));
        OpenWithTone();
    }

    // A project of one audio track holding the file at tone at 0 and nothing else.
    void OpenWithTone() {
        const std::string song = dir.file("song.mid");
        const std::vector<unsigned char> bytes = SmfOf(480, {kTempo120});
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        doc.reset(new CFenwirthMFCDoc(services, audio.get()));
        doc->m_bAutoDelete = FALSE;
        const std::u16string wide(song.begin(), song.end());
        ASSERT_TRUE(doc->OnOpenDocument(wide.c_str()));
        seq = doc->GetSeq();
        ASSERT_FALSE(seq->HasAudioEvents()) << "the song alone holds no audio";
        const LONG before = seq->GetTrackCount(FALSE);
        ASSERT_EQ(S_OK, doc->InsertNewTrack(-1, TRUE));
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(before, &track));
        ASSERT_TRUE(track && track->IsAudioTrack());
        ASSERT_NE(clipstest::Import(seq, track->GetId(), tone, 0), nullptr);
        ASSERT_TRUE(seq->HasAudioEvents());
    }

    // The play command, the clock stepped in 10 ms until the sequencer stops by itself or
    // limit ms passed; the milliseconds played (limit when it did not stop).
    ULONGLONG PlayUntilIdle(ULONGLONG limit, const std::function<void(ULONGLONG)>& eachStep = {}) {
        EXPECT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
        for (ULONGLONG t = 0; t < limit; t += 10) {
            if (eachStep) eachStep(t);
            EXPECT_TRUE(StepTheClock());
            if (commands->Idle()) return t + 10;
        }
        EXPECT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
        return limit;
    }

    void ReadPlayed(probewav::Wav* played) {
        doc.reset();
        audio->Close();
        ASSERT_TRUE(probewav::Read(dir.file("out.wav"), played));
        ASSERT_EQ(played->channels, 2);
    }

    CAudDocument* Engine() const { return CProjectEngineObjects::EngineDocument(seq->GetAudioDocument()); }
    aud::CAudTrack* StreamRecord(LONG id) const {
        CAudDocument* document = Engine();
        auto* graph = document ? dynamic_cast<CProjectGraph*>(document->GetGraph()) : nullptr;
        auto* source = graph ? dynamic_cast<CTrackGraphSource*>(graph->Manager().GetAudioSource()) : nullptr;
        return source ? source->FindTrack(id) : nullptr;
    }
    // A new track at the end, audio or MIDI; null when it was not made.
    CTrack* NewTrack(BOOL audioTrack) {
        const LONG before = seq->GetTrackCount(FALSE);
        CTrack* track = nullptr;
        if (doc->InsertNewTrack(-1, audioTrack) != S_OK || seq->GetTrack(before, &track) != S_OK) return nullptr;
        return track;
    }

    // The tone's clip (the first clip of the last track).
    CStream* ToneClip() {
        CTrack* track = nullptr;
        if (seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track) != S_OK || !track || track->GetClipCount() < 1)
            return nullptr;
        return track->GetClipAt(0);
    }
    // The clip's audio effects bin; null when it has none.
    static IAudEffectsBin* BinOf(CStream* stream) {
        IClip* object = clipstest::ClipObjectOf(stream);
        auto* clip = dynamic_cast<CClip*>(object);
        IAudEffectsBin* bin = clip ? clip->GetAudioEffectsBin() : nullptr;
        if (object) object->Release();
        return bin;
    }
    // The tone clip's effects bin (made when it has none), no reference taken.
    IEditableFxChain* ToneClipChain() {
        IClip* object = clipstest::ClipObjectOf(ToneClip());
        auto* clip = dynamic_cast<CClip*>(object);
        IEditableFxChain* chain = nullptr;
        if (clip && SUCCEEDED(clip->CreateEffects()) && clip->GetEffects()) chain = clip->GetEffects()->GetChain();
        if (object) object->Release();
        return chain;
    }
    // The test plug-in of the class (registered in the test's store) inserted at the end of the
    // tone clip's effects bin, as a bin's user interface inserts it: the track takes the change.
    void AddTheGainToTheToneClip(const CLSID& classId = kGainFilterClass, IUnknown** plugIn = nullptr) {
        ASSERT_TRUE(probereg::Register(classId, TALVO_GAIN_FILTER));
        IEditableFxChain* chain = ToneClipChain();
        ASSERT_NE(chain, nullptr);
        FxEntryInfo info{};
        info.classId = classId;
        IUnknown* made = nullptr;
        ASSERT_EQ(S_OK, chain->InsertPlugIn(chain->GetCount(), info, 3, &made));
        ASSERT_NE(made, nullptr);
        if (plugIn) *plugIn = made;
        else made->Release();
        clipEffects.RefreshAudioRoute(seq, ToneClip()->GetTrack());
    }
    void ExpectNoAllocationWhileTheToneClipPlays();
    // RMS of a side of [from, from + seconds) of a file, as sox measures it.
    double RmsOf(const std::string& wav, double from, double seconds, int side) {
        const std::string cut = dir.file("rms-cut.wav");
        EXPECT_TRUE(talvotest::CheckPasses("sox " + wav + " " + cut + " trim " + std::to_string(from) + " " +
                                           std::to_string(seconds)));
        return RmsDb(cut, side);
    }
    // The project document opened from a native file.
    void Reopen(const std::string& path) {
        doc.reset(new CFenwirthMFCDoc(services, audio.get()));
        doc->m_bAutoDelete = FALSE;
        ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(path).c_str())) << doc->GetLastFileResult();
        seq = doc->GetSeq();
        ASSERT_NE(ToneClip(), nullptr);
    }

    // Counting paused until the test measures, and given back as every test finds it.
    talvotest::CountingPause counting;
    AppRtMarkingGraphPull pull;
    std::string tone = dir.file("tone.wav");
    CSeq* seq = nullptr;
};



// A 1.5 s clip: still playing at 1.4 s, stopped by itself within a few device buffers of its end
// (never at once); the device played all of it, by sox's RMS on each side within 0.01 dB and
// every frame by hand within two 16-bit steps.
TEST_F(ProgramAudioOnlyPlay, ThePlayCommandPlaysTheWholeClipAndStopsAfterIt) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(1.5));
    const ULONGLONG played = PlayUntilIdle(5000);
    EXPECT_GE(played, 1400u) << "playback ended before the clip did";
    EXPECT_LE(played, 2000u) << "playback went on past the clip";
    probewav::Wav out, source;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(&out));
    ASSERT_TRUE(probewav::Read(tone, &source));
    constexpr LONG kFrames = 66150;
    ASSERT_GE(out.data.size(), size_t(kFrames) * 4) << "the device did not play the whole clip";

    const std::string cut = dir.file("cut.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("out.wav") + " " + cut + " trim 0s " + std::to_string(kFrames) + "s"));
    for (int side = 1; side <= 2; ++side) EXPECT_NEAR(RmsDb(tone, side), RmsDb(cut, side), 0.01) << "side " << side;
    double worst = 0.0;
    LONG worstAt = -1;
    for (LONG f = 0; f < kFrames; ++f)
        for (int c = 0; c < 2; ++c) {
            const double miss = std::abs(SampleAt(out, f, c) - SampleAt(source, f, c));
            if (miss > worst) worst = miss, worstAt = f;
        }
    EXPECT_LT(worst, 2.0 / 32768) << "at frame " << worstAt;
}

// Once warm, asking whether the audio still plays on the play thread and streaming the clip on
// the audio thread allocate nothing, call no C allocator and touch no file; neither when the clip
// plays through the gain in its effects bin.
TEST_F(ProgramAudioOnlyPlay, NeitherThePlayThreadNorTheAudioThreadAllocatesWhileTheClipPlays) {
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(4.0));
    ASSERT_NO_FATAL_FAILURE(ExpectNoAllocationWhileTheToneClipPlays());
}

TEST_F(ProgramAudioOnlyPlay, NeitherThePlayThreadNorTheAudioThreadAllocatesWhileTheClipPlaysThroughItsEffects) {
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(4.0));
    ASSERT_NO_FATAL_FAILURE(AddTheGainToTheToneClip());
    ASSERT_NO_FATAL_FAILURE(ExpectNoAllocationWhileTheToneClipPlays());
}

void ProgramAudioOnlyPlay::ExpectNoAllocationWhileTheToneClipPlays() {
    // The track's meter meters on the engine reference clock, which the audio thread reads.
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track));
    ASSERT_NE(doc->GetProjectGraph(), nullptr);
    IVUMeter* meter = nullptr;
    ASSERT_EQ(S_OK, doc->GetProjectGraph()->Manager().CreateMeterClient(track->GetId(), 0, &meter));
    meter->SetMode(kVUMeterPeak);
    CVUMeterServer* server = nullptr;
    ASSERT_EQ(S_OK, doc->GetProjectGraph()->Manager().GetMeterServer(track->GetId(), 0, &server));
    ULONGLONG metered = 0;  // frames the meter made while the clip played (a stop resets it)
    ASSERT_NE(engine->PlayThreadId(), std::thread::id());
    talvotest::CountAllocationsOfThread(engine->PlayThreadId());
    const ULONGLONG played = PlayUntilIdle(3000, [&](ULONGLONG t) {
        if (t == 2900) metered = server->GetFramesAdded();
        if (t == 1000) {
            talvotest::ResetCounts();
            talvotest::ResetMallocAndLogCounts();
        }
        talvotest::PauseCounting(t < 1000 || t >= 2990);
    });
    talvotest::PauseCounting(true);
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_EQ(played, 3000u) << "playback ended inside the clip";
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedMallocs(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    EXPECT_GT(pull.pulls.load(), 0);
    EXPECT_GT(metered, 0u) << "the meter metered while the clip played";
    meter->Release();
}

// The track's output meter holds the clip's peak while it plays; a transport stop for an edit
// stops and restarts playback, whose meter resets keep that held peak (it is still there at once
// after the restart, before anything new was metered), and the engine's hold is off again after
// it. A meter reset outside such a restart clears the held peak, so the hold is what keeps it.
TEST_F(ProgramAudioOnlyPlay, AnEditsStopAndRestartKeepTheHeldPeaksOfTheTrackMeters) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(4.0));
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track));
    ASSERT_NE(doc->GetProjectGraph(), nullptr);
    CTopologyManager& topology = doc->GetProjectGraph()->Manager();
    IVUMeter* meter = nullptr;
    ASSERT_EQ(S_OK, topology.CreateMeterClient(track->GetId(), 0, &meter));
    ASSERT_EQ(S_OK, topology.SetMeterTimeMode(track->GetId(), 0, 1));  // the newest frame
    // The render engine hands its meters the engine reference clock.
    CVUMeterServer* server = nullptr;
    ASSERT_EQ(S_OK, topology.GetMeterServer(track->GetId(), 0, &server));
    ASSERT_NE(server->PeekClock(), nullptr);
    meter->SetMode(kVUMeterPeak | kVUMeterHold);
    meter->SetPeakBallistics(0, 1000);
    meter->SetHoldTime(600000);  // the hold outlasts the test: only a reset can clear it
    meter->SetHoldDecay(50);
    // A poll that finds the meter busy leaves the levels as they were: poll again.
    auto held = [&] {
        constexpr float kUntouched = 99.0f;
        for (int tries = 0; tries < 1000; ++tries) {
            MeterLevels levels[2] = {{kUntouched, kUntouched, kUntouched}, {kUntouched, kUntouched, kUntouched}};
            meter->GetLevels(2, levels);
            if (levels[0].hold != kUntouched && levels[1].hold != kUntouched) return std::max(levels[0].hold, levels[1].hold);
            Sleep(1);
        }
        ADD_FAILURE() << "the meter gave no levels";
        return kUntouched;
    };
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    float before = -1e30f;
    for (int step = 0; step < 100; ++step) {
        ASSERT_TRUE(StepTheClock());
        before = std::max(before, held());
    }
    // Each side is a sine of amplitude 0.5 (sox's gain -6): 20 log10 0.5 = -6.02 dB.
    EXPECT_NEAR(before, -6.02f, 0.1f);
    IAudioRenderEngine* render = RenderEngine();
    ASSERT_NE(render, nullptr);
    {
        CTransportStopForEdit stop(seq);
        ASSERT_TRUE(stop.StoppedPlayback());
        EXPECT_EQ(render->IsHoldSet(), 0);
    }
    EXPECT_TRUE(commands->IsPlaying());
    EXPECT_EQ(render->IsHoldSet(), 1);
    EXPECT_NEAR(held(), before, 0.01f);

    ASSERT_EQ(S_OK, topology.GetMeterServer(track->GetId(), 0, &server));
    ASSERT_EQ(S_OK, server->ResetMeters());
    EXPECT_LT(held(), -90.0f);
    EXPECT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    meter->Release();
}

// The strip's archived state and pan reach the track's engine track: archived, the clip plays as
// silence (the project still plays it through; the device gets nothing but zeros) and restored,
// the engine track plays again; the pan lands on the engine's -18..+18 scale, by hand. The
// project's sample displays have the engine's rate.
TEST_F(ProgramAudioOnlyPlay, AnArchivedTrackPlaysSilenceAndThePanReachesItsEngineTrack) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(1.0));
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track));
    ASSERT_TRUE(track && track->IsAudioTrack());
    CAudDocument* document = CProjectEngineObjects::EngineDocument(seq->GetAudioDocument());
    ASSERT_NE(document, nullptr);
    auto* source = dynamic_cast<CTrackGraphSource*>(static_cast<CProjectGraph*>(document->GetGraph())->Manager().GetAudioSource());
    ASSERT_NE(source, nullptr);
    aud::CAudTrack* record = source->FindTrack(track->GetId());
    ASSERT_NE(record, nullptr);

    const struct {
        double pan;
        float engine;
    } pans[] = {{0.0, -18.0f}, {1.0, 18.0f}, {0.25, -9.0f}, {0.5, 0.0f}};
    for (const auto& p : pans) {
        track->GetStrip().SetPan(p.pan);
        EXPECT_FLOAT_EQ(record->GetPan(), p.engine) << p.pan;
    }

    // The project's time displays take the engine document's rate.
    EXPECT_EQ(CSeqTimePropertyHost(seq).GetSampleRate(), 44100);

    track->GetStrip().SetArchived(TRUE);
    EXPECT_TRUE(record->IsArchived());
    const ULONGLONG played = PlayUntilIdle(3000);
    EXPECT_GE(played, 900u) << "an archived track's clip still counts as the project's audio";
    track->GetStrip().SetArchived(FALSE);
    EXPECT_FALSE(record->IsArchived());
    doc.reset();
    audio->Close();
    const std::string stats = talvotest::ToolOutput("sox " + dir.file("out.wav") + " -n stats 2>&1");
    EXPECT_NE(stats.find("Length s"), std::string::npos) << stats;
    probewav::Wav out;
    ASSERT_TRUE(probewav::Read(dir.file("out.wav"), &out));
    ASSERT_GE(out.data.size(), size_t(44100) * 4) << "the device played less than the clip's second";
    EXPECT_NE(stats.find("Pk lev dB       -inf"), std::string::npos) << stats;
}

// An audio track made while the project plays is heard from the buffers that follow: a silent
// 3 s clip plays, and at 0.3 s a second track gets a clip of 1 s of silence and then 1 s of a
// sine of amplitude 0.5 (sox). Played: silence before the insert, 20 log10(0.5 / sqrt 2) =
// -9.03 dB on each side well inside the tone's second (by sox), silence again after it; the
// clip's silent first second stays silent after the insert, so it plays where it lies.
TEST_F(ProgramAudioOnlyPlay, AnAudioTrackMadeWhilePlayingIsHeardAtItsClipsPosition) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + tone + " trim 0 3"));
    const std::string later = dir.file("later.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + later + " synth 1 sine 1000 gain -6 pad 1 0"));
    ASSERT_NO_FATAL_FAILURE(OpenWithTone());
    bool inserted = false;
    const ULONGLONG played = PlayUntilIdle(2800, [&](ULONGLONG t) {
        if (t != 300) return;
        const LONG before = seq->GetTrackCount(FALSE);
        ASSERT_EQ(S_OK, doc->InsertNewTrack(-1, TRUE));
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(before, &track));
        ASSERT_TRUE(track && track->IsAudioTrack());
        ASSERT_NE(clipstest::Import(seq, track->GetId(), later, 0), nullptr);
        inserted = true;
    });
    ASSERT_TRUE(inserted);
    EXPECT_EQ(played, 2800u) << "playback ended inside the first clip";
    probewav::Wav out;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(&out));
    ASSERT_GE(out.data.size(), size_t(2.6 * 44100) * 4) << "the device did not play long enough";
    struct Window {
        double from, to, db;  // seconds; db below -90: silence
    };
    for (const Window& w : {Window{0.0, 0.28, -200}, Window{0.45, 0.9, -200}, Window{1.2, 1.8, -9.03}, Window{2.2, 2.6, -200}}) {
        const std::string cut = dir.file("cut.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("out.wav") + " " + cut + " trim " + std::to_string(w.from) +
                                           " =" + std::to_string(w.to)));
        for (int side = 1; side <= 2; ++side) {
            const double db = RmsDb(cut, side);
            if (w.db < -90)
                EXPECT_TRUE(std::isnan(db) || db < -90 || std::isinf(db)) << w.from << " s, side " << side << ": " << db;
            else
                EXPECT_NEAR(db, w.db, 0.05) << w.from << " s, side " << side;
        }
    }
}

// The strip's trim reaches the engine track while the project plays: the tone clip (a sine of
// amplitude 0.5 on each side, sox's gain -6: an RMS of 20 log10(0.5 / sqrt 2) = -9.03 dB) plays
// at 0 dB, and at 1 s the trim goes to 1/3 of the strip's range, which is (1/3 - 0.5) x 36 =
// -6 dB: from the next buffers on the RMS is 6.00 dB lower, within 0.05 dB.
TEST_F(ProgramAudioOnlyPlay, ATrimChangedWhilePlayingIsHeardFromTheNextBuffers) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5));
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track));
    ASSERT_TRUE(track && track->IsAudioTrack());
    ASSERT_DOUBLE_EQ(track->GetStrip().GetTrim(), 0.5);
    bool trimmed = false;
    PlayUntilIdle(2400, [&](ULONGLONG t) {
        if (t != 1000) return;
        ASSERT_TRUE(track->GetStrip().SetTrim(1.0 / 3.0));
        trimmed = true;
    });
    ASSERT_TRUE(trimmed);
    probewav::Wav out;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(&out));
    // Through the end of the last window measured; the device starts a little after the play.
    ASSERT_GE(out.data.size(), size_t(2.2 * 44100) * 4) << "the device did not play long enough";
    double level[2][3] = {};
    const double windows[2][2] = {{0.2, 0.9}, {1.3, 2.2}};
    for (int w = 0; w < 2; ++w) {
        const std::string cut = dir.file("cut.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("out.wav") + " " + cut + " trim " +
                                           std::to_string(windows[w][0]) + " =" + std::to_string(windows[w][1])));
        for (int side = 1; side <= 2; ++side) level[w][side] = RmsDb(cut, side);
    }
    for (int side = 1; side <= 2; ++side) {
        EXPECT_NEAR(level[0][side], -9.03, 0.05) << "side " << side;
        EXPECT_NEAR(level[1][side] - level[0][side], -6.0, 0.05) << "side " << side;
    }
}

// The strip's time offset reaches the engine track while the project plays: at 1 s the tone
// clip's track is moved 160 ticks later, a twelfth of a second at 120 (the project counts 960
// ticks a beat), which is 3675 frames at 44100 and no whole number of the 440 Hz tone's periods
// (an unmoved tone would not pass). Each frame the audio thread rendered before the change is the
// tone's own; from the next buffer it renders on, each is the tone's frame 3675 earlier, within
// two 16-bit steps, both sides. The device runs up to its buffers' worth behind the audio thread,
// and when it began against the play command varies: where the change falls is the audio
// thread's render position at the edit, not a time.
TEST_F(ProgramAudioOnlyPlay, ATimeOffsetChangedWhilePlayingMovesTheAudioFromTheNextBuffers) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(2.5));
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track));
    ASSERT_TRUE(track && track->IsAudioTrack());
    ASSERT_NE(TrackSourceOfDoc(), nullptr);
    const CAudioSource& rendering = TrackSourceOfDoc()->Source();
    bool moved = false;
    LONG underruns = -1, renderedBefore = -1, renderedAfter = -1;
    PlayUntilIdle(2400, [&](ULONGLONG t) {
        if (t == 2300) underruns = ReadAheadUnderruns();
        if (t != 1000) return;
        const LONG ticks = 160;
        renderedBefore = rendering.GetMediaPosition();
        track->GetStrip().SetTimeOffset(&ticks);
        renderedAfter = rendering.GetMediaPosition();
        moved = true;
    });
    ASSERT_TRUE(moved);
    EXPECT_EQ(track->GetStrip().GetTimeOffset(), 160);
    probewav::Wav out, source;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(&out));
    ASSERT_TRUE(probewav::Read(tone, &source));
    ASSERT_GE(out.data.size(), size_t(2.2 * 44100) * 4) << "the device did not play as far as the spans checked";
    // A buffer rendered while the edit ran (between the two positions) is left out.
    ASSERT_GT(renderedBefore, LONG(0.5 * 44100)) << "the audio thread had rendered little by the change";
    ASSERT_LT(renderedAfter, LONG(1.8 * 44100)) << "the audio thread had rendered most of the clip by the change";
    constexpr LONG kShift = 3675;
    const struct {
        LONG from, to, shift;
    } spans[] = {{LONG(0.2 * 44100), renderedBefore, 0}, {renderedAfter, LONG(2.2 * 44100), kShift}};
    for (const auto& span : spans) {
        double worst = 0.0;
        LONG worstAt = -1, firstMiss = -1, lastMiss = -1;
        for (LONG f = span.from; f < span.to; ++f)
            for (int c = 0; c < 2; ++c) {
                const double miss = std::abs(SampleAt(out, f, c) - SampleAt(source, f - span.shift, c));
                if (miss > worst) worst = miss, worstAt = f;
                if (miss > 2.0 / 32768) {
                    if (firstMiss < 0) firstMiss = f;
                    lastMiss = f;
                }
            }
        EXPECT_LE(worst, 2.0 / 32768) << "shift " << span.shift << ", frames " << span.from << " to " << span.to
                                      << ", worst at frame " << worstAt << ", frames " << firstMiss << " to "
                                      << lastMiss << " missed; read-ahead underruns " << underruns;
    }
}

// A MIDI track without clips put on an audio output while the project plays gets its engine
// track at once, and a clip imported on it then is heard from the buffers that follow (a silent
// 3 s clip plays; at 0.3 s the new track gets 1 s of silence and then 1 s of a sine of amplitude
// 0.5: 20 log10(0.5 / sqrt 2) = -9.03 dB on each side, by sox). Setting the same output again
// makes no second engine track: the document's record and the stream's stay the ones made first.
TEST_F(ProgramAudioOnlyPlay, AnOutputMadeAudioWhilePlayingGivesTheTrackItsEngineTrackOnceAndIsHeard) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + tone + " trim 0 3"));
    const std::string later = dir.file("later.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + later + " synth 1 sine 1000 gain -6 pad 1 0"));
    ASSERT_NO_FATAL_FAILURE(OpenWithTone());
    ASSERT_NE(Engine(), nullptr);
    bool changed = false;
    const ULONGLONG played = PlayUntilIdle(2800, [&](ULONGLONG t) {
        if (t != 300) return;
        CTrack* track = NewTrack(FALSE);
        ASSERT_TRUE(track && !track->IsAudioTrack());
        const LONG id = track->GetId();
        ASSERT_EQ(Engine()->FindTrack(id), nullptr) << "a MIDI track has no engine track";
        const LONG engineTracks = Engine()->GetTrackCount();
        track->SetOutput(-1);
        ASSERT_TRUE(track->IsAudioTrack());
        CAudDocTrack* made = Engine()->FindTrack(id);
        aud::CAudTrack* stream = StreamRecord(id);
        ASSERT_NE(made, nullptr);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(Engine()->GetTrackCount(), engineTracks + 1);
        track->SetOutput(-1);
        EXPECT_EQ(Engine()->FindTrack(id), made);
        EXPECT_EQ(StreamRecord(id), stream);
        EXPECT_EQ(Engine()->GetTrackCount(), engineTracks + 1);
        ASSERT_NE(clipstest::Import(seq, id, later, 0), nullptr);
        EXPECT_EQ(Engine()->FindTrack(id), made);
        changed = true;
    });
    ASSERT_TRUE(changed);
    EXPECT_EQ(played, 2800u) << "playback ended inside the first clip";
    probewav::Wav out;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(&out));
    ASSERT_GE(out.data.size(), size_t(2.6 * 44100) * 4) << "the device did not play long enough";
    struct Window {
        double from, to, db;  // seconds; db below -90: silence
    };
    for (const Window& w : {Window{0.0, 0.28, -200}, Window{0.45, 0.9, -200}, Window{1.2, 1.8, -9.03}, Window{2.2, 2.6, -200}}) {
        const std::string cut = dir.file("cut.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("out.wav") + " " + cut + " trim " + std::to_string(w.from) +
                                           " =" + std::to_string(w.to)));
        for (int side = 1; side <= 2; ++side) {
            const double db = RmsDb(cut, side);
            if (w.db < -90)
                EXPECT_TRUE(std::isnan(db) || db < -90 || std::isinf(db)) << w.from << " s, side " << side << ": " << db;
            else
                EXPECT_NEAR(db, w.db, 0.05) << w.from << " s, side " << side;
        }
    }
}

// An armed audio track without clips put on a MIDI port: its engine track records nothing (no
// arm, no input) though the strip keeps both; put back on an audio output, the same engine track
// takes the strip's input and arm again.
TEST_F(ProgramAudioOnlyPlay, AnOutputMadeMidiClearsTheEngineTracksInputAndRecordArm) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(0.5));
    CTrack* track = NewTrack(TRUE);
    ASSERT_TRUE(track && track->IsAudioTrack());
    const LONG id = track->GetId();
    track->SetInput(1);
    track->SetRecordArm(TRUE);
    CAudDocTrack* engine = Engine()->FindTrack(id);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(StreamRecord(id), nullptr);
    ASSERT_TRUE(engine->m_armed);
    ASSERT_EQ(engine->m_recordInput, 1);
    ASSERT_EQ(StreamRecord(id)->GetInput(), 1);

    const struct {
        LONG output;
        BOOL armed;
        LONG input;
    } steps[] = {{0, FALSE, -1}, {-1, TRUE, 1}, {0, FALSE, -1}, {-1, TRUE, 1}};
    for (const auto& step : steps) {
        track->SetOutput(step.output);
        EXPECT_EQ(track->GetStrip().GetOutput(), step.output);
        EXPECT_TRUE(track->GetStrip().GetRecordArm()) << "the strip keeps its arm";
        EXPECT_EQ(track->GetStrip().GetInput(), 1) << "the strip keeps its input";
        ASSERT_EQ(Engine()->FindTrack(id), engine) << "output " << step.output;
        EXPECT_EQ(engine->m_armed, step.armed) << "output " << step.output;
        EXPECT_EQ(engine->m_recordInput, step.input) << "output " << step.output;
        EXPECT_EQ(StreamRecord(id)->GetInput(), step.input) << "output " << step.output;
    }
}


// A song opened from a MIDI file with an audio clip imported: saved as a project file it keeps the
// clip (the program's version block is not what makes a save work: here it names no file
// version, whatever an earlier test of the process registered), and the reopened project holds
// the clip where it was. Saved as a MIDI file, the user is told that
// the audio stays out; cancelled, nothing is written.
TEST_F(ProgramAudioOnlyPlay, ASongWithAnImportedClipSavesAsAProjectAndWarnsBeforeAMidiFileDropsTheAudio) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    // The file formats as the program composes them (the engine's metrics go into a project file).
    ProgramFileFormats files;
    services.projectFiles = &files.formats;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(0.5));
    doctest::ProgramVersionAs noVersion(u"", 0);
    ASSERT_TRUE(noVersion.ok);
    CString none;
    ASSERT_FALSE(GetModuleVersionString(nullptr, u"FileVersion", &none)) << "the test wants a program without a file version";
    const LONG tracks = seq->GetTrackCount(FALSE);
    MessageBoxClearLog();
    const std::string native = dir.file("saved.prj");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(native).c_str())) << doc->GetLastFileResult();
    EXPECT_TRUE(MessageBoxLog().empty());

    const std::string mid = dir.file("saved.mid");
    MessageBoxScriptAnswer(IDCANCEL);
    EXPECT_FALSE(doc->OnSaveDocument(TalvoWidePath(mid).c_str()));
    EXPECT_FALSE(std::filesystem::exists(mid)) << "a cancelled save writes nothing";
    std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"cannot hold audio"), std::u16string::npos);
    EXPECT_NE(boxes[0].text.find(TalvoWidePath(mid)), std::u16string::npos);
    MessageBoxScriptAnswer(IDOK);
    EXPECT_TRUE(doc->OnSaveDocument(TalvoWidePath(mid).c_str())) << doc->GetLastFileResult();
    EXPECT_TRUE(std::filesystem::exists(mid));
    EXPECT_EQ(MessageBoxLog().size(), 2u);

    doc.reset(new CFenwirthMFCDoc(services, audio.get()));
    doc->m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc->OnOpenDocument(TalvoWidePath(native).c_str())) << doc->GetLastFileResult();
    seq = doc->GetSeq();
    EXPECT_EQ(seq->GetTrackCount(FALSE), tracks);
    EXPECT_TRUE(seq->HasAudioEvents()) << "the project file kept the clip";
    doc.reset();
}

// The gain (0.5) in the clip's effects bin: the device plays the clip 20 log10 0.5 = -6.02 dB
// below the tone on each side, by sox, until the clip's effects bypass command, after which it
// plays at the tone's level; its undo brings the gain back.
TEST_F(ProgramAudioOnlyPlay, AClipPlaysThroughTheGainInItsEffectsBinAndItsBypassIsHeard) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(3.0));
    ASSERT_NO_FATAL_FAILURE(AddTheGainToTheToneClip());
    std::unique_ptr<CActionSetClipFxBypass> bypass;
    const ULONGLONG played = PlayUntilIdle(6000, [&](ULONGLONG t) {
        if (t == 1000) bypass.reset(CActionSetClipFxBypass::Create(ToneClip(), TRUE));
        if (t == 2000 && bypass) bypass->Undo();
    });
    EXPECT_GE(played, 2900u);
    ASSERT_NE(bypass, nullptr);
    bypass.reset();
    probewav::Wav out;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(&out));
    const std::string wav = dir.file("out.wav");
    // The device plays what the commands change up to 0.4 s after them (the engine's lead over
    // the virtual clock): stretches that lie in one state for any lead up to that.
    for (int side = 1; side <= 2; ++side) {
        const double dry = RmsOf(tone, 0.1, 0.5, side);
        EXPECT_NEAR(RmsOf(wav, 0.1, 0.8, side) - dry, -6.02, 0.05) << "with the gain, side " << side;
        EXPECT_NEAR(RmsOf(wav, 1.4, 0.5, side) - dry, 0.0, 0.05) << "bypassed, side " << side;
        EXPECT_NEAR(RmsOf(wav, 2.45, 0.5, side) - dry, -6.02, 0.05) << "the bypass undone, side " << side;
    }
}

// File > Export Audio renders the clip through its effects as playback does: 6.02 dB below the
// same project's export before the gain went in. Saved and opened again, the clip's bin still
// holds the gain (the export is as low), and a second save has the first one's bytes.
TEST_F(ProgramAudioOnlyPlay, TheExportRendersTheClipsEffectsAndTheyComeBackFromTheSavedProject) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    // The file formats as the program composes them, for the project file.
    ProgramFileFormats files;
    services.projectFiles = &files.formats;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(1.0));
    const std::string dry = dir.file("dry.wav"), wet = dir.file("wet.wav"), again = dir.file("again.wav");
    ASSERT_TRUE(ExportWholeProject(dry));
    ASSERT_NO_FATAL_FAILURE(AddTheGainToTheToneClip());
    ASSERT_TRUE(ExportWholeProject(wet));
    for (int side = 1; side <= 2; ++side)
        EXPECT_NEAR(RmsOf(wet, 0.0, 1.0, side) - RmsOf(dry, 0.0, 1.0, side), -6.02, 0.05) << "side " << side;

    const std::string first = dir.file("first.tvp"), second = dir.file("second.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(first).c_str())) << doc->GetLastFileResult();
    ASSERT_NO_FATAL_FAILURE(Reopen(first));
    IEditableFxChain* chain = ToneClipChain();
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->GetCount(), 1);
    FxEntryInfo info{};
    ASSERT_TRUE(chain->GetEntryInfo(0, &info));
    EXPECT_TRUE(IsEqualGUID(info.classId, kGainFilterClass));
    EXPECT_TRUE(seq->GetMissingReport().IsEmpty());
    ASSERT_TRUE(ExportWholeProject(again));
    for (int side = 1; side <= 2; ++side)
        EXPECT_NEAR(RmsOf(again, 0.0, 1.0, side) - RmsOf(dry, 0.0, 1.0, side), -6.02, 0.05) << "side " << side;
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(second).c_str())) << doc->GetLastFileResult();
    doctest::ExpectSameButFileStats(first, second);
}

// A project whose clip holds the parameter gain set to 0.25, opened where that plug-in is not
// installed: the load names it once among the missing components, the clip plays dry (the
// export is the tone's level), and the project saved again keeps the plug-in with its state
// (the first save's bytes).
TEST_F(ProgramAudioOnlyPlay, AClipPlugInThatCannotBeMadeKeepsItsStateAndTheClipPlaysDry) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    // The file formats as the program composes them, for the project file.
    ProgramFileFormats files;
    services.projectFiles = &files.formats;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(1.0));
    const std::string dry = dir.file("dry.wav"), wet = dir.file("wet.wav"), missing = dir.file("missing.wav");
    ASSERT_TRUE(ExportWholeProject(dry));
    IUnknown* plugIn = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddTheGainToTheToneClip(kParamGainFilterClass, &plugIn));
    ITestGainProbe* probe = nullptr;
    ASSERT_EQ(S_OK, plugIn->QueryInterface(IID_ITestGainProbe, reinterpret_cast<void**>(&probe)));
    ASSERT_EQ(S_OK, probe->MoveControl(0.25f));
    probe->Release();
    plugIn->Release();
    ASSERT_TRUE(ExportWholeProject(wet));
    // 20 log10 0.25 = -12.04 dB.
    EXPECT_NEAR(RmsOf(wet, 0.0, 1.0, 1) - RmsOf(dry, 0.0, 1.0, 1), -12.04, 0.05);
    const std::string first = dir.file("first.tvp"), second = dir.file("second.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(first).c_str())) << doc->GetLastFileResult();
    doc.reset();

    ASSERT_TRUE(doctest::UninstallClass(kParamGainFilterClass));
    ASSERT_NO_FATAL_FAILURE(Reopen(first));
    EXPECT_EQ(doctest::MissingReportLines(seq), 1u) << "the missing plug-in is named once";
    IEditableFxChain* chain = ToneClipChain();
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->GetCount(), 1) << "its place in the bin is kept";
    ASSERT_TRUE(ExportWholeProject(missing));
    for (int side = 1; side <= 2; ++side)
        EXPECT_NEAR(RmsOf(missing, 0.0, 1.0, side) - RmsOf(dry, 0.0, 1.0, side), 0.0, 0.05) << "side " << side;
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(second).c_str())) << doc->GetLastFileResult();
    doctest::ExpectSameButFileStats(first, second);
}

// The clip with the gain copied and pasted, cut and pasted, dragged as a copy and dragged onto
// another track, 2 s later: the landed clip has a bin of its own holding the gain. Its bypass
// leaves the source's bin alone, and the export has the source at the gain's -6.02 dB and the
// bypassed copy dry; the source deleted, the copy still plays through its gain. Undo takes the
// landed clip out and leaves the source's bin as it was.
TEST_F(ProgramAudioOnlyPlay, ACopiedOrDraggedClipPlaysThroughABinOfItsOwn) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(1.0));
    ASSERT_NO_FATAL_FAILURE(AddTheGainToTheToneClip());
    CTrack* keys = ToneClip()->GetTrack();
    const LONGLONG second = ToneClip()->GetAbsEnd().GetFixedTicks();  // the tone lasts 1 s
    CTrack* other = NewTrack(TRUE);
    ASSERT_NE(other, nullptr);
    const auto clipsOn = [](CTrack* track) {
        std::vector<CStream*> clips;
        for (LONG i = 0; i < track->GetClipCount(); ++i)
            if (CStream* s = track->GetClipAt(i); s && s->GetStreamKind() == 1) clips.push_back(s);
        std::stable_sort(clips.begin(), clips.end(), [](CStream* a, CStream* b) {
            return a->GetAbsStart().GetFixedTicks() < b->GetAbsStart().GetFixedTicks();
        });
        return clips;
    };
    const auto chainOf = [](CStream* clip) -> IEditableFxChain* {
        IClip* object = clipstest::ClipObjectOf(clip);
        auto* own = dynamic_cast<CClip*>(object);
        IEditableFxChain* chain = own && own->GetEffects() ? own->GetEffects()->GetChain() : nullptr;
        if (object) object->Release();
        return chain;
    };
    const auto holdsTheGain = [](IEditableFxChain* chain) {
        FxEntryInfo info{};
        return chain && chain->GetCount() == 1 && chain->GetEntryInfo(0, &info) &&
               IsEqualGUID(info.classId, kGainFilterClass) && !chain->IsBypassed();
    };
    enum class How { kCopyPaste, kCutPaste, kDragCopy, kDragMove };
    struct Case {
        const char* what;
        How how;
        bool toOther;
        bool sourceStays;
    };
    const Case cases[] = {
        {"copy and paste", How::kCopyPaste, false, true},
        {"cut and paste", How::kCutPaste, false, false},
        {"dragged as a copy onto the other track", How::kDragCopy, true, true},
        {"dragged onto the other track", How::kDragMove, true, false},
    };
    // The export runs from the first clip to the last: the landed clip's last 0.9 s end it.
    const auto lastOf = [this](const std::string& wav, int side) {
        const double seconds = std::atof(talvotest::ToolOutput("soxi -D " + wav).c_str());
        return RmsOf(wav, seconds - 0.9, 0.8, side);
    };
    const auto exportAll = [&](const std::string& wav) {
        doc->GetSelection()->Clear();
        return ExportWholeProject(wav);
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(n++);
        CTrack* onto = c.toOther ? other : keys;
        CStream* source = clipsOn(keys).front();
        IEditableFxChain* kept = chainOf(source);
        ASSERT_TRUE(holdsTheGain(kept));
        const std::vector<CStream*> before = clipsOn(onto);
        CTrkEvtSelection* sel = doc->GetSelection();
        sel->Clear();
        sel->SelectStream(source);
        sel->SelectTrack(keys->GetId(), TRUE);
        sel->SetTimes(0, second, FALSE);
        if (c.how == How::kCopyPaste || c.how == How::kCutPaste) {
            if (c.how == How::kCopyPaste) {
                CCmdCopy copy;
                ASSERT_TRUE(copy.Do(sel));
            } else {
                ASSERT_TRUE(doc->RunCommand(new CCmdCut(CutOrDeleteOptions{})));
            }
            sel->Clear();
            PasteOptions paste;
            paste.pasteTime = 2 * second;
            paste.startTrackId = onto->GetId();
            paste.otherProject = FALSE;
            ASSERT_TRUE(doc->RunPaste(paste));
        } else {
            DragDropPlan plan;
            plan.delta = 2 * second;
            plan.trackMap[keys->GetId()] = onto->GetId();
            plan.copy = c.how == How::kDragCopy;
            auto command = std::make_unique<CCmdDragDrop>(plan);
            ASSERT_TRUE(command->Run(sel));
            ASSERT_TRUE(doc->GetUndoHistory().Add(command.get()));
            command.release();
        }
        std::vector<CStream*> landed;
        for (CStream* s : clipsOn(onto))
            if (std::find(before.begin(), before.end(), s) == before.end()) landed.push_back(s);
        ASSERT_EQ(landed.size(), 1u);
        IEditableFxChain* copy = chainOf(landed[0]);
        EXPECT_TRUE(holdsTheGain(copy)) << "the landed clip has no bin with the gain";
        ASSERT_NE(copy, nullptr);
        if (c.sourceStays) {
            ASSERT_NE(copy, kept) << "the two clips share one bin";
            std::unique_ptr<CActionSetClipFxBypass> bypass(CActionSetClipFxBypass::Create(landed[0], TRUE));
            ASSERT_NE(bypass, nullptr);
            EXPECT_TRUE(holdsTheGain(chainOf(clipsOn(keys).front()))) << "the copy's bypass reached the source";
            const std::string both = dir.file("both" + tag + ".wav");
            ASSERT_TRUE(exportAll(both));
            for (int side = 1; side <= 2; ++side) {
                const double dry = RmsOf(tone, 0.1, 0.8, side);
                EXPECT_NEAR(RmsOf(both, 0.1, 0.8, side) - dry, -6.02, 0.05) << "the source, side " << side;
                EXPECT_NEAR(lastOf(both, side) - dry, 0.0, 0.05) << "the bypassed copy, side " << side;
            }
            ASSERT_TRUE(bypass->Undo());
            // The source deleted (and the deletion undone): the copy keeps its gain.
            sel->Clear();
            sel->SelectStream(clipsOn(keys).front());
            sel->SelectTrack(keys->GetId(), TRUE);
            sel->SetTimes(0, second, FALSE);
            ASSERT_TRUE(doc->RunCommand(new CCmdDelete(CutOrDeleteOptions{})));
            const std::string alone = dir.file("alone" + tag + ".wav");
            ASSERT_TRUE(exportAll(alone));
            for (int side = 1; side <= 2; ++side)
                EXPECT_NEAR(lastOf(alone, side) - RmsOf(tone, 0.1, 0.8, side), -6.02, 0.05)
                    << "the copy without its source, side " << side;
            ASSERT_TRUE(doc->GetUndoHistory().Undo());
        } else {
            const std::string moved = dir.file("moved" + tag + ".wav");
            ASSERT_TRUE(exportAll(moved));
            for (int side = 1; side <= 2; ++side)
                EXPECT_NEAR(lastOf(moved, side) - RmsOf(tone, 0.1, 0.8, side), -6.02, 0.05)
                    << "the moved clip, side " << side;
        }
        // The paste or the drop is one step; the cut before a paste another.
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        if (c.how == How::kCutPaste) {
            ASSERT_TRUE(doc->GetUndoHistory().Undo());
        }
        EXPECT_EQ(clipsOn(onto).size(), before.size());
        ASSERT_EQ(clipsOn(keys).size(), 1u);
        EXPECT_TRUE(holdsTheGain(chainOf(clipsOn(keys).front()))) << "the source's bin changed";
        GetClipboardHolder().Reset();
    }
    const std::string undone = dir.file("undone.wav");
    ASSERT_TRUE(exportAll(undone));
    for (int side = 1; side <= 2; ++side)
        EXPECT_NEAR(RmsOf(undone, 0.1, 0.8, side) - RmsOf(tone, 0.1, 0.8, side), -6.02, 0.05) << "side " << side;
}

// A clip whose plug-in is not installed here (the project opened on another machine): a copy
// pasted lands with a bin of its own that keeps the plug-in and its state as the source's bin
// stores them, byte for byte but for the plug-in's instance id.
TEST_F(ProgramAudioOnlyPlay, APastedClipKeepsAPlugInMissingHereAsItsSourceStoresIt) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ProgramFileFormats files;
    services.projectFiles = &files.formats;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(1.0));
    IUnknown* plugIn = nullptr;
    ASSERT_NO_FATAL_FAILURE(AddTheGainToTheToneClip(kParamGainFilterClass, &plugIn));
    ITestGainProbe* probe = nullptr;
    ASSERT_EQ(S_OK, plugIn->QueryInterface(IID_ITestGainProbe, reinterpret_cast<void**>(&probe)));
    ASSERT_EQ(S_OK, probe->MoveControl(0.25f));
    probe->Release();
    plugIn->Release();
    const std::string first = dir.file("first.tvp");
    ASSERT_TRUE(doc->OnSaveDocument(TalvoWidePath(first).c_str())) << doc->GetLastFileResult();
    doc.reset();
    ASSERT_TRUE(doctest::UninstallClass(kParamGainFilterClass));
    ASSERT_NO_FATAL_FAILURE(Reopen(first));
    const auto stored = [](CStream* clip) {
        IClip* object = clipstest::ClipObjectOf(clip);
        auto* own = dynamic_cast<CClip*>(object);
        IAudEffectsBin* bin = own ? own->GetAudioEffectsBin() : nullptr;
        if (object) object->Release();
        IStream* stream = nullptr;
        std::string bytes;
        HGLOBAL block = nullptr;
        if (bin && SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) && stream &&
            SUCCEEDED(bin->GetPersistObject()->Save(stream, FALSE)) && SUCCEEDED(GetHGlobalFromStream(stream, &block))) {
            LARGE_INTEGER zero{};
            ULARGE_INTEGER end{};
            stream->Seek(zero, STREAM_SEEK_CUR, &end);
            if (const char* data = static_cast<const char*>(GlobalLock(block))) bytes.assign(data, size_t(end.QuadPart));
            GlobalUnlock(block);
        }
        if (stream) stream->Release();
        return bytes;
    };
    CStream* source = ToneClip();
    const std::string kept = stored(source);
    ASSERT_FALSE(kept.empty());
    CTrkEvtSelection* sel = doc->GetSelection();
    sel->Clear();
    sel->SelectStream(source);
    sel->SelectTrack(source->GetTrack()->GetId(), TRUE);
    const LONGLONG second = source->GetAbsEnd().GetFixedTicks();
    sel->SetTimes(0, second, FALSE);
    CCmdCopy copy;
    ASSERT_TRUE(copy.Do(sel));
    sel->Clear();
    PasteOptions paste;
    paste.pasteTime = 2 * second;
    paste.startTrackId = source->GetTrack()->GetId();
    paste.otherProject = FALSE;
    ASSERT_TRUE(doc->RunPaste(paste));
    CTrack* track = source->GetTrack();
    ASSERT_EQ(track->GetClipCount(), 2);
    CStream* landed = track->GetClipAt(0) == source ? track->GetClipAt(1) : track->GetClipAt(0);
    IClip* a = clipstest::ClipObjectOf(source);
    IClip* b = clipstest::ClipObjectOf(landed);
    ASSERT_TRUE(a && b);
    EXPECT_NE(dynamic_cast<CClip*>(a)->GetEffects(), dynamic_cast<CClip*>(b)->GetEffects()) << "one bin shared";
    a->Release();
    b->Release();
    // Alike but for the instance id, which names each plug-in of the project once.
    const std::string pasted = stored(landed);
    ASSERT_EQ(pasted.size(), kept.size());
    const size_t from = std::mismatch(pasted.begin(), pasted.end(), kept.begin()).first - pasted.begin();
    const size_t thru = pasted.size() - (std::mismatch(pasted.rbegin(), pasted.rend(), kept.rbegin()).first - pasted.rbegin());
    EXPECT_LE(thru > from ? thru - from : 0, sizeof(GUID)) << "the copy's plug-in or state differs";
    EXPECT_EQ(stored(source), kept);
    GetClipboardHolder().Reset();
}

// A clone of the track with copies of its clips: the copy's clip holds the effects too (copies
// share them), so the mix of the two halved clips has the single dry clip's level (0.5 + 0.5),
// where a copy without them would add up to 1.5 times it (+3.52 dB), and again once the clone is
// undone and redone. Closing the project then lets go of everything it held.
TEST_F(ProgramAudioOnlyPlay, ACloneOfTheTrackPlaysItsClipsThroughTheirEffects) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_NO_FATAL_FAILURE(OpenWithTheTone(1.0));
    const std::string dry = dir.file("dry.wav"), both = dir.file("both.wav");
    ASSERT_TRUE(ExportWholeProject(dry));
    ASSERT_NO_FATAL_FAILURE(AddTheGainToTheToneClip());
    CloneRequest request;
    request.position = seq->GetTrackCount(FALSE);
    request.sources = {ToneClip()->GetTrack()->GetId()};
    request.clips = kCloneClipCopies;
    std::vector<LONG> made;
    ASSERT_EQ(S_OK, doc->CloneTracks(request, &made));
    ASSERT_EQ(made.size(), 1u);
    CTrack* copy = doc->GetTrack(made[0]);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetClipCount(), 1);
    EXPECT_NE(BinOf(copy->GetClipAt(0)), nullptr);
    ASSERT_TRUE(ExportWholeProject(both));
    for (int side = 1; side <= 2; ++side)
        EXPECT_NEAR(RmsOf(both, 0.0, 1.0, side) - RmsOf(dry, 0.0, 1.0, side), 0.0, 0.05) << "side " << side;
    // Undone and redone, the same copy comes back and plays as it did.
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(doc->GetTrack(made[0]), nullptr);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(doc->GetTrack(made[0]), copy);
    const std::string again = dir.file("again.wav");
    ASSERT_TRUE(ExportWholeProject(again));
    for (int side = 1; side <= 2; ++side)
        EXPECT_NEAR(RmsOf(again, 0.0, 1.0, side) - RmsOf(dry, 0.0, 1.0, side), 0.0, 0.05) << "side " << side;
}

}  // namespace audioonly
}  // namespace playtest

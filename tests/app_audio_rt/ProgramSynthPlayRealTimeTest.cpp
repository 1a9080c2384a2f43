// The program's sequencer engine playing a MIDI file whose melody track is on the built-in synth
// of the project's rack, the port numbered by the program's own project link. With no audio
// rendering the entry's queue fills to its bound and the play thread still allocates nothing;
// with a render of each 10 ms block as the clock reaches it (what the audio thread does through
// the synth's processing face), the synth's notes sound where fluidsynth plays the same melody,
// and neither the play thread nor the rendering thread allocates after warm-up.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/SynthRack.h"
#include "commands/UndoHistory.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mm/FluidSynth.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
#include "app/RecordPreviewSources.h"
#include "audio/engine/record/RecordPeakSource.h"
#include "app/documents/BounceCommands.h"
#include "app/documents/BusCommands.h"
#include "app/documents/ExportSynths.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "model/XTime.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/SeqEngineGlobals.h"
#include "tests/app_audio/ProgramSynthPlayback.h"
#include "tests/app_audio_rt/MarkingGraphPull.h"
#include "tests/model/ShapeSegments.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"
#include "tests/support/GmReference.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/VirtualWaveTools.h"

namespace playtest {
namespace {

const std::vector<SmfEvent> kTempo = {{0, {0xFF, 0x51, 3, 0x09, 0x27, 0xC0}},      // 100 BPM
                                      {3840, {0xFF, 0x51, 3, 0x06, 0x1A, 0x80}}};  // 150 BPM from bar 3

// Channel 1: chords of `voices` notes every `step` ticks, each note `length` long, keys rising.
std::vector<SmfEvent> Melody(long total, long step, long length, int voices) {
    std::vector<SmfEvent> out;
    int key = 60;
    for (long t = 240; t < total; t += step) {
        for (int v = 0; v < voices; ++v) out.push_back({t, {0x90, static_cast<unsigned char>(key + 4 * v), 100}});
        for (int v = 0; v < voices; ++v) out.push_back({t + length, {0x80, static_cast<unsigned char>(key + 4 * v), 64}});
        key = key == 72 ? 60 : key + 1;
    }
    return out;
}

class ProgramSynthPlayRealTime : public ProgramSynthPlayback {
protected:
    explicit ProgramSynthPlayRealTime(bool withAudio = false, IAudioOutputPull* output = nullptr)
        : ProgramSynthPlayback(withAudio, output) {}
    // The song opened, a built-in synth in the project's rack and the channel-1 track on its port.
    void OpenWithTheMelodyOnTheSynth(const std::vector<unsigned char>& song) {
        ASSERT_NO_FATAL_FAILURE(OpenSong(song, songOnEngine));
        seq = doc->GetSeq();
        rack = seq->GetSynthRack();
        ASSERT_NE(rack, nullptr);
        ASSERT_EQ(S_OK, rack->CreateSynth(&CLSID_TalvoBuiltInSynth, u"GM", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
        ASSERT_EQ(S_OK, rack->SetPortEnabled(0, TRUE));
        queue = rack->GetEventQueue(0);
        ASSERT_TRUE(queue);
        ComPtr<IUnknown> object = rack->GetSynthObject(0);
        ASSERT_TRUE(object);
        ASSERT_EQ(S_OK, object->QueryInterface(IID_ISoftSynthRender, reinterpret_cast<void**>(&render)));
        CTrack* melody = MelodyTrack(seq);
        ASSERT_NE(melody, nullptr);
        melody->GetStrip().SetOutputPort(1);  // after the one hardware output: the rack's first port
    }
    CBuiltInSynth* Synth() const { return static_cast<CBuiltInSynth*>(render.Get()); }
    // The document given the program's audio engine, as the program's documents are.
    bool songOnEngine = false;
    // ours.wav of the test's folder, whose left channel is left (frames long, from the song's
    // start), against fluidsynth's render of the melody alone over the same frames: the first
    // note at 0.3 s within 5 ms of fluidsynth's, the envelopes of all the notes, both tempos,
    // agreeing best within 2 ms (1 ms steps), and the level within 1 dB.
    void ExpectTheMelodyAsFluidsynthPlaysIt(const std::vector<float>& left, const std::vector<SmfEvent>& melody,
                                            const std::string& soundFont, LONG frames);

    // Counting paused until the test measures, and given back as every test finds it.
    talvotest::CountingPause counting;
    CSeq* seq = nullptr;
    CSynthRack* rack = nullptr;
    ComPtr<CMidiEventQueue> queue;
    ComPtr<ISoftSynthRender> render;
};

TEST_F(ProgramSynthPlayRealTime, WithASynthPortAndNoAudioTheQueueStaysBoundedAndThePlayThreadAllocatesNothing) {
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), reason);
    // Four-note chords every 60 ticks: over 600 records in the counted stretch, past the room a
    // growing queue starts with, and nothing renders them away.
    const long total = 1920L * 16;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheMelodyOnTheSynth(SmfOf(480, {kTempo, Melody(total, 60, 30, 4), Drums(total)})));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    ASSERT_NE(engine->PlayThreadId(), std::thread::id());
    talvotest::CountAllocationsOfThread(engine->PlayThreadId());
    const bool ended = PlayToTheEnd(12000, [](ULONGLONG t) {
        if (t == 2000) {
            talvotest::ResetCounts();
            talvotest::ResetMallocAndLogCounts();
            talvotest::PauseCounting(false);
        }
    });
    talvotest::PauseCounting(true);
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_FALSE(ended);
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedMallocs(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    const int queued = queue->GetCountLocked();  // the play thread is still filling it
    EXPECT_GT(queued, 700);
    EXPECT_LE(queued, CSynthRack::kQueueRecords);
    EXPECT_GT(NotesCaptured(0).size(), 15u);  // the drums played on
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
}

// The left channel's first frame at or above the level, from the frame given; -1 when none.
LONG Onset(const std::vector<float>& left, size_t from, float level) {
    for (size_t f = from; f < left.size(); ++f)
        if (std::fabs(left[f]) >= level) return LONG(f);
    return -1;
}

// The lag in milliseconds (within +-limit) at which the 1 ms envelopes of a and b agree best.
int EnvelopeLagMs(const std::vector<float>& a, const std::vector<float>& b, int limit) {
    auto envelope = [](const std::vector<float>& x) {
        std::vector<double> e(x.size() / 44, 0.0);
        for (size_t i = 0; i < e.size(); ++i) {
            for (size_t k = 0; k < 44; ++k) e[i] += std::fabs(x[i * 44 + k]);
        }
        return e;
    };
    const std::vector<double> ea = envelope(a), eb = envelope(b);
    const int n = int(std::min(ea.size(), eb.size()));
    int best = 0;
    double bestScore = -1;
    for (int lag = -limit; lag <= limit; ++lag) {
        double score = 0;
        for (int i = limit; i < n - limit; ++i) score += ea[size_t(i)] * eb[size_t(i + lag)];
        if (score > bestScore) bestScore = score, best = lag;
    }
    return best;
}

std::vector<float> LeftOf(const probewav::Wav& wav) {
    std::vector<float> left;
    const size_t frames = wav.data.size() / size_t(2 * wav.channels);
    for (size_t f = 0; f < frames; ++f) {
        int16_t v;
        std::memcpy(&v, &wav.data[f * 2 * size_t(wav.channels)], 2);
        left.push_back(float(v) / 32768.0f);
    }
    return left;
}

void ProgramSynthPlayRealTime::ExpectTheMelodyAsFluidsynthPlaysIt(const std::vector<float>& left,
                                                                  const std::vector<SmfEvent>& melody,
                                                                  const std::string& soundFont, LONG frames) {
    const std::vector<unsigned char> reference = SmfOf(480, {kTempo, melody});
    std::ofstream(dir.file("melody.mid"), std::ios::binary)
        .write(reinterpret_cast<const char*>(reference.data()), std::streamsize(reference.size()));
    const talvo::mm::FluidSynthSettings defaults;
    ASSERT_TRUE(talvotest::FluidsynthRender(soundFont, dir.file("melody.mid"), dir.file("ref.wav"), defaults.gain,
                                            defaults.reverb, defaults.chorus));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("ref.wav") + " -b 16 " + dir.file("theirs.wav") + " trim 0 " +
                                       std::to_string(frames) + "s"));
    probewav::Wav theirs;
    ASSERT_TRUE(probewav::Read(dir.file("theirs.wav"), &theirs));
    ASSERT_EQ(theirs.channels, 2);
    const std::vector<float> theirLeft = LeftOf(theirs);
    // The attack reaches the level a few ms after the note's start.
    const LONG ours1 = Onset(left, 0, 0.002f), theirs1 = Onset(theirLeft, 0, 0.002f);
    EXPECT_GE(ours1, LONG(0.3 * 44100));
    EXPECT_LE(ours1, LONG(0.31 * 44100));
    EXPECT_NEAR(double(ours1), double(theirs1), 0.005 * 44100);
    EXPECT_LE(std::abs(EnvelopeLagMs(left, theirLeft, 20)), 2);
    const double ourDb = talvotest::SoxRmsDb(dir.file("ours.wav")), theirDb = talvotest::SoxRmsDb(dir.file("theirs.wav"));
    EXPECT_GT(theirDb, -60.0);
    EXPECT_NEAR(ourDb, theirDb, 1.0);
}

TEST_F(ProgramSynthPlayRealTime, TheSynthsNotesSoundWhereFluidsynthPlaysThemAndNeitherThreadAllocates) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("fluidsynth") && talvotest::HaveCommand("sox"),
                       "fluidsynth and sox are needed");
    std::string reason;
    const std::string soundFont = talvo::mm::FindGeneralMidiSoundFont(&reason);
    TALVO_REQUIRE_TOOL(!soundFont.empty(), reason);
    const long total = 1920L * 4;  // 8 s: 4.8 at 100 BPM, 3.2 at 150
    const std::vector<SmfEvent> melody = Melody(total, 240, 120, 1);
    ASSERT_NO_FATAL_FAILURE(OpenWithTheMelodyOnTheSynth(SmfOf(480, {kTempo, melody, Drums(total)})));
    CTempoMap* tempo = seq->GetTempoMap();
    ASSERT_NE(tempo, nullptr);
    auto tickAt = [&](LONGLONG frame) {
        LONG ticks = 0;
        tempo->SamplesToTicks(&ticks, frame, 44100);
        return ticks;
    };
    constexpr LONG kBlock = 441;
    constexpr LONG kFrames = 8 * 44100;
    std::vector<float> left(kFrames), right(kFrames);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    ASSERT_NE(engine->PlayThreadId(), std::thread::id());
    talvotest::CountAllocationsOfThread(engine->PlayThreadId());
    // Each step: the block the clock reaches next is rendered once the play thread has filled
    // its window, then the clock moves on 10 ms.
    LONG frame = 0;
    for (ULONGLONG t = 0; frame < kFrames; t += 10, frame += kBlock) {
        if (t == 2000) {
            talvotest::ResetCounts();
            talvotest::ResetMallocAndLogCounts();
            talvotest::PauseCounting(false);
        }
        WaitForPump();
        talvotest::CountAllocationsOnThisThread(true);
        const HRESULT hr = render->Render(static_cast<IMfxEventQueue3*>(queue.Get()), tickAt(frame),
                                          tickAt(frame + kBlock), &left[size_t(frame)], &right[size_t(frame)], kBlock);
        talvotest::CountAllocationsOnThisThread(false);
        ASSERT_EQ(hr, S_OK);
        ASSERT_TRUE(TalvoMmAdvance(10));
        commands->Idle();
    }
    talvotest::PauseCounting(true);
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedMallocs(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    // The song ends with the last block.
    EXPECT_FALSE(engine->Host()->IsPlaying());
    // Every record came before its block was rendered.
    EXPECT_EQ(Synth()->LateRecords(), 0u);
    EXPECT_EQ(Synth()->DroppedLateNotes(), 0u);

    // Ours as a 16-bit file, and fluidsynth's render of the melody alone, both 8 s.
    std::vector<float> interleaved(size_t(2 * kFrames));
    for (size_t f = 0; f < size_t(kFrames); ++f) interleaved[2 * f] = left[f], interleaved[2 * f + 1] = right[f];
    std::ofstream(dir.file("ours.f32"), std::ios::binary)
        .write(reinterpret_cast<const char*>(interleaved.data()), std::streamsize(interleaved.size() * sizeof(float)));
    ASSERT_TRUE(talvotest::CheckPasses("sox -t f32 -r 44100 -c 2 " + dir.file("ours.f32") + " -b 16 " +
                                       dir.file("ours.wav")));
    ExpectTheMelodyAsFluidsynthPlaysIt(left, melody, soundFont, kFrames);
}

// The same program with its audio engine over the virtual wave device: the play command runs the
// render engine for the project, the synth's output reaches the device through the audio track
// that hears it, and the sequencer follows the audio clock.
class ProgramSynthAudioPlay : public ProgramSynthPlayRealTime {
protected:
    // A MIDI-only song on the synth (no audio track) played from the start for 'ms' of the virtual
    // clock, then stopped: the play command runs the render engine all the same (the sequencer on
    // the audio clock) and the synth's queued notes leave its queue as the buffers pass, heard by
    // nobody, so the queue never holds more than 'bound'; the stop command stops both and empties it.
    // The sequencer is past 'tick' by then.
    void ExpectAMidiOnlyPlayBoundedAndStopped(ULONGLONG ms, int bound, LONG tick) {
        IWaveDev* dev = audio->WaveDev();
        ASSERT_NE(dev, nullptr);
        ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
        EXPECT_EQ(RenderState(), CRenderEngine::kRunning);
        EXPECT_EQ(engine->Host()->GetCurrentTimerKind(), 3);
        const LONG renders = audio->SynthOutputs()->RenderCount();
        int most = 0;
        for (ULONGLONG at = 0; at < ms; at += 10) {
            ASSERT_TRUE(StepTheClock());
            ASSERT_FALSE(commands->Idle());
            most = std::max(most, queue->GetCountLocked());
        }
        // Four-note chords every 60 ticks: a 4096-frame buffer holds about 14 of them.
        EXPECT_GT(audio->SynthOutputs()->RenderCount() - renders, LONG(ms / 150));
        EXPECT_LE(most, bound);
        EXPECT_EQ(Synth()->LateRecords(), 0u);
        EXPECT_GT(engine->Host()->GetCurrentTick(), tick);
        ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
        EXPECT_EQ(queue->GetCountLocked(), 0);
        EXPECT_EQ(RenderState(), CRenderEngine::kStopped);
        EXPECT_FALSE(dev->IsStreaming());
        EXPECT_FALSE(engine->Host()->IsPlaying());
        EXPECT_FALSE(engine->Host()->IsSequencerBusy());
        EXPECT_FALSE(commands->IsPlaying());
    }
    ProgramSynthAudioPlay() : ProgramSynthPlayRealTime(true, &pull) {
        pull.Follow(*audio);
        waveClockRate = 1.02;
    }
    // An audio track hearing the synth's first output, routed as a new track is.
    void AddTheSynthsAudioTrack() {
        const LONG before = seq->GetTrackCount(FALSE);
        ASSERT_EQ(S_OK, doc->InsertNewTrack(-1, TRUE));
        ASSERT_EQ(seq->GetTrackCount(FALSE), before + 1);
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(before, &track));
        ASSERT_TRUE(track && track->IsAudioTrack());
        track->GetStrip().SetInput(-2);
        ASSERT_EQ(S_OK, rack->SetOutputFlag(0, 0, TRUE));
        // The track's stream hears the synth's output.
        CAudDocument* document = CProjectEngineObjects::EngineDocument(seq->GetAudioDocument());
        ASSERT_NE(document, nullptr);
        auto* source = dynamic_cast<CTrackGraphSource*>(
            static_cast<CProjectGraph*>(document->GetGraph())->Manager().GetAudioSource());
        ASSERT_NE(source, nullptr);
        ASSERT_NE(source->FindTrack(track->GetId()), nullptr);
        EXPECT_EQ(source->FindTrack(track->GetId())->GetInput(), -2);
    }
    // The play command over the song to its end: both threads allocate nothing once warm, the
    // drums on the hardware output keep to the device's clock as midicsv times them, and the
    // device's audio holds the melody as fluidsynth plays it.
    void PlayAndExpectTheMelodyAtTheDevice(const std::vector<SmfEvent>& melody, const std::string& soundFont);
    // The tools and the SoundFont those checks need (skipped without them), then the song of 8 s
    // (4.8 at 100 BPM, 3.2 at 150) opened with its melody on the synth.
    void OpenTheEightSecondSong() {
        TALVO_REQUIRE_TOOL(talvotest::HaveCommand("fluidsynth") && talvotest::HaveCommand("sox") &&
                               talvotest::HaveCommand("midicsv"),
                           "fluidsynth, sox and midicsv are needed");
        std::string reason;
        soundFont = talvo::mm::FindGeneralMidiSoundFont(&reason);
        TALVO_REQUIRE_TOOL(!soundFont.empty(), reason);
        const long total = 1920L * 4;
        melody = Melody(total, 240, 120, 1);
        ASSERT_NO_FATAL_FAILURE(OpenWithTheMelodyOnTheSynth(SmfOf(480, {kTempo, melody, Drums(total)})));
    }
    std::vector<SmfEvent> melody;
    std::string soundFont;

    LONG RenderState() const {
        LONG state = -1;
        CRenderEngine* render = RenderEngine();
        if (render) render->GetState(&state);
        return state;
    }
    AppRtMarkingGraphPull pull;
};

void ProgramSynthAudioPlay::PlayAndExpectTheMelodyAtTheDevice(const std::vector<SmfEvent>& melody,
                                                             const std::string& soundFont) {
    ASSERT_EQ(RenderState(), CRenderEngine::kStopped);

    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_EQ(RenderState(), CRenderEngine::kRunning);
    EXPECT_EQ(engine->Host()->GetCurrentTimerKind(), 3);
    IWaveDev* dev = audio->WaveDev();
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(dev->IsStreaming());
    ASSERT_NE(engine->PlayThreadId(), std::thread::id());
    talvotest::CountAllocationsOfThread(engine->PlayThreadId());
    // 10 ms steps of the tick clock, a moment of real time after each for the audio thread.
    bool ended = false;
    // When the device began to play, by the tick clock: the earliest time less the time its played
    // frames took at its rate.
    double deviceStart = 1e18;
    for (ULONGLONG t = 0; t < 12000 && !ended; t += 10) {
        if (t == 2000) {
            talvotest::ResetCounts();
            talvotest::ResetMallocAndLogCounts();
            talvotest::PauseCounting(false);
        }
        ASSERT_TRUE(StepTheClock());
        ended = commands->Idle();
        const double frames = double(TalvoWaveBytesPlayed(0)) / 4.0;
        if (frames > 0) deviceStart = std::min(deviceStart, double(GetTickCount64()) - frames / (44.1 * waveClockRate));
    }
    talvotest::PauseCounting(true);
    talvotest::CountAllocationsOfThread(std::thread::id());
    const LONG played = LONG(TheWaveDevSet().GetPosition());
    const LONG buffer = TheWaveDevSet().m_bufferFrames;
    // The song's end stops both: the render engine is stopped, the devices and the sequencer idle.
    EXPECT_TRUE(ended);
    EXPECT_EQ(RenderState(), CRenderEngine::kStopped);
    EXPECT_FALSE(dev->IsStreaming());
    EXPECT_FALSE(engine->Host()->IsSequencerBusy());
    EXPECT_FALSE(commands->IsPlaying());
    // Neither the play thread nor the audio thread allocated or touched a file once warm, and the
    // audio thread rendered every buffer the device played.
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedMallocs(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    ASSERT_GT(buffer, 0);
    EXPECT_GE(pull.pulls.load(), played / buffer);
    EXPECT_GT(played, 7 * 44100);
    // Every record reached the synth before its buffer was rendered.
    EXPECT_EQ(Synth()->LateRecords(), 0u);
    EXPECT_EQ(Synth()->DroppedLateNotes(), 0u);

    // The drums on the hardware output sound where the device plays their time: midicsv's time of
    // each, shortened by the device's rate, from when the device began, within 15 ms (by the tick
    // clock they would drift 2 % away, 140 ms by the end). The downbeat at the start itself goes
    // out as the devices are started, ahead of the device's own start delay; from the engine's
    // first position report on MIDI keeps to the device.
    const std::vector<Played> file = NotesByMidicsv(song);
    std::vector<Played> drumsByFile, drumsHeard;
    for (const Played& p : file)
        if (p.channel == 9) drumsByFile.push_back(p);
    for (const Played& p : NotesCaptured(0))
        if (p.channel == 9) drumsHeard.push_back(p);
    ASSERT_GE(drumsByFile.size(), 14u);
    ASSERT_GE(drumsHeard.size(), drumsByFile.size() - 1);  // the last may fall after the end
    ASSERT_LT(deviceStart, 1e17);
    for (size_t i = 1; i < drumsHeard.size() && i < drumsByFile.size(); ++i)
        EXPECT_NEAR(drumsHeard[i].ms, deviceStart + drumsByFile[i].ms / waveClockRate, 15.0) << "drum " << i;

    // The melody as the device played it (its file is written as the engine closes) against
    // fluidsynth's render of the melody alone.
    audio->Close();
    // The synth had its last note (7.8 s to 7.9 s) ahead of the clock, and the song's end waited
    // for it to sound.
    EXPECT_GT(talvotest::SoxStretchDb(dir.file("out.wav"), 7.8, 0.1, "RMS lev dB"), -50.0) << "the last note";
    const LONG frames = 7 * 44100;
    ASSERT_TRUE(talvotest::CheckPasses("sox " + dir.file("out.wav") + " -b 16 " + dir.file("ours.wav") + " trim 0 " +
                                       std::to_string(frames) + "s"));
    probewav::Wav ours;
    ASSERT_TRUE(probewav::Read(dir.file("ours.wav"), &ours));
    ASSERT_EQ(ours.channels, 2);
    ExpectTheMelodyAsFluidsynthPlaysIt(LeftOf(ours), melody, soundFont, frames);
}

// The device runs 2 % fast against the tick clock: MIDI on the hardware output keeps to the
// audio, so its notes come 2 % early by the tick clock, as midicsv times them over the song.
TEST_F(ProgramSynthAudioPlay, ThePlayCommandSoundsTheSynthAtTheDeviceOnTheAudioClockAndStopLeavesBothIdle) {
    ASSERT_NO_FATAL_FAILURE(OpenTheEightSecondSong());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(AddTheSynthsAudioTrack());
    PlayAndExpectTheMelodyAtTheDevice(melody, soundFont);
}

// File > Export Audio's render of a project whose MIDI track plays the rack's synth: the
// sequencer's soft-synth pump feeds the synth ahead of the render, as playback does live.
class ProgramSynthExport : public ProgramSynthAudioPlay {
protected:
    // A render saves the project into its copy, which takes the engine's file parts.
    ProgramSynthExport() { songOnEngine = true; }
    BOOL Export(const std::string& file) { return ExportWholeProject(file); }
    // Two notes on the synth, at 1 s and at 4 s for a quarter second each (120 BPM), the drums on
    // the hardware output, and the audio track that hears the synth.
    void OpenTheTwoNoteSong() {
        const std::vector<SmfEvent> tempo = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};  // 500000 us a quarter
        const std::vector<SmfEvent> notes = {
            {960, {0x90, 60, 100}}, {1200, {0x80, 60, 64}}, {3840, {0x90, 67, 100}}, {4080, {0x80, 67, 64}}};
        ASSERT_NO_FATAL_FAILURE(OpenWithTheMelodyOnTheSynth(SmfOf(480, {tempo, notes, Drums(5760)})));
        ASSERT_NO_FATAL_FAILURE(AddTheSynthsAudioTrack());
    }
    // The first frame from the given second on where the file rises above -46 dB, as sox's
    // silence effect finds it; -1 when none.
    LONG OnsetFrom(const std::string& wav, double from) {
        const std::string cut = dir.file("cut.wav");
        if (!talvotest::CheckPasses("sox '" + wav + "' '" + cut + "' trim " + std::to_string(from) +
                                    " silence 1 1s -46d"))
            return -1;
        const long total = std::atol(talvotest::ToolOutput("soxi -s '" + wav + "'").c_str());
        const long rest = std::atol(talvotest::ToolOutput("soxi -s '" + cut + "'").c_str());
        return rest > 0 ? LONG(total - rest) : -1;
    }
};

// Two notes, at 1 s and at 4 s for a quarter second each (120 BPM), on the synth; the drums stay
// on the hardware output. The export sounds each note from its time on (within a buffer of the
// devices), is silent before the first and between the two, and sends nothing to the hardware.
// A second export sounds the same; both leave the now time, the pump position and the synth's
// queue as they were.
TEST_F(ProgramSynthExport, TheExportSoundsTheSynthsNotesAtTheirTimesAndLeavesTheSequencerAsItWas) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox") && talvotest::HaveCommand("soxi"), "sox is needed");
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), reason);
    ASSERT_NO_FATAL_FAILURE(OpenTheTwoNoteSong());
    ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(480) << 16)));
    const LONGLONG now = seq->GetNowTime();
    const LONGLONG pumpPosition = engine->Pump()->GetPumpPosition();
    TalvoMidiOutClearCapture(0);

    const std::string first = dir.file("first.wav"), second = dir.file("second.wav");
    ASSERT_TRUE(Export(first));
    EXPECT_EQ(seq->GetNowTime(), now);
    EXPECT_EQ(engine->Pump()->GetPumpPosition(), pumpPosition);
    EXPECT_EQ(queue->GetCountLocked(), 0) << "nothing pumped ahead is left for the live transport";
    EXPECT_TRUE(NotesCaptured(0).empty()) << "the export played the hardware output";

    // To the drums' last note's end, 5340 ticks (5.5625 s).
    EXPECT_EQ(talvotest::ToolOutput("soxi -s '" + first + "'"), "245306\n");
    const LONG buffer = TheWaveDevSet().m_bufferFrames;
    ASSERT_GT(buffer, 0);
    const LONG onset1 = OnsetFrom(first, 0.0), onset2 = OnsetFrom(first, 3.0);
    EXPECT_GE(onset1, 44100);
    EXPECT_LE(onset1, 44100 + buffer);
    EXPECT_GE(onset2, 4 * 44100);
    EXPECT_LE(onset2, 4 * 44100 + buffer);
    EXPECT_EQ(talvotest::SoxStretchDb(first, 0.0, 0.99, "Pk lev dB"), -INFINITY) << "silent before the first note";
    EXPECT_LT(talvotest::SoxStretchDb(first, 3.0, 0.99, "Pk lev dB"), -60.0) << "silent between the notes";
    EXPECT_GT(talvotest::SoxStretchDb(first, 1.0, 0.25, "RMS lev dB"), -50.0) << "the first note sounds";
    EXPECT_GT(talvotest::SoxStretchDb(first, 4.0, 0.25, "RMS lev dB"), -50.0) << "the second note sounds";

    // The second export sounds as the first: nothing of the first is left queued or ringing. The
    // synth's own 64-frame blocks run on from where the first left them, which moves a note's
    // attack by a few frames: the two differ by less than -70 dB.
    ASSERT_TRUE(Export(second));
    EXPECT_EQ(talvotest::ToolOutput("soxi -s '" + second + "'"), "245306\n");
    const std::string difference = dir.file("difference.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -m -v 1 '" + first + "' -v -1 '" + second + "' '" + difference + "'"));
    EXPECT_LT(talvotest::SoxStretchDb(difference, 0.0, 6.0, "Pk lev dB"), -70.0);
    EXPECT_EQ(seq->GetNowTime(), now);
    EXPECT_EQ(engine->Pump()->GetPumpPosition(), pumpPosition);
}

// The audio track hearing the synth, saved and opened again, still hears it: the file keeps the
// track's input, not the synth output's switch, which follows the input as the project loads.
// Its export sounds the first note.
TEST_F(ProgramSynthExport, AReopenedAudioTrackStillHearsTheSynth) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), reason);
    const std::vector<SmfEvent> tempo = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};
    const std::vector<SmfEvent> notes = {{960, {0x90, 60, 100}}, {1200, {0x80, 60, 64}}};
    ASSERT_NO_FATAL_FAILURE(OpenWithTheMelodyOnTheSynth(SmfOf(480, {tempo, notes, Drums(1920)})));
    ASSERT_NO_FATAL_FAILURE(AddTheSynthsAudioTrack());
    const std::string path = dir.file("synth.tvp");
    const std::u16string wide(path.begin(), path.end());
    ASSERT_TRUE(doc->OnSaveDocument(wide.c_str()));
    doc.reset(new CFenwirthMFCDoc(services, audio.get()));
    doc->m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc->OnOpenDocument(wide.c_str()));
    seq = doc->GetSeq();
    CSynthRack* reopened = seq->GetSynthRack();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->TestOutputFlag(0, 0), S_OK);
    const std::string exported = dir.file("reopened.wav");
    ASSERT_TRUE(Export(exported));
    EXPECT_GT(talvotest::SoxStretchDb(exported, 1.0, 0.25, "RMS lev dB"), -50.0) << "the note sounds";
}

// The melody muted from the Track menu (one undo step): its synth track exports as silence, below
// -90 dB; undone, the same export sounds its first note again.
TEST_F(ProgramSynthExport, AMutedTrackExportsSilenceAndUndoingTheMuteSoundsItAgain) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox") && talvotest::HaveCommand("soxi"), "sox is needed");
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), reason);
    ASSERT_NO_FATAL_FAILURE(OpenTheTwoNoteSong());
    CTrack* melody = MelodyTrack(seq);
    ASSERT_NE(melody, nullptr);
    doc->SetCurrentTrack(melody->GetId(), FALSE);
    const int steps = doc->GetUndoHistory().GetCount();
    doc->OnTrackStateToggle(32993);
    ASSERT_NE(melody->GetStrip().GetMuteBits() & CStrip::kMuteExplicit, 0u);
    ASSERT_EQ(doc->GetUndoHistory().GetCount(), steps + 1);

    const std::string muted = dir.file("muted.wav"), sounding = dir.file("sounding.wav");
    ASSERT_TRUE(Export(muted));
    EXPECT_LE(talvotest::SoxStretchDb(muted, 0.0, 5.5, "RMS lev dB"), -90.0) << "the muted melody";
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(melody->GetStrip().GetMuteBits() & CStrip::kMuteExplicit, 0u);
    ASSERT_TRUE(Export(sounding));
    EXPECT_GT(talvotest::SoxStretchDb(sounding, 1.0, 0.25, "RMS lev dB"), -50.0) << "the first note sounds again";
}

// A velocity offset envelope on the melody's clip, made as the clip's menu makes it, at its lowest
// value up to tick 2400 and at no offset from there: the copy the export renders plays the first
// note at velocity 1 (100 - 126, held at 1), far below the plain export's, and the second as the
// plain export does.
TEST_F(ProgramSynthExport, TheRenderedCopyPlaysTheClipsVelocityOffsetEnvelope) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), reason);
    ASSERT_NO_FATAL_FAILURE(OpenTheTwoNoteSong());
    const std::string plain = dir.file("plain.wav"), offset = dir.file("offset.wav");
    ASSERT_TRUE(Export(plain));

    CTrack* melody = MelodyTrack(seq);
    ASSERT_NE(melody, nullptr);
    CStream* clip = melody->GetClipAt(0);
    ASSERT_NE(clip, nullptr);
    EnvelopeParam p;
    p.connectionType = CONN_TYPE_LEGACY_CLIP;
    p.containerId = CONTAINER_CLIP;
    p.containerNumber = LONG(0x80000000u);
    clip->GetClipId(&p.containerGuid);
    ASSERT_FALSE(IsEqualGUID(p.containerGuid, GUID_NULL));
    p.category = CATEGORY_TRACK;
    p.parameterType = PARAM_TYPE_VEL_OFFSET;
    p.parameterNumber = CEnvelopeManager::kAnyNumber;
    p.clip = clip;
    CStream* envelope = CEnvelopeManager::CreateClipEnvelope(doc.get(), melody, p);
    ASSERT_NE(envelope, nullptr);
    ITimeConvert* conv = envelope->GetAbsoluteStart().PeekConverter();
    envelope->RemoveAllEvents();
    CEvent low = MakeJump(conv, 0, 0.0), level = MakeJump(conv, 2400, 0.5);
    ASSERT_EQ(envelope->AddEvent(0, &low, 2), S_OK);
    ASSERT_EQ(envelope->AddEvent(1, &level, 2), S_OK);
    ASSERT_EQ(clip->FindClipEnvelope(PARAM_TYPE_VEL_OFFSET), envelope);

    ASSERT_TRUE(Export(offset));
    const double plainFirst = talvotest::SoxStretchDb(plain, 1.0, 0.25, "RMS lev dB");
    const double plainSecond = talvotest::SoxStretchDb(plain, 4.0, 0.25, "RMS lev dB");
    ASSERT_GT(plainFirst, -50.0);
    ASSERT_GT(plainSecond, -50.0);
    EXPECT_LT(talvotest::SoxStretchDb(offset, 1.0, 0.25, "RMS lev dB"), plainFirst - 20.0) << "the first note at velocity 1";
    EXPECT_NEAR(talvotest::SoxStretchDb(offset, 4.0, 0.25, "RMS lev dB"), plainSecond, 0.5) << "the second as it was";
}

// A project without soft synths: the export leaves its now time where it was too (the render
// moves the engine's position, which the now time follows).
TEST_F(ProgramSynthExport, AnExportWithoutSynthsLeavesTheNowTimeAsItWas) {
    const std::vector<SmfEvent> tempo = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};
    ASSERT_NO_FATAL_FAILURE(OpenSong(SmfOf(480, {tempo, Drums(1920)}), songOnEngine));
    seq = doc->GetSeq();
    ASSERT_EQ(S_OK, doc->InsertNewTrack(-1, TRUE));
    ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(960) << 16)));
    const LONGLONG now = seq->GetNowTime();
    ASSERT_TRUE(Export(dir.file("drums.wav")));
    EXPECT_EQ(seq->GetNowTime(), now);
}

// A project that cannot be copied for the render (a document without the engine's file parts
// cannot save): the render is not made from the live project instead; it fails with the
// render-failed message, writes no file and leaves the engine on the project.
TEST_F(ProgramSynthExport, AProjectThatCannotBeCopiedFailsTheRenderWithItsMessage) {
    const std::vector<SmfEvent> tempo = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};
    ASSERT_NO_FATAL_FAILURE(OpenSong(SmfOf(480, {tempo, Drums(1920)}), false));
    seq = doc->GetSeq();
    ASSERT_EQ(S_OK, doc->InsertNewTrack(-1, TRUE));
    MessageBoxClearLog();
    const std::string file = dir.file("none.wav");
    EXPECT_FALSE(Export(file));
    EXPECT_FALSE(std::filesystem::exists(file));
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.find(u"The mix could not be rendered or written."), 0u);
    EXPECT_EQ(engineObjects().GetEngineSeq(), seq);
}

// Synths with no sequencer pump to play them: the render's reset fails instead of exporting them
// silent; a project without synths needs none.
TEST_F(ProgramSynthExport, SynthsWithoutAPumpFailTheRenderInsteadOfExportingSilence) {
    CExportSynths none(nullptr, nullptr, 0);
    EXPECT_EQ(none.Reset(), S_OK);
    EXPECT_EQ(none.Locate(), S_OK);
    const std::vector<SmfEvent> note = {{0, {0x90, 60, 100}}, {240, {0x80, 60, 64}}};
    ASSERT_NO_FATAL_FAILURE(OpenWithTheMelodyOnTheSynth(SmfOf(480, {note, Drums(1920)})));
    CExportSynths unplayable(seq, nullptr, 0);
    EXPECT_EQ(unplayable.Reset(), E_NOTIMPL);
    EXPECT_EQ(unplayable.Locate(), S_OK);
    CExportSynths played(seq, engine->Pump(), 0);
    EXPECT_EQ(played.Reset(), S_OK);
    EXPECT_EQ(played.Locate(), S_OK);
}

// After an export the play command still sounds the synth at the device as fluidsynth plays the
// melody.
TEST_F(ProgramSynthExport, PlaybackAfterAnExportSoundsTheSynthAsBefore) {
    ASSERT_NO_FATAL_FAILURE(OpenTheEightSecondSong());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(AddTheSynthsAudioTrack());
    const std::string exported = dir.file("exported.wav");
    ASSERT_TRUE(Export(exported));
    EXPECT_GT(talvotest::SoxStretchDb(exported, 0.0, 7.0, "RMS lev dB"), -50.0) << "the export holds the melody";
    PlayAndExpectTheMelodyAtTheDevice(melody, soundFont);
}

// The synth-track insert makes the audio track that hears the synth's first output (switched on
// by the insert, off again by its undo) and a MIDI track on the synth's port; the play command
// then sounds the synth at the device as the hand-made track does.
TEST_F(ProgramSynthAudioPlay, InsertedSynthTracksHearTheSynthAndTheirMidiTrackPlaysOnItsPort) {
    ASSERT_NO_FATAL_FAILURE(OpenTheEightSecondSong());
    if (IsSkipped()) return;
    const LONG port = rack->GetPortNumberOfObject(rack->GetSynthObject(0).Get());
    ASSERT_EQ(port, 1);
    ASSERT_EQ(rack->TestOutputFlag(0, 0), S_FALSE);
    ASSERT_NE(doc->GetProjectGraph(), nullptr);
    const LONG bus = DefaultOutputBus(&doc->GetProjectGraph()->Manager());
    ASSERT_GE(bus, 0);
    const LONG before = seq->GetTrackCount(FALSE);
    // Past the synth's outputs (one stereo output): nothing is made.
    EXPECT_EQ(doc->InsertSynthTracks(-1, 2, 1, bus, -2, 0, port), E_INVALIDARG);
    EXPECT_EQ(seq->GetTrackCount(FALSE), before);
    EXPECT_EQ(rack->TestOutputFlag(0, 0), S_FALSE);

    ASSERT_EQ(doc->InsertSynthTracks(-1, 1, 1, bus, -2, 3, port), S_OK);
    ASSERT_EQ(seq->GetTrackCount(FALSE), before + 2);
    auto expectMade = [&] {
        CTrack* audioTrack = nullptr;
        CTrack* midiTrack = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(before, &audioTrack));
        ASSERT_EQ(S_OK, seq->GetTrack(before + 1, &midiTrack));
        ASSERT_TRUE(audioTrack && audioTrack->IsAudioTrack());
        EXPECT_EQ(audioTrack->GetStrip().GetInput(), -2);
        EXPECT_EQ(rack->TestOutputFlag(0, 0), S_OK);
        CAudDocument* document = CProjectEngineObjects::EngineDocument(seq->GetAudioDocument());
        ASSERT_NE(document, nullptr);
        auto* source = dynamic_cast<CTrackGraphSource*>(
            static_cast<CProjectGraph*>(document->GetGraph())->Manager().GetAudioSource());
        ASSERT_NE(source, nullptr);
        ASSERT_NE(source->FindTrack(audioTrack->GetId()), nullptr);
        EXPECT_EQ(source->FindTrack(audioTrack->GetId())->GetInput(), -2);
        ASSERT_TRUE(midiTrack && !midiTrack->IsAudioTrack());
        EXPECT_EQ(midiTrack->GetStrip().GetOutput(), port);
        EXPECT_EQ(midiTrack->GetStrip().GetChannel(), 3);
    };
    ASSERT_NO_FATAL_FAILURE(expectMade());
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(seq->GetTrackCount(FALSE), before);
    EXPECT_EQ(rack->TestOutputFlag(0, 0), S_FALSE);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    ASSERT_NO_FATAL_FAILURE(expectMade());
    PlayAndExpectTheMelodyAtTheDevice(melody, soundFont);
}

// The waveform preview of the synth's audio track: the program's lookup hands the track's peak
// source, the audio thread fills it as the track plays without allocating or touching a file,
// and its hundredths of a second follow the melody: silent before the first note (0.3 s), loud
// under it, as long as the device played.
TEST_F(ProgramSynthAudioPlay, TheSynthTracksPreviewTapFollowsItsOutputAndTheAudioThreadAllocatesNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenTheEightSecondSong());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(AddTheSynthsAudioTrack());
    CTrack* track = nullptr;
    ASSERT_EQ(S_OK, seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track));
    ASSERT_TRUE(track && track->IsInputFromSynth());
    CTrackPeakSources lookup(seq, nullptr);
    ComPtr<IRecordPeakSource> tap;
    ASSERT_EQ(S_OK, lookup.GetRecordPeakSource(track->GetId(), 0, &tap));
    ASSERT_TRUE(tap);
    // The same tap on a second ask: the view's passes read what one tap gathers.
    ComPtr<IRecordPeakSource> again;
    ASSERT_EQ(S_OK, lookup.GetRecordPeakSource(track->GetId(), 0, &again));
    EXPECT_EQ(again.Get(), tap.Get());
    LONGLONG first = -1, frameDuration = 0;
    ASSERT_EQ(S_OK, tap->Start(-1, -1, &first));
    ASSERT_EQ(S_OK, tap->GetFrameDuration(&frameDuration));
    EXPECT_EQ(frameDuration, 100000);  // 441 samples at 44.1 kHz
    LONG channels = 0;
    ASSERT_EQ(S_OK, tap->GetChannelCount(&channels));
    EXPECT_EQ(channels, 2);

    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    ASSERT_EQ(RenderState(), CRenderEngine::kRunning);
    ASSERT_NE(engine->PlayThreadId(), std::thread::id());
    talvotest::CountAllocationsOfThread(engine->PlayThreadId());
    for (ULONGLONG t = 0; t < 4000; t += 10) {
        if (t == 1000) {
            talvotest::ResetCounts();
            talvotest::ResetMallocAndLogCounts();
            talvotest::PauseCounting(false);
        }
        ASSERT_TRUE(StepTheClock());
        commands->Idle();
    }
    talvotest::PauseCounting(true);
    talvotest::CountAllocationsOfThread(std::thread::id());
    const LONG played = LONG(TheWaveDevSet().GetPosition());
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedMallocs(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    LONGLONG end = -1;
    ASSERT_EQ(S_OK, tap->Stop(&end));
    // Every buffer the track's stream handed on, less the one in the device's hands.
    const LONGLONG frames = end - first;
    ASSERT_GT(played, 3 * 44100);
    EXPECT_GE(frames, played / 441 - LONG(TheWaveDevSet().m_bufferFrames / 441) - 2);
    EXPECT_LE(frames, played / 441 + LONG(TheWaveDevSet().m_bufferFrames / 441) * 4 + 2);
    std::vector<float> peaks(size_t(frames) * 2);
    LONG read = 0;
    ASSERT_EQ(S_OK, tap->GetPeaks(first, LONG(frames), peaks.data(), &read));
    ASSERT_EQ(read, LONG(frames));
    float before = 0.0f, under = 0.0f;
    for (LONGLONG f = 0; f < frames; ++f) {
        const float level = std::max(peaks[size_t(2 * f)], peaks[size_t(2 * f + 1)]);
        if (f < 29) before = std::max(before, level);
        if (f >= 32 && f < 60) under = std::max(under, level);
    }
    EXPECT_LT(before, 1e-4f) << "nothing sounds before the first note";
    EXPECT_GT(under, 0.01f) << "the first note sounds from 0.3 s";
}

// The play thread fills the window the clock is in and the one after it, each of the pump's
// look-ahead, and the render has taken every record before the clock: the queue holds at most
// the chords of two windows. At 100 BPM the file has 480 ticks a beat, 800 a second, and a chord
// of four every 60.
int TwoWindowsOfChords(long lookaheadMs) {
    const long leadTicks = 2L * lookaheadMs * 800 / 1000;
    return leadTicks > 0 ? int(4 * ((leadTicks + 59) / 60)) : -1;
}

// Two plays of 3 s (within the song's 100 BPM, to 4.8 s), a second play starting both again.
TEST_F(ProgramSynthAudioPlay, AMidiOnlySongOnTheSynthRunsTheRenderEngineAndTheStopCommandStopsBoth) {
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), reason);
    const long total = 1920L * 8;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheMelodyOnTheSynth(SmfOf(480, {kTempo, Melody(total, 60, 30, 4), Drums(total)})));
    const int bound = TwoWindowsOfChords(GetLookaheadMsec());
    ASSERT_GT(bound, 0);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_NO_FATAL_FAILURE(ExpectAMidiOnlyPlayBoundedAndStopped(3000, bound, 3000));
    }
}

// Ten minutes of the virtual clock at 100 BPM: the queue stays within the same two windows all
// along (a queue that kept a record now and then, or grew with each render, passes them), and
// the stop empties it.
TEST_F(ProgramSynthAudioPlay, AMidiOnlySongOnTheSynthForTenMinutesKeepsTheQueueBoundedAndTheStopEmptiesIt) {
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), reason);
    const long total = 480L * 100 * 11;  // eleven minutes
    ASSERT_NO_FATAL_FAILURE(
        OpenWithTheMelodyOnTheSynth(SmfOf(480, {{kTempo[0]}, Melody(total, 60, 30, 4), Drums(total)})));
    const int bound = TwoWindowsOfChords(GetLookaheadMsec());
    ASSERT_GT(bound, 0);
    ASSERT_NO_FATAL_FAILURE(ExpectAMidiOnlyPlayBoundedAndStopped(600000, bound, 470000));  // 480000 at 100 BPM
}

// The synth's output switched off while the song plays (its audio track kept), then on again at
// 2 s: until then the device plays silence, and from then on the synth sounds the melody's
// notes at their times, with nothing that was queued while nobody heard it coming late or all at
// once.
TEST_F(ProgramSynthAudioPlay, ASynthSwitchedOnWhilePlayingSoundsOnlyTheNotesDueFromThen) {
    ASSERT_NO_FATAL_FAILURE(OpenTheEightSecondSong());
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(AddTheSynthsAudioTrack());
    ASSERT_EQ(S_OK, rack->SetOutputFlag(0, 0, FALSE));
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    ASSERT_EQ(RenderState(), CRenderEngine::kRunning);
    ASSERT_NE(engine->PlayThreadId(), std::thread::id());
    talvotest::CountAllocationsOfThread(engine->PlayThreadId());
    LONG switchedAt = -1;  // the device's played frames when the output went on
    for (ULONGLONG t = 0; t < 4000; t += 10) {
        if (t == 500) {
            talvotest::ResetCounts();
            talvotest::ResetMallocAndLogCounts();
            talvotest::PauseCounting(false);
        }
        if (t == 2000) {
            // Unheard, the audio thread let the notes go and the play thread filled the queue
            // without allocating or touching a file.
            talvotest::PauseCounting(true);
            EXPECT_EQ(talvotest::CountedAllocations(), 0);
            EXPECT_EQ(talvotest::CountedMallocs(), 0);
            EXPECT_EQ(talvotest::CountedFileCalls(), 0);
            switchedAt = LONG(TalvoWaveBytesPlayed(0) / 4);
            ASSERT_EQ(S_OK, rack->SetOutputFlag(0, 0, TRUE));
        }
        ASSERT_TRUE(StepTheClock());
        ASSERT_FALSE(commands->Idle());
    }
    talvotest::CountAllocationsOfThread(std::thread::id());
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    EXPECT_EQ(queue->GetCountLocked(), 0);
    EXPECT_EQ(Synth()->LateRecords(), 0u);
    EXPECT_EQ(Synth()->DroppedLateNotes(), 0u);
    audio->Close();
    probewav::Wav ours;
    ASSERT_TRUE(probewav::Read(dir.file("out.wav"), &ours));
    ASSERT_EQ(ours.channels, 2);
    const std::vector<float> left = LeftOf(ours);
    ASSERT_GT(switchedAt, 44100);
    ASSERT_GT(left.size(), size_t(switchedAt) + 44100);
    const LONG first = Onset(left, 0, 0.002f);
    EXPECT_TRUE(first < 0 || first >= switchedAt) << "heard before the switch, at frame " << first;
    // The notes start every 0.3 s from 0.3 s (240 ticks at 100 BPM) and sound 0.15 s: the first
    // sound after the switch is the attack of one of them, a few ms after its start.
    const LONG onset = Onset(left, size_t(switchedAt), 0.002f);
    ASSERT_GE(onset, 0) << "nothing sounded after the switch";
    EXPECT_LT(onset, switchedAt + LONG(0.6 * 44100));
    const double afterNote = std::fmod(double(onset) / 44100.0 - 0.3, 0.3);
    EXPECT_LE(afterNote, 0.01) << "the first sound after the switch, at frame " << onset;
}

}  // namespace
}  // namespace playtest

namespace playtest {
namespace {

// The project hears its rack. A synth added behind the others leaves the hardware output's and
// the first synth's tracks where they are; a synth re-bound in place moves nothing; a removed one
// takes the tracks behind it back one port and gives up its audio inputs, those of the synths
// behind it moving down with their outputs. While the render engine streams the project, the rack
// may not disconnect a synth.
TEST_F(ProgramSynthAudioPlay, TracksFollowTheirSynthsAsTheRackChangesAndTheRackStaysStillWhileStreaming) {
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), reason);
    const long total = 1920L * 8;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheMelodyOnTheSynth(SmfOf(480, {kTempo, Melody(total, 60, 30, 4), Drums(total)})));
    ASSERT_EQ(GetMidiOutDevCount(), 1);
    CTrack* melody = MelodyTrack(seq);
    ASSERT_NE(melody, nullptr);
    auto newTrack = [&](LONG output) {
        const LONG before = seq->GetTrackCount(FALSE);
        EXPECT_EQ(S_OK, doc->InsertNewTrack(-1, output < 0 ? TRUE : FALSE));
        CTrack* track = nullptr;
        EXPECT_EQ(S_OK, seq->GetTrack(before, &track));
        if (!track) return track;
        if (output >= 0) track->GetStrip().SetOutputPort(output);
        else track->GetStrip().SetInput(output);
        return track;
    };
    CTrack* hardware = newTrack(0);
    CTrack* hearsFirst = newTrack(-2);  // the first synth's first output
    ASSERT_TRUE(hardware && hearsFirst);
    ASSERT_EQ(hearsFirst->GetStrip().GetInput(), -2);

    ASSERT_EQ(S_OK, rack->CreateSynth(&CLSID_TalvoBuiltInSynth, u"GM", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
    int count = 0;
    ASSERT_EQ(S_OK, rack->GetSynthCount(&count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(rack->GetPortNumberOfObject(rack->GetSynthObject(1).Get()), 2);
    EXPECT_EQ(hardware->GetStrip().GetOutput(), 0);
    EXPECT_EQ(melody->GetStrip().GetOutput(), 1);
    CTrack* onSecond = newTrack(2);
    int firstOfSecond = 0;
    ASSERT_EQ(S_OK, rack->GetOutputId(1, 0, &firstOfSecond));
    ASSERT_EQ(firstOfSecond, -3);
    CTrack* hearsSecond = newTrack(-3);
    ASSERT_TRUE(onSecond && hearsSecond);

    // Unloaded and loaded again, each synth is re-bound in its place (and connected again by hand,
    // as the unload disconnected it).
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        ASSERT_EQ(S_OK, rack->UnloadSynth(index));
        ASSERT_EQ(S_OK, rack->ReloadSynth(index));
        ASSERT_TRUE(rack->GetSynthObject(index));
        EXPECT_EQ(rack->IsSynthConnected(index), S_FALSE);
        ASSERT_EQ(rack->SetSynthConnected(index, TRUE), S_OK);
        EXPECT_EQ(hardware->GetStrip().GetOutput(), 0);
        EXPECT_EQ(melody->GetStrip().GetOutput(), 1);
        EXPECT_EQ(onSecond->GetStrip().GetOutput(), 2);
    }

    // While the project streams, a synth asking to be disconnected is refused and plays on.
    ComPtr<IUnknown> second = rack->GetSynthObject(1);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    ASSERT_EQ(RenderState(), CRenderEngine::kRunning);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(StepTheClock());
    }
    EXPECT_EQ(rack->DisconnectSynthByObject(second.Get()), E_ACCESSDENIED);
    EXPECT_EQ(rack->IsSynthConnected(1), S_OK);
    // The engine's edit state says the same to the rack view's bar.
    ASSERT_NE(RenderEngine(), nullptr);
    EXPECT_EQ(RenderEngine()->GetEditState(), 0);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    ASSERT_EQ(RenderState(), CRenderEngine::kStopped);
    EXPECT_EQ(RenderEngine()->GetEditState(), 1);
    EXPECT_EQ(rack->DisconnectSynthByObject(second.Get()), S_FALSE);
    EXPECT_EQ(rack->IsSynthConnected(1), S_FALSE);

    // The first synth removed: the second's port and output follow it down.
    const GUID first = *rack->GetSynthId(0);
    ASSERT_EQ(S_OK, rack->RemoveSynth(first));
    EXPECT_EQ(hardware->GetStrip().GetOutput(), 0);
    EXPECT_EQ(onSecond->GetStrip().GetOutput(), 1);
    EXPECT_EQ(rack->GetPortNumberOfObject(second.Get()), 1);
    EXPECT_EQ(hearsFirst->GetStrip().GetInput(), -1);
    EXPECT_EQ(hearsSecond->GetStrip().GetInput(), -2);
    ASSERT_EQ(S_OK, rack->GetOutputId(0, 0, &firstOfSecond));
    EXPECT_EQ(firstOfSecond, -2);
}

}  // namespace
}  // namespace playtest

#include "tests/midiplugins/synth/RackFakes.h"
#include "tests/support/TestDeviceSet.h"

namespace playtest {
namespace {

// A synth whose outputs change renumbers the audio tracks behind it, both ways: more outputs
// move the later synths' inputs down by as many ids, fewer outputs take the inputs of the freed
// outputs away and move the later ones back up; the synth's kept outputs, the hardware inputs and
// the engine's tracks follow. Two stand-in synths ("A", then "B" with two outputs) in the
// program's rack, without nodes (only their numbers matter here).
TEST_F(ProgramSynthAudioPlay, ASynthWhoseOutputsGrowOrShrinkRenumbersTheAudioTracksBehindIt) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(SmfOf(480, {kTempo})));
    seq = doc->GetSeq();
    rack = seq->GetSynthRack();
    ASSERT_NE(rack, nullptr);
    const CLSID classA = {0x6a21c0d1, 0x1f2e, 0x4b9a, {0x8e, 0x11, 0x52, 0x0c, 0x7d, 0x3a, 0x90, 0x01}};
    const CLSID classB = {0x6a21c0d1, 0x1f2e, 0x4b9a, {0x8e, 0x11, 0x52, 0x0c, 0x7d, 0x3a, 0x90, 0x02}};
    const GUID idA = {0x6a21c0d1, 0x1f2e, 0x4b9a, {0x8e, 0x11, 0x52, 0x0c, 0x7d, 0x3a, 0x90, 0x11}};
    const GUID idB = {0x6a21c0d1, 0x1f2e, 0x4b9a, {0x8e, 0x11, 0x52, 0x0c, 0x7d, 0x3a, 0x90, 0x12}};
    auto* a = new racktest::FakeSynth({u"A1"});
    auto* b = new racktest::FakeSynth({u"B1", u"B2"});
    ASSERT_EQ(S_OK, rack->InsertSynth(&classA, a->Unknown(), nullptr, u"A", &idA, &AUDIO_SYNTH_KIND, 0x80000000, TRUE, TRUE));
    ASSERT_EQ(S_OK, rack->InsertSynth(&classB, b->Unknown(), nullptr, u"B", &idB, &AUDIO_SYNTH_KIND, 0x80000000, TRUE, TRUE));
    a->Release();  // the rack holds both
    b->Release();
    int id = 0;
    ASSERT_EQ(S_OK, rack->GetOutputId(1, 0, &id));
    ASSERT_EQ(id, -3);

    CAudDocument* document = CProjectEngineObjects::EngineDocument(seq->GetAudioDocument());
    ASSERT_NE(document, nullptr);
    auto* source = dynamic_cast<CTrackGraphSource*>(static_cast<CProjectGraph*>(document->GetGraph())->Manager().GetAudioSource());
    ASSERT_NE(source, nullptr);
    auto audioTrack = [&](LONG input) {
        const LONG before = seq->GetTrackCount(FALSE);
        EXPECT_EQ(S_OK, doc->InsertNewTrack(-1, TRUE));
        CTrack* track = nullptr;
        EXPECT_EQ(S_OK, seq->GetTrack(before, &track));
        if (track) track->GetStrip().SetInput(input);
        return track;
    };
    const LONG hardwareInputs = seqTransport->GetAudioInputCount(seq);
    CTrack* hardware = hardwareInputs > 0 ? audioTrack(0) : nullptr;
    CTrack* onA1 = audioTrack(-2);
    CTrack* onB1 = audioTrack(-3);
    CTrack* onB2 = audioTrack(-4);
    ASSERT_TRUE(onA1 && onB1 && onB2);
    CTrack* onA3 = nullptr;  // made once A has a third output

    struct Step {
        std::vector<std::u16string> outputs;  // A's outputs after the change
        LONG a1, a3, b1, b2;                  // the inputs by hand (a3: 0 while there is no such track)
        int firstOfB;
    } steps[] = {
        {{u"A1", u"A2", u"A3"}, -2, 0, -5, -6, -5},  // grown by two: B's tracks two ids on
        {{u"A1", u"A2", u"A3"}, -2, -4, -5, -6, -5},  // unchanged: nothing moves (a track joins A3)
        {{u"A1"}, -2, -1, -3, -4, -3},                // shrunk by two: A3's track loses its input
        {{}, -1, -1, -2, -3, -2},                     // no outputs: A1's track too, B's move up
        {{u"L", u"R"}, -1, -1, -4, -5, -4},           // from none to two
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        a->outputs = step.outputs;
        ASSERT_EQ(S_OK, rack->OnSynthOutputsChanged(a->Unknown()));
        if (i == 0) {
            onA3 = audioTrack(-4);
            ASSERT_NE(onA3, nullptr);
        }
        EXPECT_EQ(onA1->GetStrip().GetInput(), step.a1);
        if (step.a3) {
            EXPECT_EQ(onA3->GetStrip().GetInput(), step.a3);
        }
        EXPECT_EQ(onB1->GetStrip().GetInput(), step.b1);
        EXPECT_EQ(onB2->GetStrip().GetInput(), step.b2);
        if (hardware) {
            EXPECT_EQ(hardware->GetStrip().GetInput(), 0);
        }
        ASSERT_EQ(S_OK, rack->GetOutputId(1, 0, &id));
        EXPECT_EQ(id, step.firstOfB);
        int total = 0;
        rack->GetTotalOutputCount(&total);
        EXPECT_EQ(total, int(step.outputs.size()) + 2);
        // The engine's tracks hear what their strips name.
        for (CTrack* t : {onA1, onB1, onB2}) {
            ASSERT_NE(source->FindTrack(t->GetId()), nullptr);
            EXPECT_EQ(source->FindTrack(t->GetId())->GetInput(), t->GetStrip().GetInput());
        }
    }
}

}  // namespace
}  // namespace playtest

// The count-in with the audio click, through the program's record command over the virtual wave
// device: a song at 120 BPM in 4/4 (a quarter is 22050 frames at 44100 Hz, a measure 88200) with
// an audio track holding a sox tone at 0, recording on its MIDI track with a count-in of one
// measure. The device
// plays the measure's four clicks (the first a downbeat) while the track is silent, then the tone
// from the count-in's length on (88200 rounded up to whole device buffers, worked out here), with
// the click's next downbeat there; the sequencer stands at the recording position until the
// count-in has played. A stop during the count-in leaves no take and the engine stopped, and the
// audio thread allocates nothing while it counts in.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/ProgramAudioClick.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/synth/ClickOutputs.h"
#include "audio/streams/tracks/GraphSource.h"
#include "model/Metronome.h"
#include "model/Track.h"
#include "platform/com/ClassRegistry.h"
#include "tests/app_audio/ModelClips.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/app_audio_rt/ClickPlayback.h"
#include "tests/app_audio_rt/MarkingGraphPull.h"
#include "tests/app_audio_rt/PlayedSamples.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TestDeviceSet.h"

namespace playtest {
namespace countin {

constexpr LONG kBeatFrames = 22050;
constexpr LONG kMeasureFrames = 4 * kBeatFrames;

class ProgramCountIn : public ClickPlayback {
protected:
    // An input open, as a MIDI recording needs one to start.
    void SetUp() override {
        extraSections = "[MIDI Input Devices]\n0=Virtual MIDI In 1\nMaxInPort=0\n";
        ClickPlayback::SetUp();
    }
    // The song with the audio click counting in one measure before a recording, and an audio
    // track holding seconds of sox's 440 Hz tone at 0 (armed on the stereo input when asked).
    void Open(double seconds, bool armed = false) {
        TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 " + tone + " synth " + std::to_string(seconds) +
                                           " sine 440 gain -6"));
        // 120 BPM, and one note in bar 5 so that the song outlasts the recording.
        ASSERT_NO_FATAL_FAILURE(OpenSong(
            SmfOf(480, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}}, {{7680, {0x90, 60, 100}}, {7800, {0x80, 60, 0}}}}), true));
        seq = doc->GetSeq();
        const LONG before = seq->GetTrackCount(FALSE);
        ASSERT_EQ(S_OK, doc->InsertNewTrack(-1, TRUE));
        CTrack* track = nullptr;
        ASSERT_EQ(S_OK, seq->GetTrack(before, &track));
        ASSERT_TRUE(track && track->IsAudioTrack());
        ASSERT_NE(clipstest::Import(seq, track->GetId(), tone, 0), nullptr);
        audioTrack = track;
        if (armed) {
            track->SetInput(2);
            track->SetRecordArm(TRUE);
        }
        // The sequencer records (and counts in) on an armed MIDI track: the song's.
        bool midiArmed = false;
        for (LONG i = 0; i < seq->GetTrackCount(FALSE) && !midiArmed; ++i) {
            CTrack* midi = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &midi)) && midi && !midi->IsAudioTrack()) {
                midi->SetRecordArm(TRUE);
                midiArmed = midi->GetStrip().GetRecordArm() != FALSE;
            }
        }
        ASSERT_TRUE(midiArmed);
        CMetronome& m = *seq->GetMetronome();
        m.m_audioClick = TRUE;
        m.m_clickPlayback = FALSE;
        m.m_clickRecording = TRUE;
        m.m_countInLength = 1;
        m.m_countInUnit = CMetronome::kCountInMeasures;
        ASSERT_EQ(S_OK, engine->AudioClick()->AttachClick(seq));
    }
    // The record command, the clock stepped in 10 ms for ms, each step's callback first.
    void Record(ULONGLONG ms, const std::function<void(ULONGLONG)>& eachStep = {}) {
        ASSERT_TRUE(commands->Execute(CTransportCommands::kRecord, seq));
        for (ULONGLONG t = 0; t < ms; t += 10) {
            if (eachStep) eachStep(t);
            ASSERT_TRUE(StepTheClock());
        }
    }
    // The sequencer's play position.
    LONG NowTicks() { return engine->Host()->GetCurrentTick(); }
    // One measure rounded up to whole device buffers.
    static LONG CountInFrames() {
        const LONG block = TheWaveDevSet().m_bufferFrames;
        return (kMeasureFrames + block - 1) / block * block;
    }
    // The first step (ms from the record command) at which the render can have left the
    // count-in: that of a device that begins at the command (one that begins later leaves it
    // later). The audio thread keeps the device's buffers queued, so it renders buffer n as the
    // device gives back buffer n - queued, at (n - queued + 1) buffers played; the first buffer
    // past the count-in is n = count-in / block. With 4096-frame buffers, 4 queued: 88200 rounds
    // up to 22 buffers (90112 frames), buffer 22 renders at 19 buffers played (77824 frames,
    // 1764.7 ms), first seen at the 1770 ms step.
    static LONG CountInLeftAtMs() {
        const LONG block = TheWaveDevSet().m_bufferFrames, queued = TheWaveDevSet().m_outputBufferCount;
        const double frames = double(CountInFrames() / block - queued + 1) * block;
        return LONG(std::ceil(frames * 1000.0 / 44100 / 10)) * 10;
    }
    bool ReadPlayed(probewav::Wav* played) {
        doc.reset();
        audio->Close();
        return probewav::Read(dir.file("out.wav"), played) && played->channels == 2;
    }

    CSeq* seq = nullptr;
    CTrack* audioTrack = nullptr;
    std::string tone = dir.file("tone.wav");
};

// 3.5 s of recording: the count-in lasts the measure rounded up to whole device buffers, the
// rounding first, then four clicks a beat apart (plus one frame: the files' sine starts at 0), the
// downbeat's 1764 Hz file first (32 crossings in 400 frames) and the 882 Hz one after (16);
// silence of the track meanwhile; at the count-in's length, one beat after the last click, the
// recording's downbeat and the tone. While the count-in runs the sequencer stands at tick 0; it
// moves on no earlier than the render leaves the count-in.
TEST_F(ProgramCountIn, OneMeasureOfClicksThenTheTrackFromTheRecordingPosition) {
    ASSERT_NO_FATAL_FAILURE(Open(2.0));
    CRenderEngine* render = RenderEngine();
    ASSERT_NE(render, nullptr);
    bool counted = false, standing = true, ended = false;
    LONG movedAfter = -1;
    ASSERT_NO_FATAL_FAILURE(Record(3500, [&](ULONGLONG t) {
        if (render->IsCountingIn()) {
            counted = true;
            if (NowTicks() != 0) standing = false;
        } else if (counted && !ended) {
            ended = true;
        } else if (ended && movedAfter < 0 && NowTicks() > 0) {
            movedAfter = LONG(t);
        }
    }));
    EXPECT_TRUE(counted) << "no count-in ran";
    EXPECT_TRUE(standing) << "the sequencer moved during the count-in";
    EXPECT_TRUE(ended) << "the count-in did not end";
    EXPECT_GE(movedAfter, CountInLeftAtMs()) << "the sequencer moved before the measure was counted";
    EXPECT_GT(NowTicks(), 960) << "the sequencer did not run on after the count-in";
    auto* source = dynamic_cast<CTrackGraphSource*>(doc->GetProjectGraph()->TrackSource());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Source().GetCountInLength(), CountInFrames());
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));

    probewav::Wav out;
    ASSERT_TRUE(ReadPlayed(&out)) << "the device played nothing";
    const LONG countIn = CountInFrames();
    ASSERT_GE(LONG(out.data.size() / 4), countIn + kBeatFrames);
    // The rounding's frames come first: the count's beats then end one beat before the recording.
    const LONG lead = countIn - kMeasureFrames;
    const std::vector<Click> clicks = Clicks(out, 0, countIn);
    ASSERT_EQ(clicks.size(), 4u);
    for (size_t k = 0; k < clicks.size(); ++k) {
        EXPECT_NEAR(clicks[k].frame, lead + LONG(k) * kBeatFrames + 1, 2) << "click " << k;
        EXPECT_NEAR(clicks[k].crossings, k == 0 ? 32 : 16, 1) << "click " << k;
    }
    // Nothing of the tone before the count-in's end: between the clicks (each fades out within
    // 2200 frames) the device played silence.
    for (size_t k = 0; k < clicks.size(); ++k) {
        const LONG quietFrom = clicks[k].frame + 2300, quietTo = k + 1 < clicks.size() ? clicks[k + 1].frame : countIn;
        double loudest = 0;
        for (LONG f = quietFrom; f < quietTo; ++f) loudest = std::max(loudest, std::fabs(SampleAt(out, f, 0)));
        EXPECT_LE(loudest, 1.5 / 32768) << "after click " << k;
    }
    // The recording's first downbeat with the tone, at the count-in's end.
    const std::vector<Click> after = Clicks(out, countIn - 1000, countIn + 1000);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NEAR(after[0].frame, countIn + 1, 2);
    // From the count-in's end, the tone: its first frame (sin 0 = 0) then rising at 440 Hz, the
    // level of -6 dB (0.5) within 2 % after the click's 2200 frames.
    probewav::Wav source0;
    ASSERT_TRUE(probewav::Read(tone, &source0));
    double worst = 0;
    for (LONG f = 2300; f < 22000; ++f)
        worst = std::max(worst, std::fabs(SampleAt(out, countIn + f, 1) - SampleAt(source0, f, 1)));
    EXPECT_LT(worst, 0.01) << "the tone does not start at the count-in's end";
    EXPECT_NEAR(SampleAt(out, countIn - 1, 1), 0.0, 1.5 / 32768);
}

// Stopped while it counts in: the engine stops, the armed track gets no take, no record file is
// left, and the sequencer stands where it started.
TEST_F(ProgramCountIn, AStopDuringTheCountInRecordsNothingAndStopsTheEngine) {
    ASSERT_NO_FATAL_FAILURE(Open(2.0, true));
    ASSERT_TRUE(transport.Engine().BeginEngineRecordPass());
    CRenderEngine* render = RenderEngine();
    ASSERT_NE(render, nullptr);
    const LONG clips = audioTrack->GetClipCount();
    ASSERT_NO_FATAL_FAILURE(Record(800));
    EXPECT_TRUE(render->IsCountingIn());
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    EXPECT_FALSE(render->IsCountingIn());
    LONG state = -1;
    ASSERT_EQ(render->GetState(&state), S_OK);
    EXPECT_EQ(state, CRenderEngine::kStopped);
    EXPECT_FALSE(audio->WaveDev()->IsStreaming());
    EXPECT_EQ(audioTrack->GetClipCount(), clips) << "a take was filed";
    EXPECT_EQ(NowTicks(), 0);
    LONG wavs = 0;
    if (std::filesystem::exists(dir.file("data")))
        for (const auto& e : std::filesystem::directory_iterator(dir.file("data"))) wavs += e.path().extension() == ".wav";
    EXPECT_EQ(wavs, 0) << "a record file was left";
}

// Once warm, the audio thread and the play thread allocate nothing, call no C allocator and
// touch no file while the count-in runs.
TEST_F(ProgramCountIn, NothingAllocatesWhileItCountsIn) {
    ASSERT_NO_FATAL_FAILURE(Open(2.0));
    CRenderEngine* render = RenderEngine();
    ASSERT_NE(engine->PlayThreadId(), std::thread::id());
    talvotest::CountAllocationsOfThread(engine->PlayThreadId());
    LONG soundedBefore = 0;
    bool countingWhileCounted = true;
    // Counted from 300 ms up to the step before the render can leave the count-in.
    ULONGLONG countUntil = 0;
    ASSERT_NO_FATAL_FAILURE(Record(1800, [&](ULONGLONG t) {
        if (t == 300) {
            talvotest::ResetCounts();
            talvotest::ResetMallocAndLogCounts();
            soundedBefore = audio->ClickOutputs()->SoundedBuffers();
            countUntil = ULONGLONG(CountInLeftAtMs() - 10);
        }
        const bool counting = t >= 300 && t < countUntil;
        if (counting && !render->IsCountingIn()) countingWhileCounted = false;
        talvotest::PauseCounting(!counting);
    }));
    EXPECT_GT(countUntil, 1000u) << "the count-in left the render early";
    talvotest::PauseCounting(true);
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_TRUE(countingWhileCounted) << "the count-in was not running all the time counted";
    EXPECT_GT(audio->ClickOutputs()->SoundedBuffers(), soundedBefore) << "the click did not sound while counted";
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedMallocs(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    EXPECT_GT(pull.pulls.load(), 0);
}

}  // namespace countin
}  // namespace playtest

// Loop tracks: a loop clip repeats with its own length along the timeline, also across the
// transport loop's seam; loop tracks share the level by sqrt(1 / n); a one-shot plays once and is
// freed on the editing thread, never on the streaming one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/clips/AudFileConverter.h"
#include "audio/files/WaveFormat.h"
#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "audio/streams/tracks/LoopFileImport.h"
#include "audio/streams/tracks/LoopRemixStream.h"
#include "foundation/TimeConvert.h"
#include "platform/win/NativePath.h"
#include "tests/audio/streams/StreamsToolSupport.h"
#include "tests/support/Onsets.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/TrackSox.h"

namespace {

constexpr LONG kRate = 44100;

// Every stream's buffers, one after the other.
struct StreamCapture final : IStreamOutput {
    std::map<LONG, std::vector<float>> streams;
    HRESULT DeliverBuffer(LONG id, const void* data, LONG frames, LONG channels, LONG, BOOL) override {
        const float* f = static_cast<const float*>(data);
        std::vector<float>& out = streams[id];
        out.insert(out.end(), f, f + size_t(frames) * size_t(channels));
        return S_OK;
    }
};

struct LoopTracks : ::testing::Test {
    talvotest::TempDir dir;
    CClipFrameReader frames;
    CDiskReader reader{frames};
    StreamCapture out;
    std::unique_ptr<tracktest::ClipFiles> files;
    std::unique_ptr<CAudioSource> source;

    void SetUp() override {
        files = std::make_unique<tracktest::ClipFiles>(dir.file("cache"));
        MakeSource(nullptr);
    }
    // reading: how the loop streams read their clips' audio (null: the fixture's reader).
    void MakeSource(IStreamTempo* tempo, IStreamKey* key = nullptr, ILoopFileLoader* loopFiles = nullptr,
                    IClipFrameSource* reading = nullptr) {
        source.reset();
        CAudioSource::Services s;
        s.reader = &reader;
        s.output = &out;
        s.frames = reading ? reading : &frames;
        s.tempo = tempo;
        s.key = key;
        s.loopFiles = loopFiles;
        source = std::make_unique<CAudioSource>(s);
    }
    // A loop stream playing the whole WAV of the length (frames).
    LONG LoopOf(const std::string& path, LONG length, BOOL oneShot = FALSE) {
        LONG id = -1;
        CAudioSource::EditGuard guard(*source);
        EXPECT_EQ(source->CreateLoopStream(&id), S_OK);
        std::vector<std::unique_ptr<CAudClip>> clips;
        clips.emplace_back(Owned(path, length));
        EXPECT_EQ(source->SetLoopEvents(id, std::move(clips), oneShot), S_OK);
        return id;
    }
    // A clip of its own over the file (the stream owns the clips it plays).
    std::unique_ptr<CAudClip> Owned(const std::string& path, LONG length) {
        CAudClip* made = files->Clip(path, 0, length);
        EXPECT_NE(made, nullptr);
        return std::unique_ptr<CAudClip>(made ? made->CloneClip() : nullptr);
    }
    void Play(LONG buffer, LONG total) {
        ASSERT_EQ(source->SetBufferSize(buffer), S_OK);
        source->Seek(0);
        source->SetPlaying(TRUE);
        for (LONG done = 0; done < total; done += buffer) ASSERT_EQ(source->Process(buffer), S_OK);
    }
    void Tone(const std::string& path, const char* seconds) {
        tracktest::Sox("-n -r 44100 -c 2 -b 16 " + path + " synth " + seconds + " sine 441 sine 662 gain -4");
    }
};

// The transport loops over [1.0 s, 1.5 s) for 10 s of a 0.3 s loop clip (the loop is no multiple
// of the clip, and 1000-frame buffers cross its end): sox's splice of the repeated clip.
TEST_F(LoopTracks, ALoopClipRepeatsAlongTheTimelineAndAcrossTheTransportLoop) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string c = dir.file("c.wav");
    Tone(c, "0.3");
    const LONG id = LoopOf(c, 13230);
    source->SetLoop(kRate, kRate * 3 / 2);
    Play(1000, 10 * kRate);
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("out.wav"), out.streams[id]));

    tracktest::Sox(c + " " + dir.file("timeline.wav") + " repeat 9");
    tracktest::Sox(dir.file("timeline.wav") + " " + dir.file("pre.wav") + " trim 0 66150s");
    tracktest::Sox(dir.file("timeline.wav") + " " + dir.file("loop.wav") + " trim 44100s 22050s repeat 16");
    tracktest::Sox(dir.file("pre.wav") + " " + dir.file("loop.wav") + " " + dir.file("ref.wav"));
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + dir.file("ref.wav")), std::to_string(10 * kRate) + "\n");
    EXPECT_EQ(LONG(out.streams[id].size()), 2 * 10 * kRate);
    const std::string stats =
        tracktest::Sox("-m -v 1 " + dir.file("ref.wav") + " -v -1 " + dir.file("out.wav") + " -n stats");
    const size_t at = stats.find("Max level");
    ASSERT_NE(at, std::string::npos) << stats;
    EXPECT_LE(std::atof(stats.c_str() + at + 9), 1.0 / 32768 + 1e-6);
}

// A 4-beat loop of 2 s with a loop record, a decaying burst at every sixteenth note, under a
// project tempo of 120 and of 60 BPM: a cycle lasts 2 s and 4 s, and aubioonset finds the 16
// slice onsets of each cycle 125 ms and 250 ms apart; each slice keeps its own speed.
TEST_F(LoopTracks, ASlicedLoopFollowsTheProjectTempo) {
    TALVO_REQUIRE_COMMAND("aubioonset");
    const LONG length = 2 * kRate;
    std::vector<float> samples(size_t(2 * length), 0.0f);
    for (LONG k = 0; k < 16; ++k) {
        const LONG at = LONG(LONGLONG(length) * k / 16);
        for (LONG i = 0; i < 2000; ++i) {
            const float v = float(0.6 * std::exp(-i / 300.0) * std::sin(2 * M_PI * 1000.0 * i / kRate));
            samples[size_t(at + i) * 2] = samples[size_t(at + i) * 2 + 1] = v;
        }
    }
    const std::string c = dir.file("beat.wav");
    ASSERT_TRUE(tracktest::WriteStereoWav(c, samples));
    for (LONG bpm : {120, 60}) {
        SCOPED_TRACE(bpm);
        CConstantStreamTempo tempo(bpm * 100, kRate);
        MakeSource(&tempo);
        out.streams.clear();
        LONG id = -1;
        {
            CAudioSource::EditGuard guard(*source);
            ASSERT_EQ(source->CreateLoopStream(&id), S_OK);
            std::vector<std::unique_ptr<CAudClip>> clips;
            clips.emplace_back(Owned(c, length));
            ApplyLoopRecord(*clips.back(), BuildAcidRecord(0, 60, 4, 120.0f), kRate);
            ASSERT_EQ(clips.back()->GetBeats(), 4);
            ASSERT_TRUE(clips.back()->GetLoopEnabled());
            ASSERT_EQ(source->SetLoopEvents(id, std::move(clips), FALSE), S_OK);
        }
        EXPECT_EQ(source->FindLoopStream(id)->GetSlices().size(), 16u);
        const LONG cycle = 2 * kRate * 120 / bpm;
        Play(512, 3 * cycle);
        const std::vector<float> played = out.streams[id];
        ASSERT_GE(played.size(), size_t(6 * cycle));
        // One cycle is the next, sample for sample.
        for (size_t i = 0; i < size_t(4 * cycle); ++i) ASSERT_EQ(played[i], played[i + size_t(2 * cycle)]) << i;
        // Slices keep their own speed: at 60 BPM the second half of each slot is silent.
        if (bpm == 60) {
            for (LONG i = 5600; i < 11000; ++i) ASSERT_EQ(played[size_t(i) * 2], 0.0f) << i;
        }
        const std::vector<float> two(played.begin(), played.begin() + 4 * cycle);
        const std::string wav = dir.file("slices" + std::to_string(bpm) + ".wav");
        ASSERT_TRUE(tracktest::WriteStereoWav(wav, two));
        ASSERT_NO_FATAL_FAILURE(talvotest::ExpectOnsetsApart(wav, 32, 0.125 * 120.0 / double(bpm)));
        // Every slice plays at the gain share of the sounding loops: alone at unity, beside a
        // second sliced loop at sqrt(1 / 2).
        const float peak = *std::max_element(samples.begin(), samples.end());
        EXPECT_NEAR(*std::max_element(played.begin(), played.end()), peak, 1e-6);
        LONG second = -1;
        {
            CAudioSource::EditGuard guard(*source);
            ASSERT_EQ(source->CreateLoopStream(&second), S_OK);
            std::vector<std::unique_ptr<CAudClip>> clips;
            clips.emplace_back(Owned(c, length));
            ApplyLoopRecord(*clips.back(), BuildAcidRecord(0, 60, 4, 120.0f), kRate);
            ASSERT_EQ(source->SetLoopEvents(second, std::move(clips), FALSE), S_OK);
        }
        out.streams.clear();
        ASSERT_EQ(source->SetBufferSize(512), S_OK);
        source->Seek(0);
        for (LONG done = 0; done < cycle; done += 512) ASSERT_EQ(source->Process(512), S_OK);
        for (LONG sid : {id, second}) {
            const std::vector<float>& shared = out.streams[sid];
            EXPECT_NEAR(*std::max_element(shared.begin(), shared.end()), peak * std::sqrt(0.5), 1e-6) << sid;
            for (size_t i = 0; i < shared.size(); ++i) ASSERT_NEAR(shared[i], played[i] * std::sqrt(0.5), 1e-6) << i;
        }
    }
}

// A project time converter at 120 BPM for its first 4 s (8 beats) and 60 BPM after.
struct TempoChange final : ITimeConvert {
    static constexpr double kBeat = 62914560.0;
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    static double Beats(double s) { return s < 4.0 ? s * 2.0 : 8.0 + (s - 4.0); }
    static double Seconds(double b) { return b < 8.0 ? b / 2.0 : 4.0 + (b - 8.0); }
    STDMETHODIMP_(LONGLONG) ToUTicks(double seconds, double start) override {
        return LONGLONG((Beats(start + seconds) - Beats(start)) * kBeat);
    }
    STDMETHODIMP_(double) ToSeconds(LONGLONG ticks, LONGLONG start) override {
        return Seconds(double(start + ticks) / kBeat) - Seconds(double(start) / kBeat);
    }
    STDMETHODIMP GetMidiRefTime(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMidiUTicks(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSampleRate(LONG) override { return S_OK; }
    STDMETHODIMP_(LONG) GetSampleRate() override { return kRate; }
    STDMETHODIMP_(LONG) RefTime2Sample(LONGLONG) override { return 0; }
    STDMETHODIMP SetTimer(ITimerCallback*, void*, int) override { return E_NOTIMPL; }
    STDMETHODIMP GetMidiClockTimes(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
};

// The slices follow the project's tempo map: through a change from 120 to 60 BPM the slice
// starts move from 125 ms to 250 ms apart (aubioonset, within 5 ms).
TEST_F(LoopTracks, SlicesFollowATempoChangeOfTheProjectsTimeConverter) {
    TALVO_REQUIRE_COMMAND("aubioonset");
    const LONG length = 2 * kRate;
    std::vector<float> samples(size_t(2 * length), 0.0f);
    for (LONG k = 0; k < 16; ++k)
        for (LONG i = 0; i < 2000; ++i) {
            const float v = float(0.6 * std::exp(-i / 300.0) * std::sin(2 * M_PI * 1000.0 * i / kRate));
            const size_t at = size_t(LONGLONG(length) * k / 16 + i);
            samples[at * 2] = samples[at * 2 + 1] = v;
        }
    const std::string c = dir.file("beat.wav");
    ASSERT_TRUE(tracktest::WriteStereoWav(c, samples));
    TempoChange convert;
    CTimeConvertStreamTempo tempo(convert, kRate);
    EXPECT_EQ(tempo.FrameToUnits(kRate), LONGLONG(2 * TempoChange::kBeat));
    EXPECT_EQ(tempo.UnitsToFrame(LONGLONG(9 * TempoChange::kBeat)), 5 * kRate);
    MakeSource(&tempo);
    LONG id = -1;
    {
        CAudioSource::EditGuard guard(*source);
        ASSERT_EQ(source->CreateLoopStream(&id), S_OK);
        std::vector<std::unique_ptr<CAudClip>> clips;
        clips.emplace_back(Owned(c, length));
        ApplyLoopRecord(*clips.back(), BuildAcidRecord(0, 60, 4, 120.0f), kRate);
        ASSERT_EQ(source->SetLoopEvents(id, std::move(clips), FALSE), S_OK);
    }
    Play(441, 12 * kRate);
    const std::string wav = dir.file("change.wav");
    ASSERT_TRUE(tracktest::WriteStereoWav(wav, std::vector<float>(out.streams[id].begin(),
                                                                  out.streams[id].begin() + 2 * 12 * kRate)));
    const std::vector<double> at = talvotest::OnsetsOf(wav);
    ASSERT_EQ(at.size(), 64u) << talvotest::ToolOutput("aubioonset -i " + wav);
    EXPECT_NEAR(at[0], 0.0, 0.005);
    for (size_t i = 2; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], i <= 32 ? 0.125 : 0.25, 0.005) << i;
}

// Slices handed in as clips of their own, each at its musical position in a 4-beat loop: at 120
// BPM each starts on its beat and plays its own frames, cut at the next slice's start.
TEST_F(LoopTracks, SliceClipsStartAtTheirOwnBeats) {
    const std::string c = dir.file("slices.wav");
    std::vector<float> samples(2 * 60000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(i / 2 + 1) / 65536.0f;
    ASSERT_TRUE(tracktest::WriteStereoWav(c, samples));
    CConstantStreamTempo tempo(12000, kRate);
    MakeSource(&tempo);
    const double beat = 62914560.0;
    // Slice A: frames [0, 40000) at beat 1, longer than its 1.5 beats; slice B: frames [30000,
    // 50000) at beat 2.5; the loop clip itself (frames [0, 5000)) at beat 0.
    struct Piece {
        LONG offset, length;
        double beats;
    } pieces[] = {{0, 5000, 0.0}, {30000, 20000, 2.5}, {0, 40000, 1.0}};
    std::vector<std::unique_ptr<CAudClip>> clips;
    for (const Piece& p : pieces) {
        CAudClip* made = files->Clip(c, p.offset, p.length);
        ASSERT_NE(made, nullptr);
        clips.emplace_back(made->CloneClip());
        clips.back()->SetLoopEnabled(TRUE);
        clips.back()->SetBeats(4);
        const ULONGLONG units = ULONGLONG(p.beats * beat);
        clips.back()->SetLoopExtras(DWORD(units & 0xFFFFFFFF), DWORD(units >> 32));
    }
    LONG id = -1;
    {
        CAudioSource::EditGuard guard(*source);
        ASSERT_EQ(source->CreateLoopStream(&id), S_OK);
        ASSERT_EQ(source->SetLoopEvents(id, std::move(clips), FALSE), S_OK);
    }
    EXPECT_EQ(source->FindLoopStream(id)->GetSlices().size(), 3u);
    Play(512, 2 * 88200);
    const std::vector<float>& played = out.streams[id];
    ASSERT_GE(played.size(), size_t(2 * 2 * 88200));
    // What each frame of a cycle holds: 0 .. 5000 the loop clip, 22050 .. 55125 slice A (cut
    // where B starts), 55125 .. 75125 slice B, silence between.
    auto expected = [&](LONG t) -> float {
        if (t < 5000) return samples[size_t(t) * 2];
        if (t >= 22050 && t < 55125) return samples[size_t(t - 22050) * 2];
        if (t >= 55125 && t < 75125) return samples[size_t(30000 + t - 55125) * 2];
        return 0.0f;
    };
    for (LONG t = 0; t < 2 * 88200; ++t) ASSERT_EQ(played[size_t(t) * 2], expected(t % 88200)) << t;
}

// One key for the whole project.
struct ProjectKey final : IStreamKey {
    LONG key = -1;
    LONG KeyAt(LONGLONG) override { return key; }
};

// A 2-beat loop of a 440 Hz sine (1 s, root key A) that follows pitch, played whole under the
// project's key and tempo: its frequency is 440 Hz times the key's ratio within 1 % (numpy), each
// repetition lasts 2 beats at the tempo, and a one-shot of it sounds for exactly that long
// (soxi of what it played).
TEST_F(LoopTracks, APitchFollowingLoopMovesToTheProjectKeyAndLastsItsBeats) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(streamstest::HaveNumpy(), "python3-numpy is not installed");
    const std::string c = dir.file("a440.wav");
    tracktest::Sox("-n -r 44100 -c 2 -b 16 " + c + " synth 1 sine 440 gain -6");
    struct Case {
        LONG bpm, key;
        int semitones;  // from A (9) to the key, the nearer way
    };
    ProjectKey key;
    for (const Case tc : {Case{100, 0, 3}, Case{150, 7, -2}, Case{120, 9, 0}, Case{120, 3, -6}, Case{80, 2, 5}}) {
        SCOPED_TRACE(std::to_string(tc.bpm) + " BPM, key " + std::to_string(tc.key));
        CConstantStreamTempo tempo(tc.bpm * 100, kRate);
        key.key = tc.key;
        for (BOOL oneShot : {FALSE, TRUE}) {
            MakeSource(&tempo, &key);
            out.streams.clear();
            LONG id = -1;
            {
                CAudioSource::EditGuard guard(*source);
                ASSERT_EQ(source->CreateLoopStream(&id), S_OK);
                std::vector<std::unique_ptr<CAudClip>> clips;
                clips.emplace_back(Owned(c, kRate));
                clips.back()->SetLoopEnabled(TRUE);
                clips.back()->SetLoopClip(TRUE);
                clips.back()->SetBeats(2);
                clips.back()->SetPitchFollow(TRUE);
                clips.back()->SetRootKey(9);
                ASSERT_EQ(source->SetLoopEvents(id, std::move(clips), oneShot), S_OK);
            }
            const LONG span = 2 * 60 * kRate / tc.bpm;  // 2 beats, a whole number of frames here
            Play(441, 3 * span);
            const std::vector<float>& played = out.streams[id];
            ASSERT_GE(played.size(), size_t(2 * 2 * span));
            const double expected = 440.0 * std::pow(2.0, tc.semitones / 12.0);
            if (!oneShot) {
                // Each repetition is the one before, sample for sample.
                for (size_t i = 0; i < size_t(2 * span); ++i)
                    ASSERT_EQ(played[i], played[i + size_t(2 * span)]) << i / 2;
                {
                    // Before the first crossfade of a fitted loop.
                    const std::vector<float> head(played.begin() + 200, played.begin() + 2 * 15000);
                    streamstest::WriteRaw(dir.file("pitch.f32"), head);
                    const std::string result = streamstest::RunPython(dir.path(), streamstest::kLeftPeakHzScript,
                        dir.file("pitch.f32"));
                    EXPECT_NEAR(streamstest::Field(result, "freq"), expected, expected * 0.01) << result;
                }
                continue;
            }
            // The one-shot: sound up to its last frame, then silence.
            size_t last = 0;
            for (size_t i = 0; i < played.size(); ++i)
                if (played[i] != 0.0f) last = i / 2 + 1;
            const std::vector<float> sounding(played.begin(), played.begin() + 2 * last);
            ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("once.wav"), sounding));
            EXPECT_EQ(talvotest::ToolOutput("soxi -s " + dir.file("once.wav")), std::to_string(span) + "\n");
            EXPECT_TRUE(source->FindLoopStream(id)->IsFinished());
        }
    }
}

// A sliced loop that follows pitch: every slice is resampled by the key's ratio from its own
// start, and stops after its own length over the ratio.
TEST_F(LoopTracks, PitchFollowingSlicesAreResampledFromTheirStarts) {
    const std::string c = dir.file("ramp.wav");
    const LONG length = 2 * kRate;
    std::vector<float> samples(size_t(2 * length));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.125f + float((i / 2) % 5512) / 8192.0f;
    ASSERT_TRUE(tracktest::WriteStereoWav(c, samples));
    CConstantStreamTempo tempo(6000, kRate);  // 60 BPM: each sixteenth slot lasts twice the slice
    ProjectKey key;
    key.key = 4;  // root C, key E: 4 semitones up
    MakeSource(&tempo, &key);
    LONG id = -1;
    {
        CAudioSource::EditGuard guard(*source);
        ASSERT_EQ(source->CreateLoopStream(&id), S_OK);
        std::vector<std::unique_ptr<CAudClip>> clips;
        clips.emplace_back(Owned(c, length));
        ApplyLoopRecord(*clips.back(), BuildAcidRecord(0, 60, 4, 120.0f), kRate);
        clips.back()->SetPitchFollow(TRUE);
        clips.back()->SetRootKey(0);
        ASSERT_EQ(source->SetLoopEvents(id, std::move(clips), FALSE), S_OK);
    }
    const std::vector<LONG>& slices = source->FindLoopStream(id)->GetSlices();
    ASSERT_EQ(slices.size(), 16u);
    Play(512, 4 * kRate);
    const std::vector<float>& played = out.streams[id];
    const double ratio = std::pow(2.0, 4.0 / 12.0);
    LONG at = 0;
    for (LONG k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        // Each slice starts in its sixteenth-note slot of 11025 frames (to a frame, as units round).
        while (at < 16 * 11025 && played[size_t(at) * 2] == 0.0f) ++at;
        ASSERT_LE(std::abs(at - k * 11025), 1);
        const LONG first = slices[size_t(k)];
        const LONG own = (k + 1 < 16 ? slices[size_t(k) + 1] : length) - first;
        const LONG heard = LONG(std::ceil(own / ratio));
        for (LONG i = 0; i + 1 < heard; ++i) {
            const double q = i * ratio;
            const LONG f = LONG(q);
            const double v =
                samples[size_t(first + f) * 2] * (1 - (q - f)) + samples[size_t(first + f + 1) * 2] * (q - f);
            ASSERT_NEAR(played[size_t(at + i) * 2], v, 1e-6) << i;
        }
        const LONG slot = (k + 1) * 11025 - 1 - at;
        for (LONG i = heard; i < slot; ++i) ASSERT_EQ(played[size_t(at + i) * 2], 0.0f) << i;
        at += heard;
    }
}

TEST_F(LoopTracks, LoopTracksShareTheLevelBySquareRootAndAMutedOneTakesNoShare) {
    const std::string c = dir.file("c.wav");
    std::vector<float> samples(2 * 4410);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(std::sin(double(i) * 0.01)) * 0.5f;
    ASSERT_TRUE(tracktest::WriteStereoWav(c, samples));
    const LONG first = LoopOf(c, 4410), second = LoopOf(c, 4410);
    EXPECT_EQ(source->GetSoundingLoopCount(), 2);
    Play(441, 4410);
    for (LONG id : {first, second}) {
        ASSERT_EQ(out.streams[id].size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR(out.streams[id][i], samples[i] * std::sqrt(0.5), 1e-6) << id << " at " << i;
    }
    {
        CAudioSource::EditGuard guard(*source);
        ASSERT_EQ(source->SetLoopMute(second, TRUE), S_OK);
    }
    EXPECT_EQ(source->GetSoundingLoopCount(), 1);
    out.streams.clear();
    for (LONG done = 0; done < 4410; done += 441) ASSERT_EQ(source->Process(441), S_OK);
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_NEAR(out.streams[first][i], samples[i], 1e-6) << i;
        ASSERT_EQ(out.streams[second][i], 0.0f) << i;
    }
    // Neither a track stream nor no stream takes loop clips.
    std::vector<std::unique_ptr<CAudClip>> none;
    CAudioSource::EditGuard guard(*source);
    EXPECT_EQ(source->SetLoopEvents(999, std::move(none), FALSE), E_INVALIDARG);
    EXPECT_EQ(source->SetLoopEvents(first, {}, FALSE), S_FALSE);
}

// Loop files by name: each name a WAV of a known length.
struct NamedLoops final : ILoopFileLoader {
    tracktest::ClipFiles* files = nullptr;
    std::map<std::u16string, std::pair<std::string, LONG>> known;
    int loads = 0;
    CAudClip* LoadLoopFile(LPCWSTR name) override {
        ++loads;
        auto it = known.find(name);
        if (it == known.end()) return nullptr;
        CAudClip* c = files->Clip(it->second.first, 0, it->second.second);
        return c ? c->CloneClip() : nullptr;
    }
};

TEST_F(LoopTracks, ALoopTrackPlaysTheFileItIsGiven) {
    const std::string c = dir.file("c.wav");
    std::vector<float> samples(2 * 2000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(i % 400) / 800.0f;
    ASSERT_TRUE(tracktest::WriteStereoWav(c, samples));
    LONG id = -1;
    {
        CAudioSource::EditGuard guard(*source);
        ASSERT_EQ(source->CreateLoopStream(&id), S_OK);
        // Without a loader the program cannot bring files in: said so, and silent.
        EXPECT_EQ(source->SetLoopFile(id, u"beat.wav"), E_NOTIMPL);
    }
    EXPECT_EQ(source->GetSoundingLoopCount(), 0);
    NamedLoops loops;
    loops.files = files.get();
    loops.known[u"beat.wav"] = {c, 2000};
    MakeSource(nullptr, nullptr, &loops);
    {
        CAudioSource::EditGuard guard(*source);
        ASSERT_EQ(source->CreateLoopStream(&id), S_OK);
        EXPECT_EQ(source->SetLoopFile(id, u"beat.wav"), S_OK);
        EXPECT_EQ(source->SetLoopFile(id, u"beat.wav"), S_FALSE);  // the same file: not loaded again
        EXPECT_EQ(loops.loads, 1);
        EXPECT_EQ(source->SetLoopFile(99, u"beat.wav"), E_INVALIDARG);
    }
    EXPECT_EQ(source->FindLoopStream(id)->GetName(), CString(u"beat.wav"));
    EXPECT_EQ(source->GetSoundingLoopCount(), 1);
    Play(500, 5000);
    const std::vector<float>& played = out.streams[id];
    ASSERT_EQ(played.size(), size_t(2 * 5000));
    for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], samples[i % samples.size()]) << i;
    // A file that cannot be read leaves the track silent with no name.
    {
        CAudioSource::EditGuard guard(*source);
        EXPECT_EQ(source->SetLoopFile(id, u"missing.wav"), E_FAIL);
    }
    EXPECT_TRUE(source->FindLoopStream(id)->GetName().IsEmpty());
    EXPECT_EQ(source->GetSoundingLoopCount(), 0);
    out.streams.clear();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(source->Process(500), S_OK);
    EXPECT_EQ(out.streams[id], std::vector<float>(size_t(2 * 2000), 0.0f));
    CAudioSource::EditGuard guard(*source);
    EXPECT_EQ(source->SetLoopFile(id, u""), S_FALSE);  // already nameless
}

// A loop track's file through the project's import: the file held in memory as one loop of its
// whole length, which repeats along the timeline as sox's splice of the file with itself; a file
// that is no audio leaves the track silent and nameless (the decoding import absent here).
TEST_F(LoopTracks, AFileImportedAsTheTracksLoopRepeatsAsSoxSplicesIt) {
    const std::string beat = dir.file("beat.wav"), junk = dir.file("junk.wav");
    tracktest::Sox("-n -r 44100 -c 2 -b 16 " + beat + " synth 0.2 sine 300 sine 450 gain -6");
    {
        std::ofstream text(junk);
        text << "not a wave file, only its name says so\n";
    }
    // Copies, when the import makes any, go beside the test's files.
    struct Names final : IAudFileNamer {
        std::string folder;
        int made = 0;
        BOOL MakeAudioFileName(const std::u16string&, std::u16string* path) override {
            *path = TalvoWidePath(folder + "/copy" + std::to_string(++made) + ".wav");
            return TRUE;
        }
    } names;
    names.folder = dir.file("");
    LoopFileImportServices services;
    services.fileSys = files->FileSys();
    services.names = &names;
    services.table = &files->Table();
    services.document = files->Doc();
    services.rate = kRate;
    CLoopFileImport import(services);
    MakeSource(nullptr, nullptr, &import);
    LONG id = -1;
    const std::u16string name = TalvoWidePath(beat);
    {
        CAudioSource::EditGuard guard(*source);
        ASSERT_EQ(source->CreateLoopStream(&id), S_OK);
        ASSERT_EQ(source->SetLoopFile(id, name.c_str()), S_OK);
    }
    EXPECT_EQ(source->GetSoundingLoopCount(), 1);
    constexpr LONG kLength = 8820, kTotal = 3 * kLength;
    Play(441, kTotal);
    const std::vector<float>& played = out.streams[id];
    ASSERT_EQ(played.size(), size_t(2 * kTotal));
    probewav::Wav w = probewav::FloatWav(played, 2);
    w.rate = kRate;
    ASSERT_TRUE(probewav::Write(dir.file("played.wav"), w));
    tracktest::Sox(beat + " " + beat + " " + beat + " -e floating-point -b 32 " + dir.file("three.wav"));
    EXPECT_LT(tracktest::DifferenceDb(dir.file("played.wav"), dir.file("three.wav")), -100.0);
    {
        CAudioSource::EditGuard guard(*source);
        EXPECT_TRUE(FAILED(source->SetLoopFile(id, TalvoWidePath(junk).c_str())));
    }
    EXPECT_TRUE(source->FindLoopStream(id)->GetName().IsEmpty());
    EXPECT_EQ(source->GetSoundingLoopCount(), 0);
    out.streams.clear();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(source->Process(441), S_OK);
    EXPECT_EQ(out.streams[id], std::vector<float>(size_t(2 * 4 * 441), 0.0f));
}

TEST_F(LoopTracks, AOneShotPlaysOnceAndIsFreedOnTheEditingThread) {
    const std::string c = dir.file("c.wav");
    std::vector<float> samples(2 * 3000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(i % 1000) / 2000.0f;
    ASSERT_TRUE(tracktest::WriteStereoWav(c, samples));
    ASSERT_EQ(source->SetBufferSize(512), S_OK);
    source->Seek(0);
    source->SetPlaying(TRUE);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(source->Process(512), S_OK);  // nothing to play yet
    const LONG id = LoopOf(c, 3000, TRUE);
    CLoopRemixStream* loop = source->FindLoopStream(id);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetTriggerPos(), -1);
    out.streams.clear();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(source->Process(512), S_OK);
    EXPECT_EQ(loop->GetTriggerPos(), 1024);  // where it was triggered
    const std::vector<float>& played = out.streams[id];
    ASSERT_EQ(played.size(), size_t(2 * 5120));
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], i < samples.size() ? samples[i] : 0.0f) << i;
    // Finished, but its clip is still held: the streaming thread frees nothing.
    EXPECT_TRUE(loop->IsFinished());
    EXPECT_TRUE(loop->HasContent());
    { CAudioSource::EditGuard guard(*source); }
    EXPECT_FALSE(loop->HasContent());
    EXPECT_EQ(source->GetSoundingLoopCount(), 0);
}

// Counts the reads of clip audio a loop stream makes.
struct CountingFrames final : IClipFrameSource {
    CClipFrameReader reader;
    int reads = 0;
    BOOL ReadClipFrames(CAudEventImp* clip, LONG from, LONG to, float* out) override {
        ++reads;
        return reader.ReadClipFrames(clip, from, to, out);
    }
};

// A loop handed its clip again with other settings (a new volume, as the program's rebuild after
// a clip edit does) keeps the frames it read: nothing is read again, and the new settings are
// heard. Another file's clip is read. Frames read beforehand are taken as they are.
TEST_F(LoopTracks, ALoopGivenTheSameAudioAgainKeepsItsFramesAndReadsOnlyNewAudio) {
    const std::string c = dir.file("c.wav"), d = dir.file("d.wav");
    std::vector<float> first(2 * 4410), second(2 * 4410);
    for (size_t i = 0; i < first.size(); ++i) {
        first[i] = float(std::sin(double(i) * 0.01)) * 0.5f;
        second[i] = float(std::sin(double(i) * 0.03)) * 0.25f;
    }
    ASSERT_TRUE(tracktest::WriteStereoWav(c, first));
    ASSERT_TRUE(tracktest::WriteStereoWav(d, second));
    CountingFrames counting;
    MakeSource(nullptr, nullptr, nullptr, &counting);
    LONG id = -1;
    auto give = [&](const std::string& path, float volume) {
        std::vector<std::unique_ptr<CAudClip>> clips;
        clips.emplace_back(Owned(path, 4410));
        clips.back()->SetVolume(volume);
        CAudioSource::EditGuard guard(*source);
        if (id < 0) {
            EXPECT_EQ(source->CreateLoopStream(&id), S_OK);
        }
        EXPECT_EQ(source->SetLoopEvents(id, std::move(clips), FALSE), S_OK);
    };
    auto heard = [&](const std::vector<float>& samples, float volume) {
        out.streams.clear();
        for (LONG done = 0; done < 4410; done += 441) ASSERT_EQ(source->Process(441), S_OK);
        ASSERT_EQ(out.streams[id].size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i) ASSERT_NEAR(out.streams[id][i], samples[i] * volume, 1e-6) << i;
    };
    give(c, 1.0f);
    EXPECT_EQ(counting.reads, 1);
    const float* resident = source->FindLoopStream(id)->GetResidentFrames();
    Play(441, 4410);
    ASSERT_NO_FATAL_FAILURE(heard(first, 1.0f));
    source->Seek(0);
    give(c, 0.5f);
    EXPECT_EQ(counting.reads, 1);
    EXPECT_EQ(source->FindLoopStream(id)->GetResidentFrames(), resident);
    ASSERT_NO_FATAL_FAILURE(heard(first, 0.5f));
    source->Seek(0);
    give(d, 1.0f);
    EXPECT_EQ(counting.reads, 2);
    ASSERT_NO_FATAL_FAILURE(heard(second, 1.0f));

    // Read before the edit: the stream takes the frames and reads nothing itself.
    std::vector<std::unique_ptr<CAudClip>> clips;
    clips.emplace_back(Owned(c, 4410));
    LoopStreamAudio audio;
    ASSERT_EQ(CLoopRemixStream::ReadAudio(counting, clips, &audio), S_OK);
    EXPECT_EQ(counting.reads, 3);
    EXPECT_FALSE(source->FindLoopStream(id)->HoldsAudioOf(clips));
    source->Seek(0);
    {
        CAudioSource::EditGuard guard(*source);
        EXPECT_EQ(source->SetLoopEvents(id, std::move(clips), FALSE, &audio), S_OK);
    }
    EXPECT_EQ(counting.reads, 3);
    ASSERT_NO_FATAL_FAILURE(heard(first, 1.0f));
}

// A one-shot handed its own audio again by an edit (the program rebuilds a loop track's list at
// each clip edit of the track) keeps its play state: playing, it plays on sample for sample;
// played to its end (and collected by an edit), it stays silent and reads nothing again. Other
// audio handed in plays once from the edit. Each row against sox's padding of the files.
TEST_F(LoopTracks, AnEditHandingAOneShotItsOwnAudioLeavesItsPlayStateAlone) {
    TALVO_REQUIRE_COMMAND("sox");
    const std::string c = dir.file("c.wav"), d = dir.file("d.wav");
    Tone(c, "0.1");  // 4410 frames
    tracktest::Sox("-n -r 44100 -c 2 -b 16 " + d + " synth 0.05 sine 300 gain -6");  // 2205
    constexpr LONG kBuffer = 441, kBuffers = 20;
    struct Case {
        const char* name;
        std::vector<int> edits;  // before these buffers
        int other;               // before this buffer d is handed in instead; -1: never
        const char* ref;         // sox's effects on c, then d
        int reads;
    };
    const Case cases[] = {
        {"no edit", {}, -1, "pad 0 4410s", 1},
        {"while it plays", {3, 7}, -1, "pad 0 4410s", 1},
        {"after its end", {12, 15}, -1, "pad 0 4410s", 1},
        {"while it plays and after", {2, 9, 11, 18}, -1, "pad 0 4410s", 1},
        {"other audio after its end", {12}, 14, "pad 0 1764s", 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CountingFrames counting;
        MakeSource(nullptr, nullptr, nullptr, &counting);
        out.streams.clear();
        LONG id = -1;
        auto give = [&](const std::string& path, LONG length) {
            std::vector<std::unique_ptr<CAudClip>> clips;
            clips.emplace_back(Owned(path, length));
            // Another edit first: it collects a finished one-shot.
            { CAudioSource::EditGuard other(*source); }
            CAudioSource::EditGuard guard(*source);
            if (id < 0) {
                EXPECT_EQ(source->CreateLoopStream(&id), S_OK);
            }
            EXPECT_EQ(source->SetLoopEvents(id, std::move(clips), TRUE), S_OK);
        };
        give(c, 4410);
        ASSERT_EQ(source->SetBufferSize(kBuffer), S_OK);
        source->Seek(0);
        source->SetPlaying(TRUE);
        for (int b = 0; b < kBuffers; ++b) {
            if (b == k.other) give(d, 2205);
            else if (std::find(k.edits.begin(), k.edits.end(), b) != k.edits.end()) give(c, 4410);
            ASSERT_EQ(source->Process(kBuffer), S_OK);
        }
        EXPECT_EQ(counting.reads, k.reads);
        ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("out.wav"), out.streams[id]));
        std::string ref = dir.file("ref.wav");
        tracktest::Sox(c + " " + dir.file("c-part.wav") + " " + k.ref);
        if (k.other >= 0) {
            tracktest::Sox(dir.file("c-part.wav") + " " + d + " " + ref + " pad 0 " +
                           std::to_string(kBuffers * kBuffer - k.other * kBuffer - 2205) + "s");
        } else {
            ref = dir.file("c-part.wav");
        }
        EXPECT_EQ(talvotest::ToolOutput("soxi -s " + ref), std::to_string(kBuffers * kBuffer) + "\n");
        const std::string stats = tracktest::Sox("-m -v 1 " + ref + " -v -1 " + dir.file("out.wav") + " -n stats");
        const size_t at = stats.find("Max level");
        ASSERT_NE(at, std::string::npos) << stats;
        EXPECT_LE(std::atof(stats.c_str() + at + 9), 1.0 / 32768 + 1e-6);
    }
}

// A loop stream follows its track's record as the track's clip stream does: muted by the
// transport or archived it is silent and takes no share of the level; the record's gain and an
// inverted phase scale it.
TEST_F(LoopTracks, ALoopStreamFollowsItsTracksMuteArchiveGainAndPhase) {
    const std::string c = dir.file("c.wav");
    std::vector<float> samples(2 * 4410);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(std::sin(double(i) * 0.01)) * 0.5f;
    ASSERT_TRUE(tracktest::WriteStereoWav(c, samples));
    struct Case {
        const char* name;
        DWORD mute;
        BOOL archived;
        float gain;
        LONG phase;
        double heard;  // of the first loop, beside a second loop without a record
        LONG sounding;
    } cases[] = {
        {"plain", 0, FALSE, 1.0f, 1, std::sqrt(0.5), 2},
        {"muted", 1, FALSE, 1.0f, 1, 0.0, 1},
        {"archived", 0, TRUE, 1.0f, 1, 0.0, 1},
        {"gain", 0, FALSE, 0.5f, 1, 0.5 * std::sqrt(0.5), 2},
        {"inverted", 0, FALSE, 1.0f, 0, -std::sqrt(0.5), 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MakeSource(nullptr);
        out.streams.clear();
        aud::CAudTrack record;
        LONG id = -1;
        {
            CAudioSource::EditGuard guard(*source);
            ASSERT_EQ(source->CreateLoopStream(&id, &record), S_OK);
            std::vector<std::unique_ptr<CAudClip>> clips;
            clips.emplace_back(Owned(c, 4410));
            ASSERT_EQ(source->SetLoopEvents(id, std::move(clips), FALSE), S_OK);
        }
        const LONG other = LoopOf(c, 4410);
        // Set while nothing edits: the stream hears it at its next buffer.
        record.SetMute(k.mute);
        record.SetArchived(k.archived);
        record.SetGain(k.gain);
        record.SetPhase(k.phase);
        Play(441, 4410);
        EXPECT_EQ(source->GetSoundingLoopCount(), k.sounding);
        ASSERT_EQ(out.streams[id].size(), samples.size());
        const double share = std::sqrt(1.0 / double(k.sounding));
        for (size_t i = 0; i < samples.size(); ++i) {
            ASSERT_NEAR(out.streams[id][i], samples[i] * k.heard, 1e-6) << i;
            ASSERT_NEAR(out.streams[other][i], samples[i] * share, 1e-6) << i;
        }
        source.reset();  // before the record goes
    }
}

// A converter at one tempo (hundredths of a BPM) that counts the live ones and fails the test
// when used after its last reference went (a use the sanitizers also see).
struct TempoSnapshot final : ITimeConvert {
    static std::atomic<int> live;
    explicit TempoSnapshot(LONG bpm100) : bpm100(bpm100) { live.fetch_add(1); }
    ~TempoSnapshot() {
        bpm100 = -1;
        live.fetch_sub(1);
    }
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(refs.fetch_add(1) + 1); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = refs.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return ULONG(left);
    }
    STDMETHODIMP_(LONGLONG) ToUTicks(double seconds, double start) override {
        return LONGLONG((seconds + start) * double(bpm100) / 6000.0 * 62914560.0);
    }
    STDMETHODIMP_(double) ToSeconds(LONGLONG ticks, LONGLONG start) override {
        return double(ticks + start) / 62914560.0 * 6000.0 / double(bpm100);
    }
    STDMETHODIMP GetMidiRefTime(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMidiUTicks(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSampleRate(LONG) override { return S_OK; }
    STDMETHODIMP_(LONG) GetSampleRate() override { return kRate; }
    STDMETHODIMP_(LONG) RefTime2Sample(LONGLONG) override { return 0; }
    STDMETHODIMP SetTimer(ITimerCallback*, void*, int) override { return E_NOTIMPL; }
    STDMETHODIMP GetMidiClockTimes(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    LONG bpm100;
    std::atomic<LONG> refs{1};
};
std::atomic<int> TempoSnapshot::live{0};

// Tempo snapshots swapped in 500 times while four threads convert through the tempo without
// pause: every conversion answers one whole tempo (120 or 60 BPM), never a snapshot already let
// go, and the old ones are all let go.
TEST_F(LoopTracks, ATempoSwappedInWhileThreadsConvertIsTakenWholeAndTheOldOneLetGoAfterThem) {
    auto* first = new TempoSnapshot(12000);
    {
        CTimeConvertStreamTempo tempo(*first, kRate);
        first->Release();
        std::atomic<bool> stop{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&] {
                while (!stop.load()) {
                    const LONGLONG u = tempo.FrameToUnits(kRate);  // one second: 2 or 1 beats
                    const LONGLONG f = tempo.UnitsToFrame(62914560);  // one beat: 0.5 or 1 s
                    if ((u != 2 * 62914560LL && u != 62914560LL) || (f != kRate / 2 && f != kRate)) wrong.fetch_add(1);
                }
            });
        for (int i = 0; i < 500; ++i) {
            auto* next = new TempoSnapshot(i % 2 ? 12000 : 6000);
            tempo.Swap(*next);
            next->Release();
        }
        stop.store(true);
        for (std::thread& r : readers) r.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(TempoSnapshot::live.load(), 1);
        EXPECT_EQ(tempo.FrameToUnits(kRate), 2 * 62914560LL);  // the last one, at 120 BPM
    }
    EXPECT_EQ(TempoSnapshot::live.load(), 0);
}

// The project key as its changes on the timeline: before the first, the initial key; then the
// last change at or before the frame; a list swapped in replaces the whole.
TEST_F(LoopTracks, TheKeyMapAnswersTheLastChangeAtOrBeforeAFrame) {
    auto changes = std::make_unique<CStreamKeyMap::Changes>();
    changes->initial = 3;
    changes->changes = {{100, 0}, {200, 7}};
    CStreamKeyMap key(std::move(changes));
    const std::pair<LONGLONG, LONG> table[] = {{0, 3}, {99, 3}, {100, 0}, {199, 0}, {200, 7}, {1LL << 40, 7}};
    for (const auto& [frame, expected] : table) EXPECT_EQ(key.KeyAt(frame), expected) << frame;
    key.Swap(std::make_unique<CStreamKeyMap::Changes>());
    EXPECT_EQ(key.KeyAt(150), -1);
}

}  // namespace

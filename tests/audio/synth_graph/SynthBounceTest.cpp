// An offline bounce of a project whose MIDI track plays the built-in synth: the sequencer's
// soft-synth pump moves the notes ahead into the rack entry's queue, the synth outputs give each
// buffer's tick range to the synth, and the track on the synth's output is pulled through the
// graph into the bounce. Checked against fluidsynth's render of the same notes written by csvmidi.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "audio/engine/OfflineRender.h"
#include "audio/graph/synth/OfflineSynthPump.h"
#include "audio/graph/synth/SynthNodes.h"
#include "audio/graph/synth/SynthOutputs.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/RackPumpPlugIns.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/TempoMap.h"
#include "platform/mm/FluidSynth.h"
#include "tests/midiplugins/synth/RackFakes.h"
#include "tests/seqengine/PumpFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/GmReference.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TrackGraphRig.h"
#include "tests/audio/synth_graph/PlayingSynth.h"

namespace {

constexpr LONG kRate = 44100;
constexpr LONG kFrames = 441000;
constexpr LONG kBuffer = 2048;

// The output port's 32-bit frames, kept in room made beforehand.
struct Kept final : IEngineOutputPorts {
    Kept() { data.reserve(size_t(kFrames + 4 * kBuffer) * 2); }
    LONG GetOutputPortCount() override { return 1; }
    HRESULT WriteOutputPort(LONG port, IMediaSample* sample, DWORD channels) override {
        if (port != 0) return E_INVALIDARG;
        BYTE* bytes = nullptr;
        if (!sample || channels != 2 || FAILED(sample->GetPointer(&bytes)) || !bytes) return E_FAIL;
        const auto* v = reinterpret_cast<const float*>(bytes);
        const size_t n = size_t(sample->GetActualDataLength()) / sizeof(float);
        for (size_t i = 0; i < n && data.size() < data.capacity(); ++i) data.push_back(v[i]);
        return S_OK;
    }
    HRESULT SetOutputPortActive(LONG port, BOOL) override { return port == 0 ? S_OK : E_INVALIDARG; }
    std::vector<float> data;
};

// The graph pulled on this thread; the port keeps only the frames asked for.
struct GraphSource final : IOfflineRenderSource {
    GraphSource(tracktest::Project& p, Kept& k) : project(p), kept(k) {}
    LONG GetSampleRate() override { return kRate; }
    LONG GetBufferFrames() override { return kBuffer; }
    HRESULT Start(LONG* position) override {
        *position = 0;
        return S_OK;
    }
    BOOL UpdatePosition(LONG* position) override {
        *position = pulled;
        return TRUE;
    }
    HRESULT Pull(LONG frames, BOOL) override {
        const size_t before = kept.data.size();
        const bool counting = pulled >= kRate;  // after a second of warm-up
        if (counting) talvotest::CountAllocationsOnThisThread(true);
        const HRESULT hr = project.Cycle(frames);
        if (counting) {
            talvotest::CountAllocationsOnThisThread(false);
            allocations += talvotest::CountedAllocations();
        }
        kept.data.resize(std::min(kept.data.size(), before + size_t(frames) * 2));
        pulled += frames;
        if (clock) *clock += pullMs;
        return hr;
    }
    BOOL HasStreamsToFeed() override { return FALSE; }
    HRESULT RunDiskService() override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    tracktest::Project& project;
    Kept& kept;
    LONG pulled = 0;
    long allocations = 0;
    DWORD* clock = nullptr;
    DWORD pullMs = 0;
};

struct CountingPump final : ISoftSynthPump {
    explicit CountingPump(ISoftSynthPump& p) : inner(p) {}
    HRESULT Reset() override { return inner.Reset(); }
    HRESULT Pump(LONG samples) override {
        ++pumps;
        return inner.Pump(samples);
    }
    BOOL IsDone(LONG position, LONG frames) override { return inner.IsDone(position, frames); }
    HRESULT Locate() override { return inner.Locate(); }
    ISoftSynthPump& inner;
    int pumps = 0;
};

struct Pacer final : IOfflinePacer {
    DWORD NowMs() override { return now; }
    void SleepMs(DWORD ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
    DWORD now = 5000;
    std::vector<DWORD> sleeps;
};

// The first frame whose left sample reaches level, or -1.
LONG Onset(const std::vector<float>& stereo, size_t from, float level) {
    for (size_t f = from; 2 * f < stereo.size(); ++f)
        if (std::fabs(stereo[2 * f]) >= level) return LONG(f);
    return -1;
}

PumpServices WithPlugIns(PumpServices services, IPumpPlugIns* plugIns) {
    services.plugIns = plugIns;
    return services;
}

// The built-in synth in a rack the project's pump plays to, an audio track on its output in a
// graph the render pulls, and the soft-synth pump an offline render drives.
struct BounceRig {
    BounceRig(const PumpServices& services, CSeq* seq)
        : rackSide(&played.rack),
          playback(WithPlugIns(services, &rackSide)),
          synthPump(&playback),
          offline(synthPump),
          project(nullptr, &kept, true, nullptr, &played.outputs),
          source(project, kept) {
        playback.SetProject(seq);
        // What an export does before it renders: the clips as the pump plays them.
        playback.GetQueues().RefreshPlayedClips(seq, TRUE);
        synthPump.SetProject(seq);
        track.SetInput(-2);
        project.AddTrack(&track);
        project.Start();
        project.StopRecordingParams();
    }
    PlayingSynth played;
    CRackPumpPlugIns rackSide;
    CPlaybackPump playback;
    CSoftSynthPump synthPump;
    COfflineSynthPump offline;
    Kept kept;
    tracktest::Project project;
    aud::CAudTrack track;
    GraphSource source;
};

class SynthBounce : public pumptest::PumpTest {};

TEST_F(SynthBounce, TheProjectsNotesSoundInTheBounceWhereFluidsynthPlaysThem) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("fluidsynth") && talvotest::HaveCommand("sox") &&
                           talvotest::HaveCommand("csvmidi"),
                       "fluidsynth, sox and csvmidi are needed");
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), reason);
    CTempoMap* tempo = seq->GetTempoMap();
    ASSERT_NE(tempo, nullptr);
    // Ticks of the project's default tempo (120 BPM): a second is two quarters.
    LONG second = 0;
    tempo->SamplesToTicks(&second, kRate, kRate);
    ASSERT_GT(second, 0);
    const LONG ppq = second / 2;

    // One track on the synth's port (the scripted numbering's port 5, rack entry 0): A4 at 1 s
    // for 1 s, E5 at 5 s for 2 s.
    CStream* clip = NewClip(1, 5);
    ASSERT_NE(clip, nullptr);
    clip->AppendEvent(pumptest::Note(second, 69, 100, DWORD(second)));
    clip->AppendEvent(pumptest::Note(5 * second, 76, 90, DWORD(2 * second)));

    ASSERT_EQ(TRUE, tempo->TicksToSamples(second, kRate) == kRate);
    BounceRig rig(services, seq);
    ASSERT_EQ(S_OK, rig.played.added);
    PlayingSynth& played = rig.played;
    CTempoMapSynthTimeline timeline(*tempo);
    played.outputs.SetTimeline(&timeline);
    CountingPump counted(rig.offline);
    Kept& kept = rig.kept;
    GraphSource& source = rig.source;
    OfflineRenderServices renderServices;
    renderServices.source = &source;
    OfflineRenderJob job;
    job.frames = kFrames;
    job.pump = &counted;
    job.fast = TRUE;
    ASSERT_EQ(S_OK, RenderOffline(renderServices, job));
    EXPECT_EQ(S_OK, rig.project.Graph()->Stop());
    played.outputs.SetTimeline(nullptr);
    // One second ahead, then at each of the ten block boundaries.
    EXPECT_EQ(counted.pumps, 11);
    EXPECT_EQ(rig.rackSide.RefusedCount(), 0);
    EXPECT_EQ(source.allocations, 0);
    ASSERT_EQ(kept.data.size(), size_t(kFrames) * 2);

    talvotest::TempDir files;
    probewav::Wav wav = probewav::FloatWav(kept.data, 2);
    wav.rate = kRate;
    ASSERT_TRUE(probewav::Write(files.file("bounce.wav"), wav));
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + files.file("bounce.wav") + " 2>/dev/null"), "441000\n");

    // The same notes as a MIDI file made by csvmidi, rendered by fluidsynth with the synth's
    // SoundFont and settings.
    {
        std::ofstream csv(files.file("notes.csv"));
        csv << "0, 0, Header, 0, 1, " << ppq << "\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
            << "1, " << second << ", Note_on_c, 0, 69, 100\n1, " << 2 * second << ", Note_off_c, 0, 69, 0\n"
            << "1, " << 5 * second << ", Note_on_c, 0, 76, 90\n1, " << 7 * second << ", Note_off_c, 0, 76, 0\n"
            << "1, " << 10 * second << ", End_track\n0, 0, End_of_file\n";
    }
    ASSERT_TRUE(talvotest::CheckPasses("csvmidi " + files.file("notes.csv") + " " + files.file("notes.mid")));
    ComPtr<IUnknown> plugIn = played.rack.GetSynthObject(0);
    ComPtr<ISoftSynthRender> render;
    ASSERT_EQ(S_OK, plugIn->QueryInterface(IID_ISoftSynthRender, reinterpret_cast<void**>(&render)));
    const std::string soundFont = static_cast<CBuiltInSynth*>(render.Get())->SoundFont();
    const talvo::mm::FluidSynthSettings defaults;
    ASSERT_TRUE(talvotest::FluidsynthRender(soundFont, files.file("notes.mid"), files.file("ref.wav"), defaults.gain,
                                            defaults.reverb, defaults.chorus));
    ASSERT_TRUE(talvotest::CheckPasses("sox " + files.file("ref.wav") + " " + files.file("ref10.wav") + " trim 0 " +
                                       std::to_string(kFrames) + "s"));
    probewav::Wav ref;
    ASSERT_TRUE(probewav::Read(files.file("ref10.wav"), &ref));
    std::vector<float> theirs(ref.data.size() / 2);
    for (size_t i = 0; i < theirs.size(); ++i) {
        int16_t v;
        std::memcpy(&v, &ref.data[i * 2], 2);
        theirs[i] = float(v) / 32768.0f;
    }
    // Silent before the first note; each note starts where fluidsynth starts it (within 5 ms).
    const float level = 0.002f;
    const LONG ours1 = Onset(kept.data, 0, level), theirs1 = Onset(theirs, 0, level);
    EXPECT_GE(ours1, kRate - 1);
    EXPECT_NEAR(double(ours1), double(theirs1), 0.005 * kRate);
    const LONG ours2 = Onset(kept.data, size_t(4.5 * kRate), 0.02f), theirs2 = Onset(theirs, size_t(4.5 * kRate), 0.02f);
    EXPECT_NEAR(double(ours2), double(theirs2), 0.005 * kRate);
    EXPECT_GT(ours2, 5 * kRate - 1);
    EXPECT_NEAR(talvotest::SoxRmsDb(files.file("bounce.wav")), talvotest::SoxRmsDb(files.file("ref10.wav")), 1.0);
}

// Without the fast flag the bounce keeps real time: a 2048-frame buffer that takes 10 ms is
// followed by 36 ms of sleep.
TEST_F(SynthBounce, WithoutTheFastFlagABufferOfTheGraphIsPacedToItsDuration) {
    std::string reason;
    TALVO_REQUIRE_TOOL(!talvo::mm::FindGeneralMidiSoundFont(&reason).empty(), reason);
    BounceRig rig(services, seq);
    ASSERT_EQ(S_OK, rig.played.added);
    GraphSource& source = rig.source;
    Pacer pacer;
    source.clock = &pacer.now;
    source.pullMs = 10;
    OfflineRenderServices renderServices;
    renderServices.source = &source;
    renderServices.pacer = &pacer;
    OfflineRenderJob job;
    job.frames = 3 * kBuffer;
    job.pump = &rig.offline;
    ASSERT_EQ(S_OK, RenderOffline(renderServices, job));
    EXPECT_EQ(S_OK, rig.project.Graph()->Stop());
    EXPECT_EQ(pacer.sleeps, (std::vector<DWORD>{36, 36, 36}));
    EXPECT_EQ(rig.kept.data.size(), size_t(3 * kBuffer) * 2);
}

}  // namespace

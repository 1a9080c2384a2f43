// Soft synths of a project's rack heard through its audio graph: the rack wires each audio synth
// into a node of its own, and a track whose input is the synth's output plays what the synth
// renders into the track's bus and on to the output port.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cmath>
#include <fstream>
#include <memory>
#include <thread>
#include <sstream>

#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/dxframework/graph/DxFilterGraph.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "audio/graph/synth/SynthNodes.h"
#include "audio/graph/synth/SynthOutputs.h"
#include "audio/graph/topology/TopologyManager.h"
#include "audio/streams/AllocatorCallback.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/SynthRack.h"
#include "platform/mm/FluidSynth.h"
#include "seqengine/MidiOutDev.h"
#include "tests/midiplugins/synth/RackFakes.h"
#include "tests/support/CountingAllocator.h"
#include "tests/plugins/SineSynthIds.h"
#include "tests/support/GmReference.h"
#include "tests/support/RegistrySeed.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackGraphRig.h"
#include "tests/audio/synth_graph/PlayingSynth.h"

namespace {

const char* const kGmFile = "/usr/share/games/openttd/baseset/openmsx/coconut_run2.mid";

bool HaveSoundFont() {
    std::string reason;
    return !talvo::mm::FindGeneralMidiSoundFont(&reason).empty();
}

DWORD Packed(const std::vector<BYTE>& m) {
    DWORD message = 0;
    for (size_t i = 0; i < m.size() && i < 3; ++i) message |= DWORD(m[i]) << (8 * i);
    return message;
}

// The output port's frames kept in room made beforehand (keeping allocates nothing), at the
// engine's 32-bit width.
struct KeptPorts final : IEngineOutputPorts {
    explicit KeptPorts(size_t frames) { data.reserve(frames * 2); }
    LONG GetOutputPortCount() override { return 1; }
    HRESULT WriteOutputPort(LONG port, IMediaSample* sample, DWORD channels) override {
        if (port != 0) return E_INVALIDARG;
        if (!sample) {
            Append(nullptr, lastFrames * 2);
            return S_OK;
        }
        BYTE* bytes = nullptr;
        if (channels != 2 || FAILED(sample->GetPointer(&bytes)) || !bytes) return E_FAIL;
        const size_t values = size_t(sample->GetActualDataLength()) / sizeof(float);
        lastFrames = values / 2;
        Append(reinterpret_cast<const float*>(bytes), values);
        return S_OK;
    }
    HRESULT SetOutputPortActive(LONG port, BOOL) override { return port == 0 ? S_OK : E_INVALIDARG; }
    void Append(const float* values, size_t count) {
        if (data.size() + count > data.capacity()) {
            overflow = true;
            return;
        }
        for (size_t i = 0; i < count; ++i) data.push_back(values ? values[i] : 0.0f);
    }
    std::vector<float> data;
    size_t lastFrames = 0;
    bool overflow = false;
};

TEST(SynthNodes, AnAudioSynthGetsANodeWhoseOutputsFollowItsOutputFlags) {
    TALVO_REQUIRE_TOOL(HaveSoundFont(), "no General MIDI SoundFont");
    CSynthNodeServices nodes;
    CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
    ASSERT_EQ(S_OK, racktest::AddBuiltInSynth(rack, u"GM"));
    CDxFilterCapsule* node = nullptr;
    ASSERT_EQ(S_OK, rack.GetAudioNode(0, &node));
    ASSERT_NE(nullptr, node);
    ASSERT_NE(nullptr, node->Graph());
    EXPECT_NE(nullptr, node->SoftSynth());
    DWORD outputs = 0, channels = 0;
    ASSERT_EQ(S_OK, node->GetOutputStreamCount(&outputs));
    EXPECT_EQ(1u, outputs);
    EXPECT_EQ(S_OK, node->GetInputStreamChannels(0, &channels));
    EXPECT_EQ(2u, channels);
    // Inserted with every output off; the flag switches the node's output on and off.
    EXPECT_EQ(S_FALSE, node->IsOutputStreamEnabled(0));
    int id = 0;
    ASSERT_EQ(S_OK, rack.GetOutputId(0, 0, &id));
    EXPECT_EQ(-2, id);
    std::u16string name;
    ASSERT_EQ(S_OK, rack.GetOutputName(-2, &name));
    EXPECT_EQ(u"GM 1 Stereo Out", name);
    CDxFilterCapsule* found = nullptr;
    int ordinal = -1;
    EXPECT_FALSE(rack.FindPlayingOutput(-2, &found, &ordinal));
    ASSERT_EQ(S_OK, rack.SetOutputFlag(0, 0, TRUE));
    EXPECT_EQ(S_OK, node->IsOutputStreamEnabled(0));
    EXPECT_TRUE(rack.FindPlayingOutput(-2, &found, &ordinal));
    EXPECT_FALSE(rack.FindPlayingOutput(-3, &found, &ordinal));
    EXPECT_EQ(node, found);
    EXPECT_EQ(0, ordinal);
    // A disconnected synth plays nothing.
    ASSERT_EQ(S_FALSE, rack.SetSynthConnected(0, FALSE));
    EXPECT_FALSE(rack.FindPlayingOutput(-2, &found, &ordinal));
    ASSERT_EQ(S_OK, rack.SetOutputFlag(0, -1, FALSE));
    EXPECT_EQ(S_FALSE, node->IsOutputStreamEnabled(0));
    // The node goes with its entry (the sanitizer sees what is left).
    EXPECT_EQ(S_OK, rack.RemoveAt(0));
}

// One buffer as the audio source renders it: the synths' pass, then a track's read of an output.
LONG Heard(CSynthOutputs& outputs, LONG id, LONG frames, float* out) {
    outputs.StreamSynths(0, frames, FALSE);
    return outputs.ReadOutput(id, 0, frames, out);
}

// What the rack's synth outputs give a track: nothing for ids that are not synth outputs or for
// an output that is off; the rendered frames otherwise, also while the rack is being changed.
TEST(SynthOutputs, AReadGivesTheSynthsFramesOnlyWhenItPlays) {
    TALVO_REQUIRE_TOOL(HaveSoundFont(), "no General MIDI SoundFont");
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/sine_synth.txt",
                                        {{"SINE_SYNTH", TALVO_SINE_SYNTH}}));
    CSynthNodeServices nodes;
    CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
    ASSERT_EQ(S_OK, racktest::AddBuiltInSynth(rack, u"GM"));
    ASSERT_EQ(S_OK, rack.SetPortEnabled(0, TRUE));
    CSynthOutputs outputs;
    ASSERT_EQ(S_OK, outputs.Init());
    std::vector<float> out(2 * 512, 7.0f);
    EXPECT_EQ(0, Heard(outputs, -2, 512, out.data()));  // no rack yet
    outputs.SetRack(&rack);
    EXPECT_EQ(0, Heard(outputs, -2, 512, out.data()));  // the output is off
    ASSERT_EQ(S_OK, rack.SetOutputFlag(0, 0, TRUE));
    for (LONG input : {-1L, 0L, 3L, -3L}) EXPECT_EQ(0, Heard(outputs, input, 512, out.data())) << input;
    EXPECT_EQ(7.0f, out[0]);
    // A held chord on the organ, heard after the first read.
    rack.GetMidiOutPort(0)->SendShortMsg(0x13C0);  // program 20
    for (BYTE note : {60, 64, 67}) rack.GetMidiOutPort(0)->SendShortMsg(0x7F0090u | DWORD(note) << 8);
    double energy = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(2, Heard(outputs, -2, 512, out.data()));
        for (float f : out) energy += double(f) * f;
    }
    EXPECT_GT(energy, 1.0);
    // While the interface thread changes the rack (here: inserts a second synth), the synth
    // plays on, and the read waits for nothing.
    std::atomic<int> step{0};
    racktest::DuringInsert holder([&] {
        step = 1;
        while (step != 2) std::this_thread::yield();
    });
    ASSERT_EQ(S_OK, rack.Advise(&holder, TRUE));
    std::thread editor([&] { EXPECT_EQ(S_OK, rack.CreateSynth(&kSineSynthClass, u"Sine", nullptr, &AUDIO_SYNTH_KIND,
                                                              0x80000000, TRUE)); });
    while (step != 1) std::this_thread::yield();
    std::fill(out.begin(), out.end(), 7.0f);
    EXPECT_EQ(2, Heard(outputs, -2, 512, out.data()));
    EXPECT_NE(7.0f, out[0]);
    double during = 0;
    for (float f : out) during += double(f) * f;
    EXPECT_GT(during, 0.01);
    step = 2;
    editor.join();
    ASSERT_EQ(S_OK, rack.Advise(&holder, FALSE));
    EXPECT_EQ(2, Heard(outputs, -2, 512, out.data()));
}

// One second of a synth output read as a track reads it, 10 ms at a time, into a WAV file.
bool ReadSecond(CSynthOutputs& outputs, LONG id, const std::string& path, LONG rate = 44100) {
    std::vector<float> all, part(size_t(rate / 100) * 2);
    for (int i = 0; i < 100; ++i) {
        if (Heard(outputs, id, rate / 100, part.data()) != 2) return false;
        all.insert(all.end(), part.begin(), part.end());
    }
    probewav::Wav wav = probewav::FloatWav(all, 2);
    wav.rate = rate;
    return probewav::Write(path, wav);
}

LONG Rate48k() { return 48000; }

// The test sine synth, made by class id from the registry store as an outside synth is: note 69
// sounds at 440 Hz, and its level (its state) is kept across an unload and reload, so it sounds
// as loud again.
TEST(SineSynth, Note69Is440HzAndTheKeptStateSoundsAsLoudAfterAReload) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/sine_synth.txt",
                                        {{"SINE_SYNTH", TALVO_SINE_SYNTH}}));
    CSynthNodeServices nodes;
    CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
    ASSERT_EQ(S_OK, rack.CreateSynth(&kSineSynthClass, u"Sine", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
    ASSERT_EQ(S_OK, rack.SetPortEnabled(0, TRUE));
    ASSERT_EQ(S_OK, rack.SetOutputFlag(0, 0, TRUE));
    std::u16string name;
    ASSERT_EQ(S_OK, rack.GetOutputName(-2, &name));
    EXPECT_EQ(u"Sine 1 Sine Out", name);
    ComPtr<ISineSynthLevel> level;
    ASSERT_EQ(S_OK, rack.GetSynthObject(0)->QueryInterface(IID_ISineSynthLevel, reinterpret_cast<void**>(&level)));
    ASSERT_EQ(S_OK, level->SetLevel(0.8f));
    level = nullptr;
    CSynthOutputs outputs;
    ASSERT_EQ(S_OK, outputs.Init());
    outputs.SetRack(&rack);

    talvotest::TempDir dir;
    rack.GetMidiOutPort(0)->SendShortMsg(0x644590);  // note 69, velocity 100
    ASSERT_TRUE(ReadSecond(outputs, -2, dir.file("before.wav")));
    EXPECT_NEAR(talvotest::SoxFrequency(dir.file("before.wav")), 440.0, 2.0);
    const double before = talvotest::SoxRmsDb(dir.file("before.wav"));
    // 0.8 x 100/127 as a sine's RMS level.
    EXPECT_NEAR(before, 20 * std::log10(0.8 * 100.0 / 127.0 / std::sqrt(2.0)), 0.1);

    ASSERT_EQ(S_OK, rack.UnloadSynth(0));
    EXPECT_TRUE(rack.IsSynthUnloaded(0));
    std::vector<float> part(441 * 2);
    EXPECT_EQ(0, Heard(outputs, -2, 441, part.data()));  // nothing plays while unloaded
    ASSERT_EQ(S_OK, rack.ReloadSynth(0));
    ASSERT_EQ(S_OK, rack.SetSynthConnected(0, TRUE));
    ASSERT_EQ(S_OK, rack.GetSynthObject(0)->QueryInterface(IID_ISineSynthLevel, reinterpret_cast<void**>(&level)));
    EXPECT_EQ(0.8f, level->Level());
    rack.GetMidiOutPort(0)->SendShortMsg(0x644590);
    ASSERT_TRUE(ReadSecond(outputs, -2, dir.file("after.wav")));
    EXPECT_NEAR(talvotest::SoxFrequency(dir.file("after.wav")), 440.0, 2.0);
    EXPECT_NEAR(talvotest::SoxRmsDb(dir.file("after.wav")), before, 0.05);
    outputs.SetRack(nullptr);
}

// A new node takes the engine's rate, and the synths in it render at that rate: the built-in
// synth is made again for it, the sine synth's note 69 is still 440 Hz.
TEST(SynthNodes, ANodeTakesTheEnginesRateAndItsSynthsRenderAtIt) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("sox"), "sox is needed");
    TALVO_REQUIRE_TOOL(HaveSoundFont(), "no General MIDI SoundFont");
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/sine_synth.txt",
                                        {{"SINE_SYNTH", TALVO_SINE_SYNTH}}));
    CSynthNodeServices nodes(nullptr, &Rate48k);
    CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
    ASSERT_EQ(S_OK, racktest::AddBuiltInSynth(rack, u"GM"));
    ASSERT_EQ(S_OK, rack.CreateSynth(&kSineSynthClass, u"Sine", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
    for (int entry : {0, 1}) {
        CDxFilterCapsule* node = nullptr;
        ASSERT_EQ(S_OK, rack.GetAudioNode(entry, &node));
        DWORD rate = 0;
        ASSERT_EQ(S_OK, node->GetSampleRate(&rate));
        EXPECT_EQ(48000u, rate);
        ASSERT_EQ(S_OK, rack.SetPortEnabled(entry, TRUE));
        ASSERT_EQ(S_OK, rack.SetOutputFlag(entry, 0, TRUE));
    }
    ComPtr<ISoftSynthRender> render;
    ASSERT_EQ(S_OK, rack.GetSynthObject(0)->QueryInterface(IID_ISoftSynthRender, reinterpret_cast<void**>(&render)));
    EXPECT_EQ(48000.0, static_cast<CBuiltInSynth*>(render.Get())->SampleRate());
    CSynthOutputs outputs;
    ASSERT_EQ(S_OK, outputs.Init());
    outputs.SetRack(&rack);
    talvotest::TempDir dir;
    rack.GetMidiOutPort(1)->SendShortMsg(0x644590);
    ASSERT_TRUE(ReadSecond(outputs, -3, dir.file("sine.wav"), 48000));
    EXPECT_NEAR(talvotest::SoxFrequency(dir.file("sine.wav")), 440.0, 2.0);
    outputs.SetRack(nullptr);
}

// Two streaming threads hear the synth's output buffer by buffer, one rendering the pass and
// both reading it as two tracks would, while the interface thread switches the output off and
// on, disconnects and connects the synth, and finally lets the rack go: every read is whole or
// nothing, the synth renders once a buffer for both, and all is clean under ThreadSanitizer.
TEST(SynthOutputs, ReadsOnTwoThreadsWhileTheRackChanges) {
    TALVO_REQUIRE_TOOL(HaveSoundFont(), "no General MIDI SoundFont");
    PlayingSynth played;
    ASSERT_EQ(S_OK, played.added);
    CSynthRack& rack = played.rack;
    CSynthOutputs& outputs = played.outputs;
    std::atomic<bool> stop{false};
    std::atomic<long> heard{0}, bad{0}, buffers{0};
    auto read = [&](std::vector<float>& part) {
        const LONG got = outputs.ReadOutput(-2, 0, 256, part.data());
        if (got == 2) ++heard;
        else if (got != 0) ++bad;
    };
    // Each buffer: the pass, then both reads; the next pass only once both have read.
    std::barrier turn(2);
    std::atomic<bool> quit{false};  // A's word for this turn, read by B after the first wait
    std::thread b([&] {
        std::vector<float> part(256 * 2);
        for (;;) {
            turn.arrive_and_wait();  // the pass is done
            if (quit.load()) return;
            read(part);
            turn.arrive_and_wait();  // read
        }
    });
    std::thread a([&] {
        std::vector<float> part(256 * 2);
        for (;;) {
            const bool last = stop.load();
            if (!last) {
                outputs.StreamSynths(0, 256, FALSE);
                ++buffers;
            }
            quit = last;
            turn.arrive_and_wait();
            if (last) return;
            read(part);
            turn.arrive_and_wait();
        }
    });
    for (int i = 0; i < 200; ++i) {
        rack.SetOutputFlag(0, 0, i % 3 != 0);
        rack.SetSynthConnected(0, i % 5 != 0);
        std::this_thread::yield();
    }
    rack.SetOutputFlag(0, 0, TRUE);
    rack.SetSynthConnected(0, TRUE);
    while (heard.load() < 50) std::this_thread::yield();
    outputs.SetRack(nullptr);
    EXPECT_EQ(S_OK, rack.RemoveAt(0));
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(0, bad.load());
    EXPECT_LE(outputs.RenderCount(), buffers.load());
}

// The sine synth's note 69 heard through tracks on its output for one second, 10 ms buffers:
// the RMS level at the output port in dB, and the synth renders per buffer.
struct SineThroughTracks {
    double db = 0;
    double rendersPerBuffer = 0;
};
SineThroughTracks SineThroughTracksOnItsOutput(int tracks) {
    SineThroughTracks result;
    CSynthNodeServices nodes;
    CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
    EXPECT_EQ(S_OK, rack.CreateSynth(&kSineSynthClass, u"Sine", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
    EXPECT_EQ(S_OK, rack.SetPortEnabled(0, TRUE));
    EXPECT_EQ(S_OK, rack.SetOutputFlag(0, 0, TRUE));
    CSynthOutputs outputs;
    EXPECT_EQ(S_OK, outputs.Init());
    outputs.SetRack(&rack);
    {
        KeptPorts ports(size_t(44100) * 2);
        tracktest::Project p(nullptr, &ports, true, nullptr, &outputs);
        std::vector<std::unique_ptr<aud::CAudTrack>> records;
        for (int t = 0; t < tracks; ++t) {
            records.push_back(std::make_unique<aud::CAudTrack>());
            records.back()->SetInput(-2);
            p.AddTrack(records.back().get());
        }
        p.Start();
        p.StopRecordingParams();
        rack.GetMidiOutPort(0)->SendShortMsg(0x644590);  // note 69, velocity 100
        const LONG before = outputs.RenderCount();
        for (int i = 0; i < 100; ++i) EXPECT_EQ(S_OK, p.Cycle(441));
        result.rendersPerBuffer = (outputs.RenderCount() - before) / 100.0;
        EXPECT_EQ(S_OK, p.Graph()->Stop());
        // The left channel after the first buffer.
        double sum = 0;
        size_t n = 0;
        for (size_t i = 2 * 441; i + 1 < ports.data.size(); i += 2, ++n) sum += double(ports.data[i]) * ports.data[i];
        result.db = n ? 10 * std::log10(sum / double(n)) : -999;
    }
    outputs.SetRack(nullptr);
    return result;
}

// Two tracks on one synth output: the synth renders once a buffer and both tracks hear the same
// frames, so the sum is 6.02 dB above one track (a second render would give the second track
// the next frames, a sine 0.4 of a cycle later, and the sum would fall below one track's).
TEST(SynthGraph, ASynthHeardByTwoTracksRendersOnceABufferAndBothHearTheSameFrames) {
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/sine_synth.txt",
                                        {{"SINE_SYNTH", TALVO_SINE_SYNTH}}));
    const SineThroughTracks one = SineThroughTracksOnItsOutput(1);
    const SineThroughTracks two = SineThroughTracksOnItsOutput(2);
    EXPECT_EQ(1.0, one.rendersPerBuffer);
    EXPECT_EQ(1.0, two.rendersPerBuffer);
    EXPECT_GT(one.db, -30.0);
    EXPECT_NEAR(two.db - one.db, 20 * std::log10(2.0), 0.05);
}

// Two sine synths of one rack, both heard and playing note 69, rendered by synth outputs whose
// mix schedule has the workers asked for.
struct ScheduledSines {
    ~ScheduledSines() {
        outputs.SetRack(nullptr);
        outputs.SetScheduler(nullptr);
        schedule.DrainJobs();
    }
    void Start(LONG workers) {
        ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/sine_synth.txt",
                                            {{"SINE_SYNTH", TALVO_SINE_SYNTH}}));
        for (int entry : {0, 1}) {
            ASSERT_EQ(S_OK, rack.CreateSynth(&kSineSynthClass, u"Sine", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
            ASSERT_EQ(S_OK, rack.SetPortEnabled(entry, TRUE));
            ASSERT_EQ(S_OK, rack.SetOutputFlag(entry, 0, TRUE));
        }
        ASSERT_EQ(S_OK, outputs.Init());
        ASSERT_EQ(S_OK, schedule.StartWorkers(workers));
        outputs.SetScheduler(&schedule);
        outputs.SetRack(&rack);
        for (int entry : {0, 1}) rack.GetMidiOutPort(entry)->SendShortMsg(0x644590);
    }
    CSynthNodeServices nodes;
    CSynthRack rack{SynthRackServices{&nodes, nullptr, nullptr}};
    static MixScheduleServices ServicesOf(CSynthOutputs& synths) {
        MixScheduleServices services;
        services.synth = &synths;
        return services;
    }
    CSynthOutputs outputs;
    CMixSchedule schedule{ServicesOf(outputs)};
};

// With a mix schedule each synth renders as a job on its threads: two synths of one rack both
// heard after one pass, each rendered once, and after warm-up the calling thread allocates
// nothing.
TEST(SynthOutputs, SynthsRenderAsJobsOfTheMixSchedule) {
    ScheduledSines sines;
    ASSERT_NO_FATAL_FAILURE(sines.Start(2));
    CSynthOutputs& outputs = sines.outputs;
    std::vector<float> part(2 * 256);
    long allocations = -1;
    for (int pass = 0; pass < 40; ++pass) {
        const bool counting = pass >= 20;
        if (counting) talvotest::CountAllocationsOnThisThread(true);
        const LONG before = outputs.RenderCount();
        ASSERT_EQ(S_OK, outputs.StreamSynths(0, 256, FALSE));
        EXPECT_EQ(2, outputs.RenderCount() - before);
        for (LONG id : {-2L, -3L}) {
            ASSERT_EQ(2, outputs.ReadOutput(id, 0, 256, part.data())) << id;
            if (pass > 2) {
                double energy = 0;
                for (float f : part) energy += double(f) * f;
                EXPECT_GT(energy, 1.0) << id;
            }
        }
        if (counting) {
            talvotest::CountAllocationsOnThisThread(false);
            allocations = talvotest::CountedAllocations();
        }
    }
    EXPECT_EQ(0, allocations);
    // Reads inside the buffer go on where the part before ended; past its end there is silence.
    std::vector<float> whole(2 * 256), tail(2 * 56);
    ASSERT_EQ(S_OK, outputs.StreamSynths(0, 256, FALSE));
    ASSERT_EQ(2, outputs.ReadOutput(-2, 0, 256, whole.data()));
    ASSERT_EQ(2, outputs.ReadOutput(-2, 200, 56, tail.data()));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin() + 400));
    ASSERT_EQ(2, outputs.ReadOutput(-2, 250, 56, tail.data()));
    EXPECT_EQ(0.0f, tail[12]);
    EXPECT_EQ(whole[500], tail[0]);
}

// A pass whose jobs the schedule leaves unrun (its abort flag is up) renders those synths itself,
// so the buffer holds every synth once; run later, the jobs find their pass over and render
// nothing (they would render into a pass long gone, beside the next one).
TEST(SynthOutputs, SynthJobsAnAbortedScheduleLeavesAreRenderedByThePassAlone) {
    ScheduledSines sines;
    ASSERT_NO_FATAL_FAILURE(sines.Start(1));
    CSynthOutputs& outputs = sines.outputs;
    CMixSchedule& schedule = sines.schedule;
    std::vector<float> part(2 * 256);
    ASSERT_EQ(S_OK, outputs.StreamSynths(0, 256, FALSE));  // the synths' first frames
    schedule.SetAbortFlag(TRUE);
    const LONG renders = outputs.RenderCount(), jobs = outputs.JobRenderCount();
    outputs.StreamSynths(0, 256, FALSE);  // the schedule's refusal is the pass's answer
    EXPECT_EQ(2, outputs.RenderCount() - renders);
    EXPECT_EQ(0, outputs.JobRenderCount() - jobs);
    EXPECT_GT(schedule.PendingJobs(), 0);
    for (LONG id : {-2L, -3L}) {
        ASSERT_EQ(2, outputs.ReadOutput(id, 0, 256, part.data())) << id;
        double energy = 0;
        for (float f : part) energy += double(f) * f;
        EXPECT_GT(energy, 1.0) << id;
    }
    schedule.SetAbortFlag(FALSE);
    ASSERT_EQ(S_OK, schedule.HelpUntilIdle());  // the jobs left over run now
    EXPECT_EQ(0, schedule.PendingJobs());
    EXPECT_EQ(2, outputs.RenderCount() - renders);
    EXPECT_EQ(0, outputs.JobRenderCount() - jobs);
    // The next pass renders as jobs again.
    ASSERT_EQ(S_OK, outputs.StreamSynths(0, 256, FALSE));
    EXPECT_EQ(4, outputs.RenderCount() - renders);
    EXPECT_EQ(2, outputs.JobRenderCount() - jobs);
}

// The project graph as a rack's decommit guard finds it: a graph of the test rig, streamed or not.
struct GraphOwner final : ISynthGraphOwner {
    CTopologyManager* manager = nullptr;
    BOOL streaming = FALSE;
    CTopologyManager* CurrentTopology() override { return manager; }
    BOOL IsStreaming(CTopologyManager* m) override { return m == manager && streaming; }
};

// A synth node's allocator asks the project graph before it decommits: the graph hooked at the
// insert, its answers passed on (a streaming graph with a playing source keeps its samples), and
// without a graph the decommit goes on. A node runs from its insertion and when its output is
// switched on, so the first buffer the audio thread pushes starts nothing (and allocates nothing).
TEST(SynthNodes, NodeAllocatorsAskTheProjectGraphAndSwitchedOnNodesRunAtOnce) {
    TALVO_REQUIRE_TOOL(HaveSoundFont(), "no General MIDI SoundFont");
    tracktest::Project p(nullptr);
    ASSERT_NE(nullptr, p.document);
    GraphOwner owner;
    CGraphDecommitGuard guard(&owner);
    EXPECT_EQ(S_OK, guard.OnAllocatorDecommit(nullptr));  // no graph yet
    owner.manager = &p.Graph()->Manager();
    CSynthNodeServices nodes(&guard);
    CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
    ASSERT_EQ(S_OK, racktest::AddBuiltInSynth(rack, u"GM"));
    CDxFilterCapsule* node = nullptr;
    ASSERT_EQ(S_OK, rack.GetAudioNode(0, &node));
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(S_OK, node->GetAllocator(&allocator));
    IAudMemAllocatorCallback* hooked = nullptr;
    EXPECT_EQ(S_OK, GetAllocatorCallback(allocator, &hooked));
    EXPECT_EQ(static_cast<IAudMemAllocatorCallback*>(&guard), hooked);

    EXPECT_EQ(S_OK, guard.OnAllocatorDecommit(nullptr));  // a stopped graph lets it go
    p.Start();
    owner.streaming = TRUE;
    EXPECT_EQ(S_FALSE, guard.OnAllocatorDecommit(nullptr));  // streaming with a playing source
    EXPECT_EQ(S_OK, p.Graph()->Stop());
    owner.streaming = FALSE;

    // Running from its insertion, its outputs all off (a synth no track hears still plays its
    // queue), and on when one is switched on.
    DWORD state = 99;
    ASSERT_EQ(S_OK, node->GetState(&state));
    EXPECT_EQ(DWORD(State_Running), state);
    ASSERT_EQ(S_OK, rack.SetPortEnabled(0, TRUE));
    ASSERT_EQ(S_OK, rack.SetOutputFlag(0, 0, TRUE));
    ASSERT_EQ(S_OK, node->GetState(&state));
    EXPECT_EQ(DWORD(State_Running), state);
    CSynthOutputs outputs;
    ASSERT_EQ(S_OK, outputs.Init());
    outputs.SetRack(&rack);
    std::vector<float> part(2 * 441);
    talvotest::CountAllocationsOnThisThread(true);
    const HRESULT streamed = outputs.StreamSynths(0, 441, FALSE);
    const LONG heard = outputs.ReadOutput(-2, 0, 441, part.data());
    talvotest::CountAllocationsOnThisThread(false);
    EXPECT_EQ(S_OK, streamed);
    EXPECT_EQ(2, heard);
    EXPECT_EQ(0, talvotest::CountedAllocations());
    outputs.SetRack(nullptr);
    allocator->Release();
}

// A General MIDI file played into the synth's port buffer by buffer, as the pump plays it, and
// heard through a track on the synth's output, its bus and the output port, against fluidsynth's
// own render of the file: the same length within 50 ms and the same level within 1 dB. After
// warm-up a buffer allocates nothing on the rendering thread.
TEST(SynthGraph, AGeneralMidiFileThroughATrackOnTheSynthSoundsAsTheLibrarysRender) {
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("fluidsynth") && talvotest::HaveCommand("sox") &&
                           talvotest::HaveCommand("midicsv"),
                       "fluidsynth, sox and midicsv are needed");
    TALVO_REQUIRE_TOOL(std::ifstream(kGmFile).good(), "openttd-openmsx is not installed");
    TALVO_REQUIRE_TOOL(HaveSoundFont(), "no General MIDI SoundFont");
    const std::vector<talvotest::TimedMessage> messages = talvotest::ReadWithMidicsv(kGmFile);
    ASSERT_GT(messages.size(), 500u);

    {
        const WORD mixBits = 32;  // the port keeps 32-bit frames
        PlayingSynth played;
        ASSERT_EQ(S_OK, played.added);
        CSynthRack& rack = played.rack;
        CSynthOutputs& outputs = played.outputs;
        ComPtr<IUnknown> plugIn = rack.GetSynthObject(0);
        ComPtr<ISoftSynthRender> render;
        ASSERT_EQ(S_OK, plugIn->QueryInterface(IID_ISoftSynthRender, reinterpret_cast<void**>(&render)));
        auto* synth = static_cast<CBuiltInSynth*>(render.Get());
        CMidiOutSoftware* port = rack.GetMidiOutPort(0);

        KeptPorts ports(size_t((messages.back().ms / 1000 + 70) * 44100));
        tracktest::Project p(nullptr, &ports, true, nullptr, &outputs);
        ASSERT_NE(nullptr, p.document);
        aud::CAudTrack track;
        track.SetInput(-2);
        p.AddTrack(&track);
        p.Start();
        p.StopRecordingParams();

        const LONG kBuffer = 441;  // 10 ms
        size_t next = 0;
        double ms = 0;
        long allocations = 0;
        long silentBuffers = -1;
        const double lastMs = messages.back().ms;
        while (silentBuffers < 200) {  // two seconds after the last voice
            // The pump's pass: the messages due in this buffer reach the synth's port first.
            while (next < messages.size() && messages[next].ms < ms + 10) port->SendShortMsg(Packed(messages[next++].bytes));
            const bool counting = ms > 3000;
            if (counting) talvotest::CountAllocationsOnThisThread(true);
            ASSERT_EQ(S_OK, p.Cycle(kBuffer));
            if (counting) {
                talvotest::CountAllocationsOnThisThread(false);
                allocations = talvotest::CountedAllocations();
            }
            ms += 10;
            if (silentBuffers >= 0) ++silentBuffers;
            else if (ms > lastMs && synth->ActiveVoices() == 0) silentBuffers = 0;
            ASSERT_LT(ms, lastMs + 60000) << "the voices never fell silent";
        }
        EXPECT_EQ(0, allocations) << mixBits;
        EXPECT_EQ(S_OK, p.Graph()->Stop());

        ASSERT_FALSE(ports.overflow);
        const std::vector<float>& heard = ports.data;
        ASSERT_GT(heard.size(), size_t(44100) * 2);
        talvotest::TempDir dir;
        const std::string ours = dir.file("graph.wav");
        probewav::Wav wav = probewav::FloatWav(heard, 2);
        wav.rate = 44100;
        ASSERT_TRUE(probewav::Write(ours, wav));
        const talvo::mm::FluidSynthSettings defaults;
        const std::string reference = dir.file("ref.wav");
        ASSERT_TRUE(talvotest::FluidsynthRender(synth->SoundFont(), kGmFile, reference, defaults.gain,
                                                defaults.reverb, defaults.chorus));
        EXPECT_NEAR(talvotest::SoxSeconds(ours), talvotest::SoxSeconds(reference), 0.050) << mixBits;
        EXPECT_NEAR(talvotest::SoxRmsDb(ours), talvotest::SoxRmsDb(reference), 1.0) << mixBits;
    }
}

}  // namespace

namespace {

struct RefusingGraph final : CDxFilterGraph {
    HRESULT Init(CDxFilterCapsule*) override { return E_ACCESSDENIED; }
};

struct CapsuleWithRefusingGraph final : CDxFilterCapsule {
    CDxFilterGraph* NewFilterGraph() override { return new RefusingGraph; }
};

}  // namespace

TEST(SynthNodes, ANodeWithAWholeGraphIsTakenAgainAndOneWithAFailedGraphNever) {
    CSynthNodeServices nodes;
    CDxFilterCapsule whole;
    EXPECT_EQ(S_OK, nodes.CreateGraph(&whole));
    EXPECT_EQ(S_FALSE, nodes.CreateGraph(&whole)) << "a re-bound node keeps its graph";
    CapsuleWithRefusingGraph broken;
    EXPECT_EQ(E_ACCESSDENIED, nodes.CreateGraph(&broken));
    EXPECT_EQ(E_ACCESSDENIED, nodes.CreateGraph(&broken)) << "the half-built graph is never run";
    SetLastEngineErrorWord(S_OK);
}

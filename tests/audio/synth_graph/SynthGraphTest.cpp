// Soft synths of a project's rack heard through its audio graph: the rack wires each audio synth
// into a node of its own, and a track whose input is the synth's output plays what the synth
// renders into the track's bus and on to the output port.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <sstream>

#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/engine/Silence.h"
#include "audio/graph/synth/SynthNodes.h"
#include "audio/graph/synth/SynthOutputs.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/SynthRack.h"
#include "platform/mm/FluidSynth.h"
#include "seqengine/MidiOutDev.h"
#include "tests/midiplugins/synth/RackFakes.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/GmReference.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackGraphRig.h"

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
    ASSERT_TRUE(rack.TryLockForRender());
    EXPECT_FALSE(rack.FindPlayingOutput(-2, &found, &ordinal));
    rack.UnlockForRender();
    ASSERT_EQ(S_OK, rack.SetOutputFlag(0, 0, TRUE));
    EXPECT_EQ(S_OK, node->IsOutputStreamEnabled(0));
    ASSERT_TRUE(rack.TryLockForRender());
    EXPECT_TRUE(rack.FindPlayingOutput(-2, &found, &ordinal));
    EXPECT_FALSE(rack.FindPlayingOutput(-3, &found, &ordinal));
    rack.UnlockForRender();
    EXPECT_EQ(node, found);
    EXPECT_EQ(0, ordinal);
    // A disconnected synth plays nothing.
    ASSERT_EQ(S_FALSE, rack.SetSynthConnected(0, FALSE));
    ASSERT_TRUE(rack.TryLockForRender());
    EXPECT_FALSE(rack.FindPlayingOutput(-2, &found, &ordinal));
    rack.UnlockForRender();
    ASSERT_EQ(S_OK, rack.SetOutputFlag(0, -1, FALSE));
    EXPECT_EQ(S_FALSE, node->IsOutputStreamEnabled(0));
    // The node goes with its entry (the sanitizer sees what is left).
    EXPECT_EQ(S_OK, rack.RemoveAt(0));
}

// What the rack's synth outputs give a track: nothing for ids that are not synth outputs, for a
// rack being changed, or for an output that is off; the rendered frames otherwise.
TEST(SynthOutputs, AReadGivesTheSynthsFramesOnlyWhenItPlays) {
    TALVO_REQUIRE_TOOL(HaveSoundFont(), "no General MIDI SoundFont");
    CSynthNodeServices nodes;
    CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
    ASSERT_EQ(S_OK, racktest::AddBuiltInSynth(rack, u"GM"));
    ASSERT_EQ(S_OK, rack.SetPortEnabled(0, TRUE));
    CSynthOutputs outputs;
    ASSERT_EQ(S_OK, outputs.Init());
    std::vector<float> out(2 * 512, 7.0f);
    EXPECT_EQ(0, outputs.ReadInput(-2, 512, out.data()));  // no rack yet
    outputs.SetRack(&rack);
    EXPECT_EQ(0, outputs.ReadInput(-2, 512, out.data()));  // the output is off
    ASSERT_EQ(S_OK, rack.SetOutputFlag(0, 0, TRUE));
    for (LONG input : {-1L, 0L, 3L, -3L}) EXPECT_EQ(0, outputs.ReadInput(input, 512, out.data())) << input;
    EXPECT_EQ(7.0f, out[0]);
    // A held chord on the organ, heard after the first read.
    rack.GetMidiOutPort(0)->SendShortMsg(0x13C0);  // program 20
    for (BYTE note : {60, 64, 67}) rack.GetMidiOutPort(0)->SendShortMsg(0x7F0090u | DWORD(note) << 8);
    double energy = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(2, outputs.ReadInput(-2, 512, out.data()));
        for (float f : out) energy += double(f) * f;
    }
    EXPECT_GT(energy, 1.0);
    // While the interface thread changes the rack, a read gives nothing and waits for nothing.
    std::atomic<int> step{0};
    std::thread editor([&] {
        EXPECT_TRUE(rack.TryLockForRender());
        step = 1;
        while (step != 2) std::this_thread::yield();
        rack.UnlockForRender();
    });
    while (step != 1) std::this_thread::yield();
    std::fill(out.begin(), out.end(), 7.0f);
    EXPECT_EQ(0, outputs.ReadInput(-2, 512, out.data()));
    EXPECT_EQ(7.0f, out[0]);
    step = 2;
    editor.join();
    EXPECT_EQ(2, outputs.ReadInput(-2, 512, out.data()));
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
        CSynthNodeServices nodes;
        CSynthRack rack(SynthRackServices{&nodes, nullptr, nullptr});
        ASSERT_EQ(S_OK, racktest::AddBuiltInSynth(rack, u"GM"));
        ASSERT_EQ(S_OK, rack.SetPortEnabled(0, TRUE));
        ASSERT_EQ(S_OK, rack.SetOutputFlag(0, 0, TRUE));
        CSynthOutputs outputs;
        ASSERT_EQ(S_OK, outputs.Init());
        outputs.SetRack(&rack);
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
        std::ostringstream command;
        command << "fluidsynth -ni -F '" << reference << "' -r 44100 -g " << defaults.gain << " -R "
                << (defaults.reverb ? 1 : 0) << " -C " << (defaults.chorus ? 1 : 0) << " '" << synth->SoundFont()
                << "' '" << kGmFile << "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.str().c_str()), 0);
        EXPECT_NEAR(talvotest::SoxSeconds(ours), talvotest::SoxSeconds(reference), 0.050) << mixBits;
        EXPECT_NEAR(talvotest::SoxRmsDb(ours), talvotest::SoxRmsDb(reference), 1.0) << mixBits;
        outputs.SetRack(nullptr);
    }
}

}  // namespace

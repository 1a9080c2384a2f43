// A synth's state never loads while an audio pass renders it, and no node is rendered by two
// racks' passes at once. The sine synth counts the loads that met a render and the renders that
// met another, and keeps plain memory both touch, so these also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/graph/synth/SynthNodes.h"
#include "audio/graph/synth/SynthOutputs.h"
#include "foundation/persist/PersistArchive.h"
#include "midiplugins/synth/SynthRack.h"
#include "platform/com/Stream.h"
#include "seqengine/MidiOutDev.h"
#include "tests/plugins/SineSynthIds.h"
#include "tests/support/RegistrySeed.h"

namespace {

constexpr LONG kLoadFrames = 256;

bool SeedSineForLoads() {
    return talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/sine_synth.txt",
                                   {{"SINE_SYNTH", TALVO_SINE_SYNTH}});
}

HRESULT AddHeardSine(CSynthRack& rack, int index) {
    HRESULT hr = rack.CreateSynth(&kSineSynthClass, u"Sine", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE);
    if (hr == S_OK) hr = rack.SetPortEnabled(index, TRUE);
    if (hr == S_OK) hr = rack.SetOutputFlag(index, 0, TRUE);
    if (hr == S_OK) rack.GetMidiOutPort(index)->SendShortMsg(0x644590);  // note 69, velocity 100
    return hr;
}

template <class Face>
ComPtr<Face> FaceOf(CSynthRack& rack, int index, REFIID iid) {
    ComPtr<IUnknown> plugIn = rack.GetSynthObject(index);
    ComPtr<Face> face;
    if (plugIn) plugIn->QueryInterface(iid, reinterpret_cast<void**>(&face));
    return face;
}

// A rack heard through its own synth outputs, rendered buffer after buffer on a thread of its
// own until stopped.
struct StreamedRack {
    StreamedRack() {
        ready = outputs.Init();
        if (ready == S_OK) outputs.SetRack(&rack);
    }
    ~StreamedRack() {
        Stop();
        outputs.SetRack(nullptr);
    }
    void Start() {
        thread = std::thread([this] {
            LONGLONG position = 0;
            std::vector<float> part(2 * kLoadFrames);
            while (!stop.load()) {
                outputs.StreamSynths(position, kLoadFrames, FALSE);
                if (outputs.ReadOutput(-2, 0, kLoadFrames, part.data()) == 2) ++heard;
                position += kLoadFrames;
                ++passes;
            }
        });
    }
    void Stop() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    // Waits (a second at most) until the synth at index has rendered, so an edit meets it playing.
    bool WaitForRender(int index) {
        ComPtr<ISineSynthOverlaps> seen = FaceOf<ISineSynthOverlaps>(rack, index, IID_ISineSynthOverlaps);
        for (int i = 0; seen && i < 1000 && seen->Renders() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return seen && seen->Renders() > 0;
    }
    CSynthNodeServices nodes;
    CSynthRack rack{SynthRackServices{&nodes, nullptr, nullptr}};
    CSynthOutputs outputs;
    HRESULT ready = E_FAIL;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<long> passes{0}, heard{0};
};

// Whether done() holds within ten seconds.
template <class F>
bool Within10s(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done())
        if (std::chrono::steady_clock::now() > until) return false;
        else std::this_thread::yield();
    return true;
}

// The rack's topology records alone, as a project saves them and reads them back.
HRESULT SaveRecords(CSynthRack& rack, std::vector<BYTE>* bytes) {
    ComPtr<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    {
        CPersistArchive archive(stream.Get(), TRUE, FALSE);
        if (FAILED(hr = rack.SerializeTopology(&archive))) return hr;
    }
    ULARGE_INTEGER end{};
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end);
    bytes->resize(size_t(end.QuadPart));
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    return stream->Read(bytes->data(), ULONG(bytes->size()), &got);
}

HRESULT LoadRecords(CSynthRack& rack, const std::vector<BYTE>& bytes) {
    ComPtr<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    {
        CPersistArchive archive(stream.Get(), FALSE, FALSE);
        if (FAILED(hr = rack.SerializeTopology(&archive))) return hr;
    }
    return rack.AfterLoad();
}

// While a rack plays, synths are copied and cloned into it from another rack, and a synth that
// refused its saved state is asked to reload it, round after round: each copy and clone plays
// with the state it was given, and no load met a render.
TEST(SynthStateLoads, CopiesClonesAndReloadsIntoAPlayingRackNeverLoadWhileItRenders) {
    ASSERT_TRUE(SeedSineForLoads());
    StreamedRack playing;
    ASSERT_EQ(S_OK, playing.ready);
    ASSERT_EQ(S_OK, AddHeardSine(playing.rack, 0));

    CSynthNodeServices sourceNodes;
    CSynthRack source(SynthRackServices{&sourceNodes, nullptr, nullptr});
    ASSERT_EQ(S_OK, source.CreateSynth(&kSineSynthClass, u"Sine", nullptr, &AUDIO_SYNTH_KIND, 0x80000000, TRUE));
    ASSERT_EQ(S_OK, source.SetOutputFlag(0, 0, TRUE));
    ASSERT_EQ(S_OK, FaceOf<ISineSynthLevel>(source, 0, IID_ISineSynthLevel)->SetLevel(0.25f));

    // A rack read from records whose state the synth refuses (a level above 1): the synth plays
    // with its own state and the record's bytes stay kept.
    std::vector<BYTE> records;
    ASSERT_EQ(S_OK, SaveRecords(source, &records));
    const BYTE mark[4] = {'S', 'I', 'N', 'E'};
    auto at = std::search(records.begin(), records.end(), mark, mark + 4);
    ASSERT_NE(at, records.end());
    const float tooLoud = 2.0f;
    std::memcpy(&*(at + 4), &tooLoud, 4);
    StreamedRack refused;
    ASSERT_EQ(S_OK, refused.ready);
    EXPECT_TRUE(FAILED(LoadRecords(refused.rack, records)));
    ASSERT_TRUE(refused.rack.GetSynthObject(0));
    ASSERT_TRUE(refused.rack.GetAttributes(0)->hasKeptState);
    ASSERT_EQ(S_OK, refused.rack.SetSynthConnected(0, TRUE));
    ASSERT_EQ(S_OK, refused.rack.SetOutputFlag(0, 0, TRUE));
    refused.rack.GetMidiOutPort(0)->SendShortMsg(0x644590);

    playing.Start();
    refused.Start();
    ASSERT_TRUE(playing.WaitForRender(0));
    ASSERT_TRUE(refused.WaitForRender(0));
    std::vector<ComPtr<ISineSynthOverlaps>> synths{FaceOf<ISineSynthOverlaps>(playing.rack, 0, IID_ISineSynthOverlaps),
                                                   FaceOf<ISineSynthOverlaps>(refused.rack, 0, IID_ISineSynthOverlaps)};
    ComPtr<IUnknown> original = source.GetSynthObject(0);
    for (int round = 0; round < 20; ++round) {
        const bool clone = round % 2 == 1;
        if (clone) {
            ASSERT_EQ(S_OK, source.CloneInto(&playing.rack));
        } else {
            ASSERT_EQ(S_OK, source.CopySynthTo(&playing.rack, 0));
        }
        int count = 0;
        playing.rack.GetSynthCount(&count);
        ASSERT_EQ(2, count);
        ComPtr<IUnknown> made = playing.rack.GetSynthObject(1);
        ASSERT_TRUE(made);
        EXPECT_NE(made.Get(), original.Get()) << "a clone plays a synth of its own";
        EXPECT_FLOAT_EQ(0.25f, FaceOf<ISineSynthLevel>(playing.rack, 1, IID_ISineSynthLevel)->Level()) << round;
        synths.push_back(FaceOf<ISineSynthOverlaps>(playing.rack, 1, IID_ISineSynthOverlaps));
        // A clone keeps the original's output switched on; a copy is made with its outputs off.
        EXPECT_EQ(clone ? S_OK : S_FALSE, playing.rack.TestOutputFlag(1, 0));
        ASSERT_EQ(S_OK, playing.rack.SetOutputFlag(1, 0, TRUE));
        EXPECT_TRUE(playing.WaitForRender(1)) << round;
        EXPECT_TRUE(FAILED(refused.rack.ReloadSynth(0)));
        ASSERT_EQ(S_OK, playing.rack.RemoveAt(1));
    }
    playing.Stop();
    refused.Stop();

    EXPECT_GT(playing.heard.load(), 100);
    EXPECT_GT(refused.heard.load(), 100);
    LONG loads = 0, overlaps = 0;
    for (const auto& synth : synths) {
        ASSERT_TRUE(synth);
        loads += synth->Loads();
        overlaps += synth->Overlaps();
    }
    EXPECT_GE(loads, 20 + 20);  // a load for every copy and clone, a refused one for every reload
    EXPECT_EQ(0, overlaps);
}

// A clone of a rack plays its synths on nodes of its own: both racks stream on two threads at
// once, each hears the sine, no render meets another, and the clone plays on once the rack it
// came from is gone.
TEST(SynthStateLoads, AClonedRackPlaysItsOwnNodesBesideTheOriginal) {
    ASSERT_TRUE(SeedSineForLoads());
    auto first = std::make_unique<StreamedRack>();
    StreamedRack second;
    ASSERT_EQ(S_OK, first->ready);
    ASSERT_EQ(S_OK, second.ready);
    ASSERT_EQ(S_OK, AddHeardSine(first->rack, 0));
    ASSERT_EQ(S_OK, FaceOf<ISineSynthLevel>(first->rack, 0, IID_ISineSynthLevel)->SetLevel(0.75f));
    ASSERT_EQ(S_OK, first->rack.CloneInto(&second.rack));
    second.rack.GetMidiOutPort(0)->SendShortMsg(0x644590);

    CDxFilterCapsule *a = nullptr, *b = nullptr;
    ASSERT_EQ(S_OK, first->rack.GetAudioNode(0, &a));
    ASSERT_EQ(S_OK, second.rack.GetAudioNode(0, &b));
    EXPECT_NE(a, b);
    EXPECT_NE(first->rack.GetSynthObject(0).Get(), second.rack.GetSynthObject(0).Get());
    EXPECT_EQ(*first->rack.GetSynthId(0), *second.rack.GetSynthId(0));
    EXPECT_EQ(first->rack.GetPortName(0), second.rack.GetPortName(0));
    EXPECT_EQ(S_OK, second.rack.TestOutputFlag(0, 0)) << "the output flags come along";
    EXPECT_EQ(S_OK, second.rack.IsPortEnabled(0));
    EXPECT_FLOAT_EQ(0.75f, FaceOf<ISineSynthLevel>(second.rack, 0, IID_ISineSynthLevel)->Level());
    CDxFilterCapsule* found = nullptr;
    int ordinal = -1;
    EXPECT_TRUE(second.rack.FindPlayingOutput(-2, &found, &ordinal));
    EXPECT_EQ(found, b);

    ComPtr<ISineSynthOverlaps> one = FaceOf<ISineSynthOverlaps>(first->rack, 0, IID_ISineSynthOverlaps);
    ComPtr<ISineSynthOverlaps> two = FaceOf<ISineSynthOverlaps>(second.rack, 0, IID_ISineSynthOverlaps);
    ASSERT_TRUE(one && two);
    first->Start();
    second.Start();
    ASSERT_TRUE(Within10s([&] { return first->heard.load() >= 300 && second.heard.load() >= 300; }));
    first.reset();  // the original rack goes while the clone plays
    const long before = second.heard.load();
    EXPECT_TRUE(Within10s([&] { return second.heard.load() >= before + 100; }));
    second.Stop();
    EXPECT_EQ(0, one->Overlaps());
    EXPECT_EQ(0, two->Overlaps());
    EXPECT_GE(two->Renders(), 400);
}

}  // namespace

// Bus delay compensation end to end: two tracks carry the same impulses, one through a bus whose
// effects bin lags a number of frames that is no whole number of buffers, the other through a bus
// without; both meet on a third bus. What reaches the port, read back by sox as text, holds each
// impulse once at double height, aligned to the frame; after the plug-in is bypassed the queued
// delay is given back and the next impulses stay aligned.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/engine/SampleInterfaces.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/TrackGraphRig.h"
#include "tests/support/TrackSox.h"

namespace {

using topotest::MainOutputId;
using topotest::NewRoutedBus;
using tracktest::Project;

constexpr LONG kBuffer = 441;
// 24 frames short of two buffers: rounded up to buffers, the two paths would meet 24 frames
// apart. Compensated, one buffer is queued silence and 417 frames go through a delay line.
constexpr LONG kLatency = 2 * kBuffer - 24;

// A bin whose plug-in holds its audio back by its latency in frames, handing out one buffer for
// each it takes.
class LagNode final : public CAudioProcessor {
public:
    HRESULT ProcessInput(LONG, IMediaSample* sample) override {
        if (!sample) return E_POINTER;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        const LONG n = sample->GetActualDataLength();
        if (!ring.empty())
            for (LONG i = 0; i < n; ++i) {
                std::swap(p[i], ring[at]);
                at = (at + 1) % ring.size();
            }
        if (held) held->Release();
        held = sample;
        sample->AddRef();
        return S_OK;
    }
    HRESULT ProcessOutput(LONG, IMediaSample** out) override {
        if (!out) return E_POINTER;
        *out = held;
        held = nullptr;
        return *out ? S_OK : S_FALSE;
    }
    ~LagNode() override {
        if (held) held->Release();
    }
    std::vector<BYTE> ring;
    size_t at = 0;
    IMediaSample* held = nullptr;
};

class LagBin final : public bustest::StandInBin {
public:
    IAudioProcessor* Processor() override { return &node; }
    IPersistStreamInit* GetPersistObject() override { return node.GetPersistObject(); }
    LONG GetPlugInCount() override { return latency ? 1 : 0; }
    HRESULT GetPlugInLatency(DWORD* frames) override {
        *frames = latency;
        return S_OK;
    }
    // A plug-in of `frames` latency lags its audio by that many frames; 0 bypasses it.
    void SetLatency(DWORD frames) {
        latency = frames;
        node.ring.assign(size_t(frames) * 2 * MixSampleBytes(nullptr), 0);
        node.at = 0;
    }
    LagNode node;
    DWORD latency = 0;
};

class LagBins final : public IBusEffectsBinFactory {
public:
    HRESULT CreateEffectsBin(void*, IBusEffectsBin** bin) override {
        made.push_back(new LagBin());
        made.back()->node.SetName(u"bin");
        *bin = made.back();
        return S_OK;
    }
    std::vector<LagBin*> made;  // owned by their buses
};

// The frames whose left sample is not silent, with that sample.
std::vector<std::pair<long, double>> Impulses(const std::string& wav) { return tracktest::AudibleFrames(wav, 1e-6); }

struct BusDelaySox : ::testing::Test {
    talvotest::TempDir dir;
    void SetUp() override { TALVO_REQUIRE_COMMAND("sox"); }

    // Impulses at frames 10000 and 30000 on both tracks; the plug-in of kLatency frames bypassed at
    // frame bypassAt (-1: never); compensate: the buses' delays are matched. The port's output.
    std::string Render(bool compensate, LONG bypassAt) {
        std::vector<float> impulses(size_t(40000) * 2, 0.0f);
        for (size_t at : {size_t(10000), size_t(30000)}) impulses[at * 2] = impulses[at * 2 + 1] = 0.25f;
        const std::string in = dir.file("impulses.wav");
        EXPECT_TRUE(tracktest::WriteStereoWav(in, impulses));
        tracktest::ClipFiles files(dir.file("cache"));
        aud::CAudTrack first, second;
        first.PlaceClip(0, files.Clip(in, 0, 40000), nullptr, nullptr, FALSE);
        second.PlaceClip(0, files.Clip(in, 0, 40000), nullptr, nullptr, FALSE);
        LagBins bins;
        Project p(nullptr, nullptr, true, nullptr, nullptr, &bins);
        EXPECT_NE(nullptr, p.document);
        if (!p.document) return {};
        const LONG t1 = p.AddTrack(&first), t2 = p.AddTrack(&second);
        CTopologyManager& m = p.Graph()->Manager();
        const LONG a = NewRoutedBus(m), c = NewRoutedBus(m), d = NewRoutedBus(m);
        EXPECT_EQ(S_OK, RouteStripOutput(&m, a, MainOutputId(m, a), d, nullptr));
        EXPECT_EQ(S_OK, RouteStripOutput(&m, c, MainOutputId(m, c), d, nullptr));
        EXPECT_EQ(S_OK, RouteStripOutput(&m, t1, MainOutputId(m, t1), a, nullptr));
        EXPECT_EQ(S_OK, RouteStripOutput(&m, t2, MainOutputId(m, t2), c, nullptr));
        LagBin* lagging = static_cast<LagBin*>(m.BusObject(a)->GetBusEffectsBin());
        // Lagging before the start, the start matches the paths; from after it, nothing tells the
        // graph (the stand-in's lag changes outside an edit).
        if (compensate) lagging->SetLatency(kLatency);
        p.Start();
        if (!compensate) lagging->SetLatency(kLatency);
        if (compensate) {
            // A second run queues nothing more: the impulses below would part.
            EXPECT_EQ(S_OK, m.UpdateBusDelayCompensation());
            EXPECT_EQ(DWORD(kLatency), m.BusLatencies().at(d));
        }
        const LONG total = 40000 / kBuffer * kBuffer;
        for (LONG done = 0; done < total; done += kBuffer) {
            if (done == bypassAt) {
                lagging->SetLatency(0);
                if (compensate) {
                    EXPECT_EQ(S_OK, m.UpdateBusDelayCompensation());
                }
            }
            EXPECT_EQ(S_OK, p.Cycle(kBuffer));
        }
        {
            // Nothing is owed any more on D's input from C.
            LONG peer = -1, stream = -1, position = -1;
            m.GetConnection(c, MainOutputId(m, c), &peer, &stream);
            m.BusObject(d)->GetInputStreamIndex(stream, &position);
            EXPECT_EQ(0u, m.BusObject(d)->Mixer()->InputPin(position)->OwedDropFrames());
        }
        EXPECT_EQ(S_OK, p.Graph()->Stop());
        {
            CAudioSource::EditGuard guard(p.Source()->Source());
            first.RemoveAllClips();
            second.RemoveAllClips();
        }
        const std::string out = dir.file(compensate ? "compensated.wav" : "plain.wav");
        EXPECT_TRUE(tracktest::WriteStereoWav(out, p.rig.outputs.ports[0].data));
        return out;
    }
};

TEST_F(BusDelaySox, BothPathsMeetInOneImpulseOfDoubleHeightAndStayAlignedAfterABypass) {
    // Without compensation: each impulse twice, the bin's path its latency late.
    const auto plain = Impulses(Render(false, -1));
    ASSERT_EQ(4u, plain.size());
    EXPECT_EQ(10000, plain[0].first);
    EXPECT_EQ(10000 + kLatency, plain[1].first);
    const double single = plain[0].second;
    EXPECT_GT(single, 0.0);
    EXPECT_EQ(single, plain[1].second);

    // Compensated, the plug-in bypassed between the impulses (at a buffer boundary): before it
    // both paths are the plug-in's latency late, to the frame; after it neither is.
    const LONG bypassAt = 20000 / kBuffer * kBuffer;
    const auto aligned = Impulses(Render(true, bypassAt));
    ASSERT_EQ(2u, aligned.size());
    EXPECT_EQ(10000 + kLatency, aligned[0].first);
    EXPECT_EQ(30000, aligned[1].first);
    EXPECT_DOUBLE_EQ(2 * single, aligned[0].second);
    EXPECT_DOUBLE_EQ(2 * single, aligned[1].second);
}

}  // namespace

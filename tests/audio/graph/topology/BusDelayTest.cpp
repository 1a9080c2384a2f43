// Bus delay compensation: each bus's latency from the renderer up, and silence queued on the
// inputs of a bus that meet later paths.
#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/SampleInterfaces.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/topology/BusRouting.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"

namespace topotest {
namespace {

// The input of `into` that `from`'s main output feeds, and the frames queued on its mixer pin.
DWORD QueuedFramesFrom(CTopologyManager& m, LONG from, LONG into) {
    LONG peer = -1, stream = -1;
    if (m.GetConnection(from, MainOutputId(m, from), &peer, &stream) != S_OK || peer != into) return ~0u;
    LONG position = -1;
    m.BusObject(into)->GetInputStreamIndex(stream, &position);
    DWORD frames = 0;
    m.BusObject(into)->Mixer()->InputPin(position)->GetQueuedFrames(&frames);
    return frames;
}

// Every queued sample's bytes and whether each plays as silence without having been written.
void QueuedSampleBytes(CMixerInput* pin, LONG* bytes, bool* allDeferred) {
    *bytes = 0;
    *allDeferred = true;
    const LONG n = pin->QueueCount();
    std::vector<IMediaSample*> kept;
    for (LONG i = 0; i < n; ++i) {
        IMediaSample* s = pin->Peek();
        s->AddRef();
        kept.push_back(s);
        *bytes += s->GetActualDataLength();
        IDeferZeroFill* defer = nullptr;
        if (FAILED(s->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) || !defer->IsZeroFillPending())
            *allDeferred = false;
        if (defer) defer->Release();
        pin->Pop();
    }
    for (IMediaSample* s : kept) {
        pin->Deliver(s);
        s->Release();
    }
}

struct DelayGraph {
    DelayGraph() {
        rig.document.bufferFrames = 256;
        rig.document.maxBufferFrames = 256;
        m = rig.Make();
        a = NewRoutedBus(*m);
        c = NewRoutedBus(*m);
        d = NewRoutedBus(*m);
        RouteStripOutput(m.get(), a, MainOutputId(*m, a), d, nullptr);
        RouteStripOutput(m.get(), c, MainOutputId(*m, c), d, nullptr);
        // A track fed by the audio source plays into A.
        track = NewBus(*m, 1, 1);
        const LONG stream = rig.LastSource()->AddTrack(track);
        m->Connect(rig.LastSource()->GetNodeId(), stream, track, m->BusObject(track)->Inputs()[0].streamId);
        RouteStripOutput(m.get(), track, MainOutputId(*m, track), a, nullptr);
        for (LONG bus : {a, c, d, track})
            for (size_t i = 0; i < m->BusObject(bus)->Inputs().size(); ++i) m->EnableNodeInput(bus, LONG(i), TRUE);
        Bin(a)->latency = 100;
    }
    bustest::PassBin* Bin(LONG bus) { return static_cast<bustest::PassBin*>(m->BusObject(bus)->GetBusEffectsBin()); }
    Rig rig;
    std::unique_ptr<CTopologyManager> m;
    LONG a = -1, c = -1, d = -1, track = -1;
};

}  // namespace

// The other path is delayed by the plug-ins' latency to the frame: whole buffers of it as queued
// silence (a mix takes one queued sample per input), the rest in the input's frame delay line.
TEST(BusDelay, APathThroughAPlugInIsMetToTheFrameOnTheOtherPath) {
    DelayGraph g;
    ASSERT_NE(nullptr, g.m);
    CTopologyManager& m = *g.m;
    ASSERT_EQ(S_OK, m.UpdateBusDelayCompensation());  // the audio source counts as latency 0
    const auto& l = m.BusLatencies();
    EXPECT_EQ(100u, l.at(g.a));  // never rounded to buffers
    EXPECT_EQ(0u, l.at(g.c));
    EXPECT_EQ(100u, l.at(g.d));
    EXPECT_EQ(0u, l.at(g.track));
    LONG peer = -1, stream = -1, position = -1;
    m.GetConnection(g.c, MainOutputId(m, g.c), &peer, &stream);
    m.BusObject(g.d)->GetInputStreamIndex(stream, &position);
    CMixerInput* pin = m.BusObject(g.d)->Mixer()->InputPin(position);
    m.GetConnection(g.a, MainOutputId(m, g.a), &peer, &stream);
    LONG fromA = -1;
    m.BusObject(g.d)->GetInputStreamIndex(stream, &fromA);
    CMixerInput* pinA = m.BusObject(g.d)->Mixer()->InputPin(fromA);
    EXPECT_EQ(0u, QueuedFramesFrom(m, g.c, g.d));  // less than a buffer: nothing queued
    EXPECT_EQ(100u, pin->FrameDelay());
    EXPECT_EQ(0u, QueuedFramesFrom(m, g.a, g.d));
    EXPECT_EQ(0u, pinA->FrameDelay());

    // 600 frames = 2 x 256 + 88: two buffers of queued silence in deferred-silence samples of a
    // buffer each, and 88 frames in the line.
    g.Bin(g.a)->latency = 600;
    ASSERT_EQ(S_OK, m.UpdateBusDelayCompensation());
    EXPECT_EQ(600u, m.BusLatencies().at(g.d));
    EXPECT_EQ(512u, QueuedFramesFrom(m, g.c, g.d));
    EXPECT_EQ(88u, pin->FrameDelay());
    EXPECT_EQ(2, pin->QueueCount());
    LONG bytes = 0;
    bool deferred = false;
    QueuedSampleBytes(pin, &bytes, &deferred);
    EXPECT_EQ(LONG(512 * 2 * MixSampleBytes(nullptr)), bytes);
    EXPECT_TRUE(deferred);

    // A second run finds the queue long enough and the line as long as wanted.
    ASSERT_EQ(S_OK, m.UpdateBusDelayCompensation());
    EXPECT_EQ(512u, QueuedFramesFrom(m, g.c, g.d));
    EXPECT_EQ(2, pin->QueueCount());
    EXPECT_EQ(88u, pin->FrameDelay());

    // The plug-in bypassed (no latency): the 512 frames of silence are owed back, and the render
    // thread drops them at the end of its next mix, whole samples only; the line goes.
    g.Bin(g.a)->latency = 0;
    ASSERT_EQ(S_OK, m.UpdateBusDelayCompensation());
    EXPECT_EQ(0u, m.BusLatencies().at(g.d));
    EXPECT_EQ(512u, pin->OwedDropFrames());
    EXPECT_EQ(0u, pin->FrameDelay());
    EXPECT_EQ(2, pin->QueueCount());  // nothing taken from the editing thread
    EXPECT_TRUE(pin->DropOwedFrames());
    EXPECT_EQ(0, pin->QueueCount());
    EXPECT_EQ(0u, pin->OwedDropFrames());
    // A late again by 300 = 256 + 44 frames; then C as late as A: no delay is wanted on either
    // path, the buffer of silence is owed back and neither input keeps a line.
    g.Bin(g.a)->latency = 300;
    ASSERT_EQ(S_OK, m.UpdateBusDelayCompensation());
    EXPECT_EQ(256u, QueuedFramesFrom(m, g.c, g.d));
    EXPECT_EQ(44u, pin->FrameDelay());
    g.Bin(g.c)->latency = 300;  // both paths late alike: no delay wanted on either
    ASSERT_EQ(S_OK, m.UpdateBusDelayCompensation());
    EXPECT_EQ(256u, pin->OwedDropFrames());
    EXPECT_EQ(0u, pin->FrameDelay());
    EXPECT_EQ(0u, pinA->FrameDelay());
    EXPECT_TRUE(pin->DropOwedFrames());
    EXPECT_EQ(0u, QueuedFramesFrom(m, g.c, g.d));
}

// The compensation runs on the editing thread while a cycle is under way: a sample of that cycle
// already queued on the early path is no part of the standing delay, so the silence queued is the
// whole delay all the same.
TEST(BusDelay, ASampleOfTheCycleUnderWayDoesNotShortenTheDelay) {
    DelayGraph g;
    ASSERT_NE(nullptr, g.m);
    CTopologyManager& m = *g.m;
    LONG peer = -1, stream = -1, position = -1;
    m.GetConnection(g.c, MainOutputId(m, g.c), &peer, &stream);
    m.BusObject(g.d)->GetInputStreamIndex(stream, &position);
    CMixerInput* pin = m.BusObject(g.d)->Mixer()->InputPin(position);
    std::vector<float> live(256 * 2, 0.25f);
    IMediaSample* sample = mixtest::MakeFloatSample(g.rig.engine, live.data(), 256, 2);
    ASSERT_NE(nullptr, sample);
    ASSERT_EQ(S_OK, pin->Deliver(sample));
    sample->Release();
    g.Bin(g.a)->latency = 512;
    ASSERT_EQ(S_OK, m.UpdateBusDelayCompensation());
    EXPECT_EQ(256u + 512u, QueuedFramesFrom(m, g.c, g.d));
    EXPECT_EQ(3, pin->QueueCount());
    EXPECT_EQ(512u, pin->m_padFrames.load());
    // Asked again with the sample still there, nothing more is queued.
    ASSERT_EQ(S_OK, m.UpdateBusDelayCompensation());
    EXPECT_EQ(3, pin->QueueCount());
}

// What is owed is dropped in whole samples; what the queue does not hold yet stays owed.
TEST(BusDelay, OwedFramesGoInWholeSamplesAsTheyArrive) {
    DelayGraph g;
    ASSERT_NE(nullptr, g.m);
    CTopologyManager& m = *g.m;
    g.Bin(g.a)->latency = 512;  // 512 frames of silence, two samples, on D's input from C
    ASSERT_EQ(S_OK, m.UpdateBusDelayCompensation());
    LONG peer = -1, stream = -1, position = -1;
    m.GetConnection(g.c, MainOutputId(m, g.c), &peer, &stream);
    m.BusObject(g.d)->GetInputStreamIndex(stream, &position);
    CMixerInput* pin = m.BusObject(g.d)->Mixer()->InputPin(position);
    ASSERT_EQ(2, pin->QueueCount());
    pin->RequestDrop(256);
    EXPECT_FALSE(pin->DropOwedFrames());  // one sample of two: the queue still holds one
    EXPECT_EQ(1, pin->QueueCount());
    pin->RequestDrop(600);
    EXPECT_TRUE(pin->DropOwedFrames());
    EXPECT_EQ(0, pin->QueueCount());
    EXPECT_EQ(344u, pin->OwedDropFrames());  // waits for samples to come
    pin->Flush();
    EXPECT_EQ(0u, pin->OwedDropFrames());
}

TEST(BusDelay, ADisabledInputIsNeitherMeasuredNorPadded) {
    DelayGraph g;
    ASSERT_NE(nullptr, g.m);
    CTopologyManager& m = *g.m;
    LONG peer = -1, stream = -1, position = -1;
    m.GetConnection(g.a, MainOutputId(m, g.a), &peer, &stream);
    m.BusObject(g.d)->GetInputStreamIndex(stream, &position);
    ASSERT_EQ(S_OK, m.EnableNodeInput(g.d, position, FALSE));
    ASSERT_EQ(S_OK, m.UpdateBusDelayCompensation());
    EXPECT_EQ(0u, m.BusLatencies().at(g.d));
    EXPECT_EQ(0u, QueuedFramesFrom(m, g.c, g.d));
    EXPECT_EQ(0u, QueuedFramesFrom(m, g.a, g.d));
}

TEST(BusDelay, AGraphWithoutAHardwareRendererFails) {
    Rig rig;
    rig.document.bufferFrames = 256;
    auto m = rig.Make(0, false);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(E_FAIL, m->UpdateBusDelayCompensation());
}

}  // namespace topotest

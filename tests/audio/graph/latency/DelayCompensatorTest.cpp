// The compensator in front of stand-in plug-ins whose latency and pending output are known: what
// leaves it is the latency's worth of silence or of the plug-in's tail, then the input unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "audio/graph/latency/DelayCompensator.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "tests/audio/graph/mixer/MixerTestSupport.h"

namespace {

constexpr DWORD kMaxFrames = 4096;

// A stereo plug-in that delays its input by a number of frames; its delay line starts out holding
// a tail of `tailByte`. It can be told to hold its output back or to fail.
class DelayPlugin final : public CAudioProcessor {
public:
    DelayPlugin(mixtest::Engine& engine, DWORD frames, BYTE tailByte, DWORD bits = 32)
        : m_engine(engine), m_bits(bits), m_line(size_t(frames) * 2 * ((bits + 7) / 8), tailByte) {
        LONG id = 0;
        AddInputStream(&id);
        AddOutputStream(&id);
    }
    HRESULT GetStreamProperty(LONG, DWORD* bits) override {
        *bits = m_bits;
        return S_OK;
    }
    HRESULT ProcessInput(LONG, IMediaSample* s) override {
        ++inputs;
        BYTE* data = nullptr;
        s->GetPointer(&data);
        m_line.insert(m_line.end(), data, data + s->GetActualDataLength());
        m_pending += size_t(s->GetActualDataLength());
        return S_OK;
    }
    HRESULT ProcessOutput(LONG, IMediaSample** out) override {
        *out = nullptr;
        if (failWith != S_OK) return failWith;
        if (holdBack || m_pending == 0) return S_FALSE;
        IMediaSample* s = nullptr;
        HRESULT hr = m_engine.pool.Take(1, &s);
        if (FAILED(hr)) return hr;
        BYTE* data = nullptr;
        s->GetPointer(&data);
        const size_t n = std::min(m_pending, size_t(s->GetSize()));
        for (size_t i = 0; i < n; ++i) {
            data[i] = m_line.front();
            m_line.pop_front();
        }
        s->SetActualDataLength(LONG(n));
        m_pending -= n;
        *out = s;
        return S_OK;
    }
    HRESULT failWith = S_OK;
    bool holdBack = false;
    int inputs = 0;

private:
    mixtest::Engine& m_engine;
    DWORD m_bits;
    std::deque<BYTE> m_line;
    size_t m_pending = 0;
};

class FixedLatency final : public IPluginLatencyMeter {
public:
    explicit FixedLatency(DWORD frames) : m_frames(frames) {}
    HRESULT MeasurePluginLatency(IAudioProcessor*, DWORD* frames) override {
        ++measured;
        *frames = m_frames;
        return S_OK;
    }
    int measured = 0;

private:
    DWORD m_frames;
};

struct Rig {
    // mixWidth: the engine's (null: 32).
    Rig(DWORD latencyFrames, BYTE tail = 0x5A, DWORD pluginBits = 32, const CMixWidth* mixWidth = nullptr)
        : engine(64, LONG(kMaxFrames) * 16, mixWidth), meter(latencyFrames),
          plugin(engine, latencyFrames, tail, pluginBits),
          node(DelayCompensatorServices{&engine, &meter, kMaxFrames, mixWidth}) {}
    ~Rig() { node.Stop(); }
    mixtest::Engine engine;
    FixedLatency meter;
    DelayPlugin plugin;
    CDelayCompensator node;
};

IMediaSample* Input(mixtest::Engine& engine, LONG bytes, BYTE first) {
    IMediaSample* s = nullptr;
    EXPECT_EQ(engine.pool.Take(1, &s), S_OK);
    BYTE* data = nullptr;
    s->GetPointer(&data);
    for (LONG i = 0; i < bytes; ++i) data[i] = BYTE(first + i);
    s->SetActualDataLength(bytes);
    return s;
}

// Pulls until S_FALSE; every byte handed out goes to the stream.
std::vector<BYTE> Drain(CDelayCompensator& node, std::vector<LONG>* lengths) {
    std::vector<BYTE> bytes;
    for (;;) {
        IMediaSample* out = nullptr;
        HRESULT hr = node.ProcessOutput(0, &out);
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
        if (hr != S_OK) break;
        BYTE* data = nullptr;
        out->GetPointer(&data);
        lengths->push_back(out->GetActualDataLength());
        bytes.insert(bytes.end(), data, data + out->GetActualDataLength());
        out->Release();
    }
    return bytes;
}

}  // namespace

// Silence (exact zeros) or the plug-in's tail, for the whole latency, then the input as queued;
// a latency above one engine buffer comes in full buffers and a last short one. The rig gives
// no engine, so its silence is exact zeros.
TEST(DelayCompensator, DeliversTheLatencyThenTheInput) {
    struct Case {
        DWORD latencyFrames;
        BOOL through;
        std::vector<LONG> delayLengths;
    };
    for (const Case& c : {Case{1250, FALSE, {10000}}, Case{10000, FALSE, {32768, 32768, 14464}},
                          Case{1250, TRUE, {10000}}, Case{10000, TRUE, {32768, 32768, 14464}}, Case{0, FALSE, {}}}) {
        SCOPED_TRACE(c.latencyFrames * 10 + DWORD(c.through));
        Rig rig(c.latencyFrames);
        ASSERT_EQ(rig.node.BindPlugin(&rig.plugin, c.through), S_OK);
        EXPECT_EQ(rig.node.LatencyBytes(), c.latencyFrames * 8);
        for (BYTE first : {BYTE(1), BYTE(101)}) {
            IMediaSample* in = Input(rig.engine, 3000, first);
            ASSERT_EQ(rig.node.ProcessInput(0, in), S_OK);
            in->Release();
        }
        std::vector<LONG> lengths;
        std::vector<BYTE> got = Drain(rig.node, &lengths);
        std::vector<LONG> want = c.delayLengths;
        want.push_back(3000);
        want.push_back(3000);
        EXPECT_EQ(lengths, want);
        const size_t delay = size_t(c.latencyFrames) * 8;
        ASSERT_EQ(got.size(), delay + 6000);
        const BYTE lead = c.through ? 0x5A : 0;
        size_t wrong = 0;
        for (size_t i = 0; i < delay; ++i) wrong += got[i] != lead;
        for (size_t i = 0; i < 6000; ++i) wrong += got[delay + i] != BYTE((i < 3000 ? 1 : 101) + i % 3000);
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(rig.node.RemainingBytes(), 0u);
    }
}

// A plug-in with nothing to deliver, or one that fails, is not reported as a delivered buffer,
// and the latency still owed stays owed.
TEST(DelayCompensator, PassesOnAPlugInThatHasNothingOrFails) {
    Rig rig(1250);
    ASSERT_EQ(rig.node.BindPlugin(&rig.plugin, TRUE), S_OK);
    rig.plugin.holdBack = true;
    IMediaSample* out = reinterpret_cast<IMediaSample*>(8);
    EXPECT_EQ(rig.node.ProcessOutput(0, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(rig.node.RemainingBytes(), 10000u);

    rig.plugin.holdBack = false;
    rig.plugin.failWith = E_ACCESSDENIED;
    SetLastEngineErrorWord(S_OK);
    out = reinterpret_cast<IMediaSample*>(8);
    EXPECT_EQ(rig.node.ProcessOutput(0, &out), E_ACCESSDENIED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_ACCESSDENIED);
    EXPECT_EQ(rig.node.RemainingBytes(), 10000u);

    // Once it delivers again, its held-back output counts against what is owed.
    rig.plugin.failWith = S_OK;
    ASSERT_EQ(rig.node.ProcessOutput(0, &out), S_OK);
    EXPECT_EQ(out->GetActualDataLength(), 10000);
    out->Release();
    EXPECT_EQ(rig.node.RemainingBytes(), 0u);
}

// At 64-bit mixing a 32-bit plug-in gets a delay buffer of half the bytes.
TEST(DelayCompensator, DelayBufferCountsThePlugInsWidth) {
    {
        const CMixWidth width(64);
        Rig rig(20000, 0x33, 32, &width);
        ASSERT_EQ(rig.node.BindPlugin(&rig.plugin, FALSE), S_OK);
        DWORD bits = 0;
        EXPECT_EQ(rig.node.GetStreamProperty(0, &bits), S_OK);
        EXPECT_EQ(bits, 32u);
        EXPECT_EQ(rig.node.LatencyBytes(), 20000u * 8);
        IMediaSample* out = nullptr;
        ASSERT_EQ(rig.node.ProcessOutput(0, &out), S_OK);
        EXPECT_EQ(DWORD(out->GetActualDataLength()), kMaxFrames * 8 * 2 / 2);
        out->Release();
    }
}

TEST(DelayCompensator, RebindingReArmsTheFirstLatency) {
    Rig rig(100);
    ASSERT_EQ(rig.node.BindPlugin(&rig.plugin, FALSE), S_OK);
    std::vector<LONG> lengths;
    Drain(rig.node, &lengths);
    EXPECT_EQ(lengths, std::vector<LONG>{800});
    DelayPlugin other(rig.engine, 7, 0);
    ASSERT_EQ(rig.node.BindPlugin(&other, FALSE), S_OK);
    EXPECT_EQ(rig.meter.measured, 1);
    EXPECT_EQ(rig.node.RemainingBytes(), 800u);
    DWORD count = 0;
    rig.node.GetInputStreamCount(&count);
    EXPECT_EQ(count, 1u);
    rig.node.GetOutputStreamCount(&count);
    EXPECT_EQ(count, 1u);
}

TEST(DelayCompensator, RefusesBadInputAndAnAbsentMeter) {
    Rig rig(10);
    SetLastEngineErrorWord(S_OK);
    IMediaSample* in = Input(rig.engine, 16, 0);
    EXPECT_EQ(rig.node.ProcessInput(1, in), E_INVALIDARG);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_INVALIDARG);
    EXPECT_EQ(rig.node.ProcessInput(0, nullptr), E_POINTER);
    in->Release();
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(rig.node.GetStreamProperty(0, nullptr), E_POINTER);
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);
    void* face = &rig;
    EXPECT_EQ(rig.node.QueryInterface(IID_IUnknown, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);

    CDelayCompensator unmeasured(DelayCompensatorServices{&rig.engine, nullptr, kMaxFrames});
    EXPECT_EQ(unmeasured.BindPlugin(&rig.plugin, TRUE), E_NOTIMPL);
}

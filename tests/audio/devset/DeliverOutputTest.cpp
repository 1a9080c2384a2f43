// The output service writing mixed samples into a device buffer: channel layouts, sample
// packing, silence and partial buffers, checked in the buffer before the device plays it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/support/TestDeviceSet.h"

namespace {

using namespace devsettest;

class DeliverOutput : public ::testing::Test {
protected:
    void Start(LONG bits = 16, LONG packing = 0) {
        f.Open(TwoWaySetup(f.dir.file("out.wav")), true);  // the clock stands still: nothing plays
        f.config.m_bitsPerSample = bits;
        for (DriverEntry& e : f.config.Entries()) e.packingMode = packing;
        f.config.ExchangeAllDriverEntries(TRUE);  // the set reads the entries from AUD.INI
        f.config.m_latencyMsec = 10;
        ASSERT_EQ(set.Initialize(), S_OK) << std::hex << PeekLastEngineErrorWord();
        ASSERT_EQ(set.Prepare(FALSE), S_OK);
        ASSERT_EQ(set.Run(FALSE), S_OK);
        h = set.GetOutputDevice(0)->m_handle;
        std::memset(h->dataPointers[0], 0x7F, size_t(h->bytesPerBuffer));  // old contents
    }
    void TearDown() override {
        f.Close();
        EXPECT_EQ(MixSampleBits(set.MixWidth()), 32);  // the reset's: the next engine starts at floats
    }
    HRESULT Deliver(const std::vector<float>& pcm, LONG channels) {
        sample.data = reinterpret_cast<BYTE*>(const_cast<float*>(pcm.data()));
        sample.size = sample.length = LONG(pcm.size() * sizeof(float));
        return set.DeliverOutput(0, &sample, channels);
    }
    template <typename T>
    T At(LONG buffer, size_t i) {
        T v;
        std::memcpy(&v, h->dataPointers[buffer] + i * sizeof(T), sizeof(T));
        return v;
    }

    DevSetFixture f;
    CWaveDevSet& set = TheWaveDevSet();
    DriverStreamHandle* h = nullptr;
    BufferSample sample;
};

TEST_F(DeliverOutput, MonoMixPlaysOnBothChannelsOfAStereoDevice) {
    Start();
    LONG n = set.m_bufferFrames;
    std::vector<float> mono(static_cast<size_t>(n));
    for (LONG i = 0; i < n; ++i) mono[size_t(i)] = float(i % 200 - 100) / 128.0f;
    ASSERT_EQ(Deliver(mono, 1), S_OK);
    EXPECT_EQ(h->queuedCount, 1);
    EXPECT_EQ(h->bufferWords[0], DWORD(n));
    for (LONG i = 0; i < n; i += 37) {
        int16_t expect = int16_t((i % 200 - 100) * 256);  // x / 128 at full scale 32768
        EXPECT_EQ(At<int16_t>(0, size_t(2 * i)), expect) << i;
        EXPECT_EQ(At<int16_t>(0, size_t(2 * i + 1)), expect) << i;
    }
    EXPECT_EQ(set.m_outputPosition.load(), n);
}

TEST_F(DeliverOutput, TwentyFourBitsInPackingMode4FillTheUpperBytes) {
    Start(24, 4);
    ASSERT_EQ(h->format.Format.nBlockAlign, 8);
    LONG n = set.m_bufferFrames;
    std::vector<float> pcm(size_t(n) * 2);
    pcm[0] = 0.5f;         // 0x400000 in 24 bits
    pcm[1] = -1.0f;        // -0x800000
    pcm[2] = 1.0f;         // clipped to 0x7FFFFF
    pcm[3] = -0.25f / 1024;  // -0x800 / 1024 ... -2048 / 1024 = -2
    ASSERT_EQ(Deliver(pcm, 2), S_OK);
    EXPECT_EQ(At<uint32_t>(0, 0), 0x40000000u);
    EXPECT_EQ(At<uint32_t>(0, 1), 0x80000000u);
    EXPECT_EQ(At<uint32_t>(0, 2), 0x7FFFFF00u);
    EXPECT_EQ(At<int32_t>(0, 3), -2048 * 256);
    EXPECT_EQ(At<uint32_t>(0, 4), 0u);
}

// The set follows the width its engine mixes at: switched to 64 bits while stopped (and only
// then), it sizes its mix buffers for doubles (twice the bytes of floats at 24 bits) and a mix of
// doubles plays as the same values in floats do.
TEST_F(DeliverOutput, ADoubleMixIsSizedAndPlayedAsDoubles) {
    Start(24);
    const LONG floatBytes = set.m_bufferBytes;
    // Not while it runs: its buffers are floats.
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(set.SetMixSampleBits(64), E_UNEXPECTED);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_UNEXPECTED);
    EXPECT_EQ(MixSampleBits(set.MixWidth()), 32);
    ASSERT_EQ(set.Stop(), S_OK);
    ASSERT_EQ(set.SetMixSampleBits(64), S_OK);
    EXPECT_EQ(MixSampleBits(set.MixWidth()), 64);
    ASSERT_EQ(set.Reconfigure(), S_OK) << std::hex << PeekLastEngineErrorWord();
    EXPECT_EQ(set.m_bufferBytes, 2 * floatBytes);
    ASSERT_EQ(set.Prepare(FALSE), S_OK);
    ASSERT_EQ(set.Run(FALSE), S_OK);
    h = set.GetOutputDevice(0)->m_handle;
    std::memset(h->dataPointers[0], 0x7F, size_t(h->bytesPerBuffer));
    ASSERT_EQ(h->format.Format.nBlockAlign, 6);
    const LONG n = set.m_bufferFrames;
    std::vector<double> pcm(size_t(n) * 2);
    pcm[0] = 0.5;      // 0x400000 in 24 bits
    pcm[1] = -1.0;     // -0x800000
    pcm[2] = 1.0;      // clipped to 0x7FFFFF
    pcm[3] = -0.25;    // -0x200000
    sample.data = reinterpret_cast<BYTE*>(pcm.data());
    sample.size = sample.length = LONG(pcm.size() * sizeof(double));
    ASSERT_EQ(set.DeliverOutput(0, &sample, 2), S_OK);
    EXPECT_EQ(h->bufferWords[0], DWORD(n));
    const auto at = [&](size_t i) {
        const BYTE* p = h->dataPointers[0] + i * 3;
        return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    };
    EXPECT_EQ(at(0), 0x400000);
    EXPECT_EQ(at(1), -0x800000);
    EXPECT_EQ(at(2), 0x7FFFFF);
    EXPECT_EQ(at(3), -0x200000);
    EXPECT_EQ(at(4), 0);
    EXPECT_EQ(at(size_t(2 * n - 1)), 0);
}

TEST_F(DeliverOutput, PartialBuffersAreCompletedAndTheRestIsSilence) {
    Start();
    LONG n = set.m_bufferFrames, half = n / 2;
    std::vector<float> pcm(size_t(half) * 2, 0.25f);
    // A half buffer waits for the rest.
    EXPECT_EQ(Deliver(pcm, 2), S_FALSE);
    EXPECT_EQ(h->queuedCount, 0);
    EXPECT_EQ(set.m_pendingOutputFrames[0], half);
    // The source ends: an empty delivery submits the buffer with what it holds, zeros after.
    EXPECT_EQ(Deliver({}, 2), S_OK);
    EXPECT_EQ(h->queuedCount, 1);
    EXPECT_EQ(h->bufferWords[0], DWORD(half));
    EXPECT_EQ(h->headers[0].dwBufferLength, DWORD(half) * 4);
    EXPECT_EQ(set.m_pendingOutputFrames[0], 0);
    EXPECT_EQ(At<int16_t>(0, size_t(2 * half - 1)), 8192);
    for (LONG i = half; i < n; ++i) ASSERT_EQ(At<uint32_t>(0, size_t(i)), 0u) << i;

    // Two halves in a row make one full buffer.
    std::memset(h->dataPointers[1], 0x7F, size_t(h->bytesPerBuffer));
    EXPECT_EQ(Deliver(pcm, 2), S_FALSE);
    std::vector<float> rest(size_t(n - half) * 2, -0.5f);
    EXPECT_EQ(Deliver(rest, 2), S_OK);
    EXPECT_EQ(h->queuedCount, 2);
    EXPECT_EQ(At<int16_t>(1, 0), 8192);
    EXPECT_EQ(At<int16_t>(1, size_t(2 * n - 1)), -16384);
    EXPECT_EQ(h->bufferWords[1], DWORD(n));
    // A second delivery that does not fill the rest: the buffer plays whole, silence after.
    std::memset(h->dataPointers[2], 0x7F, size_t(h->bytesPerBuffer));
    EXPECT_EQ(Deliver(pcm, 2), S_FALSE);
    std::vector<float> some(16, 0.5f);
    EXPECT_EQ(Deliver(some, 2), S_OK);
    EXPECT_EQ(h->bufferWords[2], DWORD(n));
    EXPECT_EQ(At<int16_t>(2, size_t(2 * half)), 16384);
    for (LONG i = half + 8; i < n; ++i) ASSERT_EQ(At<uint32_t>(2, size_t(i)), 0u) << i;

    // Silence writes a whole buffer of zeros; a null sample is dropped.
    std::memset(h->dataPointers[3], 0x7F, size_t(h->bytesPerBuffer));
    EXPECT_EQ(set.DeliverOutput(0, CWaveDevSet::kSilence, 2), S_OK);
    for (LONG i = 0; i < n; ++i) ASSERT_EQ(At<uint32_t>(3, size_t(i)), 0u) << i;
    EXPECT_EQ(set.DeliverOutput(0, nullptr, 2), S_FALSE);
    EXPECT_EQ(h->queuedCount, 4);
}

}  // namespace

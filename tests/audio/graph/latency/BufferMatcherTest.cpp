// The matcher against streams whose bytes and times are known up front: whatever sizes the
// chain delivers and the graph asks for, the output is the input's bytes in order, each buffer
// stamped with its request's position.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "audio/graph/latency/BufferMatcher.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "tests/audio/graph/mixer/MixerTestSupport.h"

namespace {

constexpr DWORD kRate = 48000;

// Owns the pool and the matcher that draws on it. The destructor deletes the node in its body,
// before the engine member is destroyed, so samples the node still holds go back to a pool that
// exists.
struct Matcher {
    explicit Matcher(int poolBuffers = 1200, LONG bytes = 16384) : engine(poolBuffers, bytes) {
        EXPECT_EQ(CreateBufferMatcher(&engine, &node), S_OK);
        // Request positions are in frames, so the node needs the rate to turn them into times.
        node->SetSampleRate(kRate);
    }
    ~Matcher() { delete node; }
    mixtest::Engine engine;
    CBufferMatcher* node = nullptr;
};

// A sample of `buffers` chained buffers of `bytes` each; buffer b carries next[b]++ as bytes.
IMediaSample* MakeInput(mixtest::Engine& engine, LONG buffers, LONG bytes, std::vector<BYTE>* next) {
    IMediaSample* s = nullptr;
    // The reference from Take passes to the caller, who normally gives it up through Feed.
    EXPECT_EQ(engine.pool.Take(buffers, &s), S_OK);
    MixSampleBuffers b;
    MixGatherBuffers(s, &b);
    for (LONG i = 0; i < b.count; ++i) {
        BYTE* data = nullptr;
        b.samples[i]->GetPointer(&data);
        // The counter lives in the caller's vector and wraps at 256, so inputs made one after
        // another form one continuous stream per buffer. The vector needs an entry for each buffer
        // in the chain.
        for (LONG k = 0; k < bytes; ++k) data[k] = (*next)[size_t(i)]++;
        b.samples[i]->SetActualDataLength(bytes);
    }
    return s;
}

// Gives up the test's reference after the call, so an input survives only if the node has kept it.
// Pointers compared later are compared as addresses.
void Feed(CBufferMatcher* node, IMediaSample* s) {
    EXPECT_EQ(node->ProcessInput(0, s), S_OK);
    s->Release();
}

// Appends every buffer's bytes of an output to the per-pair streams.
void Collect(IMediaSample* s, std::vector<std::vector<BYTE>>* streams) {
    MixSampleBuffers b;
    MixGatherBuffers(s, &b);
    // A fatal assertion leaves only this function, not the test that called it.
    ASSERT_LE(size_t(b.count), streams->size());
    for (LONG i = 0; i < b.count; ++i) {
        BYTE* data = nullptr;
        ASSERT_EQ(b.samples[i]->GetPointer(&data), S_OK);
        const LONG n = b.samples[i]->GetActualDataLength();
        (*streams)[size_t(i)].insert((*streams)[size_t(i)].end(), data, data + n);
    }
}

REFERENCE_TIME StartOf(IMediaSample* s) {
    // The start begins at -1, so it can't be mistaken for a request at position 0 if no time is
    // written.
    REFERENCE_TIME start = -1, end = -1;
    s->GetTime(&start, &end);
    return start;
}

}  // namespace

// Random chain buffer sizes against random request sizes, several requests pending at once, for
// stereo and for a six-channel stream of three pair buffers.
TEST(BufferMatcher, RandomSizesKeepTheByteStreamAndFollowTheRequests) {
    for (DWORD channels : {2u, 6u}) {
        SCOPED_TRACE(channels);
        // Rounds up to whole stereo pairs: 2 channels give 1 buffer and 6 give 3.
        const LONG pairs = LONG((channels + 1) / 2);
        const DWORD frameBytes = 2 * MixSampleBytes(nullptr);
        std::mt19937 rng(1234 + channels);
        Matcher m;
        ASSERT_EQ(m.node->SetChannelCount(channels), S_OK);
        std::vector<BYTE> next(size_t(pairs), 0);
        // The pairs start at 0, 50 and 100, so data that ended up in the wrong pair would not
        // match.
        for (LONG i = 0; i < pairs; ++i) next[size_t(i)] = BYTE(i * 50);
        std::vector<std::vector<BYTE>> got(static_cast<size_t>(pairs));
        std::vector<std::pair<LONGLONG, DWORD>> asked;  // position, bytes
        std::vector<REFERENCE_TIME> starts;
        LONGLONG position = 0;
        DWORD fed = 0, asked_bytes = 0;
        size_t served = 0;
        for (int round = 0; round < 400; ++round) {
            const int pending = int(rng() % 3);
            for (int r = 0; r < pending && m.node->PendingRequests() < 8; ++r) {
                const DWORD frames = 1 + rng() % 1500;
                ASSERT_EQ(m.node->PushRequest(position, frames * frameBytes, 0), S_OK);
                asked.push_back({position, frames * frameBytes});
                asked_bytes += frames * frameBytes;
                // Requests follow each other without a gap, so each start time can be worked out
                // from the frames asked for before it.
                position += frames;
            }
            // Input is made only while it is less than 4096 bytes ahead of the requests. This
            // bounds what the node has to hold, so the pool isn't used up over 400 rounds.
            if (fed < asked_bytes + 4096) {
                const LONG frames = LONG(1 + rng() % 1800);
                Feed(m.node, MakeInput(m.engine, pairs, frames * LONG(frameBytes), &next));
                fed += DWORD(frames) * frameBytes;
            }
            while (m.node->PendingRequests() > 0) {
                IMediaSample* out = nullptr;
                HRESULT hr = m.node->ProcessOutput(0, &out);
                ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
                // S_FALSE means that the next request can't be filled yet. It stays pending, and
                // the loop returns to feeding.
                if (hr == S_FALSE) {
                    EXPECT_EQ(out, nullptr);
                    break;
                }
                // Guards the index below: a buffer beyond those requested would read past the
                // list.
                ASSERT_LT(served, asked.size());
                EXPECT_EQ(DWORD(out->GetActualDataLength()), asked[served].second);
                Collect(out, &got);
                starts.push_back(StartOf(out));
                out->Release();
                ++served;
            }
        }
        // Keeps the comparisons below from passing on an almost empty run.
        ASSERT_GT(served, 100u);
        for (size_t i = 0; i < served; ++i)
            EXPECT_EQ(starts[i], asked[i].first * 10000000LL / kRate) << "buffer " << i;
        for (LONG p = 0; p < pairs; ++p) {
            const auto& stream = got[size_t(p)];
            ASSERT_GT(stream.size(), 0u);
            // Errors are counted and reported once per pair, since one lost byte would shift and
            // fail all that follow.
            size_t wrong = 0;
            for (size_t k = 0; k < stream.size(); ++k)
                if (stream[k] != BYTE(p * 50 + k)) ++wrong;
            EXPECT_EQ(wrong, 0u) << "pair " << p;
        }
        m.node->Stop();
        // Stop must let go of input that was never delivered; a sample still held would leave the
        // pool short.
        EXPECT_EQ(m.engine.pool.Free(), m.engine.pool.Size());
    }
}

// The end time of a discontinuous buffer counts the frames of one pair buffer, whatever the
// channel count: 4096 bytes of 32-bit stereo pairs are 512 frames, 106666 units at 48 kHz.
TEST(BufferMatcher, DiscontinuityTimesCountFramesOfOnePair) {
    for (DWORD channels : {2u, 6u}) {
        SCOPED_TRACE(channels);
        Matcher m;
        ASSERT_EQ(m.node->SetChannelCount(channels), S_OK);
        const LONG pairs = LONG((channels + 1) / 2);
        std::vector<BYTE> next(size_t(pairs), 0);
        // Position 960 alone would give a start of 200000. The test expects 5000000, the time of
        // the input, so at a discontinuity the input's time takes precedence.
        ASSERT_EQ(m.node->PushRequest(960, 4096, CBufferMatcher::kRequestDiscontinuity), S_OK);
        IMediaSample* in = MakeInput(m.engine, pairs, 1024, &next);
        REFERENCE_TIME t = 5000000;
        in->SetTime(&t, nullptr);
        in->SetDiscontinuity(TRUE);
        Feed(m.node, in);
        // Together with the first input this makes 4 times 1024, exactly the 4096 asked for. Only
        // the first carries a time and the discontinuity flag.
        for (int i = 0; i < 3; ++i) Feed(m.node, MakeInput(m.engine, pairs, 1024, &next));
        IMediaSample* out = nullptr;
        ASSERT_EQ(m.node->ProcessOutput(0, &out), S_OK);
        REFERENCE_TIME start = 0, end = 0;
        out->GetTime(&start, &end);
        EXPECT_EQ(out->IsDiscontinuity(), S_OK);
        EXPECT_EQ(start, 5000000);
        // 512 times 10000000 / 48000 is 106666.67, cut to a whole number. The six-channel run must
        // give the same, though its three buffers hold three times the bytes.
        EXPECT_EQ(end, 5000000 + 106666);
        MixSampleBuffers b;
        MixGatherBuffers(out, &b);
        EXPECT_EQ(b.count, pairs);
        out->Release();
    }
}

// The output has the pair buffers of the configured channel count: a wider input sample gives
// only as many pairs as fit, a narrower one leaves the missing pairs silent.
TEST(BufferMatcher, ChainsFollowTheConfiguredChannelCount) {
    struct Case {
        DWORD channels;
        LONG inputPairs;
        LONG outputPairs;
    };
    // The matcher is given no engine: its silence is exact zeros, told apart from left-over bytes.
    for (const Case& c : {Case{2, 3, 1}, Case{6, 1, 3}, Case{6, 3, 3}, Case{4, 3, 2}}) {
        // Labels the runs 23, 61, 63 and 43: channels, then input pairs.
        SCOPED_TRACE(c.channels * 10 + DWORD(c.inputPairs));
        Matcher m;
        ASSERT_EQ(m.node->SetChannelCount(c.channels), S_OK);
        // Each pair starts at 7, and none of the bytes probed below comes out as 0, so real data
        // can't pass for silence.
        std::vector<BYTE> next(3, 7);
        ASSERT_EQ(m.node->PushRequest(0, 800, 0), S_OK);
        // Longer than the 800 bytes asked for, so the output has to be cut from the input.
        Feed(m.node, MakeInput(m.engine, c.inputPairs, 1200, &next));
        IMediaSample* out = nullptr;
        ASSERT_EQ(m.node->ProcessOutput(0, &out), S_OK);
        MixSampleBuffers b;
        MixGatherBuffers(out, &b);
        ASSERT_EQ(b.count, c.outputPairs);
        for (LONG i = 0; i < b.count; ++i) {
            BYTE* data = nullptr;
            b.samples[i]->GetPointer(&data);
            // Steps of 97 probe nine places from 0 to 776 instead of each byte.
            for (LONG k = 0; k < 800; k += 97) {
                const BYTE want = i < c.inputPairs ? BYTE(7 + k) : 0;
                ASSERT_EQ(data[k], want) << "pair " << i << " byte " << k;
            }
        }
        out->Release();
    }
}

TEST(BufferMatcher, PassesThroughUntilTheFirstRequest) {
    Matcher m;
    // Starts as a pointer that is not null, so the check below proves that the call cleared it.
    IMediaSample* out = reinterpret_cast<IMediaSample*>(1);
    EXPECT_EQ(m.node->ProcessOutput(0, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
    std::vector<BYTE> next(1, 0);
    IMediaSample* a = MakeInput(m.engine, 1, 300, &next);
    IMediaSample* b = MakeInput(m.engine, 1, 500, &next);
    Feed(m.node, a);
    Feed(m.node, b);
    ASSERT_EQ(m.node->ProcessOutput(0, &out), S_OK);
    // Before a request exists, inputs come out as the same objects, in order and neither joined
    // nor cut: 300 bytes, then 500.
    EXPECT_EQ(out, a);
    out->Release();
    ASSERT_EQ(m.node->ProcessOutput(0, &out), S_OK);
    EXPECT_EQ(out, b);
    EXPECT_EQ(out->GetActualDataLength(), 500);
    out->Release();
    EXPECT_EQ(m.node->ProcessOutput(0, nullptr), E_POINTER);
}

TEST(BufferMatcher, GathersShortInputsAndCarriesTheRest) {
    Matcher m;
    std::vector<BYTE> next(1, 0);
    ASSERT_EQ(m.node->PushRequest(100, 4096, 0), S_OK);
    IMediaSample* out = nullptr;
    for (int i = 0; i < 3; ++i) {
        Feed(m.node, MakeInput(m.engine, 1, 1024, &next));
        // After three inputs 3072 of the 4096 bytes are there. Nothing partial is given out, and
        // the request stays pending.
        EXPECT_EQ(m.node->ProcessOutput(0, &out), S_FALSE);
        EXPECT_EQ(out, nullptr);
    }
    Feed(m.node, MakeInput(m.engine, 1, 1024, &next));
    ASSERT_EQ(m.node->ProcessOutput(0, &out), S_OK);
    EXPECT_EQ(out->GetActualDataLength(), 4096);
    EXPECT_EQ(StartOf(out), 100 * 10000000LL / kRate);
    out->Release();

    // 1000 of 1500: the other 500 begin the next buffer.
    ASSERT_EQ(m.node->PushRequest(0, 1000, 0), S_OK);
    ASSERT_EQ(m.node->PushRequest(0, 1000, 0), S_OK);
    next[0] = 0;
    Feed(m.node, MakeInput(m.engine, 1, 1500, &next));
    ASSERT_EQ(m.node->ProcessOutput(0, &out), S_OK);
    out->Release();
    EXPECT_EQ(m.node->ProcessOutput(0, &out), S_FALSE);
    // The second request has 500 of its 1000 bytes. They are counted as held and none of them as
    // consumed, so the next input is added behind them.
    EXPECT_EQ(m.node->Fill(), 500u);
    EXPECT_EQ(m.node->Consumed(), 0u);
    Feed(m.node, MakeInput(m.engine, 1, 500, &next));
    ASSERT_EQ(m.node->ProcessOutput(0, &out), S_OK);
    BYTE* data = nullptr;
    out->GetPointer(&data);
    // The join is seamless: the buffer opens with byte 1000 of the stream, which is 232 after
    // wrapping, and closes with byte 1999, which is 207.
    EXPECT_EQ(data[0], BYTE(1000 & 0xFF));
    EXPECT_EQ(data[999], BYTE(1999 & 0xFF));
    out->Release();
}

TEST(BufferMatcher, AnExactInputIsTheSameObjectRestamped) {
    Matcher m;
    std::vector<BYTE> next(1, 0);
    ASSERT_EQ(m.node->PushRequest(4800, 2048, CBufferMatcher::kRequestMark), S_OK);
    IMediaSample* in = MakeInput(m.engine, 1, 2048, &next);
    Feed(m.node, in);
    IMediaSample* out = nullptr;
    ASSERT_EQ(m.node->ProcessOutput(0, &out), S_OK);
    // When one input matches the request and nothing is held before it, no copy is made. The
    // sample itself goes out with a new time, 4800 frames being 1000000 units, and with the
    // request's mark.
    EXPECT_EQ(out, in);
    EXPECT_EQ(StartOf(out), 1000000);
    EXPECT_EQ(MixGetMark(out), 1);
    EXPECT_EQ(m.node->PendingRequests(), 0);
    out->Release();
}

TEST(BufferMatcher, DropsEmptyInputAndBoundsItsRequests) {
    Matcher m;
    std::vector<BYTE> next(1, 0);
    IMediaSample* empty = MakeInput(m.engine, 1, 0, &next);
    Feed(m.node, empty);
    IMediaSample* out = nullptr;
    // The empty input was accepted with S_OK but is not passed on, even though there is no request
    // and inputs would normally go straight through.
    EXPECT_EQ(m.node->ProcessOutput(0, &out), S_FALSE);

    for (LONG i = 0; i < CBufferMatcher::kRequestSlots; ++i) ASSERT_EQ(m.node->PushRequest(i, 64, 0), S_OK);
    SetLastEngineErrorWord(S_OK);
    // One request beyond the slots is refused and also reported through the engine's error word.
    // The queue keeps its length and its last entry.
    EXPECT_EQ(m.node->PushRequest(999, 64, 0), E_OUTOFMEMORY);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_OUTOFMEMORY);
    EXPECT_EQ(m.node->PendingRequests(), CBufferMatcher::kRequestSlots);
    EXPECT_EQ(m.node->RequestSizeAt(CBufferMatcher::kRequestSlots - 1), 64u);
}

TEST(BufferMatcher, ChannelChangeRescalesAndStopForgets) {
    Matcher m;
    std::vector<BYTE> next(1, 0);
    ASSERT_EQ(m.node->PushRequest(0, 4000, 0), S_OK);
    ASSERT_EQ(m.node->PushRequest(0, 2000, 0), S_OK);
    Feed(m.node, MakeInput(m.engine, 1, 1200, &next));
    Feed(m.node, MakeInput(m.engine, 1, 1200, &next));
    IMediaSample* out = nullptr;
    // 2400 bytes are short of the 4000 asked for, so both inputs stay gathered inside the node for
    // the change below.
    ASSERT_EQ(m.node->ProcessOutput(0, &out), S_FALSE);
    EXPECT_EQ(m.node->Fill(), 2400u);
    // One channel needs half the bytes per frame, so halving keeps the same number of frames: 2400
    // held become 1200, and the requests of 4000 and 2000 become 2000 and 1000.
    ASSERT_EQ(m.node->SetChannelCount(1), S_OK);
    EXPECT_EQ(m.node->Fill(), 1200u);
    EXPECT_EQ(m.node->CurrentRequestSize(), 2000u);
    EXPECT_EQ(m.node->RequestSizeAt(0), 2000u);
    EXPECT_EQ(m.node->RequestSizeAt(1), 1000u);

    ASSERT_EQ(m.node->Run(), S_OK);
    ASSERT_EQ(m.node->Stop(), S_OK);
    EXPECT_EQ(m.node->PendingRequests(), 0);
    EXPECT_EQ(m.node->Fill(), 0u);
    // Stop forgets requests and data but not the mode, so the node does not go back to passing
    // inputs straight through.
    EXPECT_TRUE(m.node->InRequestMode());
    EXPECT_EQ(m.engine.pool.Free(), m.engine.pool.Size());
}

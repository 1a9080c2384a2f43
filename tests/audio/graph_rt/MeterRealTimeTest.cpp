// The meters on a render thread: after warm-up, metering, frame completion and history records
// allocate nothing, while views poll and read and a control thread adds and removes clients.
// Its own program, because it counts allocations through replaced operator new and delete
// (tests/support/CountingAllocator).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/graph/meters/VUMeterClient.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "platform/dshow/TimeFormats.h"
#include "tests/audio/graph/meters/MeterTestSupport.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TempDir.h"

namespace {

using metertest::BufferSample;
using metertest::CounterClock;

TEST(MeterRealTime, RenderThreadAllocatesNothingWhileViewsAndControlsRun) {
    talvotest::TempDir dir;
    CounterClock clock;
    // 1 ms frames and one-page blocks, so frames complete and blocks change hands often.
    auto* server = new CVUMeterServer(10000, &TIME_FORMAT_MEDIA_TIME, nullptr, nullptr);
    server->NonDelegatingAddRef();
    WAVEFORMATEX f = metertest::Format(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
    ASSERT_EQ(S_OK, server->SetFormat(&f));
    ASSERT_EQ(S_OK, server->SetClock(&clock));
    IVUMeter* a = nullptr;
    IVUMeter* b = nullptr;
    ASSERT_EQ(S_OK, server->CreateMeter(&a));
    ASSERT_EQ(S_OK, server->CreateMeter(&b));
    a->SetMode(kVUMeterPeak | kVUMeterRms | kVUMeterHold);
    b->SetMode(kVUMeterPeak);
    std::u16string folder(dir.path().begin(), dir.path().end());
    ASSERT_EQ(S_OK, server->StartRecording(2, 1, 1, folder.c_str()));
    ASSERT_EQ(S_OK, server->BeginCapture(-1, nullptr));

    constexpr int kFrames = 256, kBuffers = 20000, kWarmUp = 50;
    std::atomic<bool> done{false};
    std::atomic<long> renderAllocations{-1};
    // The first buffer that met the state lock free: the stream's frames start at its time.
    int firstMetered = -1;
    std::thread render([&] {
        std::vector<float> data(kFrames * 2, 0.5f);
        long before = 0;
        ULONGLONG missedSeen = 0;
        // Counted from the first metered buffer: a control thread preempted while it holds the
        // state lock may leave many buffers unmetered (bounded: it stops after its rounds).
        for (int i = 0; firstMetered < 0 || i < firstMetered + kBuffers; ++i) {
            if (firstMetered >= 0 && i == firstMetered + kWarmUp) {
                before = talvotest::CountedAllocations();
                talvotest::CountAllocationsOnThisThread(true);
            }
            BufferSample sample(data.data(), kFrames * 8, static_cast<LONGLONG>(i) * kFrames * 10000000 / 44100);
            EXPECT_TRUE(SUCCEEDED(server->MeterSample(&sample)));
            if (firstMetered < 0) {
                const ULONGLONG missed = server->GetMissedBuffers();
                if (missed == missedSeen) firstMetered = i;
                missedSeen = missed;
            }
            clock.SetSamples(static_cast<LONGLONG>(i) * kFrames, 44100);
        }
        talvotest::CountAllocationsOnThisThread(false);
        renderAllocations.store(talvotest::CountedAllocations() - before);
        done = true;
    });
    std::thread view([&] {
        MeterLevels levels[2];
        std::vector<float> records(2 * 600);
        while (!done) {
            a->GetLevels(2, levels);
            b->GetLevels(2, levels);
            a->GetAccumulatedLevels(2, levels);
            LONGLONG count = 0;
            server->GetRecordCount(&count);
            LONG read = 0;
            if (count > 600) server->ReadRecords(count - 600, 600, records.data(), &read);
            std::this_thread::yield();
        }
    });
    std::thread control([&] {
        int rounds = 0;
        while (!done && rounds < 2000) {
            IVUMeter* c = nullptr;
            if (SUCCEEDED(server->CreateMeter(&c))) {
                c->SetMode(kVUMeterPeak);
                c->Release();
            }
            ++rounds;
            std::this_thread::yield();
        }
    });
    render.join();
    view.join();
    control.join();
    EXPECT_EQ(0, renderAllocations.load());

    // Every record is a metered frame (0.5), a frame met with the state busy (silence), one
    // dropped because the writer was behind (0, and counted), or lead-in. The capture began at
    // clock 0; buffers that met the state busy before the first metered one have no frames (the
    // stream's time starts at the first metered buffer's stamp), so the capture's first frame
    // is preceded by zero records for the periods from 0 to it, as indices follow time.
    ASSERT_EQ(S_OK, server->EndCapture(nullptr));
    ASSERT_GE(firstMetered, 0) << server->GetMissedBuffers() << " buffers missed";
    const LONGLONG firstFrameTime = static_cast<LONGLONG>(firstMetered) * kFrames * 10000000 / 44100;
    const LONGLONG frameDuration = server->GetFrameDuration();
    const ULONGLONG leadIn = static_cast<ULONGLONG>((firstFrameTime + frameDuration / 2) / frameDuration);
    LONGLONG count = 0;
    server->GetRecordCount(&count);
    EXPECT_EQ(static_cast<LONGLONG>(server->GetFramesAdded() + leadIn), count);
    std::vector<float> records(static_cast<size_t>(count) * 2);
    LONG read = 0;
    ASSERT_EQ(S_OK, server->ReadRecords(0, static_cast<LONG>(count), records.data(), &read));
    ULONGLONG zeros = 0, metered = 0, silent = 0, leadingZeros = 0;
    for (LONGLONG r = 0; r < count; ++r) {
        float v = records[r * 2];
        if (v == 0.0f) ++zeros;
        else if (v == 0.5f) ++metered;
        else if (v < 1e-18f) ++silent;
        if (v == 0.0f && leadingZeros == static_cast<ULONGLONG>(r)) ++leadingZeros;
    }
    // The pool has all its spare blocks at the start, so no drop comes before the first frame.
    EXPECT_EQ(leadIn, leadingZeros);
    ULONGLONG dropped = 0;
    HRESULT failure = E_FAIL;
    server->GetRecordingStatus(&dropped, &failure);
    EXPECT_EQ(S_OK, failure);
    EXPECT_EQ(dropped + leadIn, zeros);
    EXPECT_EQ(static_cast<ULONGLONG>(count), zeros + metered + silent);
    // The render thread runs far ahead of real time here, so the writer falls behind for real.
    EXPECT_GT(metered, 0u);
    RecordProperty("metered", static_cast<int>(metered));
    RecordProperty("dropped", static_cast<int>(dropped));
    RecordProperty("silent", static_cast<int>(silent));
    RecordProperty("leadIn", static_cast<int>(leadIn));
    a->Release();
    b->Release();
    server->StopRecording();
    server->NonDelegatingRelease();
}

}  // namespace

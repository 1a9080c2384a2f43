// The audio thread's wave calls against a slow open of another device on the UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/mm/Wave.h"
#include "platform/mm/WaveFormat.h"
#include "platform/mm/WaveVirtual.h"
#include "tests/platform/mm/CallCount.h"
#include "tests/support/VirtualWaveTools.h"

namespace {

// A thread keeps four 10 ms buffers queued on output 0 and reads its position, while output 1
// opens and closes 20 times, each open held inside the device until two more rounds of writes
// and position reads went through: calls that waited on the open would never come.
TEST(WaveRace, WritesAndPositionsDoNotWaitWhileAnotherDeviceOpens) {
    TalvoWaveSetup setup;
    setup.outputs.resize(2);
    setup.outputs[0].name = u"Played";
    setup.outputs[1].name = u"Opened";
    CallCount count;
    int held = 0;
    ASSERT_TRUE(TalvoWaveSetWatchedDevices(setup));
    TalvoWaveOutSetDuringOpen(1, [&] { held += count.WaitForMore(2) ? 1 : 0; });
    struct Unhold {
        ~Unhold() { TalvoWaveOutSetDuringOpen(1, nullptr); }  // also when an assertion returns early
    } unhold;

    const WAVEFORMATEX f = MakePcmFormat(2, 44100, 16);
    HWAVEOUT played = nullptr;
    ASSERT_EQ(waveOutOpen(&played, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::vector<BYTE> data(4 * 441 * 4);
    WAVEHDR headers[4]{};
    for (int i = 0; i < 4; ++i) {
        headers[i].lpData = reinterpret_cast<LPSTR>(data.data() + i * 441 * 4);
        headers[i].dwBufferLength = 441 * 4;
        ASSERT_EQ(waveOutPrepareHeader(played, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    std::atomic<bool> stop{false};
    std::atomic<long> failed{0};
    std::thread audio([&] {
        while (!stop.load()) {
            for (WAVEHDR& h : headers)
                if (!(__atomic_load_n(&h.dwFlags, __ATOMIC_ACQUIRE) & WHDR_INQUEUE) &&
                    waveOutWrite(played, &h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
                    failed.fetch_add(1);
            MMTIME t{};
            t.wType = TIME_SAMPLES;
            if (waveOutGetPosition(played, &t, sizeof t) != MMSYSERR_NOERROR) failed.fetch_add(1);
            count.Add();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // pacing only
        }
    });
    for (int cycle = 0; cycle < 20; ++cycle) {
        HWAVEOUT other = nullptr;
        ASSERT_EQ(waveOutOpen(&other, 1, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutClose(other), MMSYSERR_NOERROR);
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(held, 20) << "wave calls waited while another device opened";
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(waveOutReset(played), MMSYSERR_NOERROR);
    for (WAVEHDR& h : headers) EXPECT_EQ(waveOutUnprepareHeader(played, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(played), MMSYSERR_NOERROR);
    EXPECT_TRUE(TalvoWaveResetWatchedDevices());
}

}  // namespace

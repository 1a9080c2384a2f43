// Ten seconds of stereo recording with a punch range inside a loop that wraps three times, the
// input service and the recorder on a thread of their own as the audio thread runs them: after
// the first buffers that thread allocates nothing and makes no file call, while the disk thread
// writes the takes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/audio/record/RecordRig.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/ProbeWav.h"

using namespace recordtest;

TEST(RecordRealTime, TheAudioSideOfATenSecondLoopedPunchRecordingAllocatesNothing) {
    constexpr LONG kRate = 44100, kBuffer = 512, kFrames = 10 * kRate, kLoopEnd = 3 * kRate;
    Rig rig;
    std::vector<int16_t> samples(size_t(kFrames) * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 13 % 50000 - 25000);

    ASSERT_EQ(rig.recorder->SetLoopRange(0, kLoopEnd), S_OK);
    rig.input->SetLoopRange(0, kLoopEnd);
    ASSERT_EQ(rig.recorder->SetPunchRange(kRate, 2 * kRate), S_OK);
    ASSERT_EQ(rig.Start({2}, {2}), S_OK);

    std::atomic<HRESULT> result{S_OK};
    long allocations = -1, fileCalls = -1;
    {
        DiskThread disk(*rig.recorder);
        std::thread audio([&] {
            std::vector<BYTE> buffer(size_t(kBuffer) * 4);
            for (LONG at = 0, n = 0; at < kFrames; at += kBuffer, ++n) {
                if (n == 8) {
                    talvotest::ResetCounts();
                    talvotest::CountAllocationsOnThisThread(true);
                }
                const LONG frames = std::min(kBuffer, kFrames - at);
                std::memcpy(buffer.data(), samples.data() + size_t(at) * 2, size_t(frames) * 4);
                const HRESULT hr = rig.input->ProcessBuffer(0, buffer.data(), frames * 4, 4, kBuffer, 16);
                if (FAILED(hr)) {
                    result.store(hr);
                    break;
                }
                // About the pace of a device: the disk thread gets its turns.
                if (n % 8 == 7) Sleep(1);
            }
            talvotest::CountAllocationsOnThisThread(false);
            allocations = talvotest::CountedAllocations();
            fileCalls = talvotest::CountedFileCalls();
        });
        audio.join();
    }
    ASSERT_EQ(result.load(), S_OK);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(fileCalls, 0);
    EXPECT_EQ(rig.input->GetLoopPassCount(), 3);
    EXPECT_EQ(rig.recorder->GetOverruns(), 0);
    ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);

    // Passes one to three each gave the punch second; the fourth ended before it.
    const std::vector<RecordedTake> takes = rig.recorder->GetTakes(2);
    ASSERT_EQ(takes.size(), 3u);
    probewav::Wav wav;
    ASSERT_TRUE(probewav::Read(rig.File(2), &wav));
    ASSERT_EQ(wav.data.size(), size_t(3 * kRate) * 4);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(takes[i].timelineStart, kRate);
        EXPECT_EQ(takes[i].frames, kRate);
        const size_t source = (i * size_t(kLoopEnd) + size_t(kRate)) * 4;
        EXPECT_EQ(std::memcmp(wav.data.data() + i * size_t(kRate) * 4, reinterpret_cast<const BYTE*>(samples.data()) + source,
                              size_t(kRate) * 4),
                  0)
            << "take " << i;
    }
}

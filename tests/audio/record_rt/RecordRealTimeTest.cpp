// Ten seconds of stereo recording with a punch range inside a loop that wraps three times, the
// input service and the recorder on a thread of their own as the audio thread runs them: after
// the first buffers that thread allocates nothing and makes no file call, while the disk thread
// writes the takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "tests/audio/record/RecordRig.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/ProbeWav.h"

using namespace recordtest;

namespace {

// What the audio side did: its first failure, and the allocations and file calls it made after
// its first eight buffers.
struct AudioSide {
    HRESULT result = S_OK;
    long allocations = -1, fileCalls = -1;
};

// Hands the stereo 16-bit samples to device 0 a buffer at a time on a thread of its own, as the
// audio thread does, at about the pace of a device so that the disk thread gets its turns;
// afterBuffer, when given, runs on that thread after each buffer.
AudioSide RunAudioSide(Rig& rig, const std::vector<int16_t>& samples, LONG frameCount, LONG bufferFrames,
                       const std::function<void(LONG)>& afterBuffer = {}) {
    AudioSide side;
    std::thread audio([&] {
        std::vector<BYTE> buffer(size_t(bufferFrames) * 4);
        for (LONG at = 0, n = 0; at < frameCount; at += bufferFrames, ++n) {
            if (n == 8) {
                talvotest::ResetCounts();
                talvotest::CountAllocationsOnThisThread(true);
            }
            const LONG frames = std::min(bufferFrames, frameCount - at);
            std::memcpy(buffer.data(), samples.data() + size_t(at) * 2, size_t(frames) * 4);
            const HRESULT hr = rig.input->ProcessBuffer(0, buffer.data(), frames * 4, 4, bufferFrames, 16);
            if (FAILED(hr)) {
                side.result = hr;
                break;
            }
            if (afterBuffer) afterBuffer(n);
            if (n % 8 == 7) Sleep(1);
        }
        talvotest::CountAllocationsOnThisThread(false);
        side.allocations = talvotest::CountedAllocations();
        side.fileCalls = talvotest::CountedFileCalls();
    });
    audio.join();
    return side;
}

}  // namespace

TEST(RecordRealTime, TheAudioSideOfATenSecondLoopedPunchRecordingAllocatesNothing) {
    constexpr LONG kRate = 44100, kBuffer = 512, kFrames = 10 * kRate, kLoopEnd = 3 * kRate;
    Rig rig;
    std::vector<int16_t> samples(size_t(kFrames) * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 13 % 50000 - 25000);

    ASSERT_EQ(rig.recorder->SetLoopRange(0, kLoopEnd), S_OK);
    rig.input->SetLoopRange(0, kLoopEnd);
    ASSERT_EQ(rig.recorder->SetPunchRange(kRate, 2 * kRate), S_OK);
    ASSERT_EQ(rig.Start({2}, {2}), S_OK);

    AudioSide side;
    {
        DiskThread disk(*rig.recorder);
        side = RunAudioSide(rig, samples, kFrames, kBuffer);
    }
    ASSERT_EQ(side.result, S_OK);
    EXPECT_EQ(side.allocations, 0);
    EXPECT_EQ(side.fileCalls, 0);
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

// The record-peak taps of a stereo device's pair and of its left input, started before recording
// and read by another thread while the audio side records two seconds: the audio side still
// allocates nothing, each 10 ms frame holds the largest level of its 441 samples per channel, and
// each block of the reduced level the largest of its frames.
TEST(RecordRealTime, ThePeakTapsOfARecordingInputFillWithoutAllocatingOnTheAudioSide) {
    constexpr LONG kRate = 44100, kBuffer = 512, kFrames = 2 * kRate, kFrame = 441;
    Rig rig;
    std::vector<int16_t> samples(size_t(kFrames) * 2);
    for (LONG i = 0; i < kFrames; ++i) {
        samples[size_t(i) * 2] = int16_t((i * 37 % 20011) - 10005);         // left: a saw of both signs
        samples[size_t(i) * 2 + 1] = int16_t(i < kRate ? -16384 : 32767);  // right: half, then full scale
    }
    ASSERT_EQ(rig.Start({2}, {0, 2}), S_OK);
    IRecordPeakSource* pair = nullptr;
    IRecordPeakSource* left = nullptr;
    ASSERT_EQ(rig.recorder->GetRecordPeakSource(2, &pair), S_OK);
    ASSERT_EQ(rig.recorder->GetRecordPeakSource(0, &left), S_OK);
    LONG channels = 0;
    LONGLONG duration = 0, pairStart = -1, leftStart = -1;
    ASSERT_EQ(pair->GetChannelCount(&channels), S_OK);
    EXPECT_EQ(channels, 2);
    ASSERT_EQ(pair->GetFrameDuration(&duration), S_OK);
    EXPECT_EQ(duration, 100000) << "10 ms in 100-ns units";
    EXPECT_TRUE(pair->IsIdle());
    ASSERT_EQ(pair->Start(-1, -1, &pairStart), S_OK);
    ASSERT_EQ(left->Start(-1, -1, &leftStart), S_OK);
    EXPECT_FALSE(pair->IsIdle());
    EXPECT_EQ(pairStart, 0);

    std::atomic<bool> done{false};
    std::atomic<LONG> readerSaw{0};
    AudioSide side;
    {
        DiskThread disk(*rig.recorder);
        std::thread reader([&] {
            std::vector<float> peaks(size_t(kFrames / kFrame + 2) * 2);
            while (!done.load()) {
                LONG read = 0;
                if (SUCCEEDED(pair->GetPeaks(0, LONG(peaks.size() / 2), peaks.data(), &read))) readerSaw.store(read);
                Sleep(1);
            }
        });
        // Halfway through, the audio side waits for the reader to have seen frames, so that it is
        // seen reading while recording however the threads were scheduled.
        side = RunAudioSide(rig, samples, kFrames, kBuffer, [&](LONG n) {
            if (n == kFrames / kBuffer / 2)
                while (readerSaw.load() == 0) std::this_thread::yield();
        });
        done.store(true);
        reader.join();
    }
    ASSERT_EQ(side.result, S_OK);
    EXPECT_EQ(side.allocations, 0);
    EXPECT_GT(readerSaw.load(), 0) << "the reader saw frames while recording";
    ASSERT_EQ(rig.recorder->FinishRecording(), S_OK);

    constexpr LONG kPeakFrames = kFrames / kFrame;
    std::vector<float> got(size_t(kPeakFrames + 5) * 2, -1.0f);
    LONG read = 0;
    ASSERT_EQ(pair->GetPeaks(0, kPeakFrames + 5, got.data(), &read), S_OK);
    ASSERT_EQ(read, kPeakFrames) << "whole frames only";
    std::vector<float> mono(size_t(kPeakFrames), -1.0f);
    ASSERT_EQ(left->GetPeaks(0, kPeakFrames, mono.data(), &read), S_OK);
    ASSERT_EQ(read, kPeakFrames);
    for (LONG f = 0; f < kPeakFrames; ++f) {
        int peak[2] = {0, 0};
        for (LONG i = f * kFrame; i < (f + 1) * kFrame; ++i)
            for (int c = 0; c < 2; ++c) peak[c] = std::max(peak[c], std::abs(int(samples[size_t(i) * 2 + size_t(c)])));
        ASSERT_FLOAT_EQ(got[size_t(f) * 2], float(peak[0]) / 32768.0f) << "frame " << f;
        ASSERT_FLOAT_EQ(got[size_t(f) * 2 + 1], float(peak[1]) / 32768.0f) << "frame " << f;
        ASSERT_FLOAT_EQ(mono[size_t(f)], float(peak[0]) / 32768.0f) << "frame " << f;
    }
    // The reduced level: each block of frames as its largest, the last block as far as it came.
    LONG blockFrames = 0;
    ASSERT_EQ(pair->GetBlockFrames(&blockFrames), S_OK);
    ASSERT_GT(blockFrames, 1);
    const LONG blocks = (kPeakFrames + blockFrames - 1) / blockFrames;
    std::vector<float> reduced(size_t(blocks + 2) * 2, -1.0f);
    ASSERT_EQ(pair->GetBlockPeaks(0, blocks + 2, reduced.data(), &read), S_OK);
    ASSERT_EQ(read, blocks);
    for (LONG b = 0; b < blocks; ++b)
        for (int c = 0; c < 2; ++c) {
            float largest = 0.0f;
            for (LONG f = b * blockFrames; f < std::min(kPeakFrames, (b + 1) * blockFrames); ++f)
                largest = std::max(largest, got[size_t(f) * 2 + size_t(c)]);
            EXPECT_FLOAT_EQ(reduced[size_t(b) * 2 + size_t(c)], largest) << "block " << b << " channel " << c;
        }
    // A stopped tap is idle and keeps what it gathered; a later position reads nothing.
    LONGLONG stoppedAt = 0;
    EXPECT_EQ(pair->Stop(&stoppedAt), S_OK);
    EXPECT_EQ(stoppedAt, kPeakFrames);
    EXPECT_TRUE(pair->IsIdle());
    EXPECT_EQ(pair->GetPeaks(kPeakFrames, 4, got.data(), &read), S_OK);
    EXPECT_EQ(read, 0);
    pair->Release();
    left->Release();
}

// After warm-up, a buffer through the factory's audio source and the project graph allocates
// nothing and touches no file on the rendering thread, in line and on the mix schedule, while
// the disk thread reads ahead.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "audio/engine/Silence.h"
#include "audio/graph/scheduler/MixSchedule.h"
#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/MixStreamWorkers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingPorts.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/TrackGraphRig.h"

namespace {

using talvotest::CountingPorts;

// Each of the four runs (32 and 64 bit mixing, in line and on workers) builds its own tracks,
// schedule and project, warms up, then counts over 200 buffers. Counting is switched per thread,
// so what the disk thread allocates or reads is left out.
TEST(GraphSourceRealTime, ABufferThroughTheGraphAllocatesNothing) {
    talvotest::TempDir dir;
    std::vector<float> wave(size_t(100000) * 2);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = float(i % 97) / 200.0f - 0.2f;
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("f.wav"), wave));
    for (const WORD mixBits : {WORD(32), WORD(64)}) {
        const CMixWidth width(mixBits);
        for (const bool onWorkers : {false, true}) {
            tracktest::ClipFiles files(dir.file("cache"));
            aud::CAudTrack a, b;
            a.PlaceClip(0, files.Clip(dir.file("f.wav"), 0, 100000), nullptr, nullptr, FALSE);
            a.PlaceClip(5000, files.Clip(dir.file("f.wav"), 100, 50000), nullptr, nullptr, FALSE);
            b.PlaceClip(300, files.Clip(dir.file("f.wav"), 7, 90000), nullptr, nullptr, FALSE);
            CMixStreamWorkers workers;
            MixScheduleServices ms;
            ms.trackStreams = &workers;
            ms.busDelivery = &workers;
            CMixSchedule schedule(ms);
            // The worker count is the cap held between one and two. The schedule was built with
            // pointers to the workers and they get one back, so both must outlive the project,
            // which is declared after them and so destroyed first.
            if (onWorkers) {
                ASSERT_EQ(S_OK, schedule.StartWorkers(std::max<LONG>(1, std::min<LONG>(2, CMixSchedule::WorkerCap()))));
                workers.SetSchedule(&schedule);
            }
            CountingPorts ports;
            tracktest::Project p(onWorkers ? &workers : nullptr, &ports, false, nullptr, nullptr, nullptr, nullptr, 441,
                                 &width);
            ASSERT_NE(nullptr, p.document);
            p.AddTrack(&a);
            p.AddTrack(&b);
            p.Start();
            p.StopRecordingParams();
            // Twenty buffers of 512 are 10240 frames, past the clip starts at 0, 300 and 5000, so
            // every clip has begun before counting.
            for (int i = 0; i < 20; ++i) {
                ASSERT_EQ(S_OK, p.Cycle(512));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            talvotest::ResetCounts();
            talvotest::CountAllocationsOnThisThread(true);
            // The lengths alternate between 333 and 512, 84500 frames in all. With the warm-up
            // that makes 94740, so the 100000 frame clip still sounds at the end while the two
            // shorter ones end inside the counted stretch.
            for (int i = 0; i < 200; ++i) {
                p.Cycle(i % 2 ? 512 : 333);
                // Counting is off around the sleep, so only what Cycle does on this thread is
                // counted.
                talvotest::CountAllocationsOnThisThread(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the disk thread reads on
                talvotest::CountAllocationsOnThisThread(true);
            }
            talvotest::CountAllocationsOnThisThread(false);
            EXPECT_EQ(talvotest::CountedAllocations(), 0) << mixBits << " " << onWorkers;
            EXPECT_EQ(talvotest::CountedFileCalls(), 0) << mixBits << " " << onWorkers;
            EXPECT_EQ(0, p.Source()->GetDroppedBuffers());
            EXPECT_GT(ports.bytes, 0);
            EXPECT_EQ(S_OK, p.Graph()->Stop());
            // Declared last, the guard is held over both removals and let go before the project is
            // destroyed.
            CAudioSource::EditGuard guard(p.Source()->Source());
            a.RemoveAllClips();
            b.RemoveAllClips();
        }
    }
}

}  // namespace

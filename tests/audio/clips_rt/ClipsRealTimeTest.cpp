// Streaming a resident loop on a render thread after warm-up allocates nothing: every renderer
// variant (16-bit and float sources into 32 and 64-bit mixes; copy, resample, shorten and
// lengthen) and the resident plan. Its own program, because it replaces operator new and delete.
#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/ClipStream.h"
#include "tests/audio/files/refs/FileRefFixture.h"
#include "tests/support/CountingAllocator.h"

namespace {

using filereftest::TestFormat;

// Tallies the frames handed over in each block and returns S_OK; it allocates nothing itself, so
// it adds nothing to the count under test.
struct RtSink final : IAudStreamHandler {
    LONG frames = 0;
    HRESULT OnBlock(AudStreamBlock* b) override {
        frames += b->frames;
        return S_OK;
    }
};

class ClipsRealTimeTest : public filereftest::FileRefTest {};

TEST_F(ClipsRealTimeTest, ResidentLoopsRenderWithoutAllocating) {
    std::vector<CAudClip*> clips;
    // Two bit depths by two channel counts give four clips, each one segment of 8000 frames.
    for (WORD bits : {WORD(16), WORD(24)}) {
        for (WORD channels : {WORD(1), WORD(2)}) {
            CFileRef* ref = OpenRef(MakeWave("l" + std::to_string(bits) + std::to_string(channels) + ".wav",
                                             TestFormat(channels, bits, false, 8000), 8000));
            ASSERT_NE(ref, nullptr);
            CAudClip* clip = CreateAudClip();
            CAudSegment s;
            s.SetFileRef(ref);
            // Gives up the test's own reference; from here the file depends on the one the segment
            // holds.
            ref->Release();
            s.length = 8000;
            ASSERT_TRUE(clip->GetImp()->InsertSegment(s, 0));
            clip->SetLoopEnabled(TRUE);
            clip->SetPitchFollow(TRUE);
            clip->SetRootKey(0);
            // Done here on the main thread, before any rendering, so this work stays out of the
            // count.
            ASSERT_TRUE(clip->PrepareLoopData(FALSE, nullptr));
            clips.push_back(clip);
        }
    }
    std::vector<double> scratch(2 * 1024);
    // Sized for the widest mix: 8 bytes by 2 channels by 4096 frames is 65536 bytes; the 32-bit
    // mix needs half.
    std::vector<BYTE> out(size_t(8) * 2 * 4096);
    struct Shape {
        LONG stretched, key;
    };
    // Against the 8000-frame source, 6000 and 7900 shorten, 13000 and 9000 lengthen; key 0 equals
    // the root key set above, while 2 and 4 differ from it.
    const Shape shapes[] = {{8000, -1}, {8000, 2}, {6000, -1}, {13000, -1}, {7900, 0}, {9000, 4}};
    // Starts at -1 so that the final check for 0 fails unless the render thread really stored a
    // count.
    long counted = -1;
    long frames = 0;
    long failures = 0;
    std::thread render([&]() {
        auto cycle = [&]() {
            for (CAudClip* clip : clips) {
                for (const Shape& sh : shapes) {
                    for (LONG mix : {32L, 64L}) {
                        AudReadFormat format;
                        format.outputChannels = 2;
                        format.sourceChannels = clip->GetChannelCount();
                        format.threadScratch = scratch.data();
                        format.threadScratchBytes = DWORD(scratch.size() * sizeof(double));
                        RtSink sink;
                        // Delivers frames 1000 up to 5096, which is 4096 per call. Failures are
                        // only tallied here, so no gtest assertion runs while allocations are
                        // counted.
                        if (clip->GetImp()->StreamRange(1000, 5096, out.data(), nullptr, AUDSTREAM_DELIVER, &sink,
                                                        &format, 0, sh.stretched, sh.key, mix) != 1)
                            ++failures;
                        if (clip->GetImp()->StreamRange(0, 100, nullptr, nullptr, AUDSTREAM_PLAN, &sink, &format, 0,
                                                        sh.stretched, sh.key, mix) != 1)
                            ++failures;
                        frames += sink.frames;
                    }
                }
            }
        };
        cycle();  // warm-up
        // Drops the warm-up's frames from the total; failures is not reset, so a warm-up failure
        // still fails the test.
        frames = 0;
        talvotest::ResetCounts();
        // Counting is per thread, so it must be switched on inside the render thread.
        talvotest::CountAllocationsOnThisThread(true);
        for (int round = 0; round < 3; ++round) cycle();
        talvotest::CountAllocationsOnThisThread(false);
        counted = talvotest::CountedAllocations();
    });
    // The join must come before the checks, as the render thread writes these plain variables
    // without a lock.
    render.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(counted, 0);
    // Rounds, clips, shapes, mix widths and frames per call: 589824 in all. The plan calls must
    // add no frames.
    EXPECT_EQ(frames, 3L * 4 * 6 * 2 * 4096);
    for (CAudClip* clip : clips) delete clip;
}

}  // namespace

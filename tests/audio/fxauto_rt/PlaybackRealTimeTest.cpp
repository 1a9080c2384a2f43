// Envelope playback on the audio thread: the mixer's reads of a collection (change times, gains,
// gain steps, relative and absolute moves) allocate nothing once playing, and never wait for the
// lock an envelope change holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "audio/fx/automation/AudParamCollection.h"
#include "tests/audio/fxauto/CollectionRig.h"
#include "tests/support/CountingAllocator.h"

using namespace fxauto_test;

namespace {


struct StillTime : IHostTimeSource {
    LONG GetHostTime() override { return 0; }
};


class Playback : public ::testing::Test {
protected:
    StillTime time;
    IUnknown* doc = NewAutomationDoc(48000);
    CAudParamCollection* c = nullptr;
    GroupState groups[3];
    double sink = 0;

    void SetUp() override {
        ASSERT_EQ(S_OK, CAudParamCollection::Create(&c, doc, &time));
        const GUID types[3] = {VolumeType(), PanType(), MuteType()};
        for (LONG i = 0; i < 3; ++i) {
            ASSERT_TRUE(SUCCEEDED(c->AddParam(u"p", i == 0 ? 101.0 / 127 : 0.0, TestAttributes(types[i], DWORD(i)))));
            IUnknown* conn = nullptr;
            c->GetConnection(i, &conn);
            groups[i].hasEnvelope = true;
            JoinFakeGroup(conn, &groups[i]);
            std::vector<AutoEnvelopeSegment> env;
            for (int64_t t = 0; t < 20 * kSecond; t += kSecond / 10) {
                // A triangle: up and down again every 0.1 s.
                const bool up = (t / (kSecond / 10)) % 2 == 0;
                AutoEnvelopeSegment s{t, t + kSecond / 10, up ? 0.2f : 0.9f, up ? 0.9f : 0.2f,
                                      i == 0 ? autoparam::kCurveSquare : autoparam::kCurveLinear, 0};
                if (i == 2) s = AutoEnvelopeSegment{t, t, (t / (kSecond / 10)) % 7 == 0 ? 1.0f : 0.0f, 0, autoparam::kCurveJump, 0};
                env.push_back(s);
            }
            SendEnvelope(conn, env, 0, 20 * kSecond);
            conn->Release();
        }
    }
    void TearDown() override {
        LeaveAllGroups(c);
        c->Release();
        doc->Release();
    }
    // The mixer's reads over seconds of 256-frame buffers, with a jump back now and then.
    void Play(double seconds) {
        const LONG frames = LONG(seconds * 48000);
        for (LONG pos = 0; pos < frames;) {
            if (pos % (48000 * 3) < 256) c->SetPosition(pos, FALSE);
            const LONG end = pos + 256;
            while (pos < end) {
                const LONG next = c->GetNextChangeTime();
                const LONG until = next > pos && next < end ? next : end;
                double l, r, s[4];
                c->GetStereoGains(0, 1, 2, FALSE, &l, &r);
                c->GetStereoGainSteps(0, 1, 2, FALSE, &s[0], &s[1], &s[2], &s[3], DWORD(until - pos));
                sink += l + r + s[0] + s[1];
                c->SetPosition(until - pos, TRUE);
                pos = until;
            }
        }
    }
};

}  // namespace

TEST_F(Playback, TenSecondsOfEnvelopesAllocateNothingOnTheAudioThread) {
    std::thread audio([&] {
        Play(1.0);  // warm-up
        talvotest::ResetCounts();
        talvotest::CountAllocationsOnThisThread(true);
        Play(10.0);
        talvotest::CountAllocationsOnThisThread(false);
    });
    audio.join();
    EXPECT_EQ(0, talvotest::CountedAllocations());
    EXPECT_EQ(0, talvotest::CountedFileCalls());
#if !defined(__SANITIZE_THREAD__)  // ThreadSanitizer takes operator new for itself
    // The counter sees this thread: one allocation made while counting is counted.
    talvotest::ResetCounts();
    talvotest::CountAllocationsOnThisThread(true);
    auto* probe = new int(1);
    talvotest::CountAllocationsOnThisThread(false);
    delete probe;
    EXPECT_EQ(1, talvotest::CountedAllocations());
#endif
}

TEST_F(Playback, TheAudioThreadDoesNotWaitWhileAnEnvelopeChangeHoldsTheLock) {
    std::unique_lock<std::recursive_mutex> held(c->Tracks().LockObject());
    auto played = std::async(std::launch::async, [&] {
        Play(2.0);
        return true;
    });
    ASSERT_EQ(std::future_status::ready, played.wait_for(std::chrono::seconds(20)))
        << "the audio thread waited for the envelope lock";
    held.unlock();
    // Once the lock is free the tracks find their points again where the position went on.
    c->SetPosition(24000, FALSE);
    c->SetPosition(1200, TRUE);
    MP_DATA v = 0;
    ASSERT_EQ(S_OK, c->GetParam(1, &v));
    // 25200 frames: 0.525 s, a quarter into the sixth 0.1 s ramp, from 0.9 down to 0.2.
    EXPECT_NEAR(0.9 - 0.7 * 0.25, v, 1e-5);
}

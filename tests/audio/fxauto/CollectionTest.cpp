// The parameter collection: gains and gain steps read the way the mixer reads them, buffer by
// buffer up to the next change time, against the lines and curves the envelopes describe; the
// media-parameter faces; capture windows; structure changes while the audio thread reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>
#include <condition_variable>
#include <mutex>

#include "audio/fx/automation/AudParamCollection.h"
#include "foundation/props/FaderTaper.h"
#include "foundation/props/PanLaw.h"
#include "tests/audio/fxauto/CollectionRig.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

using namespace fxauto_test;

namespace {




struct StillTime : IHostTimeSource {
    LONG GetHostTime() override { return 0; }
};

class Collection : public ::testing::Test {
protected:
    StillTime time;
    IUnknown* doc = NewAutomationDoc(48000);
    CAudParamCollection* c = nullptr;
    std::vector<GroupState*> groups;

    void SetUp() override { ASSERT_EQ(S_OK, CAudParamCollection::Create(&c, doc, &time)); }
    void TearDown() override {
        LeaveAllGroups(c);
        c->Release();
        doc->Release();
        for (GroupState* g : groups) delete g;
    }
    // A parameter in a group that has an envelope; its index.
    LONG Add(const GUID& type, double neutral, const char16_t* name = u"p") {
        const LONG index = c->ParamCount();
        EXPECT_TRUE(SUCCEEDED(c->AddParam(name, neutral, TestAttributes(type, DWORD(index)))));
        IUnknown* conn = nullptr;
        EXPECT_EQ(S_OK, c->GetConnection(index, &conn));
        auto* g = new GroupState;
        g->hasEnvelope = true;
        groups.push_back(g);
        JoinFakeGroup(conn, g);
        conn->Release();
        return index;
    }
    void Envelope(LONG index, std::vector<AutoEnvelopeSegment> s) {
        IUnknown* conn = nullptr;
        ASSERT_EQ(S_OK, c->GetConnection(index, &conn));
        ASSERT_EQ(S_OK, SendEnvelope(conn, std::move(s), 0, 100 * kSecond));
        conn->Release();
    }
    // Plays frames the way the mixer does; the left gain of every frame.
    std::vector<double> Play(LONG vol, LONG pan, DWORD frames, DWORD buffer, std::vector<double>* right = nullptr) {
        std::vector<double> left;
        c->SetPosition(0, FALSE);
        LONG pos = 0;
        while (left.size() < frames) {
            const LONG bufferEnd = pos + LONG(buffer);
            while (pos < bufferEnd) {
                const LONG next = c->GetNextChangeTime();
                const LONG until = std::min(bufferEnd, next > pos ? next : bufferEnd);
                const DWORD n = DWORD(until - pos);
                double l = 0, r = 0, l1 = 0, r1 = 0, l2 = 0, r2 = 0;
                EXPECT_EQ(S_OK, c->GetStereoGains(vol, pan, -1, FALSE, &l, &r));
                c->GetStereoGainSteps(vol, pan, -1, FALSE, &l1, &r1, &l2, &r2, n);
                for (DWORD i = 0; i < n; ++i) {
                    left.push_back(l);
                    if (right) right->push_back(r);
                    l += l1;
                    l1 += l2;
                    r += r1;
                    r1 += r2;
                }
                c->SetPosition(n, TRUE);
                pos = until;
            }
        }
        left.resize(frames);
        if (right) right->resize(frames);
        return left;
    }
};

}  // namespace

TEST_F(Collection, AVolumeRampSteppedPerFrameStaysOnTheLineBetweenItsPointGains) {
    const LONG vol = Add(VolumeType(), 101.0 / 127);
    Envelope(vol, {Seg(0, kSecond, 0.0f, 1.0f)});  // 48000 frames
    const std::vector<double> gains = Play(vol, -1, 50000, 512);
    const double g0 = FaderPositionToGain(0.0f), g1 = FaderPositionToGain(1.0f);
    talvotest::TempDir dir;
    const std::string path = dir.path() + "/gains.txt";
    {
        std::ofstream out(path);
        out.precision(17);
        out << g0 << " " << g1 << "\n";
        for (double g : gains) out << g << "\n";
    }
    const auto py = talvotest::RunTool(
        "python3 -c \"import sys\n"
        "v=[float(x) for x in open(sys.argv[1]).read().split()]\n"
        "g0,g1,g=v[0],v[1],v[2:]\n"
        "worst=max(abs(g[t]-(g0+(g1-g0)*min(t,48000)/48000.0)) for t in range(len(g)))\n"
        "print(worst)\" " + path);
    TALVO_REQUIRE_TOOL(py.Ok(), "python3 is needed");
    EXPECT_LT(std::stod(py.out), 1e-6) << py.out;
    EXPECT_DOUBLE_EQ(g1, gains.back());
}

// While another thread holds the tracks' lock (an envelope being sent) for 36 buffers across the
// turn of a volume ramp up and down again, the audio thread's reads go on along the ramps: every
// frame stays on the lines between the point gains, and once the lock is free the moves find
// their points again. (Reads that kept their last values stood still, then played silence.)
TEST_F(Collection, ARampPlaysOnWhileAnEnvelopeChangeHoldsTheTracksLock) {
    const LONG vol = Add(VolumeType(), 101.0 / 127);
    Envelope(vol, {Seg(0, kSecond / 2, 0.0f, 1.0f), Seg(kSecond / 2, kSecond, 1.0f, 0.0f)});
    const double g0 = FaderPositionToGain(0.0f), g1 = FaderPositionToGain(1.0f);
    std::mutex gate;
    std::condition_variable changed;
    int stage = 0;  // 1: take the lock, 2: taken, 3: let it go
    // The tracks' lock is always taken before the gate, never while holding it.
    std::thread sender([&] {
        {
            std::unique_lock<std::mutex> g(gate);
            changed.wait(g, [&] { return stage == 1; });
        }
        std::unique_lock<std::recursive_mutex> held(c->Tracks().LockObject());
        std::unique_lock<std::mutex> g(gate);
        stage = 2;
        changed.notify_all();
        changed.wait(g, [&] { return stage == 3; });
    });
    auto toStage = [&](int to, int waitFor) {
        std::unique_lock<std::mutex> g(gate);
        stage = to;
        changed.notify_all();
        changed.wait(g, [&] { return stage == waitFor; });
    };
    c->SetPosition(0, FALSE);
    double worst = 0.0;
    LONG worstAt = -1;
    for (LONG pos = 0; pos < 48000; pos += 500) {
        if (pos == 12000) toStage(1, 2);
        if (pos == 30000) {
            std::unique_lock<std::mutex> g(gate);
            stage = 3;
            changed.notify_all();
        }
        double l = 0, r = 0, l1 = 0, r1 = 0, l2 = 0, r2 = 0;
        EXPECT_EQ(S_OK, c->GetStereoGains(vol, -1, -1, FALSE, &l, &r));
        c->GetStereoGainSteps(vol, -1, -1, FALSE, &l1, &r1, &l2, &r2, 500);
        for (LONG f = pos; f < pos + 500; ++f) {
            const double line = f < 24000 ? g0 + (g1 - g0) * double(f) / 24000.0 : g1 + (g0 - g1) * double(f - 24000) / 24000.0;
            const double miss = std::abs(l - line);
            if (miss > worst) worst = miss, worstAt = f;
            l += l1;
            l1 += l2;
        }
        c->SetPosition(500, TRUE);
    }
    sender.join();
    EXPECT_LT(worst, 1e-6) << "at frame " << worstAt;
}

TEST_F(Collection, ASquareVolumeCurveFollowsItsEvaluationOverAMillionFrames) {
    const LONG vol = Add(VolumeType(), 101.0 / 127);
    const LONG frames = 1 << 20;
    const int64_t end = int64_t(frames) * kSecond / 48000;
    Envelope(vol, {Seg(0, end, 0.2f, 0.9f, autoparam::kCurveSquare)});
    const std::vector<double> gains = Play(vol, -1, DWORD(frames), 512);
    CAutoTrack* t = c->Tracks().Track(vol);
    ASSERT_EQ(2u, t->PointCount());
    double worst = 0;
    for (LONG f = 0; f < frames; ++f) worst = std::max(worst, std::abs(gains[size_t(f)] - t->Evaluate(f, 0)));
    EXPECT_LT(worst, 1e-5);
    // The curve is the square one, not a straight line.
    EXPECT_GT(std::abs(gains[size_t(frames / 2)] - (t->Points()[0].value + t->Points()[1].value) / 2), 0.01);
}

TEST_F(Collection, AMovingPanRampsEachBufferFromItsGainsToTheNextBuffersGains) {
    const LONG vol = Add(VolumeType(), 101.0 / 127);
    const LONG pan = Add(PanType(), 0.5);
    Envelope(pan, {Seg(0, kSecond, 0.0f, 1.0f)});
    std::vector<double> right;
    const std::vector<double> left = Play(vol, pan, 48000, 512, &right);
    // At each buffer's start the ramp stands where the collection's own gains are.
    for (LONG b = 512; b < 48000; b += 512) {
        c->SetPosition(b, FALSE);
        double l = 0, r = 0;
        ASSERT_EQ(S_OK, c->GetStereoGains(vol, pan, -1, FALSE, &l, &r));
        ASSERT_NEAR(l, left[size_t(b)], 1e-6) << b;
        ASSERT_NEAR(r, right[size_t(b)], 1e-6) << b;
        // and the frames between lie on the straight line between two buffer starts.
        const double mid = (left[size_t(b - 512)] + left[size_t(b)]) / 2;
        ASSERT_NEAR(mid, left[size_t(b - 256)], 1e-9) << b;
    }
    float l0, r0, l1, r1;
    ComputePanGains(0.0f, &l0, &r0, 0);
    ComputePanGains(1.0f, &l1, &r1, 0);
    EXPECT_NEAR(l0, left.front(), 1e-6);
    EXPECT_NEAR(r1, right[47999], 1e-3);
}

TEST_F(Collection, NoParametersGiveUnityAndNoSteps) {
    double l = 0, r = 0, s[4] = {9, 9, 9, 9};
    EXPECT_EQ(S_OK, c->GetStereoGains(-1, -1, -1, FALSE, &l, &r));
    EXPECT_EQ(1.0, l);
    EXPECT_EQ(1.0, r);
    EXPECT_EQ(S_FALSE, c->GetStereoGainSteps(-1, -1, -1, FALSE, &s[0], &s[1], &s[2], &s[3], 512));
    for (double v : s) EXPECT_EQ(0.0, v);
    EXPECT_EQ(E_INVALIDARG, c->GetStereoGains(0, -1, -1, FALSE, &l, &r));
}

TEST_F(Collection, MuteAtHalfMutesAndAStillZeroVolumeHasNoSteps) {
    const LONG vol = Add(VolumeType(), 0.0);
    const LONG pan = Add(PanType(), 0.5);
    const LONG mute = Add(MuteType(), 0.0);
    Envelope(pan, {Seg(0, kSecond, 0.0f, 1.0f)});
    double s[4];
    EXPECT_EQ(S_FALSE, c->GetStereoGainSteps(vol, pan, mute, FALSE, &s[0], &s[1], &s[2], &s[3], 512))
        << "a volume at gain 0 that does not move";
    ASSERT_EQ(S_OK, c->SetParam(DWORD(vol), float(101.0 / 127)));
    ASSERT_EQ(S_OK, c->SetParam(DWORD(mute), 0.5f));
    double l = 1, r = 1;
    ASSERT_EQ(S_OK, c->GetStereoGains(vol, pan, mute, FALSE, &l, &r));
    EXPECT_EQ(0.0, l);
    EXPECT_EQ(0.0, r);
}

TEST_F(Collection, PanOffsetsMoveTheValueIntoTheirPartOfTheRange) {
    const LONG pan = Add(PanType(), 0.0);
    ASSERT_EQ(S_OK, c->SetParam(DWORD(pan), 0.0f));
    struct Case {
        double offset;
        float expectLeft, expectRight;
    };
    float l5, r5, l0, r0;
    ComputePanGains(0.5f, &l5, &r5, 0);
    ComputePanGains(0.0f, &l0, &r0, 0);
    for (const Case& k : {Case{0.5, l0, r0}, Case{0.75, l5, r5}}) {
        groups[0]->hasOffset = true;
        groups[0]->offset = k.offset;
        IUnknown* conn = nullptr;
        c->GetConnection(pan, &conn);
        SendValue(conn, 0.0);  // the group's offset is heard with its notifications
        conn->Release();
        ASSERT_EQ(S_OK, c->SetParam(DWORD(pan), 0.0f));
        double l = 0, r = 0;
        ASSERT_EQ(S_OK, c->GetStereoGains(-1, pan, -1, FALSE, &l, &r));
        EXPECT_NEAR(k.expectLeft, l, 1e-6) << k.offset;
        EXPECT_NEAR(k.expectRight, r, 1e-6) << k.offset;
    }
}

TEST_F(Collection, TheMediaParameterFacesDescribeEachParameter) {
    const std::u16string longName(40, u'x');
    const LONG vol = Add(VolumeType(), 101.0 / 127, u"Volume");
    const LONG pan = Add(PanType(), 0.5, u"Pan");
    const LONG mute = Add(MuteType(), 0.0, longName.c_str());
    struct Row {
        LONG index;
        int32_t type;
        const char16_t* unit;
        const char16_t* label;
        float neutral;
    };
    const std::u16string cut(31, u'x');
    for (const Row& row : {Row{vol, MPT_FLOAT, u"dB", u"Volume", float(101.0 / 127)}, Row{pan, MPT_FLOAT, u"%", u"Pan", 0.5f},
                           Row{mute, MPT_BOOL, u"%", cut.c_str(), 0.0f}}) {
        MP_PARAMINFO info{};
        ASSERT_EQ(S_OK, c->GetParamInfo(DWORD(row.index), &info));
        EXPECT_EQ(row.type, info.mpType);
        EXPECT_EQ(0u, info.mopCaps);
        EXPECT_EQ(0.0f, info.mpdMinValue);
        EXPECT_EQ(1.0f, info.mpdMaxValue);
        EXPECT_FLOAT_EQ(row.neutral, info.mpdNeutralValue);
        EXPECT_EQ(std::u16string(row.unit), std::u16string(info.szUnitText));
        EXPECT_EQ(std::u16string(row.label), std::u16string(info.szLabel));
    }
    MP_PARAMINFO info{};
    EXPECT_EQ(E_INVALIDARG, c->GetParamInfo(3, &info));
    DWORD n = 0;
    EXPECT_EQ(S_OK, c->GetParamCount(&n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(E_NOTIMPL, c->GetParamText(0, nullptr));
    GUID f{};
    EXPECT_EQ(S_OK, c->GetSupportedTimeFormat(7, &f));
    EXPECT_EQ(GUID_TIME_REFERENCE, f);
    EXPECT_EQ(S_OK, c->SetTimeFormat(GUID_TIME_REFERENCE, 0));
    EXPECT_EQ(E_INVALIDARG, c->SetTimeFormat(GUID_NULL, 0));
    EXPECT_EQ(S_OK, c->AddEnvelope(DWORD(vol), 0, nullptr));
    EXPECT_EQ(E_INVALIDARG, c->AddEnvelope(DWORD(vol), 1, nullptr));
    // Values set directly are held as the kind maps them: unity fader position, unity gain.
    ASSERT_EQ(S_OK, c->SetParam(DWORD(vol), float(101.0 / 127)));
    MP_DATA v = 0;
    ASSERT_EQ(S_OK, c->GetParam(DWORD(vol), &v));
    EXPECT_NEAR(1.0f, v, 1e-6);
    EXPECT_TRUE(c->IsParamHeld(vol));
}

TEST_F(Collection, EnvelopesThroughTheConnectionsReachTheTracksAndAFlushEmptiesThem) {
    const LONG pan = Add(PanType(), 0.5);
    Envelope(pan, {Seg(0, kSecond, 0.0f, 1.0f)});
    for (LONG f : {0, 12000, 24000, 47999}) {
        c->SetPosition(f, FALSE);
        MP_DATA v = -1;
        ASSERT_EQ(S_OK, c->GetParam(DWORD(pan), &v));
        EXPECT_NEAR(f / 48000.0, v, 1e-6) << f;
    }
    EXPECT_EQ(48000, c->GetNextChangeTime());
    IUnknown* conn = nullptr;
    c->GetConnection(pan, &conn);
    EXPECT_EQ(S_OK, SendFlush(conn, 0, 0x7FFFFFFFFFFFFFFFLL));
    conn->Release();
    EXPECT_EQ(0u, c->Tracks().Track(pan)->PointCount());
    EXPECT_EQ(0x7FFFFFFF, c->GetNextChangeTime());
}

TEST_F(Collection, AValueSetInsideACaptureWindowHoldsThereAndTheEnvelopePlaysOutsideIt) {
    const LONG pan = Add(PanType(), 0.5);
    Envelope(pan, {Seg(0, kSecond, 0.0f, 1.0f)});
    ASSERT_EQ(S_OK, c->ParamBeginCapture(DWORD(pan), kSecond / 4, 0));
    ASSERT_EQ(S_OK, c->ParamEndCapture(DWORD(pan), kSecond / 2, 0));
    EXPECT_EQ(E_UNEXPECTED, c->ParamBeginCapture(9, 0, 0));
    c->SetPosition(0, FALSE);
    std::vector<float> seen;
    for (LONG f = 0; f < 48000; f += 1000) {
        if (f == 13000) c->SetParam(DWORD(pan), 0.9f);  // the user moves the control inside the window
        MP_DATA v = 0;
        c->GetParam(DWORD(pan), &v);
        seen.push_back(v);
        c->SetPosition(1000, TRUE);
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        const LONG f = LONG(i) * 1000;
        if (f >= 13000 && f < 24000) {
            EXPECT_FLOAT_EQ(0.9f, seen[i]) << f;
        } else if (f < 12000 || f >= 24000) {
            EXPECT_NEAR(f / 48000.0, seen[i], 1e-6) << f;
        }
    }
    // The window's bounds are change times.
    const auto times = c->Tracks().ChangeTimes();
    EXPECT_NE(times.end(), std::find(times.begin(), times.end(), 12000));
    EXPECT_NE(times.end(), std::find(times.begin(), times.end(), 24000));
}

TEST_F(Collection, ParametersComeAndGoWhileTheAudioThreadReads) {
    const LONG vol = Add(VolumeType(), 101.0 / 127);
    Envelope(vol, {Seg(0, kSecond, 0.0f, 1.0f)});
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread audio([&] {
        while (!stop) {
            double l, r, s[4];
            c->GetNextChangeTime();
            c->GetStereoGains(0, -1, -1, FALSE, &l, &r);
            c->GetStereoGainSteps(0, -1, -1, FALSE, &s[0], &s[1], &s[2], &s[3], 256);
            c->SetPosition(256, TRUE);
            if (c->GetPosition() > 40000) c->SetPosition(0, FALSE);
            ++reads;
        }
    });
    // The changes start once the audio thread reads, and go on until it has read during them.
    while (reads.load() < 10) std::this_thread::yield();
    const long before = reads.load();
    for (int i = 0; i < 200 || reads.load() < before + 50; ++i) {
        const LONG p = c->ParamCount();
        ASSERT_TRUE(SUCCEEDED(c->AddParam(u"extra", 0.5, TestAttributes(PanType(), DWORD(p)))));
        MP_ENVELOPE_SEGMENT s{0, kSecond, 0.0f, 1.0f, MP_CURVE_LINEAR, 0};
        c->AddEnvelope(DWORD(p), 1, &s);
        ASSERT_EQ(S_OK, c->RemoveParam(p));
        if (i % 8 == 0) {
            ASSERT_EQ(S_OK, c->RemoveParam(0));
            Add(VolumeType(), 101.0 / 127);
        }
    }
    stop = true;
    audio.join();
    EXPECT_GE(reads.load(), before + 50);
}

// A mixer block of 4096 frames over three jumps (at 0, 960 and 1920 frames) read while another
// thread holds the tracks' lock (an envelope being sent): the block still splits at each jump and
// each part plays its jump's gain. (With only the next change kept for such reads, the block ran
// on from 960 to its end at the gain of 960: a whole step played late.)
TEST_F(Collection, ABlockReadWhileTheLockIsTakenSplitsAtEachJumpItHolds) {
    const LONG vol = Add(VolumeType(), 101.0 / 127);
    auto at = [](LONG frame) { return int64_t(frame) * kSecond / 48000; };
    const float values[] = {0.3f, 0.8f, 0.5f};
    Envelope(vol, {Seg(at(0), at(0), values[0], values[0], autoparam::kCurveJump),
                   Seg(at(960), at(960), values[1], values[1], autoparam::kCurveJump),
                   Seg(at(1920), at(1920), values[2], values[2], autoparam::kCurveJump),
                   Seg(at(48000), at(48000), 1.0f, 1.0f, autoparam::kCurveJump)});
    c->SetPosition(0, FALSE);
    double l = 0, r = 0, s[4] = {};
    c->GetStereoGainSteps(vol, -1, -1, FALSE, &s[0], &s[1], &s[2], &s[3], 960);
    ASSERT_EQ(960, c->GetNextChangeTime());
    std::mutex gate;
    std::condition_variable changed;
    int stage = 0;  // 1: taken, 2: let it go
    std::thread sender([&] {
        std::unique_lock<std::recursive_mutex> held(c->Tracks().LockObject());
        std::unique_lock<std::mutex> g(gate);
        stage = 1;
        changed.notify_all();
        changed.wait(g, [&] { return stage == 2; });
    });
    {
        std::unique_lock<std::mutex> g(gate);
        changed.wait(g, [&] { return stage == 1; });
    }
    std::vector<std::pair<LONG, double>> parts;  // start frame, gain
    for (LONG pos = 0; pos < 4096;) {
        const LONG next = c->GetNextChangeTime();
        const LONG until = std::min<LONG>(4096, next > pos ? next : 4096);
        EXPECT_EQ(S_OK, c->GetStereoGains(vol, -1, -1, FALSE, &l, &r));
        parts.emplace_back(pos, l);
        c->SetPosition(until - pos, TRUE);
        pos = until;
    }
    {
        std::unique_lock<std::mutex> g(gate);
        stage = 2;
        changed.notify_all();
    }
    sender.join();
    ASSERT_EQ(3u, parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(LONG(i) * 960, parts[i].first);
        EXPECT_NEAR(FaderPositionToGain(values[i]) * FaderPositionToGain(101.0f / 127), parts[i].second, 1e-6) << i;
    }
}

// Envelopes arriving again and again on a sending thread while the audio thread moves on: the
// position is the audio thread's, and every move it made counts. (The collection set the position
// again after each envelope from a value it read a moment before, so a move made in between was
// lost and the envelope played that much later from then on.)
TEST_F(Collection, EnvelopesArrivingWhileTheAudioThreadMovesNeverTakeAMoveBack) {
    const LONG vol = Add(VolumeType(), 101.0 / 127);
    Envelope(vol, {Seg(0, 100 * kSecond, 0.0f, 1.0f)});
    c->SetPosition(0, FALSE);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        // In time order, as the sender's windows come (a window back in time is a loop's wrap).
        for (int64_t k = 0; !stop.load(); ++k) {
            MP_ENVELOPE_SEGMENT s{k * kSecond / 1000, (k + 1) * kSecond / 1000, 0.2f, 0.9f, MP_CURVE_LINEAR, 0};
            c->AddEnvelope(DWORD(vol), 1, &s);
        }
    });
    constexpr LONG kMoves = 20000, kStep = 7;
    for (LONG i = 0; i < kMoves; ++i) {
        double s[4];
        c->GetNextChangeTime();
        c->GetStereoGainSteps(vol, -1, -1, FALSE, &s[0], &s[1], &s[2], &s[3], kStep);
        c->SetPosition(kStep, TRUE);
    }
    stop = true;
    sender.join();
    EXPECT_EQ(kMoves * kStep, c->GetPosition());
    EXPECT_EQ(kMoves * kStep, c->Tracks().Track(vol)->GetPosition());
}

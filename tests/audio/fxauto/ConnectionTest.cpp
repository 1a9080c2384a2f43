// The plug-in connection family: decimation of curves for parameters that only jump, mapping onto
// the parameter's range, and punches for a plug-in that knows nothing of capture.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>

#include "tests/audio/fxauto/AutoFakes.h"
#include "tests/support/RunTool.h"

using namespace fxauto_test;

namespace {



// Each test builds its own document, plug-in and connection here and reads the results from log.
// The plug-in keeps a bare pointer to log, so log must outlive it: the destructor body drops the
// references before any member is destroyed.
struct Rig {
    PluginLog log;
    IUnknown* doc = nullptr;
    IUnknown* plugin = nullptr;
    IUnknown* conn = nullptr;
    // msec is the spacing of the decimation ticks. captureOwner goes to the connection, while
    // captureFace decides whether the plug-in answers for IMediaParamsCapture, so the two sides of
    // a capture can be set apart.
    Rig(PluginParam p, LONG msec = 10, bool captureOwner = false, bool captureFace = false) {
        doc = NewAutomationDoc(48000);
        plugin = NewPlugin(p, &log, captureFace);
        // A fatal assertion returns from its function and cannot stand in a constructor, so a
        // failure is only recorded here; the destructor therefore allows for a null conn.
        EXPECT_EQ(S_OK, NewFxConnection(doc, plugin, 2, msec, captureOwner, &conn));
    }
    ~Rig() {
        if (conn) conn->Release();
        plugin->Release();
        doc->Release();
    }
};

// The default caps describe a parameter that only jumps, which is what makes the connection cut
// curves into points. Passing caps that also include ramps turns the decimation off.
PluginParam Range(float lo, float hi, DWORD caps = autoparam::kCapsCurveJump, int32_t type = autoparam::kTypeFloat) {
    PluginParam p;
    p.minimum = lo;
    p.maximum = hi;
    p.caps = caps;
    p.type = type;
    return p;
}

}  // namespace

TEST(FxConnectionDecimation, ALinearSecondBecomesOneHundredAndOneJumpsOnTheParametersRange) {
    Rig rig(Range(20.0f, 20000.0f));
    ASSERT_EQ(S_OK, SendEnvelope(rig.conn, {Seg(0, kSecond, 0.0f, 1.0f)}, 0, kSecond));
    ASSERT_EQ(1u, rig.log.envelopes.size());
    const auto& got = rig.log.envelopes[0];
    // One second holds 100 steps of 10 ms, and the point at 0 makes 101. That is under the block
    // size of 256, so a single AddEnvelope call carries them all.
    ASSERT_EQ(101u, got.size());
    // The rule computed apart: a jump at 0, every 10 ms tick of the line, a jump at the end.
    const auto py = talvotest::RunTool(
        "python3 -c \"import struct\n"
        "f=lambda x: struct.unpack('f',struct.pack('f',x))[0]\n"
        "ts=[0]+list(range(100000,10000000,100000))+[10000000]\n"
        "for t in ts: print(t, repr(f(20+f(f(t/1e7))*19980)))\"");
    TALVO_REQUIRE_TOOL(py.Ok(), "python3 is needed");
    std::istringstream in(py.out);
    for (size_t i = 0; i < got.size(); ++i) {
        // If the script prints too few lines the extraction fails and t stays -1, a time no point
        // has, so the comparison below fails instead of passing on stale data.
        int64_t t = -1;
        double v = 0;
        in >> t >> v;
        SCOPED_TRACE(i);
        EXPECT_EQ(t, got[i].rtStart);
        EXPECT_EQ(t, got[i].rtEnd);
        EXPECT_EQ(autoparam::kCurveJump, got[i].iCurve);
        // The tolerance scales with the value, since the range spans three decades: it is 0.00002
        // at 20 and 0.02 at 20000. Half way, at t = 5000000, the expected value is 20 + 0.5 *
        // 19980 = 10010.
        EXPECT_NEAR(v, got[i].valStart, std::abs(v) * 1e-6);
        EXPECT_EQ(got[i].valStart, got[i].valEnd);
    }
}

TEST(FxConnectionDecimation, AThreeSecondSegmentArrivesInBlocksOf256AndAShorterLast) {
    Rig rig(Range(0.0f, 1.0f));
    ASSERT_EQ(S_OK, SendEnvelope(rig.conn, {Seg(0, 3 * kSecond, 0.0f, 1.0f)}, 0, 3 * kSecond));
    ASSERT_EQ(2u, rig.log.envelopes.size());
    EXPECT_EQ(256u, rig.log.envelopes[0].size());
    EXPECT_EQ(45u, rig.log.envelopes[1].size());  // 301 points in all
    // The closing point must land exactly on the segment's end, even though it is the last entry
    // of the short second block.
    EXPECT_EQ(3 * kSecond, rig.log.envelopes[1].back().rtStart);
    EXPECT_FLOAT_EQ(1.0f, rig.log.envelopes[1].back().valStart);
}

TEST(FxConnectionDecimation, Cases) {
    struct Case {
        const char* what;
        PluginParam param;
        std::vector<AutoEnvelopeSegment> in;
        std::vector<std::pair<int64_t, float>> out;  // time, value of each point received
        int32_t curve;                               // of every point received
    };
    // Times are in units of 100 ns, so 20 * ms is 200000 and a 10 ms tick is 100000.
    const int64_t ms = 10000;
    // Expected points follow from the ticks at 10 ms. The ramp case maps 0.2 on 0..10 to 2.0 and
    // stays one segment. A constant 0.5 loses its ticks at 10 and 20 ms but keeps its end point.
    // The switch rises over 40 ms: 0.25 at 10 ms is still off and adds nothing, 0.5 at 20 ms turns
    // it on, 0.75 at 30 ms repeats that, and the end is sent regardless. Jump segments keep their
    // own times, so 5 ms survives although it is off the tick grid.
    const std::vector<Case> cases = {
        {"a parameter that also ramps gets the curve itself, mapped", Range(0, 10, 3), {Seg(0, 20 * ms, 0.2f, 0.4f)},
         {{0, 2.0f}}, autoparam::kCurveLinear},
        {"two segments that meet give one point at the joint", Range(0, 1),
         {Seg(0, 20 * ms, 0.0f, 0.5f), Seg(20 * ms, 30 * ms, 0.5f, 0.0f)},
         {{0, 0.0f}, {10 * ms, 0.25f}, {20 * ms, 0.5f}, {30 * ms, 0.0f}}, autoparam::kCurveJump},
        {"a tick that repeats the previous value adds nothing", Range(0, 1), {Seg(0, 30 * ms, 0.5f, 0.5f)},
         {{0, 0.5f}, {30 * ms, 0.5f}}, autoparam::kCurveJump},
        {"jump segments only reach the plug-in as they are", Range(0, 1),
         {Seg(0, 0, 0.1f, 0.1f, 1), Seg(5 * ms, 5 * ms, 0.7f, 0.7f, 1)}, {{0, 0.1f}, {5 * ms, 0.7f}},
         autoparam::kCurveJump},
        {"a switch is off or on", Range(0, 1, 1, autoparam::kTypeBool), {Seg(0, 40 * ms, 0.0f, 1.0f)},
         {{0, 0.0f}, {20 * ms, 1.0f}, {40 * ms, 1.0f}}, autoparam::kCurveJump},
        {"a sine is half way at its middle", Range(0, 1), {Seg(0, 20 * ms, 0.0f, 1.0f, autoparam::kCurveSine)},
         {{0, 0.0f}, {10 * ms, 0.5f}, {20 * ms, 1.0f}}, autoparam::kCurveJump},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh connection for each case keeps points and the last sent value of one case from
        // affecting the next.
        Rig rig(c.param);
        ASSERT_EQ(S_OK, SendEnvelope(rig.conn, c.in, 0, kSecond));
        ASSERT_EQ(1u, rig.log.envelopes.size());
        const auto& got = rig.log.envelopes[0];
        // The sizes must agree before the loop, which indexes both lists with the same i.
        ASSERT_EQ(c.out.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.out[i].first, got[i].rtStart);
            EXPECT_NEAR(c.out[i].second, got[i].valStart, 1e-6);
            EXPECT_EQ(c.curve, got[i].iCurve);
        }
    }
}

// Both connections decimate at the same time with opposite ramps, so a point buffer shared between
// them would show up as values from the wrong line. At 0.75 s, for example, up must hold 0.25 and
// down 0.75.
TEST(FxConnectionDecimation, TwoConnectionsDecimatingOnTwoThreadsKeepTheirOwnPoints) {
    Rig up(Range(0, 1)), down(Range(0, 1));
    auto run = [](Rig* r, float v0, float v1) {
        for (int i = 0; i < 200; ++i) SendEnvelope(r->conn, {Seg(0, 3 * kSecond, v0, v1)}, 0, 3 * kSecond);
    };
    std::thread a(run, &up, 0.0f, 1.0f), b(run, &down, 1.0f, 0.0f);
    // The logs are read only after both threads have ended, so the checks need no lock.
    a.join();
    b.join();
    // Each of the 200 sends covers 301 points and arrives as two blocks, of 256 and 45.
    ASSERT_EQ(400u, up.log.envelopes.size());
    ASSERT_EQ(400u, down.log.envelopes.size());
    for (size_t e = 0; e < up.log.envelopes.size(); ++e) {
        const auto& u = up.log.envelopes[e];
        const auto& d = down.log.envelopes[e];
        for (size_t i = 0; i < u.size(); ++i) {
            // Each point is on its own connection's line, never on the other's.
            ASSERT_NEAR(double(u[i].rtStart) / (3 * kSecond), u[i].valStart, 1e-6) << e << " " << i;
            ASSERT_NEAR(1.0 - double(d[i].rtStart) / (3 * kSecond), d[i].valStart, 1e-6) << e << " " << i;
        }
    }
}

TEST(FxConnectionValues, ANotifiedValueIsMappedOntoTheRangeAndClamped) {
    // 0.5 gives 20 + 0.5 * 19980 = 10010, and values outside 0..1 stop at the nearer end of the
    // range. NAN compares false with either bound, so its result is pinned down separately: the
    // maximum.
    const std::vector<std::pair<double, float>> cases = {{0.5, 10010.0f}, {1.5, 20000.0f}, {-1.0, 20.0f}, {NAN, 20000.0f}};
    Rig rig(Range(20.0f, 20000.0f));
    for (const auto& [in, out] : cases) ASSERT_EQ(S_OK, SendValue(rig.conn, in));
    ASSERT_EQ(cases.size(), rig.log.values.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_FLOAT_EQ(cases[i].second, rig.log.values[i]) << i;
}

TEST(FxConnectionValues, InOffsetModeTheGroupsValueIsSentInstead) {
    Rig rig(Range(0.0f, 100.0f));
    GroupState g;
    g.offsetMode = true;
    g.value = 0.25;
    ASSERT_EQ(S_OK, JoinFakeGroup(rig.conn, &g));
    // The 0.9 sent here would map to 90. The plug-in must get the group's 0.25 instead, still
    // mapped onto the range: 25.
    ASSERT_EQ(S_OK, SendValue(rig.conn, 0.9));
    ASSERT_EQ(1u, rig.log.values.size());
    EXPECT_FLOAT_EQ(25.0f, rig.log.values[0]);
    // g is declared after rig and so is destroyed first; the connection has to leave the group
    // while g still exists.
    LeaveFakeGroup(rig.conn);
}

TEST(FxConnectionPunch, WithoutACaptureOwnerTheConnectionPunchesItselfAndAsksForTheEnvelopeAgain) {
    Rig rig(Range(0, 1));
    GroupState g;
    g.hasEnvelope = true;
    ASSERT_EQ(S_OK, JoinFakeGroup(rig.conn, &g));
    // A punch at a reference time is not one this connection can make.
    EXPECT_EQ(E_INVALIDARG, SendPunchIn(rig.conn, 5 * kSecond, 0));
    // A refused punch must leave no trace: nothing is flushed, and the next envelope still gets
    // through.
    EXPECT_TRUE(rig.log.flushStarts.empty());
    SendEnvelope(rig.conn, {Seg(0, 100000, 0, 1)}, 0, kSecond);
    EXPECT_EQ(1u, rig.log.envelopes.size());

    ASSERT_EQ(S_OK, SendPunchIn(rig.conn, 2 * kSecond, 1));
    ASSERT_EQ(1u, rig.log.flushStarts.size());
    // Without a capture owner the flush starts at the punch time, so the envelope before 2 s is
    // kept. With one, as the next test shows, everything from 0 is emptied.
    EXPECT_EQ(2 * kSecond, rig.log.flushStarts[0]);
    EXPECT_EQ(864000000000LL, rig.log.flushEnds[0]);
    SendEnvelope(rig.conn, {Seg(0, 100000, 0, 1)}, 0, kSecond);
    EXPECT_EQ(1u, rig.log.envelopes.size()) << "dropped while punched in";

    ASSERT_EQ(S_OK, SendPunchOut(rig.conn, 7 * kSecond, 1));
    ASSERT_EQ(1u, g.resends.size());
    // The envelope is requested from the punch-out time, 7 s, not from the punch-in at 2 s.
    EXPECT_EQ(7 * kSecond, g.resends[0]);
    SendEnvelope(rig.conn, {Seg(0, 100000, 0, 1)}, 0, kSecond);
    // The count is 2 because the log holds the envelopes sent before the punch in and after the
    // punch out; the one sent between them never arrived and is not delivered late.
    EXPECT_EQ(2u, rig.log.envelopes.size());
    // A second punch out changes nothing.
    ASSERT_EQ(S_OK, SendPunchOut(rig.conn, 8 * kSecond, 1));
    EXPECT_EQ(1u, g.resends.size());
    LeaveFakeGroup(rig.conn);
}

TEST(FxConnectionPunch, WithACaptureOwnerThePunchReachesThePluginsCaptureAndEmptiesItsEnvelope) {
    Rig rig(Range(0, 1), 10, true, true);
    ASSERT_EQ(S_OK, SendPunchIn(rig.conn, 3 * kSecond, 0));
    ASSERT_EQ(1u, rig.log.captureBegins.size());
    EXPECT_EQ(3 * kSecond, rig.log.captureBegins[0]);
    ASSERT_EQ(1u, rig.log.flushStarts.size());
    // The flush covers the whole time line up to the largest 64-bit time, although the punch
    // itself is at 3 s.
    EXPECT_EQ(0, rig.log.flushStarts[0]);
    EXPECT_EQ(0x7FFFFFFFFFFFFFFFLL, rig.log.flushEnds[0]);
    ASSERT_EQ(S_OK, SendPunchOut(rig.conn, 4 * kSecond, 0));
    ASSERT_EQ(1u, rig.log.captureEnds.size());
    EXPECT_EQ(4 * kSecond, rig.log.captureEnds[0]);
}

// A group passes a value change on (not recording) between a punch in and a punch out at once, at
// the same time. The punches empty the target's envelope; the out asks the group for it again from
// the change on, so one move of a fader does not leave the parameter without its envelope. The
// end of a recording (punches at a reference time) asks for nothing: the recording's own
// envelope follows.
TEST(FxConnectionPunch, AValueChangeWrappedInAPunchAtOnceHasTheEnvelopeSentAgain) {
    constexpr int32_t kNow = 1, kRefTime = 0;  // the punch types
    Rig rig(Range(0, 1), 10, true, true);
    GroupState g;
    g.hasEnvelope = true;
    ASSERT_EQ(S_OK, JoinFakeGroup(rig.conn, &g));
    ASSERT_EQ(S_OK, SendPunchIn(rig.conn, 3 * kSecond, kNow));
    ASSERT_EQ(S_OK, SendValue(rig.conn, 0.5));
    ASSERT_EQ(S_OK, SendPunchOut(rig.conn, 3 * kSecond, kNow));
    // The punch in and the punch out each empty the envelope, hence two flushes for one value
    // change.
    EXPECT_EQ(2u, rig.log.flushStarts.size());
    ASSERT_EQ(1u, g.resends.size());
    EXPECT_EQ(3 * kSecond, g.resends[0]);

    ASSERT_EQ(S_OK, SendPunchIn(rig.conn, 5 * kSecond, kRefTime));
    ASSERT_EQ(S_OK, SendPunchOut(rig.conn, 5 * kSecond, kRefTime));
    // The count is cumulative, so staying at 1 shows that the reference-time pair added no
    // request.
    EXPECT_EQ(1u, g.resends.size());
    // A group without an envelope has nothing to send again.
    g.hasEnvelope = false;
    ASSERT_EQ(S_OK, SendPunchIn(rig.conn, 6 * kSecond, kNow));
    ASSERT_EQ(S_OK, SendPunchOut(rig.conn, 6 * kSecond, kNow));
    EXPECT_EQ(1u, g.resends.size());
    LeaveFakeGroup(rig.conn);
}

// The MIDI description of a remote-control connection: value curves, edge margins, the event a
// value becomes, and what a saved description may hold. Expected figures are worked by hand
// from the curve formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "surfaces/BaseMidiConnection.h"

namespace {

using C = CBaseMidiConnection;

// Copies the event's data into a vector, so that a comparison checks the length along with the
// bytes.
std::vector<BYTE> SysxBytes(const CEvent& e) {
    const BYTE* p = e.GetSysxData();
    return std::vector<BYTE>(p, p + e.GetSysxLength());
}

// Each row is checked in both directions, so value and position must determine each other; a value
// that gets clamped does not belong here.
struct CurveCase {
    DWORD curve;
    LONG dbMin, dbMax;
    double value;
    double position;
};

TEST(BaseMidiConnectionCurve, ValuesMapToPositionsAndBack) {
    // The gain at -96 dB is 10^(-4.8), about 0.0000158. It is the bottom of the default range and
    // so must land on position 0.
    const double minus96 = std::pow(10.0, -96.0 / 20.0);
    // For the dB rows the position is the distance from the bottom over the width: -48 dB in -96
    // to 0 gives 48/96 = 0.5. With -60 to -20 only the width of 40 counts, laid below 0 dB, so -20
    // dB gives 20/40 = 0.5. Below its flat zone the taper is a straight line through 0 with slope
    // 0.77/0.79487, the long factor in the 0.5 row.
    const CurveCase cases[] = {
        {C::CURVE_DB, -96, 0, 1.0, 1.0},
        {C::CURVE_DB, -96, 0, minus96, 0.0},
        {C::CURVE_DB, -96, 0, std::pow(10.0, -48.0 / 20.0), 0.5},
        // A 40 dB range still tops out at unity gain.
        {C::CURVE_DB, -60, -20, 1.0, 1.0},
        {C::CURVE_DB, -60, -20, std::pow(10.0, -20.0 / 20.0), 0.5},
        {C::CURVE_LINEAR, -96, 0, 0.25, 0.25},
        {C::CURVE_TAPER, -96, 0, 0.79487, 0.77},
        {C::CURVE_TAPER, -96, 0, 0.79567, 0.83},
        {C::CURVE_TAPER, -96, 0, 0.5, 0.5 * 0.9687118648332432},
        {C::CURVE_TAPER, -96, 0, 1.0, 1.0},
    };
    for (const CurveCase& c : cases) {
        C m;
        m.SetCurve(c.curve);
        ASSERT_EQ(m.SetDbRange(c.dbMin, c.dbMax), S_OK);
        SCOPED_TRACE(testing::Message() << "curve " << c.curve << " value " << c.value);
        EXPECT_NEAR(m.ValueToPosition(c.value), c.position, 1e-9);
        EXPECT_NEAR(m.PositionToValue(c.position), c.value, 1e-9);
        EXPECT_NEAR(m.ValueToPosition(m.PositionToValue(c.position)), c.position, 1e-9);
    }
}

TEST(BaseMidiConnectionCurve, TaperBandLandsInItsFlatZone) {
    C m;
    m.SetCurve(C::CURVE_TAPER);
    // 61 steps cover positions 0.77 to 0.83, over which the value may move by no more than 0.0008.
    // The last sum can round to just above 0.83, into the next piece, which the 1e-12 allows for.
    for (int i = 0; i <= 60; ++i) {
        const double v = m.PositionToValue(0.77 + i * 0.001);
        EXPECT_GE(v, 0.79487 - 1e-12);
        EXPECT_LE(v, 0.79567 + 1e-12);
    }
    // The pieces join without a step.
    EXPECT_NEAR(m.PositionToValue(0.77 - 1e-12), m.PositionToValue(0.77), 1e-9);
    // A step at the seam would show as a jump far larger than the 1e-12 move in position.
    EXPECT_NEAR(m.PositionToValue(0.83 - 1e-12), m.PositionToValue(0.83), 1e-9);
}

TEST(BaseMidiConnectionCurve, NoGainAndNonsenseStayInRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (DWORD curve : {DWORD(C::CURVE_DB), DWORD(C::CURVE_LINEAR), DWORD(C::CURVE_TAPER)}) {
        C m;
        m.SetCurve(curve);
        // Zero and negative gains have no finite dB figure, and NaN fails every ordered
        // comparison, so a plain clamp could let it through. All of them must come out as exactly
        // 0.
        for (double v : {0.0, -1.0, nan, -inf}) EXPECT_EQ(m.ValueToPosition(v), 0.0) << curve << " " << v;
        EXPECT_EQ(m.ValueToPosition(inf), 1.0) << curve;
        EXPECT_EQ(m.ValueToPosition(2.0), 1.0) << curve;
        for (double p : {nan, -3.0, 7.0}) {
            // Only the range is asked for, not which end a bad position lands on. A NaN result
            // would fail as well, since both comparisons with it are false.
            const double v = m.PositionToValue(p);
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
    }
    C db;
    db.SetCurve(C::CURVE_DB);
    CEvent e;
    // The dB curve must not carry the infinite logarithm of 0 into the conversion to an integer;
    // the controller value has to be 0.
    ASSERT_EQ(db.ValueToEvent(0.0, &e), S_OK);
    EXPECT_EQ(e.GetCtrlVal(), 0);
    C unknown;
    // SetCurve takes a number that names no curve. Had it kept the linear default, 0.8 would come
    // back as 0.8; instead both directions give 0.
    unknown.SetCurve(7);
    EXPECT_EQ(unknown.ValueToPosition(0.8), 0.0);
    EXPECT_EQ(unknown.PositionToValue(0.8), 0.0);
}

TEST(BaseMidiConnectionMargin, EdgesReachTheEndsOfTheRange) {
    // Removing the margin is (in - margin) / (1 - 2 * margin), held to 0 to 1. With margin 0.1,
    // controller value 12 is 0.0945 and gives 0, while 13 is 0.1024 and gives 0.0024 / 0.8, about
    // 0.003.
    struct Case {
        double margin, in, removed;
    } cases[] = {
        {0.0, 0.05, 0.05}, {0.1, 0.1, 0.0},           {0.1, 0.9, 1.0},           {0.1, 0.05, 0.0},
        {0.1, 0.95, 1.0},  {0.1, 12.0 / 127, 0.0},    {0.1, 13.0 / 127, (13.0 / 127 - 0.1) / 0.8},
        {0.25, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        C m;
        ASSERT_EQ(m.SetEdgeMargin(c.margin), S_OK);
        EXPECT_NEAR(m.RemoveEdgeMargin(c.in), c.removed, 1e-12) << c.margin << " " << c.in;
        // Inputs inside a margin cannot be recovered: 0.05 and 0.1 both become 0. The way back is
        // therefore checked only strictly between the ends.
        if (c.removed > 0.0 && c.removed < 1.0) {
            EXPECT_NEAR(m.AddEdgeMargin(c.removed), c.in, 1e-12);
        }
    }
    C m;
    ASSERT_EQ(m.SetEdgeMargin(0.1), S_OK);
    EXPECT_NEAR(m.RemoveEdgeMargin(13.0 / 127), 0.003, 0.0005);
}

TEST(BaseMidiConnectionMargin, RangesThatDivideByZeroAreRefused) {
    C m;
    // The divisor 1 - 2 * margin is 0 at 0.5 and negative at 0.75. NaN has to be caught too,
    // though it compares false with either limit.
    for (double bad : {0.5, 0.75, -0.1, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(m.SetEdgeMargin(bad), E_INVALIDARG) << bad;
    // A refused call leaves the earlier setting in place; the same is checked for the dB range and
    // the channel below.
    EXPECT_EQ(m.GetEdgeMargin(), 0.0);
    // Equal ends would make the width that positions are divided by 0, and reversed ends would
    // make it negative.
    EXPECT_EQ(m.SetDbRange(-20, -20), E_INVALIDARG);
    EXPECT_EQ(m.SetDbRange(0, -96), E_INVALIDARG);
    EXPECT_EQ(m.GetDbMin(), -96);
    EXPECT_EQ(m.GetDbMax(), 0);
    EXPECT_EQ(m.SetChannel(16), E_INVALIDARG);
    EXPECT_EQ(m.SetChannel(0xFFFF), E_INVALIDARG);
    EXPECT_EQ(m.GetChannel(), 0);
    EXPECT_EQ(m.SetMsgType(10), E_INVALIDARG);
}

// The number is compared for controller, RPN, NRPN and note rows only; the 0 in the wheel and
// aftertouch rows is a filler.
struct EventCase {
    DWORD type;
    double value;
    BYTE kind;  // with the channel
    int number;
    int data;  // the 7- or 14-bit value the event carries
};

TEST(BaseMidiConnectionEvent, ChannelMessagesCarryTheirValue) {
    // Values round to the nearest step: 0.5 * 127 = 63.5 gives 64, 0.5 * 16383 = 8191.5 gives 8192
    // and 0.25 * 16383 = 4095.75 gives 4096. The low four bits of the kind are the channel, 3. The
    // kinds 0x73 and 0x63 are below 0x80, so they are the program's own and not MIDI status bytes.
    const EventCase cases[] = {
        {C::MT_CONTROLLER, 1.0, 0xB3, 7, 127},
        {C::MT_CONTROLLER, 0.5, 0xB3, 7, 64},
        {C::MT_CONTROLLER, 0.0, 0xB3, 7, 0},
        {C::MT_NRPN, 1.0, 0x73, 300, 16383},
        {C::MT_NRPN, 0.5, 0x73, 300, 8192},
        {C::MT_RPN, 0.25, 0x63, 2, 4096},
        {C::MT_WHEEL, 0.5, 0xE3, 0, 8192},
        {C::MT_WHEEL, 1.0, 0xE3, 0, 16383},
        {C::MT_NOTE_GATE, 1.0, 0x93, 60, 127},
        {C::MT_CHANNEL_AFTERTOUCH, 0.5, 0xD3, 0, 64},
    };
    for (const EventCase& c : cases) {
        C m;
        m.SetMsgType(c.type);
        m.SetChannel(3);
        // All four numbers are set to different figures for every type, so a message that picks up
        // the wrong one fails.
        m.SetCtrlNum(7);
        m.SetNrpnNum(300);
        m.SetRpnNum(2);
        m.SetNoteNum(60);
        CEvent e;
        double position = -1;
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
        ASSERT_EQ(m.ValueToEvent(c.value, &e, &position), S_OK);
        // The curve is linear and the margin 0 by default, so the position equals the value.
        EXPECT_DOUBLE_EQ(position, c.value);
        EXPECT_EQ(e.kind, c.kind);
        switch (c.type) {
        case C::MT_CONTROLLER:
        case C::MT_NRPN:
        case C::MT_RPN:
            EXPECT_EQ(e.GetCtrlNum(), c.number);
            EXPECT_EQ(e.GetCtrlVal(), c.data);
            break;
        case C::MT_WHEEL: EXPECT_EQ(e.GetValue14(), c.data); break;
        case C::MT_NOTE_GATE:
            EXPECT_EQ(e.GetKey(), c.number);
            EXPECT_EQ(e.GetVelocity(), c.data);
            break;
        default: EXPECT_EQ(e.GetAftVal(), c.data); break;
        }
    }
}

TEST(BaseMidiConnectionEvent, SystemExclusiveFramesTheValueBytes) {
    const std::vector<BYTE> prefix = {0xF0, 0x7D, 0x01}, suffix = {0xF7};
    // The 14-bit value is cut into two 7-bit halves: 0.5 gives 8192, which is 64 * 128 + 0, so the
    // high byte is 0x40 and the low byte 0x00. The value 3.0 is held to 1 and gives 0x7F.
    struct Case {
        DWORD type;
        double value;
        std::vector<BYTE> bytes;
    } cases[] = {
        {C::MT_SYSX_14BIT_LSB_FIRST, 1.0, {0xF0, 0x7D, 0x01, 0x7F, 0x7F, 0xF7}},
        {C::MT_SYSX_14BIT_LSB_FIRST, 0.5, {0xF0, 0x7D, 0x01, 0x00, 0x40, 0xF7}},
        {C::MT_SYSX_14BIT_MSB_FIRST, 0.5, {0xF0, 0x7D, 0x01, 0x40, 0x00, 0xF7}},
        {C::MT_SYSX_7BIT, 0.5, {0xF0, 0x7D, 0x01, 0x40, 0xF7}},
        {C::MT_SYSX_7BIT, 3.0, {0xF0, 0x7D, 0x01, 0x7F, 0xF7}},
    };
    for (const Case& c : cases) {
        C m;
        m.SetMsgType(c.type);
        ASSERT_EQ(m.SetSysxPrefix(prefix.data(), DWORD(prefix.size())), S_OK);
        ASSERT_EQ(m.SetSysxSuffix(suffix.data(), DWORD(suffix.size())), S_OK);
        CEvent e;
        ASSERT_EQ(m.ValueToEvent(c.value, &e), S_OK);
        // Unlike the channel messages, this kind has no channel in its low bits.
        EXPECT_EQ(e.kind, EventKind::SYSXDATA);
        EXPECT_EQ(SysxBytes(e), c.bytes) << c.type << " " << c.value;
    }
}

TEST(BaseMidiConnectionEvent, ToggleNoteHasNoOutputAndLeavesTheEvent) {
    C m;
    m.SetMsgType(C::MT_NOTE_TOGGLE);
    CEvent e(EventKind::CONTROL, 10, 20);
    // No position can be -1, so finding it unchanged shows that the refused call wrote nothing.
    double position = -1;
    EXPECT_EQ(m.ValueToEvent(1.0, &e, &position), E_NOTIMPL);
    EXPECT_EQ(e.kind, EventKind::CONTROL);
    EXPECT_EQ(e.GetCtrlVal(), 20);
    EXPECT_EQ(position, -1);
    const std::vector<BYTE> tooLong(C::kMaxFrameBytes + 1, 0x10);
    EXPECT_EQ(m.SetSysxPrefix(tooLong.data(), DWORD(tooLong.size())), E_INVALIDARG);
    // The refused prefix, one byte over the limit, leaves the default, which is a single zero byte
    // and not an empty frame.
    EXPECT_EQ(m.GetSysxPrefix(), std::vector<BYTE>{0});
}

TEST(BaseMidiConnectionRecord, DescriptionSurvivesTheRecordAndBadOnesAreRefused) {
    C m;
    m.SetMsgType(C::MT_SYSX_14BIT_MSB_FIRST);
    // The suffix starts with a zero byte, so a copy that stopped at the first zero would lose the
    // 0xF7.
    const BYTE prefix[] = {0xF0, 0x43, 0x10}, suffix[] = {0x00, 0xF7};
    m.SetSysxPrefix(prefix, 3);
    m.SetSysxSuffix(suffix, 2);
    // The settings differ from the defaults wherever this test shows them, so that a field dropped
    // on the way through the record would not go unnoticed.
    m.SetCurve(C::CURVE_TAPER);
    m.SetDbRange(-60, -6);
    m.SetEdgeMargin(0.05);
    m.SetChannel(9);
    m.SetPort(2);
    m.SetToggleValue(100);
    m.SetLastValue(0.3);
    m.SetInactive(FALSE);
    MidiOutRecord r;
    m.ToRecord(&r);
    C back;
    ASSERT_EQ(back.FromRecord(r), S_OK);
    MidiOutRecord again;
    back.ToRecord(&again);
    EXPECT_EQ(again, r);
    // The serialised bytes must agree as well, beyond what the record's own == compares.
    EXPECT_EQ(MidiOutRecordBytes(again), MidiOutRecordBytes(r));

    struct Bad {
        const char* what;
        void (*spoil)(MidiOutRecord*);
    } bad[] = {
        {"type", [](MidiOutRecord* x) { x->msgType = 10; }},
        {"channel 16", [](MidiOutRecord* x) { x->channel = 16; }},
        {"empty dB range", [](MidiOutRecord* x) { x->dbMin = x->dbMax = -20; }},
        {"margin 0.5", [](MidiOutRecord* x) { x->edgeMargin = 0.5; }},
        {"margin NaN", [](MidiOutRecord* x) { x->edgeMargin = std::numeric_limits<double>::quiet_NaN(); }},
        {"last value NaN", [](MidiOutRecord* x) { x->lastValue = std::numeric_limits<double>::quiet_NaN(); }},
        {"frame", [](MidiOutRecord* x) { x->prefix.assign(300, 1); }},
    };
    for (const Bad& b : bad) {
        // One field of a good record is spoilt at a time, so the refusal can only come from that
        // field.
        MidiOutRecord spoilt = r;
        b.spoil(&spoilt);
        C target;
        EXPECT_EQ(target.FromRecord(spoilt), E_INVALIDARG) << b.what;
        // The spoilt records still carry the taper curve, and all but the first a system-exclusive
        // type. Finding the defaults in the target shows that FromRecord checks everything before
        // it takes anything over, even when the bad field is a late one.
        MidiOutRecord untouched;
        target.ToRecord(&untouched);
        EXPECT_EQ(untouched.msgType, DWORD(C::MT_CONTROLLER)) << b.what;
        EXPECT_EQ(untouched.curve, DWORD(C::CURVE_LINEAR)) << b.what;
    }
}

}  // namespace

// Remote-control feedback: a parameter moved on screen sends its assignment's message back to
// the controller once per change, on the assignment's channel; the controller's own move is not
// sent back, and an output looped into the input does not ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "surfaces/MidiInConnectionImpl.h"
#include "surfaces/MidiInConnectionMgr.h"
#include "surfaces/MidiOutConnection.h"
#include "tests/model/FakeAutomation.h"

namespace feedback_test {

using C = CBaseMidiConnection;
using M = CMidiInConnectionImpl;

// A group as the automation server runs one: it keeps the value and tells every member but the
// source (all of them when no member is the source).
struct EchoGroup final : UnusedGroup {
    ULONG refs = 1;
    double value = 0.0;
    std::vector<IParamConnection*> members;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == fwauto::IID_IParamConnectionGroup) {
            *out = static_cast<IParamConnectionGroup*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(GetValue)(double* v) override {
        *v = value;
        return S_OK;
    }
    STDMETHOD(GetOffsetValue)(double*) override { return S_FALSE; }
    STDMETHOD(IsGroupEnabled)() override { return S_OK; }
    STDMETHOD(Notify)(IParamConnection* source, double v, LONG) override {
        value = v;
        for (IParamConnection* m : members) m->OnNotify(v);
        (void)source;  // the strip control moving it is no member here
        return S_OK;
    }
};

struct Sent {
    DWORD message;  // status | data1 << 8 | data2 << 16, or 0 for system exclusive
    std::vector<BYTE> sysx;
    DWORD device;
};

struct RecordingOut final : IMidiFeedbackOut {
    std::vector<Sent> sent;
    CMidiInConnectionMgr* loopInto = nullptr;  // an output whose messages come back on the input
    void SendFeedback(const CEvent& e, DWORD device) override {
        Sent s{0, {}, device};
        if (e.GetKind() == EventKind::SYSXDATA) {
            s.sysx.assign(e.GetSysxData(), e.GetSysxData() + e.GetSysxLength());
        } else if (e.GetKind() == EventKind::CONTROL) {
            s.message = DWORD(0xB0 | (e.kind & 0x0F)) | DWORD(e.GetCtrlNum()) << 8 | DWORD(e.GetCtrlVal()) << 16;
        }
        sent.push_back(s);
        if (loopInto && s.message) {
            LONG t = 0;
            loopInto->OnShortMsgFrom(s.message, &t, 5);
        }
    }
};

DWORD Short(int status, int d1, int d2 = 0) { return DWORD(status | d1 << 8 | d2 << 16); }

struct Rig {
    FakeDoc doc;
    CMidiInConnectionMgr manager;
    EchoGroup group;
    RecordingOut out;
    M* c = nullptr;

    explicit Rig(DWORD type = C::MT_CONTROLLER, WORD channel = 0, WORD number = 7) {
        manager.SetFeedbackOut(&out);
        EXPECT_EQ(M::Create(doc.Unk(), &manager, &c), S_OK);
        c->SetMsgType(type);
        c->SetChannel(channel);
        c->SetCtrlNum(number);
        c->SetNoteNum(number);
        c->SetConnectionGroup(&group);
        group.members.push_back(c);
        c->SwitchOn();
        EXPECT_EQ(c->Register(), S_OK);
    }
    ~Rig() { c->Release(); }
    // The strip control moves the parameter.
    void Move(double v) { group.Notify(nullptr, v, FALSE); }
    void Play(DWORD message, DWORD device) {
        LONG t = 0;
        manager.OnShortMsgFrom(message, &t, device);
        manager.Drain();
    }
};

TEST(MidiFeedback, AMoveOnScreenSendsTheControllerOncePerChange) {
    Rig rig(C::MT_CONTROLLER, 3, 7);
    for (double v : {0.5, 0.5, 0.502, 1.0, 0.0}) rig.Move(v);
    // 0.502 is still step 64: no second message for it.
    ASSERT_EQ(rig.out.sent.size(), 3u);
    EXPECT_EQ(rig.out.sent[0].message, Short(0xB3, 7, 64));
    EXPECT_EQ(rig.out.sent[1].message, Short(0xB3, 7, 127));
    EXPECT_EQ(rig.out.sent[2].message, Short(0xB3, 7, 0));
    EXPECT_EQ(rig.out.sent[0].device, IMidiFeedbackOut::kAnyInput) << "no controller heard yet";
}

TEST(MidiFeedback, TheControllersOwnMoveIsNotSentBackAndALoopDoesNotRing) {
    Rig rig;
    rig.Play(Short(0xB0, 7, 100), 2);
    EXPECT_DOUBLE_EQ(rig.group.value, 100.0 / 127);
    EXPECT_TRUE(rig.out.sent.empty()) << "the controller shows its own move already";
    // The screen then moves it back to where the controller stands: nothing to tell it.
    rig.Move(100.0 / 127);
    EXPECT_TRUE(rig.out.sent.empty());
    rig.Move(0.25);
    ASSERT_EQ(rig.out.sent.size(), 1u);
    EXPECT_EQ(rig.out.sent[0].message, Short(0xB0, 7, 32));
    EXPECT_EQ(rig.out.sent[0].device, 2u) << "to the input it heard";

    // Looped back: what goes out comes in again, moves the parameter to the same value and goes
    // nowhere.
    rig.out.loopInto = &rig.manager;
    rig.Move(0.75);
    EXPECT_EQ(rig.manager.Drain(), 1);
    EXPECT_EQ(rig.manager.Drain(), 0);
    ASSERT_EQ(rig.out.sent.size(), 2u);
    EXPECT_EQ(rig.out.sent[1].message, Short(0xB0, 7, 95));
    EXPECT_EQ(rig.c->GetHeardDevice(), 5u);
}

TEST(MidiFeedback, EachMessageKindGoesOutOnItsChannelOrNotAtAll) {
    // Channels past 15 are refused: the status byte is never changed by one.
    {
        Rig rig(C::MT_CONTROLLER, 15, 10);
        EXPECT_EQ(rig.c->SetChannel(16), E_INVALIDARG);
        EXPECT_EQ(rig.c->SetChannel(WORD(-1)), E_INVALIDARG);
        rig.Move(1.0);
        ASSERT_EQ(rig.out.sent.size(), 1u);
        EXPECT_EQ(rig.out.sent[0].message, Short(0xBF, 10, 127));
    }
    // A toggling note has no output form: nothing goes.
    {
        Rig rig(C::MT_NOTE_TOGGLE, 0, 60);
        rig.Move(1.0);
        EXPECT_TRUE(rig.out.sent.empty());
    }
    // System exclusive, 14 bits low part first: 0.5 gives 00 40 inside the frame.
    {
        Rig rig(C::MT_SYSX_14BIT_LSB_FIRST);
        const BYTE prefix[] = {0xF0, 0x43, 0x10}, suffix[] = {0xF7};
        ASSERT_EQ(rig.c->SetSysxPrefix(prefix, 3), S_OK);
        ASSERT_EQ(rig.c->SetSysxSuffix(suffix, 1), S_OK);
        rig.Move(0.5);
        ASSERT_EQ(rig.out.sent.size(), 1u);
        EXPECT_EQ(rig.out.sent[0].sysx, (std::vector<BYTE>{0xF0, 0x43, 0x10, 0x00, 0x40, 0xF7}));
    }
    // With an edge margin the value goes out where the controller gives it.
    {
        Rig rig;
        ASSERT_EQ(rig.c->SetEdgeMargin(0.1), S_OK);
        rig.Move(0.0);
        rig.Move(1.0);
        ASSERT_EQ(rig.out.sent.size(), 2u);
        EXPECT_EQ(rig.out.sent[0].message, Short(0xB0, 7, 13));
        EXPECT_EQ(rig.out.sent[1].message, Short(0xB0, 7, 114));
    }
    // Inactive (removed) assignments send nothing.
    {
        Rig rig;
        rig.c->Detach();
        rig.Move(1.0);
        EXPECT_TRUE(rig.out.sent.empty());
    }
}

TEST(MidiFeedback, AGroupsOffsetMovesTheValueSent) {
    C fader, pan, other;
    fader.SetCtrlNum(7);
    pan.SetCtrlNum(10);
    other.SetCtrlNum(11);
    struct Case {
        const C* message;
        double value, offset;
        int sent;
    } cases[] = {
        {&fader, 101.0 / 127, 0.7952755905511811, 101},  // unity gain on the fader taper
        {&pan, 0.5, 1.0, 127},
        {&pan, 0.5, 0.0, 0},
        {&other, 0.6, 0.75, 127},
        {&other, 0.6, 0.5, 76},
    };
    for (const Case& k : cases) {
        const double v = CMidiOutConnection::WithOffset(*k.message, k.value, k.offset);
        EXPECT_EQ(int(v * 127 + 0.5), k.sent) << k.message->GetCtrlNum() << " " << k.value << " " << k.offset;
    }
}

TEST(MidiFeedback, TheOutputPairedWithAnInputByName) {
    const std::vector<std::u16string> outputs = {u"Virtual MIDI Out 1", u"Virtual MIDI Out 2", u"Keys",
                                                 u"Faders Output", u"Pad OUT"};
    struct Case {
        const char16_t* input;
        int output;
    } cases[] = {
        {u"Virtual MIDI In 2", 1}, {u"Virtual MIDI In 1", 0}, {u"Keys", 2},   {u"Faders Input", 3},
        {u"Pad IN", 4},            {u"Virtual MIDI In 3", -1}, {u"Inside", -1}, {u"", -1},
        {u"Virtual MIDI Input 2", -1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PairedOutputIndex(k.input, outputs), k.output) << int(&k - cases);
}

}  // namespace feedback_test

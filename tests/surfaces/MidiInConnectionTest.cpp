// Remote-control input: raw MIDI as the input thread hands it to the manager, the window thread's
// drain, and the values the parameter's group is told.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "foundation/persist/FileStream.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/OleStreamFile.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/SeqEngineState.h"
#include "surfaces/MidiInConnectionImpl.h"
#include "surfaces/MidiInConnectionMgr.h"
#include "tests/model/FakeAutomation.h"

namespace {

using C = CBaseMidiConnection;
using M = CMidiInConnectionImpl;

// A group that keeps what it was told.
struct RecordingGroup final : UnusedGroup {
    // The count starts at one for the owner on the stack and, like the interface calls below, only
    // moves a number: reaching zero frees nothing, because the group's storage belongs to the rig
    // or the test.
    ULONG refs = 1;
    std::vector<double> values;
    std::vector<IParamConnection*> sources;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == fwauto::IID_IParamConnectionGroup) {
            *out = static_cast<IParamConnectionGroup*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        // A refused interface leaves null in the caller's pointer, as COM requires, so no stale
        // address can be used or released.
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(Notify)(IParamConnection* source, double v, LONG) override {
        // Both lists grow by one on each call, so the same index names the same notification. That
        // holds until a test clears the values alone; after that the sources still include the
        // earlier ones.
        values.push_back(v);
        sources.push_back(source);
        return S_OK;
    }
};

// Packs a message with the status in the low byte and the data bytes above it: Short(0xB0, 7, 64)
// is 0x4007B0.
DWORD Short(int status, int d1, int d2 = 0) { return DWORD(status | d1 << 8 | d2 << 16); }

struct Rig {
    FakeDoc doc;
    CMidiInConnectionMgr manager;
    RecordingGroup group;

    // Gives the one number to all four number fields, so the message type alone decides which of
    // them counts. The connection comes back switched on but not registered: a test can still
    // change it before Register, and must Release it when done.
    M* Make(DWORD type, WORD channel, WORD number) {
        M* c = nullptr;
        EXPECT_EQ(M::Create(doc.Unk(), &manager, &c), S_OK);
        c->SetMsgType(type);
        c->SetChannel(channel);
        c->SetCtrlNum(number);
        c->SetNrpnNum(number);
        c->SetRpnNum(number);
        c->SetNoteNum(number);
        c->SetConnectionGroup(&group);
        c->SwitchOn();
        return c;
    }
    // Plays the input thread's part. Nothing reaches the group here; the values are told when the
    // test calls Drain.
    void Send(DWORD message) {
        LONG t = 0;
        manager.OnShortMsg(message, &t);
    }
    // The vector is gone once this returns, while Drain runs later, so these tests also depend on
    // the queued message not pointing into the caller's buffer.
    void SendSysx(std::vector<BYTE> bytes) { manager.OnLongMsg(bytes.data(), DWORD(bytes.size()), nullptr); }
};

TEST(MidiInConnection, ControllerMovesTheParameterWithEdgeMargin) {
    Rig rig;
    M* c = rig.Make(C::MT_CONTROLLER, 0, 7);
    ASSERT_EQ(c->Register(), S_OK);
    for (int v : {0, 64, 127}) rig.Send(Short(0xB0, 7, v));
    rig.Send(Short(0xB1, 7, 100));  // another channel
    rig.Send(Short(0xB0, 8, 100));  // another controller
    // Three, not five: the message on another channel and the one for another controller never
    // enter the queue.
    EXPECT_EQ(rig.manager.Drain(), 3);
    ASSERT_EQ(rig.group.values.size(), 3u);
    EXPECT_DOUBLE_EQ(rig.group.values[0], 0.0);
    EXPECT_DOUBLE_EQ(rig.group.values[1], 64.0 / 127);
    EXPECT_DOUBLE_EQ(rig.group.values[2], 1.0);
    // Echo to all: no member is named the source.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rig.group.sources[0]), fwauto::kFromNoMemberTimeout);
    // The constant stands in for a pointer in the source argument. It has to be as wide as one, or
    // the comparison above would depend on how a narrower value is extended.
    static_assert(sizeof(fwauto::kFromNoMemberTimeout) == sizeof(void*));

    rig.group.values.clear();
    ASSERT_EQ(c->SetEdgeMargin(0.1), S_OK);
    // With a margin of 0.1 at each end, the middle 0.8 is stretched to the full range. 12 / 127 is
    // 0.094, inside the margin, and gives exactly 0. 13 / 127 is 0.1024, and (0.1024 - 0.1) / 0.8
    // is about 0.003.
    rig.Send(Short(0xB0, 7, 12));
    rig.Send(Short(0xB0, 7, 13));
    rig.manager.Drain();
    ASSERT_EQ(rig.group.values.size(), 2u);
    EXPECT_EQ(rig.group.values[0], 0.0);
    EXPECT_NEAR(rig.group.values[1], 0.003, 0.0005);
    c->Release();
}

// The inputs' channel words go back to nothing with the last assignment, and not before: an
// assignment still there keeps them; one made and removed again clears them once more.
TEST(MidiInConnection, TheLastAssignmentGoneClearsTheInputsChannelWords) {
    CMidiInDev input(1, nullptr);
    COpenMidiInputs opened;
    opened.Append(&input);
    // The list of open inputs is shared by the whole program, so the old pointer is kept and put
    // back at the end; otherwise later tests would reach a list that no longer exists.
    COpenMidiInputs* const before = SeqEngineBoundObjects().openInputs;
    SeqEngineBoundObjects().openInputs = &opened;
    {
        Rig rig;
        M* volume = rig.Make(C::MT_CONTROLLER, 0, 7);
        M* omni = rig.Make(C::MT_CONTROLLER, 0, 10);
        omni->SetOmni(TRUE);
        ASSERT_EQ(volume->Register(), S_OK);
        ASSERT_EQ(omni->Register(), S_OK);
        // Any word other than zero serves as a marker: it shows whether an unregistration touched
        // the input.
        input.SetChannelWord(0x0300);
        ASSERT_EQ(volume->Unregister(), S_OK);
        EXPECT_EQ(input.GetChannelWord(), 0x0300u) << "one assignment is left";
        ASSERT_EQ(omni->Unregister(), S_OK);
        EXPECT_EQ(input.GetChannelWord(), 0u);
        ASSERT_EQ(volume->Register(), S_OK);
        // Set after Register, so the zero expected below can come only from Remove, the second way
        // an assignment goes.
        input.SetChannelWord(0x0005);
        ASSERT_EQ(rig.manager.Remove(volume), S_OK);
        EXPECT_EQ(input.GetChannelWord(), 0u);
        volume->Release();
        omni->Release();
    }
    // Put back only after the inner scope has closed, so the manager is destroyed while the list
    // it may clear is still in place.
    SeqEngineBoundObjects().openInputs = before;
    opened.Clear();
}

TEST(MidiInConnection, ModesAsATable) {
    // Each row is one connection on channel 0, the messages sent to it and the exact series of
    // values its group should hear. A message that should be ignored adds no entry, so the length
    // of the series is tested as well as its values.
    struct Case {
        const char* what;
        DWORD type, mode;
        // Parameter numbers arrive in two 7-bit halves, high part first: NRPN 300 is 2 * 128 + 44,
        // hence the data bytes 2 and 44 in its row.
        WORD number;
        double start;
        // Fourteen-bit values build up in steps. For the RPN, controller 6 with 127 gives 127 *
        // 128 = 16256 at once, and controller 38 then adds 127 to reach 16383, so two values are
        // told. The wheel sends its low byte first: 0, 0x40 is 64 * 128 = 8192.
        std::vector<DWORD> messages;
        // Toggling reacts only to its own value: 127 switches on, 5 is passed over, 127 switches
        // off. A step map differs: 60 has no step, yet 0.49 is told again. For notes, a note-on
        // with velocity 0 counts as a note-off, which the toggle ignores and the gate turns into
        // 0.
        std::vector<double> told;
    } cases[] = {
        {"toggle on 127", C::MT_CONTROLLER, M::MODE_TOGGLE, 7, 0.0,
         {Short(0xB0, 7, 127), Short(0xB0, 7, 5), Short(0xB0, 7, 127)}, {1.0, 0.0}},
        {"step map", C::MT_CONTROLLER, M::MODE_RELATIVE_STEP, 7, 0.5,
         {Short(0xB0, 7, 1), Short(0xB0, 7, 127), Short(0xB0, 7, 127), Short(0xB0, 7, 60)},
         {0.51, 0.5, 0.49, 0.49}},
        {"step map stays in range", C::MT_CONTROLLER, M::MODE_RELATIVE_STEP, 7, 0.995,
         {Short(0xB0, 7, 1), Short(0xB0, 7, 1)}, {1.0, 1.0}},
        {"RPN 16383", C::MT_RPN, M::MODE_ABSOLUTE, 2,
         0.0, {Short(0xB0, 101, 0), Short(0xB0, 100, 2), Short(0xB0, 6, 127), Short(0xB0, 38, 127)},
         {16256.0 / 16383, 1.0}},
        {"NRPN 300 half", C::MT_NRPN, M::MODE_ABSOLUTE, 300, 0.0,
         {Short(0xB0, 99, 2), Short(0xB0, 98, 44), Short(0xB0, 6, 64)}, {8192.0 / 16383}},
        {"wheel", C::MT_WHEEL, M::MODE_ABSOLUTE, 0, 0.0, {Short(0xE0, 0x7F, 0x7F), Short(0xE0, 0, 0x40)},
         {1.0, 8192.0 / 16383}},
        {"aftertouch", C::MT_CHANNEL_AFTERTOUCH, M::MODE_ABSOLUTE, 0, 0.0, {0xD0 | 127 << 8}, {1.0}},
        {"note toggle", C::MT_NOTE_TOGGLE, M::MODE_ABSOLUTE, 60, 0.0,
         {Short(0x90, 60, 100), Short(0x80, 60, 0), Short(0x90, 60, 0), Short(0x90, 60, 1), Short(0x90, 61, 1)},
         {1.0, 0.0}},
        {"note gate", C::MT_NOTE_GATE, M::MODE_ABSOLUTE, 60, 0.0,
         {Short(0x90, 60, 100), Short(0x80, 60, 0), Short(0x90, 60, 9), Short(0x90, 60, 0)}, {1.0, 0.0, 1.0, 0.0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig rig;
        M* c = rig.Make(k.type, 0, k.number);
        c->SetMode(k.mode);
        // The toggle value and the steps are set for every row; the mode decides whether they
        // matter.
        c->SetToggleValue(127);
        c->SetStep(1, 0.01f);
        c->SetStep(127, -0.01f);
        // Gives the connection its current value before any message, since toggles and steps work
        // from it. The recording group never calls OnNotify back, so in the step rows the
        // connection itself has to carry 0.51 on to 0.5 and 0.49.
        c->OnNotify(k.start);
        ASSERT_EQ(c->Register(), S_OK);
        for (DWORD m : k.messages) rig.Send(m);
        rig.manager.Drain();
        ASSERT_EQ(rig.group.values.size(), k.told.size());
        // The steps are floats, and 0.01f is not quite the double 0.01, so the sums are compared
        // with a tolerance.
        for (size_t i = 0; i < k.told.size(); ++i) EXPECT_NEAR(rig.group.values[i], k.told[i], 1e-6) << i;
        c->Release();
    }
}

TEST(MidiInConnection, KeysHoldTwoAndRefuseThe257th) {
    Rig rig;
    M* first = rig.Make(C::MT_CONTROLLER, 1, 7);
    M* second = rig.Make(C::MT_CONTROLLER, 1, 7);
    ASSERT_EQ(first->Register(), S_OK);
    ASSERT_EQ(second->Register(), S_OK);
    // Registering twice is not an error but adds no second entry: the message below is told twice,
    // once for each connection and not three times.
    EXPECT_EQ(first->Register(), S_FALSE);
    rig.Send(Short(0xB1, 7, 127));
    rig.manager.Drain();
    EXPECT_EQ(rig.group.values.size(), 2u);
    ASSERT_EQ(first->Unregister(), S_OK);
    rig.group.values.clear();
    rig.Send(Short(0xB1, 7, 0));
    rig.manager.Drain();
    EXPECT_EQ(rig.group.values.size(), 1u);  // the second moved down to counter 0

    std::vector<M*> many;
    // The second connection still holds one place under this key, so 255 more fill it to 256 and
    // the next one is refused.
    for (int i = 0; i < 255; ++i) {
        many.push_back(rig.Make(C::MT_CONTROLLER, 1, 7));
        ASSERT_EQ(many.back()->Register(), S_OK) << i;
    }
    M* extra = rig.Make(C::MT_CONTROLLER, 1, 7);
    EXPECT_EQ(extra->Register(), E_OUTOFMEMORY);
    EXPECT_FALSE(extra->IsRegistered());
    for (M* m : many) m->Release();
    extra->Release();
    first->Release();
    second->Release();
    // The second connection and the 255 others were never unregistered; this takes them all out at
    // once.
    rig.manager.RemoveAll();
    EXPECT_EQ(rig.manager.GetRegisteredCount(), 0);
}

TEST(MidiInConnection, OmniTakesEveryChannelAndChangesRekey) {
    Rig rig;
    M* c = rig.Make(C::MT_CONTROLLER, 3, 10);
    ASSERT_EQ(c->SetOmni(TRUE), S_OK);
    ASSERT_EQ(c->Register(), S_OK);
    // An omni assignment is entered once under each of the 16 channels. The two messages below try
    // the first and the last of them.
    EXPECT_EQ(rig.manager.GetRegisteredCount(), 16);
    rig.Send(Short(0xB0, 10, 127));
    rig.Send(Short(0xBF, 10, 0));
    rig.manager.Drain();
    EXPECT_EQ(rig.group.values, (std::vector<double>{1.0, 0.0}));
    // Changing a registered connection moves its entries at once, without a new Register. Omni off
    // leaves the single entry for channel 3, which was set before omni; the new controller number
    // then replaces the old one, so of the two messages below only controller 11 is heard.
    ASSERT_EQ(c->SetOmni(FALSE), S_OK);
    EXPECT_EQ(rig.manager.GetRegisteredCount(), 1);
    ASSERT_EQ(c->SetCtrlNum(11), S_OK);
    rig.group.values.clear();
    rig.Send(Short(0xB3, 10, 127));
    rig.Send(Short(0xB3, 11, 127));
    rig.manager.Drain();
    EXPECT_EQ(rig.group.values, (std::vector<double>{1.0}));
    // Removed: it takes nothing more.
    ASSERT_EQ(c->Unregister(), S_OK);
    rig.Send(Short(0xB3, 11, 0));
    // Zero means that the message was not even queued, not merely that it had no effect.
    EXPECT_EQ(rig.manager.Drain(), 0);
    c->Release();
}

// The project's lists may let go of their connections after the manager has gone (its surface is
// freed first): the connections keep no pointer to it.
TEST(MidiInConnection, ConnectionsOutliveTheirManager) {
    FakeDoc doc;
    RecordingGroup group;
    M* registered = nullptr;
    // Never registered, so it stands under no key; the manager must still clear its owner pointer
    // when it goes.
    M* idle = nullptr;
    {
        CMidiInConnectionMgr manager;
        ASSERT_EQ(M::Create(doc.Unk(), &manager, &registered), S_OK);
        ASSERT_EQ(M::Create(doc.Unk(), &manager, &idle), S_OK);
        registered->SetConnectionGroup(&group);
        ASSERT_EQ(registered->Register(), S_OK);
        EXPECT_EQ(registered->GetOwner(), static_cast<IConnectionOwner*>(&manager));
    }
    for (M* c : {registered, idle}) {
        EXPECT_EQ(c->GetOwner(), nullptr);
        EXPECT_FALSE(c->IsRegistered());
        // Without an owner Register fails and Unregister has nothing to do, but the settings can
        // still be changed, as there are no entries to move.
        EXPECT_EQ(c->Register(), E_FAIL);
        EXPECT_EQ(c->Unregister(), S_FALSE);
        EXPECT_EQ(c->SetCtrlNum(9), S_OK);
        c->Release();
    }
}

TEST(MidiInConnection, SystemExclusiveMatchesPrefixAndSuffix) {
    Rig rig;
    M* c = rig.Make(C::MT_SYSX_14BIT_LSB_FIRST, 0, 0);
    const BYTE prefix[] = {0xF0, 0x7D, 0x01}, suffix[] = {0xF7};
    c->SetSysxPrefix(prefix, 3);
    c->SetSysxSuffix(suffix, 1);
    ASSERT_EQ(c->Register(), S_OK);
    // Three prefix bytes, two value bytes and one suffix byte. Low part first, 00 40 is 0 + 64 *
    // 128 = 8192 of 16383.
    rig.SendSysx({0xF0, 0x7D, 0x01, 0x00, 0x40, 0xF7});
    rig.SendSysx({0xF0, 0x7D, 0x01, 0x7F, 0x7F, 0xF7});
    // Same length and prefix, another last byte: not this connection's.
    rig.SendSysx({0xF0, 0x7D, 0x01, 0x00, 0x00, 0x77});
    rig.SendSysx({0xF0, 0x7D, 0x02, 0x00, 0x00, 0xF7});
    rig.manager.Drain();
    ASSERT_EQ(rig.group.values.size(), 2u);
    EXPECT_DOUBLE_EQ(rig.group.values[0], 8192.0 / 16383);
    EXPECT_DOUBLE_EQ(rig.group.values[1], 1.0);
    c->Release();

    // A nine-byte prefix is reached only by messages of eleven bytes or more.
    Rig nine;
    M* longer = nine.Make(C::MT_SYSX_7BIT, 0, 0);
    const BYTE p9[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00}, f7[] = {0xF7};
    longer->SetSysxPrefix(p9, 9);
    longer->SetSysxSuffix(f7, 1);
    ASSERT_EQ(longer->Register(), S_OK);
    nine.SendSysx({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x40, 0xF7});
    nine.manager.Drain();
    EXPECT_EQ(nine.group.values, (std::vector<double>{64.0 / 127}));
    // An inactive one that matches takes the message and changes nothing.
    longer->SetInactive(TRUE);
    nine.SendSysx({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x10, 0xF7});
    // Drain counts the message although the inactive connection tells its group nothing; the
    // number of values stays at one.
    EXPECT_EQ(nine.manager.Drain(), 1);
    EXPECT_EQ(nine.group.values.size(), 1u);
    longer->Release();
}

TEST(MidiInConnection, LearnsWhatArrivedLast) {
    Rig rig;
    // No assignment is registered and nothing is drained: learning happens as the message arrives.
    // The low four bits of the status give the channel, 3 here.
    rig.Send(Short(0x93, 62, 90));
    EXPECT_EQ(rig.manager.GetLearnedMsgType(), DWORD(C::MT_NOTE_TOGGLE));
    EXPECT_EQ(rig.manager.GetLearnedNote(), 62u);
    EXPECT_EQ(rig.manager.GetLearnedChannel(), 3u);
    // The serial grows with what is learned, so a reader can tell that something new came in
    // without comparing the fields.
    const DWORD serial = rig.manager.GetLearnSerial();
    rig.Send(Short(0xB5, 7, 3));
    EXPECT_EQ(rig.manager.GetLearnedMsgType(), DWORD(C::MT_CONTROLLER));
    EXPECT_EQ(rig.manager.GetLearnedCtrl(), 7u);
    EXPECT_EQ(rig.manager.GetLearnedChannel(), 5u);
    EXPECT_GT(rig.manager.GetLearnSerial(), serial);

    rig.manager.SetSysxLearning(TRUE);
    rig.SendSysx({0xF0, 0x7D, 0x01, 0x00, 0x05, 0xF7});
    rig.SendSysx({0xF0, 0x7D, 0x01, 0x00, 0x05, 0xF7});  // the same again teaches nothing
    rig.manager.Drain();
    EXPECT_EQ(rig.manager.GetSysxLearnState(), 0u);
    EXPECT_TRUE(rig.manager.GetLearnedPrefix().empty());
    // Learning compares messages. Only the fifth byte differs, 05 then 06, so it is the value: the
    // four bytes before it become the prefix, F7 the suffix, and one value byte means the 7-bit
    // type.
    rig.SendSysx({0xF0, 0x7D, 0x01, 0x00, 0x06, 0xF7});
    rig.manager.Drain();
    EXPECT_EQ(rig.manager.GetLearnedPrefix(), (std::vector<BYTE>{0xF0, 0x7D, 0x01, 0x00}));
    EXPECT_EQ(rig.manager.GetLearnedSuffix(), (std::vector<BYTE>{0xF7}));
    EXPECT_EQ(rig.manager.GetLearnedSysxType(), DWORD(C::MT_SYSX_7BIT));

    // Two value bytes need three rising messages to show their order.
    rig.manager.SetSysxLearning(TRUE);
    rig.SendSysx({0xF0, 0x7D, 0x02, 0x10, 0x01, 0xF7});
    rig.SendSysx({0xF0, 0x7D, 0x02, 0x11, 0x02, 0xF7});
    rig.manager.Drain();
    EXPECT_EQ(rig.manager.GetSysxLearnState(), 2u);
    // In the first two messages both bytes rose, which fits either order. Here the second byte
    // falls back to 0 while the first rises. High part first, the values are 2049, 2178, 2304 and
    // still rising; low part first, they would be 144, 273, 18. So the high part comes first.
    rig.SendSysx({0xF0, 0x7D, 0x02, 0x12, 0x00, 0xF7});
    rig.manager.Drain();
    EXPECT_EQ(rig.manager.GetLearnedSysxType(), DWORD(C::MT_SYSX_14BIT_MSB_FIRST));
    EXPECT_EQ(rig.manager.GetLearnedPrefix(), (std::vector<BYTE>{0xF0, 0x7D, 0x02}));
}

// A memory file of the given bytes.
struct Bytes : CFile {
    std::vector<BYTE> data;
    size_t at = 0;
    UINT Read(void* p, UINT n) override {
        // The position is limited to the size before the subtraction, which is unsigned and would
        // wrap to a huge count if the position lay past the end. At the end the result is 0, a
        // short read.
        const size_t k = std::min<size_t>(n, data.size() - std::min(at, data.size()));
        if (k) std::memcpy(p, data.data() + at, k);
        at += k;
        return UINT(k);
    }
    // Appends at the end whatever the read position is, and leaves that position alone.
    BOOL Write(const void* p, UINT n) override {
        const BYTE* b = static_cast<const BYTE*>(p);
        data.insert(data.end(), b, b + n);
        return TRUE;
    }
    ULONGLONG GetPosition() const override { return at; }
    ULONGLONG GetLength() const override { return data.size(); }
};

TEST(MidiInConnection, SavedAndLoadedByteForByte) {
    Rig rig;
    M* c = rig.Make(C::MT_SYSX_14BIT_MSB_FIRST, 0, 0);
    const BYTE prefix[] = {0xF0, 0x43, 0x10, 0x4C}, suffix[] = {0xF7};
    c->SetSysxPrefix(prefix, 4);
    c->SetSysxSuffix(suffix, 1);
    c->SetCurve(C::CURVE_TAPER);
    c->SetMode(M::MODE_RELATIVE_STEP);
    c->SetStep(1, 0.01f);
    c->SetStep(127, -0.01f);
    // The attributes a strip's control gives its assignment.
    GUID container = {0x1234, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, object = {0x5678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 11}};
    GUID category = CATEGORY_TRACK, none = GUID_NULL, volume = PARAM_TYPE_VOLUME, contained = CONN_TYPE_CONTAINED;
    char16_t name[] = u"Volume";
    ASSERT_EQ(c->Lock(TRUE), S_OK);
    ASSERT_EQ(c->SetName(name), S_OK);
    ASSERT_EQ(c->SetConnectionType(&contained), S_OK);
    ASSERT_EQ(c->SetContainerAttributes(&container, 3, &object), S_OK);
    ASSERT_EQ(c->SetCategoryAttributes(&category, &none), S_OK);
    ASSERT_EQ(c->SetParameterAttributes(&volume, 0xFFFFFFFF), S_OK);
    c->Lock(FALSE);
    Bytes first;
    LONG result = 0;
    c->Save(&first, nullptr, &result);
    // Save and Load both report 22 for a whole record here; the refused and cut ones below give 4.
    ASSERT_EQ(result, 22);
    M* back = nullptr;
    ASSERT_EQ(M::Create(rig.doc.Unk(), &rig.manager, &back), S_OK);
    first.at = 0;
    back->Load(&first, nullptr, &result);
    ASSERT_EQ(result, 22);
    // Saving the loaded copy again and comparing bytes covers every stored field, including those
    // without a check of their own.
    Bytes second;
    back->Save(&second, nullptr, &result);
    ASSERT_EQ(second.data.size(), first.data.size());
    for (size_t i = 0; i < first.data.size(); ++i) ASSERT_EQ(second.data[i], first.data[i]) << "byte " << i;
    EXPECT_EQ(back->GetMode(), DWORD(M::MODE_RELATIVE_STEP));
    // Loading restores the settings only; the copy has to be registered separately.
    EXPECT_FALSE(back->IsRegistered());

    // Damaged copies: each is refused and leaves a fresh connection as it was.
    struct Damage {
        const char* what;
        void (*spoil)(MidiInRecord*);
    } damages[] = {
        {"dB range empty", [](MidiInRecord* r) { r->connection.dbMin = r->connection.dbMax = 0; }},
        {"edge margin 0.5", [](MidiInRecord* r) { r->connection.edgeMargin = 0.5; }},
        {"NaN step", [](MidiInRecord* r) { r->steps[0].second = std::numeric_limits<float>::quiet_NaN(); }},
        {"mode 9", [](MidiInRecord* r) { r->mode = 9; }},
    };
    for (const Damage& d : damages) {
        MidiInRecord record;
        // Each round starts from a good record, so one damage is tested at a time. The NaN case
        // writes to steps[0], which exists because two steps were set above.
        ASSERT_EQ(c->GetRecord(&record), S_OK);
        d.spoil(&record);
        Bytes spoilt;
        const std::vector<BYTE> b = MidiInRecordBytes(record);
        spoilt.data = b;
        M* target = nullptr;
        ASSERT_EQ(M::Create(rig.doc.Unk(), &rig.manager, &target), S_OK);
        target->Load(&spoilt, nullptr, &result);
        EXPECT_EQ(result, 4) << d.what;
        // The saved type is system exclusive, so a controller type here shows that the refused
        // record was not partly taken over.
        EXPECT_EQ(target->GetMsgType(), DWORD(C::MT_CONTROLLER)) << d.what;
        // The attribute lock was never left taken.
        EXPECT_EQ(target->Lock(TRUE), S_OK) << d.what;
        target->Lock(FALSE);
        target->Release();
    }
    // Cut short anywhere: a short read, never a crash.
    for (size_t cut = 0; cut < first.data.size(); cut += 7) {
        Bytes part;
        part.data.assign(first.data.begin(), first.data.begin() + cut);
        M* target = nullptr;
        ASSERT_EQ(M::Create(rig.doc.Unk(), &rig.manager, &target), S_OK);
        target->Load(&part, nullptr, &result);
        EXPECT_EQ(result, 4) << cut;
        target->Release();
    }
    back->Release();
    c->Release();
}

// The project file's stream gives its position as its length: a record with a step map, read
// from the middle of it, is read whole and the stream left at its end.
TEST(MidiInConnection, ARecordWithAStepMapReadsFromTheProjectFilesStream) {
    MidiInRecord record;
    record.mode = M::MODE_RELATIVE_STEP;
    record.steps = {{1, 0.01f}, {127, -0.01f}};
    record.scales = {{64, 2.0f}};
    const std::vector<BYTE> bytes = MidiInRecordBytes(record);
    CMemFile memory;
    memory.Write(bytes.data(), UINT(bytes.size()));
    // Bytes that follow the record, as in a larger file: reading even one of them would move the
    // final position past the record's length.
    const BYTE after[] = {1, 2, 3};
    memory.Write(after, 3);
    memory.SeekToBegin();
    CFileStream stream(&memory);
    COleStreamFile file(&stream);
    MidiInRecord read;
    EXPECT_TRUE(ReadMidiInRecord(&file, &read));
    file.Detach();
    EXPECT_TRUE(read == record);
    EXPECT_EQ(memory.GetPosition(), bytes.size());
}

}  // namespace

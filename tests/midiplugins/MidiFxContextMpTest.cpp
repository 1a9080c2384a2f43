// The context's faces for MP clients: time conversion, immediate output, live-input and
// system-exclusive deliveries, and attaching a client.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "midiplugins/host/MidiFxContext.h"
#include "midiplugins/host/ProjectFxContext.h"
#include "midiplugins/host/SysxMpEventQueue.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/TimeServer.h"
#include "seqengine/MidiDataQueue.h"
#include "seqengine/OpenMidiOutputs.h"
#include "tests/midiplugins/HostProject.h"
#include "tests/seqengine/KeptMidiOut.h"
#include "tests/support/WaitUntil.h"

namespace {

using MpProject = HostProject;

// A third tempo, so two projects tell apart.
void MakeTempoEntryOf(MpProject& p) {
    // A HostProject starts with two tempo entries; this adds one at tick 7680, so the tempo count
    // alone, 3 against 2, shows which project a context is reading.
    TempoEntry t;
    MakeTempoEntry(&t, 7680, 9000);
    p.seq.GetTempoMap()->SetTempoEntry(nullptr, t, nullptr);
}

// Owns the reference that comes with new and gives it back at the end of the scope. It must not be
// copied, since two copies would release the same reference.
struct MpContextRef {
    explicit MpContextRef(CSeq* seq, const MidiFxContextServices& s = {}) : c(new CMidiFxContext(seq, s)) {}
    ~MpContextRef() { c->Release(); }
    CMidiFxContext* operator->() const { return c; }
    CMidiFxContext* c;
};

// Asks for a face and releases the reference at once, so the result is borrowed: it is valid while
// the context lives and must not be released by the caller. Null means that the context does not
// offer the face.
template <class Face>
Face* MpAsk(CMidiFxContext* c, REFIID iid) {
    void* p = nullptr;
    if (c->QueryInterface(iid, &p) != S_OK) return nullptr;
    static_cast<IUnknown*>(p)->Release();
    return static_cast<Face*>(p);
}

// Hardware outputs that record what they were asked to send.
struct MpOutputs : IMpHardwareOutputs {
    int open = 2;
    HRESULT result = S_OK;
    // What a and b hold depends on the kind: number and value for RPN and NRPN, the joined 14-bit
    // position in a for the wheel, and the two data bytes for the rest. System-exclusive messages
    // fill bytes and use channel -1.
    struct Sent {
        int port, channel;
        BYTE kind;
        int a, b;
        std::vector<BYTE> bytes;
    };
    std::vector<Sent> sent;
    int GetOpenOutputCount() override { return open; }
    HRESULT SendEvent(int port, int channel, const CEvent& e) override {
        int a = e.data1, b = e.data2;
        if (e.GetKind() == EventKind::NRPN || e.GetKind() == EventKind::RPN) a = e.GetCtrlNum(), b = e.GetCtrlVal(nullptr);
        // The wheel's two 7-bit halves are joined low half first: 0 and 64 give 64 * 128 = 8192,
        // the centre.
        if (e.GetKind() == EventKind::WHEEL) a = e.data1 | e.data2 << 7;
        sent.push_back({port, channel, e.GetKind(), a, b, {}});
        return result;
    }
    HRESULT SendSysx(int port, BYTE status, const BYTE* m, DWORD n) override {
        // The status arrives apart from the message, so it is put back in front and tests can
        // compare the whole message as sent.
        std::vector<BYTE> bytes{status};
        bytes.insert(bytes.end(), m, m + n);
        sent.push_back({port, -1, 0xF0, 0, 0, bytes});
        return result;
    }
};

// Starts from an event that is all zero and copies at most four data bytes, so fields a test does
// not name are 0. Ports are passed as the event carries them, counted from 1.
MpEvent Mp(DWORD type, DWORD port, DWORD channel, std::vector<BYTE> d = {}) {
    MpEvent e{};
    e.type = type;
    e.port = port;
    e.channel = channel;
    for (size_t i = 0; i < d.size() && i < 4; ++i) e.data[i] = d[i];
    return e;
}

// A system-exclusive event on a port whose payload (F0 left out) is the caller's array.
MpEvent MpSysx(DWORD port, BYTE* payload, DWORD length) {
    // The payload pointer is stored, not copied, so the caller's array must outlive the call that
    // uses the event.
    MpEvent e = Mp(kMpSysx, port, 0);
    e.length = length;
    e.payload = payload;
    return e;
}

// An MP client: a receiver that keeps every queue it is handed and reads it later.
struct MpClient : IMPClient, IMPEventReceiver {
    ULONG refs = 1;
    HRESULT initResult = S_OK;
    HRESULT eventsResult = S_OK;
    // When set, QueryInterface also answers IID_IMPOptionalClient. The pointer is the plain
    // client's, so the answer works as a mark and adds no methods.
    bool optional = false;
    DWORD mode = 0;
    DWORD configWord = 0;
    int shutdowns = 0;
    // Each queue here carries one reference of its own, which the destructor gives back. A test
    // that releases them earlier must also clear the vector, or they would be released twice.
    std::vector<IMPEventQueue*> kept;
    std::vector<MpEventRange> ranges;
    std::vector<MpEvent> events;  // short messages, read during the delivery

    ~MpClient() {
        for (IMPEventQueue* q : kept) q->Release();
    }
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IMPClient) *object = static_cast<IMPClient*>(this);
        else if (riid == IID_IMPEventReceiver) *object = static_cast<IMPEventReceiver*>(this);
        else if (riid == IID_IMPOptionalClient && optional) *object = static_cast<IMPClient*>(this);
        else *object = nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(Initialize)(IUnknown* host, IUnknown*, DWORD, DWORD, const MpClientConfig* config) override {
        EXPECT_NE(host, nullptr);
        // The configuration may be null; 0 then stands for nothing given.
        configWord = config ? config->value : 0;
        return initResult;
    }
    STDMETHOD(Shutdown)() override {
        ++shutdowns;
        return S_OK;
    }
    STDMETHOD(OnEvents)(IMPEventQueue* queue, const MpEventRange* range) override {
        ranges.push_back(*range);
        // A position of 0 marks the end of the queue even while the result is still S_OK, so the
        // loop tests both. The mask 0xFFFF selects the short messages, and a system-exclusive
        // event does not appear in events.
        DWORD pos = 0, next = 0;
        MpEvent e;
        for (HRESULT hr = queue->GetFirstEvent(&pos, &e, &next, 0xFFFF); hr == S_OK && pos;
             hr = queue->GetNextEvent(&pos, &e, &next, 0xFFFF))
            events.push_back(e);
        // Without this reference the queue could be gone once the delivery returns, and later
        // reads would use a dead object.
        queue->AddRef();
        kept.push_back(queue);
        // Range and events are recorded before the failure is returned, so even a receiver told to
        // fail shows that it was reached.
        return eventsResult;
    }
    STDMETHOD(Unused4)() override { return E_NOTIMPL; }
    STDMETHOD(SetMode)(DWORD m) override {
        mode = m;
        return S_OK;
    }
};

}  // namespace

TEST(MidiFxContextMp, SelectionIsAnsweredOnlyWhenSwitchedOn) {
    MpProject p;
    MpContextRef plain(&p.seq);
    // Starts as a value that is not null, so the check below proves that a refused query clears
    // the pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(plain->QueryInterface(IID_IMfxSelection, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(plain->QueryInterface(IID_IMPAsyncOutput, &none), E_NOINTERFACE);  // no outputs given
    ASSERT_NE(MpAsk<IMPTimeInfo>(plain.c, IID_IMPTimeInfo), nullptr);

    MidiFxContextServices s;
    // The switch comes first, then the five values. Without the switch, as in the plain context
    // above, the face is not offered at all.
    s.selection = {TRUE, {960, 7680, 0x7FFFFFFF, 0, 0}};
    MpContextRef filter(&p.seq, s);
    IMfxSelection* sel = MpAsk<IMfxSelection>(filter.c, IID_IMfxSelection);
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->GetStart(), 960);
    EXPECT_EQ(sel->GetEnd(), 7680);
    EXPECT_EQ(sel->GetExtra1(), 0x7FFFFFFF);
    EXPECT_EQ(sel->GetExtra3(), 0);
}

TEST(MidiFxContextMp, TimeInfoConvertsAcrossTheTempoChange) {
    MpProject p;
    MpContextRef c(&p.seq);
    IMPTimeInfo* t = MpAsk<IMPTimeInfo>(c.c, IID_IMPTimeInfo);
    // Stays 0 or below when the project has no audio document, and decides further down which
    // sample conversions can be checked.
    LONG rate = 0;
    ASSERT_EQ(t->GetTimeValue(4, &rate), S_OK);
    LONG tpq = 0;
    ASSERT_EQ(t->GetTimeValue(2, &tpq), S_OK);
    EXPECT_EQ(tpq, 960);
    // Format 3 is not among the known ones: 1 is reference time in units of 100 ns, 2 is ticks and
    // 4 is samples.
    EXPECT_EQ(t->GetTimeValue(3, &tpq), MP_E_TIME_FORMAT);
    EXPECT_EQ(t->GetTimeValue(2, nullptr), E_POINTER);

    // Ticks to reference time: 960 ticks at 120 BPM are half a second; after the change at tick
    // 3840 (2 s) a quarter lasts one second. Only the low 32 bits of a format count.
    struct Row {
        LONGLONG value;
        ULONGLONG from, to;
        LONGLONG want;
    } rows[] = {
        {960, 2, 1, 5'000'000},
        {3840 + 960, 0xFFFFFFFF00000002ull, 1, 30'000'000},
        {30'000'000, 1, 2, 4800},
        {5'000'000, 1, 2, 960},
        {4800, 2, 2, 4800},
    };
    // Tick 4800 shows the sum: the first 3840 ticks at 120 BPM take 2 s and the next 960 at the
    // slower tempo take 1 s, together 3 s or 30,000,000 units. The second row's source format has
    // its upper half set and still counts as 2.
    for (const Row& r : rows) {
        // Preset to a value that no row expects, so an output left unwritten fails the comparison.
        LONGLONG out = -1;
        ASSERT_EQ(t->ConvertTime(r.value, r.from, &out, r.to), S_OK) << r.value;
        EXPECT_EQ(out, r.want) << r.value << " from " << r.from << " to " << r.to;
    }
    if (rate > 0) {
        LONGLONG out = 0;
        ASSERT_EQ(t->ConvertTime(3LL * rate, 4, &out, 2), S_OK);  // 3 s: 2 s at 120, then one quarter
        EXPECT_EQ(out, 4800);
        // 2,500,000 units of 100 ns are a quarter of a second, which is a quarter of the sample
        // rate.
        ASSERT_EQ(t->ConvertTime(2'500'000, 1, &out, 4), S_OK);
        EXPECT_EQ(out, rate / 4);
    } else {
        LONGLONG out = 0;  // no audio document: no sample rate to convert with
        EXPECT_EQ(t->ConvertTime(960, 2, &out, 4), MP_E_TIME_FORMAT);
    }
    LONGLONG out = 0;
    // An unknown format is refused on either side, as source here and as target on the next line.
    EXPECT_EQ(t->ConvertTime(1, 3, &out, 2), MP_E_TIME_FORMAT);
    EXPECT_EQ(t->ConvertTime(1, 2, &out, 8), MP_E_TIME_FORMAT);
    EXPECT_EQ(t->ConvertTime(1, 2, nullptr, 2), E_POINTER);

    LONG m = 0, b = 0, k = 0;
    // Time is turned into ticks first and then into a position: 4800 is 3840 for the first measure
    // of four quarters plus 960 for one beat. Measures and beats count from 1 and ticks within the
    // beat from 0.
    ASSERT_EQ(t->TimeToMbt(30'000'000, 1, &m, &b, &k), S_OK);  // tick 4800: measure 2, beat 2
    EXPECT_EQ(m, 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(k, 0);
    // A bad format is E_INVALIDARG in this direction, while MbtToTime and ConvertTime answer
    // MP_E_TIME_FORMAT.
    EXPECT_EQ(t->TimeToMbt(0, 3, &m, &b, &k), E_INVALIDARG);
    EXPECT_EQ(t->TimeToMbt(0, 2, &m, nullptr, &k), E_POINTER);
    ASSERT_EQ(t->MbtToTime(2, 2, 0, &out, 1), S_OK);
    EXPECT_EQ(out, 30'000'000);
    EXPECT_EQ(t->MbtToTime(2, 2, 0, &out, 5), MP_E_TIME_FORMAT);
}

// Refusals come first, while the record of sends is still empty; then one event of each sort is
// sent and its translated form compared.
TEST(MidiFxContextMp, SendEventChecksPortsAndReportsTheSend) {
    MpProject p;
    MpOutputs outputs;
    MidiFxContextServices s;
    s.outputs = &outputs;
    MpContextRef c(&p.seq, s);
    IMPAsyncOutput* out = MpAsk<IMPAsyncOutput>(c.c, IID_IMPAsyncOutput);
    ASSERT_NE(out, nullptr);

    struct Refused {
        MpEvent e;
        HRESULT hr;
    } refused[] = {
        {Mp(0x100, 0, 0), E_INVALIDARG},   // ports are 1-based
        {Mp(0x100, 3, 0), E_INVALIDARG},   // one above the open outputs
        {Mp(0x100, 1, 16), E_INVALIDARG},  // channel
        {Mp(0x10, 1, 0), MP_E_UNSENT_TYPE},
    };
    for (const Refused& r : refused) EXPECT_EQ(out->SendEvent(&r.e, 0), r.hr) << r.e.type;
    // The refused events were stopped in the context and did not reach the outputs at all.
    EXPECT_TRUE(outputs.sent.empty());

    // SendEvent wants an address, and the temporary behind it lives until the end of the full
    // statement, long enough for the call. The NRPN carries its number and value high byte first:
    // 01 02 is 0x0102 and 00 40 is 0x0040.
    ASSERT_EQ(out->SendEvent(&*std::make_unique<MpEvent>(Mp(0x2, 2, 5, {0x01, 0x02, 0x00, 0x40})), 0), S_OK);
    ASSERT_EQ(out->SendEvent(&*std::make_unique<MpEvent>(Mp(0x800, 1, 0, {0x00, 0x20})), 0), S_OK);
    MpEvent note = Mp(0x40, 1, 9, {60, 0xE4});
    note.length = 480;
    ASSERT_EQ(out->SendEvent(&note, 0), S_OK);
    // The event's payload starts after F0 and still ends with F7, so five bytes here become six at
    // the output.
    BYTE payload[] = {0x43, 0x10, 0x4C, 0x00, 0xF7};
    const MpEvent sysx = MpSysx(2, payload, 5);
    ASSERT_EQ(out->SendEvent(&sysx, 0), S_OK);
    ASSERT_EQ(outputs.sent.size(), 4u);
    // Port 2 of the event is index 1 of the outputs: events count ports from 1, the outputs from
    // 0.
    EXPECT_EQ(outputs.sent[0].port, 1);
    EXPECT_EQ(outputs.sent[0].channel, 5);
    EXPECT_EQ(outputs.sent[0].kind, EventKind::NRPN);
    EXPECT_EQ(outputs.sent[0].a, 0x0102);
    EXPECT_EQ(outputs.sent[0].b, 0x0040);
    EXPECT_EQ(outputs.sent[1].kind, EventKind::WHEEL);
    EXPECT_EQ(outputs.sent[1].a, 8192);
    EXPECT_EQ(outputs.sent[2].kind, EventKind::NOTE);
    EXPECT_EQ(outputs.sent[2].a, 60);
    EXPECT_EQ(outputs.sent[2].b & 0x7F, 0x64);  // velocity without its top bit
    EXPECT_EQ(outputs.sent[3].bytes, (std::vector<BYTE>{0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7}));

    // A send that does not go out is reported, not passed off as done.
    outputs.result = E_FAIL;
    // The output's own error comes back unchanged, for a short message and for a system-exclusive
    // one.
    EXPECT_EQ(out->SendEvent(&note, 0), E_FAIL);
    EXPECT_EQ(out->SendEvent(&sysx, 0), E_FAIL);
}

// Two engines in one process: each project's immediate sends reach the outputs of the list its
// host was given, counted and numbered in that list, and a closed output refuses the send.
TEST(MidiFxContextMp, ImmediateSendsGoToTheOutputsTheHostWasGiven) {
    KeptMidiOut a1, b1, b2;
    COpenMidiOutputs listA, listB;
    listA.Append(&a1);
    listB.Append(&b1);
    listB.Append(&b2);
    // Each layer refers to the one before it, list, sender, hardware, then context, so they are
    // declared in that order and destroyed in reverse. A sender must not outlive its list or the
    // outputs in it.
    CLongMessageSender sendsA(&listA), sendsB(&listB);
    CEngineHardwareOutputs hardwareA(sendsA), hardwareB(sendsB);
    EXPECT_EQ(hardwareA.GetOpenOutputCount(), 1);
    EXPECT_EQ(hardwareB.GetOpenOutputCount(), 2);
    MpProject pa, pb;
    MidiFxContextServices sa, sb;
    sa.outputs = &hardwareA;
    sb.outputs = &hardwareB;
    MpContextRef ca(&pa.seq, sa), cb(&pb.seq, sb);
    IMPAsyncOutput* outA = MpAsk<IMPAsyncOutput>(ca.c, IID_IMPAsyncOutput);
    IMPAsyncOutput* outB = MpAsk<IMPAsyncOutput>(cb.c, IID_IMPAsyncOutput);
    ASSERT_NE(outA, nullptr);
    ASSERT_NE(outB, nullptr);

    // Sent on channel 3 as controller 7 with value 100, this arrives as one packed word: status B3
    // in the low byte, then 7, then 100.
    const MpEvent volume = Mp(0x100, 1, 3, {7, 100});
    const MpEvent second = Mp(0x100, 2, 0, {10, 64});
    ASSERT_EQ(outA->SendEvent(&volume, 0), S_OK);
    // Port 2 exists in the other list, but the number is checked against the list this context was
    // given.
    EXPECT_EQ(outA->SendEvent(&second, 0), E_INVALIDARG);  // A has one output
    ASSERT_EQ(outB->SendEvent(&second, 0), S_OK);
    BYTE payload[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const MpEvent sysx = MpSysx(2, payload, 5);
    ASSERT_EQ(outB->SendEvent(&sysx, 0), S_OK);
    EXPECT_EQ(a1.sent.load(), 1);
    EXPECT_EQ(a1.last.load(), 0xB3u | 7u << 8 | 100u << 16);
    EXPECT_EQ(a1.longs.load(), 0);
    // Neither the other project's port 1 nor a message for port 2 strayed to this output.
    EXPECT_EQ(b1.sent.load() + b1.longs.load(), 0);
    EXPECT_EQ(b2.sent.load(), 1);
    EXPECT_EQ(b2.last.load(), 0xB0u | 10u << 8 | 64u << 16);
    // Short messages go out during the call and can be checked at once. Long ones are sent by
    // another thread, so the test has to wait for the count before it reads the bytes.
    ASSERT_TRUE(talvotest::WaitUntil([&] { return b2.longs.load() == 1; }));  // from the sender thread
    EXPECT_EQ(b2.LastLong(), (std::vector<BYTE>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));

    b2.open = FALSE;
    EXPECT_EQ(outB->SendEvent(&second, 0), E_FAIL);
    // The count did not move, so the refused message was not sent in spite of the error.
    EXPECT_EQ(b2.sent.load(), 1);
}

// An output whose long sends wait at a gate the test opens, keeping the third byte of each.
struct GatedMidiOut final : TestMidiOut {
    BOOL IsOpen() override { return TRUE; }
    BOOL SendShortMsg(DWORD) override { return TRUE; }
    BOOL SendLongMsg(const BYTE* data, DWORD length) override {
        // Counted before the wait, so the test can see that the sender thread is inside this call
        // and holds a buffer.
        entered.fetch_add(1);
        while (!open.load()) std::this_thread::yield();
        // The mark is stored before the count goes up, so a reader that sees the new count also
        // sees the mark. Position 63 takes whatever comes after it, which keeps the index inside
        // the array.
        if (length > 2) marks[std::min(longs.load(), 63)] = data[2];
        longs.fetch_add(1);
        return TRUE;
    }
    // The test thread opens the gate and reads the counts while the sender thread runs, so these
    // must be atomic. The marks are plain bytes, published by the increment of longs.
    std::atomic<bool> open{false};
    std::atomic<int> entered{0}, longs{0};
    BYTE marks[64] = {};
};

// While the output holds one message, the other buffers fill; the send after that is refused as
// such, not dropped silently, and once the output goes on every message taken arrives in order.
TEST(MidiFxContextMp, ImmediateSysxWithEveryBufferWaitingIsRefused) {
    GatedMidiOut gated;
    COpenMidiOutputs list;
    list.Append(&gated);
    {
        CLongMessageSender longSends(&list);
        CEngineHardwareOutputs hardware(longSends);
        // The middle byte numbers the messages. With F0 put in front it becomes the third byte,
        // the one the gated output keeps.
        BYTE message[] = {0x43, 0x00, 0xF7};
        EXPECT_EQ(hardware.SendSysx(0, 0xF0, message, 3), S_OK);
        // The first message must be inside the output before the rest are queued; only then is it
        // certain that its buffer is taken and cannot come back early.
        ASSERT_TRUE(talvotest::WaitUntil([&] { return gated.entered.load() == 1; }));
        // Starts at 1 because message 0 already holds a buffer; the loop fills exactly the
        // remaining kLongBuffers - 1.
        for (BYTE i = 1; i < CEngineHardwareOutputs::kLongBuffers; ++i) {
            message[1] = i;
            EXPECT_EQ(hardware.SendSysx(0, 0xF0, message, 3), S_OK) << int(i);
        }
        message[1] = 0x7F;
        // Refused at once instead of waiting for a free buffer, so a caller is not blocked by a
        // slow output.
        EXPECT_EQ(hardware.SendSysx(0, 0xF0, message, 3), CEngineHardwareOutputs::kNoBufferFree);
        gated.open = true;
        ASSERT_TRUE(talvotest::WaitUntil([&] { return gated.longs.load() == int(CEngineHardwareOutputs::kLongBuffers); }));
        // A buffer handed back takes the next message.
        EXPECT_EQ(hardware.SendSysx(0, 0xF0, message, 3), S_OK);
    }
    // One more than the buffers: the last message was still on its way when the block closed, and
    // the sender's destruction let it go out first.
    ASSERT_EQ(gated.longs.load(), int(CEngineHardwareOutputs::kLongBuffers) + 1);  // sent before the end
    for (int i = 0; i < int(CEngineHardwareOutputs::kLongBuffers); ++i) EXPECT_EQ(gated.marks[i], i) << i;
    // This mark belongs to the repeated send. The refused attempt carried the same byte and would
    // have shown up as an extra message. The array has 64 places, so this index works for up to 63
    // buffers.
    EXPECT_EQ(gated.marks[CEngineHardwareOutputs::kLongBuffers], 0x7F);
    list.Clear();
}

TEST(MidiFxContextMp, LiveInputReachesReceiversWithItsRange) {
    MpProject p;
    MpContextRef c(&p.seq);
    CMidiDataQueue* queue = new CMidiDataQueue(128);
    // Having no receiver is not an error.
    EXPECT_EQ(c->DeliverMidiData(queue, 0), S_OK);  // nobody listens
    MpClient a, b;
    ASSERT_EQ(AttachMpClient(c.c, static_cast<IMPClient*>(&a)), S_OK);
    ASSERT_EQ(AttachMpClient(c.c, static_cast<IMPClient*>(&b)), S_OK);
    EXPECT_EQ(a.mode, 2u);
    EXPECT_EQ(a.configWord, 80u);
    // The empty queue also answers S_OK, and the receivers see no call and no empty range.
    EXPECT_EQ(c->DeliverMidiData(queue, 0), S_OK);  // an empty queue goes to nobody
    EXPECT_TRUE(a.ranges.empty());

    // The word is packed with the status in its low byte: 90 3C 40 is a note-on for note 60 with
    // velocity 64. The last argument is the input, counted from 0.
    queue->AddMessage(10, 0x403C90, 0);
    queue->AddMessage(25, 0x003C80, 1);
    ASSERT_EQ(c->DeliverMidiData(queue, 100), S_OK);
    for (MpClient* cl : {&a, &b}) {
        ASSERT_EQ(cl->ranges.size(), 1u);
        // The second argument of the delivery shifts the times: 10 and 25 become 110 and 125. The
        // range ends one past the last event, at 126.
        EXPECT_EQ(cl->ranges[0].start, 110);
        EXPECT_EQ(cl->ranges[0].end, 126);
        EXPECT_EQ(cl->ranges[0].timeFormat, 2u);
        EXPECT_EQ(cl->ranges[0].flags, 0x40u);
        ASSERT_EQ(cl->events.size(), 2u);
        EXPECT_EQ(cl->events[0].time, 110);
        // Input 1 of the queue appears as port 2, because clients count ports from 1.
        EXPECT_EQ(cl->events[1].port, 2u);
    }

    // The first failing receiver (in pointer order) stops the delivery.
    MpClient* first = std::less<void*>()(static_cast<IMPEventReceiver*>(&a), static_cast<IMPEventReceiver*>(&b)) ? &a : &b;
    // The receivers are visited in address order, so which of the two comes first is worked out at
    // run time and not assumed from the order they attached in.
    MpClient* second = first == &a ? &b : &a;
    first->eventsResult = E_ABORT;
    EXPECT_EQ(c->DeliverMidiData(queue, 0), E_ABORT);
    // Still the one range from the earlier delivery: the receiver after the failing one was not
    // called.
    EXPECT_EQ(second->ranges.size(), 1u);

    // The clients were declared after the context and are destroyed first, so they have to be
    // detached before the scope ends.
    ASSERT_EQ(DetachMpClient(c.c, static_cast<IMPClient*>(&a)), S_OK);
    ASSERT_EQ(DetachMpClient(c.c, static_cast<IMPClient*>(&b)), S_OK);
    EXPECT_EQ(a.shutdowns, 1);
    EXPECT_TRUE(c->GetEventReceivers().empty());
    queue->Release();
    for (IMPEventQueue* q : a.kept) q->Release();
    // Cleared so that the client's destructor does not release the same queues a second time.
    a.kept.clear();
    for (IMPEventQueue* q : b.kept) q->Release();
    b.kept.clear();
}

TEST(MidiFxContextMp, SysexQueueOutlivesItsDeliveryWithItsOwnCopy) {
    MpProject p;
    MpContextRef c(&p.seq);
    MpClient keeper;
    ASSERT_EQ(AttachMpClient(c.c, static_cast<IMPClient*>(&keeper)), S_OK);
    {
        std::vector<BYTE> message = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
        ASSERT_EQ(c->DeliverSysx(480, -1, message.data(), DWORD(message.size())), S_OK);
        // Overwriting the buffer before it goes makes a queue that kept the caller's pointer show
        // zeros in the checks below.
        std::fill(message.begin(), message.end(), 0);  // the caller's buffer is gone
    }
    ASSERT_EQ(keeper.kept.size(), 1u);
    ASSERT_EQ(keeper.ranges.size(), 1u);
    EXPECT_EQ(keeper.ranges[0].start, 480);
    // A single event at 480 gives the range 480 to 481, the end again one past the last time.
    EXPECT_EQ(keeper.ranges[0].end, 481);
    EXPECT_EQ(keeper.ranges[0].flags, 0x80040u);
    EXPECT_TRUE(keeper.events.empty());  // a short-message mask does not find it

    IMPEventQueue* q = keeper.kept[0];
    // Preset to 9 so that a position left unwritten would be noticed.
    DWORD pos = 9, next = 9;
    MpEvent e;
    // A mask that matches nothing still succeeds; position 0 is what says that no event was found.
    ASSERT_EQ(q->GetFirstEvent(&pos, &e, &next, 0x100), S_OK);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(e.type, 0u);
    ASSERT_EQ(q->GetFirstEvent(&pos, &e, &next, kMpSysx), S_OK);
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(e.type, kMpSysx);
    // The port is the input index plus 1, so -1, which stands for no input of the engine, becomes
    // 0.
    EXPECT_EQ(e.port, 0u);  // not one of the engine's inputs
    EXPECT_EQ(e.time, 480);
    // The six bytes delivered become five, because F0 is expressed by the event's type and left
    // out of the payload.
    ASSERT_EQ(e.length, 5u);
    ASSERT_NE(e.payload, nullptr);
    EXPECT_EQ(std::vector<BYTE>(e.payload, e.payload + e.length), (std::vector<BYTE>{0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    // Each successful read hands out its own copy of the payload, and the reader must free it with
    // CoTaskMemFree.
    CoTaskMemFree(e.payload);
    // Two different failures: position 2 does not exist in a queue of one event, while position 1
    // exists but does not match the mask on the next line.
    EXPECT_EQ(q->GetEventAt(2, &e, kMpSysx), MP_E_NO_SUCH_POSITION);
    EXPECT_EQ(q->GetEventAt(1, &e, 0x100), E_FAIL);
    ASSERT_EQ(q->GetEventAt(1, &e, kMpSysx), S_OK);
    CoTaskMemFree(e.payload);
    ASSERT_EQ(q->GetNextEvent(&pos, &e, &next, kMpSysx), S_OK);
    EXPECT_EQ(pos, 0u);

    // A continuation from the second input.
    const BYTE rest[] = {0xF7, 0x01, 0x02};
    // A block that starts with F7 continues an earlier message. It gets its own type, and F7 is
    // left out of the payload, so three bytes have length 2.
    ASSERT_EQ(c->DeliverSysx(0, 1, rest, 3), S_OK);
    ASSERT_EQ(keeper.kept[1]->GetEventAt(1, &e, kMpSysxContinued), S_OK);
    EXPECT_EQ(e.type, kMpSysxContinued);
    EXPECT_EQ(e.port, 2u);
    EXPECT_EQ(e.length, 2u);
    CoTaskMemFree(e.payload);
    DetachMpClient(c.c, static_cast<IMPClient*>(&keeper));
}

// Both clients fail to initialize in the same way; the one difference is whether they answer to
// the optional face.
TEST(MidiFxContextMp, ClientWhoseInitializeFailsJoinsOnlyWhenOptional) {
    MpProject p;
    MpContextRef c(&p.seq);
    MpClient strict, optional;
    strict.initResult = optional.initResult = E_FAIL;
    optional.optional = true;
    // The client's own error is passed on and it does not join, as the single receiver counted
    // below shows.
    EXPECT_EQ(AttachMpClient(c.c, static_cast<IMPClient*>(&strict)), E_FAIL);
    EXPECT_EQ(AttachMpClient(c.c, static_cast<IMPClient*>(&optional)), S_OK);
    const std::vector<IUnknown*> set = c->GetEventReceivers();
    ASSERT_EQ(set.size(), 1u);
    // The set holds the receiver face, so the comparison must name that base: the same object seen
    // as a client has another address.
    EXPECT_EQ(set[0], static_cast<IMPEventReceiver*>(&optional));
    EXPECT_EQ(AttachMpClient(nullptr, static_cast<IMPClient*>(&strict)), E_FAIL);  // no project context
    DetachMpClient(c.c, static_cast<IMPClient*>(&optional));
    // Detaching gave back what attaching had taken, and the client is left with the test's own
    // reference.
    EXPECT_EQ(optional.refs, 1u);
}

TEST(MidiFxContextMp, ProjectContextAnswersForItsProjectAndRebinds) {
    MpProject p, q;
    MpOutputs outputs;
    outputs.open = 3;
    MidiFxContextServices s;
    s.outputs = &outputs;
    IProjectFxContext* pc = CreateProjectFxContext(&p.seq, s);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->GetRealPortCount(), 3);
    CMidiFxContext* first = GetMidiFxContextOf(pc);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(MpAsk<IMfxTempoMap>(first, IID_IMfxTempoMap)->GetTempoCount(), 2);
    pc->SetProject(&p.seq);
    // Setting the same project again must not build a new context, or pointers already handed out
    // would go stale for no reason.
    EXPECT_EQ(GetMidiFxContextOf(pc), first);  // the same project keeps its context
    // Done before the rebind, so the new context finds three tempo entries from the start.
    MakeTempoEntryOf(q);
    pc->SetProject(&q.seq);
    CMidiFxContext* second = GetMidiFxContextOf(pc);
    ASSERT_NE(second, first);
    // The other tempo count proves that the new context reads the second project and is not merely
    // a new object for the first.
    EXPECT_EQ(MpAsk<IMfxTempoMap>(second, IID_IMfxTempoMap)->GetTempoCount(), 3);
    EXPECT_EQ(pc->AddRef(), 2u);
    EXPECT_EQ(pc->Release(), 1u);
    EXPECT_EQ(pc->Release(), 0u);
}

namespace {

// Two hardware outputs and soft synths at the ports listed; a synth may fail to say who it is.
struct MpPorts : IMfxOutputPortList {
    int count = 3;
    std::vector<int> synths = {2};
    HRESULT failAt = S_OK;
    // Set to -1, which matches no port, so nothing fails until a test chooses a port.
    int failPort = -1;
    int GetHwAndSynthCount(CSeq*) override { return count; }
    BOOL IsSynthPort(CSeq*, int port) override { return std::find(synths.begin(), synths.end(), port) != synths.end(); }
    HRESULT GetSynthIdentity(CSeq*, int port, CLSID* classId, LONG* instance) override {
        // Returns before the outputs are written, as a synth that cannot identify itself would
        // give nothing usable.
        if (port == failPort) return failAt;
        *classId = kTransposeLikeClass;
        *instance = port * 10;
        return S_OK;
    }
    static constexpr CLSID kTransposeLikeClass = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
};

struct MpDevices : IMpDeviceList {
    struct Dev {
        BOOL open;
        std::u16string name;
    };
    // The closed device sits in the middle, so numbering the open ones afresh would give the third
    // device a wrong port.
    std::vector<Dev> outs = {{TRUE, u"Out A"}, {FALSE, u"Out B"}, {TRUE, u"Out C"}};
    int GetDeviceCount(const CSeq*, BOOL output) override { return output ? int(outs.size()) : 0; }
    BOOL GetDevice(const CSeq*, BOOL output, int i, BOOL* open, GUID* id, std::u16string* name) override {
        // Refuses input devices and any index outside the list; the outputs are written only for a
        // device that exists.
        if (!output || i < 0 || i >= int(outs.size())) return FALSE;
        *open = outs[size_t(i)].open;
        *id = GUID{DWORD(i + 1), 0, 0, {}};
        *name = outs[size_t(i)].name;
        return TRUE;
    }
};

}  // namespace

TEST(MidiFxContextMp, OutputPortsHandOverWholeRecordsOnly) {
    MpProject p;
    MpPorts ports;
    MidiFxContextServices s;
    s.ports = &ports;
    MpContextRef c(&p.seq, s);
    IMfxHostOutputPorts* face = MpAsk<IMfxHostOutputPorts>(c.c, IID_IMfxHostOutputPorts);
    ASSERT_NE(face, nullptr);
    LONG n = -1;
    MfxHostPortInfo* records = nullptr;
    EXPECT_EQ(face->GetOutputPorts(nullptr, &records), E_POINTER);
    ASSERT_EQ(face->GetOutputPorts(&n, &records), S_OK);
    ASSERT_EQ(n, 3);
    // Ports that are no synth carry the null class id and instance -1, so a reader can tell the
    // two sorts apart without another call.
    EXPECT_EQ(records[0].port, 0u);
    EXPECT_EQ(records[0].instance, -1);
    EXPECT_EQ(records[0].classId, GUID_NULL);
    EXPECT_EQ(records[1].port, 1u);
    EXPECT_EQ(records[2].port, 2u);
    EXPECT_EQ(records[2].classId, MpPorts::kTransposeLikeClass);
    // The instance is made up as port * 10, so 20 shows that the identity of port 2 landed in the
    // record of port 2.
    EXPECT_EQ(records[2].instance, 20);
    CoTaskMemFree(records);

    // A synth in the middle that cannot say who it is: the records before it, and its failure.
    ports.count = 5;
    ports.synths = {1, 3};
    ports.failPort = 3;
    ports.failAt = E_ACCESSDENIED;
    // The ports are a plain one, synth 1, a plain one and synth 3, which fails. The walk stops
    // there, so three finished records come back together with the error, and port 4 is not
    // reported.
    ASSERT_EQ(face->GetOutputPorts(&n, &records), E_ACCESSDENIED);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(records[1].instance, 10);
    EXPECT_EQ(records[2].instance, -1);
    // The array belongs to the caller after a failure as well, and has to be freed just as after a
    // success.
    CoTaskMemFree(records);
}

TEST(MidiFxContextMp, ClientServicesListOpenDevicesWithTheirIndex) {
    MpProject p;
    MpDevices devices;
    MidiFxContextServices s;
    s.devices = &devices;
    MpContextRef c(&p.seq, s);
    IMPClientServices2* face = MpAsk<IMPClientServices2>(c.c, IID_IMPClientServices2);
    ASSERT_NE(face, nullptr);
    // The older interface id is answered with the very same pointer as the newer one.
    EXPECT_EQ(static_cast<void*>(MpAsk<IUnknown>(c.c, IID_IMPClientServices)), static_cast<void*>(face));
    MpPortList list{};
    ASSERT_EQ(face->GetPorts(TRUE, &list), S_OK);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.ports[0].port, 1u);
    // Out C is third in the full list and keeps port 3 although the closed Out B is left out. The
    // number is the device's place plus 1, not its place among the open ones.
    EXPECT_EQ(list.ports[1].port, 3u);
    EXPECT_EQ(std::u16string(list.ports[1].name), u"Out C");
    EXPECT_EQ(list.ports[1].id.Data1, 3u);
    // Each name is an allocation of its own, reached through the array, so the names are freed
    // before the array.
    for (DWORD i = 0; i < list.count; ++i) CoTaskMemFree(list.ports[i].name);
    CoTaskMemFree(list.ports);
    ASSERT_EQ(face->GetPorts(FALSE, &list), S_OK);
    EXPECT_EQ(list.count, 0u);
    CoTaskMemFree(list.ports);
    EXPECT_EQ(face->GetPorts(TRUE, nullptr), E_POINTER);
    // These two slots answer with fixed codes of their own, which are compared exactly here.
    EXPECT_EQ(face->Unused5(0), static_cast<HRESULT>(0x80041205));
    EXPECT_EQ(face->Unused6(0), static_cast<HRESULT>(0x80041300));
}

namespace {

struct MpLiveInput : IMfxLiveInput {
    // Holds the source number and a copy of the event, so both can be checked after the callback
    // has returned.
    std::vector<std::pair<DWORD, MfxEvent>> injected;
    IMfxBufferFactory* factory = nullptr;
    void InjectPlugInInput(DWORD source, IMfxBufferFactory* f, const MfxEvent& e, const IMfxInputPort*) override {
        factory = f;
        injected.emplace_back(source, e);
    }
};

// A plug-in with an input port: keeps the callback it is handed.
struct MpInputPlugIn : IMfxInputPort {
    ULONG refs = 1;
    IMfxInputCallback* callback = nullptr;
    STDMETHOD(QueryInterface)(REFIID riid, void** o) override {
        *o = riid == IID_IUnknown || riid == IID_IMfxInputPort ? this : nullptr;
        if (!*o) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(SetInputCallback)(IMfxInputCallback* c) override {
        // Kept without a reference, so it may be used only while the context that gave it is
        // alive.
        callback = c;
        return S_OK;
    }
};

}  // namespace

TEST(MidiFxContextMp, InputPortGetsTheCallbackThatFeedsTheLiveInputPath) {
    MpProject p;
    MpInputPlugIn plugIn;
    {
        MpContextRef without(&p.seq);
        // S_FALSE reports that the plug-in has an input port but there is no live-input path
        // behind it, and no callback is set.
        EXPECT_EQ(without->ConnectInputPort(&plugIn), S_FALSE);  // nothing to connect it to
        EXPECT_EQ(plugIn.callback, nullptr);
        MpClient noPort;
        // A plug-in without an input port needs nothing connected, which counts as success even in
        // a context without live input.
        EXPECT_EQ(without->ConnectInputPort(static_cast<IMPClient*>(&noPort)), S_OK);
    }
    MpLiveInput live;
    MidiFxContextServices s;
    s.liveInput = &live;
    MpContextRef c(&p.seq, s);
    ASSERT_EQ(c->ConnectInputPort(&plugIn), S_OK);
    ASSERT_NE(plugIn.callback, nullptr);
    MfxEvent e;
    e.time = 480;
    e.SetByte(0, 64);
    // The source number 7 and the event travel unchanged to the live-input path, along with the
    // context's own buffer factory.
    ASSERT_EQ(plugIn.callback->OnInput(7, &e), S_OK);
    EXPECT_EQ(plugIn.callback->OnInput(7, nullptr), E_POINTER);
    // Still one entry, so the null event was refused before anything was injected.
    ASSERT_EQ(live.injected.size(), 1u);
    EXPECT_EQ(live.injected[0].first, 7u);
    EXPECT_EQ(live.injected[0].second.time, 480);
    EXPECT_EQ(live.injected[0].second.data[0], 64);
    EXPECT_EQ(live.factory, c->GetBufferFactory());
    // Connecting asked the plug-in for its port and gave that reference back.
    EXPECT_EQ(plugIn.refs, 1u);
}

namespace {

// Destinations that record which router of which project they were asked to take.
struct MpDestinations : IMfxRouterDestinations {
    std::vector<std::pair<CSeq*, IUnknown*>> calls;
    HRESULT answer = S_OK;
    HRESULT RegisterRouter(CSeq* project, IUnknown* plugIn) override {
        // Recorded before the answer is given, so a refused router still counts as asked. The
        // pointers are only compared and no reference is taken.
        calls.emplace_back(project, plugIn);
        return answer;
    }
};

}  // namespace

// Routers register with the project's destinations and get their answer; synth notices go to the
// project's rack, which a bare project lacks; other codes and a context without a project fail.
TEST(MidiFxContextMp, PlugInNoticesReachTheirProjectsTakers) {
    MpProject p;
    MpDestinations destinations;
    MidiFxContextServices s;
    s.destinations = &destinations;
    MpContextRef c(&p.seq, s);
    // Has destinations but no project; the next context has a project but no destinations. Each
    // lacks one of the two things a registration needs.
    MpContextRef orphan(nullptr, s);
    MpContextRef bare(&p.seq);
    MpClient plugIn;
    IUnknown* unknown = static_cast<IMPClient*>(&plugIn);
    // Chosen because it differs from E_FAIL, the context's own refusal, so the result shows
    // whether the answer came from the destinations.
    destinations.answer = E_NOINTERFACE;  // a plug-in that is no router

    struct {
        const char* what;
        CMidiFxContext* context;
        LONG code;
        HRESULT result;
        bool registered;
    } cases[] = {
        {"router", c.c, kMfxNotifyRegisterRouter, E_NOINTERFACE, true},
        {"router without a project", orphan.c, kMfxNotifyRegisterRouter, E_FAIL, false},
        {"router without destinations", bare.c, kMfxNotifyRegisterRouter, E_FAIL, false},
        {"disconnect without a rack", c.c, kMfxNotifyDisconnectSynth, E_FAIL, false},
        {"outputs changed without a rack", c.c, kMfxNotifySynthOutputsChanged, E_FAIL, false},
        {"code 0", c.c, 0, E_FAIL, false},
        {"code 3", c.c, 3, E_FAIL, false},
        {"next to the router code", c.c, kMfxNotifyRegisterRouter + 1, E_FAIL, false},
    };
    // The record is cleared for each case, so a call left over from the case before cannot pass
    // for a new one.
    for (const auto& k : cases) {
        destinations.calls.clear();
        IMfxNotifyHost* face = MpAsk<IMfxNotifyHost>(k.context, IID_IMfxNotifyHost);
        ASSERT_NE(face, nullptr) << k.what;
        EXPECT_EQ(face->OnPlugInNotify(k.code, unknown, 0x1234), k.result) << k.what;
        // ASSERT and not EXPECT, because the lines below read the first entry and need it to
        // exist.
        ASSERT_EQ(destinations.calls.size(), k.registered ? 1u : 0u) << k.what;
        if (k.registered) {
            EXPECT_EQ(destinations.calls[0].first, &p.seq);
            EXPECT_EQ(destinations.calls[0].second, unknown);
        }
    }
    destinations.answer = S_OK;
    // A success is passed through in the same way as the refusal in the first case.
    EXPECT_EQ(MpAsk<IMfxNotifyHost>(c.c, IID_IMfxNotifyHost)->OnPlugInNotify(kMfxNotifyRegisterRouter, unknown, 0), S_OK);
}

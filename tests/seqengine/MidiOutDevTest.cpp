#include "seqengine/MidiOutDev.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>

#include "platform/mm/SoftSynth.h"
#include "platform/win/Errors.h"
#include "seqengine/MidiDataQueue.h"
#include "tests/seqengine/SeqFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/VirtualMidiTools.h"
#include "tests/support/WaitUntil.h"

namespace {

// Records what a port asks it to make; the records' addresses stand in for the instruments.
struct RecordingInstruments : ISoftInstrumentFactory {
    struct Made {
        std::u16string name;
        IUnknown* synth;
        int index;
        bool destroyed = false;
    };
    std::deque<Made> made;
    IInstrument* CreateSoftInstrument(LPCWSTR name, IUnknown* synth, int index) override {
        made.push_back({name, synth, index});
        return reinterpret_cast<IInstrument*>(&made.back());
    }
    void DestroySoftInstrument(IInstrument* instrument) override { reinterpret_cast<Made*>(instrument)->destroyed = true; }
    static const Made* Of(IInstrument* instrument) { return reinterpret_cast<const Made*>(instrument); }
};


// A plug-in answering the faces it is given; what it receives is logged.
// Per channel when asked; names nothing.
class FakePlugin : public IMfxSoftSynth2, public IMfxNotify, public IMfxRouter {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        *object = nullptr;
        if (riid == IID_IMfxSoftSynth && synth) *object = static_cast<IMfxSoftSynth*>(this);
        if (riid == IID_IMfxSoftSynth2 && perChannel) *object = static_cast<IMfxSoftSynth2*>(this);
        if (riid == IID_IMfxNotify && notify) *object = static_cast<IMfxNotify*>(this);
        if (riid == IID_IMfxRouter && router) *object = static_cast<IMfxRouter*>(this);
        if (riid == IID_IMfxEventFilter && filter) *object = static_cast<IMfxEventFilter*>(static_cast<IMfxRouter*>(this));
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    IUnknown* Unknown() { return static_cast<IMfxSoftSynth*>(this); }

    STDMETHOD(GetBankList)(LONG**, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(QueryBankPatch)(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHOD(ValidateBankPatch)(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHOD(GetPatchNames)(LONG, IUnknown**) override { return E_NOTIMPL; }
    STDMETHOD(GetNoteNames)(LONG, LONG, IUnknown**) override { return E_NOTIMPL; }
    STDMETHOD(GetControllerNames)(IUnknown**) override { return E_NOTIMPL; }
    STDMETHOD(GetRpnNames)(IUnknown**) override { return E_NOTIMPL; }
    STDMETHOD(GetNrpnNames)(IUnknown**) override { return E_NOTIMPL; }
    STDMETHOD(GetInstrument)(LONG, IMfxInstrument**) override { return E_NOTIMPL; }
    STDMETHOD(OnPlayStart)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(OnPlayLoop)(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHOD(OnPlayStop)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(ProcessEvents)(LONG, LONG, DWORD, IMfxEventQueue*) override { return E_NOTIMPL; }
    STDMETHOD(ReceiveEvents)(IMfxDataQueue* queue, LONG port) override {
        int n = 0;
        queue->GetCount(&n);
        for (int i = 0; i < n; ++i) {
            MfxData item;
            queue->GetAt(i, &item);
            received.push_back(item.message);
        }
        ports.push_back(port);
        if (keepQueue && !kept) {
            kept = queue;
            kept->AddRef();
        }
        return receiveAnswer;
    }
    STDMETHOD(OnNotify)(const MfxNotifyMsg* m) override {
        notes.push_back({m->code, m->trackId, m->value, m->mask});
        return S_OK;
    }
    STDMETHOD(GetName)(LPWSTR buffer) override {
        for (int i = 0; i < kMfxRouterNameChars; ++i)
            if (!(buffer[i] = suffix[i])) break;
        return S_OK;
    }
    STDMETHOD(SetName)(LPCWSTR) override { return E_NOTIMPL; }
    STDMETHOD(RouteInput)(IMfxDataQueue2* input, IMfxDataQueue2* output) override {
        routed = true;
        return FilterInput(input, output);
    }
    STDMETHOD(GetUsedPorts)(int* count, MfxRouterDestination** records) override {
        *count = static_cast<int>(destinations.size());
        *records = static_cast<MfxRouterDestination*>(CoTaskMemAlloc(sizeof(MfxRouterDestination) * destinations.size() + 1));
        for (size_t i = 0; i < destinations.size(); ++i) (*records)[i] = {static_cast<DWORD>(destinations[i]), 0};
        return S_OK;
    }
    // Passes each input message on to every port listed in 'outPorts'.
    STDMETHOD(AttachContext)(IUnknown*) override { return E_NOTIMPL; }
    STDMETHOD(DetachContext)() override { return E_NOTIMPL; }
    STDMETHOD(OnPlayStart)(LONG, IMfxEventQueue*) override { return E_NOTIMPL; }
    STDMETHOD(OnPlayLoop)(LONG, LONG, IMfxEventQueue*) override { return E_NOTIMPL; }
    STDMETHOD(OnPlayStop)(LONG, IMfxEventQueue*) override { return E_NOTIMPL; }
    STDMETHOD(ProcessEvents)(LONG, LONG, IMfxEventQueue*, IMfxEventQueue*) override { return E_NOTIMPL; }
    STDMETHOD(FilterInput)(IMfxDataQueue* input, IMfxDataQueue* output) override {
        IMfxDataQueue2* in2 = static_cast<IMfxDataQueue2*>(input);
        IMfxDataQueue2* out2 = static_cast<IMfxDataQueue2*>(output);
        int n = 0;
        in2->GetCount(&n);
        for (int i = 0; i < n; ++i) {
            MfxData2 item;
            in2->GetAt2(i, &item);
            inputPorts.push_back(item.port);
            for (int p : outPorts) {
                MfxData2 copy = item;
                copy.port = static_cast<BYTE>(p);
                out2->Add2(&copy);
            }
        }
        return S_OK;
    }

    struct Note {
        DWORD code, track;
        BYTE value, mask;
        bool operator==(const Note&) const = default;
    };
    ULONG refs = 1;
    bool keepQueue = false;
    HRESULT receiveAnswer = S_OK;
    IMfxDataQueue* kept = nullptr;  // the first queue received, when keepQueue
    bool synth = true, perChannel = false, notify = true, router = true, filter = true, routed = false;
    const char16_t* suffix = u" (Drums)";
    std::vector<DWORD> received;
    std::vector<LONG> ports;
    std::vector<Note> notes;
    std::vector<int> destinations;
    std::vector<int> outPorts;
    std::vector<int> inputPorts;
};

}  // namespace

class OutDev : public SeqDeviceTest {};

TEST_F(OutDev, HardwareTakesItsFlagsFromTheCapabilitiesButTheMapperNone) {
    TalvoMidiSetup setup;
    TalvoMidiOutDesc fm;
    fm.name = u"FM Synth";
    fm.technology = MOD_FMSYNTH;
    fm.voices = 9;
    fm.notes = 9;
    fm.support = MIDICAPS_CACHE;
    setup.outputs.push_back(fm);
    TalvoMidiOutDesc soft;
    soft.name = u"Soft Synth";
    soft.technology = MOD_SWSYNTH;
    setup.outputs.push_back(soft);
    setup.mapper = true;
    UseDevices(setup);

    EnumerateMidiOutDevices(kDriverModeKernelStreaming);
    ASSERT_EQ(outputs->GetCount(), 2);  // the software synthesizer is left out
    CMidiOutDev* mapper = outputs->GetAt(0);
    EXPECT_EQ(mapper->GetDeviceId(), static_cast<DWORD>(-1));
    EXPECT_FALSE(mapper->CanCachePatches());
    EXPECT_FALSE(mapper->IsFmSynth());
    CMidiOutDev* synth = outputs->GetAt(1);
    EXPECT_EQ(std::u16string(synth->GetName()), u"FM Synth");
    EXPECT_TRUE(synth->CanCachePatches());
    EXPECT_TRUE(synth->IsFmSynth());
    EXPECT_EQ(synth->GetFmPolyphony(), 18);
    EXPECT_NE(mapper->GetId(), synth->GetId());
    DeleteMidiOutDevices();
    EXPECT_EQ(outputs->GetCount(), 0);

    EnumerateMidiOutDevices(32);
    EXPECT_EQ(outputs->GetCount(), 3);
    DeleteMidiOutDevices();

    // The program's own General MIDI synth plays into JACK or ALSA's default device, not the
    // mixer kernel streaming holds: it stays in that mode.
    setup.softSynth = true;
    UseDevices(setup);
    if (midiOutGetNumDevs() == 3) {
        EnumerateMidiOutDevices(kDriverModeKernelStreaming);
        ASSERT_EQ(outputs->GetCount(), 3);
        EXPECT_EQ(std::u16string(outputs->GetAt(2)->GetName()), TALVO_SOFTSYNTH_NAME);
        DeleteMidiOutDevices();
    }
}

TEST_F(OutDev, HardwareSendsThroughTheCoreAndFailsWhenClosed) {
    Enumerate();
    CMidiOutDev* dev = outputs->GetAt(1);  // device 0
    EXPECT_FALSE(dev->SendShortMsg(0x403C90));
    ASSERT_TRUE(dev->Open());
    EXPECT_TRUE(dev->SendShortMsg(0x403C90));
    const BYTE sysx[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_TRUE(dev->SendLongMsg(sysx, sizeof(sysx)));
    EXPECT_EQ(Sent(0), (std::vector<std::string>{"90 3C 40", "F0 7E 7F 09 01 F7"}));
    dev->SetEcho(TRUE);
    EXPECT_EQ(core.echoTargets, std::vector<HMIDIOUT>{dev->GetHandle()});
    dev->SetEcho(FALSE);
    EXPECT_TRUE(core.echoTargets.empty());
    dev->SetTrackMuteBits(12, 1, 3, nullptr);
    EXPECT_EQ(core.calls.back(), "mute 12 1 3");
    dev->Close();
    EXPECT_FALSE(dev->IsOpen());
    TalvoMidiOutFaults faults;
    faults.open = MMSYSERR_ALLOCATED;
    TalvoMidiOutSetFaults(0, faults);
    EXPECT_FALSE(dev->Open());
}

// Sends on another thread (as thru and immediate sends come from the timer pass) while the UI
// thread closes and reopens the output 50 times: every send either reaches the wire whole or is
// refused, and a close never lands inside a send (ThreadSanitizer sees the handle's accesses).
TEST_F(OutDev, HardwareSendsWhileTheOutputIsClosedAndReopened) {
    Enumerate();
    CMidiOutDev* dev = outputs->GetAt(1);  // device 0
    ASSERT_TRUE(dev->Open());
    std::atomic<bool> stop{false};
    std::atomic<long> accepted{0}, tries{0};
    std::thread sender([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            if (dev->SendShortMsg(0x403C90)) accepted.fetch_add(1);
            tries.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int i = 0; i < 50; ++i) {
        for (const long seen = tries.load(); tries.load() == seen;) std::this_thread::yield();
        dev->Close();
        ASSERT_TRUE(dev->Open()) << i;
    }
    stop = true;
    sender.join();
    dev->Close();
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(static_cast<long>(Sent(0).size()), accepted.load());
}

// A system-exclusive send blocks until the device has the bytes. While one is held inside its send
// on output 0, output 1 closes without waiting for it; the held send then reaches the wire whole.
TEST_F(OutDev, ABlockedSystemExclusiveSendKeepsNoOtherOutputsCloseWaiting) {
    struct HeldCore : PassCore {
        BOOL SendLongMsgSync(HMIDIOUT out, const BYTE* data, DWORD size) override {
            inside.store(true);
            while (!release.load()) std::this_thread::yield();
            return PassCore::SendLongMsgSync(out, data, size);
        }
        std::atomic<bool> inside{false}, release{false};
    } held;
    BindEngine(&held);  // the outputs keep the core they are made with
    Enumerate();
    CMidiOutDev* zero = outputs->GetAt(1);
    CMidiOutDev* one = outputs->GetAt(2);
    ASSERT_TRUE(zero->Open());
    ASSERT_TRUE(one->Open());
    const BYTE sysx[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    std::atomic<BOOL> sent{FALSE};
    std::thread sender([&] { sent.store(zero->SendLongMsg(sysx, sizeof(sysx))); });
    while (!held.inside.load()) std::this_thread::yield();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        one->Close();
        closed.store(true);
    });
    // The other output's close finishes while the send is still held (with the send inside a read
    // section, the close waited for it).
    EXPECT_TRUE(talvotest::WaitUntil([&] { return closed.load(); })) << "a close waited for another output's send";
    EXPECT_FALSE(one->IsOpen());
    held.release.store(true);
    sender.join();
    closer.join();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(Sent(0), std::vector<std::string>{"F0 7E 7F 09 01 F7"});
    zero->Close();
    BindEngine(&core);
}

// A hardware output keeps the core it was made with: binding the engine to another core (one that
// refuses every call) changes nothing for the outputs already made, whose sends and settings still
// reach the first core and the wire.
TEST_F(OutDev, HardwareKeepsTheCoreItWasMadeWithWhenTheEngineIsBoundAgain) {
    Enumerate();
    CMidiOutDev* dev = outputs->GetAt(1);  // device 0
    ASSERT_TRUE(dev->Open());
    IdleSeqCore refusing;
    BindEngine(&refusing);
    EXPECT_TRUE(dev->SendShortMsg(0x403C90));
    const BYTE sysx[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_TRUE(dev->SendLongMsg(sysx, sizeof(sysx)));
    EXPECT_EQ(Sent(0), (std::vector<std::string>{"90 3C 40", "F0 7E 7F 09 01 F7"}));
    dev->SetTrackMuteBits(12, 1, 3, nullptr);
    ASSERT_FALSE(core.calls.empty());
    EXPECT_EQ(core.calls.back(), "mute 12 1 3");
    dev->Close();
    EXPECT_FALSE(dev->IsOpen());
    BindEngine(&core);
}

TEST_F(OutDev, PatchCacheQueryIgnoresOnlyTheDrumChannel) {
    Enumerate();
    CMidiOutDev* dev = outputs->GetAt(1);
    ASSERT_TRUE(dev->Open());
    WORD patches[128];
    for (WORD& w : patches) w = 0xFFFF;
    core.cacheAnswer = [](int, WORD asked) { return static_cast<WORD>(asked & ~0x0200); };
    EXPECT_TRUE(dev->CachePatches(0, patches, 2));
    EXPECT_EQ(patches[5], 0xFDFF);  // the driver's answer is kept
    for (WORD& w : patches) w = 0xFFFF;
    core.cacheAnswer = [](int i, WORD asked) { return static_cast<WORD>(i == 40 ? asked & ~0x0001 : asked); };
    EXPECT_FALSE(dev->CachePatches(0, patches, 2));
}

TEST_F(OutDev, SoftSynthPassesImmediateMessagesOnlyWhenEnabled) {
    FakePlugin plugin;
    GUID id = {1, 2, 3, {4, 0, 0, 0, 0, 0, 0, 0}};
    RecordingInstruments instruments;
    {
        CMidiOutSoftware soft(u"Synth", plugin.Unknown(), id, &instruments);
        EXPECT_EQ(soft.GetId(), id);
        EXPECT_TRUE(soft.SendShortMsg(0x403C90));
        EXPECT_TRUE(plugin.received.empty());
        soft.SetEnabled(1);
        EXPECT_TRUE(soft.SendShortMsg(0x403C90));
        EXPECT_TRUE(soft.SendShortMsg(0x803C90));  // invalid: nothing handed on
        EXPECT_EQ(plugin.received, std::vector<DWORD>{0x403C90});
        EXPECT_EQ(plugin.ports, std::vector<LONG>{-1});
        soft.SetTrackKeyOffset(7, -3, nullptr);
        soft.SetTrackMuteBits(8, 1, 2, nullptr);
        EXPECT_EQ(plugin.notes, (std::vector<FakePlugin::Note>{{4, 7, 0xFD, 0}, {1, 8, 1, 2}}));
        EXPECT_EQ(soft.GetChannelInstrument(5), soft.GetChannelInstrument(-1));  // one instrument
        ASSERT_EQ(instruments.made.size(), 1u);
        EXPECT_EQ(instruments.made[0].name, u"Synth");
        EXPECT_EQ(instruments.made[0].synth, plugin.Unknown());
        EXPECT_FALSE(instruments.made[0].destroyed);
    }
    EXPECT_TRUE(instruments.made[0].destroyed);
    EXPECT_EQ(plugin.refs, 1u);
    plugin.perChannel = true;
    {
        CMidiOutSoftware multi(u"Multi", plugin.Unknown(), id, &instruments);
        ASSERT_EQ(instruments.made.size(), 17u);
        for (int c = 0; c < 16; ++c) EXPECT_EQ(instruments.made[1 + c].index, c);
        EXPECT_EQ(RecordingInstruments::Of(multi.GetChannelInstrument(-1))->index, 0);
        EXPECT_EQ(RecordingInstruments::Of(multi.GetChannelInstrument(21))->index, 5);
    }
    for (const auto& made : instruments.made) EXPECT_TRUE(made.destroyed);
    // Without a maker a port names nothing and still plays.
    CMidiOutSoftware bare(u"Bare", plugin.Unknown(), id, nullptr);
    EXPECT_EQ(bare.GetChannelInstrument(0), nullptr);
}

namespace {

const BYTE kSysx[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const char kSysxText[] = "F0 41 10 42 12 40 00 7F 00 41 F7";

// What a MIDI device reset tells each channel: all notes off, sustain off, reset all controllers.
std::vector<DWORD> ResetMessages() {
    std::vector<DWORD> out;
    for (DWORD channel = 0; channel < 16; ++channel)
        for (DWORD controller : {123u, 64u, 121u}) out.push_back(0xB0 | channel | controller << 8);
    return out;
}

}  // namespace

// The synth's port face takes short messages only: a long message is refused and nothing reaches
// the synth; a reset reaches it as its short messages do; it holds its patches itself.
TEST_F(OutDev, SoftSynthRefusesLongMessagesAndResetsItsChannels) {
    FakePlugin plugin;
    CMidiOutSoftware soft(u"Synth", plugin.Unknown(), GUID{}, nullptr);
    EXPECT_FALSE(soft.Reset());  // not enabled: nothing heard
    soft.SetEnabled(1);
    EXPECT_FALSE(soft.SendLongMsg(kSysx, sizeof kSysx));
    EXPECT_TRUE(plugin.received.empty());
    EXPECT_TRUE(plugin.ports.empty());

    EXPECT_TRUE(soft.Reset());
    EXPECT_EQ(plugin.received, ResetMessages());
    EXPECT_EQ(plugin.ports, std::vector<LONG>{-1});
    plugin.receiveAnswer = E_OUTOFMEMORY;
    EXPECT_FALSE(soft.Reset());
    plugin.receiveAnswer = S_OK;

    WORD patches[128];
    for (WORD& w : patches) w = 0x1234;
    EXPECT_TRUE(soft.CachePatches(0, patches, 2));
    EXPECT_TRUE(std::all_of(std::begin(patches), std::end(patches), [](WORD w) { return w == 0x1234; }));
    EXPECT_TRUE(soft.CacheDrumPatches(0, patches, 1));
    EXPECT_FALSE(soft.CachePatches(0, nullptr, 2));
    soft.SetEcho(TRUE);
    EXPECT_FALSE(soft.IsEcho());

    plugin.synth = false;
    EXPECT_FALSE(soft.Reset());
    EXPECT_FALSE(soft.CachePatches(0, patches, 2));
    EXPECT_EQ(plugin.refs, 2u);  // the port's own reference only
}

TEST_F(OutDev, ImmediateSendsAllocateNothingAfterTheFirstAndAKeptQueueStaysAsItWas) {
    FakePlugin plugin;
    plugin.received.reserve(64);
    plugin.ports.reserve(64);
    CMidiOutSoftware soft(u"Synth", plugin.Unknown(), GUID{}, nullptr);
    soft.SetEnabled(1);
    long counted = -1;
    std::thread player([&] {
        ASSERT_TRUE(soft.SendShortMsg(0x403C90));  // the thread's queue is made here
        talvotest::CountAllocationsOfThread(std::this_thread::get_id());
        talvotest::ResetCounts();
        talvotest::PauseCounting(false);
        for (DWORD key = 0x3D; key < 0x4D; ++key) soft.SendShortMsg(0x400090 | key << 8);
        talvotest::PauseCounting(true);
        counted = talvotest::CountedAllocations();
        talvotest::CountAllocationsOfThread(std::thread::id());
    });
    player.join();
    EXPECT_EQ(counted, 0);
    ASSERT_EQ(plugin.received.size(), 17u);
    EXPECT_EQ(plugin.received.back(), 0x404C90u);

    // A plug-in that keeps the queue it was handed keeps what it held; later sends use another.
    plugin.keepQueue = true;
    ASSERT_TRUE(soft.SendShortMsg(0x7F3090));
    ASSERT_NE(plugin.kept, nullptr);
    ASSERT_TRUE(soft.SendShortMsg(0x013190));
    ASSERT_TRUE(soft.SendShortMsg(0x023290));
    int n = 0;
    plugin.kept->GetCount(&n);
    ASSERT_EQ(n, 1);
    MfxData item{};
    plugin.kept->GetAt(0, &item);
    EXPECT_EQ(item.message, 0x7F3090u);
    EXPECT_EQ(plugin.received.back(), 0x023290u);
    plugin.kept->Release();
}

class RouterTest : public OutDev {
protected:
    // The outputs the fixture's engine opened.
    static COpenMidiOutputs* Opened() { return CSeqPortList(nullptr).GetOpenOutputs(); }
    // Two hardware outputs (ports 0, 1), a synth (port 2) and two routers (ports 3, 4).
    void SetUp() override {
        OutDev::SetUp();
        OpenBothOutputs();
        synth = new CMidiOutSoftware(u"Synth", synthPlugin.Unknown(), GUID{}, nullptr);
        synth->SetEnabled(1);
        router = new CMidiOutRouter(u"Router", plugin.Unknown(), GUID{9, 0, 0, {}}, kProject, Opened(), &link);
        other = new CMidiOutRouter(u"Other", otherPlugin.Unknown(), GUID{10, 0, 0, {}}, kProject, Opened(), &link);
        link.synths = {synth};
        link.routers = {router, other};
        portOwner.project = kProject;
    }
    void TearDown() override {
        delete router;
        delete other;
        delete synth;
        OutDev::TearDown();
    }
    FakePlugin plugin, otherPlugin, synthPlugin;
    CMidiOutSoftware* synth = nullptr;
    CMidiOutRouter* router = nullptr;
    CMidiOutRouter* other = nullptr;
};

TEST_F(RouterTest, RoutedMessagesNeverReachRouterPortsOrTheRouterItself) {
    plugin.outPorts = {0, 3, 4, 2, 1};
    ASSERT_TRUE(router->SendShortMsg(0x403C91));
    EXPECT_EQ(plugin.inputPorts, std::vector<int>{3});  // its own port
    EXPECT_EQ(Sent(0), std::vector<std::string>{"91 3C 40"});
    EXPECT_EQ(Sent(1), std::vector<std::string>{"91 3C 40"});
    EXPECT_EQ(synthPlugin.received, std::vector<DWORD>{0x403C91});
    EXPECT_TRUE(otherPlugin.inputPorts.empty());

    EXPECT_TRUE(plugin.routed);  // a router's own input operation, not the filter's
    EXPECT_EQ(link.lastRouter, plugin.Unknown());  // the table is asked for this router's destinations
    EXPECT_EQ(link.lastOwnPort, 3);

    link.hasDestinations = FALSE;
    EXPECT_FALSE(router->SendShortMsg(0x403C91));
    plugin.router = false;
    plugin.routed = false;
    plugin.inputPorts.clear();
    EXPECT_FALSE(router->SendShortMsg(0x403C91));  // a plain filter still filters
    EXPECT_EQ(plugin.inputPorts, std::vector<int>{3});
    EXPECT_FALSE(plugin.routed);
    plugin.filter = false;
    EXPECT_TRUE(router->SendShortMsg(0x403C91));
}

TEST_F(RouterTest, TrackSettingsReachEachDestinationOnceInARow) {
    synthPlugin.router = false;
    plugin.destinations = {2, 2, 0, 4, 2};
    router->SetTrackKeyOffset(3, 5, nullptr);
    // Port 2 twice (not in a row), port 0 once, the router port 4 never.
    EXPECT_EQ(synthPlugin.notes, (std::vector<FakePlugin::Note>{{4, 3, 5, 0}, {4, 3, 5, 0}}));
    EXPECT_EQ(core.calls, std::vector<std::string>{"key 3 5"});
}

// A long message goes whole to each destination port the table fans the router's own port out to,
// once each, never into a router; a destination that refuses it (a synth) makes the answer FALSE
// while the others still get it.
TEST_F(RouterTest, LongMessagesReachEachDestinationOnceWhole) {
    const std::vector<std::string> message = {kSysxText};
    const std::vector<std::string> none;
    struct Case {
        const char* name;
        std::vector<int> to;  // the table's destinations of port 3 (none: no entry)
        BOOL table;
        BOOL answer;
        std::vector<std::string> on0, on1;
    } cases[] = {
        {"one hardware destination", {1}, TRUE, TRUE, none, message},
        {"each destination once", {0, 1, 0, 1}, TRUE, TRUE, message, message},
        {"a synth refuses it", {2, 0}, TRUE, FALSE, message, none},
        {"router ports are no destinations", {3, 4}, TRUE, FALSE, none, none},
        {"no destinations", {}, TRUE, FALSE, none, none},
        {"no table", {1}, FALSE, FALSE, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.fanOut.clear();
        if (!c.to.empty()) link.fanOut[3] = c.to;
        link.hasDestinations = c.table;
        TalvoMidiOutClearCapture(0);
        TalvoMidiOutClearCapture(1);
        EXPECT_EQ(router->SendLongMsg(kSysx, sizeof kSysx), c.answer);
        EXPECT_EQ(Sent(0), c.on0);
        EXPECT_EQ(Sent(1), c.on1);
        EXPECT_TRUE(synthPlugin.received.empty());
        EXPECT_TRUE(plugin.inputPorts.empty());  // the plug-in's input takes short messages only
        EXPECT_TRUE(otherPlugin.inputPorts.empty());
    }
    EXPECT_EQ(link.lastRouter, plugin.Unknown());
    EXPECT_EQ(link.lastOwnPort, 3);
}

// A reset goes on to each destination: a synth hears its channels reset, a hardware output is
// reset (its sustain let go on every channel).
TEST_F(RouterTest, ResetReachesEachDestination) {
    link.fanOut[3] = {2, 0, 2};
    TalvoMidiOutClearCapture(0);
    EXPECT_TRUE(router->Reset());
    EXPECT_EQ(synthPlugin.received, ResetMessages());
    const std::vector<std::string> wire = Sent(0);
    ASSERT_EQ(wire.size(), 16u);
    EXPECT_EQ(wire.front(), "B0 40 00");
    EXPECT_EQ(wire.back(), "BF 40 00");
    EXPECT_TRUE(Sent(1).empty());

    synthPlugin.receiveAnswer = E_FAIL;
    EXPECT_FALSE(router->Reset());
    link.fanOut.erase(3);
    synthPlugin.receiveAnswer = S_OK;
    EXPECT_FALSE(router->Reset());  // no destination
    WORD patches[128] = {};
    EXPECT_FALSE(router->CachePatches(0, patches, 2));
    EXPECT_FALSE(router->CacheDrumPatches(0, patches, 2));
}

TEST_F(RouterTest, DisplayNameCarriesThePluginSuffix) {
    EXPECT_EQ(std::u16string(router->GetName()), u"Router (Drums)");
    plugin.router = false;
    EXPECT_EQ(std::u16string(router->GetName()), u"Router");
}

TEST_F(RouterTest, ServesTheProjectHostThroughItsFace) {
    IProjectRouter* face = router;
    EXPECT_EQ(face->GetObject(), plugin.Unknown());
    EXPECT_TRUE(face->GetClassId() == (GUID{9, 0, 0, {}}));
    face->SetName(u"DM1-");
    EXPECT_EQ(std::u16string(face->GetName()), u"DM1- (Drums)");
    EXPECT_EQ(std::u16string(static_cast<CMidiOutDev*>(router)->GetName()), u"DM1- (Drums)");
    const ULONG before = plugin.refs;
    IProjectRouter* made = new CMidiOutRouter(u"DM2-", plugin.Unknown(), GUID{}, kProject, Opened(), &link);
    EXPECT_EQ(plugin.refs, before + 1);
    delete made;  // as the host deletes its routers
    EXPECT_EQ(plugin.refs, before);
}

namespace {

// The host learns through the router which ports its plug-in sends to (a track's soft synths
// behind a drum map are found this way), and nothing from a plug-in that routes nowhere.
TEST_F(RouterTest, TellsTheProjectHostThePortsItsPlugInSendsTo) {
    IProjectRouter* face = router;
    plugin.destinations = {1, 3};
    int count = -1;
    DWORD* entries = nullptr;
    ASSERT_EQ(face->GetUsedPorts(&count, &entries), S_OK);
    ASSERT_EQ(count, 2);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries[0], 1u);  // port, channel, port, channel
    EXPECT_EQ(entries[2], 3u);
    CoTaskMemFree(entries);
    plugin.router = false;
    entries = reinterpret_cast<DWORD*>(1);
    EXPECT_EQ(face->GetUsedPorts(&count, &entries), S_FALSE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(face->GetUsedPorts(nullptr, &entries), E_POINTER);
}

}  // namespace

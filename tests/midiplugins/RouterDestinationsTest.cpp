// The router destinations table: fan-out on both paths, patches kept by destinations, the saved
// entries by hand, each router's own ports, and routing while the table changes.
#include "midiplugins/RouterDestinations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/engine/MfxInterfaces.h"
#include "midiplugins/events/MidiEventQueue.h"
#include "seqengine/MidiDataQueue.h"
#include "tests/midiplugins/TestRouter.h"
#include "tests/model/PersistBytes.h"

namespace {

using namespace persistbytes;

// A router that reports the destinations it is given.
class ListRouter final : public TestRouterBase {
public:
    explicit ListRouter(std::vector<MfxRouterDestination> d) : destinations(std::move(d)) {}
    STDMETHOD(ProcessEvents)(LONG, LONG, IMfxEventQueue*, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(RouteInput)(IMfxDataQueue2*, IMfxDataQueue2*) override { return S_OK; }
    // The array comes from the COM task allocator, as memory handed to a caller must. The extra
    // byte keeps the request above zero when the router has no destinations.
    STDMETHOD(GetUsedPorts)(int* count, MfxRouterDestination** pairs) override {
        std::lock_guard<std::mutex> guard(lock);
        *count = static_cast<int>(destinations.size());
        *pairs = static_cast<MfxRouterDestination*>(CoTaskMemAlloc(destinations.size() * sizeof(MfxRouterDestination) + 1));
        std::copy(destinations.begin(), destinations.end(), *pairs);
        return S_OK;
    }
    // Changes only what the router will report; the table learns of it at the next UpdateRouter.
    // The lock keeps a concurrent GetUsedPorts from reading a half-replaced list.
    void Set(std::vector<MfxRouterDestination> d) {
        std::lock_guard<std::mutex> guard(lock);
        destinations = std::move(d);
    }

    std::mutex lock;
    std::vector<MfxRouterDestination> destinations;
};

// The port whose messages are fanned out. No destination in these tests uses it, so an event still
// on it was not routed.
constexpr LONG kOwn = 5;

// channel repeats the low four bits of message, so an expected row has to state both consistently.
struct Routed {
    LONG port, channel;
    DWORD message;
    bool operator==(const Routed& o) const { return port == o.port && channel == o.channel && message == o.message; }
};

// Sends short messages down the immediate path and returns what comes out, in order. The result
// queue has twice the room of the input, enough for two destinations per message.
std::vector<Routed> Immediate(CRouterDestinations& t, IUnknown* router, std::initializer_list<std::pair<DWORD, BYTE>> in) {
    CMidiDataQueue output(16), result(32);
    for (auto [message, port] : in) output.AddMessage(0, message, port);
    EXPECT_EQ(t.RouteOutput(router, kOwn, &output, &result), S_OK);
    std::vector<Routed> out;
    for (int i = 0; i < result.Count(); ++i) out.push_back({result.Item(i)->port, static_cast<LONG>(result.Item(i)->message & 0x0F), result.Item(i)->message});
    return out;
}

// Builds a patch event with the program in byte 0 and the bank in the word at offset 2.
MfxEvent Patch(BYTE port, int program, int bank) {
    MfxEvent e;
    e.kind = kMfxPatch;
    e.port = port;
    e.SetByte(0, program);
    e.SetWord(2, static_cast<WORD>(bank));
    return e;
}

// The playback counterpart of Immediate. The events are copied out before the queues are released,
// so the result does not depend on them.
std::vector<MfxEvent> Playback(CRouterDestinations& t, IUnknown* router, const std::vector<MfxEvent>& in) {
    CMidiEventQueue* input = new CMidiEventQueue(nullptr, 16);
    CMidiEventQueue* output = new CMidiEventQueue(nullptr, 32);
    for (const MfxEvent& e : in) EXPECT_EQ(input->InsertEvent(&e), S_OK);
    EXPECT_EQ(t.RouteEvents(router, kOwn, 0, 0, input, output), S_OK);
    std::vector<MfxEvent> out(static_cast<size_t>(output->GetCount()));
    for (int i = 0; i < output->GetCount(); ++i) output->GetEventAt(i, &out[static_cast<size_t>(i)]);
    input->Release();
    output->Release();
    return out;
}

class RouterTable : public ::testing::Test {
protected:
    // Only router is known to the table at first. second is added by the tests that need it, and
    // other never is.
    void SetUp() override {
        ASSERT_EQ(table.UpdateRouter(&router), S_OK);
    }
    // Declared before the table, which holds references on them until it goes.
    ListRouter router{{{10, 9}, {11, 0}}};
    ListRouter second{{}};
    ListRouter other{{}};
    // Members are destroyed last to first, so the table goes while the routers still exist.
    CRouterDestinations table;
};

TEST_F(RouterTable, TheOwnPortFansOutAndOtherPortsPass) {
    // The destination's channel replaces the low four bits: 0x90 becomes 0x99 for (10, 9) and
    // stays 0x90 for (11, 0). The message on port 2 keeps its port and its channel 1.
    EXPECT_EQ(Immediate(table, &router, {{0x643C90, kOwn}, {0x643C91, 2}}),
              (std::vector<Routed>{{10, 9, 0x643C99}, {11, 0, 0x643C90}, {2, 1, 0x643C91}}));
    MfxEvent note;
    note.port = kOwn;
    note.channel = 3;
    note.SetByte(0, 60);
    note.SetByte(1, 100);
    note.SetDword(3, 480);
    const std::vector<MfxEvent> out = Playback(table, &router, {note});
    ASSERT_EQ(out.size(), 2u);
    // The event's own channel 3 is gone; each copy carries its destination's channel.
    EXPECT_EQ(out[0].port, 10);
    EXPECT_EQ(out[0].channel, 9);
    EXPECT_EQ(out[1].port, 11);
    EXPECT_EQ(out[1].channel, 0);
    // A router without a record drops what reaches its port.
    EXPECT_TRUE(Immediate(table, &other, {{0x643C90, kOwn}}).empty());
}

// Patch 5 on (10, 9); bank 2 and no patch on (11, 0).
TEST_F(RouterTable, DestinationsKeepTheirOwnPatchAndBank) {
    // The array starts with bank and patch; -1 means the destination keeps no value of its own and
    // lets the incoming one through.
    const LONG patch5[7] = {-1, 5, 0, 0, 0, 0, 0};
    const LONG bank2[7] = {2, -1, 0, 0, 0, 0, 0};
    ASSERT_EQ(table.SetPatchSettings(10, 9, patch5), S_OK);
    ASSERT_EQ(table.SetPatchSettings(11, 0, bank2), S_OK);
    // No router reports (12, 0), so there is no entry to hold the settings.
    EXPECT_EQ(table.SetPatchSettings(12, 0, bank2), E_FAIL);
    // Program change 7 is dropped for (10, 9), which holds patch 5, but reaches (11, 0), which
    // fixes only its bank.
    EXPECT_EQ(Immediate(table, &router, {{0x0007C0, kOwn}}), (std::vector<Routed>{{11, 0, 0x0007C0}}));
    const std::vector<MfxEvent> out = Playback(table, &router, {Patch(kOwn, 7, 3)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].port, 11);
    // The incoming bank 3 is replaced by -1, no bank, because (11, 0) keeps bank 2; program 7
    // still passes.
    EXPECT_EQ(static_cast<SHORT>(out[0].Word(2)), -1);
    EXPECT_EQ(out[0].Byte(0), 7);
}

// Saved entries: count, then channel, port, bank, method, patch and the four settings.
TEST_F(RouterTable, SavedEntriesByHandAndTheCurrentRoutersOnly) {
    second.Set({{12, 1}});
    ASSERT_EQ(table.UpdateRouter(&second), S_OK);
    const LONG settings[7] = {2, 5, 0, 11, 12, 13, 14};
    ASSERT_EQ(table.SetPatchSettings(12, 1, settings), S_OK);
    // Writes the fields in saved order, which differs from the settings array: the method, array
    // index 2, is saved between bank and patch. It is 0 throughout here.
    auto entry = [](DWORD channel, DWORD port, DWORD bank, DWORD patch, std::initializer_list<DWORD> rest) {
        Bytes b = Cat({U32(channel), U32(port), U32(bank), U32(0), U32(patch)});
        for (DWORD v : rest) b = Cat({b, U32(v)});
        return b;
    };
    const Bytes none = entry(9, 10, 0xFFFFFFFF, 0xFFFFFFFF, {0, 0, 0, 0});
    const Bytes all = Cat({U32(3), none, entry(0, 11, 0xFFFFFFFF, 0xFFFFFFFF, {0, 0, 0, 0}), entry(1, 12, 2, 5, {11, 12, 13, 14})});
    EXPECT_EQ(Saved(table), Chunk(0x1018, 0, all));
    // While a current router is set, only its entries are saved, here one of three. It has to be
    // cleared with null before another can be set, and clearing twice is refused as well.
    ASSERT_EQ(table.SetCurrentRouter(&second), S_OK);
    EXPECT_EQ(table.SetCurrentRouter(&router), E_UNEXPECTED);
    EXPECT_EQ(Saved(table), Chunk(0x1018, 0, Cat({U32(1), entry(1, 12, 2, 5, {11, 12, 13, 14})})));
    ASSERT_EQ(table.SetCurrentRouter(nullptr), S_OK);
    EXPECT_EQ(table.SetCurrentRouter(nullptr), E_UNEXPECTED);

    // Load into a table with the same routers: the same bytes again; entries of destinations no
    // router reports change nothing; another version is refused.
    CRouterDestinations loaded;
    // The routers come first because a load only fills in settings of destinations already in the
    // table; it creates none.
    ASSERT_EQ(loaded.UpdateRouter(&router), S_OK);
    ASSERT_EQ(loaded.UpdateRouter(&second), S_OK);
    ASSERT_EQ(LoadFrom(loaded, Chunk(0x1018, 0, all)), S_OK);
    EXPECT_EQ(Saved(loaded), Saved(table));
    const Bytes before = Saved(loaded);
    // Port 40 belongs to no router: the data is well formed, so the load succeeds, but nothing is
    // kept.
    ASSERT_EQ(LoadFrom(loaded, Chunk(0x1018, 0, Cat({U32(1), entry(4, 40, 1, 1, {1, 1, 1, 1})}))), S_OK);
    EXPECT_EQ(Saved(loaded), before);
    EXPECT_TRUE(FAILED(LoadFrom(loaded, Chunk(0x1018, 1, U32(0)))));
    // A count beyond the bytes is refused.
    EXPECT_TRUE(FAILED(LoadFrom(loaded, Chunk(0x1018, 0, U32(1000)))));
    EXPECT_EQ(Saved(loaded), before);
}

// Each router lists its own destinations' ports; a removed router has none and its settings go.
TEST_F(RouterTable, EachRouterHasOnlyItsOwnPorts) {
    // Two destinations share port 12, which must be listed once.
    second.Set({{12, 1}, {12, 2}});
    ASSERT_EQ(table.UpdateRouter(&second), S_OK);
    LONG ports[4] = {};
    LONG count = 0;
    ASSERT_EQ(table.GetRouterPorts(&router, ports, 4, &count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ports[0], 10);
    EXPECT_EQ(ports[1], 11);
    ASSERT_EQ(table.GetRouterPorts(&second, ports, 4, &count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ports[0], 12);
    EXPECT_EQ(table.GetRouterPorts(nullptr, ports, 4, &count), E_POINTER);

    // The count is compared with its earlier value, so the test relies only on removal giving back
    // one reference.
    const ULONG held = second.refs.load();
    ASSERT_EQ(table.RemoveRouter(&second), S_OK);
    EXPECT_EQ(second.refs.load(), held - 1);
    // An unknown router is answered with S_FALSE, which still passes a SUCCEEDED check, unlike the
    // E_FAIL for its settings.
    EXPECT_EQ(table.GetRouterPorts(&second, ports, 4, &count), S_FALSE);
    LONG words[7];
    EXPECT_EQ(table.GetPatchSettings(12, 1, words), E_FAIL);
    // A router reporting new destinations replaces its old ones.
    router.Set({{13, 4}});
    ASSERT_EQ(table.UpdateRouter(&router), S_OK);
    ASSERT_EQ(table.GetRouterPorts(&router, ports, 4, &count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ports[0], 13);
}

// The playback thread routes while the interface thread changes the router and the patches:
// every pass sees one whole table (the router's old pair of destinations or its new one).
TEST_F(RouterTable, RoutingWhileTheTableChanges) {
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, passes{0};
    std::thread playback([&] {
        CMidiEventQueue* input = new CMidiEventQueue(nullptr, 4);
        CMidiEventQueue* output = new CMidiEventQueue(nullptr, 16);
        MfxEvent note;
        note.port = kOwn;
        note.SetByte(0, 60);
        note.SetByte(1, 100);
        note.SetDword(3, 480);
        // The same input serves every pass, so routing must leave it in place; only the output is
        // cleared.
        input->InsertEvent(&note);
        while (!stop.load()) {
            output->Clear();
            table.RouteEvents(&router, kOwn, 0, 0, input, output);
            MfxEvent first;
            // Both versions have two destinations, so any other count, or a first port that is
            // neither 10 nor 20, means a mixed table.
            if (output->GetCount() != 2 || FAILED(output->GetEventAt(0, &first))) ++torn;
            else if (first.port != 10 && first.port != 20) ++torn;
            LONG ports[4], count = 0;
            table.GetRouterPorts(&router, ports, 4, &count);
            if (count != 2) ++torn;
            ++passes;
        }
        input->Release();
        output->Release();
    });
    const LONG words[7] = {1, 2, 0, 0, 0, 0, 0};
    for (int i = 0; i < 300; ++i) {
        // Even rounds install ports 20 and 21, odd ones 10 and 11. The patch settings then go to
        // the first destination just installed: (20, 1) when i is 0, (10, 9) when i is 1.
        if (i % 2) router.Set({{10, 9}, {11, 0}});
        else router.Set({{20, 1}, {21, 2}});
        ASSERT_EQ(table.UpdateRouter(&router), S_OK);
        table.SetPatchSettings(i % 2 ? 10 : 20, i % 2 ? 9 : 1, words);
    }
    while (passes.load() < 10) std::this_thread::yield();
    // torn is read only after the join, so the last pass counts too.
    stop = true;
    playback.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace

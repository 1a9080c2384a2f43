// The automation connection lists of buses against the stand-in document: which list each output
// gets for what it feeds, the attributes every connection carries, and the groups' state kept
// through removal, save and detach, an emptied document and a reloaded bus.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>

#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "tests/audio/graph/bus/BusTestSupport.h"

namespace busconn {

using bustest::Rig;
using bustest::StandInConnection;
using bustest::StandInGroup;

// The DWORD form of -1, expected as the parameter number of parameters that belong to the bus
// rather than to one send.
constexpr DWORD kNone = 0xFFFFFFFFu;

// The name is set before automation is connected because the connections' attributes are expected
// to carry it. The default id 42 is the container number and the bus id used in the surround
// entries.
std::unique_ptr<CAudioBus> Make(Rig& rig, LONG kind, LONG id = 42) {
    CAudioBus* b = nullptr;
    EXPECT_EQ(S_OK, rig.Make(kind, &b, id));
    std::unique_ptr<CAudioBus> bus(b);
    bus->SetName(u"Strings");
    return bus;
}

LONG OutputId(CAudioBus& bus, LONG position) {
    LONG id = -100;
    bus.GetOutputStreamId(position, &id);
    return id;
}

std::vector<DWORD> TypesOf(const BusConnectionList* list) {
    std::vector<DWORD> v;
    if (list)
        for (const auto& c : list->connections) v.push_back(static_cast<StandInConnection*>(c.get())->attributes.parameterType.Data1);
    return v;
}

// The first words of the parameter types, as the lists by kind name them.
constexpr DWORD kVol = 0xB7BDD94F, kPan = 0xB7BDD950, kMute = 0xB7BDD951, kTrackMute = 0xD9549631, kSwitch = 0x0564EB7F,
                kSend = 0x934C883C, kSendPan = 0xE7C35994, kGain = 0xF2E61C62, kInPan = 0xF70B12D4;
// Expected as one run, in this order, between kVol and kSwitch wherever the main output feeds
// surround on a bus that is not itself surround.
const std::vector<DWORD> kSurround5 = {0x825E90C9, 0x3397148B, 0xF3F0D3B7, 0x0FCDC3B1, 0xCFA692BD};
// These follow kSend in place of kSendPan when the send feeds surround, and like kSend they are
// numbered by stream.
const std::vector<DWORD> kSendSurround6 = {0x638B2CDA, 0x50EF9480, 0x897B6960, 0x33381FE0, 0xB49E23AE, 0x54F3B435};

// Joins the parts in order: Cat({{kVol}, kSurround5, {kSwitch, kMute}}) has 1 + 5 + 2 = 8 entries.
std::vector<DWORD> Cat(std::initializer_list<std::vector<DWORD>> parts) {
    std::vector<DWORD> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The main output's kind is 6, or 10 when it feeds surround. The send's kind depends on both
// outputs: 8 for neither, 9 for main alone, 11 for the send alone, 12 for both. A surround bus
// gets 3 and 7 although both its outputs feed surround in the last row.
TEST(BusConnections, EachOutputGetsTheListOfWhatItFeeds) {
    const struct {
        LONG busKind;
        bool surroundBus, mainFeedsSurround, sendFeedsSurround;
        DWORD mainKind, sendKind;
        std::vector<DWORD> main, send, input;
    } cases[] = {
        {0, false, false, false, 6, 8, {kVol, kPan, kMute}, {kSend, kSendPan, kVol, kPan, kMute}, {kGain, kInPan}},
        {1, false, false, false, 6, 8, {kVol, kPan, kTrackMute, kMute}, {kSend, kSendPan, kVol, kPan, kMute}, {}},
        {2, false, false, false, 6, 8, {kVol, kPan, kMute}, {kSend, kSendPan, kVol, kPan, kMute}, {}},
        {0, false, true, false, 10, 9, Cat({{kVol}, kSurround5, {kSwitch, kMute}}), {kSend, kSendPan, kVol, kPan, kMute},
         {kGain, kInPan}},
        {1, false, true, false, 10, 9, Cat({{kVol}, kSurround5, {kSwitch, kTrackMute, kMute}}),
         {kSend, kSendPan, kVol, kPan, kMute}, {}},
        {0, false, false, true, 6, 11, {kVol, kPan, kMute}, Cat({{kSend}, kSendSurround6, {kVol, kSwitch, kMute}}),
         {kGain, kInPan}},
        {0, false, true, true, 10, 12, Cat({{kVol}, kSurround5, {kSwitch, kMute}}),
         Cat({{kSend}, kSendSurround6, {kVol}, kSurround5, {kSwitch, kMute}}), {kGain, kInPan}},
        {0, true, true, true, 3, 7, {kVol, kMute}, {kSend, kVol, kMute}, {kGain}},
    };
    // First words of the expected container ids, indexed by bus kind 0 to 2.
    const DWORD containers[] = {0x6A46CFAF, 0xB7BDD963, 0x4EBCC744};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bus kind " << c.busKind << " surround " << c.surroundBus << " main "
                                        << c.mainFeedsSurround << " send " << c.sendFeedsSurround);
        // A new rig for each row keeps groups and surround entries from leaking into the next. It
        // is declared before the bus so that the bus, with its connections, is destroyed first.
        Rig rig;
        auto bus = Make(rig, c.busKind);
        bus->SetSurround(c.surroundBus);
        bus->AddInputStream(nullptr);
        LONG send = 0;
        bus->AddOutputStream(&send);
        const LONG main = OutputId(*bus, 0);
        // The entries have to be in place before Connect, since the kind of each list is chosen
        // while connecting.
        if (c.mainFeedsSurround) rig.topology.surround.push_back({42, main});
        if (c.sendFeedsSurround) rig.topology.surround.push_back({42, send});
        ASSERT_EQ(S_OK, rig.Connect(*bus));
        EXPECT_EQ(TRUE, bus->IsAutomationConnected());

        const BusConnectionList* list = nullptr;
        DWORD kind = 0;
        ASSERT_EQ(S_OK, bus->GetStreamConnections(main, &list, &kind));
        EXPECT_EQ(c.mainKind, kind);
        EXPECT_EQ(c.main, TypesOf(list));
        ASSERT_EQ(S_OK, bus->GetStreamConnections(send, &list, &kind));
        EXPECT_EQ(c.sendKind, kind);
        EXPECT_EQ(c.send, TypesOf(list));
        // Output 0 is the main one, so index 1 is the send; optionWord3 records the kind of list
        // that was built for it.
        EXPECT_EQ(c.sendKind, bus->Outputs()[1].optionWord3);
        // The attributes: the send's own parameters carry its stream id, the bus's carry -1.
        for (const auto& conn : list->connections) {
            const BusParamAttributes& a = static_cast<StandInConnection*>(conn.get())->attributes;
            const DWORD t = a.parameterType.Data1;
            // A send's own parameters need its stream id to get groups of their own. The rest
            // carry -1, so kVol in a send's list has the same four keys as any other kVol of this
            // bus numbered -1 and shares its group.
            const bool own = t == kSend || t == kSendPan ||
                             std::find(kSendSurround6.begin(), kSendSurround6.end(), t) != kSendSurround6.end();
            EXPECT_EQ(own ? DWORD(send) : kNone, a.parameterNumber) << std::hex << t;
            EXPECT_EQ(0xB7BDD946u, a.connectionType.Data1);
            EXPECT_EQ(containers[c.busKind], a.containerId.Data1);
            EXPECT_EQ(42, a.containerNumber);
            EXPECT_EQ(0u, a.containerGuid.Data1);
            EXPECT_EQ(0xB7BDD966u, a.category.Data1);
            EXPECT_EQ(0u, a.categoryClass.Data1);
            EXPECT_EQ(CString(u"Strings"), a.name);
            EXPECT_DOUBLE_EQ(a.neutral, static_cast<StandInConnection*>(conn.get())->initialOffset);
        }
        // Key -1 asks for the input side's list, which bus kind 0 alone has in this table.
        if (c.input.empty()) {
            EXPECT_EQ(E_INVALIDARG, bus->GetStreamConnections(-1, &list, &kind));
        } else {
            ASSERT_EQ(S_OK, bus->GetStreamConnections(-1, &list, &kind));
            // The input side has its own kinds: 1 with kGain alone for a surround bus, 2 with
            // kGain and kInPan otherwise.
            EXPECT_EQ(c.surroundBus ? 1u : 2u, kind);
            EXPECT_EQ(c.input, TypesOf(list));
            // The bus's own mixer output applies the input side to the sum.
            EXPECT_EQ(kind, bus->Mixer()->OutputPin()->m_paramMode);
        }
    }
}

// Kind 1 starts with four connections of kind 6. Once its output feeds surround the list must be
// replaced by one of kind 10, which has 1 + 5 + 3 = 9.
TEST(BusConnections, AKindChangeRebuildsTheListAndASecondEnableKeepsIt) {
    Rig rig;
    auto bus = Make(rig, 1);
    const LONG main = OutputId(*bus, 0);
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    EXPECT_EQ(4u, bus->GetStreamConnections(main)->connections.size());
    const int made = rig.doc.made;
    // S_FALSE reports that the list already fits; the unchanged creation count shows that no
    // connection was made and thrown away.
    EXPECT_EQ(S_FALSE, bus->ConnectOutput(&rig.topology, &rig.doc, main));
    EXPECT_EQ(made, rig.doc.made);

    rig.topology.surround.push_back({42, main});
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    EXPECT_EQ(9u, bus->GetStreamConnections(main)->connections.size());
    EXPECT_EQ(10u, bus->Outputs()[0].optionWord3);
    EXPECT_EQ(S_FALSE, bus->ConnectOutput(&rig.topology, &rig.doc, main));

    // A surround bus keeps the lists it has, whatever its outputs feed now.
    Rig rig2;
    auto surround = Make(rig2, 0);
    surround->SetSurround(TRUE);
    ASSERT_EQ(S_OK, rig2.Connect(*surround));
    rig2.topology.surround.push_back({42, OutputId(*surround, 0)});
    EXPECT_EQ(S_FALSE, surround->ConnectOutput(&rig2.topology, &rig2.doc, OutputId(*surround, 0)));
    EXPECT_EQ(3u, surround->Outputs()[0].optionWord3);

    // A send added since gets its list on the next enable; output 0's stays.
    LONG send = 0;
    bus->AddOutputStream(&send);
    const IBusParamConnection* first = bus->GetStreamConnections(main)->connections[0].get();
    // Output 0 still feeds surround and the new send does not, hence kind 9 for the send. The
    // unchanged first connection shows that the existing list was left alone.
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    EXPECT_EQ(first, bus->GetStreamConnections(main)->connections[0].get());
    ASSERT_NE(nullptr, bus->GetStreamConnections(send));
    EXPECT_EQ(9u, bus->Outputs()[1].optionWord3);
}

// Sets every group of the document to distinct state and returns it by (type, number).
using StateKey = std::pair<DWORD, DWORD>;
// What has to survive for each group; the enable flag is not tracked here.
struct GroupState {
    double value, offset;
    bool record;
};
// Gives each group its own numbers so that swapped or lost state shows. The first gets value 0.08,
// offset 0.001 and record on; the second 0.11, 0.002 and record off. The key holds no container,
// so the document must contain the groups of a single bus.
std::map<StateKey, GroupState> Scatter(bustest::StandInDoc& doc) {
    std::map<StateKey, GroupState> state;
    int k = 0;
    for (StandInGroup* g : doc.groups) {
        ++k;
        const GroupState s{0.05 + 0.03 * k, 0.001 * k, k % 2 == 1};
        g->NotifyEx(nullptr, s.value, s.offset);
        g->EnableRecord(s.record);
        state[{g->attributes.parameterType.Data1, g->attributes.parameterNumber}] = s;
    }
    return state;
}

void ExpectState(const bustest::StandInDoc& doc, const std::map<StateKey, GroupState>& want) {
    // Comparing sizes first catches extra groups as well as missing ones. A failed ASSERT leaves
    // this helper, not the test that called it.
    ASSERT_EQ(want.size(), doc.groups.size());
    for (StandInGroup* g : doc.groups) {
        auto it = want.find({g->attributes.parameterType.Data1, g->attributes.parameterNumber});
        ASSERT_NE(want.end(), it) << std::hex << g->attributes.parameterType.Data1;
        EXPECT_DOUBLE_EQ(it->second.value, g->value) << std::hex << it->first.first;
        EXPECT_DOUBLE_EQ(it->second.offset, g->offset) << std::hex << it->first.first;
        EXPECT_EQ(it->second.record, g->record) << std::hex << it->first.first;
        // Checks that the sum also reached the connections; a group with nothing advised passes
        // this loop untested.
        for (auto* c : g->advised) EXPECT_DOUBLE_EQ(it->second.value + it->second.offset, c->CurrentValue());
    }
}

// Takes state the long way round: groups to the bus, bus to bytes, bytes to a new bus, and from
// there into new groups.
TEST(BusConnections, GroupStateSurvivesSaveDetachAnEmptiedDocumentAndALoad) {
    Rig rig;
    auto bus = Make(rig, 0);
    bus->AddInputStream(nullptr);
    LONG send = 0;
    bus->AddOutputStream(&send);
    rig.topology.surround.push_back({42, send});  // a send of kind 11: its own six surround parameters
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    const std::map<StateKey, GroupState> want = Scatter(rig.doc);
    // Guards against an empty comparison. By the table there are 13 distinct types: three for
    // output 0, kSend and its six, kSwitch, and two for the input.
    ASSERT_GE(want.size(), 12u);

    ASSERT_EQ(S_OK, bus->SaveAndDetachAllConnections());
    // Detaching switches recording off in the live groups, so the record flags expected after the
    // load can come from the saved state alone.
    for (StandInGroup* g : rig.doc.groups) {
        EXPECT_TRUE(g->advised.empty());
        EXPECT_FALSE(g->record);
    }
    const std::vector<BYTE> bytes = bustest::Save(*bus);
    ASSERT_FALSE(bytes.empty());
    // The bus goes first so that its connections give up their references; Clear then releases the
    // last ones and the groups are really gone.
    bus.reset();
    rig.doc.Clear();

    // Uses id 42 again, so the surround entry added above still applies to the send once its
    // stream id has been loaded.
    auto loaded = Make(rig, 0);
    ASSERT_EQ(S_OK, bustest::Load(*loaded, bytes));
    ASSERT_EQ(S_OK, rig.Connect(*loaded));
    ExpectState(rig.doc, want);
    // Saving again after the rebuild gives the same bytes: nothing was lost or added.
    ASSERT_EQ(S_OK, loaded->SaveAndDetachAllConnections());
    EXPECT_EQ(bytes, bustest::Save(*loaded));
}

// Switching automation off must store the groups' state before the lists go, and switching it on
// must put that state into the new groups.
TEST(BusConnections, RemovingAndRebuildingRestoresTheGroupsAndKeepsTheNeutralDefaults) {
    Rig rig;
    auto bus = Make(rig, 1);
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    const std::map<StateKey, GroupState> want = Scatter(rig.doc);
    ASSERT_EQ(S_OK, bus->ConnectAutomation(nullptr, nullptr, FALSE));
    EXPECT_EQ(nullptr, bus->GetStreamConnections(OutputId(*bus, 0)));
    EXPECT_EQ(FALSE, bus->IsAutomationConnected());
    // Without this the old groups would still hold the scattered values, and the check would pass
    // even if nothing had been restored.
    rig.doc.Clear();
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    ExpectState(rig.doc, want);
    const BusConnectionList* list = bus->GetStreamConnections(OutputId(*bus, 0));
    double neutral = -1;
    list->connections[0]->GetNeutralValue(&neutral);
    // The scattered values of the four groups run from 0.08 to 0.17, so about 0.795 shows that the
    // restored state did not replace the neutral.
    EXPECT_DOUBLE_EQ(101.0 / 127, neutral);
}

TEST(BusConnections, RefreshAfterDetachAdvisesAgainAndResendsTheStoredState) {
    Rig rig;
    auto bus = Make(rig, 2);
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    const std::map<StateKey, GroupState> want = Scatter(rig.doc);
    ASSERT_EQ(S_OK, bus->SaveAndDetachAllConnections());
    // Detached connections do not hear this. Value 0.99 differs from the scattered ones, so the
    // refresh has to write the stored value back rather than adopt the group's.
    for (StandInGroup* g : rig.doc.groups) g->Notify(nullptr, 0.99, FALSE);  // moved while detached
    ASSERT_EQ(S_OK, bus->RefreshAllConnections());
    ExpectState(rig.doc, want);
    // The detach had emptied these lists, so one entry means that the connection was advised
    // again.
    for (StandInGroup* g : rig.doc.groups) EXPECT_EQ(1u, g->advised.size());
    // Removing a list stores its state too; a key without a list is refused.
    EXPECT_EQ(S_OK, bus->RemoveStreamConnections(OutputId(*bus, 0)));
    EXPECT_EQ(E_INVALIDARG, bus->RemoveStreamConnections(OutputId(*bus, 0)));
    // Bus kind 2 has no input list, so naming -1 directly is an error, while refreshing the whole
    // bus passes over it.
    EXPECT_EQ(E_INVALIDARG, bus->RefreshStreamConnections(-1));
    EXPECT_EQ(S_OK, bus->RefreshAllConnections());  // missing lists are skipped
}

// A failed build leaves its one connection in place but records kind 0. That differs from the kind
// 6 wanted, so the next enable starts over and ends with three connections instead of adding to
// the one.
TEST(BusConnections, APartlyBuiltListIsBuiltAgainOnTheNextEnable) {
    Rig rig;
    auto bus = Make(rig, 2);
    // One connection succeeds and the second fails, which stops the build in the middle of a
    // three-entry list.
    rig.doc.failAfter = 1;
    EXPECT_EQ(E_OUTOFMEMORY, rig.Connect(*bus));
    const LONG main = OutputId(*bus, 0);
    EXPECT_EQ(1u, bus->GetStreamConnections(main)->connections.size());
    EXPECT_EQ(0u, bus->Outputs()[0].optionWord3);
    EXPECT_EQ(FALSE, bus->IsAutomationConnected());
    rig.doc.failAfter = -1;
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    EXPECT_EQ(3u, bus->GetStreamConnections(main)->connections.size());
    EXPECT_EQ(6u, bus->Outputs()[0].optionWord3);
}

// The effects bin is told about both directions, even when the bus has no lists of its own to
// remove.
TEST(BusConnections, TheEffectsBinFollowsAndOffWithoutListsOnlyClearsTheFlag) {
    Rig rig;
    auto bus = Make(rig, 0);
    auto* bin = static_cast<bustest::PassBin*>(bus->GetBusEffectsBin());
    EXPECT_EQ(S_OK, bus->ConnectAutomation(nullptr, nullptr, FALSE));
    EXPECT_EQ(FALSE, bus->IsAutomationConnected());
    EXPECT_EQ(1, bin->disconnects);
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    EXPECT_EQ(1, bin->connects);
    EXPECT_EQ(&rig.doc, bin->lastDocument);
}

// The refusal must be repeatable: a second enable gives the same E_NOTIMPL instead of taking the
// first attempt for a finished one. Asking for mute then returns an error code, not S_OK.
TEST(BusConnections, WithoutTheAutomationServerNoListIsMadeAndNothingMutes) {
    Rig rig;
    auto bus = Make(rig, 2);
    EXPECT_EQ(E_NOTIMPL, bus->ConnectAutomation(&rig.topology, GetAbsentBusAutomation(), TRUE));
    EXPECT_EQ(E_NOTIMPL, bus->ConnectAutomation(&rig.topology, GetAbsentBusAutomation(), TRUE));
    EXPECT_EQ(E_INVALIDARG, bus->IsMuted());
    EXPECT_EQ(E_FAIL, bus->CreateOutputParams(&rig.topology, nullptr, 6, OutputId(*bus, 0)));
}

TEST(BusConnections, TheSurroundAngleFollowsTheConfiguration) {
    // Both are declared before the rig and the bus, so they outlive the pointers kept to them.
    CSurroundConfig first, second;
    ASSERT_EQ(S_OK, first.SelectPreset(17));
    ASSERT_EQ(S_OK, second.SelectPreset(2));
    // With equal angles the checks after the change would pass even if ApplySurroundConfig did
    // nothing.
    ASSERT_NE(first.GetSpeakerAngle(), second.GetSpeakerAngle());
    Rig rig;
    rig.topology.config = &first;
    auto bus = Make(rig, 0);
    rig.topology.surround.push_back({42, OutputId(*bus, 0)});
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    const BusConnectionList* list = bus->GetStreamConnections(OutputId(*bus, 0));
    ASSERT_EQ(8u, list->connections.size());
    // In the eight-entry list kVol is at 0 and the surround types at 1 to 5, so index 4 is the
    // fourth of kSurround5.
    IBusParamConnection* angle = list->connections[4].get();
    double neutral = 0;
    angle->GetNeutralValue(&neutral);
    // The parameter holds the angle as a fraction of 360; an angle of 90 would be 0.25.
    EXPECT_DOUBLE_EQ(first.GetSpeakerAngle() / 360, neutral);
    // The same connection is read again afterwards, so the change has to reach the existing list
    // without a rebuild, and the group's value has to move along with the neutral.
    ASSERT_EQ(S_OK, bus->ApplySurroundConfig(&second));
    angle->GetNeutralValue(&neutral);
    EXPECT_DOUBLE_EQ(second.GetSpeakerAngle() / 360, neutral);
    EXPECT_DOUBLE_EQ(second.GetSpeakerAngle() / 360, rig.Group(*bus, static_cast<StandInConnection*>(angle)->attributes.parameterType)->value);
}

// The pin receives the kind as its mode along with the list's three connections: kVol, kPan and
// kMute.
TEST(BusConnections, ListsAreHandedToTheMixerPinOfTheStream) {
    Rig rig;
    auto bus = Make(rig, 0);
    LONG input = 0, send = 0;
    bus->AddInputStream(&input);
    bus->AddOutputStream(&send);
    ASSERT_EQ(S_OK, rig.Connect(*bus));
    const BusConnectionList* list = bus->GetStreamConnections(OutputId(*bus, 0));
    ASSERT_EQ(S_OK, bus->BindStreamConnections(input, list, 6));
    EXPECT_EQ(6u, bus->Mixer()->InputPin(0)->m_paramMode);
    EXPECT_EQ(3u, static_cast<mixtest::ScriptedParams*>(bus->Mixer()->InputPin(0)->m_params)->Count());
    EXPECT_EQ(S_OK, bus->BindStreamConnections(send, list, 8));  // a send's own pin is elsewhere
    EXPECT_EQ(E_INVALIDARG, bus->BindStreamConnections(999, list, 6));
    const BusConnectionList* out = nullptr;
    DWORD kind = 0;
    // The input list does exist on this bus, so the refusal here comes from the null output
    // pointer; the next call fails on the unknown id.
    EXPECT_EQ(E_INVALIDARG, bus->GetStreamConnections(-1, nullptr, &kind));
    EXPECT_EQ(E_INVALIDARG, bus->GetStreamConnections(12345, &out, &kind));
}

}  // namespace busconn

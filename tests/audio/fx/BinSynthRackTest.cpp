// Soft synths in an effects bin are registered in the project's synth rack, which the bin reaches
// through the audio document that owns its graph: inserted, bypassed and removed, a synth's rack
// entry follows; a rack that refuses to let a synth go leaves it in the chain (and registered), a
// rack that refuses to take one leaves the chain as it was. Other plug-ins never reach the rack.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "audio/fx/EffectsBin.h"
#include "model/engine/SynthRack.h"
#include "tests/audio/fx/BinRig.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"
#include "tests/support/RecordingRack.h"
#include "tests/support/RegistrySeed.h"

namespace {

using talvotest::RecordingRack;

struct RackedBin {
    topotest::Rig rig{1};
    CEffectsBinFactory factory;
    RecordingRack rack;
    std::unique_ptr<CTopologyManager> manager;
    CEffectsBin* bin = nullptr;
    LONG bus = -1;
    RackedBin() {
        binrig::RegisterGainServer();
        rig.services.buses.effectsBins = &factory;
        rig.document.rack = &rack;
        manager = rig.Make();
        EXPECT_NE(manager, nullptr);
        if (!manager) return;
        bus = topotest::NewBus(*manager, 0, 1);
        CAudioBus* b = manager->BusObject(bus);
        if (b) bin = dynamic_cast<CEffectsBin*>(b->GetBusEffectsBin());
        EXPECT_NE(bin, nullptr);
    }
    // The plug-in object of the chain's entry, no reference kept.
    // Another bus of the project, with its bin.
    CEffectsBin* SecondBin() {
        const LONG second = topotest::NewBus(*manager, 0, 1);
        CAudioBus* b = manager->BusObject(second);
        return b ? dynamic_cast<CEffectsBin*>(b->GetBusEffectsBin()) : nullptr;
    }
    IUnknown* PlugIn(LONG index) { return PlugInOf(bin, index); }
    static IUnknown* PlugInOf(CEffectsBin* bin, LONG index) {
        CDxPlugIn* node = bin->GetPlugInNode(index);
        IUnknown* object = node ? node->GetPlugInObject() : nullptr;
        if (object) object->Release();
        return object;
    }
};

TEST(BinSynthRack, ASynthJoinsTheRackUnderItsBinAndFollowsItsBypass) {
    RackedBin r;
    ASSERT_NE(r.bin, nullptr);
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    EXPECT_EQ(r.rack.adds, 0) << "a plain effect is no synth";
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kSoftSynthFilterClass, 0), S_OK);
    ASSERT_EQ(r.rack.entries.size(), 1u);
    const RecordingRack::Entry& e = r.rack.entries[0];
    CDxPlugIn* node = r.bin->GetPlugInNode(1);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(IsEqualGUID(e.classId, kSoftSynthFilterClass));
    EXPECT_EQ(e.filter, r.PlugIn(1));
    EXPECT_EQ(e.node, static_cast<CDxFilterCapsule*>(node));
    EXPECT_TRUE(IsEqualGUID(e.instance, node->InstanceId()));
    EXPECT_TRUE(IsEqualGUID(e.container, r.bin->ContainerId()));
    EXPECT_EQ(e.number, r.bin->ContainerNumber());
    // The entry plays while the plug-in does.
    ASSERT_EQ(r.bin->SetPlugInBypass(1, TRUE), S_OK);
    EXPECT_FALSE(r.rack.entries[0].enabled);
    ASSERT_EQ(r.bin->SetPlugInBypass(1, FALSE), S_OK);
    EXPECT_TRUE(r.rack.entries[0].enabled);
    // Removing the effect asks the rack nothing; removing the synth takes its entry.
    ASSERT_TRUE(r.bin->RemovePlugIn(0));
    EXPECT_EQ(r.rack.removes, 0);
    ASSERT_TRUE(r.bin->RemovePlugIn(0));
    EXPECT_EQ(r.rack.removes, 1);
    EXPECT_TRUE(r.rack.entries.empty());
    EXPECT_EQ(r.bin->GetCount(), 0);
}

TEST(BinSynthRack, ARackThatRefusesLeavesTheChainAsTheRackHasIt) {
    RackedBin r;
    ASSERT_NE(r.bin, nullptr);
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kSoftSynthFilterClass, 0), S_OK);
    CDxPlugIn* synth = r.bin->GetPlugInNode(1);
    // The rack will not let the synth go: the node stays in the chain, still registered, and
    // keeps working there.
    r.rack.refuseRemove = true;
    EXPECT_FALSE(r.bin->RemovePlugIn(1));
    EXPECT_EQ(r.rack.removes, 1);
    EXPECT_EQ(r.bin->GetCount(), 2);
    EXPECT_EQ(r.bin->GetPlugInNode(1), synth);
    ASSERT_EQ(r.rack.entries.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(r.rack.entries[0].instance, synth->InstanceId()));
    ASSERT_EQ(r.bin->SetPlugInBypass(1, TRUE), S_OK);
    EXPECT_FALSE(r.rack.entries[0].enabled);
    // Once it agrees the synth goes.
    r.rack.refuseRemove = false;
    EXPECT_TRUE(r.bin->RemovePlugIn(1));
    EXPECT_TRUE(r.rack.entries.empty());
    EXPECT_EQ(r.bin->GetCount(), 1);
    // A rack that will not take a synth: the insertion fails and the chain is as it was.
    r.rack.refuseAdd = true;
    EXPECT_TRUE(FAILED(r.bin->InsertPlugIn(0, kSoftSynthFilterClass, 0)));
    EXPECT_EQ(r.bin->GetCount(), 1);
    FxEntryInfo info{};
    ASSERT_TRUE(r.bin->GetFxChain()->GetEntryInfo(0, &info));
    EXPECT_TRUE(IsEqualGUID(info.classId, kGainFilterClass));
    EXPECT_TRUE(r.rack.entries.empty());
}

TEST(BinSynthRack, AllSynthsLeaveTheRackWithTheChainOrTheBin) {
    RackedBin r;
    ASSERT_NE(r.bin, nullptr);
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kSoftSynthFilterClass, 0), S_OK);
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kSoftSynthFilterClass, 0), S_OK);
    ASSERT_EQ(r.rack.entries.size(), 2u);
    EXPECT_FALSE(IsEqualGUID(r.rack.entries[0].instance, r.rack.entries[1].instance));
    ASSERT_EQ(r.bin->RemoveAllPlugIns(), S_OK);
    EXPECT_TRUE(r.rack.entries.empty());
    // A bin destroyed with a synth in it takes it out of the rack.
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kSoftSynthFilterClass, 0), S_OK);
    ASSERT_EQ(r.rack.entries.size(), 1u);
    ASSERT_EQ(r.manager->DestroyBus(r.bus), S_OK);
    EXPECT_TRUE(r.rack.entries.empty());
}

TEST(BinSynthRack, AMovedSynthsEntryNamesItsNewBinAndARefusedMoveLeavesItWhereItWas) {
    RackedBin r;
    ASSERT_NE(r.bin, nullptr);
    CEffectsBin* second = r.SecondBin();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->ContainerNumber(), r.bin->ContainerNumber());
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kSoftSynthFilterClass, 0), S_OK);
    IUnknown* synth = r.PlugIn(0);
    ASSERT_EQ(r.rack.entries.size(), 1u);
    // The rack will not let the entry change bins: the synth stays where it was, registered.
    r.rack.refuseOwner = true;
    EXPECT_FALSE(r.bin->MovePlugIn(0, second, 0));
    EXPECT_EQ(r.bin->GetCount(), 1);
    EXPECT_EQ(second->GetCount(), 0);
    EXPECT_EQ(r.PlugIn(0), synth);
    ASSERT_EQ(r.rack.entries.size(), 1u);
    EXPECT_EQ(r.rack.entries[0].number, r.bin->ContainerNumber());
    // Accepted: the one entry now names the second bin, and it is silent there while that chain
    // is bypassed; nothing left the rack or joined it again.
    r.rack.refuseOwner = false;
    second->SetChainBypass(TRUE);
    EXPECT_TRUE(r.bin->MovePlugIn(0, second, 0));
    EXPECT_EQ(r.bin->GetCount(), 0);
    ASSERT_EQ(second->GetCount(), 1);
    EXPECT_EQ(RackedBin::PlugInOf(second, 0), synth);
    ASSERT_EQ(r.rack.entries.size(), 1u);
    EXPECT_EQ(r.rack.adds, 1);
    EXPECT_EQ(r.rack.removes, 0);
    EXPECT_TRUE(IsEqualGUID(r.rack.entries[0].container, second->ContainerId()));
    EXPECT_EQ(r.rack.entries[0].number, second->ContainerNumber());
    EXPECT_FALSE(r.rack.entries[0].enabled);
    EXPECT_TRUE(second->RemovePlugIn(0));
    EXPECT_TRUE(r.rack.entries.empty());
}

// A bus that takes another id (as one moved into another graph does) has its synths' entries
// name its bin under the new number: the same entries, renamed in place.
TEST(BinSynthRack, ASynthsEntryFollowsItsBusToANewId) {
    RackedBin r;
    ASSERT_NE(r.bin, nullptr);
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kSoftSynthFilterClass, 0), S_OK);
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    ASSERT_EQ(r.rack.entries.size(), 1u);
    ASSERT_EQ(r.rack.entries[0].number, r.bus);
    const GUID container = r.bin->ContainerId();
    CAudioBus* bus = r.manager->BusObject(r.bus);
    ASSERT_NE(bus, nullptr);
    ASSERT_EQ(bus->SetBusId(r.bus + 40), S_OK);
    EXPECT_EQ(r.bin->ContainerNumber(), r.bus + 40);
    ASSERT_EQ(r.rack.entries.size(), 1u);
    EXPECT_EQ(r.rack.entries[0].filter, r.PlugIn(0));
    EXPECT_TRUE(IsEqualGUID(r.rack.entries[0].container, container));
    EXPECT_EQ(r.rack.entries[0].number, r.bus + 40);
    EXPECT_EQ(r.rack.ownerChanges, 1) << "the plain effect has no entry to rename";
    EXPECT_EQ(r.rack.adds, 1);
    EXPECT_EQ(r.rack.removes, 0);
    // The same id again changes nothing.
    ASSERT_EQ(bus->SetBusId(r.bus + 40), S_OK);
    EXPECT_EQ(r.rack.ownerChanges, 1);
}

TEST(BinSynthRack, AMissingSynthKeepsAnEntryOnlyWhereTheRackListsItsClassUnderTheBin) {
    RackedBin r;
    ASSERT_NE(r.bin, nullptr);
    CEffectsBin* second = r.SecondBin();
    ASSERT_NE(second, nullptr);
    // {5E1A0C3B-77D2-4F10-8B3A-6C0D9E2F4A11}: a synth this machine does not have.
    constexpr CLSID kMissing = {0x5E1A0C3B, 0x77D2, 0x4F10, {0x8B, 0x3A, 0x6C, 0x0D, 0x9E, 0x2F, 0x4A, 0x11}};
    constexpr GUID kOldInstance = {0x5E1A0C3B, 0x77D2, 0x4F10, {0x8B, 0x3A, 0x6C, 0x0D, 0x9E, 0x2F, 0x4A, 0x12}};
    r.rack.entries.push_back({kMissing, nullptr, nullptr, kOldInstance, r.bin->ContainerId(), r.bin->ContainerNumber(), TRUE});
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kMissing, kDxCreatePlaceholder), S_FALSE);
    ASSERT_TRUE(r.bin->GetPlugInNode(0) && r.bin->GetPlugInNode(0)->IsPlaceholder());
    EXPECT_EQ(r.rack.adds, 1);
    ASSERT_EQ(r.rack.entries.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(r.rack.entries[1].classId, kMissing));
    EXPECT_EQ(r.rack.entries[1].filter, r.PlugIn(0));
    // Under another bin the rack lists none of it, and a missing effect is no synth at all.
    ASSERT_EQ(second->InsertPlugIn(-1, kMissing, kDxCreatePlaceholder), S_FALSE);
    constexpr CLSID kOtherMissing = {0x5E1A0C3B, 0x77D2, 0x4F10, {0x8B, 0x3A, 0x6C, 0x0D, 0x9E, 0x2F, 0x4A, 0x13}};
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kOtherMissing, kDxCreatePlaceholder), S_FALSE);
    EXPECT_EQ(r.rack.adds, 1);
    EXPECT_EQ(r.rack.entries.size(), 2u);
    // The registered placeholder leaves the rack with its node.
    EXPECT_TRUE(r.bin->RemovePlugIn(0));
    EXPECT_EQ(r.rack.removes, 1);
    EXPECT_EQ(r.rack.entries.size(), 1u);
}

// While the graph's source counts in, a bus's bin whose first rack synth is not the loop player
// passes its input through unprocessed; a bus's bin without a rack synth and a track's bin (with
// the synth) process as usual; once the count-in is done the synth's bin processes again. The
// test synth halves what it is given.
TEST(BinSynthRack, ABusBinWithARackSynthPassesItsInputThroughWhileTheSourceCountsIn) {
    RackedBin r;
    ASSERT_NE(r.bin, nullptr);
    CEffectsBin* plain = r.SecondBin();
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(r.rig.sources.last, nullptr);
    binrig::Bin track;  // a track's bin: no owner bus
    ASSERT_EQ(r.bin->InsertPlugIn(-1, kSoftSynthFilterClass, 0), S_OK);
    ASSERT_EQ(r.rack.entries.size(), 1u);
    ASSERT_EQ(plain->InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    ASSERT_EQ(track.bin.InsertPlugIn(-1, kSoftSynthFilterClass, 0), S_OK);
    // The loop player plays along with the count-in: alone, and ahead of another synth.
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/loop_player_synth.txt",
                                        {{"GAIN_FILTER", TALVO_GAIN_FILTER}}));
    CEffectsBin* loops = r.SecondBin();
    CEffectsBin* loopsFirst = r.SecondBin();
    ASSERT_NE(loops, nullptr);
    ASSERT_NE(loopsFirst, nullptr);
    ASSERT_EQ(loops->InsertPlugIn(-1, kLoopPlayerSynthClass, 0), S_OK);
    ASSERT_EQ(loopsFirst->InsertPlugIn(-1, kLoopPlayerSynthClass, 0), S_OK);
    ASSERT_EQ(loopsFirst->InsertPlugIn(-1, kSoftSynthFilterClass, 0), S_OK);
    ASSERT_EQ(r.rack.entries.size(), 4u) << "the loop player is a rack synth like any other";
    for (CEffectsBin* b : {r.bin, plain, &track.bin, loops, loopsFirst}) ASSERT_EQ(b->Processor()->Run(), S_OK);
    const std::vector<double> in = {0.5, -0.25, 0.125, 0.75};
    auto through = [&](CEffectsBin* b) {
        IMediaSample* s = track.MakeSample(in);
        EXPECT_NE(s, nullptr);
        if (!s) return std::vector<double>{};
        EXPECT_EQ(b->Processor()->ProcessInput(0, s), S_OK);
        s->Release();
        IMediaSample* out = nullptr;
        EXPECT_EQ(b->Processor()->ProcessOutput(0, &out), S_OK);
        std::vector<double> got = out ? track.Read(out) : std::vector<double>{};
        if (out) out->Release();
        return got;
    };
    const std::vector<double> halved = {0.25, -0.125, 0.0625, 0.375};
    const std::vector<double> quartered = {0.125, -0.0625, 0.03125, 0.1875};
    struct Step {
        BOOL countInDone;
        CEffectsBin* bin;
        const std::vector<double>* want;
        const char* what;
    };
    const Step steps[] = {
        {TRUE, r.bin, &halved, "the synth's bus bin, no count-in"},
        {FALSE, r.bin, &in, "the synth's bus bin during the count-in"},
        {FALSE, plain, &halved, "a bus bin without a rack synth during the count-in"},
        {FALSE, &track.bin, &halved, "a track's bin during the count-in"},
        {TRUE, r.bin, &halved, "the synth's bus bin after the count-in"},
        {FALSE, loops, &halved, "the loop player's bus bin during the count-in"},
        {FALSE, loopsFirst, &quartered, "a bus bin whose first rack synth is the loop player, during the count-in"},
        {TRUE, loopsFirst, &quartered, "a bus bin whose first rack synth is the loop player, after the count-in"},
    };
    for (const Step& step : steps) {
        r.rig.sources.last->countInDone = step.countInDone;
        const std::vector<double> got = through(step.bin);
        ASSERT_EQ(got.size(), step.want->size()) << step.what;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], (*step.want)[i], 1e-6) << step.what << " sample " << i;
    }
    for (CEffectsBin* b : {r.bin, plain, &track.bin, loops, loopsFirst}) b->Processor()->Stop();
}

}  // namespace

// Copying one bus's effects into another bus through the bins' chain faces: the plug-ins in order
// with their saved state byte for byte and their bypass, the chain's bypass, and the built-in EQ's
// switch and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/fx/PlugInState.h"
#include "audio/graph/topology/BusEffectsCopy.h"
#include "platform/com/ComPtr.h"
#include "tests/audio/fx/BusBin.h"
#include "tests/audio/fx/EqBand.h"

namespace {

using bustest::BusBin;

std::vector<BYTE> StateOf(IFxChain* chain, LONG index) {
    ComPtr<IUnknown> plugIn;
    std::vector<BYTE> bytes;
    if (!chain->GetPlugIn(index, &plugIn) || !plugIn) return bytes;
    EXPECT_EQ(SavePlugInState(plugIn.Get(), &bytes, 1u << 20), S_OK) << index;
    return bytes;
}

void SetGain(CEffectsBin* bin, LONG index, float gain) {
    ComPtr<IUnknown> plugIn;
    ASSERT_TRUE(bin->GetFxChain()->GetPlugIn(index, &plugIn));
    ComPtr<ITestGainProbe> probe;
    ASSERT_EQ(plugIn->QueryInterface(IID_ITestGainProbe, reinterpret_cast<void**>(&probe)), S_OK);
    ASSERT_EQ(probe->MoveControl(gain), S_OK);
}

ComPtr<IEditableFxChain> EditableOf(CEffectsBin* bin) {
    ComPtr<IEditableFxChain> chain;
    EXPECT_EQ(bin->GetFxChain()->QueryInterface(IID_IEditableFxChain, reinterpret_cast<void**>(&chain)), S_OK);
    return chain;
}

TEST(BusEffectsCopy, PlugInsStatesBypassAndEqArriveAsTheSourceHasThem) {
    enum class Eq { none, on, off };
    struct Case {
        const char* what;
        Eq eq;
        DWORD sourcePlace, destinationPlace;
        BOOL chainBypass;
    };
    const Case cases[] = {
        {"no EQ", Eq::none, 0, 1, FALSE},
        {"EQ on at the head", Eq::on, 0, 0, TRUE},
        {"EQ on, the destination's at the tail", Eq::on, 0, 1, FALSE},
        {"EQ switched off", Eq::off, 1, 0, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BusBin source, destination;
        ASSERT_NE(source.bin, nullptr);
        ASSERT_NE(destination.bin, nullptr);
        ASSERT_EQ(source.bin->SetEqPosition(c.sourcePlace), S_OK);
        ASSERT_EQ(destination.bin->SetEqPosition(c.destinationPlace), S_OK);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(source.bin->InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
        const std::vector<BYTE> untouched = StateOf(source.bin->GetFxChain(), 0);
        SetGain(source.bin, 0, 0.3f);
        SetGain(source.bin, 1, 0.55f);
        SetGain(source.bin, 2, 0.8f);
        ASSERT_EQ(source.bin->SetPlugInBypass(1, TRUE), S_OK);
        source.bin->SetChainBypass(c.chainBypass);
        std::vector<float> curve;
        if (c.eq != Eq::none) {
            ASSERT_EQ(source.bin->EnableEq(TRUE), S_OK);
            IEqProxy* proxy = nullptr;
            ASSERT_EQ(source.bin->GetEqProxy(&proxy), S_OK);
            ASSERT_EQ(eqband::Set(proxy, 0, kEqLowShelf, 120, 9, 1), S_OK);
            ASSERT_EQ(eqband::Set(proxy, 2, kEqPeak, 2500, -10, 3), S_OK);
            proxy->Release();
            curve = source.Curve();
            if (c.eq == Eq::off) {
                ASSERT_EQ(source.bin->EnableEq(FALSE), S_OK);
            }
        }
        // The destination keeps what it holds; the copies follow it.
        ASSERT_EQ(destination.bin->InsertPlugIn(-1, kPassThroughFilterClass, 0), S_OK);

        ASSERT_TRUE(CopyBusEffects(source.bus.get(), destination.bus.get()));

        // The parameter gain has no letter of its own ('?'): its class is compared below.
        std::string want = "p???";
        if (c.eq != Eq::none) want = c.destinationPlace == 0 ? "Ep???" : "p???E";
        EXPECT_EQ(destination.Order(), want);

        ComPtr<IEditableFxChain> from = EditableOf(source.bin), to = EditableOf(destination.bin);
        ASSERT_TRUE(from && to);
        ASSERT_EQ(from->GetCount(), 3);
        ASSERT_EQ(to->GetCount(), 4);
        for (LONG i = 0; i < 3; ++i) {
            FxEntryInfo a{}, b{};
            ASSERT_TRUE(from->GetEntryInfo(i, &a));
            ASSERT_TRUE(to->GetEntryInfo(i + 1, &b));
            EXPECT_EQ(b.classId, a.classId) << i;
            EXPECT_EQ(b.bypassed, a.bypassed) << i;
            EXPECT_NE(b.instanceId, a.instanceId) << i;  // a copy is an instance of its own
            const std::vector<BYTE> state = StateOf(from.Get(), i);
            ASSERT_FALSE(state.empty()) << i;
            EXPECT_EQ(StateOf(to.Get(), i + 1), state) << i;
        }
        // The gains moved away from a fresh plug-in's state, so equal bytes say something.
        EXPECT_NE(StateOf(from.Get(), 0), untouched);
        EXPECT_NE(StateOf(from.Get(), 0), StateOf(from.Get(), 2));
        FxEntryInfo middle{};
        ASSERT_TRUE(to->GetEntryInfo(2, &middle));
        EXPECT_TRUE(middle.bypassed);
        EXPECT_EQ(destination.bin->GetChainBypass(), c.chainBypass);
        EXPECT_EQ(destination.bin->IsEqEnabled(), c.eq == Eq::on ? TRUE : FALSE);
        if (c.eq != Eq::none) {
            if (c.eq == Eq::off) {
                ASSERT_EQ(destination.bin->EnableEq(TRUE), S_OK);
            }
            EXPECT_EQ(destination.Curve(), curve);
            EXPECT_GT(*std::max_element(curve.begin(), curve.end()), 8.0f);
        }
    }
}

// A source plug-in that cannot save its state stops the copy before the destination is touched.
TEST(BusEffectsCopy, ASourceThatCannotBeSavedLeavesTheDestinationAsItWas) {
    BusBin source, destination;
    ASSERT_NE(source.bin, nullptr);
    ASSERT_NE(destination.bin, nullptr);
    ASSERT_EQ(source.bin->InsertPlugIn(-1, kParamGainFilterClass, 0), S_OK);
    ASSERT_EQ(source.bin->InsertPlugIn(-1, kGainTwoFilterClass, 0), S_OK);  // no saved state
    source.bin->SetChainBypass(TRUE);
    ASSERT_EQ(source.bin->EnableEq(TRUE), S_OK);
    ASSERT_EQ(destination.bin->InsertPlugIn(-1, kPassThroughFilterClass, 0), S_OK);
    const std::vector<BYTE> before = binrig::Save(destination.bin->GetPersistObject());

    EXPECT_FALSE(CopyBusEffects(source.bus.get(), destination.bus.get()));
    EXPECT_EQ(destination.Order(), "p");
    EXPECT_FALSE(destination.bin->GetChainBypass());
    EXPECT_EQ(binrig::Save(destination.bin->GetPersistObject()), before);
}

// The editing face shows the user's plug-ins only: the EQ's node is skipped in both directions.
TEST(BusEffectsCopy, TheEditingFaceSkipsTheEqAndKeepsAnUnusedInstanceId) {
    for (DWORD place : {0u, 1u}) {
        SCOPED_TRACE(place);
        BusBin b;
        ASSERT_NE(b.bin, nullptr);
        ASSERT_EQ(b.bin->SetEqPosition(place), S_OK);
        ASSERT_EQ(b.bin->InsertPlugIn(-1, kGainTwoFilterClass, 0), S_OK);
        ASSERT_EQ(b.bin->EnableEq(TRUE), S_OK);
        ComPtr<IEditableFxChain> chain = EditableOf(b.bin);
        ASSERT_TRUE(chain);
        EXPECT_EQ(chain->GetCount(), 1);
        FxEntryInfo info{};
        ASSERT_TRUE(chain->GetEntryInfo(0, &info));
        EXPECT_EQ(info.classId, kGainTwoFilterClass);
        EXPECT_FALSE(chain->GetEntryInfo(1, &info));

        FxEntryInfo like{};
        like.classId = kPassThroughFilterClass;
        like.instanceId = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
        like.bypassed = TRUE;
        const char16_t name[] = u"Copied";
        std::copy(std::begin(name), std::end(name), like.name);
        EXPECT_EQ(chain->InsertPlugIn(0, like, 1, nullptr), E_INVALIDARG);
        ComPtr<IUnknown> made;
        ASSERT_EQ(chain->InsertPlugIn(0, like, 3, &made), S_OK);
        EXPECT_TRUE(made);
        // The same identity again cannot be had twice in one chain.
        ASSERT_EQ(chain->InsertPlugIn(2, like, 3, nullptr), S_OK);
        EXPECT_EQ(b.Order(), place == 0 ? "Ep2p" : "p2pE");
        FxEntryInfo first{}, last{};
        ASSERT_TRUE(chain->GetEntryInfo(0, &first));
        ASSERT_TRUE(chain->GetEntryInfo(2, &last));
        EXPECT_EQ(first.instanceId, like.instanceId);
        EXPECT_NE(last.instanceId, like.instanceId);
        EXPECT_NE(last.instanceId, GUID_NULL);
        EXPECT_TRUE(first.bypassed);

        EXPECT_FALSE(chain->IsBypassed());
        EXPECT_EQ(chain->SetBypassed(TRUE), S_OK);
        EXPECT_TRUE(b.bin->GetChainBypass());

        ComPtr<IBusBinEq> eq;
        ASSERT_EQ(chain->QueryInterface(IID_IBusBinEq, reinterpret_cast<void**>(&eq)), S_OK);
        EXPECT_FALSE(eq->IsEqBypassed());
        ComPtr<IUnknown> eqPlugIn;
        EXPECT_EQ(eq->GetEqPlugIn(&eqPlugIn), S_OK);
        EXPECT_EQ(eq->EnableEq(FALSE), S_OK);
        EXPECT_TRUE(eq->IsEqBypassed());
    }
    // A track's bin is editable but has no built-in EQ to offer.
    CEffectsBin track(nullptr);
    ComPtr<IEditableFxChain> chain;
    EXPECT_EQ(track.GetFxChain()->QueryInterface(IID_IEditableFxChain, reinterpret_cast<void**>(&chain)), S_OK);
    ComPtr<IBusBinEq> eq;
    EXPECT_EQ(track.GetFxChain()->QueryInterface(IID_IBusBinEq, reinterpret_cast<void**>(&eq)), E_NOINTERFACE);
}

// Without an EQ in the chain its state face fails instead of handing back nothing.
TEST(BusEffectsCopy, TheEqStateNeedsTheEqInTheChain) {
    BusBin b;
    ASSERT_NE(b.bin, nullptr);
    ComPtr<IBusBinEq> eq;
    ASSERT_EQ(b.bin->GetFxChain()->QueryInterface(IID_IBusBinEq, reinterpret_cast<void**>(&eq)), S_OK);
    EXPECT_TRUE(eq->IsEqBypassed());
    ComPtr<IUnknown> none;
    EXPECT_EQ(eq->GetEqPlugIn(&none), E_FAIL);
    ComPtr<IBusEqState> state;
    ASSERT_EQ(eq->GetEq(&state), S_OK);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    EXPECT_TRUE(FAILED(state->SaveToHGlobal(block)));
    ASSERT_EQ(eq->EnableEq(TRUE), S_OK);
    ASSERT_EQ(state->SaveToHGlobal(block), S_OK);
    EXPECT_GT(GlobalSize(block), 0u);
    // A damaged state is refused and the EQ keeps its settings.
    const std::vector<float> before = b.Curve();
    HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 3);
    EXPECT_TRUE(FAILED(state->LoadFromHGlobal(junk)));
    EXPECT_EQ(b.Curve(), before);
    EXPECT_EQ(state->LoadFromHGlobal(block), S_OK);
    GlobalFree(junk);
    GlobalFree(block);
}

}  // namespace

// The built-in EQ of a bus's effects bin: it stays at its end of the chain while user plug-ins
// come and go, moving it moves nothing else, switching it off bypasses it, the chain's bypass
// leaves it playing, and a saved bin brings it back with its settings and place.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/fx/BuiltInEq.h"
#include "tests/audio/fx/BusBin.h"
#include "tests/audio/fx/EqBand.h"

namespace {

using bustest::BusBin;

TEST(BusEq, TheEqKeepsItsEndAndOnlyItMoves) {
    CEffectsBin track(nullptr);
    EXPECT_EQ(track.EnableEq(TRUE), S_FALSE);  // a track's bin has no built-in EQ
    EXPECT_EQ(track.GetCount(), 0);

    BusBin b;
    ASSERT_NE(b.bin, nullptr);
    ASSERT_EQ(b.bin->InsertPlugIn(-1, kPassThroughFilterClass, 0), S_OK);
    ASSERT_EQ(b.bin->InsertPlugIn(-1, kGainTwoFilterClass, 0), S_OK);
    IEqProxy* proxy = reinterpret_cast<IEqProxy*>(1);
    EXPECT_EQ(b.bin->GetEqProxy(&proxy), S_FALSE);
    EXPECT_EQ(proxy, nullptr);
    EXPECT_EQ(b.bin->EnableEq(FALSE), S_FALSE);
    // Without the EQ a new placement only changes where it will go: no user plug-in moves.
    EXPECT_EQ(b.bin->SetEqPosition(1), S_OK);
    EXPECT_EQ(b.Order(), "p2");
    EXPECT_EQ(b.bin->GetEqPosition(), 1u);

    ASSERT_EQ(b.bin->EnableEq(TRUE), S_OK);
    EXPECT_EQ(b.Order(), "p2E");
    FxEntryInfo info{};
    ASSERT_TRUE(b.bin->GetFxChain()->GetEntryInfo(2, &info));
    EXPECT_EQ(std::u16string(info.name), u"Built In Eq");
    EXPECT_FALSE(info.bypassed);
    EXPECT_TRUE(b.bin->IsEqEnabled());

    struct Step {
        const char* what;
        std::function<bool(CEffectsBin&)> edit;
        const char* order;
    };
    const Step steps[] = {
        {"append", [](CEffectsBin& c) { return c.InsertPlugIn(-1, kHoldBackFilterClass, 0) == S_OK; }, "p2hE"},
        {"to the head", [](CEffectsBin& c) { return c.SetEqPosition(0) == S_OK; }, "Ep2h"},
        {"the head again", [](CEffectsBin& c) { return c.SetEqPosition(0) == S_OK; }, "Ep2h"},
        {"insert at 0", [](CEffectsBin& c) { return c.InsertPlugIn(0, kGainFilterClass, 0) == S_OK; }, "Egp2h"},
        {"move the EQ", [](CEffectsBin& c) { return !c.MovePlugIn(0, nullptr, 3); }, "Egp2h"},
        {"move before it", [](CEffectsBin& c) { return c.MovePlugIn(4, nullptr, 0) == TRUE; }, "Ehgp2"},
        {"a placement of 2", [](CEffectsBin& c) { return c.SetEqPosition(2) == E_INVALIDARG; }, "Ehgp2"},
        {"to the tail", [](CEffectsBin& c) { return c.SetEqPosition(1) == S_OK; }, "hgp2E"},
        {"remove the last user one", [](CEffectsBin& c) { return c.RemovePlugIn(3) == TRUE; }, "hgpE"},
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(s.edit(*b.bin)) << s.what;
        EXPECT_EQ(b.Order(), s.order) << s.what;
    }
    EXPECT_EQ(b.bin->GetEqPosition(), 1u);

    // Off bypasses it in place; the chain's bypass passes every other node and leaves it playing.
    EXPECT_EQ(b.bin->EnableEq(FALSE), S_OK);
    EXPECT_EQ(b.Order(), "hgpE");
    EXPECT_TRUE(b.bin->GetPlugInBypass(3));
    EXPECT_FALSE(b.bin->IsEqEnabled());
    EXPECT_EQ(b.bin->EnableEq(TRUE), S_OK);
    b.bin->SetChainBypass(TRUE);
    EXPECT_FALSE(b.bin->GetPlugInNode(3)->IsPassing());
    for (LONG i = 0; i < 3; ++i) EXPECT_TRUE(b.bin->GetPlugInNode(i)->IsPassing()) << i;
    b.bin->SetChainBypass(FALSE);

    // Taken out with the rest, it takes its proxy along.
    EXPECT_EQ(b.bin->RemoveAllPlugIns(), S_OK);
    EXPECT_EQ(b.bin->GetEqProxy(&proxy), S_FALSE);
    EXPECT_EQ(b.bin->EnableEq(FALSE), S_FALSE);
    ASSERT_EQ(b.bin->EnableEq(TRUE), S_OK);
    EXPECT_EQ(b.Order(), "E");
}

TEST(BusEq, ASavedBinBringsBackItsEqWithItsSettingsAndPlace) {
    for (DWORD place : {0u, 1u}) {
        BusBin a;
        ASSERT_NE(a.bin, nullptr);
        ASSERT_EQ(a.bin->InsertPlugIn(-1, kGainTwoFilterClass, 0), S_OK);
        ASSERT_EQ(a.bin->SetEqPosition(place), S_OK);
        ASSERT_EQ(a.bin->EnableEq(TRUE), S_OK);
        IEqProxy* proxy = nullptr;
        ASSERT_EQ(a.bin->GetEqProxy(&proxy), S_OK);
        ASSERT_EQ(eqband::Set(proxy, 1, kEqPeak, 1000, 12, 2), S_OK);
        ASSERT_EQ(eqband::Set(proxy, 3, kEqHighShelf, 6000, -8, 1), S_OK);
        proxy->Release();
        const std::vector<float> curve = a.Curve();
        const std::vector<BYTE> saved = binrig::Save(a.bin->GetPersistObject());
        ASSERT_FALSE(saved.empty());

        BusBin b;
        ASSERT_NE(b.bin, nullptr);
        ASSERT_EQ(binrig::Load(b.bin->GetPersistObject(), saved), S_OK) << place;
        EXPECT_EQ(b.Order(), place == 0 ? "E2" : "2E");
        EXPECT_EQ(b.bin->GetEqPosition(), place);
        EXPECT_TRUE(b.bin->IsEqEnabled());
        // The loaded state is the EQ's: the proxy does not write its start values over it.
        EXPECT_EQ(b.Curve(), curve) << place;
        EXPECT_GT(*std::max_element(curve.begin(), curve.end()), 11.0f);
        EXPECT_EQ(binrig::Save(b.bin->GetPersistObject()), saved) << place;
        // A later insertion still keeps it at its end.
        ASSERT_EQ(b.bin->InsertPlugIn(place == 0 ? 0 : -1, kPassThroughFilterClass, 0), S_OK);
        EXPECT_EQ(b.Order(), place == 0 ? "Ep2" : "2pE");
    }
}

}  // namespace

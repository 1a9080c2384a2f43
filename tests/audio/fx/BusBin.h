// A bus (of kind 0 unless asked) whose bin is a real effects bin over the test effects, with its
// chain's order and its built-in EQ's response curve as the tests read them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/fx/BuiltInEq.h"
#include "tests/audio/fx/BinRig.h"
#include "tests/audio/graph/bus/BusTestSupport.h"

namespace bustest {

// A bus whose bin is a real effects bin.
struct BusBin {
    bustest::Rig rig;
    CEffectsBinFactory factory;
    std::unique_ptr<CAudioBus> bus;
    CEffectsBin* bin = nullptr;
    explicit BusBin(LONG kind = 0, LONG id = 7) {
        binrig::RegisterGainServer();
        rig.services.effectsBins = &factory;
        CAudioBus* raw = nullptr;
        EXPECT_EQ(rig.Make(kind, &raw, id), S_OK);
        bus.reset(raw);
        if (bus) bin = dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin());
        EXPECT_NE(bin, nullptr);
    }
    // The chain's class ids in order, the EQ written as E.
    std::string Order() {
        std::string order;
        for (LONG i = 0; i < bin->GetCount(); ++i) {
            FxEntryInfo info{};
            EXPECT_TRUE(bin->GetFxChain()->GetEntryInfo(i, &info));
            if (IsEqualGUID(info.classId, CLSID_HostedEqA)) order += 'E';
            else if (IsEqualGUID(info.classId, kPassThroughFilterClass)) order += 'p';
            else if (IsEqualGUID(info.classId, kGainTwoFilterClass)) order += '2';
            else if (IsEqualGUID(info.classId, kHoldBackFilterClass)) order += 'h';
            else if (IsEqualGUID(info.classId, kGainFilterClass)) order += 'g';
            else order += '?';
        }
        return order;
    }
    std::vector<float> Curve() {
        IEqProxy* proxy = nullptr;
        std::vector<float> dB(64);
        float maxAbs = 0;
        EXPECT_EQ(bin->GetEqProxy(&proxy), S_OK);
        if (!proxy) return {};
        EXPECT_EQ(proxy->GetResponseCurve(dB.data(), int(dB.size()), &maxAbs), S_OK);
        proxy->Release();
        return dB;
    }
};

}  // namespace bustest

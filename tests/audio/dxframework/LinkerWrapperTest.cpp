// A saved VST plug-in found again in the adapter's inventory of the seeded registry store, run
// through a linker on a 5.1 bus in a capsule: the capsule's block size and mode word reach every
// instance through the linker's wrapper face.
#include <gtest/gtest.h>

#include "audio/fx/VstClsidResolver.h"
#include "platform/user/Dialog.h"
#include "tests/audio/dxframework/LinkerRig.h"

namespace {

// {141AC902-1111-2222-0000-0000000000AA}: the project's saved id, not registered.
constexpr CLSID kSaved = {0x141AC902, 0x1111, 0x2222, {0, 0, 0, 0, 0, 0, 0, 0xAA}};

struct NoLocator final : IVstPluginLocator {
    INT_PTR Choose(LPCWSTR, LPCWSTR, const std::vector<std::u16string>&, LONG*) override {
        ++asked;
        return IDCANCEL;
    }
    int asked = 0;
};

TEST(LinkerWrapper, AResolvedVstPlugInHearsTheBlockSizeAndModeInEveryInstance) {
    ASSERT_TRUE(dxrig::RegisterGainServer());
    NoLocator locator;
    CVstClsidResolver resolver(&locator);
    CLSID found{};
    resolver.Resolve(&found, kSaved, u"Wrapped Gain");
    ASSERT_EQ(found, kAdapterWrapperClass) << "the one inventory entry of the adapter's family";
    EXPECT_EQ(locator.asked, 0);

    linkrig::SurroundRig s;
    ASSERT_EQ(s.Install(17, found, 2, 441), S_OK);
    ASSERT_EQ(s.rig.capsule.SetBufferSizeRange(256, 256), S_OK);
    s.rig.capsule.SetModeFlag(7);
    ASSERT_EQ(s.rig.capsule.Pause(), S_OK);
    for (DWORD i = 0; i < s.l.Count(); ++i) {
        IUnknown* f = nullptr;
        ASSERT_EQ(s.l.linker->GetInstance(i, &f), S_OK);
        ITestWrapperProbe* probe = nullptr;
        ASSERT_EQ(f->QueryInterface(IID_ITestWrapperProbe, reinterpret_cast<void**>(&probe)), S_OK);
        EXPECT_EQ(probe->LastBlockSize(), 256) << "instance " << i;
        EXPECT_EQ(probe->LastModeFlag(), 7) << "instance " << i;
        probe->Release();
    }
    DWORD state = 9;
    IVSTWrapper2* wrapper = nullptr;
    ASSERT_EQ(s.l.unknown->QueryInterface(IID_IVSTWrapper2, reinterpret_cast<void**>(&wrapper)), S_OK);
    EXPECT_EQ(wrapper->GetWrapperState(&state), S_OK);
    EXPECT_EQ(state, 0u);
    wrapper->Release();
    s.rig.capsule.Stop();
}

}  // namespace

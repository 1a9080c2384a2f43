// Binding a plug-in connection into the real automation document when several groups match it.
#include <gtest/gtest.h>

#include "audio/fx/automation/AudioParamConnection.h"
#include "tests/audio/fxauto/AutoFakes.h"

using namespace fxauto_test;

namespace {

// Members of groups in containers of this type go back to neutral when their pair breaks up.
constexpr GUID kPairContainer = {0x6fa5c1cc, 0x1c8d, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};

IParamConnection* Conn(IUnknown* c) { return static_cast<IParamConnection*>(c); }

}  // namespace

TEST(FxConnectionBinding, BindingIntoOneOfTwoMatchingGroupsLeavesTheOthersParameterAlone) {
    IUnknown* doc = NewAutomationDoc(48000);
    IParamConnectionGroups* groups = nullptr;
    ASSERT_EQ(S_OK, doc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups)));
    PluginParam param;
    param.neutral = 0.25f;
    PluginLog logs[3];
    IUnknown* plugins[3];
    IUnknown* conns[3];
    for (int i = 0; i < 3; ++i) {
        plugins[i] = NewPlugin(param, &logs[i], false);
        ASSERT_EQ(S_OK, NewFxConnection(doc, plugins[i], 0, 10, false, &conns[i], &kPairContainer));
    }
    // Two groups that both match the attributes, one member each.
    IParamConnectionGroup* g[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(S_OK, groups->Create(const_cast<GUID*>(&GUID_NULL), nullptr, &g[i]));
        ASSERT_EQ(S_OK, g[i]->Advise(Conn(conns[i])));
    }
    for (PluginLog& l : logs) l.values.clear();
    ASSERT_EQ(S_OK, Conn(conns[2])->BindToConnectionGroup());
    IParamConnectionGroup* joined = nullptr;
    Conn(conns[2])->GetConnectionGroup(&joined);
    ASSERT_TRUE(joined == g[0] || joined == g[1]);
    IParamConnectionGroup* other = joined == g[0] ? g[1] : g[0];
    ULONG count = 0;
    other->GetConnectionCount(&count);
    EXPECT_EQ(1u, count);
    // Neither the member of the group passed over nor the other was put back to its neutral value.
    EXPECT_TRUE(logs[0].values.empty());
    EXPECT_TRUE(logs[1].values.empty());
    joined->Release();
    for (int i = 0; i < 3; ++i) {
        IParamConnectionGroup* mine = nullptr;
        Conn(conns[i])->GetConnectionGroup(&mine);
        if (mine) {
            mine->Unadvise(Conn(conns[i]));
            mine->Release();
        }
        conns[i]->Release();
        plugins[i]->Release();
    }
    for (auto* x : g) x->Release();
    groups->Release();
    doc->Release();
}

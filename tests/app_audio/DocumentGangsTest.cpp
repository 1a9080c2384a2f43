// The project document's gangs in an automation document of the real server: the list holds the
// regular gangs in gang order and leaves out "LF" gangs and the quick gang; an older project
// without gangs gets "A" to "X"; deleting one takes it out of the document and the list; the
// quick gang is made anew each time and dropped with everything else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectGraphParts.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/AutomationTypeLib.h"
#include "platform/com/Unknown.h"
#include "tests/app_audio/RegisteredAutomationServer.h"

namespace {

unsigned int GangCount(IUnknown* automation) {
    fwauto::IParamGangs* gangs = nullptr;
    unsigned int n = 0;
    if (SUCCEEDED(automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs))) && gangs) {
        gangs->GetCount(&n);
        gangs->Release();
    }
    return n;
}

std::u16string NameOf(IUnknown* automation, const GUID& id) {
    fwauto::IParamGangs* gangs = nullptr;
    std::u16string name;
    if (FAILED(automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs))) || !gangs)
        return name;
    IParamGang* gang = nullptr;
    GUID key = id;
    if (SUCCEEDED(gangs->Find(&key, &gang)) && gang) {
        LPWSTR text = nullptr;
        if (SUCCEEDED(gang->GetName(&text)) && text) {
            name = text;
            CoTaskMemFree(text);
        }
        gang->Release();
    }
    gangs->Release();
    return name;
}

TEST(DocumentGangs, TheListHoldsTheRegularGangsAndTheQuickGangStandsApart) {
    RegisteredAutomationServer server;
    ASSERT_TRUE(server.registered);
    CProjectEngineObjects engine;
    CProjectTrackLink link;
    ProjectServices services;
    services.engineObjects = &engine;
    services.trackLink = &link;
    auto doc = std::make_unique<CFenwirthMFCDoc>(services);
    doc->m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc->InitEmptyProject());
    IUnknown* automation = nullptr;
    ASSERT_EQ(CreateAutomationServerDoc(&automation), S_OK);

    // An older project without gangs: the 24 defaults, then the quick gang.
    ASSERT_EQ(doc->SyncGangs(automation, 9), S_OK);
    ASSERT_EQ(doc->GetGangList().size(), 24u);
    EXPECT_EQ(NameOf(automation, doc->GetGangList()[0]), u"A");
    EXPECT_EQ(NameOf(automation, doc->GetGangList()[23]), u"X");
    ASSERT_NE(doc->GetQuickGang(), nullptr);
    EXPECT_EQ(GangCount(automation), 25u);
    GUID quick = {};
    ASSERT_EQ(doc->GetQuickGang()->GetID(&quick), S_OK);
    EXPECT_EQ(NameOf(automation, quick), u"Quick Gang");

    // Read again (in the automation document's order), the list holds the same gangs; the quick
    // gang is made anew, not listed.
    auto sorted = [](std::vector<GUID> ids) {
        std::sort(ids.begin(), ids.end(), [](const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) < 0; });
        return ids;
    };
    const std::vector<GUID> before = sorted(doc->GetGangList());
    ASSERT_EQ(doc->SyncGangs(automation, 9), S_OK);
    EXPECT_EQ(sorted(doc->GetGangList()), before);
    EXPECT_EQ(GangCount(automation), 25u);

    // A gang made and deleted comes and goes in both.
    GUID made = {};
    ASSERT_EQ(doc->CreateGang(automation, &made, 0x02123456, u"Strings"), S_OK);
    EXPECT_EQ(doc->GetGangList().back(), made);
    EXPECT_EQ(GangCount(automation), 26u);
    ASSERT_EQ(doc->DeleteGang(automation, made), S_OK);
    EXPECT_EQ(sorted(doc->GetGangList()), before);
    EXPECT_EQ(GangCount(automation), 25u);
    EXPECT_EQ(doc->DeleteGang(automation, made), E_INVALIDARG);

    // A newer project keeps what it has: none, and no defaults.
    ASSERT_EQ(doc->DeleteAllGangs(automation), S_OK);
    EXPECT_TRUE(doc->GetGangList().empty());
    EXPECT_EQ(doc->GetQuickGang(), nullptr);
    EXPECT_EQ(GangCount(automation), 0u);
    ASSERT_EQ(doc->SyncGangs(automation, 10), S_OK);
    EXPECT_TRUE(doc->GetGangList().empty());
    EXPECT_EQ(GangCount(automation), 1u);
    ASSERT_EQ(doc->DropQuickGang(automation), S_OK);
    EXPECT_EQ(GangCount(automation), 0u);
    EXPECT_EQ(doc->SyncGangs(nullptr, 9), E_POINTER);
    automation->Release();
}

}  // namespace

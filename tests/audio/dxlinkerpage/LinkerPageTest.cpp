// The surround linker's page on the headless display, driven through its list host's callbacks:
// the instance rows with their channels and checks, the unlinked parameters, every edit reaching
// the linker at once, and the resource library taken from beside the program by full path.
#include "audio/dxframework/linker/page/SurroundLinkerPropPage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "tests/audio/dxframework/LinkerRig.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/TempDir.h"

namespace {

std::u16string Cell(CEIPListCtrl& list, int row, int column) {
    return std::u16string(list.GetItemText(row, column).GetString());
}

class LinkerPage : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"Site", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr));
        config.SelectPreset(17);
        ASSERT_EQ(l.Start(&config), S_OK);
        ASSERT_EQ(CSurroundLinkerPropPage::Create(&page), S_OK);
        ASSERT_EQ(page->SetObjects(1, &l.unknown), S_OK);
        const RECT r{0, 0, 542, 310};
        ASSERT_EQ(page->Activate(host.m_hWnd, &r, FALSE), S_OK);
        talvotest::pumpMessages();
        impl = static_cast<CSurroundLinkerPropPage*>(page);
    }
    void TearDown() override {
        if (page) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            page->Release();
        }
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    CWnd host;
    CSurroundConfig config;
    linkrig::Linker l;
    IPropertyPage* page = nullptr;
    CSurroundLinkerPropPage* impl = nullptr;
};

TEST_F(LinkerPage, ShowsARowPerChannelWithTheInstancesChannelsAndChecks) {
    CEIPListCtrl& rows = impl->InstanceList();
    ASSERT_EQ(rows.GetItemCount(), 6);
    CString left, right;
    l.props->GetInstanceChannelName(0, 0, &left, FALSE);
    l.props->GetInstanceChannelName(0, 1, &right, FALSE);
    EXPECT_EQ(Cell(rows, 0, 0), u"1");
    EXPECT_EQ(Cell(rows, 0, 1), std::u16string(left.GetString()));
    EXPECT_EQ(Cell(rows, 0, 2), std::u16string(right.GetString()));
    EXPECT_EQ(Cell(rows, 2, 2), u"") << "the centre instance has no right channel";
    EXPECT_EQ(rows.GetCheckState(0, 3), 1) << "all linked";
    EXPECT_EQ(rows.GetCheckState(0, 4), 1) << "enabled";
    // Four instances: row 4 offers its channels only (choosing one adds an instance), row 5 nothing.
    EXPECT_FALSE(rows.IsCellReadOnly(4, 1));
    EXPECT_TRUE(rows.IsCellReadOnly(4, 3));
    EXPECT_TRUE(rows.IsCellReadOnly(5, 1));
    EXPECT_TRUE(rows.IsCellReadOnly(5, 4));
    EXPECT_EQ(impl->ParamList().GetItemCount(), 0);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Surround Linker");
    EXPECT_EQ(info.size.cx, 542);
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), E_UNEXPECTED) << "no site";
}

TEST_F(LinkerPage, EditsGoStraightToTheLinker) {
    CEIPListCtrl& rows = impl->InstanceList();
    // The link check of an all-linked instance unlinks it: its parameter appears in the list.
    impl->OnToggle(CSurroundLinkerPropPage::kInstanceList, CEIPListCtrl::CellRef{1, 3, -1});
    DWORD state = 9;
    l.props->GetInstanceLinkState(1, &state);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(rows.GetCheckState(1, 3), 0);
    ASSERT_EQ(impl->ParamList().GetItemCount(), 1);
    EXPECT_EQ(Cell(impl->ParamList(), 0, 0), u"2");
    // The enabled check disables the instance.
    impl->OnToggle(CSurroundLinkerPropPage::kInstanceList, CEIPListCtrl::CellRef{2, 4, -1});
    DWORD disabled = 0;
    l.props->GetInstanceDisabled(2, &disabled);
    EXPECT_EQ(disabled, 1u);
    EXPECT_EQ(rows.GetCheckState(2, 4), 0);
    // A channel chosen for a side is assigned (the sides swap).
    std::vector<CString> choices;
    CEIPListCtrl::CellRef cell{0, 1, -1};
    impl->GetChoices(CSurroundLinkerPropPage::kInstanceList, cell, choices);
    ASSERT_EQ(choices.size(), 6u);
    DWORD centre = 0;
    config.GetSpeakerChannel(kSpeakerFrontCentre, &centre);
    impl->OnChoice(CSurroundLinkerPropPage::kInstanceList, CEIPListCtrl::CellRef{0, 1, int(centre)});
    DWORD bit = 0;
    l.linker->GetInstanceChannel(0, 0, &bit);
    EXPECT_EQ(bit, 4u);
    impl->OnChoiceDone();
    EXPECT_EQ(Cell(rows, 0, 1), std::u16string(choices[centre].GetString()));
    // The relink button relinks the selected parameters.
    impl->ParamList().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    impl->OnRelink();
    l.props->GetInstanceLinkState(1, &state);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(impl->ParamList().GetItemCount(), 0);
}

TEST_F(LinkerPage, RelinkWithoutSelectionChangesNothing) {
    impl->OnToggle(CSurroundLinkerPropPage::kInstanceList, CEIPListCtrl::CellRef{0, 3, -1});
    impl->OnRelink();
    EXPECT_EQ(impl->ParamList().GetItemCount(), 1);
    DWORD count = 0;
    l.props->GetUnlinkedParamCount(&count);
    EXPECT_EQ(count, 1u);
}

TEST_F(LinkerPage, LockedLinksIgnoreTheLinkCheck) {
    l.linker->LockLinks();
    impl->OnChoiceDone();
    EXPECT_TRUE(impl->InstanceList().IsCellReadOnly(0, 3));
    impl->OnToggle(CSurroundLinkerPropPage::kInstanceList, CEIPListCtrl::CellRef{0, 3, -1});
    DWORD state = 9;
    l.props->GetInstanceLinkState(0, &state);
    EXPECT_EQ(state, 0u);
}

// Without a resource module the page takes the library from the program's folder, not from the
// search path (here the current folder, which holds a file of that name that is no library).
TEST(LinkerPageResources, TheLibraryComesFromBesideTheProgram) {
    talvotest::TempDir dir;
    for (const char* name : {"ZIZIZU14.dll", "libZIZIZU14.so"}) std::ofstream(dir.file(name)) << "planted";
    char saved[4096] = {};
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, u"Site", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr));
    const HINSTANCE before = AfxGetResourceHandle();
    AfxSetResourceHandle(nullptr);
    IPropertyPage* page = nullptr;
    ASSERT_EQ(CSurroundLinkerPropPage::Create(&page), S_OK);
    const RECT r{0, 0, 542, 310};
    EXPECT_EQ(page->Activate(host.m_hWnd, &r, FALSE), S_OK);
    EXPECT_EQ(AfxGetResourceHandle(), nullptr) << "the module is given back";
    EXPECT_EQ(std::u16string(CSurroundLinkerPropPage::ResourceLibraryPath().GetString()).rfind(u"/", 0), 0u)
        << "a full path";
    page->Deactivate();
    EXPECT_EQ(page->Deactivate(), S_FALSE);
    page->Release();
    host.DestroyWindow();
    AfxSetResourceHandle(before);
    ASSERT_EQ(chdir(saved), 0);
}

}  // namespace

// The new-project dialog as a user works it in the headless display: what the list offers for a
// template folder, the default entry chosen at opening, the hidden folder panel, and the entry
// the dialog hands back on OK (nothing on Cancel).
#include "app/FileNewDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/mfc/Controls.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/WindowMessages.h"
#include "platform/mfc/WinApp.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/BaseApp.h"

namespace {

std::u16string DialogWide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class StepsDialog : public CFileNewDlg, public uitest::IdleSteps<StepsDialog> {
public:
    using CFileNewDlg::CFileNewDlg;
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        RunNext(*this);
        return 0;
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(StepsDialog, CFileNewDlg)
    ON_MESSAGE(WM_KICKIDLE, &StepsDialog::OnKickIdle)
END_MESSAGE_MAP()

std::vector<std::u16string> ListOf(CWnd& dialog) {
    std::vector<std::u16string> out;
    HWND list = ::GetDlgItem(dialog.m_hWnd, kFileNewList);
    const int n = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        std::u16string text(static_cast<size_t>(::SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, u'\0');
        ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(text.size() - 1);
        out.push_back(text);
    }
    return out;
}

class FileNewDlgTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        for (const char* name : {"Band.tvt", "Band.tvp", "Solo.tvp", ".Hidden.tvt", "notes.txt"})
            std::ofstream(folder.file(name)) << "x";
        std::filesystem::create_directory(folder.file("Folder.tvt"));
    }
    uitest::ResourceLibrary resources;
    CWinApp app{u"NewProjectApp"};
    talvotest::TempDir folder;
};

TEST_F(FileNewDlgTest, TheListHoldsEachTemplateOnceThenThePlayListAndTheDefault) {
    const std::vector<CString> entries = NewProjectEntries(DialogWide(folder.path()).c_str());
    ASSERT_EQ(entries.size(), 4u);
    // The files come in the folder's order; the two fixed entries end the list.
    EXPECT_EQ(std::set<std::u16string>({entries[0].GetString(), entries[1].GetString()}),
              std::set<std::u16string>({u"Band", u"Solo"}));
    EXPECT_EQ(entries[2], u"Play List");
    EXPECT_EQ(entries[3], u"Normal");
    // A file of the default's name is the default entry, listed once.
    std::ofstream(folder.file("Normal.tvt")) << "x";
    const std::vector<CString> withNormal = NewProjectEntries(DialogWide(folder.path()).c_str());
    EXPECT_EQ(std::count(withNormal.begin(), withNormal.end(), CString(u"Normal")), 1);
    EXPECT_EQ(withNormal.back(), u"Play List");
    // A folder that is not there: only the two fixed entries.
    const std::vector<CString> none = NewProjectEntries(DialogWide(folder.file("missing")).c_str());
    ASSERT_EQ(none.size(), 2u);
}

TEST_F(FileNewDlgTest, OkHandsBackTheChosenEntryAndCancelNothing) {
    struct Case {
        const char16_t* pick;  // null: the entry selected at opening
        UINT key;
        INT_PTR result;
        const char16_t* name;
    } cases[] = {
        {u"Solo", VK_RETURN, IDOK, u"Solo"},
        {nullptr, VK_RETURN, IDOK, u"Normal"},
        {u"Band", VK_ESCAPE, IDCANCEL, u"Normal"},
    };
    for (const Case& c : cases) {
        StepsDialog dlg(DialogWide(folder.path()).c_str());
        std::vector<std::u16string> shown;
        std::u16string selected;
        bool panelShown = true;
        int listHeight = 0;
        dlg.steps = {[&](StepsDialog& d) {
            shown = ListOf(d);
            HWND list = ::GetDlgItem(d.m_hWnd, kFileNewList);
            const int sel = static_cast<int>(::SendMessageW(list, LB_GETCURSEL, 0, 0));
            if (sel >= 0 && sel < static_cast<int>(shown.size())) selected = shown[static_cast<size_t>(sel)];
            panelShown = ::IsWindowVisible(::GetDlgItem(d.m_hWnd, kFileNewPerProjectCheck)) != FALSE;
            RECT r;
            ::GetWindowRect(list, &r);
            listHeight = r.bottom - r.top;
            ::SetFocus(list);
            if (c.pick) {
                const auto at = std::find(shown.begin(), shown.end(), c.pick);
                ASSERT_NE(at, shown.end());
                ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at - shown.begin()), 0);
            }
            DisplayKeyDown(c.key);
            DisplayKeyUp(c.key);
        }};
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(shown.size(), 4u);
        EXPECT_EQ(selected, u"Normal");
        // The folder fields are not part of the program: the panel stays hidden, the list is
        // sixteen lines of the display font high.
        EXPECT_FALSE(panelShown);
        EXPECT_EQ(listHeight, 16 * std::max(g_lineHeight, 8));
        if (c.result == IDOK) {
            EXPECT_EQ(dlg.m_templateName, c.name);
        }
        EXPECT_FALSE(dlg.m_perProjectFolders);
    }
}

}  // namespace

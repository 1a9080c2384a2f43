#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mfc/FileDialog.h"
#include "platform/user/CommDlg.h"
#include "tests/support/TempDir.h"

namespace {

// A folder seen through drive T: holding a.wav, c.wav and b.mid.
class FrameworkFileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TALVO_DRIVE_T", dir.path().c_str(), 1);
        for (const char* name : {"a.wav", "c.wav", "b.mid"}) {
            FILE* f = std::fopen(dir.file(name).c_str(), "wb");
            if (f) std::fclose(f);
        }
        CommonDialogClearScript();
    }
    void TearDown() override {
        CommonDialogClearScript();
        unsetenv("TALVO_DRIVE_T");
    }
    talvotest::TempDir dir;
};

const WCHAR kFilter[] = u"Wave files|*.wav|MIDI files|*.mid;*.midi||";

// Sees the dialog through its hook window and records what it was told.
class WatchingDialog : public CFileDialog {
public:
    using CFileDialog::CFileDialog;
    std::vector<std::string> seen;
    BOOL refuse = FALSE;
    bool attached = false;
    std::u16string folderWhileUp, okText;
    LRESULT pinged = 0;
    static const UINT kPing = WM_APP + 7;

protected:
    LRESULT OnPing(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam) + 1; }
    void OnInitDone() override {
        seen.push_back("init");
        attached = CWnd::FromHandlePermanent(m_hWnd) == this && GetParent() && GetParent()->GetDlgItem(cmb1);
        folderWhileUp = GetFolderPath().GetString();
        SetControlText(IDOK, u"&Export");
        HideControl(stc2);
        CString text;
        GetParent()->GetDlgItemText(IDOK, text);
        okText = text.GetString();
        pinged = ::SendMessageW(m_hWnd, kPing, 41, 0);  // the hook window's messages reach the map
    }
    void OnFolderChange() override { seen.push_back("folder"); }
    void OnTypeChange() override { seen.push_back("type"); }
    BOOL OnFileNameOK() override {
        seen.push_back(std::string("ok ") + CStringA(GetFileName()).GetString() + std::string(" ") +
                       CStringA(GetPathName()).GetString());
        return refuse;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(WatchingDialog, CFileDialog)
    ON_MESSAGE(WatchingDialog::kPing, &WatchingDialog::OnPing)
END_MESSAGE_MAP()

}  // namespace

TEST_F(FrameworkFileDialogTest, AConfirmedNameAndItsParts) {
    CFileDialog dlg(TRUE, u"wav", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kFilter);
    dlg.m_ofn.lpstrInitialDir = u"T:\\";
    CommonDialogScriptPath(CommonDialogKind::Open, u"c.wav");
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(std::u16string(dlg.GetPathName().GetString()), u"T:\\c.wav");
    EXPECT_EQ(std::u16string(dlg.GetFileName().GetString()), u"c.wav");
    EXPECT_EQ(std::u16string(dlg.GetFileExt().GetString()), u"wav");
    EXPECT_EQ(std::u16string(dlg.GetFileTitle().GetString()), u"c");
    EXPECT_EQ(std::u16string(dlg.GetFolderPath().GetString()), u"T:\\");
    EXPECT_EQ(dlg.m_ofn.nFilterIndex, 1u);
    POSITION pos = dlg.GetStartPosition();
    EXPECT_EQ(std::u16string(dlg.GetNextPathName(pos).GetString()), u"T:\\c.wav");
    EXPECT_EQ(pos, nullptr);

    // The save dialog adds the default extension; a cancel is IDCANCEL.
    CFileDialog save(FALSE, u"mid", u"take", OFN_HIDEREADONLY, kFilter);
    save.m_ofn.lpstrInitialDir = u"T:\\";
    CommonDialogScriptPath(CommonDialogKind::Save, u"take");
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(std::u16string(save.GetPathName().GetString()), u"T:\\take.mid");
    CommonDialogScriptCancel(CommonDialogKind::Save);
    EXPECT_EQ(save.DoModal(), IDCANCEL);
}

TEST_F(FrameworkFileDialogTest, SeveralNamesComeOneByOne) {
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, kFilter);
    dlg.m_ofn.lpstrInitialDir = u"T:\\";
    CommonDialogScriptPath(CommonDialogKind::Open, u"\"a.wav\" \"c.wav\"");
    ASSERT_EQ(dlg.DoModal(), IDOK);
    std::vector<std::u16string> paths;
    for (POSITION pos = dlg.GetStartPosition(); pos;) paths.push_back(dlg.GetNextPathName(pos).GetString());
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"T:\\a.wav", u"T:\\c.wav"}));
    EXPECT_EQ(std::u16string(dlg.GetPathName().GetString()), u"T:\\a.wav");

    // One name with multiple selection is a plain path.
    CommonDialogScriptPath(CommonDialogKind::Open, u"b.mid");
    dlg.m_ofn.nFilterIndex = 2;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    POSITION pos = dlg.GetStartPosition();
    EXPECT_EQ(std::u16string(dlg.GetNextPathName(pos).GetString()), u"T:\\b.mid");
    EXPECT_EQ(pos, nullptr);
}

TEST_F(FrameworkFileDialogTest, TheDerivedClassHandlesTheDialog) {
    WatchingDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kFilter);
    dlg.m_ofn.lpstrInitialDir = u"T:\\";
    CommonDialogScriptPath(CommonDialogKind::Open, u"a.wav");
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.attached);
    EXPECT_EQ(dlg.folderWhileUp, u"T:\\");
    EXPECT_EQ(dlg.okText, u"&Export");
    EXPECT_EQ(dlg.pinged, 42);
    EXPECT_EQ(dlg.seen, (std::vector<std::string>{"init", "folder", "ok a.wav T:\\a.wav"}));
    EXPECT_EQ(dlg.m_hWnd, nullptr);  // let go with the dialog

    // A refused name keeps the dialog open; the script then cancels it.
    dlg.refuse = TRUE;
    dlg.seen.clear();
    CommonDialogScriptPath(CommonDialogKind::Open, u"a.wav");
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.seen.back(), "ok a.wav T:\\a.wav");
}

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommDlg.h"
#include "platform/user/ShellNamespace.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Registry.h"
#include "platform/win/NativePath.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempDir.h"

namespace {

// A folder seen through drive T: holding a.wav, c.wav and b.mid.
class FrameworkFileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        cwd = std::filesystem::current_path(ec);
        if (ec) cwd = std::filesystem::temp_directory_path();  // an earlier test's folder, gone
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
        // A confirmed dialog moves the process into its folder, which goes with the test.
        std::error_code ec;
        std::filesystem::current_path(cwd, ec);
    }
    std::filesystem::path cwd;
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

namespace {

// What the program's file dialog shows while it is up: the order its object hears of the
// dialog, its owner, the places bar, the hook on the frame and the frame's smallest height.
class ShowingDialog : public CFileDialogEx {
public:
    using CFileDialogEx::CFileDialogEx;
    std::vector<std::string> seen;
    HWND owner = nullptr, frame = nullptr, hooked = nullptr;
    bool ownerVisible = true;
    RECT ownerRect{};
    std::u16string placeText, folderAfterPlace;
    LONG minHeight = 0;

protected:
    BOOL OnInitDialog() override {
        seen.push_back("initdialog");
        return CFileDialogEx::OnInitDialog();
    }
    void OnInitDone() override {
        seen.push_back("initdone");
        frame = ::GetParent(m_hWnd);
        owner = ::GetWindow(frame, GW_OWNER);
        ownerVisible = ::IsWindowVisible(owner) != 0;
        ::GetWindowRect(owner, &ownerRect);
        hooked = HookedFrame();
        WCHAR text[64] = {};
        ::GetDlgItemTextW(frame, 0x04A1, text, 64);
        placeText = text;
        ::SendMessageW(frame, WM_COMMAND, MAKEWPARAM(0x04A1, BN_CLICKED), 0);
        folderAfterPlace = GetFolderPath().GetString();
        MINMAXINFO info{};
        ::SendMessageW(frame, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        minHeight = info.ptMinTrackSize.y;
    }
};

}  // namespace

// The object hears WM_INITDIALOG before the dialog's "done"; the dialog is owned by a hidden
// window whose corner lies 230 and 180 pixels before the screen's centre, and which goes with it;
// the places bar leads to its folders; the frame is one caption taller at least under a
// non-standard appearance scheme, and the hook on it goes with the dialog.
TEST_F(FrameworkFileDialogTest, TheProgramsDialogHasItsOwnerPlacesAndHook) {
    talvotest::TempDir place;
    ShellDesktopPlaces places;
    places.home = TalvoWidePath(place.path());
    places.root.clear();
    ShellSetDesktopPlaces(places);
    const std::u16string placeName = TalvoWidePath(std::filesystem::path(place.path()).filename().string());
    LONG heights[2] = {};
    for (int scheme = 0; scheme < 2; ++scheme) {
        SCOPED_TRACE(scheme);
        HKEY key = nullptr;
        if (scheme == 1) {
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Appearance", 0, nullptr, 0, KEY_WRITE, nullptr,
                                      &key, nullptr),
                      ERROR_SUCCESS);
            const std::u16string value = u"High Contrast";
            RegSetValueExW(key, u"Current", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           DWORD((value.size() + 1) * sizeof(WCHAR)));
            RegCloseKey(key);
        }
        ShowingDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, kFilter);
        dlg.m_ofn.lpstrInitialDir = u"T:\\";
        CommonDialogScriptCancel(CommonDialogKind::Open);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.seen, (std::vector<std::string>{"initdialog", "initdone"}));
        ASSERT_NE(dlg.owner, nullptr);
        EXPECT_FALSE(dlg.ownerVisible);
        EXPECT_EQ(dlg.ownerRect.left, GetSystemMetrics(SM_CXSCREEN) / 2 - 230);
        EXPECT_EQ(dlg.ownerRect.top, GetSystemMetrics(SM_CYSCREEN) / 2 - 180);
        EXPECT_FALSE(::IsWindow(dlg.owner)) << "the hidden owner outlived the dialog";
        EXPECT_EQ(dlg.hooked, dlg.frame);
        EXPECT_EQ(CFileDialogEx::HookedFrame(), nullptr);
        EXPECT_EQ(dlg.placeText, placeName);
        EXPECT_EQ(dlg.folderAfterPlace, TalvoWidePath(place.path()));
        EXPECT_EQ(CFileDialogEx::IsNonStandardAppearance(), scheme == 1);
        heights[scheme] = dlg.minHeight;
    }
    EXPECT_EQ(heights[1], heights[0] + GetSystemMetrics(SM_CYCAPTION));
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Control Panel");
    ShellSetDesktopPlaces(ShellPlacesFromEnvironment());
}

namespace {

// A dialog that opens a second one while it is up, and sees what the hook is on meanwhile.
class NestingDialog : public CFileDialogEx {
public:
    using CFileDialogEx::CFileDialogEx;
    HWND hookedBefore = nullptr, hookedDuring = reinterpret_cast<HWND>(1), hookedAfter = reinterpret_cast<HWND>(1);
    bool nested = false;

protected:
    void OnInitDone() override {
        hookedBefore = HookedFrame();
        if (nested) {
            hookedDuring = HookedFrame();
            return;
        }
        NestingDialog second(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, kFilter);
        second.nested = true;
        second.m_ofn.lpstrInitialDir = u"T:\\";
        CommonDialogScriptCancel(CommonDialogKind::Open);
        second.DoModal();
        hookedDuring = second.hookedDuring;
        hookedAfter = HookedFrame();
    }
};

}  // namespace

// A second file dialog opened while one is up takes the hook away and holds none itself.
TEST_F(FrameworkFileDialogTest, ASecondDialogLeavesTheHookOnNeither) {
    NestingDialog first(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, kFilter);
    first.m_ofn.lpstrInitialDir = u"T:\\";
    CommonDialogScriptCancel(CommonDialogKind::Open);
    EXPECT_EQ(first.DoModal(), IDCANCEL);
    EXPECT_NE(first.hookedBefore, nullptr) << "the first dialog had no hook";
    EXPECT_EQ(first.hookedDuring, nullptr);
    EXPECT_EQ(first.hookedAfter, nullptr);
    EXPECT_EQ(CFileDialogEx::HookedFrame(), nullptr);
}


namespace {

// A document template with the filter strings a test gives it.
class FilterTemplate : public CSingleDocTemplate {
public:
    FilterTemplate(const char16_t* name, const char16_t* ext)
        : CSingleDocTemplate(0x7F09, RUNTIME_CLASS(CDocument), RUNTIME_CLASS(CFrameWnd), RUNTIME_CLASS(CView)),
          m_name(name), m_ext(ext) {}
    BOOL GetDocString(CString& s, DocStringIndex index) const override {
        if (index == filterName) s = m_name;
        else if (index == filterExt) s = m_ext;
        else return CSingleDocTemplate::GetDocString(s, index);
        return TRUE;
    }

private:
    CString m_name, m_ext;
};

// A document writing its text; it can be told to fail part-way through.
class TextDoc : public CDocument {
public:
    CString text = u"bytes of the document";
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) ar << text;
    }
};

// The filter's strings up to the list's double terminator.
std::vector<std::u16string> FilterStrings(const WCHAR* filter) {
    std::vector<std::u16string> out;
    for (const WCHAR* p = filter; p && *p; p += out.back().size() + 1) out.emplace_back(p);
    return out;
}

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

}  // namespace

// Save titles list every template with a filter, the first one defaulting; another title lists
// the given template only; an open dialog asked to open adds all files; '|' works as a separator.
TEST_F(FrameworkFileDialogTest, ThePromptsFilterComesFromTheDocumentTemplates) {
    {
        CWinApp app(u"Filters");
        app.AddDocTemplate(new FilterTemplate(u"Songs", u".song"));
        app.AddDocTemplate(new FilterTemplate(u"", u".none"));  // no name: no entry
        auto* lists = new FilterTemplate(u"Lists|Play", u".list");
        app.AddDocTemplate(lists);
        struct Case {
            UINT title;
            BOOL openDialog, open;
            CDocTemplate* given;
            std::vector<std::u16string> filter;
            DWORD index;
            std::u16string defExt, caption;
        } cases[] = {
            {61441, FALSE, FALSE, nullptr, {u"Songs", u"*.song", u"Lists", u"Play", u"*.list"}, 1, u"song", u"Save As"},
            {61444, FALSE, FALSE, lists, {u"Songs", u"*.song", u"Lists", u"Play", u"*.list"}, 1, u"song", u"Save Copy As"},
            {61443, TRUE, TRUE, lists, {u"Lists", u"Play", u"*.list", u"All Files (*.*)", u"*.*"}, 1, u"list", u""},
            {61443, TRUE, FALSE, nullptr, {}, 0, u"", u""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.title);
            CFileDialogEx dlg(c.openDialog);
            dlg.m_bHiddenOwner = FALSE;
            dlg.m_ofn.lpstrInitialDir = u"T:\\";
            CommonDialogClearLog();
            CommonDialogScriptPath(c.openDialog ? CommonDialogKind::Open : CommonDialogKind::Save, u"a.wav");
            CString name = u"start";
            ASSERT_TRUE(dlg.DoPromptFileName(name, c.title, 0, c.open, c.given, 77));
            EXPECT_EQ(std::u16string(name.GetString()), u"T:\\a.wav");
            EXPECT_EQ(FilterStrings(dlg.m_ofn.lpstrFilter), c.filter);
            if (c.index) {
                EXPECT_EQ(dlg.m_ofn.nFilterIndex, c.index);
            }
            EXPECT_EQ(std::u16string(dlg.m_ofn.lpstrDefExt ? dlg.m_ofn.lpstrDefExt : u""), c.defExt);
            EXPECT_EQ(dlg.m_ofn.Flags & 0x80802u, 0x80802u);
            EXPECT_EQ(dlg.m_nIDHelp, 77u);
            ASSERT_FALSE(CommonDialogLog().empty());
            if (!c.caption.empty()) {
                EXPECT_EQ(CommonDialogLog().back().title, c.caption);
            }
        }
    }
    // A first template without a filter sets no default extension, even with others behind it.
    CWinApp bare(u"Bare");
    bare.AddDocTemplate(new FilterTemplate(u"", u""));
    bare.AddDocTemplate(new FilterTemplate(u"Songs", u".song"));
    CFileDialogEx dlg(FALSE);
    CommonDialogScriptCancel(CommonDialogKind::Save);
    CString name;
    EXPECT_FALSE(dlg.DoPromptFileName(name, 61441, 0, FALSE, nullptr, 0));
    EXPECT_EQ(dlg.m_ofn.lpstrDefExt, nullptr);
    EXPECT_EQ(FilterStrings(dlg.m_ofn.lpstrFilter), (std::vector<std::u16string>{u"Songs", u"*.song"}));
}

// DoSave offers the title up to its first space with the extension; a save under a path needs no
// dialog and reports the saved name; a failed save over a file the user chose keeps that file,
// and one under a new name leaves nothing behind.
TEST_F(FrameworkFileDialogTest, DoSaveNamesSavesAndKeepsTheUsersFileOnAFailure) {
    CWinApp app(u"Saver");
    auto* songs = new FilterTemplate(u"Songs", u".song");
    app.AddDocTemplate(songs);
    TextDoc doc;
    doc.m_bAutoDelete = FALSE;
    songs->AddDocument(&doc);
    doc.SetTitle(u"My song #2");
    CFileDialogEx dlg(FALSE);
    dlg.m_bHiddenOwner = FALSE;
    EXPECT_FALSE(dlg.DoSave(nullptr, TRUE, 0)) << "no document";
    dlg.m_pDocument = &doc;
    CommonDialogScriptCancel(CommonDialogKind::Save);
    EXPECT_FALSE(dlg.DoSave(nullptr, TRUE, 0));
    EXPECT_EQ(std::u16string(dlg.m_ofn.lpstrFile), u"My.song");

    const std::u16string kept = TalvoWidePath(dir.file("kept.song"));
    ASSERT_TRUE(dlg.DoSave(kept.c_str(), FALSE, 0));
    EXPECT_EQ(std::u16string(dlg.GetPathName().GetString()), kept);
    EXPECT_TRUE(doc.GetPathName().IsEmpty()) << "a copy does not rename the document";
    const std::string before = ReadBytes(dir.file("kept.song"));
    ASSERT_FALSE(before.empty());

    for (const char* name : {"kept.song", "new.song"}) {
        SCOPED_TRACE(name);
        doc.text = CString(std::u16string(20000, u'z').c_str());
        dlg.m_ofn.lpstrInitialDir = u"T:\\";
        CommonDialogScriptPath(CommonDialogKind::Save, TalvoWidePath(name));
        talvotest::SetWriteFaultForNewFiles(100);
        EXPECT_FALSE(dlg.DoSave(nullptr, TRUE, 0));
        talvotest::ClearFaultForNewFiles();
    }
    EXPECT_EQ(ReadBytes(dir.file("kept.song")), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.song")));

    doc.text = u"saved";
    CommonDialogScriptPath(CommonDialogKind::Save, u"new.song");
    ASSERT_TRUE(dlg.DoSave(nullptr, TRUE, 0));
    EXPECT_EQ(std::u16string(doc.GetPathName().GetString()), u"T:\\new.song");
    EXPECT_EQ(std::u16string(dlg.GetPathName().GetString()), u"T:\\new.song");
    EXPECT_TRUE(std::filesystem::exists(dir.file("new.song")));
    songs->RemoveDocument(&doc);
}

namespace {

// Hears the name combo box's notices through the hook on the frame.
class ComboNoticeDialog : public CFileDialogEx {
public:
    using CFileDialogEx::CFileDialogEx;
    int changes = 0;
    std::vector<int> heard;

protected:
    void OnFileNameChange() override { ++changes; }
    void OnInitDone() override {
        for (UINT code : {0U - 806U, 0U - 807U, 0U - 805U}) {
            for (UINT_PTR id : {UINT_PTR(1148), UINT_PTR(1152)}) {
                const int before = changes;
                NMHDR nm{nullptr, id, code};
                ::SendMessageW(::GetParent(m_hWnd), WM_NOTIFY, id, reinterpret_cast<LPARAM>(&nm));
                heard.push_back(changes - before);
            }
        }
    }
};

}  // namespace

// An ended edit or a text asked for by the name combo box (1148) is a name change; other
// notices and other controls are not.
TEST_F(FrameworkFileDialogTest, TheNameComboBoxsNoticesReachTheNameChange) {
    ComboNoticeDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, kFilter);
    dlg.m_ofn.lpstrInitialDir = u"T:\\";
    CommonDialogScriptCancel(CommonDialogKind::Open);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.heard, (std::vector<int>{1, 0, 1, 0, 0, 0}));
}

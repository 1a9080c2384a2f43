// The new-project dialog as a user works it in the headless display: what the list offers for a
// template folder, the default entry chosen at opening, the entry the dialog hands back on OK
// (nothing on Cancel); the folder panel hidden without per-project audio, and with it the linked
// fields following the typed name, OK making both folders, and refused values keeping it open.
#include "app/FileNewDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/StartupTrace.h"
#include "platform/mfc/Controls.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/WindowMessages.h"
#include "platform/mfc/WinApp.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "tests/support/ModalScript.h"
#include "tests/support/TempDir.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/BaseApp.h"
#include "tests/support/MessageBoxScript.h"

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

TEST_F(FileNewDlgTest, TheListHoldsEachTemplateOnceThenThePlayListTheMacroAndTheDefault) {
    const std::vector<CString> entries = NewProjectEntries(DialogWide(folder.path()).c_str());
    ASSERT_EQ(entries.size(), 5u);
    // The files come in the folder's order; the two fixed entries end the list.
    EXPECT_EQ(std::set<std::u16string>({entries[0].GetString(), entries[1].GetString()}),
              std::set<std::u16string>({u"Band", u"Solo"}));
    EXPECT_EQ(entries[2], u"Play List");
    EXPECT_EQ(entries[3], u"Macro");
    EXPECT_EQ(entries[4], u"Normal");
    // A file of the default's name is the default entry, listed once.
    std::ofstream(folder.file("Normal.tvt")) << "x";
    const std::vector<CString> withNormal = NewProjectEntries(DialogWide(folder.path()).c_str());
    EXPECT_EQ(std::count(withNormal.begin(), withNormal.end(), CString(u"Normal")), 1);
    EXPECT_EQ(withNormal.back(), u"Macro");
    // A folder that is not there: only the three fixed entries.
    const std::vector<CString> none = NewProjectEntries(DialogWide(folder.file("missing")).c_str());
    ASSERT_EQ(none.size(), 3u);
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
        EXPECT_EQ(shown.size(), 5u);
        EXPECT_EQ(selected, u"Normal");
        // Without the program's per-project audio the panel stays hidden, the list is sixteen
        // lines of the display font high.
        EXPECT_FALSE(panelShown);
        EXPECT_EQ(listHeight, 16 * std::max(g_lineHeight, 8));
        if (c.result == IDOK) {
            EXPECT_EQ(dlg.m_templateName, c.name);
        }
        EXPECT_FALSE(dlg.m_ownFolders);
    }
}

std::u16string TextOf(HWND dialog, int id) {
    WCHAR buffer[1024] = {};
    GetWindowTextW(GetDlgItem(dialog, id), buffer, 1024);
    return buffer;
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// The control handles the input itself (the display's input queue would wait for the dialog's loop).
void Press(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Types the text into the emptied field, one character at a time.
void Type(HWND dialog, int id, const std::u16string& text) {
    HWND edit = GetDlgItem(dialog, id);
    SetFocus(edit);
    SetWindowTextW(edit, u"");
    for (char16_t c : text) SendMessageW(edit, WM_CHAR, c, 1);
}

// Moves the list's selection to the entry with the arrow keys, as the user does.
void Pick(HWND dialog, const std::u16string& entry) {
    HWND list = GetDlgItem(dialog, kFileNewList);
    const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    int at = -1;
    for (int i = 0; i < n && at < 0; ++i) {
        std::u16string text(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, u'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        if (std::u16string(text.c_str()) == entry) at = i;
    }
    ASSERT_GE(at, 0) << Utf16ToUtf8(entry);
    SetFocus(list);
    SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
    for (int i = 0; i < at; ++i) SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    ASSERT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), at);
}

// The dialog inside the program, whose projects folder is a temporary one.
class FileNewPanelTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        std::filesystem::create_directories(projects);
        std::filesystem::create_directories(templates);
        std::ofstream(templates + "/Band.tvt") << "x";
        {
            CAppRegKey paths(u"UserPaths", TRUE);
            paths.WriteString(u"WrkFolder", TalvoWidePath(projects).c_str());
        }
        app = std::make_unique<CFenwirthApp>(nullptr, &trace, nullptr, services);
        app->InitUserPaths();
        base = TalvoWidePath(projects);
    }
    void TearDown() override {
        app.reset();
        FrameworkTest::TearDown();
    }
    // The new command's question, answered by the script's steps.
    HRESULT Choose(talvotest::ModalScript& script, NewProjectChoice* choice) {
        CNewProjectDialogNeighbours dialogs(GetAbsentNeighbours());
        return script.Run([&] { return dialogs.ChooseNewProject(TalvoWidePath(templates).c_str(), choice); });
    }
    static HWND Dialog() { return GetActiveWindow(); }

    uitest::ResourceLibrary resources;
    talvotest::TempDir dir;
    const std::string projects = dir.file("projects"), templates = dir.file("templates");
    std::u16string base;
    CStartupTrace trace;
    ProjectServices services;
    std::unique_ptr<CFenwirthApp> app;
};

TEST_F(FileNewPanelTest, ThePanelPresetsTheProjectsFolderAndFollowsTheNameAndTheEntry) {
    struct Seen {
        bool shown = false, ticked = false, checkEnabled = false, nameEnabled = false, browseEnabled = false;
        std::u16string name, folder, audio;
    };
    auto see = [](HWND d) {
        Seen s;
        s.shown = IsWindowVisible(GetDlgItem(d, kUnpackOwnFoldersCheck)) != FALSE;
        s.ticked = SendMessageW(GetDlgItem(d, kUnpackOwnFoldersCheck), BM_GETCHECK, 0, 0) == BST_CHECKED;
        s.checkEnabled = Enabled(d, kUnpackOwnFoldersCheck);
        s.nameEnabled = Enabled(d, kUnpackNameEdit) && Enabled(d, kUnpackFolderEdit) && Enabled(d, kUnpackAudioFolderEdit);
        s.browseEnabled = Enabled(d, kUnpackFolderBrowse) && Enabled(d, kUnpackAudioFolderBrowse);
        s.name = TextOf(d, kUnpackNameEdit);
        s.folder = TextOf(d, kUnpackFolderEdit);
        s.audio = TextOf(d, kUnpackAudioFolderEdit);
        return s;
    };
    Seen opened, named, playList, band, unticked;
    talvotest::ModalScript script;
    script.steps = {[&] {
        HWND d = Dialog();
        opened = see(d);
        Type(d, kUnpackNameEdit, u"Song");
        named = see(d);
        // The play-list entry makes no project of a template: panel and box off, texts kept.
        Pick(d, u"Play List");
        playList = see(d);
        Pick(d, u"Band");
        band = see(d);
        Press(d, kUnpackOwnFoldersCheck);
        unticked = see(d);
        Press(d, IDCANCEL);
    }};
    NewProjectChoice choice;
    EXPECT_EQ(Choose(script, &choice), S_FALSE);
    EXPECT_TRUE(opened.shown);
    EXPECT_TRUE(opened.ticked);
    EXPECT_TRUE(opened.checkEnabled && opened.nameEnabled && opened.browseEnabled);
    EXPECT_EQ(opened.name, u"");
    EXPECT_EQ(opened.folder, base);
    EXPECT_EQ(opened.audio, base + u"/Audio");
    EXPECT_EQ(named.folder, base + u"/Song");
    EXPECT_EQ(named.audio, base + u"/Song/Audio");
    EXPECT_FALSE(playList.checkEnabled || playList.nameEnabled || playList.browseEnabled);
    EXPECT_TRUE(playList.ticked);
    EXPECT_EQ(playList.folder, base + u"/Song");
    EXPECT_TRUE(band.checkEnabled && band.nameEnabled && band.browseEnabled);
    EXPECT_TRUE(unticked.checkEnabled);
    EXPECT_FALSE(unticked.ticked || unticked.nameEnabled || unticked.browseEnabled);
    // Cancel makes nothing.
    EXPECT_TRUE(std::filesystem::is_empty(projects));

    // While a play list plays, per-project audio is off: the panel is hidden and the choice off.
    app->SetPlayListActive(TRUE);
    Seen off;
    talvotest::ModalScript hidden;
    hidden.steps = {[&] {
        off = see(Dialog());
        Press(Dialog(), IDOK);
    }};
    EXPECT_EQ(Choose(hidden, &choice), S_OK);
    app->SetPlayListActive(FALSE);
    EXPECT_FALSE(off.shown || off.nameEnabled);
    EXPECT_EQ(choice.name, u"Normal");
    EXPECT_FALSE(choice.perProjectFolder);
    EXPECT_TRUE(choice.projectFolder.empty());
    EXPECT_TRUE(std::filesystem::is_empty(projects));
}

// OK with the panel on makes both folders and hands them back with the project's file; with it
// off (the box unticked, or an entry that is no template) nothing is made nor asked of the fields.
TEST_F(FileNewPanelTest, OkMakesBothFoldersAndTheChoiceCarriesThem) {
    struct Case {
        const char16_t* entry;  // null: the default entry
        const char16_t* name;   // null: none typed
        const char16_t* audio;  // below the projects folder; null: the preset
        bool untick, doubleClick;
        const char16_t* folderMade;  // below the projects folder; null: none
        const char16_t* audioMade;
    } cases[] = {
        {nullptr, u"Song", nullptr, false, false, u"/Song", u"/Song/Audio"},
        {u"Band", u"Live", u"/Takes/Live", false, true, u"/Live", u"/Takes/Live"},
        {nullptr, nullptr, nullptr, true, false, nullptr, nullptr},
        {u"Play List", nullptr, nullptr, false, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const char* what = c.name ? "named" : c.untick ? "unticked" : "play list";
        std::filesystem::remove_all(projects);
        std::filesystem::create_directories(projects);
        talvotest::ModalScript script;
        script.steps = {[&] {
            HWND d = Dialog();
            if (c.name) Type(d, kUnpackNameEdit, c.name);
            if (c.audio) Type(d, kUnpackAudioFolderEdit, base + c.audio);
            if (c.untick) Press(d, kUnpackOwnFoldersCheck);
            if (c.entry) Pick(d, c.entry);
            if (!c.doubleClick) {
                Press(d, IDOK);
                return;
            }
            HWND list = GetDlgItem(d, kFileNewList);
            RECT item{};
            SendMessageW(list, LB_GETITEMRECT, SendMessageW(list, LB_GETCURSEL, 0, 0), reinterpret_cast<LPARAM>(&item));
            const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
            SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            SendMessageW(list, WM_LBUTTONUP, 0, at);
        }};
        NewProjectChoice choice;
        ASSERT_EQ(Choose(script, &choice), S_OK) << what;
        EXPECT_TRUE(MessageBoxLog().empty()) << what;
        EXPECT_EQ(choice.name, c.entry ? c.entry : u"Normal") << what;
        if (!c.folderMade) {
            EXPECT_TRUE(std::filesystem::is_empty(projects)) << what;
            EXPECT_TRUE(choice.projectFolder.empty() && choice.audioFolder.empty() && choice.projectPath.empty()) << what;
            EXPECT_EQ(choice.perProjectFolder, c.untick ? FALSE : TRUE) << what;
            continue;
        }
        EXPECT_TRUE(choice.perProjectFolder) << what;
        EXPECT_EQ(choice.projectFolder, base + c.folderMade) << what;
        EXPECT_EQ(choice.audioFolder, base + c.audioMade) << what;
        EXPECT_EQ(choice.projectPath, base + c.folderMade + c.folderMade + u".tvp") << what;
        EXPECT_TRUE(std::filesystem::is_directory(projects + Utf16ToUtf8(c.folderMade))) << what;
        EXPECT_TRUE(std::filesystem::is_directory(projects + Utf16ToUtf8(c.audioMade))) << what;
        // The projects folder remembers where the project went.
        EXPECT_EQ(app->GetUserPathCurrent(kWrkFolder), CString(base.c_str())) << what;
    }
}

// Values the fields refuse keep the dialog open with a message, and make no folder.
TEST_F(FileNewPanelTest, RefusedValuesKeepTheDialogOpen) {
    std::ofstream(dir.file("blocker")) << "x";
    std::filesystem::create_directories(projects + "/Old");
    std::ofstream(projects + "/Old/Old.tvp") << "x";
    struct Step {
        const char16_t* name;
        std::u16string folder;  // empty: as the name left it
        const char* message;
    };
    const std::vector<Step> refused = {
        {u"", {}, "name for the project"},
        {u"What?", {}, "project name"},
        {u"a/b", {}, "project name"},
        {u"Old", {}, "already exists"},
        {u"Song", TalvoWidePath(projects) + u"/Wh?t", "folder without"},
        {u"Song", TalvoWidePath(dir.file("blocker")) + u"/Song", "could not be created"},
    };
    HWND first = nullptr;
    std::vector<bool> stillOpen;
    std::vector<std::string> messages;
    talvotest::ModalScript script;
    for (const Step& step : refused) {
        script.steps.push_back([&, step] {
            if (!first) first = Dialog();
            stillOpen.push_back(IsWindow(first) && Dialog() == first);
            Type(first, kUnpackNameEdit, step.name);
            if (!step.folder.empty()) Type(first, kUnpackFolderEdit, step.folder);
            MessageBoxClearLog();
            Press(first, IDOK);
            messages.push_back(MessageBoxLog().empty() ? std::string() : Utf16ToUtf8(MessageBoxLog().back().text));
        });
    }
    script.steps.push_back([&] {
        stillOpen.push_back(IsWindow(first) && Dialog() == first);
        // The folders typed back below the projects folder.
        Type(first, kUnpackNameEdit, u"Fine");
        Type(first, kUnpackFolderEdit, base + u"/Fine");
        Type(first, kUnpackAudioFolderEdit, base + u"/Fine/Audio");
        Press(first, IDOK);
    });
    NewProjectChoice choice;
    ASSERT_EQ(Choose(script, &choice), S_OK);
    ASSERT_EQ(stillOpen.size(), refused.size() + 1);
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_TRUE(stillOpen[i + 1]) << i;
        EXPECT_NE(messages[i].find(refused[i].message), std::string::npos) << i << ": " << messages[i];
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("blocker/Song")));
    EXPECT_FALSE(std::filesystem::exists(projects + "/Song"));
    EXPECT_EQ(choice.projectPath, base + u"/Fine/Fine.tvp");
    EXPECT_TRUE(std::filesystem::is_directory(projects + "/Fine/Audio"));
}

}  // namespace

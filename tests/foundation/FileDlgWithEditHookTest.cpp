/*
 * Drives a real file dialog through its own message loop to check that the typed name and the
 * selected file type keep each other in step. DoModal blocks, so each test queues its steps
 * beforehand, and the owner window runs one whenever the dialog goes idle. Input queued by one
 * step is handled before the next, which is why results are noted at the start of the following
 * step. The last step has to close the dialog, or DoModal would not return.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "foundation/FileDlgWithEditHook.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/TempDir.h"

namespace {

// One step each time the dialog's loop goes idle (WM_ENTERIDLE to its owner).
std::vector<std::function<void()>> g_steps;
size_t g_step = 0;
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The counter moves on before the step runs, so a further idle message sent during a step gets
    // the next one and not the same one again.
    if (message == WM_ENTERIDLE && g_step < g_steps.size()) g_steps[g_step++]();
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The export dialog's shape: two wave types, then two compressed ones.
class ExportDialog : public CFileDlgWithEditHook {
public:
    explicit ExportDialog(CWnd* owner)
        : CFileDlgWithEditHook(FALSE, nullptr, nullptr, OFN_HIDEREADONLY,
                               u"Wave 16-bit|*.wav|Wave 24-bit|*.wav|Windows Media|*.wma|MPEG layer 3|*.mp3||", owner) {
        // One entry for each type in the filter text, in the same order. The mix of "wav" and
        // ".wav" shows that the leading dot is optional.
        for (const WCHAR* e : {u".wav", u"wav", u"wma", u".mp3"}) AddFilterExtension(e, GetFilterExtensionCount(), 0xFFFFFFFF);
    }
    // The object's own window is a child of the dialog, so the list and the name box have to be
    // looked up on its parent.
    HWND Dialog() const { return ::GetParent(m_hWnd); }
    HWND Types() const { return ::GetDlgItem(Dialog(), cmb1); }
    HWND Box() const { return ::GetDlgItem(Dialog(), edt1); }
    LRESULT Selected() const { return ::SendMessageW(Types(), CB_GETCURSEL, 0, 0); }
    std::u16string BoxText() const {
        WCHAR text[MAX_PATH] = {};
        ::GetWindowTextW(Box(), text, MAX_PATH);
        return text;
    }
    // As a user picks a type from the list.
    void Pick(int index) {
        ::SendMessageW(Types(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        ::SendMessageW(Dialog(), WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Types()));
    }
    std::u16string atOk;

protected:
    // The base class runs first, so the text noted here already has whatever it did to the name.
    BOOL OnFileNameOK() override {
        BOOL refused = CFileDlgWithEditHook::OnFileNameOK();
        atOk = BoxText();
        return refused;
    }
};

// Characters go in as keyboard input, so they reach whichever window has the focus when the
// dialog's loop handles them.
void Type(const std::u16string& text) {
    for (char16_t c : text) DisplayChar(c);
}

class FileDlgWithEditHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes drive T: the temporary directory, so the paths in these tests stay the same
        // wherever it lies.
        setenv("TALVO_DRIVE_T", dir.path().c_str(), 1);
        CommonDialogClearScript();
        DisplayResetInput();
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"Talvo.Test.ExportOwner";
        RegisterClassExW(&wc);
        owner = CreateWindowExW(0, wc.lpszClassName, u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 800, 600, nullptr,
                                nullptr, nullptr, nullptr);
        g_steps.clear();
        g_step = 0;
    }
    void TearDown() override {
        // The steps hold references to locals of a test that has ended. They are dropped before
        // the window goes, so that no late message can run one.
        g_steps.clear();
        DestroyWindow(owner);
        DisplayResetInput();
        CommonDialogClearScript();
        unsetenv("TALVO_DRIVE_T");
    }
    talvotest::TempDir dir;
    HWND owner = nullptr;
};

}  // namespace

TEST(FileDlgWithEditHook, EntriesGoWhereTheyAreAsked) {
    CFileDlgWithEditHook dlg(FALSE, nullptr, nullptr, 0, u"A|*.a|B|*.b|C|*.c||", nullptr);
    // The list is still empty, so 0 is the one position allowed.
    EXPECT_FALSE(dlg.AddFilterExtension(u"a", 1, 0));  // past the end
    EXPECT_TRUE(dlg.AddFilterExtension(u"a", 0, 10));
    EXPECT_TRUE(dlg.AddFilterExtension(u".c", 1, 30));
    // Inserting at 1 pushes ".c" up to 2. An empty extension gets no dot added.
    EXPECT_TRUE(dlg.AddFilterExtension(u"", 1, 20));  // in between; empty stays empty
    std::vector<std::pair<std::u16string, DWORD>> got;
    for (int i = 0; i < dlg.GetFilterExtensionCount(); ++i)
        got.emplace_back(dlg.GetFilterExtension(i).extension.GetString(), dlg.GetFilterExtension(i).data);
    EXPECT_EQ(got, (std::vector<std::pair<std::u16string, DWORD>>{{u".a", 10}, {u"", 20}, {u".c", 30}}));
    EXPECT_EQ(dlg.SelectFilter(1), -1);  // no dialog up
}

TEST_F(FileDlgWithEditHookTest, TheTypeFollowsWhatIsTyped) {
    ExportDialog dlg(CWnd::FromHandle(owner));
    struct Seen {
        std::u16string box;
        LRESULT selected;
        DWORD filterIndex;
    };
    std::vector<Seen> seen;
    // The list's selection counts from 0 and nFilterIndex from 1, so the same type shows as 1 in
    // one and 2 in the other.
    auto note = [&] { seen.push_back({dlg.BoxText(), dlg.Selected(), dlg.m_ofn.nFilterIndex}); };
    // Clears the box and takes the focus first, so that the typed characters make up the whole
    // name.
    auto retype = [&](const std::u16string& text) {
        ::SetWindowTextW(dlg.Box(), u"");
        ::SetFocus(dlg.Box());
        Type(text);
    };
    g_steps = {
        [&] {
            EXPECT_EQ(dlg.SelectFilter(1), 1);  // the second wave type
            retype(u"take.wav");
        },
        [&] {
            // Both wave types match ".wav". The selected one is kept if it matches, so a choice of
            // 24-bit is not lost by typing.
            note();  // 0: the second wave type stays
            retype(u"take.mp3");
        },
        [&] {
            note();  // 1: the fourth type
            retype(u"notes.txt");
        },
        [&] {
            note();  // 2: nothing changes
            retype(u"LOUD.WMA");
        },
        [&] {
            note();  // 3: case does not matter
            retype(u"mix.wav");
        },
        [&] {
            // Coming from the third type, the current one does not match, so the search takes the
            // first match, index 0.
            note();  // 4: the first of the two wave types
            retype(u"song.mp3x");
            // The first key puts the caret before the final "x" and the second removes it. The
            // type must follow this edit too, although no character arrives.
            for (UINT vk : {VK_LEFT, VK_DELETE}) {  // keys the box handles without a character
                DisplayKeyDown(vk);
                DisplayKeyUp(vk);
            }
        },
        [&] {
            note();  // 5: "song.mp3" after the delete key
            ::SendMessageW(dlg.Dialog(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        },
    };
    // Interactive mode keeps the dialog up and lets the steps work it.
    CommonDialogScriptInteractive(CommonDialogKind::Save);
    dlg.m_ofn.lpstrInitialDir = u"T:\\";
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Stops the test here if a step did not run, since the lines below index up to 5.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].box, u"take.wav");
    EXPECT_EQ(seen[0].selected, 1);
    EXPECT_EQ(seen[0].filterIndex, 2u);
    EXPECT_EQ(seen[1].box, u"take.mp3");  // the name is left as typed
    EXPECT_EQ(seen[1].selected, 3);
    EXPECT_EQ(seen[1].filterIndex, 4u);
    // "notes.txt" belongs to no type, so the selection stays on the fourth.
    EXPECT_EQ(seen[2].selected, 3);
    EXPECT_EQ(seen[2].filterIndex, 4u);
    EXPECT_EQ(seen[3].selected, 2);
    EXPECT_EQ(seen[4].selected, 0);
    EXPECT_EQ(seen[4].filterIndex, 1u);
    EXPECT_EQ(seen[5].box, u"song.mp3");
    EXPECT_EQ(seen[5].selected, 3);
}

TEST_F(FileDlgWithEditHookTest, TheNameFollowsThePickedType) {
    ExportDialog dlg(CWnd::FromHandle(owner));
    std::vector<std::u16string> boxes;
    RECT frame{}, area{};
    g_steps = {
        [&] {
            ::GetWindowRect(dlg.Dialog(), &frame);
            ::GetWindowRect(owner, &area);
            ::SetWindowTextW(dlg.Box(), u"song.wav");
            // Picking a type replaces the name's extension: "song.wav" becomes "song.wma".
            dlg.Pick(2);
        },
        [&] {
            boxes.push_back(dlg.BoxText());
            ::SetWindowTextW(dlg.Box(), u"");
            // With an empty box there is no name to change, so the type's pattern, "*.mp3", is put
            // in.
            dlg.Pick(3);
        },
        [&] {
            boxes.push_back(dlg.BoxText());
            ::SetWindowTextW(dlg.Box(), u"");
            dlg.Pick(2);
        },
        [&] {
            boxes.push_back(dlg.BoxText());
            EXPECT_EQ(dlg.m_ofn.nFilterIndex, 3u);
            // a name typed without an extension is confirmed with the chosen type's
            ::SetWindowTextW(dlg.Box(), u"");
            ::SetFocus(dlg.Box());
            // The third type is still selected from the step before, so "final" must be confirmed
            // as "final.wma".
            Type(u"final");
            DisplayKeyDown(VK_RETURN);
            DisplayKeyUp(VK_RETURN);
        },
    };
    CommonDialogScriptInteractive(CommonDialogKind::Save);
    dlg.m_ofn.lpstrInitialDir = u"T:\\";
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(boxes, (std::vector<std::u16string>{u"song.wma", u"*.mp3", u"*.wma"}));
    // The extension is in the box by the time the name is checked, not just added to the result
    // later.
    EXPECT_EQ(dlg.atOk, u"final.wma");
    // Centred over its owner.
    EXPECT_LE(std::abs((frame.left + frame.right) - (area.left + area.right)), 1);
    // Compares sums of opposite edges, which are twice the centre, so a difference of 1 allows for
    // half a pixel of rounding.
    EXPECT_LE(std::abs((frame.top + frame.bottom) - (area.top + area.bottom)), 1);
    EXPECT_EQ(std::u16string(dlg.GetPathName().GetString()), u"T:\\final.wma");  // and the caller gets it
    EXPECT_EQ(std::u16string(dlg.GetFileExt().GetString()), u"wma");
    EXPECT_EQ(dlg.m_ofn.nFilterIndex, 3u);
}

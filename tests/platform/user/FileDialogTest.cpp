/*
 * Runs the open and save file dialogs on a small temporary folder and checks the returned path,
 * the fields written back, the error code and the notifications a hook receives. A request is
 * prepared in the fixture's ofn, an answer is scripted, and the call then blocks until the dialog
 * has ended. The answer is a typed path, a cancel, or an interactive run in which the test itself
 * sends clicks, keys and messages. Code that must act while the dialog stands runs from the hook
 * procedure, through onInit, or from the owner window's idle messages. The hook finds the running
 * test through a static pointer, and the logs of dialogs and message boxes show afterwards what
 * was put up.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/user/CommDlg.h"
#include "platform/user/CommonDialogInternal.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/InFrontOfHeadless.h"
#include "tests/support/TestDisplay.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"
#include "tests/support/TempDir.h"

namespace {

// A folder seen through drive T: (so the dialog works on backslash paths with a drive letter):
// a.wav, c.wav, b.mid and the folder sub holding d.mid.
class FileDialogTest : public ::testing::Test {
protected:
    // Also called again by a test that runs several dialogs, so it must stand being repeated: the
    // files are just truncated, and mkdir's failure on the existing folder is ignored. It resets
    // the request, the buffer, the scripts and the logs, but not notes, atFileOk, onInit or
    // refuse.
    void SetUp() override {
        setenv("TALVO_DRIVE_T", dir.path().c_str(), 1);
        for (const char* name : {"a.wav", "c.wav", "b.mid"}) Touch(dir.file(name));
        mkdir(dir.file("sub").c_str(), 0755);
        Touch(dir.file("sub/d.mid"));
        CommonDialogClearScript();
        CommonDialogClearLog();
        MessageBoxClearScript();
        MessageBoxClearLog();
        file[0] = 0;
        ofn = {};
        ofn.lStructSize = sizeof ofn;
        // Pairs of a description and its patterns, each ended by a NUL; the literal's own
        // terminator supplies the second NUL that ends the list. nFilterIndex counts the pairs
        // from 1, so 2 means the MIDI files.
        ofn.lpstrFilter = u"Wave files\0*.wav\0MIDI files\0*.mid;*.midi\0All files\0*.*\0";
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrInitialDir = u"T:\\";
        ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        s_test = this;
    }
    void TearDown() override {
        unsetenv("TALVO_DRIVE_T");
        CommonDialogClearScript();
        MessageBoxClearScript();
        s_test = nullptr;
    }
    static void Touch(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) std::fclose(f);
    }
    // The strings of a double-NUL list.
    static std::vector<std::u16string> List(const WCHAR* p) {
        std::vector<std::u16string> items;
        while (*p) {
            items.emplace_back(p);
            p += items.back().size() + 1;
        }
        return items;
    }
    // Adds the hook to the current request. SetUp builds ofn afresh, so this has to come after it.
    void Hook() {
        ofn.Flags |= OFN_ENABLEHOOK;
        ofn.lpfnHook = HookProc;
    }
    // Puts a CDM_ question to the dialog, which is the parent of the window the hook is given. An
    // answer of zero or less comes back as a marker instead of text, "<0>" for 0 and "</>" for -1,
    // so that a failed question shows up in the comparison.
    static std::u16string Ask(HWND hook, UINT message) {
        WCHAR buffer[MAX_PATH] = {};
        LRESULT n = SendMessageW(GetParent(hook), message, MAX_PATH, reinterpret_cast<LPARAM>(buffer));
        return n > 0 ? std::u16string(buffer) : u"<" + std::u16string(1, static_cast<char16_t>(u'0' + n)) + u">";
    }
    // Records the notifications in the order they come and lets the test step in at two of them:
    // at CDN_INITDONE through onInit, and at CDN_FILEOK by refusing the name.
    static UINT_PTR CALLBACK HookProc(HWND hook, UINT message, WPARAM, LPARAM lParam) {
        FileDialogTest* t = s_test;
        if (message == WM_INITDIALOG) {
            t->hookInitParam = lParam;
            return TRUE;
        }
        if (message != WM_NOTIFY) return FALSE;
        auto* n = reinterpret_cast<OFNOTIFYW*>(lParam);
        t->notes.push_back(n->hdr.code);
        if (n->hdr.code == CDN_INITDONE && t->onInit) t->onInit(hook);
        if (n->hdr.code == CDN_FILEOK) {
            // Asked now because the dialog is still there to answer; the last entry shows that the
            // caller's buffer is already filled when the hook is asked to agree.
            t->atFileOk = {Ask(hook, CDM_GETFILEPATH), Ask(hook, CDM_GETFOLDERPATH), Ask(hook, CDM_GETSPEC),
                           n->lpOFN->lpstrFile};
            if (t->refuse) {
                // A dialog procedure's own return value just says that it handled the message. The
                // refusal is the nonzero DWLP_MSGRESULT, which counts together with the TRUE
                // returned below.
                SetWindowLongPtrW(hook, DWLP_MSGRESULT, 1);
                return TRUE;
            }
        }
        return FALSE;
    }

    // Set from SetUp to TearDown, as a plain callback can't capture the fixture.
    static FileDialogTest* s_test;
    talvotest::TempDir dir;
    WCHAR file[MAX_PATH];
    // Its lpstrFile points into file above, so a copy of the request still writes to the same
    // buffer.
    OPENFILENAMEW ofn;
    std::vector<UINT> notes;
    std::vector<std::u16string> atFileOk;
    // Runs inside the dialog call, so what it captures by reference must outlive that call; an
    // empty function is skipped.
    std::function<void(HWND)> onInit;
    LPARAM hookInitParam = 0;
    bool refuse = false;
};
FileDialogTest* FileDialogTest::s_test = nullptr;

}  // namespace

// Spoils a fresh copy of the good request for each case, so that one bad field at a time accounts
// for the error code.
TEST_F(FileDialogTest, BadRequestsFailWithTheirCode) {
    struct Case {
        const char* what;
        std::function<void(OPENFILENAMEW&)> spoil;
        DWORD error;
    };
    const Case cases[] = {
        {"structure size", [](OPENFILENAMEW& o) { o.lStructSize = 12; }, CDERR_STRUCTSIZE},
        {"no buffer", [](OPENFILENAMEW& o) { o.lpstrFile = nullptr; }, CDERR_INITIALIZATION},
        {"no buffer size", [](OPENFILENAMEW& o) { o.nMaxFile = 0; }, CDERR_INITIALIZATION},
        {"hook flag, no hook", [](OPENFILENAMEW& o) { o.Flags |= OFN_ENABLEHOOK; }, CDERR_NOHOOK},
        {"template flag, no name", [](OPENFILENAMEW& o) { o.Flags |= OFN_ENABLETEMPLATE; }, CDERR_NOTEMPLATE},
    };
    for (const auto& c : cases) {
        OPENFILENAMEW o = ofn;
        c.spoil(o);
        EXPECT_FALSE(GetOpenFileNameW(&o)) << c.what;
        EXPECT_EQ(CommDlgExtendedError(), c.error) << c.what;
    }
    // The spoiled requests were turned down before any dialog was started, so the log has no entry
    // of them.
    EXPECT_TRUE(CommonDialogLog().empty());
    // Headless with nobody to answer: cancelled, which is no error.
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    auto log = CommonDialogLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, CommonDialogKind::Save);
    EXPECT_EQ(log[0].title, u"Save As");
    EXPECT_EQ(log[0].folder, u"T:\\");
}

TEST_F(FileDialogTest, ScriptedNameGoesThroughTheHook) {
    Hook();
    ofn.lpstrTitle = u"Import Audio";
    ofn.nFilterIndex = 2;
    CommonDialogScriptPath(CommonDialogKind::Open, u"sub\\d.mid");
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(std::u16string(file), u"T:\\sub\\d.mid");
    // Counted from 0 in T:\sub\d.mid: the name starts after the second backslash at 7, and the
    // extension after the dot at 9.
    EXPECT_EQ(ofn.nFileOffset, 7);
    EXPECT_EQ(ofn.nFileExtension, 9);
    EXPECT_EQ(ofn.nFilterIndex, 2u);
    EXPECT_EQ(hookInitParam, reinterpret_cast<LPARAM>(&ofn));
    // The single folder change is the one for the initial folder; naming a file in sub brings no
    // further one.
    EXPECT_EQ(notes, (std::vector<UINT>{CDN_INITDONE, CDN_FOLDERCHANGE, CDN_FILEOK}));
    EXPECT_EQ(atFileOk, (std::vector<std::u16string>{u"T:\\sub\\d.mid", u"T:\\", u"sub\\d.mid", u"T:\\sub\\d.mid"}));
    auto log = CommonDialogLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].title, u"Import Audio");
    EXPECT_TRUE(log[0].confirmed);
}

// The answer comes from the display the program was given: one standing in front of the
// headless display answers for it, and with it gone the headless display cancels again.
namespace {

// Answers save dialogs with a fixed path and leaves other kinds with a default answer, which hands
// them on to the headless display. Finished dialogs are put in the common log, where the test
// looks for them.
class AnsweringDisplay final : public talvotest::InFrontOfHeadless {
public:
    void CommonDialogEnded(const CommonDialogRecord& record) override { CommonDialogRecordEnded(record); }
    CommonDialogAnswer AnswerCommonDialog(CommonDialogKind kind) override {
        asked.push_back(kind);
        CommonDialogAnswer a;
        if (kind == CommonDialogKind::Save) {
            a.type = CommonDialogAnswer::Path;
            a.path = u"T:\\given.wav";
        }
        return a;
    }

    std::vector<CommonDialogKind> asked;
};

}  // namespace

TEST_F(FileDialogTest, TheDisplayGivenAnswers) {
    auto owned = std::make_unique<AnsweringDisplay>();
    // Ownership goes to the display layer with the move, so this plain pointer may be used just
    // until the backend is replaced below.
    AnsweringDisplay* display = owned.get();
    DisplaySetBackend(std::move(owned));
    ofn.lpstrDefExt = u"wav";
    EXPECT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(std::u16string(file), u"T:\\given.wav");
    // The buffer is also input, the name a dialog starts with, so the saved path is cleared before
    // the next request.
    file[0] = 0;
    EXPECT_FALSE(GetOpenFileNameW(&ofn));  // no answer for an open dialog: headless, so cancelled
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(display->asked, (std::vector<CommonDialogKind>{CommonDialogKind::Save, CommonDialogKind::Open}));
    DisplaySetBackend(nullptr);
    talvotest::UseTestDisplay();  // unscripted, it leaves the dialog to the headless display

    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    auto log = CommonDialogLog();
    // Two dialogs ended under the answering display and one after it was gone.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].confirmed);
    EXPECT_EQ(log[0].result, u"T:\\given.wav");
    EXPECT_FALSE(log[1].confirmed);
    EXPECT_EQ(log[2].kind, CommonDialogKind::Save);
    EXPECT_FALSE(log[2].confirmed);
}

// Each row sets the flags, the typed name and the answer to a message box, and tells what must
// come out. The name "new", for instance, becomes T:\new.wav through the default extension, and as
// no such file exists the replace question isn't asked.
TEST_F(FileDialogTest, ChecksBeforeANameIsTaken) {
    struct Case {
        const char* what;
        bool save;
        DWORD flags;
        const char16_t* typed;
        int boxAnswer;  // 0: no box expected
        bool refuse;
        const char16_t* result;  // null: cancelled
    };
    const Case cases[] = {
        {"must exist, missing", false, OFN_FILEMUSTEXIST, u"x.wav", IDOK, false, nullptr},
        {"must exist, there", false, OFN_FILEMUSTEXIST, u"a.wav", 0, false, u"T:\\a.wav"},
        {"path must exist", true, OFN_PATHMUSTEXIST, u"nowhere\\x.wav", IDOK, false, nullptr},
        {"replace declined", true, OFN_OVERWRITEPROMPT, u"a.wav", IDNO, false, nullptr},
        {"replace accepted", true, OFN_OVERWRITEPROMPT, u"a.wav", IDYES, false, u"T:\\a.wav"},
        {"new name, default extension", true, OFN_OVERWRITEPROMPT, u"new", 0, false, u"T:\\new.wav"},
        {"a folder is entered, not taken", false, 0, u"sub", 0, false, nullptr},
        {"refused by the hook", false, 0, u"a.wav", 0, true, nullptr},
    };
    for (const auto& c : cases) {
        // Starts the case from a clean request, buffer and script, so that an answer left unused
        // by the case before can't serve this one. The hook and the case's flags have to be put on
        // again after it.
        SetUp();
        Hook();
        ofn.Flags |= c.flags;
        ofn.lpstrDefExt = u"wav";
        refuse = c.refuse;
        MessageBoxClearLog();
        // A box is scripted just where one is expected; the count of logged boxes below also
        // catches one that came up unasked.
        if (c.boxAnswer) MessageBoxScriptAnswer(c.boxAnswer);
        CommonDialogScriptPath(c.save ? CommonDialogKind::Save : CommonDialogKind::Open, c.typed);
        BOOL ok = c.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
        // A declined question, a folder's name or a refusal by the hook doesn't fail the call by
        // itself: the dialog stays up, has no further scripted answer and ends as cancelled, which
        // is why the error code is 0 in all the cases.
        EXPECT_EQ(ok != FALSE, c.result != nullptr) << c.what;
        if (c.result && ok) {
            EXPECT_EQ(std::u16string(file), c.result) << c.what;
        }
        EXPECT_EQ(CommDlgExtendedError(), 0u) << c.what;
        EXPECT_EQ(MessageBoxLog().size(), c.boxAnswer ? 1u : 0u) << c.what;
    }
}

TEST_F(FileDialogTest, MultipleNamesAndASmallBuffer) {
    ofn.Flags |= OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
    CommonDialogScriptPath(CommonDialogKind::Open, u"\"a.wav\" \"c.wav\"");
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    // Several names come back as the folder followed by the bare names, each with its NUL, and one
    // more NUL at the end.
    EXPECT_EQ(List(file), (std::vector<std::u16string>{u"T:\\", u"a.wav", u"c.wav"}));
    // The first name follows the three characters of "T:\" and their NUL.
    EXPECT_EQ(ofn.nFileOffset, 4);

    CommonDialogScriptPath(CommonDialogKind::Open, u"a.wav");
    ASSERT_TRUE(GetOpenFileNameW(&ofn));  // one name is a plain path
    EXPECT_EQ(std::u16string(file), u"T:\\a.wav");

    // Six characters can't hold the path, which needs nine with its NUL; the call must fail and
    // leave the needed size in the first element.
    WCHAR small[6];
    ofn.lpstrFile = small;
    ofn.nMaxFile = 6;
    small[0] = 0;
    CommonDialogScriptPath(CommonDialogKind::Open, u"a.wav");
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    EXPECT_EQ(small[0], 9);  // "T:\a.wav" and its NUL
}

namespace {
// Reads a list box of the dialog row by row, folders in brackets included. A count of LB_ERR is
// negative, so the loop doesn't run and the result is empty.
std::vector<std::u16string> ListItems(HWND dialog, int id = lst1) {
    std::vector<std::u16string> items;
    HWND list = GetDlgItem(dialog, id);
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        WCHAR text[MAX_PATH] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.emplace_back(text);
    }
    return items;
}

// The characters go in as keyboard input to the display, not to a given window, so the caller sets
// the focus first.
void Type(const std::u16string& text) {
    for (char16_t c : text) DisplayChar(c);
}

void Press(UINT vk) {
    DisplayKeyDown(vk);
    DisplayKeyUp(vk);
}

// Runs one step each time the dialog's loop goes idle (WM_ENTERIDLE to the owner).
std::vector<std::function<void()>> g_steps;
size_t g_step = 0;
// The index moves on before the step runs, so an idle message that arrives from inside a step
// starts the next one and not the same one again. Once the steps are used up, idle messages pass
// straight to the default procedure.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENTERIDLE && g_step < g_steps.size()) g_steps[g_step++]();
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
}  // namespace

// Walks through the dialog as a user would. A step queues its input and returns; the dialog's loop
// works it off before going idle again, so the effect of one step is read at the start of the
// next.
TEST_F(FileDialogTest, ARealUserTypesPicksAndWalks) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"Talvo.Test.FileDialogOwner";
    RegisterClassExW(&wc);
    HWND owner = CreateWindowExW(0, wc.lpszClassName, u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    Hook();
    // WM_ENTERIDLE goes to the dialog's owner, so without this no step would ever run.
    ofn.hwndOwner = owner;
    ofn.Flags |= OFN_ENABLESIZING;
    HWND dialog = nullptr;
    onInit = [&](HWND hook) { dialog = GetParent(hook); };
    std::vector<std::vector<std::u16string>> seen;
    std::u16string clicked;
    g_step = 0;
    g_steps = {
        [&] {
            // a click on a file puts its name in the box
            HWND list = GetDlgItem(dialog, lst1);
            RECT item;
            // Row 0 is the folder [sub], so row 1 is a.wav.
            SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
            MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&item), 2);
            DisplayClick(MouseButton::Left, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
        },
        [&] {
            WCHAR name[MAX_PATH] = {};
            GetDlgItemTextW(dialog, edt1, name, MAX_PATH);
            clicked = name;
            // Emptied so that the name typed in the next step isn't added to the clicked one.
            SetDlgItemTextW(dialog, edt1, u"");
            seen.push_back(ListItems(dialog));
            // the type list, as a user picks from it: MIDI files
            HWND types = GetDlgItem(dialog, cmb1);
            // CB_SETCURSEL changes the selection without telling the parent, so the notification a
            // user's pick would bring is sent by hand.
            SendMessageW(types, CB_SETCURSEL, 1, 0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
        },
        [&] {
            seen.push_back(ListItems(dialog));
            SetFocus(GetDlgItem(dialog, edt1));
            Type(u"sub");
            Press(VK_RETURN);  // a folder's name goes into it
        },
        [&] {
            seen.push_back(ListItems(dialog));
            HWND up = GetDlgItem(dialog, psh_up);
            RECT rc;
            GetWindowRect(up, &rc);
            DisplayClick(MouseButton::Left, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        },
        [&] {
            // Back in the first folder; the list is expected to equal the one seen before entering
            // sub, with the MIDI filter still in force.
            seen.push_back(ListItems(dialog));
            SetFocus(GetDlgItem(dialog, edt1));
            Type(u"take2");
            Press(VK_RETURN);
        },
    };
    // Completes the typed take2 to take2.mid.
    ofn.lpstrDefExt = u"mid";
    CommonDialogScriptInteractive(CommonDialogKind::Save);
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(std::u16string(file), u"T:\\take2.mid");
    EXPECT_EQ(ofn.nFilterIndex, 2u);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (std::vector<std::u16string>{u"[sub]", u"a.wav", u"c.wav"}));
    EXPECT_EQ(seen[1], (std::vector<std::u16string>{u"[sub]", u"b.mid"}));
    EXPECT_EQ(seen[2], (std::vector<std::u16string>{u"d.mid"}));
    EXPECT_EQ(seen[3], seen[1]);
    EXPECT_EQ(clicked, u"a.wav");
    // After the initial pair come the click on a.wav, the change to MIDI files, the way into sub,
    // the way up again and the accepted name.
    EXPECT_EQ(notes, (std::vector<UINT>{CDN_INITDONE, CDN_FOLDERCHANGE, CDN_SELCHANGE, CDN_TYPECHANGE, CDN_FOLDERCHANGE,
                                        CDN_FOLDERCHANGE, CDN_FILEOK}));
    // The steps hold references to this test's local variables, so they are dropped before the
    // window is destroyed and the test returns.
    g_steps.clear();
    DestroyWindow(owner);
    DisplayResetInput();
}

TEST_F(FileDialogTest, HookControlsTheDialog) {
    Hook();
    std::vector<std::u16string> texts;
    bool hidden = false;
    // The expectations in here count just if the hook runs; texts and hidden, checked after the
    // call, would give away a hook that never did.
    onInit = [&](HWND hook) {
        HWND dialog = GetParent(hook);
        EXPECT_EQ(SendMessageW(dialog, CDM_SETCONTROLTEXT, IDOK, reinterpret_cast<LPARAM>(u"&Export")), 1);
        EXPECT_EQ(SendMessageW(dialog, CDM_HIDECONTROL, stc2, 0), 1);
        EXPECT_LT(SendMessageW(dialog, CDM_HIDECONTROL, 0x7777, 0), 0);
        WCHAR tiny[2];
        // Too small a buffer is answered with the size needed, 3 characters and the NUL.
        EXPECT_EQ(SendMessageW(dialog, CDM_GETFOLDERPATH, 2, reinterpret_cast<LPARAM>(tiny)), 4);  // "T:\" + NUL
        WCHAR text[32] = {};
        GetDlgItemTextW(dialog, IDOK, text, 32);
        texts.push_back(text);
        hidden = !IsWindowVisible(GetDlgItem(dialog, stc2));
        // A sizable dialog lays its controls out again: the list and the hook's area follow.
        RECT list, frame, own;
        GetWindowRect(GetDlgItem(dialog, lst1), &list);
        GetWindowRect(dialog, &frame);
        // Grows the dialog by 100 by 40 pixels; SWP_NOMOVE makes the zero position count for
        // nothing. The list must take up the whole growth, and the hook's window must span the new
        // client width.
        SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + 100, frame.bottom - frame.top + 40,
                     SWP_NOMOVE | SWP_NOZORDER);
        RECT grown, client;
        GetWindowRect(GetDlgItem(dialog, lst1), &grown);
        EXPECT_EQ(grown.right - grown.left, list.right - list.left + 100);
        EXPECT_EQ(grown.bottom - grown.top, list.bottom - list.top + 40);
        GetWindowRect(hook, &own);
        GetClientRect(dialog, &client);
        EXPECT_EQ(own.right - own.left, client.right);
    };
    ofn.Flags |= OFN_ENABLESIZING;
    CommonDialogScriptCancel(CommonDialogKind::Save);
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(texts, std::vector<std::u16string>{u"&Export"});
    EXPECT_TRUE(hidden);
}

// The caller's dialog resource becomes the hook's window, a child of the file dialog. That is why
// its check box is looked up in hook, and the Cancel button in the parent.
TEST_F(FileDialogTest, CallersTemplateSitsBelowTheStandardControls) {
    using talvo::user::commdlg::TemplateBuilder;
    TemplateBuilder child(WS_CHILD | DS_CONTROL | DS_SETFONT, 200, 20, u"");
    child.Item(0x80, 0x500, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 4, 4, 120, 10, u"&Copy into the project");
    HINSTANCE module = ResourceModuleHandle(u"filedialogtest.dll");
    // The template is registered under number 300 for this module; a request for it must name the
    // same module and number.
    ASSERT_TRUE(ResourceRegisterData(module, RT_DIALOG, MAKEINTRESOURCEW(300), child.Data(), child.Size()));
    Hook();
    ofn.Flags |= OFN_ENABLETEMPLATE;
    ofn.hInstance = module;
    ofn.lpTemplateName = MAKEINTRESOURCEW(300);
    bool placed = false;
    onInit = [&](HWND hook) {
        HWND dialog = GetParent(hook);
        RECT box, cancel, own, client;
        GetWindowRect(GetDlgItem(hook, 0x500), &box);
        GetWindowRect(GetDlgItem(dialog, IDCANCEL), &cancel);
        GetWindowRect(hook, &own);
        GetClientRect(dialog, &client);
        // The hook's rectangle is turned from screen to dialog coordinates to be compared with the
        // client area. The check box and the Cancel button are both left in screen coordinates, so
        // they compare directly.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&own), 2);
        placed = box.top >= cancel.bottom && own.bottom == client.bottom && own.right == client.right;
        CheckDlgButton(hook, 0x500, BST_CHECKED);
    };
    CommonDialogScriptPath(CommonDialogKind::Open, u"a.wav");
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_TRUE(placed);

    ofn.lpTemplateName = MAKEINTRESOURCEW(301);  // not there
    CommonDialogScriptPath(CommonDialogKind::Open, u"a.wav");
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_FINDRESFAILURE);
}

// Selects two rows from the hook and accepts them, which must give the same buffer as typing both
// names in quotes.
TEST_F(FileDialogTest, SeveralFilesPickedInTheList) {
    Hook();
    ofn.Flags |= OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
    std::u16string shown;
    onInit = [&](HWND hook) {
        HWND dialog = GetParent(hook);
        HWND list = GetDlgItem(dialog, lst1);
        SendMessageW(list, LB_SETSEL, TRUE, 1);  // a.wav
        SendMessageW(list, LB_SETSEL, TRUE, 2);  // c.wav
        // LB_SETSEL sends no notification, so the dialog is told by hand; that is what makes it
        // write the names into the edit box.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(lst1, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        WCHAR text[MAX_PATH] = {};
        GetDlgItemTextW(dialog, edt1, text, MAX_PATH);
        shown = text;
        // Posted, not sent: the hook is still inside CDN_INITDONE, and the press of OK should wait
        // until the dialog's own loop fetches it.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    };
    CommonDialogScriptInteractive(CommonDialogKind::Open);
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(shown, u"\"a.wav\" \"c.wav\"");
    EXPECT_EQ(List(file), (std::vector<std::u16string>{u"T:\\", u"a.wav", u"c.wav"}));
}

// The thumbnails command sent to the file list: the picture view takes the list's place with the
// same entries and selection, its rows a picture high, and a pick in it is the dialog's answer.
// Without the command the plain list stays.
TEST_F(FileDialogTest, TheThumbnailsCommandPutsThePictureViewInTheListsPlace) {
    Hook();
    // Looks at the control's own WS_VISIBLE bit, since IsWindowVisible would also depend on
    // whether the dialog around it is shown yet.
    auto shown = [](HWND dialog, int id) { return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; };
    // The fields start with values opposite to or different from the expected ones, so a hook that
    // never ran can't pass the checks below.
    struct Seen {
        bool plainBefore = false, picturesBefore = true, plainAfter = true, picturesAfter = false;
        std::vector<std::u16string> plainItems, pictureItems;
        LRESULT selected = -1, rowHeight = 0, answer = -1;
    } seen;
    onInit = [&](HWND hook) {
        HWND dialog = GetParent(hook);
        seen.plainBefore = shown(dialog, lst1);
        seen.picturesBefore = shown(dialog, lst2);
        // Selected in the plain list before the switch, to see that the picture view takes the
        // selection over; row 2 is expected there as well.
        SendMessageW(GetDlgItem(dialog, lst1), LB_SETCURSEL, 2, 0);  // c.wav
        seen.answer = SendMessageW(GetDlgItem(dialog, lst2), WM_COMMAND, FCIDM_SHVIEW_THUMBNAIL, 0);
        seen.plainAfter = shown(dialog, lst1);
        seen.picturesAfter = shown(dialog, lst2);
        seen.plainItems = ListItems(dialog, lst1);
        seen.pictureItems = ListItems(dialog, lst2);
        HWND pictures = GetDlgItem(dialog, lst2);
        seen.selected = SendMessageW(pictures, LB_GETCURSEL, 0, 0);
        seen.rowHeight = SendMessageW(pictures, LB_GETITEMHEIGHT, 0, 0);
        // A different row from the one carried over, so the answer T:\a.wav can come just from the
        // pick made in the picture view.
        SendMessageW(pictures, LB_SETCURSEL, 1, 0);  // a.wav
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(lst2, LBN_SELCHANGE), reinterpret_cast<LPARAM>(pictures));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    };
    CommonDialogScriptInteractive(CommonDialogKind::Open);
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(std::u16string(file), u"T:\\a.wav");
    EXPECT_TRUE(seen.plainBefore);
    EXPECT_FALSE(seen.picturesBefore);
    EXPECT_EQ(seen.answer, 0);
    EXPECT_FALSE(seen.plainAfter);
    EXPECT_TRUE(seen.picturesAfter);
    EXPECT_EQ(seen.pictureItems, (std::vector<std::u16string>{u"[sub]", u"a.wav", u"c.wav"}));
    EXPECT_EQ(seen.pictureItems, seen.plainItems);
    EXPECT_EQ(seen.selected, 2);
    EXPECT_EQ(seen.rowHeight, 68);

    // Another dialog starts with the plain list again.
    bool plain = false;
    // Replaces the earlier hook step, whose command would switch the view again; this one looks at
    // the two lists and cancels.
    onInit = [&](HWND hook) {
        plain = shown(GetParent(hook), lst1) && !shown(GetParent(hook), lst2);
        PostMessageW(GetParent(hook), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    CommonDialogScriptInteractive(CommonDialogKind::Open);
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_TRUE(plain);
}

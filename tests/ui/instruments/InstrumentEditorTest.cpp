// The editor driven as a user drives it: keys, typing, menus, drags between the trees, the
// number dialogs and the file dialogs, with OK writing MASTER.INS and Cancel putting back what
// the definitions were.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/InstrumentFile.h"
#include "midiplugins/instruments/NameList.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/RunTool.h"
#include "tests/ui/instruments/EditorFixture.h"
#include "ui/instruments/InstrumentTreeDlg.h"

using namespace edtest;

namespace {

using Editor = Scripted<CInstrumentTreeDlg>;
// Control ids of the two trees: the left one holds the instruments with their banks, the right one
// the name lists.
constexpr int kLeft = 9602, kRight = 9603;

// The result starts as null, and the cancel test relies on getting null for a list that has been
// deleted.
CNameList* List(CNameListRegistry* registry, const char16_t* name) {
    CNameList* l = nullptr;
    FindNameList(registry, name, &l);
    return l;
}

size_t Position(const std::string& text, const std::string& what) { return text.find(what); }

std::u16string EditText(HWND tree) {
    HWND edit = reinterpret_cast<HWND>(SendMessageW(tree, TVM_GETEDITCONTROL, 0, 0));
    if (!edit) return u"<none>";
    WCHAR text[128] = {};
    GetWindowTextW(edit, text, 128);
    return text;
}

using Steps = std::vector<std::function<void(Editor&)>>;

// Shift+Insert on the instruments root, then the name typed and Enter, then the rest.
Steps NewInstrumentThen(const char16_t* name, Steps rest) {
    // Opening the edit and typing are separate steps, so the dialog's loop runs dry in between and
    // the edit exists before the first character arrives. The name is captured as a pointer and
    // read only once the dialog runs, so it must outlive this call, as a literal does.
    Steps steps = {
        [](Editor& d) {
            HWND left = d.Item(kLeft);
            EditorTest::Select(left, EditorTest::Find(left, {u"Instruments"}));
            EditorTest::KeyWith(VK_SHIFT, VK_INSERT);
        },
        [name](Editor&) {
            EditorTest::Type(name);
            EditorTest::Key(VK_RETURN);
        },
    };
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

class InstrumentEditorTest : public EditorTest {};

// Covers the whole path of a new instrument: refused key, default name, typed name, tree, caption,
// file and host calls.
TEST_F(InstrumentEditorTest, ANewInstrumentTypedAndConfirmedIsWrittenUnderTheInstruments) {
    Editor dlg(services, nullptr, nullptr);
    dlg.steps = {
        [&](Editor& d) {
            HWND left = d.Item(kLeft);
            Select(left, Find(left, {u"Instruments"}));
            // This refusal accounts for the single beep expected after the dialog closes.
            Key(VK_INSERT);  // the root has no siblings: refused
            KeyWith(VK_SHIFT, VK_INSERT);
        },
        [&](Editor& d) {
            EXPECT_EQ(EditText(d.Item(kLeft)), u"New Instrument");
            Type(u"Test Synth");
            // Enter ends the label edit here and leaves the dialog open. With no edit open, the
            // same key in the next step presses OK.
            Key(VK_RETURN);
        },
        [&](Editor& d) {
            HWND left = d.Item(kLeft);
            EXPECT_EQ(EditText(left), u"<none>");
            EXPECT_EQ(ChildLabels(left, Find(left, {u"Instruments"})),
                      (std::vector<std::u16string>{u"Alpha Synth", u"Beta Module", u"Test Synth"}));
            WCHAR caption[64] = {};
            GetWindowTextW(d.Item(9604), caption, 64);
            EXPECT_EQ(std::u16string(caption), u"Test Synth");
            Key(VK_RETURN);  // OK
        },
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(DisplayBeepLog(), std::vector<UINT>{MB_ICONEXCLAMATION});
    std::string file = ReadFile(MasterPath());
    ASSERT_NE(Position(file, "[Test Synth]"), std::string::npos);
    // Finding the name is not enough: it has to stand after the heading of the instrument section.
    EXPECT_GT(Position(file, "[Test Synth]"), Position(file, ".Instrument Definitions"));
    EXPECT_EQ(host.changed, 1);
    // Saving reports twice, first a text that names the file and then an empty one that clears it.
    ASSERT_EQ(host.statuses.size(), 2u);
    EXPECT_NE(host.statuses[0].find(u"MASTER.INS"), std::u16string::npos);
    EXPECT_EQ(host.statuses[1], u"");
}

// Makes one edit of each kind (new, renamed and deleted instrument, deleted list), checks that
// they took effect while the dialog was open, then cancels and compares file, definitions and
// assignment with their earlier state.
TEST_F(InstrumentEditorTest, CancelPutsBackEveryEditAndLeavesTheFileAsItWas) {
    TALVO_REQUIRE_TOOL(access("/usr/bin/sha256sum", X_OK) == 0, "sha256sum is missing");
    const std::string before = ReadFile(MasterPath());
    const std::string sum = talvotest::FileSha256(MasterPath());
    ASSERT_EQ(sum.size(), 64u);
    const std::u16string definitions = FormatAllDefinitions();
    // Puts Beta Module in use, which is what brings up the second question when it is deleted.
    AssignInstrument(1, 2, Instrument(u"Beta Module"));
    // Answers are queued before the dialog runs and are used up in order, two for each deletion,
    // which matches the four log entries expected below.
    MessageBoxScriptAnswer(IDOK);  // delete Beta Module?
    MessageBoxScriptAnswer(IDOK);  // even though an output uses it?
    MessageBoxScriptAnswer(IDOK);  // delete the list?
    MessageBoxScriptAnswer(IDOK);  // even though Alpha Synth uses it?
    Editor dlg(services, nullptr, nullptr);
    dlg.steps = NewInstrumentThen(u"Test Synth", {
        [&](Editor& d) {
            HWND left = d.Item(kLeft);
            Select(left, Find(left, {u"Instruments", u"Alpha Synth"}));
            Key(VK_F2);
        },
        [&](Editor&) {
            Type(u"Gamma");
            Key(VK_RETURN);
        },
        [&](Editor& d) {
            HWND left = d.Item(kLeft);
            Select(left, Find(left, {u"Instruments", u"Beta Module"}));
            Key(VK_DELETE);
        },
        [&](Editor& d) {
            HWND right = d.Item(kRight);
            Select(right, Find(right, {u"Patch Names", u"Drum Kits"}));
            Key(VK_DELETE);
        },
        [&](Editor& d) {
            HWND left = d.Item(kLeft);
            // Alpha Synth now reads Gamma, Beta Module is gone and Test Synth was added, so the
            // edits did reach the live definitions before Cancel undoes them.
            EXPECT_EQ(ChildLabels(left, Find(left, {u"Instruments"})), (std::vector<std::u16string>{u"Gamma", u"Test Synth"}));
            EXPECT_EQ(List(GetPatchNameLists(), u"Drum Kits"), nullptr);
            // Deleting an assigned instrument makes its output fall back to the default
            // instrument.
            EXPECT_EQ(GetAssignedInstrument(1, 2), GetDefaultInstrument());
            SetFocus(left);
            Key(VK_ESCAPE);  // Cancel
        },
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(MessageBoxLog().size(), 4u);  // the list was in use: asked twice
    EXPECT_EQ(ReadFile(MasterPath()), before);
    EXPECT_EQ(talvotest::FileSha256(MasterPath()), sum);
    EXPECT_EQ(FormatAllDefinitions(), definitions);
    ASSERT_NE(Instrument(u"Beta Module"), nullptr);
    // The instrument is looked up by name again instead of being compared with a pointer taken
    // before the dialog, because it was deleted and put back in between.
    EXPECT_EQ(GetAssignedInstrument(1, 2), Instrument(u"Beta Module"));
    EXPECT_EQ(Instrument(u"Test Synth"), nullptr);
    EXPECT_EQ(Instrument(u"Gamma"), nullptr);
    EXPECT_EQ(host.changed, 0);
}

// The order of the cases matters. The refused rename leaves Alpha Synth in place for the second
// case, which then really renames it, so a further case starting from Alpha Synth would find
// nothing.
TEST_F(InstrumentEditorTest, RenamesRefuseATakenNameAndKeepTheEditOpenUntilTheSecondOk) {
    struct Case {
        const char16_t* from;
        const char16_t* to;
        bool warned;
        const char16_t* after;
    } cases[] = {
        {u"Alpha Synth", u"Beta Module", true, u"Alpha Synth"},
        {u"Alpha Synth", u"ALPHA SYNTH", false, u"ALPHA SYNTH"},  // names match exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.to, c.to + std::char_traits<char16_t>::length(c.to)));
        // The host is shared by both cases, so the warning of the first would otherwise be counted
        // in the second.
        host.warnings.clear();
        Editor dlg(services, Instrument(c.from), nullptr);
        dlg.steps = {
            [&](Editor& d) {
                SetFocus(d.Item(kLeft));
                Key(VK_F2);  // the instrument given is selected
            },
            [&](Editor& d) {
                EXPECT_EQ(EditText(d.Item(kLeft)), c.from);
                Type(c.to);  // over the whole name, chosen as the edit starts
            },
            [&](Editor& d) {
                EXPECT_EQ(EditText(d.Item(kLeft)), c.to);
                // With an edit open, OK commits or refuses the new label, and the dialog stays for
                // the next step to inspect. Only the OK sent there closes it.
                SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);  // OK ends the edit only
            },
            [&](Editor& d) {
                HWND left = d.Item(kLeft);
                EXPECT_NE(Find(left, {u"Instruments", c.after}), nullptr);
                SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
            },
        };
        EXPECT_EQ(dlg.DoModal(), IDOK);
        ASSERT_EQ(host.warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(host.warnings[0], u"An instrument of this name exists already. Please choose another name.");
        }
        EXPECT_NE(Instrument(c.after), nullptr);
    }
}

// A renumbered bank or patch keeps nothing under its old number, in the tree and in the
// instrument, also once the tree is built again.
TEST_F(InstrumentEditorTest, RenumberedBanksAndPatchesLeaveNoEntryBehind) {
    CInstrument* alpha = Instrument(u"Alpha Synth");
    CNameList* kit = List(GetNoteNameLists(), u"Kit Notes");
    // Adds a note list for any bank (-1) and patch 4. The file writes such an entry as Key[*,4],
    // and the tree shows it as "4 = Kit Notes" below the star bank.
    alpha->SetNoteNames(-1, 4, kit);
    Editor dlg(services, alpha, nullptr);
    const char16_t* typed = nullptr;
    // The edit and type helpers work as a pair over two steps: edit opens the label and leaves the
    // new text in typed, and type enters it once the loop has run dry. Each edit step therefore
    // has to be followed directly by a type step.
    auto edit = [&](HWND tree, HTREEITEM item, const char16_t* text) {
        ASSERT_NE(item, nullptr);
        Select(tree, item);
        Key(VK_F2);
        typed = text;
    };
    auto type = [&](Editor& d) {
        EXPECT_NE(EditText(d.Item(kLeft)), u"<none>");
        Type(typed);
        Key(VK_RETURN);
    };
    dlg.steps = {
        [&](Editor& d) {
            HWND left = d.Item(kLeft);
            // Typed in lower case on purpose: the label is expected back as "5 = Drum Kits", so
            // the list is found regardless of case and shown in its own spelling.
            edit(left, Find(left, {u"Instruments", u"Alpha Synth", u"Banks", u"3 = Drum Kits"}), u"5 = drum kits");
        },
        type,
        [&](Editor& d) {
            HWND left = d.Item(kLeft);
            edit(left, Find(left, {u"Instruments", u"Alpha Synth", u"Banks", u"* = General Sounds", u"Note Names by Patch",
                                   u"4 = Kit Notes"}),
                 u"6 = Kit Notes");
        },
        type,
        [&](Editor& d) {
            HWND left = d.Item(kLeft);
            // "x" is neither a number nor a star, so the label is refused with a beep and bank 5
            // stays as it was.
            edit(left, Find(left, {u"Instruments", u"Alpha Synth", u"Banks", u"5 = Drum Kits"}), u"x = Drum Kits");
        },
        type,
        [&](Editor& d) {
            HWND left = d.Item(kLeft);
            HTREEITEM banks = Find(left, {u"Instruments", u"Alpha Synth", u"Banks"});
            // A bank that was copied instead of moved would show here as an extra "3 = Drum Kits".
            EXPECT_EQ(ChildLabels(left, banks), (std::vector<std::u16string>{u"* = General Sounds", u"5 = Drum Kits"}));
            HTREEITEM patches = Find(left, {u"Instruments", u"Alpha Synth", u"Banks", u"* = General Sounds", u"Note Names by Patch"});
            std::vector<std::u16string> rows = ChildLabels(left, patches);
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(rows[1], u"6 = Kit Notes");
            SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
        },
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Equal counts show that no step closed the dialog early and left the later checks unrun.
    EXPECT_EQ(dlg.step, dlg.steps.size());
    EXPECT_EQ(DisplayBeepLog(), std::vector<UINT>{MB_ICONEXCLAMATION});  // the label that did not parse
    alpha = Instrument(u"Alpha Synth");
    // The maps have to agree with the tree: key 3 gone and key 5 present for the bank, then patch
    // 4 gone and patch 6 present for the notes.
    EXPECT_EQ(alpha->PatchMap().count(CInstrument::PatchKey(3)), 0u);
    EXPECT_EQ(alpha->PatchMap().count(CInstrument::PatchKey(5)), 1u);
    EXPECT_EQ(alpha->NoteMap().count(CInstrument::NoteKey(-1, 4)), 0u);
    EXPECT_EQ(alpha->NoteMap().count(CInstrument::NoteKey(-1, 6)), 1u);
    // Read back from the file it wrote, the same.
    std::string file = ReadFile(MasterPath());
    EXPECT_EQ(Position(file, "Patch[3]"), std::string::npos);
    EXPECT_NE(Position(file, "Patch[5]=Drum Kits"), std::string::npos);
    EXPECT_EQ(Position(file, "Key[*,4]"), std::string::npos);

    // Trees built again show the new numbers only.
    Editor again(services, alpha, nullptr);
    // A second dialog fills its trees from the instrument itself, so an old number still held
    // there would reappear even if the first tree had hidden it.
    again.steps = {[&](Editor& d) {
        HWND left = d.Item(kLeft);
        EXPECT_EQ(ChildLabels(left, Find(left, {u"Instruments", u"Alpha Synth", u"Banks"})),
                  (std::vector<std::u16string>{u"* = General Sounds", u"5 = Drum Kits"}));
        std::vector<std::u16string> rows =
            ChildLabels(left, Find(left, {u"Instruments", u"Alpha Synth", u"Banks", u"* = General Sounds", u"Note Names by Patch"}));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1], u"6 = Kit Notes");
        SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    }};
    EXPECT_EQ(again.DoModal(), IDCANCEL);
}

// OK that cannot write MASTER.INS says so, keeps the old file and leaves the editor open.
TEST_F(InstrumentEditorTest, AFailedWriteIsShownAndKeepsTheOldFile) {
    TALVO_REQUIRE_TOOL(access("/usr/bin/sha256sum", X_OK) == 0, "sha256sum is missing");
    const std::string before = ReadFile(MasterPath());
    const std::string sum = talvotest::FileSha256(MasterPath());
    ASSERT_EQ(sum.size(), 64u);
    rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error that the editor can report.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    Editor dlg(services, nullptr, nullptr);
    bool stillOpen = false;
    dlg.steps = NewInstrumentThen(u"Test Synth", {
        [&](Editor& d) {
            rlimit small = saved;
            // Only the soft limit is lowered, since a process may raise that again up to the
            // untouched hard limit. 64 bytes is far less than the definitions need.
            small.rlim_cur = 64;  // a full disk, for this one save
            setrlimit(RLIMIT_FSIZE, &small);
            // The message is sent, not posted, so the save has finished before the next line lifts
            // the limit again.
            SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
            setrlimit(RLIMIT_FSIZE, &saved);
        },
        [&](Editor& d) {
            // Noted before Cancel, since afterwards the result alone would not tell whether the
            // failed OK had left the window on screen.
            stillOpen = IsWindowVisible(d.m_hWnd);
            SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        },
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_NE(host.warnings[0].find(u"could not be saved"), std::u16string::npos);
    EXPECT_NE(host.warnings[0].find(u"MASTER.INS"), std::u16string::npos);
    // The old bytes must survive complete: a save that cut the file short before failing would be
    // caught here.
    EXPECT_EQ(ReadFile(MasterPath()), before);
    EXPECT_EQ(talvotest::FileSha256(MasterPath()), sum);
    // The host is told of changes only after a successful save, so neither the failed OK nor the
    // Cancel may count.
    EXPECT_EQ(host.changed, 0);
}

}  // namespace

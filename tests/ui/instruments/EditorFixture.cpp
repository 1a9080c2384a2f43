/*
 * Gives each editor test the same starting definitions and plays the user's part on its dialogs.
 * SetUp writes kFixture to the test's master file and loads it into definitions shared by the
 * whole process, and TearDown frees them so that the next test starts anew. Key, KeyWith and Type
 * send input through the display layer to the window with the focus, so a step has to focus or
 * select something first. Find walks a tree by label, and the handle it returns goes to Select,
 * ChildLabels or LabelPoint.
 */
#include "tests/ui/instruments/EditorFixture.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/InstrumentFile.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Display.h"
#include "platform/user/Menu.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/MenuScript.h"

namespace edtest {

// The tests name these entries literally, so a change here has to be carried through to them.
// Patch[3]=Drum Kits, for example, is the tree label "3 = Drum Kits", and BasedOn puts Extra
// Sounds below General Sounds in the right tree.
const char kFixture[] =
    ".Patch Names\r\n"
    "[General Sounds]\r\n0=Grand Piano\r\n1=Bright Piano\r\n"
    "[Drum Kits]\r\n0=Standard Kit\r\n8=Room Kit\r\n"
    "[Extra Sounds]\r\nBasedOn=General Sounds\r\n0=Stage Piano\r\n"
    ".Note Names\r\n"
    "[Kit Notes]\r\n36=Kick\r\n38=Snare\r\n"
    ".Controller Names\r\n"
    "[Main Controls]\r\n7=Volume\r\n10=Pan\r\n"
    ".RPN Names\r\n"
    ".NRPN Names\r\n"
    ".Instrument Definitions\r\n"
    "[Alpha Synth]\r\nPatch[*]=General Sounds\r\nPatch[3]=Drum Kits\r\nKey[3,*]=Kit Notes\r\nControl=Main Controls\r\n"
    "[Beta Module]\r\nPatch[*]=General Sounds\r\n";

void RecordingHost::SetStatusText(LPCWSTR format, va_list args) {
    // A null format still adds an entry, an empty one, so statuses holds one entry per call and
    // tests can count them.
    if (!format) {
        statuses.emplace_back(u"");
        return;
    }
    CString text;
    text.FormatV(format, args);
    statuses.emplace_back(text.GetString());
}

void EditorTest::SetUp() {
    FreeInstrumentDefinitions();
    ASSERT_TRUE(InitInstrumentDefinitions());
    // The file has to exist before LoadDefinitions reads it back through the same path.
    WriteFile(MasterPath(), kFixture);
    CString path(MasterPath().c_str());
    ASSERT_TRUE(LoadDefinitions(path));
    services.host = &host;
    services.definitionsFolder = CString(dir.path().c_str());
    MessageBoxClearScript();
    MessageBoxClearLog();
    MenuScriptClear();
    CommonDialogClearScript();
    DisplayClearBeepLog();
}

void EditorTest::TearDown() {
    DisplayResetInput();
    MessageBoxClearScript();
    MenuScriptClear();
    CommonDialogClearScript();
    FreeInstrumentDefinitions();
}

std::string EditorTest::ReadFile(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void EditorTest::WriteFile(const std::string& path, const std::string& bytes) const {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

void EditorTest::Key(UINT vk) {
    DisplayKeyDown(vk);
    DisplayKeyUp(vk);
}

void EditorTest::KeyWith(UINT modifier, UINT vk) {
    // The modifier stays down for the whole press and release of the other key.
    DisplayKeyDown(modifier);
    Key(vk);
    DisplayKeyUp(modifier);
}

void EditorTest::Type(const char16_t* text) {
    for (const char16_t* c = text; *c; ++c) DisplayChar(*c);
}

std::u16string EditorTest::Label(HWND tree, HTREEITEM item) {
    WCHAR buffer[260] = {};
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT | TVIF_HANDLE;
    tv.hItem = item;
    tv.pszText = buffer;
    tv.cchTextMax = 260;
    // A failed read gives "?", which shows up as a wrong label in a comparison instead of as an
    // empty one.
    if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return u"?";
    return buffer;
}

std::vector<std::u16string> EditorTest::ChildLabels(HWND tree, HTREEITEM parent) {
    std::vector<std::u16string> out;
    for (auto i = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
         i; i = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i))))
        out.push_back(Label(tree, i));
    return out;
}

HTREEITEM EditorTest::Find(HWND tree, const std::vector<const char16_t*>& path) {
    // A null parent asks for the root items, so the first label is matched among the roots. An
    // empty path returns null, as does a label not found at its level.
    HTREEITEM parent = nullptr;
    for (const char16_t* label : path) {
        HTREEITEM found = nullptr;
        for (auto i = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
             i && !found;
             i = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i))))
            if (Label(tree, i) == label) found = i;
        if (!found) return nullptr;
        parent = found;
    }
    return parent;
}

void EditorTest::Select(HWND tree, HTREEITEM item) {
    SetFocus(tree);
    // Opening the branch selects each item opened, as a click on its button would.
    SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

POINT EditorTest::LabelPoint(HWND tree, HTREEITEM item) {
    // An item inside a closed branch has no rectangle, so its branch is opened first.
    SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    RECT r = {};
    // TVM_GETITEMRECT takes the item's handle in the first bytes of the rectangle that it then
    // overwrites with the result.
    std::memcpy(&r, &item, sizeof item);
    SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tree, &p);
    return p;
}

}  // namespace edtest

// The key and MIDI-note bindings: the tables, the registry and INI forms (read back by crudini),
// and keys carried out over a recording host.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/AppRegKey.h"
#include "app/KeyBindings.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "platform/win/Resource.h"
#include "platform/user/Atom.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

// Checks the bindings from their fixed tables through storage to the key press. A CKeyBindings
// object loads the registry when it is built, so tests prepare the store first and build a second
// object to read back what the first one saved. Targets are a command's place in the table, or a
// file kind joined to a global atom for the name. This host stands in for the application: it
// answers from plain fields and records what the bindings ask of it.
class RecordingBindingHost : public IKeyBindingHost {
public:
    HWND GetMainWindow() override { return main; }
    BOOL IsCommandEnabled(HWND, UINT id) override { return enabled.count(id) != 0; }
    BOOL HasActiveProject() override { return project; }
    BOOL OpenLayout(const CString& name) override {
        layouts.push_back(Utf16ToUtf8(name.GetString()));
        return layoutOpens;
    }
    BOOL RunMacro(const CString&) override { return FALSE; }
    BOOL OpenPanel(const CString&) override { return FALSE; }
    void Beep() override { ++beeps; }
    void SetMidiRemoteTarget(HWND window, int shiftCode) override {
        // The shift code is recorded only for the main window, so a call with any other window
        // shows up as a different text.
        remote.push_back(window == main ? "main " + std::to_string(shiftCode) : "other window");
    }
    void ClearMidiRemoteTarget() override { remote.push_back("clear"); }

    HWND main = nullptr;
    std::set<UINT> enabled;
    BOOL project = TRUE;
    BOOL layoutOpens = TRUE;
    std::vector<std::string> layouts;
    int beeps = 0;
    std::vector<std::string> remote;
};

// The index of a key in a set: notes first.
int KeyEntry(BYTE modifiers, WORD key) {
    // A key code is the key times 256 plus its modifier bits. The look-up adds bit 0x02 itself, so
    // callers may leave it out: Ctrl+S goes in as 0x5309 and is found as 0x530B.
    const int k = FindKeyIndex((DWORD(key) << 8) | modifiers);
    // Keys follow the notes in a set, so the table index is moved up by the number of notes. A key
    // that is not in the table stays -1 and is not turned into the last note.
    return k < 0 ? -1 : kBindingNoteCount + k;
}

// The name's atom goes in the high word and the kind in the low word. Adding the atom takes a
// reference that somebody must give back: a binding does so when it is unbound, and a caller who
// binds nothing has to do it by hand.
BindingTarget FileTarget(WORD kind, const char16_t* name) { return (BindingTarget(GlobalAddAtomW(name)) << 16) | kind; }

std::string TargetText(BindingTarget t) {
    // Starts zeroed, so a target without a valid atom reads as an empty text.
    WCHAR buf[260] = {};
    GlobalGetAtomNameW(ATOM(t >> 16), buf, 260);
    return Utf16ToUtf8(buf);
}

class KeyBindingsTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // Must come before any CKeyBindings is built, since the constructor already loads what is
        // stored.
        ClearRegistry();
        host.main = CreateWindowExW(0, u"STATIC", u"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                    nullptr, nullptr);
        ASSERT_NE(host.main, nullptr);
    }
    void TearDown() override {
        DestroyWindow(host.main);
        ClearRegistry();
        FrameworkTest::TearDown();
    }
    static void ClearRegistry() {
        CAppRegKey root(nullptr, TRUE);
        root.DeleteSubTree(u"Bindings");
        // This setting is a value beside the Bindings key and not inside it, so deleting the
        // subtree does not reach it.
        RegDeleteValueW(root.GetKey(), u"RemoteControl");
    }
    // The messages of one kind waiting for the window.
    std::vector<MSG> Posted(UINT message) {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessageW(&m, host.main, message, message, PM_REMOVE)) out.push_back(m);
        return out;
    }
    RecordingBindingHost host;
};

// Places in these tables are stored data: a saved binding holds a command's index, not its id.
// Moving an entry would make a user's stored 3 run another command, which is why the places are
// spelled out here.
TEST(BindingTables, KeyAndCommandTablesHoldTheirFixedPlaces) {
    std::set<DWORD> codes;
    for (int i = 0; i < kBindableKeyCount; ++i) {
        const DWORD code = GetBindableKey(i).Code();
        // With two entries of the same code the look-up could find only one of them, and the other
        // could never be bound.
        EXPECT_TRUE(codes.insert(code).second) << "entry " << i << " repeats code " << code;
        EXPECT_EQ(FindKeyIndex(code), i);
        EXPECT_EQ(FindKeyIndex(code & ~DWORD(kKeyAlways)), i) << "bit 0x02 is added by the look-up";
    }
    // The samples sit at the edges of runs. With modifiers 0x03, entries 0 to 35 are the 26
    // letters and 10 digits; 36 to 46 are eleven characters, which lack the virtual-key bit and so
    // carry 0x02.
    struct Entry {
        int index;
        BYTE modifiers;
        WORD key;
    } entries[] = {
        {0, 0x03, 'A'},         {35, 0x03, '9'},          {36, 0x02, '`'},        {46, 0x02, '/'},
        {47, 0x06, '`'},        {58, 0x03, VK_F1},        {104, 0x0B, 'A'},       {140, 0x0A, '`'},
        {151, 0x0E, '`'},       {162, 0x0B, VK_F1},       {204, 0x0B, VK_CAPITAL}, {205, 0x07, 'A'},
        {275, 0x07, VK_PAUSE},  {276, 0x13, 'A'},         {312, 0x12, '`'},       {323, 0x16, '`'},
        {334, 0x13, VK_F1},     {378, 0x13, VK_PAUSE},    {379, 0x0F, 'A'},       {448, 0x0F, VK_SCROLL},
        {449, 0x1B, 'A'},       {485, 0x1A, '`'},         {496, 0x1E, '`'},       {507, 0x1B, VK_F1},
        {550, 0x1B, VK_PAUSE},  {551, 0x17, 'A'},         {632, 0x17, VK_PAUSE},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(GetBindableKey(e.index).modifiers, e.modifiers) << e.index;
        EXPECT_EQ(GetBindableKey(e.index).key, e.key) << e.index;
    }
    // The key part would be 0x1234, which no entry has.
    EXPECT_EQ(FindKeyIndex(0x123403), -1);

    // Place 0 means no command. The reverse look-up gives 0 for -1 and for an unknown id, so both
    // directions agree on it.
    EXPECT_EQ(GetCommandAt(0), -1);
    EXPECT_EQ(GetCommandAt(1), 32947);
    EXPECT_EQ(GetCommandAt(2), 57601);
    EXPECT_EQ(GetCommandAt(4), 57604);
    EXPECT_EQ(GetCommandAt(12), 57616);
    EXPECT_EQ(GetCommandAt(15), 57619);
    EXPECT_EQ(GetCommandAt(116), 33015);
    EXPECT_EQ(GetCommandAt(117), 32914);
    // The views' own commands: 200 to 208, then the piano roll's tools, steps and panes.
    EXPECT_EQ(GetCommandAt(200), 34168);
    EXPECT_EQ(GetCommandAt(208), 33486);
    EXPECT_EQ(GetCommandAt(209), 32812);
    EXPECT_EQ(GetCommandAt(220), 33349);
    // The track window's commands: 221 to 241.
    EXPECT_EQ(GetCommandAt(221), 33748);
    EXPECT_EQ(GetCommandAt(228), 33933);
    EXPECT_EQ(GetCommandAt(241), 34011);
    // The console's switches: 242 to 254.
    EXPECT_EQ(GetCommandAt(242), 34074);
    EXPECT_EQ(GetCommandAt(251), 34107);
    EXPECT_EQ(GetCommandAt(254), 34077);
    // A gap within the table answers -1 just as a place past the end does, so -1 does not mark
    // where the table stops.
    EXPECT_EQ(GetCommandAt(255), -1);
    EXPECT_EQ(GetCommandAt(353), 61536);
    EXPECT_EQ(GetCommandAt(380), 464);
    EXPECT_EQ(GetCommandAt(381), 448);
    EXPECT_EQ(GetCommandAt(636), -1);
    EXPECT_EQ(GetCommandAt(-1), -1);
    EXPECT_EQ(GetCommandIndex(448), 381);
    EXPECT_EQ(GetCommandIndex(-1), 0);
    EXPECT_EQ(GetCommandIndex(12345), 0);
}

TEST_F(KeyBindingsTest, AFreshAccountHasNothingBoundAndRemoteControlOff) {
    CKeyBindings b(host);
    EXPECT_FALSE(b.RemoteControl());
    // Set 0 is the global one, the other ids belong to views. Entries 0 and 127 are the first and
    // last notes, and 128 is the first key.
    for (UINT set : {0u, 33428u, 34120u})
        for (int i : {0, 127, 128, kBindingSetSize - 1}) EXPECT_EQ(b.GetTarget(set, i), kUnboundTarget);
    EXPECT_FALSE(b.SelectSet(12345, nullptr));
}

TEST_F(KeyBindingsTest, TheRegistryKeepsEveryKindOfTargetUnderItsNames) {
    const int ctrlS = KeyEntry(kKeyVirtual | kKeyCtrl, 'S');
    const int shiftSemicolon = KeyEntry(kKeyShift, ';');
    ASSERT_GE(ctrlS, 0);
    ASSERT_GE(shiftSemicolon, 0);
    {
        CKeyBindings b(host);
        // The 3 is a place in the command table, where command 57603 stands.
        ASSERT_TRUE(b.SetTarget(0, ctrlS, 3));
        // Note 60 is 0x3C, hence the value name Mx3C read below.
        ASSERT_TRUE(b.SetTarget(0, 60, FileTarget(kMacroTargetKind, u"go.evl")));
        ASSERT_TRUE(b.SetTarget(33428, 0x3C, FileTarget(kLayoutTargetKind, u"Mix")));
        ASSERT_TRUE(b.SetTarget(32809, shiftSemicolon, FileTarget(kPanelTargetKind, u"Desk")));
        ASSERT_TRUE(b.SaveToRegistry());
    }
    // The names and values, worked out by hand: Ctrl+S is 0x53 x 256 + 0x0B.
    {
        CAppRegKey bindings(u"Bindings", FALSE);
        ASSERT_NE(bindings.GetKey(), nullptr);
        EXPECT_EQ(bindings.ReadDWord(u"Version", 0), 201u);
        EXPECT_EQ(bindings.ReadDWord(u"Kx00530B", 0), 3u);
        CString text;
        // An atom's number means nothing in a later session, so a file target is stored as text.
        // The ending tells its kind: a macro's name has its ending already, while layouts and
        // panels gain one on saving and lose it on loading.
        bindings.ReadString(u"Mx3C", u"", &text);
        EXPECT_EQ(Utf16ToUtf8(text.GetString()), "go.evl");
        CAppRegKey track(u"Bindings\\Track View", FALSE);
        track.ReadString(u"Mx3C", u"", &text);
        EXPECT_EQ(Utf16ToUtf8(text.GetString()), "Mix.FenwirthWindowLayout");
        CAppRegKey console(u"Bindings\\Console View", FALSE);
        // Semicolon is 0x3B; Shift is 0x04 and the look-up's bit 0x02 makes it 0x06.
        console.ReadString(u"Kx003B06", u"", &text);
        EXPECT_EQ(Utf16ToUtf8(text.GetString()), "Desk.FenwirthPanelCraft");
    }
    // A second object has only the registry to go by, so what it finds has been through the whole
    // round trip.
    CKeyBindings again(host);
    EXPECT_EQ(again.GetTarget(0, ctrlS), 3u);
    EXPECT_EQ(TargetText(again.GetTarget(0, 60)), "go.evl");
    EXPECT_EQ(again.GetTarget(0, 60) & 0xFFFF, kMacroTargetKind);
    EXPECT_EQ(TargetText(again.GetTarget(33428, 0x3C)), "Mix");
    EXPECT_EQ(again.GetTarget(33428, 0x3C) & 0xFFFF, kLayoutTargetKind);
    EXPECT_EQ(TargetText(again.GetTarget(32809, shiftSemicolon)), "Desk");
    EXPECT_EQ(again.GetTarget(0, 0x3C + 1), kUnboundTarget);
}

TEST_F(KeyBindingsTest, KeyNamesPutTheModifiersFirst) {
    HINSTANCE saved = AfxGetResourceHandle();
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    // Shift is folded into a character key, so Ctrl+Shift+[ reads "Ctrl+{", but it is spelled out
    // for a virtual key such as Page Up. Key 108 is the virtual code the tables use for the
    // keypad's Enter.
    struct Case {
        BYTE modifiers;
        WORD key;
        const char* want;
    } cases[] = {
        {kKeyShift, ';', ":"},  // a character with Shift is the shifted character
        {0, ';', ";"},
        {kKeyShift, '/', "?"},
        {kKeyVirtual | kKeyCtrl, 'S', "Ctrl+S"},
        {kKeyVirtual | kKeyCtrl | kKeyShift, VK_PRIOR, "Ctrl+Shift+Page Up"},
        {kKeyCtrl | kKeyAlt | kKeyShift, '\\', "Ctrl+Alt+|"},
        {kKeyVirtual | kKeyAlt, 108, "Alt+Num Enter"},
        {kKeyCtrl | kKeyShift, '[', "Ctrl+{"},
    };
    for (const Case& c : cases) {
        const int k = FindKeyIndex((DWORD(c.key) << 8) | c.modifiers);
        ASSERT_GE(k, 0) << c.want;
        EXPECT_EQ(Utf16ToUtf8(GetBindingKeyName(GetBindableKey(k)).GetString()), c.want);
    }
    // The resource handle is shared by the whole process and must be put back before the library
    // goes, or later resource look-ups would use an unloaded module.
    AfxSetResourceHandle(saved);
    FreeLibrary(library);
}

TEST_F(KeyBindingsTest, EntriesTheReaderCannotPlaceAreSkippedAndGoneAfterTheNextSave) {
    {
        CAppRegKey bindings(u"Bindings", TRUE);
        bindings.WriteDWord(u"Version", 201);
        bindings.WriteDWord(u"Kx00530B", 3);   // Ctrl+S
        // 0xEB is 0x0B with 0xE0 added. Once those bits are dropped the entry names the same key
        // as the one above it.
        bindings.WriteDWord(u"Kx0053EB", 5);   // Ctrl+S with the three ignored bits set
        bindings.WriteDWord(u"Kx123403", 4);   // no such key
        bindings.WriteDWord(u"Mx80", 4);       // no such note
        bindings.WriteDWord(u"Mx10", 0);       // 0 binds nothing
        bindings.WriteString(u"Mx11", u"notes.txt");  // unknown kind of file
        bindings.WriteDWord(u"Zx11", 4);
        bindings.WriteDWord(u"Mx", 4);
        bindings.WriteString(u"Mx12", u".FenwirthWindowLayout");  // no name
        // Beyond the command table, or a file kind without a name.
        bindings.WriteDWord(u"Mx13", 636);
        bindings.WriteDWord(u"Mx14", 0xFFFD);
        bindings.WriteDWord(u"Mx15", 0x1234FFFF);
        // Names that reach outside their folder.
        bindings.WriteString(u"Mx16", u"../../elsewhere.evl");
        bindings.WriteString(u"Mx17", u"sub\\Mix.FenwirthWindowLayout");
        bindings.WriteString(u"Mx18", u"/tmp/x.FenwirthPanelCraft");
        bindings.WriteString(u"Mx19", u"c:x.evl");
        bindings.WriteString(u"Mx1A", u"..FenwirthPanelCraft");
        bindings.WriteString(u"Mx1B", u"Mix.FenwirthWindowLayout");  // a bare name is taken
    }
    CKeyBindings b(host);
    const int ctrlS = KeyEntry(kKeyVirtual | kKeyCtrl, 'S');
    // Two stored values name this key, and the order in which the registry lists them decides
    // which one is kept, so either is accepted.
    EXPECT_TRUE(b.GetTarget(0, ctrlS) == 3u || b.GetTarget(0, ctrlS) == 5u);
    for (int note = 0x10; note <= 0x1A; ++note) EXPECT_EQ(b.GetTarget(0, note), kUnboundTarget) << note;
    EXPECT_EQ(TargetText(b.GetTarget(0, 0x1B)), "Mix");
    ASSERT_TRUE(b.SaveToRegistry());
    CAppRegKey bindings(u"Bindings", FALSE);
    // The default 99 is none of the values written above, so getting it back means that the entry
    // is gone.
    EXPECT_EQ(bindings.ReadDWord(u"Kx123403", 99), 99u);
    EXPECT_EQ(bindings.ReadDWord(u"Mx80", 99), 99u);
    EXPECT_EQ(bindings.ReadDWord(u"Zx11", 99), 99u);
}

TEST_F(KeyBindingsTest, AVersionFromTheFutureLoadsNothing) {
    {
        CAppRegKey bindings(u"Bindings", TRUE);
        // The current form is 201. An entry that is perfectly readable must still be left alone
        // under a higher number, as its meaning may have changed.
        bindings.WriteDWord(u"Version", 300);
        bindings.WriteDWord(u"Kx00530B", 3);
    }
    CKeyBindings b(host);
    EXPECT_EQ(b.GetTarget(0, KeyEntry(kKeyVirtual | kKeyCtrl, 'S')), kUnboundTarget);
}

TEST_F(KeyBindingsTest, LegacyEntriesConvertToTheGlobalSetAndAreSavedInTheNewForm) {
    {
        CAppRegKey bindings(u"Bindings", TRUE);
        bindings.WriteDWord(u"Version", 100);
        // Old names count in decimal from 0, so S, the 19th letter, is 18. They carry no
        // modifiers; Ctrl is supplied by the conversion.
        bindings.WriteDWord(u"K18", 3);   // Ctrl+S (the 19th letter)
        bindings.WriteDWord(u"K27", 4);   // F1 with Ctrl
        bindings.WriteDWord(u"M60", 5);
        bindings.WriteDWord(u"M200", 5);  // no such note
    }
    CKeyBindings b(host);
    EXPECT_EQ(b.GetTarget(0, KeyEntry(kKeyVirtual | kKeyCtrl, 'S')), 3u);
    EXPECT_EQ(b.GetTarget(0, KeyEntry(kKeyVirtual | kKeyCtrl, VK_F1)), 4u);
    EXPECT_EQ(b.GetTarget(0, 60), 5u);
    // Nothing here asks for a save: the load itself has rewritten the store. M60 is now Mx3C, the
    // same note in hexadecimal.
    CAppRegKey bindings(u"Bindings", FALSE);
    EXPECT_EQ(bindings.ReadDWord(u"Version", 0), 201u);
    EXPECT_EQ(bindings.ReadDWord(u"Kx00530B", 0), 3u);
    EXPECT_EQ(bindings.ReadDWord(u"Mx3C", 0), 5u);
}

TEST_F(KeyBindingsTest, TheIniExportReadsBackWithCrudiniAndImportsAgain) {
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir dir;
    const std::string path = dir.file("keys.ini");
    const CString widePath(Utf8ToUtf16(path).c_str());
    const int ctrlS = KeyEntry(kKeyVirtual | kKeyCtrl, 'S');
    {
        CKeyBindings b(host);
        b.SetTarget(0, ctrlS, 3);
        // 0x7F is note 127, the last one, bound in the piano roll's set to show that a view's
        // section is written too.
        b.SetTarget(32803, 0x7F, FileTarget(kLayoutTargetKind, u"Edit"));
        ASSERT_TRUE(b.ExportIni(widePath));
    }
    struct Check {
        const char* section;
        const char* key;
        const char* want;
    } checks[] = {
        {"Bindings", "Version", "201"},
        {"Bindings", "Kx00530B", "3"},
        {"Piano Roll View", "Mx7F", "Edit.FenwirthWindowLayout"},
    };
    for (const Check& c : checks) {
        // A separate INI reader is used so that the file is judged by the common format and not by
        // the code that wrote it. The tool ends its answer with a line feed.
        const talvotest::ToolRun r =
            talvotest::RunTool("crudini --get '" + path + "' '" + c.section + "' " + c.key);
        EXPECT_TRUE(r.Ok()) << c.key;
        EXPECT_EQ(r.out, std::string(c.want) + "\n") << c.key;
    }
    // Another user's file: every set's section is there, one binding changed by hand.
    ASSERT_TRUE(talvotest::RunTool("crudini --set '" + path + "' 'Bindings' Kx00530B 4").Ok());
    CKeyBindings other(host);
    ASSERT_TRUE(other.ImportIni(widePath));
    // The 4 was put in the file by hand and was never a target of the exporting object, so it can
    // only have come from the import.
    EXPECT_EQ(other.GetTarget(0, ctrlS), 4u);
    EXPECT_EQ(TargetText(other.GetTarget(32803, 0x7F)), "Edit");
}

// Loading the bindings writes nothing: a set without a key of its own is read as empty, and its key
// is not made (each would be a write of the whole store).
TEST_F(KeyBindingsTest, ALoadMakesNoKeyForASetItLacks) {
    {
        CAppRegKey bindings(u"Bindings", TRUE);
        bindings.WriteDWord(u"Version", 201);
        bindings.WriteDWord(u"Mx3C", 5);
    }
    CKeyBindings b(host);
    EXPECT_EQ(b.GetTarget(0, 0x3C), 5u);
    // Opened without creating, since a probe that made the key would spoil what it checks.
    EXPECT_EQ(CAppRegKey(u"Bindings\\Piano Roll View", FALSE).GetKey(), nullptr);
    CAppRegKey(nullptr, TRUE).DeleteSubTree(u"Bindings");
}

// An import reads each entry as the profile functions read one value: names in any case, blanks
// and matching quotes stripped, the first of two like-named entries, an empty value unbound, a
// binding the file lacks cleared, a value longer than an entry cut before it is bound.
TEST_F(KeyBindingsTest, AnImportReadsEntriesByTheProfileRules) {
    talvotest::TempDir dir;
    const std::string path = dir.file("keys.ini");
    // At this length the cut falls inside the name and the ending is lost. What is left names no
    // kind of file, so nothing is bound.
    const std::string longName(300, 'a');
    {
        std::ofstream f(path);
        // The pairs show that the first entry decides. Names match in any case, so kx00530b=3
        // beats the 9 after it; the empty Mx3E beats the 7, and its note stays unbound.
        f << "[Bindings]\nVersion=201\n"
             "kx00530b=3\n"
             "Kx00530B=9\n"
             "Mx3C=\"Song.FenwirthWindowLayout\"\n"
             "  Mx3D  =  5  \n"
             "Mx3E=\n"
             "Mx3E=7\n"
             "; Mx40=8\n"
             "Mx41=" << longName << ".FenwirthWindowLayout\n"
             "[piano roll view]\nMx7F=Edit.FenwirthWindowLayout\n";
    }
    CKeyBindings b(host);
    // Bound beforehand and missing from the file, to show that an import replaces the bindings and
    // does not merge with them.
    b.SetTarget(0, 0x42, 6);
    ASSERT_TRUE(b.ImportIni(CString(Utf8ToUtf16(path).c_str())));
    struct Case {
        const char* what;
        UINT set;
        int index;
        BindingTarget want;
    } cases[] = {
        {"a name in another case", 0, KeyEntry(kKeyVirtual | kKeyCtrl, 'S'), 3},
        {"blanks around name and value", 0, 0x3D, 5},
        {"the first of two, though empty", 0, 0x3E, kUnboundTarget},
        {"a comment", 0, 0x40, kUnboundTarget},
        {"a binding the file lacks", 0, 0x42, kUnboundTarget},
        {"a name cut to no file name", 0, 0x41, kUnboundTarget},
    };
    for (const Case& c : cases) EXPECT_EQ(b.GetTarget(c.set, c.index), c.want) << c.what;
    EXPECT_EQ(TargetText(b.GetTarget(0, 0x3C)), "Song") << "quotes stripped";
    EXPECT_EQ(TargetText(b.GetTarget(32803, 0x7F)), "Edit") << "a section name in another case";
}

// An export over an older one keeps none of its bindings, in any set's section; an export into a
// folder that cannot be written reports the failure.
TEST_F(KeyBindingsTest, AnExportOverAnOlderFileLeavesNoStaleSection) {
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir dir;
    const std::string path = dir.file("keys.ini");
    {
        std::ofstream old(path);
        // The old file holds one binding to be replaced, one that must vanish because the new
        // export has no such binding, and one section that belongs to somebody else.
        old << "[Bindings]\nVersion=201\nKx00530B=9\n[Piano Roll View]\nMx7F=Old.FenwirthWindowLayout\n[Notes]\nkeep=1\n";
    }
    CKeyBindings b(host);
    b.SetTarget(0, KeyEntry(kKeyVirtual | kKeyCtrl, 'S'), 3);
    ASSERT_TRUE(b.ExportIni(CString(Utf8ToUtf16(path).c_str())));
    EXPECT_EQ(talvotest::RunTool("crudini --get '" + path + "' Bindings Version").out, "201\n");
    EXPECT_EQ(talvotest::RunTool("crudini --get '" + path + "' Bindings Kx00530B").out, "3\n");
    // The tool fails when the entry is absent, so a failed run is what is wanted here.
    EXPECT_FALSE(talvotest::RunTool("crudini --get '" + path + "' 'Piano Roll View' Mx7F").Ok());
    // A section that is no binding set is not ours: it stays.
    EXPECT_EQ(talvotest::RunTool("crudini --get '" + path + "' Notes keep").out, "1\n");
    EXPECT_FALSE(b.ExportIni(CString(Utf8ToUtf16(dir.file("missing/keys.ini")).c_str())));
}

// A snapshot of every set puts back each of them, file targets with their names, whatever was
// unbound or rebound in between (the editor's Cancel after Clear all).
TEST_F(KeyBindingsTest, ASnapshotRestoresEverySetWithItsFileNames) {
    CKeyBindings b(host);
    const int f2 = KeyEntry(kKeyVirtual, VK_F2);
    b.SetTarget(0, f2, 116);
    b.SetTarget(32803, 5, FileTarget(kLayoutTargetKind, u"SnapEdit"));
    b.SetTarget(34120, f2, FileTarget(kMacroTargetKind, u"go.evl"));
    // Clearing a set lets go of its names, so the snapshot has to hold references of its own or
    // there would be no "SnapEdit" left to put back.
    const std::vector<BindingTarget> before = b.TakeSnapshot();
    for (int s = 0; s < kBindingSetCount; ++s) b.ClearSet(CKeyBindings::SetIdAt(s));
    b.SetTarget(32803, 6, FileTarget(kPanelTargetKind, u"SnapDesk"));
    b.RestoreSnapshot(before);
    EXPECT_EQ(b.GetTarget(0, f2), 116u);
    EXPECT_EQ(TargetText(b.GetTarget(32803, 5)), "SnapEdit");
    EXPECT_EQ(TargetText(b.GetTarget(34120, f2)), "go.evl");
    EXPECT_EQ(b.GetTarget(32803, 6), kUnboundTarget);
    EXPECT_EQ(GlobalFindAtomW(u"SnapDesk"), 0) << "the rebound target's name is let go";
    // Restoring over the same targets keeps one reference per binding: unbinding frees the name.
    const std::vector<BindingTarget> same = b.TakeSnapshot();
    // Restoring hands the snapshot's references to the bindings. SnapEdit has one from its binding
    // and gains one from the snapshot; the restore gives one back, and the unbinding below frees
    // the last. A snapshot is therefore good for one restore.
    b.RestoreSnapshot(same);
    b.SetTarget(32803, 5, kUnboundTarget);
    EXPECT_EQ(GlobalFindAtomW(u"SnapEdit"), 0);
}

// Bindings stored by a newer version are never overwritten by this one's save.
TEST_F(KeyBindingsTest, ANewerVersionInTheStoreIsNotOverwritten) {
    {
        CAppRegKey bindings(u"Bindings", TRUE);
        bindings.WriteDWord(u"Version", 300);
        bindings.WriteDWord(u"Kx00530B", 7);
    }
    CKeyBindings b(host);
    b.SetTarget(0, KeyEntry(kKeyVirtual | kKeyCtrl, 'S'), 3);
    // The binding changed in memory, but the save checks the stored version first and reports the
    // refusal instead of writing part of the set.
    EXPECT_FALSE(b.SaveToRegistry());
    CAppRegKey bindings(u"Bindings", FALSE);
    EXPECT_EQ(bindings.ReadDWord(u"Version", 0), 300u);
    EXPECT_EQ(bindings.ReadDWord(u"Kx00530B", 0), 7u);
    CAppRegKey(nullptr, TRUE).DeleteSubTree(u"Bindings");
}

TEST_F(KeyBindingsTest, KeysRunTheirTargetsAsTheSetsAndStateAllow) {
    CKeyBindings b(host);
    HWND frame = CreateWindowExW(0, u"STATIC", u"frame", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                 nullptr);
    // Places in the command table: 3 is command 57603 and 381 is 448.
    const int cmdSave = 3, cmdDock = 381;
    b.SetTarget(0, KeyEntry(kKeyVirtual, VK_F5), cmdSave);
    // Place 2 is command 57601, which is not in the enabled list below.
    b.SetTarget(0, KeyEntry(kKeyVirtual, 'Q'), 2);                      // open: disabled
    b.SetTarget(33428, KeyEntry(kKeyVirtual, VK_F5), 4);                // the view's own F5
    b.SetTarget(0, KeyEntry(kKeyVirtual, VK_F6), cmdDock);
    b.SetTarget(0, KeyEntry(kKeyVirtual, 108), FileTarget(kLayoutTargetKind, u"Big"));  // keypad Enter
    host.enabled = {57603, 57604};
    struct Case {
        const char* name;
        UINT set;
        HWND frame;
        UINT vk;
        // Both Enter keys arrive as VK_RETURN. Bit 24, the extended-key flag, is set for the
        // keypad's one, and only then is the key looked up as 108.
        LPARAM lParam;
        BOOL consumed;
        int commands;  // WM_COMMAND posted
        // The high word 1 is what Windows puts in a WM_COMMAND that comes from an accelerator key.
        WPARAM wParam;
        int beeps;
        size_t layouts;
    } cases[] = {
        {"global F5 saves", 0, nullptr, VK_F5, 0, TRUE, 1, MAKEWPARAM(57603, 1), 0, 0},
        {"the view's F5 wins", 33428, frame, VK_F5, 0, TRUE, 1, MAKEWPARAM(57604, 1), 0, 0},
        {"a disabled command beeps", 0, nullptr, 'Q', 0, TRUE, 0, 0, 1, 0},
        {"an unbound key is left alone", 0, nullptr, 'W', 0, FALSE, 0, 0, 0, 0},
        {"dock without a frame beeps", 0, nullptr, VK_F6, 0, TRUE, 0, 0, 1, 0},
        {"the main Enter is not keypad Enter", 0, nullptr, VK_RETURN, 0, FALSE, 0, 0, 0, 0},
        {"keypad Enter opens the layout", 0, nullptr, VK_RETURN, LPARAM(1) << 24, TRUE, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        host.beeps = 0;
        host.layouts.clear();
        ASSERT_TRUE(b.SelectSet(c.set, c.frame)) << c.name;
        MSG m{c.frame ? c.frame : host.main, WM_KEYDOWN, c.vk, c.lParam, 0, {}};
        EXPECT_EQ(b.HandleKeyMessage(&m), c.consumed) << c.name;
        std::vector<MSG> posted = Posted(WM_COMMAND);
        // A command may be posted to the main window or to the view's frame, so both queues are
        // emptied. A message left behind would be counted in the next case.
        MSG fm;
        while (PeekMessageW(&fm, frame, WM_COMMAND, WM_COMMAND, PM_REMOVE)) posted.push_back(fm);
        ASSERT_EQ(int(posted.size()), c.commands) << c.name;
        if (c.commands) {
            EXPECT_EQ(posted[0].wParam, c.wParam) << c.name;
        }
        EXPECT_EQ(host.beeps, c.beeps) << c.name;
        EXPECT_EQ(host.layouts.size(), c.layouts) << c.name;
    }
    // The list is cleared at the start of every case, so this is the last case's layout alone.
    EXPECT_EQ(host.layouts, std::vector<std::string>{"Big"});

    // Dock goes to the binding target window as a system command.
    ASSERT_TRUE(b.SelectSet(0, frame));
    MSG f6{frame, WM_KEYDOWN, VK_F6, 0, 0, {}};
    EXPECT_TRUE(b.HandleKeyMessage(&f6));
    MSG sys;
    ASSERT_TRUE(PeekMessageW(&sys, frame, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE));
    // A docking command acts on one window and is posted to it under its own id. That is why the
    // same key only beeped when no frame was chosen.
    EXPECT_EQ(sys.wParam, WPARAM(448));

    // While the bindings dialog runs no set is chosen and nothing is posted.
    b.SetSuspended(TRUE);
    EXPECT_FALSE(b.SelectSet(0, nullptr));
    MSG f5{host.main, WM_KEYDOWN, VK_F5, 0, 0, {}};
    // The key is reported as not consumed, so the caller goes on with it as an ordinary key press.
    EXPECT_FALSE(b.HandleKeyMessage(&f5));
    EXPECT_TRUE(Posted(WM_COMMAND).empty());
    EXPECT_EQ(host.beeps, 0);
    b.SetSuspended(FALSE);
    // Only key-downs count.
    MSG up{host.main, WM_KEYUP, VK_F5, 0, 0, {}};
    EXPECT_FALSE(b.HandleKeyMessage(&up));

    // A note bound only globally still works while the view's set is current.
    b.SetTarget(0, 60, cmdSave);
    ASSERT_TRUE(b.SelectSet(33428, frame));
    // Runs an entry by its index, without a key message. The view's set has nothing at 60, so the
    // global set's binding is used.
    b.ExecuteIndex(60);
    MSG cmd;
    EXPECT_TRUE(PeekMessageW(&cmd, frame, WM_COMMAND, WM_COMMAND, PM_REMOVE) ||
                PeekMessageW(&cmd, host.main, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    DestroyWindow(frame);
}

TEST_F(KeyBindingsTest, ModifiersComeFromTheKeyboardState) {
    CKeyBindings b(host);
    b.SetTarget(0, KeyEntry(kKeyVirtual | kKeyCtrl, 'S'), 3);
    host.enabled = {57603};
    ASSERT_TRUE(b.SelectSet(0, nullptr));
    ShowWindow(host.main, SW_SHOW);
    // The simulated Ctrl key goes to the focused window, and the keyboard state changes only once
    // its messages have been pumped.
    SetFocus(host.main);
    talvotest::pumpMessages();
    // A key message does not say which modifiers are down. The same message is handled twice, and
    // only the keyboard state differs.
    MSG s{host.main, WM_KEYDOWN, 'S', 0, 0, {}};
    EXPECT_FALSE(b.HandleKeyMessage(&s)) << "plain S is not bound";
    DisplayKeyDown(VK_CONTROL);
    talvotest::pumpMessages();
    EXPECT_TRUE(b.HandleKeyMessage(&s));
    // Collected before the key is released, because the next pump would dispatch the waiting
    // command and leave nothing to count.
    std::vector<MSG> posted = Posted(WM_COMMAND);
    DisplayKeyUp(VK_CONTROL);
    talvotest::pumpMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, MAKEWPARAM(57603, 1));
}

// Remote notes go to the window only with remote control on ("RemoteControl" above 0) and the
// caller enabling them, with the shift code of the bindings.
TEST_F(KeyBindingsTest, MidiRemoteFollowsTheRemoteControlSetting) {
    // The 5 shows that any setting above 0 counts as on, not just 1. With 0, even a call that
    // enables remote notes clears the target.
    struct Case {
        DWORD setting;
        std::vector<std::string> expected;
    } cases[] = {{0, {"clear", "clear"}}, {1, {"main 192", "clear"}}, {5, {"main 192", "clear"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        CAppRegKey root(nullptr, TRUE);
        ASSERT_EQ(root.WriteDWord(u"RemoteControl", c.setting), ERROR_SUCCESS);
        CKeyBindings b(host);
        b.SetShiftCode(128 + 64);  // the sustain pedal
        // Forgets whatever was recorded so far, so the list holds just the two calls below.
        host.remote.clear();
        b.ApplyMidiRemote(host.main, TRUE);
        b.ApplyMidiRemote(host.main, FALSE);
        EXPECT_EQ(host.remote, c.expected);
    }
}

// A panel's target reaches the main window's queue as the second parameter.
TEST_F(KeyBindingsTest, PostedTargetsGoToTheMainWindow) {
    CWinApp app(u"Bindings");
    EXPECT_FALSE(PostBindingTarget(7)) << "no main window";
    CWnd main;
    ASSERT_TRUE(main.Attach(host.main));
    app.m_pMainWnd = &main;
    const BindingTarget target = FileTarget(3, u"Mixer");
    EXPECT_TRUE(PostBindingTarget(target));
    std::vector<MSG> posted = Posted(kBindingTargetMessage);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(BindingTarget(posted[0].lParam), target);
    // Posting carried the target only as a number and no binding took it over, so the atom added
    // by FileTarget is given back here.
    GlobalDeleteAtom(ATOM(target >> 16));
    // The app was declared first and outlives the local window object, so its pointer is cleared
    // before that object goes.
    app.m_pMainWnd = nullptr;
    // The window belongs to the fixture, which destroys it in TearDown. Still attached, it would
    // be destroyed by the CWnd first.
    main.Detach();
}

}  // namespace

/*
 * Maps notes and key combinations to commands, macros, layouts and panels, and runs the target
 * when its key or note arrives. There is one global set and one per kind of view, and a slot index
 * means the same note or key in each. A target's low word is a command table index or a file kind;
 * its high word is the atom of a file name. File slots own an atom reference, so slots change
 * through SetTarget. Construction loads the registry; later changes stay in memory until
 * SaveToRegistry or ExportIni writes them.
 */
#include "app/KeyBindings.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/AppRegKey.h"
#include "foundation/DebugLog.h"
#include "foundation/KeyName.h"
#include "platform/user/Atom.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Profile.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace {

// The bindable commands. An index is what a binding stores, so a position, once given, is
// never changed; positions that hold -1 are free for commands the program does not have yet.
constexpr std::array<int, kBindableCommandCount> MakeCommandTable() {
    // Position 0 is never assigned: GetCommandIndex answers 0 for a command it lacks, and the
    // loaders ignore a stored 0.
    std::array<int, kBindableCommandCount> t{};
    for (int& c : t) c = -1;
    t[1] = 32947;  // new project from the quick start
    t[2] = 57601;  // open
    t[3] = 57603;  // save
    t[4] = 57604;  // save as
    t[5] = 57600;  // new
    t[6] = 57665;  // exit
    t[12] = 57616;  // the recent files
    t[13] = 57617;
    t[14] = 57618;
    t[15] = 57619;
    t[20] = 57643;  // undo
    t[21] = 57644;  // redo
    t[22] = 32844;  // select all
    t[23] = 32845;  // select none
    t[30] = 57650;  // cascade
    t[31] = 57651;  // tile
    t[32] = 57649;
    t[33] = 57664;  // about
    // The commands that open the kinds of view with binding sets of their own.
    const int views[] = {33428, 32803, 32801, 32809, 33434, 33432, 33216, 32875,
                         32826, 32882, 32883, 32885, 33012, 32904, 34120};
    // The fifteen views take positions 40 to 54, which leaves 55 to 59 before the next fixed
    // position.
    int at = 40;
    for (int v : views) t[size_t(at++)] = v;
    t[60] = 32874;  // run macro
    t[61] = 32966;  // the key bindings dialog
    // The main menu's other commands, from 62 on.
    const int menu[] = {32892, 32836, 57635, 57634, 57637, 32800, 33055, 32786, 32852, 32790, 32847, 32846, 32946,
                        32945, 33285, 33218, 32886, 32865, 32866, 32870, 32871, 33261, 32897, 32891, 32873, 32867,
                        32869, 32868, 32835, 33903, 33904, 34092, 34093, 34094, 34095, 34096, 34097, 32797, 32799,
                        32798, 32796, 33928, 32908, 32909, 32906, 32907, 32910, 32911, 32905, 32912, 32913, 33282,
                        33283, 33284, 33015, 32914, 34090, 32881, 32936, 33815, 33718, 33720, 33722, 33717, 33721,
                        33719, 33725, 33728, 33729, 33731, 33723, 33727, 33730, 33726, 33724, 33016};
    // The 76 entries fill 62 to 137. New ones go at the end of the array: one put in the middle
    // would shift those after it, and stored bindings would then run other commands.
    at = 62;
    for (int c : menu) t[size_t(at++)] = c;
    // The views' own commands, which only their sets offer.
    const int viewCommands[] = {34168, 34169, 32942, 32943, 33796, 33797, 33325, 33745, 33486,
                                // the piano roll's tools, step lengths and panes
                                32812, 33751, 32995, 32996, 32997, 32998, 32999, 33000, 33001, 33002, 34242, 33349,
                                // the track window's fitting, panes, rows, envelopes, time zoom,
                                // clip tools, bus strip heights and folders
                                33748, 33749, 33693, 33667, 34374, 33759, 33760, 33933, 34099, 33487, 33214,
                                33215, 32940, 32941, 32810, 32811, 33119, 33932, 33550, 33551, 34011,
                                // the console's row, meter and width switches
                                34074, 34067, 34068, 34069, 34070, 34071, 34066, 34072, 34073, 34107,
                                34075, 34076, 34077};
    // This block starts at 200 and has to end before 353, where the fixed positions resume.
    at = 200;
    for (int c : viewCommands) t[size_t(at++)] = c;
    t[353] = 61536;  // the system close command
    t[380] = 464;    // float
    t[381] = 448;    // dock
    return t;
}
// Evaluated at compile time, so a block running past the end of the array stops the build instead
// of writing out of bounds.
constexpr std::array<int, kBindableCommandCount> kCommands = MakeCommandTable();

// The virtual keys of the table, in its order, and the characters.
constexpr WORD kVirtualKeys[82] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
    'V', 'W', 'X', 'Y', 'Z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    VK_F1, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
    VK_INSERT, VK_DELETE, VK_HOME, VK_END, VK_PRIOR, VK_NEXT, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT,
    VK_BACK, VK_TAB, VK_SPACE, VK_RETURN, VK_DIVIDE, VK_MULTIPLY, VK_SUBTRACT, VK_ADD, 108, VK_DECIMAL,
    VK_NUMPAD0, VK_NUMPAD1, VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD4, VK_NUMPAD5, VK_NUMPAD6, VK_NUMPAD7, VK_NUMPAD8,
    VK_NUMPAD9, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL, VK_PAUSE};
constexpr WORD kCharacters[11] = {'`', '-', '=', '\\', '[', ']', ';', '\'', ',', '.', '/'};
// Index of VK_F1: the 26 letters and 10 digits come before it, and MakeKeyTable splits the array
// here.
constexpr int kFirstFunctionKey = 36;

// Picks out the keys that the Shift and Ctrl+Shift blocks leave out. With Num Lock on, Windows
// reports Shift with keypad 4 as the left arrow, not as VK_NUMPAD4.
bool KeyIsKeypadDigitOrDecimal(WORD vk) { return vk == VK_DECIMAL || (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9); }

// Lists the bindable combinations, one block per modifier set. A position here plus
// kBindingNoteCount is a slot index, so the length has to agree with the set size: EntryName looks
// up each key slot with a checked access that throws past the end.
std::vector<BindableKey> MakeKeyTable() {
    std::vector<BindableKey> t;
    const BYTE V = kKeyVirtual | kKeyAlways;
    auto letters = [&](BYTE mods) {
        for (int i = 0; i < kFirstFunctionKey; ++i) t.push_back({BYTE(V | mods), kVirtualKeys[i]});
    };
    // Punctuation is held as a character, without kKeyVirtual, since its virtual key differs
    // between keyboard layouts. KeyIndexOfMessage makes the matching conversion for a pressed key.
    auto chars = [&](BYTE mods) {
        for (WORD c : kCharacters) t.push_back({BYTE(kKeyAlways | mods), c});
    };
    // The function keys onward, without those the skip function names.
    auto rest = [&](BYTE mods, bool (*skip)(WORD)) {
        for (int i = kFirstFunctionKey; i < 82; ++i)
            if (!skip || !skip(kVirtualKeys[i])) t.push_back({BYTE(V | mods), kVirtualKeys[i]});
    };
    auto all = [&](BYTE mods, bool (*skip)(WORD)) {
        for (WORD vk : kVirtualKeys)
            if (!skip || !skip(vk)) t.push_back({BYTE(V | mods), vk});
    };
    letters(0);
    chars(0);
    chars(kKeyShift);
    rest(0, nullptr);
    letters(kKeyCtrl);
    chars(kKeyCtrl);
    chars(kKeyCtrl | kKeyShift);
    rest(kKeyCtrl, [](WORD vk) { return vk == VK_NUMLOCK || vk == VK_SCROLL || vk == VK_PAUSE; });
    all(kKeyShift, [](WORD vk) { return KeyIsKeypadDigitOrDecimal(vk); });
    letters(kKeyAlt);
    chars(kKeyAlt);
    chars(kKeyAlt | kKeyShift);
    rest(kKeyAlt, [](WORD vk) { return vk == VK_TAB; });
    all(kKeyCtrl | kKeyShift, [](WORD vk) { return KeyIsKeypadDigitOrDecimal(vk) || vk == VK_PAUSE; });
    letters(kKeyCtrl | kKeyAlt);
    chars(kKeyCtrl | kKeyAlt);
    chars(kKeyCtrl | kKeyAlt | kKeyShift);
    rest(kKeyCtrl | kKeyAlt, [](WORD vk) { return vk == VK_DELETE || vk == VK_DECIMAL; });
    all(kKeyAlt | kKeyShift, nullptr);
    return t;
}

const std::vector<BindableKey>& KeyTable() {
    static const std::vector<BindableKey> table = MakeKeyTable();
    return table;
}

struct SetName {
    UINT id;
    const WCHAR* name;
};
// The order is that of m_sets: the constructor copies the ids by position, and loading and saving
// find a set's name from its offset in m_sets. The names are also registry subkeys and INI
// sections, so a renamed set no longer finds its stored bindings.
const SetName kSetNames[kBindingSetCount] = {
    {0, u""},
    {33428, u"Track View"},
    {32803, u"Piano Roll View"},
    {32801, u"Event List View"},
    {32809, u"Console View"},
    {33434, u"Loop Construction View"},
    {33432, u"Loop Explorer View"},
    {33216, u"Synth Rack View"},
    {32875, u"Staff View"},
    {32826, u"Markers View"},
    {32882, u"Tempo View"},
    {32883, u"Meter View"},
    {32885, u"Sysx View"},
    {33012, u"Panner View"},
    {32904, u"Video View"},
    {34120, u"Step Record"},
};

const WCHAR kBindingsKey[] = u"Bindings";
const WCHAR kLayoutExtension[] = u".FenwirthWindowLayout";
const WCHAR kPanelExtension[] = u".FenwirthPanelCraft";
constexpr DWORD kBindingsVersion = 201;

WORD TargetKind(BindingTarget t) { return WORD(t & 0xFFFF); }
ATOM TargetAtom(BindingTarget t) { return ATOM(t >> 16); }
// Decides whether a target owns an atom reference. Each release in this class is behind this test,
// so a command index, or a file kind without an atom, never reaches GlobalDeleteAtom.
bool TargetIsFile(BindingTarget t) {
    return TargetAtom(t) != 0 && (TargetKind(t) == kMacroTargetKind || TargetKind(t) == kLayoutTargetKind ||
                                  TargetKind(t) == kPanelTargetKind);
}

// Atom names have at most 255 characters, so the buffer holds the longest. It starts zeroed, which
// makes an unknown atom read as empty text.
CString AtomText(ATOM atom) {
    WCHAR buf[260] = {};
    GlobalGetAtomNameW(atom, buf, 260);
    return CString(buf);
}

// A text that is nothing but the ending matches too and leaves an empty stem, which
// IsBareBindingFileName then refuses. The stem is untouched when there is no match.
bool EndsWithNoCase(const CString& text, const WCHAR* end, CString* stem) {
    const int n = int(std::char_traits<WCHAR>::length(end));
    if (text.GetLength() < n || text.Right(n).CompareNoCase(end) != 0) return false;
    if (stem) *stem = text.Left(text.GetLength() - n);
    return true;
}

// "Mx7F" / "Kx00410B": the index in a set; -1 for names of neither form and codes the table lacks.
int EntryIndexOfName(const WCHAR* name) {
    if (!name || (name[0] != u'M' && name[0] != u'K') || name[1] != u'x' || !name[2]) return -1;
    DWORD value = 0;
    for (const WCHAR* p = name + 2; *p; ++p) {
        int d = (*p >= u'0' && *p <= u'9') ? *p - u'0' : (*p >= u'A' && *p <= u'F') ? *p - u'A' + 10
                                                       : (*p >= u'a' && *p <= u'f') ? *p - u'a' + 10 : -1;
        // Tested before the multiplication: 0x0FFFFFFF is the largest value that can take another
        // hex digit within 32 bits, so a longer number is refused rather than wrapped.
        if (d < 0 || value > 0x0FFFFFFF) return -1;
        value = value * 16 + DWORD(d);
    }
    if (name[0] == u'M') return value < 128 ? int(value) : -1;
    // The top three bits of the modifier byte are ignored, and FindKeyIndex puts kKeyAlways back
    // itself. In "Kx00410B" the key is 0x41, the letter A, and the modifier byte is 0x0B.
    const int key = FindKeyIndex(value & ~DWORD(0xE0));
    return key < 0 ? -1 : kBindingNoteCount + key;
}

// The reverse of EntryIndexOfName: slot 10 is "Mx0A". Key slots are named by key code rather than
// table position, so stored names do not depend on the table's order.
CString EntryName(int index) {
    CString s;
    if (index < kBindingNoteCount) s.Format(u"Mx%02X", index);
    else s.Format(u"Kx%06X", unsigned(GetBindableKey(index - kBindingNoteCount).Code()));
    return s;
}

// Every value of a key (none for a key that did not open); values too large for any entry are
// passed over.
template <typename Fn>
void ForEachBindingValue(HKEY key, Fn fn) {
    if (!key) return;
    for (DWORD i = 0;; ++i) {
        WCHAR valueName[64];
        // Set anew for each value, because the call overwrites both sizes with the lengths it
        // found.
        DWORD nameChars = 64, type = 0, size = 600;
        BYTE data[600];
        const LONG r = RegEnumValueW(key, i, valueName, &nameChars, nullptr, &type, data, &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r == ERROR_SUCCESS) fn(valueName, type, data, size);
    }
}

// The values of a section's entries by set index, each as a lookup of its entry name would read
// it (the first entry of the name, unquoted, cut to 259 characters); empty where there is none.
// One read of the file for the whole set: a lookup per name reads and scans the file each time,
// which for a large file costs the square of its size.
std::vector<std::u16string> SectionValuesByIndex(LPCWSTR section, LPCWSTR file) {
    // Built at the first call and kept. Both sides are folded, so "mx7f" in a hand-edited file
    // finds the same slot as "Mx7F".
    static const std::unordered_map<std::u16string, int> kIndexOfName = [] {
        std::unordered_map<std::u16string, int> m;
        for (int i = 0; i < kBindingSetSize; ++i) m.emplace(talvo::FoldNameCase(EntryName(i).GetString()), i);
        return m;
    }();
    std::vector<std::u16string> values(static_cast<size_t>(kBindingSetSize));
    std::vector<bool> seen(static_cast<size_t>(kBindingSetSize));
    std::vector<WCHAR> list(1 << 14);
    DWORD got = 0;
    for (;;) {
        got = GetPrivateProfileSectionW(section, list.data(), DWORD(list.size()), file);
        // A buffer that is too small is reported as its size less 2: 16382 for 16384 characters,
        // so the buffer doubles and the section is read again. At 2^27 characters the loop stops
        // and uses what was read.
        if (got + 2 < list.size() || list.size() >= (size_t(1) << 27)) break;
        list.resize(list.size() * 2);
    }
    // The section arrives as null-terminated "name=value" strings, one after another, with an
    // empty string at the end.
    for (const WCHAR* p = list.data(); p < list.data() + got && *p; p += std::char_traits<WCHAR>::length(p) + 1) {
        const std::u16string_view item(p);
        const size_t eq = item.find(u'=');
        if (eq == std::u16string_view::npos) continue;
        const auto at = kIndexOfName.find(talvo::FoldNameCase(item.substr(0, eq)));
        // Kept apart from the values because an empty first entry counts as well: "Mx10=" followed
        // by "Mx10=5" leaves slot 16 empty.
        if (at == kIndexOfName.end() || seen[size_t(at->second)]) continue;
        seen[size_t(at->second)] = true;
        std::u16string_view v = item.substr(eq + 1);
        if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
        values[size_t(at->second)] = std::u16string(v.substr(0, 259));
    }
    return values;
}

// GetKeyState gives the state as of the message being handled, not of the keyboard at this
// instant, so modifiers match the key press even when the queue lags.
bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

int GetCommandAt(int index) { return index < 0 || index >= kBindableCommandCount ? -1 : kCommands[size_t(index)]; }

// The lowest position wins if an id is in the table twice; 0 means not found.
int GetCommandIndex(int commandId) {
    if (commandId < 0) return 0;  // -1 is no command, whatever position holds it
    for (int i = 1; i < kBindableCommandCount; ++i)
        if (kCommands[size_t(i)] == commandId) return i;
    return 0;
}

// An index outside the table throws std::out_of_range, so callers check theirs first.
const BindableKey& GetBindableKey(int index) { return KeyTable().at(size_t(index)); }

int FindKeyIndex(DWORD code) {
    // Table entries all carry this flag, so callers may leave it out, as the legacy conversion
    // does.
    code |= kKeyAlways;
    const std::vector<BindableKey>& t = KeyTable();
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].Code() == code) return int(i);
    return -1;
}

// The slots get a defined value before Init runs, because Init clears them through SetTarget,
// which looks at the old content to decide whether an atom must be released.
CKeyBindings::CKeyBindings(IKeyBindingHost& host) : m_host(host) {
    for (int i = 0; i < kBindingSetCount; ++i) {
        m_sets[size_t(i)].id = kSetNames[i].id;
        m_sets[size_t(i)].targets.fill(kUnboundTarget);
    }
    Init();
}

// Global atoms outlive the process that added them, so the references still held by the slots are
// given back here.
CKeyBindings::~CKeyBindings() {
    for (Set& s : m_sets)
        for (BindingTarget t : s.targets)
            if (TargetIsFile(t)) GlobalDeleteAtom(TargetAtom(t));
}

void CKeyBindings::Init() {
    // Builds the table now instead of at the first key press.
    KeyTable();
    {
        CAppRegKey root(nullptr, FALSE);
        m_remoteControl = root.ReadDWord(u"RemoteControl", 0) > 0;
    }
    CAppRegKey bindings(kBindingsKey, FALSE);
    m_listType = int(bindings.ReadDWord(u"LBType", 0));
    // The loaders take the stored shift only while the code is 0 and touch only slots that have an
    // entry, so both are reset first.
    SetShiftCode(0);
    for (UINT id = 0; id < kBindingSetCount; ++id) ClearSet(m_sets[id].id);
    // A store without a version reads as 999 and loads nothing, as does one from 300 on. Version
    // 150 would go through the legacy conversion, 201 through the normal load.
    const DWORD version = bindings.ReadDWord(u"Version", 999);
    if (version < 200) LoadLegacyRegistry();
    else if (version < 300) LoadFromRegistry();
}

// Codes 0 to 127 leave the controller flag off and higher ones set it: 64 does not, 192 does.
void CKeyBindings::SetShiftCode(int code) {
    m_shiftCode = code;
    m_shiftIsController = code >= 128;
}

CKeyBindings::Set* CKeyBindings::FindSet(UINT id) {
    for (Set& s : m_sets)
        if (s.id == id) return &s;
    return nullptr;
}

const CKeyBindings::Set* CKeyBindings::FindSet(UINT id) const {
    for (const Set& s : m_sets)
        if (s.id == id) return &s;
    return nullptr;
}

// An unknown set or an index out of range reads as unbound. The slot keeps ownership of any atom
// in the result, so the caller must not delete it.
BindingTarget CKeyBindings::GetTarget(UINT setId, int index) const {
    const Set* s = FindSet(setId);
    return s && index >= 0 && index < kBindingSetSize ? s->targets[size_t(index)] : kUnboundTarget;
}

// Takes over the atom reference the target carries and gives back the one it replaces. Storing the
// target already in the slot releases nothing, which RestoreSnapshot allows for.
BOOL CKeyBindings::SetTarget(UINT setId, int index, BindingTarget target) {
    Set* s = FindSet(setId);
    if (!s || index < 0 || index >= kBindingSetSize) return FALSE;
    BindingTarget& slot = s->targets[size_t(index)];
    if (TargetIsFile(slot) && slot != target) GlobalDeleteAtom(TargetAtom(slot));
    slot = target;
    return TRUE;
}

void CKeyBindings::ClearSet(UINT setId) {
    for (int i = 0; i < kBindingSetSize; ++i) SetTarget(setId, i, kUnboundTarget);
}

BOOL CKeyBindings::BindFileName(Set& set, int index, const CString& text) {
    CString stem;
    WORD kind;
    // Macro names keep their ending inside the atom, while layouts and panels keep only the stem
    // and get the ending back in WriteTargetText. "Mix.evl" is therefore stored whole.
    if (EndsWithNoCase(text, u".evl", nullptr)) {
        kind = kMacroTargetKind;
        stem = text;
    } else if (EndsWithNoCase(text, kLayoutExtension, &stem)) {
        kind = kLayoutTargetKind;
    } else if (EndsWithNoCase(text, kPanelExtension, &stem)) {
        kind = kPanelTargetKind;
    } else {
        return FALSE;
    }
    // A name from a shared file runs or opens a file of its folder, never one elsewhere.
    if (!IsBareBindingFileName(stem)) return FALSE;
    const ATOM atom = stem.IsEmpty() ? ATOM(0) : GlobalAddAtomW(stem);
    // When no atom can be made, the slot keeps its former target.
    if (!atom) return FALSE;
    SetTarget(set.id, index, (BindingTarget(atom) << 16) | kind);
    return TRUE;
}

// Takes the two forms SaveToRegistry writes, a number for a command and a string for a file.
// Anything else leaves the slot as it is.
void CKeyBindings::ReadEntry(Set& set, int index, DWORD type, const BYTE* data, DWORD size) {
    if (type == REG_DWORD && size == 4) {
        DWORD v;
        std::memcpy(&v, data, 4);
        // Only indexes of the command table; a stray value is no file target without a name.
        if (v != 0 && v < DWORD(kBindableCommandCount)) SetTarget(set.id, index, v);
        return;
    }
    if (type != REG_SZ) return;
    // The size is in bytes, and registry strings may or may not include their terminator, so the
    // length is worked out here and trailing nulls are trimmed.
    std::u16string text(reinterpret_cast<const WCHAR*>(data), size / sizeof(WCHAR));
    while (!text.empty() && text.back() == 0) text.pop_back();
    if (text.size() > 256) return;
    BindFileName(set, index, CString(text.c_str()));
}

BOOL CKeyBindings::LoadFromRegistry() {
    CAppRegKey bindings(kBindingsKey, FALSE);
    if (m_shiftCode == 0) SetShiftCode(int(bindings.ReadDWord(u"Shift", 0)));
    for (Set& set : m_sets) {
        // Opened, not created: a load writes nothing to the store.
        const WCHAR* name = kSetNames[&set - m_sets.data()].name;
        CAppRegKey key(*name ? (CString(kBindingsKey) + u"\\" + name).GetString() : kBindingsKey, FALSE);
        ForEachBindingValue(key.GetKey(), [&](const WCHAR* valueName, DWORD type, const BYTE* data, DWORD size) {
            const int index = EntryIndexOfName(valueName);
            if (index >= 0) ReadEntry(set, index, type, data, size);
        });
    }
    return TRUE;
}

// Converts old global bindings, named M or K and a decimal number, then saves them in the present
// form, so the next start takes the normal load. Saving waits until the enumeration is over
// because it deletes the key being read.
BOOL CKeyBindings::LoadLegacyRegistry() {
    CAppRegKey bindings(kBindingsKey, FALSE);
    if (m_shiftCode == 0) SetShiftCode(int(bindings.ReadDWord(u"Shift", 0)));
    {
        Set& global = m_sets[0];
        ForEachBindingValue(bindings.GetKey(), [&](const WCHAR* valueName, DWORD type, const BYTE* data, DWORD size) {
            if ((valueName[0] != u'M' && valueName[0] != u'K') || valueName[1] == u'x' || !valueName[1]) return;
            long n = 0;
            bool digits = true;
            for (const WCHAR* p = valueName + 1; *p; ++p) {
                // The limit keeps a long run of digits from overflowing n.
                if (*p < u'0' || *p > u'9' || n > 100000) {
                    digits = false;
                    break;
                }
                n = n * 10 + (*p - u'0');
            }
            if (!digits) return;
            int index = -1;
            if (valueName[0] == u'M') {
                if (n < 128) index = int(n);
            } else {
                // The old numbering: Ctrl+letters, the function keys with none, Ctrl or Shift,
                // then ranges of key codes with Ctrl+Shift, Ctrl+Alt, Ctrl digits.
                WORD key = 0;
                BYTE mods = 0;
                // Number 30 is Ctrl+F2 (4 / 3 = 1, 4 % 3 = 1), 86 is Ctrl+Shift+A (86 - 21 = 65),
                // 122 is Ctrl+Alt+A (122 - 57 = 65) and 158 is Ctrl+0 (158 - 110 = 48). A result
                // outside the key table, such as F13 from 62, finds no index and is dropped.
                if (n < 26) key = WORD('A' + n), mods = kKeyCtrl;
                else if (n < 86) key = WORD(VK_F1 + (n - 26) / 3), mods = BYTE((n - 26) % 3 == 1 ? kKeyCtrl : (n - 26) % 3 == 2 ? kKeyShift : 0);
                else if (n < 122) key = WORD(n - 21), mods = kKeyCtrl | kKeyShift;
                else if (n < 158) key = WORD(n - 57), mods = kKeyCtrl | kKeyAlt;
                else if (n < 168) key = WORD(n - 110), mods = kKeyCtrl;
                else if (n < 178) key = WORD(n - 120), mods = kKeyCtrl | kKeyShift;
                else key = WORD(n - 130), mods = kKeyCtrl | kKeyAlt;
                // Every converted key is a virtual key.
                const int k = FindKeyIndex((DWORD(key) << 8) | mods | kKeyVirtual);
                if (k >= 0) index = kBindingNoteCount + k;
            }
            if (index >= 0) ReadEntry(global, index, type, data, size);
        });
    }
    return SaveToRegistry();
}

void CKeyBindings::WriteTargetText(BindingTarget target, CString* text) const {
    *text = AtomText(TargetAtom(target));
    if (TargetKind(target) == kLayoutTargetKind) *text += kLayoutExtension;
    else if (TargetKind(target) == kPanelTargetKind) *text += kPanelExtension;
}

BOOL CKeyBindings::SaveToRegistry() {
    // Bindings a newer version wrote (which this one did not load) are not ours to replace.
    if (CAppRegKey stored(kBindingsKey, FALSE); stored.GetKey() && stored.ReadDWord(u"Version", 0) >= 300) return FALSE;
    {
        CAppRegKey root(nullptr, TRUE);
        root.WriteDWord(u"RemoteControl", m_remoteControl ? 1 : 0);
        // Only bound slots are written below, so without this a binding the user removed would
        // survive as an old value and return at the next load.
        root.DeleteSubTree(kBindingsKey);
    }
    CAppRegKey bindings(kBindingsKey, TRUE);
    if (!bindings.GetKey()) return FALSE;
    BOOL ok = bindings.WriteDWord(u"Version", kBindingsVersion) == ERROR_SUCCESS;
    bindings.WriteDWord(u"Shift", DWORD(m_shiftCode));
    bindings.WriteDWord(u"LBType", DWORD(m_listType));
    for (const Set& set : m_sets) {
        const WCHAR* name = kSetNames[&set - m_sets.data()].name;
        CAppRegKey key(*name ? (CString(kBindingsKey) + u"\\" + name).GetString() : kBindingsKey, TRUE);
        for (int i = 0; i < kBindingSetSize; ++i) {
            const BindingTarget t = set.targets[size_t(i)];
            if (t == kUnboundTarget) continue;
            LONG r;
            if (TargetIsFile(t)) {
                CString text;
                WriteTargetText(t, &text);
                r = key.WriteString(EntryName(i), text);
            } else {
                r = key.WriteDWord(EntryName(i), t & 0xFFFF);
            }
            // One failed binding turns the result to FALSE, but the remaining ones are still
            // written.
            if (r != ERROR_SUCCESS) ok = FALSE;
        }
    }
    return ok;
}

BOOL CKeyBindings::ExportIni(LPCWSTR file) {
    // Every set's section goes first, so that an older export leaves no stale binding behind.
    WritePrivateProfileStringW(kBindingsKey, nullptr, nullptr, file);
    for (const Set& set : m_sets)
        if (const WCHAR* name = kSetNames[&set - m_sets.data()].name; *name) WritePrivateProfileStringW(name, nullptr, nullptr, file);
    BOOL ok = TRUE;
    auto writeInt = [&](LPCWSTR section, LPCWSTR key, long v) {
        CString s;
        s.Format(u"%ld", v);
        if (!WritePrivateProfileStringW(section, key, s, file)) ok = FALSE;
    };
    writeInt(kBindingsKey, u"Version", long(kBindingsVersion));
    writeInt(kBindingsKey, u"Shift", m_shiftCode);
    writeInt(kBindingsKey, u"LBType", m_listType);
    for (const Set& set : m_sets) {
        const WCHAR* name = kSetNames[&set - m_sets.data()].name;
        const WCHAR* section = *name ? name : kBindingsKey;
        for (int i = 0; i < kBindingSetSize; ++i) {
            const BindingTarget t = set.targets[size_t(i)];
            if (t == kUnboundTarget) continue;
            if (TargetIsFile(t)) {
                CString text;
                WriteTargetText(t, &text);
                if (!WritePrivateProfileStringW(section, EntryName(i), text, file)) ok = FALSE;
            } else {
                writeInt(section, EntryName(i), long(t & 0xFFFF));
            }
        }
    }
    return ok;
}

BOOL CKeyBindings::ImportIni(LPCWSTR file) {
    // The fallback 999 marks a file without bindings. Both refusals come before the first change,
    // so a rejected file leaves the present bindings as they were.
    const UINT version = GetPrivateProfileIntW(kBindingsKey, u"Version", 999, file);
    if (version == 999) {
        AfxMessageBox(17854, MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (version > kBindingsVersion && AfxMessageBox(17855, MB_YESNO | MB_ICONQUESTION) == IDNO) return FALSE;
    // A file without Shift or LBType keeps the present setting.
    SetShiftCode(int(GetPrivateProfileIntW(kBindingsKey, u"Shift", m_shiftCode, file)));
    m_listType = int(GetPrivateProfileIntW(kBindingsKey, u"LBType", m_listType, file));
    for (Set& set : m_sets) {
        const WCHAR* name = kSetNames[&set - m_sets.data()].name;
        const WCHAR* section = *name ? name : kBindingsKey;
        const std::vector<std::u16string> values = SectionValuesByIndex(section, file);
        for (int i = 0; i < kBindingSetSize; ++i) {
            // Clearing comes before the entry is looked at, so an import replaces the sets instead
            // of merging: a slot the file does not mention ends unbound.
            SetTarget(set.id, i, kUnboundTarget);
            const std::u16string& value = values[size_t(i)];
            if (value.empty()) continue;
            const WCHAR* text = value.c_str();
            long n = 0;
            bool numeric = true;
            // Once n reaches 100000 further digits are checked but not added, so a long number
            // cannot overflow and is not mistaken for a file name. "-5" counts as numeric and
            // binds nothing.
            for (const WCHAR* p = (text[0] == u'-' ? text + 1 : text); *p; ++p) {
                if (*p < u'0' || *p > u'9') numeric = false;
                else if (n < 100000) n = n * 10 + (*p - u'0');
            }
            if (numeric) {
                if (text[0] != u'-' && n > 0 && n < kBindableCommandCount) SetTarget(set.id, i, BindingTarget(n));
            } else {
                BindFileName(set, i, CString(text));
            }
        }
    }
    return TRUE;
}

// While suspended, or for an unknown id, the former set and window stay in force. A null frame is
// allowed; ordinary commands then go to the main window.
BOOL CKeyBindings::SelectSet(UINT setId, HWND frame) {
    if (m_suspended || !FindSet(setId)) return FALSE;
    m_current = setId;
    m_haveCurrent = TRUE;
    m_targetWindow = frame;
    return TRUE;
}

int KeyIndexOfMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return -1;
    UINT vk = UINT(msg->wParam);
    // Bit 24 of lParam marks an extended key, which for Enter means the one on the keypad; the key
    // table lists that as 108.
    if (vk == VK_RETURN && (msg->lParam & (1 << 24))) vk = 108;
    BindableKey key{kKeyAlways, WORD(vk)};
    bool character = false;
    // Codes 96 to 111 are the keypad. They stay virtual keys, because keypad minus would otherwise
    // turn into the same '-' as the main keyboard's.
    if (vk < 96 || vk > 111) {
        // The mask drops the high bit that marks a dead key, leaving the plain character.
        const UINT ch = MapVirtualKeyW(vk, 2 /* MAPVK_VK_TO_CHAR */) & 0xFFFF;
        const bool letterOrDigit = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        // Only ASCII punctuation becomes a character. Letters, digits and the space fail this test
        // and stay virtual keys, as they are in the key table.
        if (ch > 0x20 && ch < 0x7F && !letterOrDigit) {
            key.key = WORD(ch);
            character = true;
        }
    }
    if (!character) key.modifiers |= kKeyVirtual;
    if (KeyDown(VK_CONTROL)) key.modifiers |= kKeyCtrl;
    if (KeyDown(VK_SHIFT)) key.modifiers |= kKeyShift;
    if (KeyDown(VK_MENU)) key.modifiers |= kKeyAlt;
    return FindKeyIndex(key.Code());
}

BOOL CKeyBindings::HandleKeyMessage(const MSG* msg) {
    const int index = KeyIndexOfMessage(msg);
    if (index < 0 || !m_haveCurrent) return FALSE;
    // Only the current set is asked; unlike ExecuteIndex, a key press does not fall back to the
    // global set here. Answer 0 lets the message go on to its window.
    switch (Execute(GetTarget(m_current, kBindingNoteCount + index))) {
    case 0: return FALSE;
    case 1:
        // During suspension a bound key is passed on silently instead of being swallowed with a
        // beep.
        if (m_suspended) return FALSE;
        m_host.Beep();
        return TRUE;
    default: return TRUE;
    }
}

// Answers 0 when the target names nothing, 1 when it cannot run now, and 2 when it was posted or
// carried out. Callers use the difference to pass a key on, beep or try the global set.
int CKeyBindings::Execute(BindingTarget target) {
    const WORD kind = TargetKind(target);
    // Low words up to 0xFFFC are command table indexes; those above are left for the file kinds.
    if (kind <= 0xFFFC) {
        const int id = GetCommandAt(kind);
        if (id < 0) return 0;
        if (id == 448 || id == 464) {
            // Float and dock act on the selected frame itself, so the main window is no
            // substitute.
            if (!m_targetWindow) return 1;
            PostMessageW(m_targetWindow, WM_SYSCOMMAND, WPARAM(id), LPARAM(-1));
            return 2;
        }
        HWND window = m_targetWindow ? m_targetWindow : m_host.GetMainWindow();
        // Like float and dock, close is posted ahead of the suspension test and so still works
        // while bindings are suspended.
        if (id == 61536) {
            PostMessageW(window, WM_SYSCOMMAND, WPARAM(id), LPARAM(-1));
            return 2;
        }
        if (m_suspended) return 1;
        if (!window || !m_host.IsCommandEnabled(window, UINT(id))) return 1;
        // Posted rather than sent, so the command runs after the current message is finished. The
        // 1 in the high word marks it as coming from an accelerator.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(WORD(id), 1), 0);
        return 2;
    }
    if (!TargetIsFile(target)) return 0;
    const CString name = AtomText(TargetAtom(target));
    switch (kind) {
    case kMacroTargetKind:
        // A macro binding depends on the run macro command being enabled in the main window,
        // whichever frame is selected.
        return m_host.IsCommandEnabled(m_host.GetMainWindow(), 32874) && m_host.RunMacro(name.Left(128)) ? 2 : 1;
    case kLayoutTargetKind: return m_host.HasActiveProject() && m_host.OpenLayout(name) ? 2 : 1;
    default: return m_host.OpenPanel(name) ? 2 : 1;
    }
}

void CKeyBindings::ExecuteIndex(int index) {
    // Guards against a target that leads back into this object while it is still running; the
    // inner call only beeps.
    if (m_busy) {
        m_host.Beep();
        return;
    }
    if (!m_haveCurrent) return;
    m_busy = TRUE;
    // Both 0 and 1 fall through, so a view binding that is disabled at the moment still lets the
    // global binding of the same index run.
    if (Execute(GetTarget(m_current, index)) != 2 && m_current != 0) Execute(GetTarget(0, index));
    m_busy = FALSE;
}

void CKeyBindings::ExecuteTarget(BindingTarget target) {
    if (m_busy) {
        m_host.Beep();
        return;
    }
    m_busy = TRUE;
    // With the global set and no frame, commands go to the main window. This selection remains
    // after the call.
    SelectSet(0, nullptr);
    Execute(target);
    m_busy = FALSE;
}

void CKeyBindings::ApplyMidiRemote(HWND window, BOOL enable) {
    // Also reached when remote control is switched off, so a target set earlier does not linger.
    if (m_remoteControl && enable) m_host.SetMidiRemoteTarget(window, m_shiftCode);
    else m_host.ClearMidiRemoteTarget();
}

// Adds no atom reference for the message, so the owner of a file target has to keep it until the
// message is handled.
BOOL PostBindingTarget(BindingTarget target) {
    CWnd* main = AfxGetMainWnd();
    HWND hwnd = main ? main->GetSafeHwnd() : nullptr;
    return hwnd && PostMessageW(hwnd, kBindingTargetMessage, 0, LPARAM(target));
}

BOOL CKeyBindings::CommandForKey(const Set* set, const BindableKey& key, UINT* commandId) const {
    const int k = FindKeyIndex(key.Code());
    if (!set || k < 0) return FALSE;
    const BindingTarget t = set->targets[size_t(kBindingNoteCount + k)];
    // File targets have no command id, so a key bound to a macro, layout or panel answers FALSE.
    if (TargetKind(t) > 0xFFFC) return FALSE;
    const int id = GetCommandAt(TargetKind(t));
    if (id < 0) return FALSE;
    if (commandId) *commandId = UINT(id);
    return TRUE;
}

BOOL CKeyBindings::GetGlobalCommandForKey(const BindableKey& key, UINT* commandId) const {
    return CommandForKey(FindSet(0), key, commandId);
}

BOOL CKeyBindings::GetCurrentCommandForKey(const BindableKey& key, UINT* commandId) const {
    return m_haveCurrent ? CommandForKey(FindSet(m_current), key, commandId) : FALSE;
}

// Lists the keys of a command one call at a time. Start with position 0 and pass it back unchanged
// until the answer is FALSE: a match at 5 leaves 6, where the next search begins. Note slots are
// not searched.
BOOL CKeyBindings::FindKeyForCommand(UINT commandId, BindableKey* key, int* position) const {
    const Set* set = m_haveCurrent ? FindSet(m_current) : nullptr;
    if (!set || !position) return FALSE;
    for (int k = *position < 0 ? 0 : *position; k < kBindableKeyCount; ++k) {
        const BindingTarget t = set->targets[size_t(kBindingNoteCount + k)];
        if (TargetKind(t) <= 0xFFFC && GetCommandAt(TargetKind(t)) == int(commandId)) {
            if (key) *key = GetBindableKey(k);
            *position = k + 1;
            return TRUE;
        }
    }
    return FALSE;
}

CString GetBindingKeyName(const BindableKey& key) { return GetKeyName(key.modifiers, key.key); }

// Refuses whatever could lead out of a folder or is no plain name: "Mix 2" passes, while "a/b",
// "C:Mix" and "a..b" do not.
bool IsBareBindingFileName(const CString& name) {
    if (name.IsEmpty() || name == u"." || name == u"..") return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        const WCHAR c = name[i];
        if (c == u'/' || c == u'\\' || c == u':' || c < 0x20) return false;
    }
    return name.Find(u"..") < 0;
}

CString BindingTargetFileName(BindingTarget target) { return TargetIsFile(target) ? AtomText(TargetAtom(target)) : CString(); }

void DescribeBindingTarget(BindingTarget target, CString* text) {
    if (!text) return;
    // Emptied first, so a command target yields empty text rather than what the caller had there.
    text->Empty();
    if (!TargetIsFile(target)) return;
    const UINT id = TargetKind(target) == kMacroTargetKind ? 17902 : TargetKind(target) == kLayoutTargetKind ? 17903 : 17904;
    CString format;
    format.LoadString(id);
    text->Format(format.GetString(), AtomText(TargetAtom(target)).GetString());
}

// A position out of range answers 0, which is also the id of the global set.
UINT CKeyBindings::SetIdAt(int position) {
    return position >= 0 && position < kBindingSetCount ? kSetNames[position].id : 0;
}

// Copies the slots set after set and takes a reference of its own for each file target, so the
// atoms last even if the slots change meanwhile. Each snapshot should end in one RestoreSnapshot
// or one DropSnapshot.
std::vector<BindingTarget> CKeyBindings::TakeSnapshot() const {
    std::vector<BindingTarget> out;
    out.reserve(size_t(kBindingSetCount) * kBindingSetSize);
    for (const Set& s : m_sets)
        for (BindingTarget t : s.targets) {
            // Adding a name that exists raises its count and returns the same atom, so the result
            // needs no keeping.
            if (TargetIsFile(t)) GlobalAddAtomW(AtomText(TargetAtom(t)));
            out.push_back(t);
        }
    return out;
}

// Reads the slots in the order TakeSnapshot wrote them and hands the snapshot's references over to
// them. A vector of another size is ignored and its references stay with the caller.
void CKeyBindings::RestoreSnapshot(const std::vector<BindingTarget>& snapshot) {
    if (snapshot.size() != size_t(kBindingSetCount) * kBindingSetSize) return;
    size_t at = 0;
    for (Set& s : m_sets)
        for (int i = 0; i < kBindingSetSize; ++i) {
            const BindingTarget t = snapshot[at++];
            // The slot already holding it keeps its own reference; the snapshot's goes.
            if (s.targets[size_t(i)] == t && TargetIsFile(t)) GlobalDeleteAtom(TargetAtom(t));
            SetTarget(s.id, i, t);
        }
}

// For a snapshot that was not restored. After RestoreSnapshot the references belong to the slots,
// and dropping them would take away atoms still in use.
void CKeyBindings::DropSnapshot(const std::vector<BindingTarget>& snapshot) {
    for (BindingTarget t : snapshot)
        if (TargetIsFile(t)) GlobalDeleteAtom(TargetAtom(t));
}

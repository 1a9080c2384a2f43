/*
 * Edits key and MIDI note bindings in a dialog that writes straight into the CKeyBindings object
 * it is given, so each Bind, Unbind, Clear or Import takes effect there before OK is pressed. The
 * key list shows the entries of one binding set, and the item list shows the targets that set can
 * be bound to; choosing an entry selects its target among the items. CKeyBindings::Edit frames the
 * dialog with a snapshot, which it restores unless the dialog ends with OK. File targets hold
 * global atoms, and the item list and the sets own separate references on them. A small second
 * dialog finds an entry by the key pressed, and two file dialogs choose the INI file.
 */
#include "app/KeyBindingsDlg.h"

#include <algorithm>
#include <map>

#include "app/AppOptions.h"
#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "foundation/KeyName.h"
#include "foundation/PathUtil.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Accel.h"
#include "platform/user/Atom.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/File.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace {

constexpr int kKeysRadio = 1148, kNotesRadio = 1149, kRemoteCheck = 1150, kShiftNoteRadio = 1151,
              kShiftControllerRadio = 1152, kShiftNoteEdit = 1154, kControllerCombo = 1155, kKeyList = 1156,
              kSetCombo = 1157, kItemList = 1158, kBindButton = 1159, kUnbindButton = 1160, kClearAllButton = 1161,
              kSaveCheck = 1162, kDescription = 1163, kClearButton = 1165, kGlobalMeaning = 1285,
              kLocateButton = 1958, kExportButton = 2108, kImportButton = 2109;
constexpr int kLocateName = 2307, kLocateShift = 2285, kLocateCtrl = 2284, kLocateAlt = 2286, kLocateKeep = 2306;
// This id loads both the main menu, whose commands fill the global item list, and the main
// window's accelerator table read in FixedKeys.
constexpr UINT kMainMenu = 156;
constexpr UINT kExportFailed = 17909;

// The set combo's rows, in display order, each with the bit its view commands carry.
struct SetRow {
    UINT id;
    UINT text;
    DWORD mask;
};
// The set combo is filled in this order and its row number is used directly as an index here, so a
// sorted combo would break the match. Row 7, for example, is set 32803 with mask 4, which selects
// the view commands carrying kPianoRollBit.
const SetRow kSetRows[kBindingSetCount] = {
    {0, 17856, 1},          {32809, 17860, 16},    {32801, 17859, 8},    {33434, 17861, 32},
    {33432, 17862, 64},     {32826, 17865, 512},   {32883, 17867, 2048}, {32803, 17858, 4},
    {32875, 17864, 256},    {34120, 18034, 65536}, {33012, 17868, 8192}, {33216, 17863, 128},
    {32885, 17883, 4096},   {32882, 17866, 1024},  {33428, 17857, 2},    {32904, 17895, 16384},
};

// The views' commands: the text's tooltip part names the command; a row belongs to every set
// whose bit it has (bit 1: offered in the global set too).
struct ViewCommandRow {
    UINT text;
    DWORD mask;
    // The id that gets bound. It is separate from the text because one command can carry a
    // different name in each view: 32942 is named by string 32942 in the rows with kPianoRollBit,
    // but by string 17899 in the row with kTrackViewBit.
    UINT command;
};
constexpr DWORD kPianoRollBit = 4, kTrackViewBit = 2, kConsoleBit = 16;
const ViewCommandRow kViewCommands[] = {
    {34168, kPianoRollBit, 34168}, {34169, kPianoRollBit, 34169}, {32942, kPianoRollBit, 32942},
    {32943, kPianoRollBit, 32943}, {33796, kPianoRollBit, 33796}, {33797, kPianoRollBit, 33797},
    {33325, kTrackViewBit, 33325}, {33745, kTrackViewBit, 33745}, {33486, kTrackViewBit, 33486},
    {32812, kPianoRollBit, 32812}, {33751, kPianoRollBit, 33751}, {32995, kPianoRollBit, 32995},
    {32996, kPianoRollBit, 32996}, {32997, kPianoRollBit, 32997}, {32998, kPianoRollBit, 32998},
    {32999, kPianoRollBit, 32999}, {33000, kPianoRollBit, 33000}, {33001, kPianoRollBit, 33001},
    {33002, kPianoRollBit, 33002}, {34242, kPianoRollBit, 34242}, {33349, kPianoRollBit, 33349},
    {33748, kTrackViewBit, 33748}, {33749, kTrackViewBit, 33749}, {33693, kTrackViewBit, 33693},
    {33667, kTrackViewBit, 33667}, {17901, kTrackViewBit, 34374}, {33759, kTrackViewBit, 33759},
    {33760, kTrackViewBit, 33760}, {33933, kTrackViewBit, 33933}, {34099, kTrackViewBit, 34099},
    {33487, kTrackViewBit, 33487}, {33214, kTrackViewBit, 33214}, {33215, kTrackViewBit, 33215},
    {32940, kTrackViewBit, 32940}, {32941, kTrackViewBit, 32941}, {17899, kTrackViewBit, 32942},
    {17900, kTrackViewBit, 32943}, {32810, kTrackViewBit, 32810}, {32811, kTrackViewBit, 32811},
    {32812, kTrackViewBit, 32812}, {33119, kTrackViewBit, 33119}, {33932, kTrackViewBit, 33932},
    {33550, kTrackViewBit, 33550}, {33551, kTrackViewBit, 33551}, {34011, kTrackViewBit, 34011},
    {34074, kConsoleBit, 34074},   {34067, kConsoleBit, 34067},   {34068, kConsoleBit, 34068},
    {34069, kConsoleBit, 34069},   {34070, kConsoleBit, 34070},   {34071, kConsoleBit, 34071},
    {34066, kConsoleBit, 34066},   {34072, kConsoleBit, 34072},   {34073, kConsoleBit, 34073},
    {34107, kConsoleBit, 34107},   {34075, kConsoleBit, 34075},   {34076, kConsoleBit, 34076},
    {34077, kConsoleBit, 34077},
};

// A command's name in the list: its string's tooltip part, or its prompt part when the tooltip
// part holds "[" or is missing.
CString ViewCommandText(UINT id) {
    const CString all = LoadAppText(id);
    const int split = all.Find(u'\n');
    if (split < 0) return all;
    const CString tip = all.Mid(split + 1);
    return tip.IsEmpty() || tip.Find(u'[') >= 0 ? all.Left(split) : tip;
}
// The set row shown last, kept for as long as the program runs, so that the next opening of the
// editor starts on the same set.
int g_setRow = 0;
// The folders of the last confirmed export and import. While one is empty, its file dialog starts
// in the program's own folder.
CString g_exportFolder, g_importFolder;

// Octaves count from 0 at note 0, so note 0 is C0, 60 is C5 (60 / 12 = 5, remainder 0), 61 is C#5
// and 127 is G10. The note must not be negative, since the remainder indexes the name table.
CString NoteName(int note) {
    static const WCHAR* const names[12] = {u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#", u"A", u"A#", u"B"};
    CString s;
    s.Format(u"%s%d", names[note % 12], note / 12);
    return s;
}

// Menu text without its mnemonic marks and accelerator, at most 48 characters.
CString CleanMenuText(const WCHAR* text) {
    CString out;
    for (const WCHAR* p = text; *p && *p != u'\t'; ++p)
        if (*p != u'&') out += CString(p, 1);
    return out.Left(48);
}

CString ProgramFolder() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return GetFolderPart(CString(path));
}

// The stored filter string separates its parts with "^"; the file dialog class is given "|"
// instead.
CString Filter() {
    CString f = LoadAppText(17846);
    f.Replace(u'^', u'|');
    return f;
}

LRESULT Send(HWND w, UINT message, WPARAM wp = 0, LPARAM lp = 0) { return ::SendMessageW(w, message, wp, lp); }

// Finds the row that shows m_items[item], or -1. Row numbers and item indexes part ways once
// SortItems has reordered the list, so the match goes by the index kept in each row's lParam.
int ItemRowOf(HWND list, int item) {
    const int count = int(Send(list, LVM_GETITEMCOUNT));
    for (int row = 0; row < count; ++row) {
        LVITEMW lv{};
        lv.mask = LVIF_PARAM;
        lv.iItem = row;
        if (Send(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lv)) && int(lv.lParam) == item) return row;
    }
    return -1;
}

void SetItemText(HWND list, int row, int column, const CString& text) {
    LVITEMW lv{};
    lv.iSubItem = column;
    // The structure's text pointer is not const because it also serves for reading; when setting,
    // the control copies the text and leaves the string alone.
    lv.pszText = const_cast<LPWSTR>(text.GetString());
    Send(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&lv));
}

}  // namespace

// ---- The editor ----

CKeyBindingsDlg::CKeyBindingsDlg(CKeyBindings& bindings, CWnd* parent)
    : CGenDialog(kKeyBindingsTemplate, parent), m_bindings(bindings) {
    m_keyType = bindings.ListType() == 1 ? 1 : 0;
    m_remote = bindings.RemoteControl();
    const int shift = bindings.ShiftCode();
    // The shift code holds both kinds in one number: 0..127 is a note, 128 and up a controller.
    // Code 60 gives note 60 with controller 64 preset; code 192 gives controller 64 with note 0
    // preset. The cap of 120 matches the last row of the controller combo.
    m_shiftType = shift >= 128 ? 1 : 0;
    m_shiftNote = shift < 128 ? shift : 0;
    m_shiftController = shift >= 128 ? std::min(shift - 128, 120) : 64;
    // The remembered row is checked before use, because it indexes kSetRows.
    m_setRow = g_setRow >= 0 && g_setRow < kBindingSetCount ? g_setRow : 0;
}

// Gives back the item list's own atom references. Bindings made in the dialog keep working, since
// Bind took another reference for the set.
CKeyBindingsDlg::~CKeyBindingsDlg() {
    for (const BindItem& item : m_items)
        if (!BindingTargetFileName(item.target).IsEmpty()) GlobalDeleteAtom(ATOM(item.target >> 16));
}

UINT CKeyBindingsDlg::SetId() const { return kSetRows[m_setRow].id; }
// The number of rows in the key list: 633 for keys, 128 for notes.
int CKeyBindingsDlg::EntryCount() const { return m_keyType == 0 ? kBindableKeyCount : kBindingNoteCount; }

BOOL CKeyBindingsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    HWND sets = Ctl(kSetCombo);
    for (const SetRow& row : kSetRows) {
        const CString text = LoadAppText(row.text);
        const LRESULT at = Send(sets, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        Send(sets, CB_SETITEMDATA, WPARAM(at), LPARAM(row.id));
    }
    // Setting a selection by message sends no CBN_SELCHANGE, so the lists are filled explicitly at
    // the end of this method.
    Send(sets, CB_SETCURSEL, WPARAM(m_setRow));
    ::CheckRadioButton(m_hWnd, kKeysRadio, kNotesRadio, m_keyType == 0 ? kKeysRadio : kNotesRadio);
    ::CheckRadioButton(m_hWnd, kShiftNoteRadio, kShiftControllerRadio, m_shiftType == 0 ? kShiftNoteRadio : kShiftControllerRadio);
    ::CheckDlgButton(m_hWnd, kRemoteCheck, m_remote ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, kSaveCheck, m_save ? BST_CHECKED : BST_UNCHECKED);
    ::SetDlgItemInt(m_hWnd, kShiftNoteEdit, UINT(m_shiftNote), FALSE);
    // No controller-name provider yet: the controllers go by number.
    HWND controllers = Ctl(kControllerCombo);
    // Rows are added in number order, so a row's position is the controller number. OnOK relies on
    // this when it reads the selection back.
    for (int i = 0; i <= 120; ++i) {
        CString text;
        text.Format(u"%d", i);
        Send(controllers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    Send(controllers, CB_SETCURSEL, WPARAM(m_shiftController));
    EnableShift();

    HWND list = Ctl(kItemList);
    Send(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    RECT r{};
    ::GetClientRect(list, &r);
    // The width of a vertical scroll bar is taken off first, so that the three columns still fit
    // without horizontal scrolling once the list is long enough to show one.
    const int width = r.right - r.left - ::GetSystemMetrics(SM_CXVSCROLL);
    const UINT heads[3] = {17421, 17422, 17423};
    const int widths[3] = {width / 2, width / 4, width / 4};
    for (int c = 0; c < 3; ++c) {
        const CString head = LoadAppText(heads[c]);
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.cx = widths[c];
        col.iSubItem = c;
        col.pszText = const_cast<LPWSTR>(head.GetString());
        Send(list, LVM_INSERTCOLUMNW, WPARAM(c), reinterpret_cast<LPARAM>(&col));
    }
    // The items come first: FillKeyList ends by selecting an entry, which looks up that entry's
    // target among the items.
    FillItems();
    FillKeyList(-1);
    return TRUE;
}

// Follows the radio buttons on screen, not m_shiftType, which is updated only in OnOK. Just one of
// the two inputs is enabled at a time.
void CKeyBindingsDlg::EnableShift() {
    const bool controller = ::IsDlgButtonChecked(m_hWnd, kShiftControllerRadio) == BST_CHECKED;
    ::EnableWindow(Ctl(kShiftNoteEdit), !controller);
    ::EnableWindow(Ctl(kControllerCombo), controller);
}

// Takes an index into a set's targets, not a list row: 0..127 are notes, and from 128 on come the
// keys, so 130 names key table entry 2.
CString CKeyBindingsDlg::EntryName(int entry) const {
    return entry < kBindingNoteCount ? NoteName(entry) : GetBindingKeyName(GetBindableKey(entry - kBindingNoteCount));
}

// "*" marks an entry bound in the shown set, "+" one bound only in the global set.
void CKeyBindingsDlg::RefreshKeyRow(int row) {
    HWND keys = Ctl(kKeyList);
    // Turns the row into an index within the set. With keys shown, row 2 is entry 130; with notes
    // shown, rows and entries are the same.
    const int entry = m_keyType == 0 ? kBindingNoteCount + row : row;
    const UINT set = SetId();
    const WCHAR* mark = m_bindings.GetTarget(set, entry) != kUnboundTarget ? u"* "
                        : (set != 0 && m_bindings.GetTarget(0, entry) != kUnboundTarget) ? u"+ " : u"   ";
    const CString text = CString(mark) + EntryName(entry);
    const bool selected = Send(keys, LB_GETCURSEL) == row;
    m_filling = true;
    // A list box has no message for changing a row's text, so the row is deleted and inserted
    // again at its place. Deleting a selected row drops the selection, which is why it was read
    // beforehand and is set again below.
    Send(keys, LB_DELETESTRING, WPARAM(row));
    Send(keys, LB_INSERTSTRING, WPARAM(row), reinterpret_cast<LPARAM>(text.GetString()));
    if (selected) Send(keys, LB_SETCURSEL, WPARAM(row));
    m_filling = false;
}

// Rebuilds the key list for the shown set and type. A keepRow within range stays selected, so a
// change of set keeps the user on the same key; -1 asks for the default row.
void CKeyBindingsDlg::FillKeyList(int keepRow) {
    HWND keys = Ctl(kKeyList);
    m_filling = true;
    Send(keys, LB_RESETCONTENT);
    const UINT set = SetId();
    for (int row = 0; row < EntryCount(); ++row) {
        const int entry = m_keyType == 0 ? kBindingNoteCount + row : row;
        const WCHAR* mark = m_bindings.GetTarget(set, entry) != kUnboundTarget ? u"* "
                            : (set != 0 && m_bindings.GetTarget(0, entry) != kUnboundTarget) ? u"+ " : u"   ";
        const CString text = CString(mark) + EntryName(entry);
        Send(keys, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    // The default is the first key or, among notes, row 24, which is C2. The line below scrolls to
    // row 23 so that one note above it stays in view.
    int row = keepRow >= 0 && keepRow < EntryCount() ? keepRow : (m_keyType == 0 ? 0 : 24);
    if (m_keyType == 1 && keepRow < 0) Send(keys, LB_SETTOPINDEX, 23);
    Send(keys, LB_SETCURSEL, WPARAM(row));
    m_filling = false;
    ::EnableWindow(Ctl(kLocateButton), m_keyType == 0);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the item list, the texts and the Bind button have to
    // be brought up to date by hand.
    EntrySelected();
}

// Gives the selection as an index into a set's targets, ready for GetTarget and SetTarget:
// 128..760 with keys shown, 0..127 with notes. It is -1 when nothing is selected.
int CKeyBindingsDlg::SelectedEntry() const {
    const LRESULT row = ::SendMessageW(Ctl(kKeyList), LB_GETCURSEL, 0, 0);
    if (row == LB_ERR || row < 0 || row >= EntryCount()) return -1;
    return m_keyType == 0 ? kBindingNoteCount + int(row) : int(row);
}

// Gives an index into m_items, read from the row's lParam because a sorted list shows the items in
// another order. The range check lets callers index m_items with any result that is not negative.
int CKeyBindingsDlg::SelectedItem() const {
    HWND list = Ctl(kItemList);
    const int row = int(::SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
    if (row < 0) return -1;
    LVITEMW lv{};
    lv.mask = LVIF_PARAM;
    lv.iItem = row;
    if (!::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lv))) return -1;
    return lv.lParam >= 0 && size_t(lv.lParam) < m_items.size() ? int(lv.lParam) : -1;
}

void CKeyBindingsDlg::AddItem(BindingTarget target, const CString& name) {
    // The index goes into lParam and ties the row to its item from then on. It also serves as the
    // row number, which appends the row, since FillItems empties the list and m_items together.
    const int index = int(m_items.size());
    m_items.push_back({target, index, name, CString(), CString()});
    HWND list = Ctl(kItemList);
    LVITEMW lv{};
    lv.mask = LVIF_TEXT | LVIF_PARAM;
    lv.iItem = index;
    lv.pszText = const_cast<LPWSTR>(name.GetString());
    lv.lParam = index;
    Send(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&lv));
}

// The files of a user folder, sorted without regard to case, each with an atom of its own.
void CKeyBindingsDlg::AddFiles(int folderRecord, const WCHAR* extension, WORD kind, bool keepExtension) {
    CFenwirthApp* app = GetFenwirthApp();
    if (!app) return;
    CString folder = app->GetUserPathFolder(folderRecord);
    if (folder.IsEmpty()) return;
    EnsureTrailingBackslash(&folder);
    std::vector<CString> names;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + u"*" + extension).GetString(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // Entries with any of these attributes are passed over. The directory bit is among
            // them because a folder can match the name pattern too.
            const DWORD skip = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY | 0x800 /* compressed */ |
                               FILE_ATTRIBUTE_DIRECTORY;
            if (data.dwFileAttributes & skip) continue;
            CString name(data.cFileName);
            // With keepExtension off, "Main.FenwirthWindowLayout" is cut by the 21 characters of
            // the extension to "Main", the form in which layout and panel names are bound. Macro
            // files keep theirs.
            if (!keepExtension) name = name.Left(name.GetLength() - int(std::char_traits<WCHAR>::length(extension)));
            if (IsBareBindingFileName(name)) names.push_back(name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    std::sort(names.begin(), names.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
    // The atom goes into the high word and the kind into the low word. Adding a name that already
    // has an atom returns the same atom with one more reference, so a target built here equals the
    // one a set holds for that file, and the two can be compared as plain numbers. A name that
    // gets no atom is left out.
    for (const CString& name : names)
        if (const ATOM atom = GlobalAddAtomW(name.GetString())) AddItem((BindingTarget(atom) << 16) | kind, name);
}

// Rebuilds the items for the shown set. View sets offer the unbound row and their own view
// commands; the global set offers the main menu's commands, four further commands and the files of
// three user folders. Rows return to this order even if the list was sorted before.
void CKeyBindingsDlg::FillItems() {
    HWND list = Ctl(kItemList);
    Send(list, LVM_DELETEALLITEMS);
    // The references of the old items must be given back before m_items is cleared, as the atoms
    // are recorded nowhere else in the dialog.
    for (const BindItem& item : m_items)
        if (!BindingTargetFileName(item.target).IsEmpty()) GlobalDeleteAtom(ATOM(item.target >> 16));
    m_items.clear();
    const DWORD mask = kSetRows[std::clamp(m_setRow, 0, kBindingSetCount - 1)].mask;
    // GetCommandIndex answers 0 for a command it does not know, so index 0 cannot be told from a
    // miss, and only indexes above 0 are offered.
    const auto addViewCommands = [&](DWORD bit) {
        for (const ViewCommandRow& row : kViewCommands)
            if ((row.mask & bit) != 0)
                if (const int index = GetCommandIndex(int(row.command)); index > 0)
                    AddItem(BindingTarget(index), ViewCommandText(row.text));
    };
    if (SetId() != 0) {
        AddItem(kUnboundTarget, LoadAppText(17869));
        addViewCommands(mask);
    } else {
        AddItem(kUnboundTarget, LoadAppText(16564));
        // The main menu, depth first, each command under its popups' names.
        if (HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kMainMenu))) {
            // A local struct rather than a lambda, because the walk has to call itself for each
            // popup. The prefix grows on the way down, so a command two levels deep is listed as
            // "File | Export | Name".
            struct Walk {
                CKeyBindingsDlg* dlg;
                void operator()(HMENU m, const CString& prefix) const {
                    const int count = GetMenuItemCount(m);
                    for (int i = 0; i < count; ++i) {
                        WCHAR text[128] = {};
                        GetMenuStringW(m, UINT(i), text, 128, MF_BYPOSITION);
                        const CString name = prefix + CleanMenuText(text);
                        if (HMENU sub = GetSubMenu(m, i)) {
                            (*this)(sub, name + u" | ");
                            continue;
                        }
                        const UINT id = GetMenuItemID(m, i);
                        // Separators have the id 0, and -1 is what GetMenuItemID returns for an
                        // item that opens a popup. Neither names a command.
                        if (id == 0 || id == UINT(-1)) continue;
                        if (const int index = GetCommandIndex(int(id)); index > 0) dlg->AddItem(BindingTarget(index), name);
                    }
                }
            };
            Walk{this}(menu, CString());
            // The menu was loaded just for this walk and belongs to no window, so nothing else
            // would free it.
            DestroyMenu(menu);
        }
        // Commands 57616 to 57619 are named by strings 17905 to 17908, in step.
        for (int i = 0; i < 4; ++i) AddItem(BindingTarget(GetCommandIndex(57616 + i)), LoadAppText(17905 + UINT(i)));
        if (std::any_of(std::begin(kViewCommands), std::end(kViewCommands), [](const ViewCommandRow& r) { return r.mask & 1; })) {
            // 0xFFFFFFFF marks a row that is a heading. Bind turns it into the unbound target, and
            // RefreshItemColumns leaves its key and note columns blank.
            AddItem(0xFFFFFFFF, LoadAppText(17428));
            addViewCommands(1);
        }
        AddItem(kUnboundTarget, LoadAppText(16565));
        m_items.back().target = 0xFFFFFFFF;  // a header, never bound
        AddFiles(kEvlFolder, u".evl", kMacroTargetKind, true);
        AddItem(0xFFFFFFFF, LoadAppText(17033));
        AddFiles(kLayoutFolder, u".FenwirthWindowLayout", kLayoutTargetKind, false);
        AddItem(0xFFFFFFFF, LoadAppText(17041));
        AddFiles(kPanelFolder, u".FenwirthPanelCraft", kPanelTargetKind, false);
    }
    RefreshItemColumns();
}

namespace {

// The program's fixed keys by command (its global and main-window accelerator tables), as the
// menus name them: what a command answers to where the user has bound nothing.
std::map<int, CString> FixedKeys() {
    std::map<int, CString> out;
    for (UINT table : {200u, kMainMenu}) {
        HACCEL accel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(table));
        if (!accel) continue;
        // Called without a buffer, CopyAcceleratorTableW returns the number of entries, which
        // sizes the vector for the second call.
        std::vector<ACCEL> entries(size_t(std::max(0, CopyAcceleratorTableW(accel, nullptr, 0))));
        if (!entries.empty()) CopyAcceleratorTableW(accel, entries.data(), int(entries.size()));
        DestroyAcceleratorTable(accel);
        for (const ACCEL& a : entries) {
            CString& keys = out[int(a.cmd)];
            const CString name = GetKeyName(a.fVirt, a.key);
            // Both sides are wrapped in commas so that whole names are compared. With "F10"
            // already listed, "F1" is still added, because ",F10," does not contain ",F1,". The
            // same key in both tables is listed once.
            if (name.IsEmpty() || (u"," + keys + u",").Find(u"," + name + u",") >= 0) continue;
            if (!keys.IsEmpty()) keys += u",";
            keys += name;
        }
    }
    return out;
}

}  // namespace

// Works out which keys and notes lead to each item in the shown set, then writes both columns. It
// compares every bindable item with all 761 entries of the set, and has to run after any change of
// bindings and after the rows have been inserted anew.
void CKeyBindingsDlg::RefreshItemColumns() {
    HWND list = Ctl(kItemList);
    const UINT set = SetId();
    const std::map<int, CString> fixed = FixedKeys();
    for (BindItem& item : m_items) {
        item.keys.Empty();
        item.notes.Empty();
        // Unbound entries would all match the unbound row, and headings are no targets, so both
        // keep empty columns.
        if (item.target == kUnboundTarget || item.target == 0xFFFFFFFF) continue;
        for (int e = 0; e < kBindingSetSize; ++e) {
            if (m_bindings.GetTarget(set, e) != item.target) continue;
            CString& column = e < kBindingNoteCount ? item.notes : item.keys;
            if (!column.IsEmpty()) column += u",";
            column += EntryName(e);
        }
        CString described;
        DescribeBindingTarget(item.target, &described);
        // A command with no key in this set shows the program's fixed key instead. File targets
        // are kept out by their description: their low word is a kind, not a command index.
        if (item.keys.IsEmpty() && described.IsEmpty())
            if (const auto found = fixed.find(GetCommandAt(int(item.target & 0xFFFF))); found != fixed.end())
                item.keys = found->second;
    }
    const int count = int(Send(list, LVM_GETITEMCOUNT));
    for (int row = 0; row < count; ++row) {
        LVITEMW lv{};
        lv.mask = LVIF_PARAM;
        lv.iItem = row;
        if (!Send(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lv))) continue;
        // Goes through lParam again, since the rows may be sorted while m_items keeps its order.
        const BindItem& item = m_items[size_t(lv.lParam)];
        const bool bindable = item.target != kUnboundTarget && item.target != 0xFFFFFFFF;
        // "---" is put on screen only. The stored string stays empty, which is what SortItems
        // tests to place such rows last.
        SetItemText(list, row, 1, bindable ? (item.keys.IsEmpty() ? CString(u"---") : item.keys) : CString());
        SetItemText(list, row, 2, bindable ? (item.notes.IsEmpty() ? CString(u"---") : item.notes) : CString());
    }
}

// Takes the first that applies: the text of a file target, string 16566 for command ids 0 to 10,
// or the item's own name. A heading returns before its target is looked up as a command.
CString CKeyBindingsDlg::ItemDescription(const BindItem& item) const {
    CString text;
    DescribeBindingTarget(item.target, &text);
    if (!text.IsEmpty() || item.target == 0xFFFFFFFF) return text;
    const int id = GetCommandAt(int(item.target & 0xFFFF));
    if (item.target != kUnboundTarget && id >= 0 && id < 11) return LoadAppText(16566);
    return item.name;
}

// Moves the selection in the item list to a target and shows its description. The unbound target,
// or one that this set's items do not include, leaves nothing selected and the description empty.
void CKeyBindingsDlg::SelectItemOfTarget(BindingTarget target) {
    HWND list = Ctl(kItemList);
    // Changing item states sends LVN_ITEMCHANGED at once. The flag keeps OnNotify from calling
    // ItemSelected for these changes, so the description is written just once, at the end.
    m_filling = true;
    LVITEMW clear{};
    clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Row -1 addresses all rows, so this one message takes the selection and the focus mark off
    // whatever had them.
    Send(list, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&clear));
    int found = -1;
    // The first match wins, so a command listed under two menus is selected at its first place.
    for (size_t i = 0; i < m_items.size() && target != kUnboundTarget; ++i)
        if (m_items[i].target == target) {
            found = int(i);
            break;
        }
    const int row = found >= 0 ? ItemRowOf(list, found) : -1;
    if (row >= 0) {
        LVITEMW sel{};
        sel.state = sel.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        Send(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&sel));
        Send(list, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
    }
    m_filling = false;
    ::SetDlgItemTextW(m_hWnd, kDescription, found >= 0 ? ItemDescription(m_items[size_t(found)]).GetString() : u"");
}

// Brings the rest of the dialog in line with the selected key or note: the Bind button, the
// selected item and the text saying what the entry does globally.
void CKeyBindingsDlg::EntrySelected() {
    const int entry = SelectedEntry();
    ::EnableWindow(Ctl(kBindButton), entry >= 0);
    if (entry < 0) return;
    SelectItemOfTarget(m_bindings.GetTarget(SetId(), entry));
    // What the key or note does in the global set.
    const BindingTarget global = m_bindings.GetTarget(0, entry);
    CString meaning;
    DescribeBindingTarget(global, &meaning);
    // Command names are available only while the global set is shown, as m_items holds another
    // set's commands otherwise. In a view set the text therefore falls back to the command's
    // number, and an entry with no global binding gets string 17897.
    if (meaning.IsEmpty() && global != kUnboundTarget)
        for (const BindItem& item : m_items)
            if (item.target == global && SetId() == 0) meaning = item.name;
    if (meaning.IsEmpty() && global != kUnboundTarget && GetCommandAt(int(global & 0xFFFF)) >= 0)
        meaning.Format(u"%d", GetCommandAt(int(global & 0xFFFF)));
    if (meaning.IsEmpty()) meaning = LoadAppText(17897);
    ::SetDlgItemTextW(m_hWnd, kGlobalMeaning, meaning.GetString());
}

void CKeyBindingsDlg::ItemSelected() {
    const int item = SelectedItem();
    ::SetDlgItemTextW(m_hWnd, kDescription, item >= 0 ? ItemDescription(m_items[size_t(item)]).GetString() : u"");
}

// In key mode a list row is the same as a key table index, so the index can be selected directly.
// With notes shown the call does nothing, since the rows then mean something else.
void CKeyBindingsDlg::SelectKeyEntry(int keyIndex) {
    if (m_keyType != 0 || keyIndex < 0 || keyIndex >= kBindableKeyCount) return;
    Send(Ctl(kKeyList), LB_SETCURSEL, WPARAM(keyIndex));
    EntrySelected();
}

void CKeyBindingsDlg::Bind() {
    const int entry = SelectedEntry();
    if (entry < 0) return;
    const int item = SelectedItem();
    // With no item selected the target is unbound, so Bind then removes the entry's binding.
    BindingTarget target = item >= 0 ? m_items[size_t(item)].target : kUnboundTarget;
    if (target == 0xFFFFFFFF) target = kUnboundTarget;  // a header binds nothing
    // The set takes a reference of its own on a file's atom.
    if (const CString file = BindingTargetFileName(target); !file.IsEmpty()) GlobalAddAtomW(file.GetString());
    // SetTarget takes over the reference added above and deletes the one held by the old binding.
    // Without that extra reference the set and the item list would share one, and closing the
    // dialog could free an atom that is still bound.
    m_bindings.SetTarget(SetId(), entry, target);
    // The row gets its mark first. EntrySelected comes last because it reads the new target to
    // select its item and to refresh the global text.
    RefreshKeyRow(m_keyType == 0 ? entry - kBindingNoteCount : entry);
    RefreshItemColumns();
    EntrySelected();
    ::SetFocus(Ctl(kKeyList));
}

void CKeyBindingsDlg::Unbind() {
    const int entry = SelectedEntry();
    // Selecting an unbound entry leaves no item selected, so an Unbind right after it ends here
    // with a beep.
    if (entry < 0 || SelectedItem() < 0) {
        MessageBeep(0);
        return;
    }
    m_bindings.SetTarget(SetId(), entry, kUnboundTarget);
    RefreshKeyRow(m_keyType == 0 ? entry - kBindingNoteCount : entry);
    RefreshItemColumns();
    EntrySelected();
}

// Clears only the type being shown, keys or notes, in the current set or in all sixteen. The user
// is asked first, with a different message for each case.
void CKeyBindingsDlg::Clear(bool allSets) {
    if (AfxMessageBox(allSets ? 16409 : 17896, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
    // With keys shown the range is 128..760, with notes 0..127, so clearing the keys leaves the
    // notes bound and the other way round.
    const int first = m_keyType == 0 ? kBindingNoteCount : 0;
    const int end = m_keyType == 0 ? kBindingSetSize : kBindingNoteCount;
    for (int s = 0; s < kBindingSetCount; ++s) {
        const UINT id = CKeyBindings::SetIdAt(s);
        if (!allSets && id != SetId()) continue;
        // Each entry goes through SetTarget, which also deletes the atom of a file that was bound
        // there.
        for (int e = first; e < end; ++e) m_bindings.SetTarget(id, e, kUnboundTarget);
    }
    const LRESULT row = Send(Ctl(kKeyList), LB_GETCURSEL);
    FillKeyList(row == LB_ERR ? -1 : int(row));
    RefreshItemColumns();
}

void CKeyBindingsDlg::Export() {
    CExportKeyBindDlg dlg(nullptr, this);
    if (dlg.DoModal() != IDOK) return;
    const CString path = dlg.GetPathName();
    // Remembered even if the export then fails, so that a second try opens in the same folder.
    g_exportFolder = GetFolderPart(path);
    BeginWaitCursor();
    // Writes the bindings as they stand now, including edits not yet confirmed with OK.
    const BOOL ok = m_bindings.ExportIni(path.GetString());
    EndWaitCursor();
    if (!ok) {
        CString text;
        text.Format(LoadAppText(kExportFailed).GetString(), path.GetString());
        AfxMessageBox(text, MB_ICONEXCLAMATION);
    }
}

void CKeyBindingsDlg::Import() {
    CImportKeyBindDlg dlg(nullptr, this);
    if (dlg.DoModal() != IDOK) return;
    const CString path = dlg.GetPathName();
    g_importFolder = GetFolderPart(path);
    // ImportIni shows its own messages when it turns a file down, so there is nothing to report
    // here. An accepted import can still be undone by Cancel, as Edit took its snapshot before the
    // dialog opened.
    if (!m_bindings.ImportIni(path.GetString())) return;
    const LRESULT row = Send(Ctl(kKeyList), LB_GETCURSEL);
    FillItems();
    FillKeyList(row == LB_ERR ? -1 : int(row));
}

void CKeyBindingsDlg::Locate() {
    CLocateKeyDlg dlg(this);
    const INT_PTR result = dlg.DoModal();
    // With the box for keeping it open checked, the small dialog does not end itself on a key and
    // is closed by the user, so its result need not be IDOK. The last key found is still selected
    // then.
    if ((result == IDOK || dlg.m_keepOpen) && dlg.m_found >= 0) {
        ::SetFocus(Ctl(kKeyList));
        SelectKeyEntry(dlg.m_found);
    }
}

// Reinserts the rows in a new order and leaves m_items as it is, so the indexes in lParam stay
// valid. Column 0 returns to the order in which the items were added; columns 1 and 2 sort by keys
// and by notes, and rows with equal text keep that order among themselves.
void CKeyBindingsDlg::SortItems(int column) {
    std::vector<int> order(m_items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    if (column != 0)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const CString& x = column == 1 ? m_items[size_t(a)].keys : m_items[size_t(a)].notes;
            const CString& y = column == 1 ? m_items[size_t(b)].keys : m_items[size_t(b)].notes;
            // "---" (nothing bound) goes last.
            if (x.IsEmpty() != y.IsEmpty()) return !x.IsEmpty();
            return x.CompareNoCase(y) < 0;
        });
    HWND list = Ctl(kItemList);
    // Must be read before the rows are deleted, as the selection goes with them. It is an item
    // index, so it still fits after the sort.
    const int selected = SelectedItem();
    m_filling = true;
    Send(list, LVM_DELETEALLITEMS);
    for (size_t row = 0; row < order.size(); ++row) {
        const BindItem& item = m_items[size_t(order[row])];
        LVITEMW lv{};
        lv.mask = LVIF_TEXT | LVIF_PARAM;
        lv.iItem = int(row);
        lv.pszText = const_cast<LPWSTR>(item.name.GetString());
        lv.lParam = order[row];
        Send(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&lv));
    }
    m_filling = false;
    // The rows were inserted with their names only, so both binding columns have to be written
    // again.
    RefreshItemColumns();
    if (selected >= 0) SelectItemOfTarget(m_items[size_t(selected)].target);
}

BOOL CKeyBindingsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    switch (id) {
    case kBindButton: if (code == BN_CLICKED) Bind(); return TRUE;
    case kUnbindButton: if (code == BN_CLICKED) Unbind(); return TRUE;
    case kClearButton: if (code == BN_CLICKED) Clear(false); return TRUE;
    case kClearAllButton: if (code == BN_CLICKED) Clear(true); return TRUE;
    case kLocateButton: if (code == BN_CLICKED) Locate(); return TRUE;
    case kExportButton: if (code == BN_CLICKED) Export(); return TRUE;
    case kImportButton: if (code == BN_CLICKED) Import(); return TRUE;
    case kKeysRadio:
    case kNotesRadio:
        if (code == BN_CLICKED) {
            const int type = id == kKeysRadio ? 0 : 1;
            ::CheckRadioButton(m_hWnd, kKeysRadio, kNotesRadio, id);
            // A click on the type already shown does not rebuild the list, which would lose the
            // selected row.
            if (type != m_keyType) {
                m_keyType = type;
                FillKeyList(-1);
            }
        }
        return TRUE;
    case kShiftNoteRadio:
    case kShiftControllerRadio:
        if (code == BN_CLICKED) {
            ::CheckRadioButton(m_hWnd, kShiftNoteRadio, kShiftControllerRadio, id);
            EnableShift();
        }
        return TRUE;
    case kKeyList:
        if (code == LBN_SELCHANGE && !m_filling) EntrySelected();
        if (code == LBN_DBLCLK) return TRUE;  // no confirming the dialog from the list
        return TRUE;
    case kSetCombo:
        if (code == CBN_SELCHANGE) {
            const LRESULT row = Send(Ctl(kSetCombo), CB_GETCURSEL);
            if (row != CB_ERR && int(row) != m_setRow) {
                m_setRow = g_setRow = int(row);
                // All sets have the same entries, so the selected row is carried over and the user
                // sees what the same key does in the new set.
                const LRESULT keep = Send(Ctl(kKeyList), LB_GETCURSEL);
                FillItems();
                FillKeyList(keep == LB_ERR ? -1 : int(keep));
            }
        }
        return TRUE;
    case kControllerCombo:
        return TRUE;
    default: break;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

BOOL CKeyBindingsDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (hdr && hdr->idFrom == UINT_PTR(kItemList)) {
        if (hdr->code == LVN_ITEMCHANGED && !m_filling) {
            const auto* lv = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // The notification also arrives when only the focus moves. Comparing old and new state
            // leaves just changes of selection: from focused (1) to focused and selected (3), the
            // XOR is 2, which is LVIS_SELECTED.
            if ((lv->uChanged & LVIF_STATE) && ((lv->uNewState ^ lv->uOldState) & LVIS_SELECTED)) ItemSelected();
        } else if (hdr->code == NM_DBLCLK) {
            // A double click acts as the Bind button, and so respects its disabled state.
            if (::IsWindowEnabled(Ctl(kBindButton))) Bind();
        } else if (hdr->code == LVN_COLUMNCLICK) {
            SortItems(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
        }
        if (pResult) *pResult = 0;
        return TRUE;
    }
    return CGenDialog::OnNotify(wParam, lParam, pResult);
}

BOOL CKeyBindingsDlg::PreTranslateMessage(MSG* msg) {
    // A key pressed in the key list selects its own entry; the list's moving keys move.
    if (msg && m_keyType == 0 && msg->hwnd == Ctl(kKeyList) &&
        (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)) {
        switch (msg->wParam) {
        case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_UP: case VK_DOWN:
        case VK_SHIFT: case VK_CONTROL: case VK_MENU:
            break;
        default:
            // Returning TRUE keeps the key from the list box, whose own search by first letter
            // would otherwise move the selection, and from the dialog's handling of keys such as
            // Enter. A key without a table entry goes on to the base class.
            if (const int key = KeyIndexOfMessage(msg); key >= 0) {
                SelectKeyEntry(key);
                return TRUE;
            }
        }
    }
    return CGenDialog::PreTranslateMessage(msg);
}

// Copies the controls into the members while the window still exists; Edit reads them after
// DoModal has returned.
void CKeyBindingsDlg::OnOK() {
    m_remote = ::IsDlgButtonChecked(m_hWnd, kRemoteCheck) == BST_CHECKED;
    m_save = ::IsDlgButtonChecked(m_hWnd, kSaveCheck) == BST_CHECKED;
    m_shiftType = ::IsDlgButtonChecked(m_hWnd, kShiftControllerRadio) == BST_CHECKED ? 1 : 0;
    BOOL ok = FALSE;
    const UINT note = ::GetDlgItemInt(m_hWnd, kShiftNoteEdit, &ok, FALSE);
    // A note that is no number or lies above 127 is ignored, and the earlier value stays.
    m_shiftNote = ok && note < 128 ? int(note) : m_shiftNote;
    const LRESULT controller = Send(Ctl(kControllerCombo), CB_GETCURSEL);
    if (controller != CB_ERR) m_shiftController = int(controller);
    EndDialog(IDOK);
}

// Returns TRUE only if the user confirmed and saving, where asked for, succeeded. Cancel gives
// FALSE.
BOOL CKeyBindings::Edit() {
    CWnd* main = AfxGetMainWnd();
    HWND mainWnd = main ? main->GetSafeHwnd() : nullptr;
    // Every set is kept, since Clear all and a change of set reach beyond the one shown first.
    const std::vector<BindingTarget> before = TakeSnapshot();
    // While the dialog is open, remote notes are turned off and key handling is suspended, so that
    // pressing a key to choose it does not also run what it is bound to.
    ApplyMidiRemote(mainWnd, FALSE);
    SetSuspended(TRUE);
    CKeyBindingsDlg dlg(*this, main);
    const INT_PTR result = dlg.DoModal();
    BOOL saved = TRUE;
    if (result == IDOK) {
        // The snapshot owns a reference on each file atom in it, so exactly one of DropSnapshot
        // and RestoreSnapshot has to follow: the first gives the references up, the second returns
        // them to the sets.
        DropSnapshot(before);
        m_listType = dlg.m_keyType;
        m_remoteControl = dlg.m_remote;
        // Builds the single code again from type and number: note 60 stays 60, controller 64
        // becomes 192.
        SetShiftCode(dlg.m_shiftType == 0 ? dlg.m_shiftNote : 128 + dlg.m_shiftController);
        if (dlg.m_save) saved = SaveToRegistry();
    } else {
        RestoreSnapshot(before);
    }
    SetSuspended(FALSE);
    // Comes after the new remote setting and shift code are in place, so that these are what gets
    // applied.
    ApplyMidiRemote(mainWnd, TRUE);
    return result == IDOK && saved;
}

// ---- Locate key ----

CLocateKeyDlg::CLocateKeyDlg(CKeyBindingsDlg* parent) : CGenDialog(kLocateKeyTemplate, parent), m_editor(parent) {}

BOOL CLocateKeyDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    {
        CAppRegKey settings(u"Settings", FALSE);
        m_keepOpen = settings.ReadDWord(u"LocateKey Keep Open", 0) != 0;
    }
    ::CheckDlgButton(m_hWnd, kLocateKeep, m_keepOpen ? BST_CHECKED : BST_UNCHECKED);
    for (int id : {kLocateShift, kLocateCtrl, kLocateAlt}) ShowModifier(id, false);
    // At the parent's left edge, half its own height above the parent's top, on the screen.
    if (m_editor) {
        RECT p{}, r{};
        ::GetWindowRect(m_editor->GetSafeHwnd(), &p);
        ::GetWindowRect(m_hWnd, &r);
        // With the parent's top at 400 and a height of 300 the dialog goes to 250; with the top at
        // 100 the result would be -50 and is raised to 0.
        const int top = std::max(0, int(p.top - (r.bottom - r.top) / 2));
        ::SetWindowPos(m_hWnd, nullptr, p.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

// A modifier's static shows while it is held.
void CLocateKeyDlg::ShowModifier(int id, bool held) { ::ShowWindow(::GetDlgItem(m_hWnd, id), held ? SW_SHOW : SW_HIDE); }

BOOL CLocateKeyDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kLocateKeep && HIWORD(wParam) == BN_CLICKED) {
        // Stored as soon as the box is clicked, so the choice lasts even if the dialog is then
        // cancelled.
        m_keepOpen = ::IsDlgButtonChecked(m_hWnd, kLocateKeep) == BST_CHECKED;
        CAppRegKey settings(u"Settings", TRUE);
        settings.WriteDWord(u"LocateKey Keep Open", m_keepOpen ? 1 : 0);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// Catches keys before the dialog's controls see them, so that keys such as Tab, Enter or the
// arrows can be located instead of moving the focus or pressing a button.
BOOL CLocateKeyDlg::PreTranslateMessage(MSG* msg) {
    if (!msg) return FALSE;
    const bool down = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    const bool up = msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
    // wParam is a key code only in key messages, so this value counts only together with the up or
    // down test.
    const int modifier = msg->wParam == VK_SHIFT ? kLocateShift : msg->wParam == VK_CONTROL ? kLocateCtrl
                         : msg->wParam == VK_MENU ? kLocateAlt : 0;
    if (up && modifier) {
        ShowModifier(modifier, false);
        return TRUE;
    }
    if (!down) return CGenDialog::PreTranslateMessage(msg);
    ::SetDlgItemTextW(m_hWnd, kLocateName, u"");
    if (modifier) {
        ShowModifier(modifier, true);
        return TRUE;
    }
    // Escape is left to the dialog as its way out and is therefore not located here.
    if (msg->wParam == VK_ESCAPE) return CGenDialog::PreTranslateMessage(msg);
    const int key = KeyIndexOfMessage(msg);
    // A key without a table entry beeps and leaves the dialog waiting for another one.
    if (key < 0) {
        MessageBeep(MB_OK);
        return TRUE;
    }
    m_found = key;
    // Kept open, the dialog shows the key's name and moves the editor's selection right away.
    // Otherwise it closes, and Locate does the selecting from m_found.
    if (m_keepOpen) {
        ::SetDlgItemTextW(m_hWnd, kLocateName, GetBindingKeyName(GetBindableKey(key)).GetString());
        if (m_editor) m_editor->SelectKeyEntry(key);
    } else {
        EndDialog(IDOK);
    }
    return TRUE;
}

// ---- Export and import ----

namespace {
constexpr DWORD kKeyFileFlags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_SHOWHELP | OFN_HIDEREADONLY;
}

CExportKeyBindDlg::CExportKeyBindDlg(LPCWSTR fileName, CWnd* parent)
    : CFileDialogEx(FALSE, LoadAppText(17845).GetString(), fileName, kKeyFileFlags | OFN_OVERWRITEPROMPT, Filter().GetString(), parent) {
    // The title and folder are members because m_ofn stores bare pointers to their text, which
    // must last until DoModal has finished. A temporary string would be gone by then.
    m_title = LoadAppText(17848);
    m_ofn.lpstrTitle = m_title.GetString();
    m_folder = g_exportFolder.IsEmpty() ? ProgramFolder() : g_exportFolder;
    m_ofn.lpstrInitialDir = m_folder.GetString();
}

CImportKeyBindDlg::CImportKeyBindDlg(LPCWSTR fileName, CWnd* parent)
    : CFileDialogEx(TRUE, LoadAppText(17845).GetString(), fileName, kKeyFileFlags | OFN_FILEMUSTEXIST, Filter().GetString(), parent) {
    m_title = LoadAppText(17847);
    m_ofn.lpstrTitle = m_title.GetString();
    // Import remembers its folder apart from export, so opening a file elsewhere does not change
    // where the next export starts.
    m_folder = g_importFolder.IsEmpty() ? ProgramFolder() : g_importFolder;
    m_ofn.lpstrInitialDir = m_folder.GetString();
}

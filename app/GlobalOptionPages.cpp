// The seven pages of the Global Options sheet: their bindings, enable rules and checks.
#include <algorithm>
#include <cwchar>

#include "app/AppOptions.h"
#include "app/AppRegKey.h"
#include "app/GlobalOptions.h"
#include "app/UnpackDialogs.h"
#include "audio/engine/Interfaces.h"
#include "foundation/PathUtil.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/File.h"
#include "platform/win/Text.h"
#include "seqengine/MidiDevices.h"
#include "ui/framework/shell/PickFolder.h"

namespace {

void Enable(CWnd* page, int id, BOOL on) {
    // An id without a control on the page is passed over.
    if (HWND w = ::GetDlgItem(page->m_hWnd, id)) ::EnableWindow(w, on);
}

BOOL Checked(CWnd* page, int id) { return ::IsDlgButtonChecked(page->m_hWnd, id) == BST_CHECKED; }

BOOL IsFolder(const CString& text) {
    if (text.IsEmpty()) return FALSE;
    const DWORD attributes = GetFileAttributesW(text.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// One object for the whole program, constructed at the first call. Callers get a reference to it,
// so a change made by one is seen by the others.
CSeqInputProps& DefaultInputProps() {
    static CSeqInputProps props;
    return props;
}

// ---- General ---------------------------------------------------------------------------------

CGeneralPropPage::CGeneralPropPage() : CGenPropertyPage(477) {
    // Each line ties a control id to the member that holds its value. An id used again by hand,
    // such as 1273 in OnInitDialog, has to be changed in both places.
    AddProperty(1621, &scanVst);
    AddProperty(1618, &toolTips);
    AddProperty(1617, &statusBar);
    AddProperty(1616, &midiMonitor);
    AddProperty(1615, &timeSmpte);
    AddProperty(1619, &askSysx);
    AddProperty(1273, &singleDoc);
    AddProperty(1623, &allowUnarmed);
    AddProperty(1622, &sysxBanks);
    AddProperty(1624, &cableMeta);
    AddProperty(1620, &panLeftOnTop);
    AddProperty(2083, &gainShape);
    AddProperty(2085, &recordPreview);
    AddProperty(2084, &nonTalvoOffset);
    AddProperty(2136, &nonTalvoDrumMap);
    AddProperty(1625, &echoCurrent);
    AddProperty(1626, &stickyNow);
    AddProperty(1627, &nowWithGapping);
    AddProperty(1613, &autoSaveMinutes);
    AddProperty(1614, &autoSaveChanges);
    AddProperty(1675, &baseOctave);
    AddProperty(1147, &audition);
    AddProperty(-1, &unbound);
    AddProperty(2013, &openAllDevices);
}

// The sheet has no auto-save page of its own, so the two auto-save numbers are edited here.
BOOL CGeneralPropPage::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    // The lock is read just here, so singleDocLocked must be set before the page is created.
    Enable(this, 1273, singleDocLocked ? FALSE : TRUE);
    return TRUE;
}

// ---- Time code -------------------------------------------------------------------------------

CTimecodePropPage::CTimecodePropPage() : CGenPropertyPage(644) {
    AddProperty(1701, &switchMode);
    AddProperty(1705, &onPlaySwitchMode);
}

// ---- MIDI ------------------------------------------------------------------------------------

namespace {
// The port list has no property bound to it: echoPorts fills it in OnInitDialog and is read back
// in DoDataExchange.
constexpr int kOutputList = 2288;
}

CMidiPropPage::CMidiPropPage() : CGenPropertyPage(481) {
    // The six filter boxes have consecutive ids, 1125 to 1130, in the order of the filter array.
    for (int i = 0; i < 6; ++i) AddProperty(1125 + i, &filter[i]);
    AddProperty(1133, &echoDxi);
    AddProperty(1131, &sysxRecord);
    AddProperty(1132, &sysxBuffers);
    AddProperty(1799, &sysxEcho);
    AddProperty(1148, &pumpMsec);
}

// Reads the check box itself, because sysxRecord does not follow a click until the next data
// exchange.
void CMidiPropPage::EnableSysx() {
    const BOOL on = Checked(this, 1131);
    Enable(this, 1132, on);
    Enable(this, 1799, on);
}

// Lists the MIDI outputs and checks those whose zero-based index is in ports. With three devices,
// ports 0 and 2 check the rows numbered 1 and 3. An index beyond the devices present gets no row
// and is therefore lost at the next read. Columns and rows are added without clearing, so a list
// should be filled once.
void FillMidiOutPortChecks(HWND list, const std::vector<int>& ports) {
    if (!list) return;
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    RECT client{};
    ::GetClientRect(list, &client);
    // The columns take a quarter and three quarters of the width, the second less a scroll bar so
    // that a long list needs no sideways scrolling. A width of 400 with a bar of 17 gives 100 and
    // 283.
    const int width = client.right - client.left;
    CString port, name;
    port.LoadString(17569);
    name.LoadString(17570);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = width / 4;
    // The structure wants a writable pointer, but inserting a column just reads the text.
    column.pszText = const_cast<LPWSTR>(port.GetString());
    ::SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.cx = width * 3 / 4 - GetSystemMetrics(SM_CXVSCROLL);
    column.pszText = const_cast<LPWSTR>(name.GetString());
    ::SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
    for (int i = 0; i < GetMidiOutDevCount(); ++i) {
        WCHAR number[16];
        // Rows are numbered from 1 for the user, while the item's lParam keeps the index from 0
        // that the settings use.
        swprintf_s(number, 16, u"%d", i + 1);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = number;
        item.lParam = i;
        // The control returns the row it really used, and the later messages go to that row rather
        // than to i.
        const int at = int(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        // A local string, because the item's text field needs a writable buffer that lives until
        // the message returns.
        std::u16string device = GetMidiOutDevName(i);
        LVITEMW text{};
        text.iSubItem = 1;
        text.pszText = device.data();
        ::SendMessageW(list, LVM_SETITEMTEXTW, at, reinterpret_cast<LPARAM>(&text));
        for (int port : ports)
            if (port == i) {
                LVITEMW state{};
                // The mask confines the change to the state image, so selection and focus of the
                // row are left alone. Image 2 is the checked box, image 1 the empty one.
                state.stateMask = LVIS_STATEIMAGEMASK;
                state.state = INDEXTOSTATEIMAGEMASK(2);
                ::SendMessageW(list, LVM_SETITEMSTATE, at, reinterpret_cast<LPARAM>(&state));
                ::SendMessageW(list, LVM_ENSUREVISIBLE, at, FALSE);
            }
    }
}

// Gives the device indexes of the checked rows in row order, and an empty vector for a null list.
std::vector<int> ReadMidiOutPortChecks(HWND list) {
    std::vector<int> found;
    const int count = list ? int(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count; ++i) {
        const UINT state = UINT(::SendMessageW(list, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK));
        if ((state & LVIS_STATEIMAGEMASK) != INDEXTOSTATEIMAGEMASK(2)) continue;
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // The index comes from lParam and not from the row, so it holds whatever the order of the
        // rows is.
        found.push_back(int(item.lParam));
    }
    return found;
}

void CheckFirstMidiOutPortIfNone(HWND list) {
    const int count = list ? int(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
    // An empty list has no row to check, and a choice the user has made is left as it is.
    if (count == 0 || !ReadMidiOutPortChecks(list).empty()) return;
    LVITEMW state{};
    state.stateMask = LVIS_STATEIMAGEMASK;
    state.state = INDEXTOSTATEIMAGEMASK(2);
    ::SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
}

BOOL CMidiPropPage::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    // The base has run its part by now, and the stored value decides here; later clicks go through
    // EnableSysx.
    Enable(this, 1132, sysxRecord.GetValue());
    Enable(this, 1799, sysxRecord.GetValue());
    FillMidiOutPortChecks(::GetDlgItem(m_hWnd, kOutputList), echoPorts);
    return TRUE;
}

void CMidiPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    // Loading needs nothing more, as the list is filled once in OnInitDialog. Without a list the
    // stored ports are kept.
    if (!pDX->m_bSaveAndValidate) return;
    HWND list = ::GetDlgItem(m_hWnd, kOutputList);
    if (!list) return;
    echoPorts = ReadMidiOutPortChecks(list);
}

BOOL CMidiPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == 1131) EnableSysx();
    // Switching the echo on with no port checked would leave it without a destination, so the
    // first port is checked. Both clicks still go on to the base class.
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == 1799 && Checked(this, 1799))
        CheckFirstMidiOutPortIfNone(::GetDlgItem(m_hWnd, kOutputList));
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

// ---- Folders ---------------------------------------------------------------------------------

namespace {
// Ties together what belongs to one folder: its edit and browse button, the string that names it
// in questions, and the settings record it is kept in.
struct FolderRow {
    int edit, browse;
    UINT name;
    int record;
};
// In the order of the check on leaving; the drum-map row is never checked.
const FolderRow kFolderRows[CFoldersPropPage::kRows] = {
    {1463, 1464, 17139, kWrkFolder},       {1465, 1466, 17206, kTplFolder},     {1481, 1482, 27734, kTrackTplFolder},
    {1483, 1484, 27753, kTrackIconsFolder}, {1467, 1468, 17132, kEvlFolder},     {1469, 1470, 17135, kLayoutFolder},
    {1471, 1472, 17138, kWavFileFolder},    {1485, 1486, 17351, kVideoFileFolder}, {1473, 1474, 17137, kSysxFileFolder},
    {1475, 1476, 17136, kPlayListFolder},   {1477, 1478, 17133, kGrooveFolder},  {1479, 1480, 17134, kPanelFolder},
    {1602, 1601, 18381, kPatternFolder},    {1603, 1604, 18387, kDrumMapFolder},
};
}  // namespace

// The row is not checked; it must lie between 0 and kRows - 1.
int CFoldersPropPage::RecordOfRow(int row) { return kFolderRows[row].record; }

CFoldersPropPage::CFoldersPropPage()
    : CGenPropertyPage(473),
      folders{{u"", MAX_PATH - 1}, {u"", MAX_PATH - 1}, {u"", MAX_PATH - 1}, {u"", MAX_PATH - 1}, {u"", MAX_PATH - 1},
              {u"", MAX_PATH - 1}, {u"", MAX_PATH - 1}, {u"", MAX_PATH - 1}, {u"", MAX_PATH - 1}, {u"", MAX_PATH - 1},
              {u"", MAX_PATH - 1}, {u"", MAX_PATH - 1}, {u"", MAX_PATH - 1}, {u"", MAX_PATH - 1}} {
    // The property at index i belongs to table row i, so reordering the table also changes which
    // record each element of folders stands for, and RecordOfRow has to be used to match them.
    for (int i = 0; i < kRows; ++i) AddProperty(kFolderRows[i].edit, &folders[i]);
}

// Starts from the text now in the edit, typed but not yet saved changes included. The owner is the
// page's parent where there is one, so the whole sheet is blocked while the picker is open.
void CFoldersPropPage::Browse(int row) {
    CString text;
    GetDlgItemText(kFolderRows[row].edit, text);
    CWnd* owner = GetParent();
    if (PickFolderById(owner ? owner->m_hWnd : m_hWnd, kFolderRows[row].name, text, text.GetString(), TRUE))
        SetDlgItemText(kFolderRows[row].edit, text.GetString());
}

BOOL CFoldersPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A browse click ends here and is not passed on; everything else goes to the base class.
    if (HIWORD(wParam) == BN_CLICKED)
        for (int i = 0; i < kRows; ++i)
            if (LOWORD(wParam) == kFolderRows[i].browse) {
                Browse(i);
                return TRUE;
            }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

// Walks the rows in table order and offers the picker for each one whose folder does not exist.
// Declining, or cancelling the picker, puts the focus in that edit and keeps the page.
BOOL CFoldersPropPage::OnKillActive() {
    bool asked = false;
    for (int i = 0; i < kRows - 1; ++i) {
        CString text;
        GetDlgItemText(kFolderRows[i].edit, text);
        // Trims the local copy alone; the edit keeps the text as typed.
        text.Trim();
        if (IsFolder(text)) continue;
        asked = true;
        CString format, name, question;
        format.LoadString(17068);
        name.LoadString(kFolderRows[i].name);
        question.Format(format, name.GetString());
        if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) == IDYES) Browse(i);
        // Read again because Browse may have put a new folder into the edit.
        GetDlgItemText(kFolderRows[i].edit, text);
        text.Trim();
        if (!IsFolder(text)) {
            if (HWND edit = ::GetDlgItem(m_hWnd, kFolderRows[i].edit)) ::SetFocus(edit);
            return FALSE;
        }
    }
    // Once a question was asked the page stays, even if all folders are good by now, so the user
    // sees the new texts. The next attempt finds nothing to ask and reaches the base class.
    if (asked) return FALSE;
    return CGenPropertyPage::OnKillActive();
}

// ---- Nudge -----------------------------------------------------------------------------------

namespace {
// The control ids of one nudge setting. A radio button's index in the array is the time type it
// stands for, 0 to 2.
struct NudgeItems {
    int radio[3], musical, absolute, seconds, milliseconds, frames, samples, ticks;
};
// The ids of the three groups follow no common step, so they are written out instead of computed.
const NudgeItems kNudgeItems[3] = {
    {{2296, 2297, 2298}, 1926, 1927, 2308, 2299, 2311, 2314, 2317},
    {{2300, 2301, 2302}, 1928, 1929, 2309, 2303, 2312, 2315, 2318},
    {{2304, 2305, 2306}, 1930, 1931, 2310, 2307, 2313, 2316, 2319},
};
// The position in this array is what gets stored as the musical unit, so inserting or moving an
// entry changes the meaning of saved settings.
const UINT kMusicalNames[12] = {16532, 16521, 16522, 16530, 16523, 16531, 16524, 16525, 16526, 16527, 16528, 16529};
// The position is stored as the absolute unit, and it also picks the value field in ShowFields.
// Both orders must agree: seconds, milliseconds, frames, samples, ticks.
const UINT kAbsoluteNames[5] = {18300, 18503, 18299, 18298, 18507};

// Clears the combo first, so it can be filled again. The combo must not sort, or its selection
// would no longer be an index into names. A select outside the list leaves nothing selected.
void FillCombo(HWND combo, const UINT* names, int count, int select) {
    if (!combo) return;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < count; ++i) {
        CString text;
        text.LoadString(names[i]);
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    ::SendMessageW(combo, CB_SETCURSEL, select, 0);
}
}  // namespace

CNudgePropPage::CNudgePropPage()
    : CGenPropertyPage(2397), m_seconds{{u"1", 32}, {u"1", 32}, {u"1", 32}} {
    for (int k = 0; k < 3; ++k) {
        // The whole-number fields refuse negative amounts. Seconds are kept as text because they
        // may have a fraction.
        m_milliseconds[k].SetLimits(0, INT32_MAX);
        m_frames[k].SetLimits(0, INT32_MAX);
        m_samples[k].SetLimits(0, INT32_MAX);
        m_ticks[k].SetLimits(0, INT32_MAX);
        AddProperty(kNudgeItems[k].seconds, &m_seconds[k]);
        AddProperty(kNudgeItems[k].milliseconds, &m_milliseconds[k]);
        AddProperty(kNudgeItems[k].frames, &m_frames[k]);
        AddProperty(kNudgeItems[k].samples, &m_samples[k]);
        AddProperty(kNudgeItems[k].ticks, &m_ticks[k]);
    }
}

// Expects three entries. It fills the properties and m_settings but not the combos and radio
// buttons, which read m_settings in OnInitDialog, so it has to be called before the page is
// created.
void CNudgePropPage::SetSettings(const NudgeProps* three) {
    for (int k = 0; k < 3; ++k) {
        m_settings[k] = three[k];
        CString seconds;
        // The format drops trailing zeros and keeps up to six significant digits: 0.25 shows as
        // 0.25 and 2.0 as 2.
        seconds.Format(u"%g", three[k].seconds);
        m_seconds[k].SetText(seconds);
        m_milliseconds[k].SetValue(three[k].milliseconds);
        m_frames[k].SetValue(three[k].frames);
        m_samples[k].SetValue(three[k].samples);
        m_ticks[k].SetValue(three[k].ticks);
    }
}

void CNudgePropPage::GetSettings(NudgeProps* three) const {
    for (int k = 0; k < 3; ++k) {
        // The whole entry is copied first, which brings along the time type and the units; the
        // five amounts are then taken from their properties.
        three[k] = m_settings[k];
        // Text that does not begin with a number gives 0, and anything after the number is
        // ignored: 1.5x gives 1.5.
        three[k].seconds = wcstod(m_seconds[k].GetText().GetString(), nullptr);
        three[k].milliseconds = m_milliseconds[k].GetValue();
        three[k].frames = m_frames[k].GetValue();
        three[k].samples = m_samples[k].GetValue();
        three[k].ticks = m_ticks[k].GetValue();
    }
}

// Adapts one group to its radio buttons: type 0 enables the musical combo, type 1 the absolute
// combo with the one field for its unit, type 2 neither. If no button is checked, the group counts
// as type 2.
void CNudgePropPage::ShowFields(int k) {
    const NudgeItems& it = kNudgeItems[k];
    const int type = Checked(this, it.radio[0]) ? 0 : Checked(this, it.radio[1]) ? 1 : 2;
    Enable(this, it.musical, type == 0);
    Enable(this, it.absolute, type == 1);
    const int fields[5] = {it.seconds, it.milliseconds, it.frames, it.samples, it.ticks};
    if (type != 1) {
        // The fields are just disabled here; which of them is visible stays as it was.
        for (int f : fields) Enable(this, f, FALSE);
        return;
    }
    int unit = int(::SendDlgItemMessageW(m_hWnd, it.absolute, CB_GETCURSEL, 0, 0));
    // Without a selection the combo reports -1, which is taken as the first unit.
    if (unit < 0) unit = 0;
    for (int i = 0; i < 5; ++i) {
        HWND w = ::GetDlgItem(m_hWnd, fields[i]);
        if (!w) continue;
        ::ShowWindow(w, i == unit ? SW_SHOW : SW_HIDE);
        ::EnableWindow(w, i == unit);
    }
}

BOOL CNudgePropPage::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    for (int k = 0; k < 3; ++k) {
        const NudgeItems& it = kNudgeItems[k];
        FillCombo(::GetDlgItem(m_hWnd, it.musical), kMusicalNames, 12, m_settings[k].musicalUnit);
        FillCombo(::GetDlgItem(m_hWnd, it.absolute), kAbsoluteNames, 5, m_settings[k].absoluteUnit);
        // A stored type outside the range is brought to the nearest valid one, 7 to 2 for
        // instance, so that one button is always checked.
        const int type = std::clamp(int(m_settings[k].timeType), 0, 2);
        for (int r = 0; r < 3; ++r) ::CheckDlgButton(m_hWnd, it.radio[r], r == type ? BST_CHECKED : BST_UNCHECKED);
        // Comes last because it reads the radio buttons and the combo that were set just above.
        ShowFields(k);
    }
    return TRUE;
}

void CNudgePropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (!pDX->m_bSaveAndValidate) return;
    for (int k = 0; k < 3; ++k) {
        const NudgeItems& it = kNudgeItems[k];
        m_settings[k].timeType = Checked(this, it.radio[0]) ? 0 : Checked(this, it.radio[1]) ? 1 : 2;
        const LRESULT musical = ::SendDlgItemMessageW(m_hWnd, it.musical, CB_GETCURSEL, 0, 0);
        // A combo that is missing or has no selection must not overwrite the stored unit.
        if (musical >= 0) m_settings[k].musicalUnit = LONG(musical);
        const LRESULT absolute = ::SendDlgItemMessageW(m_hWnd, it.absolute, CB_GETCURSEL, 0, 0);
        if (absolute >= 0) m_settings[k].absoluteUnit = LONG(absolute);
    }
}

BOOL CNudgePropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The base class handles the command first and its result is returned unchanged; the refresh
    // of the fields is an addition to it.
    const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
    const int id = LOWORD(wParam);
    for (int k = 0; k < 3; ++k) {
        const NudgeItems& it = kNudgeItems[k];
        if ((HIWORD(wParam) == BN_CLICKED && (id == it.radio[0] || id == it.radio[1] || id == it.radio[2])) ||
            (HIWORD(wParam) == CBN_SELCHANGE && id == it.absolute))
            ShowFields(k);
    }
    return result;
}

// ---- Audio data ------------------------------------------------------------------------------

CAudioDataPropPage::CAudioDataPropPage() : CGenPropertyPage(645) {
    // The three depth combos are absent from these bindings; FillDepth, SelectedDepth and
    // OnCommand carry their values.
    AddProperty(1018, &dataFolder);
    AddProperty(1067, &pictureFolder);
    AddProperty(2095, &alwaysCopy);
    AddProperty(2096, &useBwf);
    AddProperty(2097, &exportBwf);
    AddProperty(2186, &addOfsToBwf);
    AddProperty(2092, &perProjectAudio);
    AddProperty(2093, &launchTemplate);
}

// Each item that begins with a digit carries its depth ("Original" carries 0).
void CAudioDataPropPage::FillDepth(int combo, UINT listId, LONG depth) {
    CWnd* box = GetDlgItem(combo);
    if (!box) return;
    CString list;
    list.LoadString(listId);
    FillComboFromList(box, list);
    const int count = int(box->SendMessage(CB_GETCOUNT));
    // A depth that no item carries falls back to the first item.
    int select = 0;
    for (int i = 0; i < count; ++i)
        if (LONG(box->SendMessage(CB_GETITEMDATA, i)) == depth) select = i;
    box->SendMessage(CB_SETCURSEL, select);
}

// Gives 0 when the combo does not exist, and reads the first item when nothing is selected.
LONG CAudioDataPropPage::SelectedDepth(int combo) const {
    HWND box = ::GetDlgItem(m_hWnd, combo);
    if (!box) return 0;
    LRESULT at = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
    if (at < 0) at = 0;
    return LONG(::SendMessageW(box, CB_GETITEMDATA, at, 0));
}

BOOL CAudioDataPropPage::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    Enable(this, 2093, perProjectAudio.GetValue());
    FillDepth(2364, 18161, fileDepth.GetValue());
    FillDepth(2365, 18250, renderDepth.GetValue());
    FillDepth(2366, 18511, importDepth.GetValue());
    // Read back because FillDepth may have chosen another item: a stored 20 with no such item in
    // the list becomes the depth of the first one. The stored values then match what the page
    // shows.
    fileDepth.SetValue(SelectedDepth(2364));
    renderDepth.SetValue(SelectedDepth(2365));
    importDepth.SetValue(SelectedDepth(2366));
    return TRUE;
}

BOOL CAudioDataPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    // The new depth is stored at the moment of selection, since no data exchange will fetch it
    // later. The base class does not see this command.
    if (HIWORD(wParam) == CBN_SELCHANGE && (id == 2364 || id == 2365 || id == 2366)) {
        (id == 2364 ? fileDepth : id == 2365 ? renderDepth : importDepth).SetValue(SelectedDepth(id));
        return TRUE;
    }
    // The template option has a use just with per-project audio, so it follows that box. There is
    // no return here, so the click still reaches the base class.
    if (HIWORD(wParam) == BN_CLICKED && id == 2092) Enable(this, 2093, Checked(this, 2092));
    if (HIWORD(wParam) == BN_CLICKED && (id == 1058 || id == 1059)) {
        // Button 1058 serves the data folder's edit 1018, button 1059 the picture folder's edit
        // 1067.
        const int edit = id == 1058 ? 1018 : 1067;
        CString text;
        GetDlgItemText(edit, text);
        CWnd* owner = GetParent();
        if (PickFolderById(owner ? owner->m_hWnd : m_hWnd, id == 1058 ? 17072 : 17073, text, text.GetString(), TRUE))
            SetDlgItemText(edit, text.GetString());
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

BOOL CAudioDataPropPage::OnKillActive() {
    // The base class goes first and may refuse; the loop then works on the properties' texts and
    // not on the edits.
    if (!CGenPropertyPage::OnKillActive()) return FALSE;
    BOOL ok = TRUE;
    // Unlike the Folders page, this one makes a missing folder without asking. Both folders are
    // tried even if the first fails, so each failure gets its own message, and a single one keeps
    // the page active.
    for (CPropText* folder : {&dataFolder, &pictureFolder}) {
        CString path = folder->GetText();
        path.Trim();
        // The trimmed text goes back into the property, so the path that was checked is also the
        // one that is kept.
        folder->SetText(path);
        if (IsFolder(path)) continue;
        if (FAILED(CreateFolderPath(path.GetString(), 18090))) {
            CString format, text;
            format.LoadString(17653);
            text.Format(format, path.GetString());
            AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
            ok = FALSE;
        }
    }
    return ok;
}

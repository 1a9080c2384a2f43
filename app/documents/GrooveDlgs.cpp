/*
 * Lets the user pick a groove by file and pattern, or the notes on the clipboard, set how strongly
 * it quantizes, and save or delete groove patterns. The file box decides what the pattern box
 * lists, and the two decide which stored settings are loaded, so after browsing or defining the
 * refresh runs FillFiles, FillPatterns, ApplyStoredSettings and UpdateEnabling in that order.
 * DoDataExchange is where the fields reach the caller's options. Defining hands a loaded or built
 * groove to a second dialog, which collects the file, name and form, while the main dialog does
 * the saving.
 */
#include "app/documents/GrooveDlgs.h"

#include <cwctype>

#include "commands/groove/GrooveQuantize.h"
#include "commands/midi/MidiEventCommands.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Controls.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Dialog.h"
#include "platform/win/Resource.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr int kFileBox = 1489, kBrowseButton = 1490, kPatternBox = 1491, kResolutionBox = 1492, kWindowField = 1493,
              kModeBox = 1494, kAllKinds = 1483, kDefineButton = 1501;
constexpr int kSliderIds[3] = {1495, 1497, 1499}, kStrengthIds[3] = {1496, 1498, 1500};
constexpr UINT kClipboardEntry = 16426, kFirstModeText = 16427, kReplaceWarning = 16424, kDeleteQuestion = 16425,
               kCloseCaption = 16581, kOldFormRefused = 16422, kOldFormLoses = 16423, kNoGroove = 17146,
               kBrowseTitle = 17031, kBrowseExt = 17032, kBrowseFilter = 17009;
constexpr int kUseFolderButton = 448, kMakeGrooveFolderButton = 444;
constexpr int kDefineFile = 1253, kDefineForm = 1254, kDefineName = 1255, kDefineDelete = 1184;

CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

void AddItem(HWND box, const CString& text) {
    ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
}

CString ListItemText(HWND box, int index) {
    const LRESULT n = ::SendMessageW(box, CB_GETLBTEXTLEN, index, 0);
    // CB_ERR is negative, so a bad index gives an empty string. The buffer below has one more
    // place for the terminator that CB_GETLBTEXT writes.
    if (n < 0) return CString();
    std::u16string text(static_cast<size_t>(n) + 1, u'\0');
    ::SendMessageW(box, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    return CString(text.c_str());
}

// Selects the entry of exactly that text; FALSE when there is none.
BOOL SelectExact(HWND box, const CString& text) {
    // Start index -1 searches from the top. The message compares whole strings but ignores case,
    // so "Swing.GRV" finds "swing.grv".
    const LRESULT i = ::SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(text.GetString()));
    if (i < 0) return FALSE;
    ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    return TRUE;
}

void ShowGrooveError(GrooveError error, const CString& path) {
    // An error with no text id stays silent, so callers can pass a result straight in without
    // testing it.
    if (const UINT id = GetGrooveErrorTextId(error)) AfxMessageBox(path + u"\n\n" + Text(id), MB_ICONEXCLAMATION);
}

// The resolution a text names: a row's step, else its number; 0 for neither.
LONG ParseResolution(const CString& text) {
    // Rows are tried first, so a row's text wins over a number it may start with. A divisor of 16
    // gives 3840 / 16 = 240; a typed "120" that matches no row gives 120. Text that is no number
    // gives 0 and a minus sign gives a negative value, so callers test for less than 1.
    if (const LONG divisor = FindResolutionDivisor(text)) return 3840 / divisor;
    return static_cast<LONG>(std::wcstol(reinterpret_cast<const wchar_t*>(text.GetString()), nullptr, 10));
}

void ShowResolution(HWND box, LONG resolution) {
    // Uses the same division as ParseResolution, so a listed step survives the trip through the
    // box in both directions. A value no row stands for clears the selection and appears as a
    // typed number.
    for (int i = 0; i < kResolutionChoiceCount; ++i)
        if (3840 / GetResolutionDivisor(i) == resolution) {
            ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
    ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    CString number;
    number.Format(u"%ld", static_cast<long>(resolution));
    ::SetWindowTextW(box, number.GetString());
}

}  // namespace

// Compares the text with the row names as the string resources give them, ignoring case. The
// result 0 means no row, so callers must test it before dividing by it.
LONG FindResolutionDivisor(const CString& text) {
    for (int i = 0; i < kResolutionChoiceCount; ++i)
        if (Text(GetResolutionTextId(i)).CompareNoCase(text) == 0) return GetResolutionDivisor(i);
    return 0;
}

BEGIN_MESSAGE_MAP(CSliderNtfy, CSliderCtrl)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

void CSliderNtfy::OnLButtonDown(UINT flags, CPoint point) {
    // A click with Shift held puts the slider back to its default. SetPos sends no scroll message,
    // so the parent is sent one by hand; without it the number beside the slider would keep the
    // old value.
    if (!(flags & MK_SHIFT)) {
        CSliderCtrl::OnLButtonDown(flags, point);
        return;
    }
    SetPos(m_default);
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, m_default), reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

BEGIN_MESSAGE_MAP(CEditGrooveQuantizeDlg, CDialog)
    ON_WM_VSCROLL()
END_MESSAGE_MAP()

CEditGrooveQuantizeDlg::CEditGrooveQuantizeDlg(GrooveQuantizeOptions* options, const CString& folder, CWnd* parent)
    : CAuditionDlg(343, options, parent), m_folder(folder) {
    // The lists are refilled from these copies, which may change while the dialog is open; the
    // options get them back in DoDataExchange.
    m_file = options->grooveFile;
    m_pattern = options->pattern;
}

CString CEditGrooveQuantizeDlg::ComboText(int id) const {
    // Reads the edit part, so typed text that is not in the list counts too; at most 259
    // characters fit beside the terminator.
    WCHAR text[260] = {};
    ::GetDlgItemTextW(GetSafeHwnd(), id, text, 260);
    return CString(text);
}

CString CEditGrooveQuantizeDlg::SelectedFile() const {
    HWND box = ::GetDlgItem(GetSafeHwnd(), kFileBox);
    // The list selection goes first, because during CBN_SELCHANGE the edit part still holds the
    // former text. With no selection the typed text is the answer.
    const LRESULT i = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
    return i >= 0 ? ListItemText(box, static_cast<int>(i)) : ComboText(kFileBox);
}

BOOL CEditGrooveQuantizeDlg::OnInitDialog() {
    HWND dlg = GetSafeHwnd();
    HWND resolution = ::GetDlgItem(dlg, kResolutionBox), mode = ::GetDlgItem(dlg, kModeBox);
    // The lists are filled before the base call, which runs DoDataExchange to select rows in them.
    // The sliders are attached during that call, so their ranges and positions have to come after
    // it.
    for (int i = 0; i < kResolutionChoiceCount; ++i) AddItem(resolution, Text(GetResolutionTextId(i)));
    for (UINT i = 0; i < 4; ++i) AddItem(mode, Text(kFirstModeText + i));
    ::SendMessageW(::GetDlgItem(dlg, kFileBox), CB_LIMITTEXT, 128, 0);
    FillFiles();
    FillPatterns();
    const BOOL result = CDialog::OnInitDialog();
    for (CSliderNtfy& s : m_sliders) {
        s.SetRange(0, 100);
        s.SetTicFreq(10);
        s.SetLineSize(1);
        s.SetPageSize(10);
    }
    for (int i = 0; i < 3; ++i) {
        const LONG v = i == 0 ? m_options->timeStrength : i == 1 ? m_options->durationStrength : m_options->velocityStrength;
        // A vertical slider has its minimum at the top, so the position is the strength turned
        // round: a strength of 80 sits at 20, and 100 at the very top.
        m_sliders[i].SetPos(100 - v);
    }
    UpdateEnabling();
    return result;
}

void CEditGrooveQuantizeDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // The exchange runs for loading and again for saving, but a slider window may be attached just
    // once.
    if (!m_attached) {
        for (int i = 0; i < 3; ++i) DDX_Control(pDX, kSliderIds[i], m_sliders[i]);
        m_attached = TRUE;
    }
    GrooveQuantizeOptions& o = *m_options;
    // The fields go through local copies, so a failed check leaves the caller's options as they
    // were.
    int window = o.window, strengths[3] = {o.timeStrength, o.durationStrength, o.velocityStrength};
    int mode = o.windowMode, all = o.allKinds;
    HWND resolution = ::GetDlgItem(GetSafeHwnd(), kResolutionBox);
    if (!pDX->m_bSaveAndValidate) {
        // An unset resolution becomes 240 in the caller's options at once, and so stays there even
        // if the dialog is then cancelled.
        if (o.resolution == 0) o.resolution = 240;
        ShowResolution(resolution, o.resolution);
    }
    DDX_Text(pDX, kWindowField, window);
    DDV_MinMaxInt(pDX, window, 1, 100);
    for (int i = 0; i < 3; ++i) {
        DDX_Text(pDX, kStrengthIds[i], strengths[i]);
        DDV_MinMaxInt(pDX, strengths[i], 0, 100);
    }
    DDX_CBIndex(pDX, kModeBox, mode);
    DDX_Check(pDX, kAllKinds, all);
    // Loading ends here, and so does a save with a field out of range. From here on the values are
    // taken over; a resolution below 1 is corrected to 1 with a message, not refused.
    if (!pDX->m_bSaveAndValidate || pDX->m_bFail) return;
    LONG r = ParseResolution(ComboText(kResolutionBox));
    if (r < 1) {
        r = 1;
        ::SetWindowTextW(resolution, u"1");
        AfxMessageBox(u"Illegal value. Changed to 1", MB_ICONEXCLAMATION);
    }
    const CString file = SelectedFile();
    // The clipboard is stored as an empty file and pattern name, which FillFiles turns back into a
    // selection of row 0 while the clipboard holds notes.
    if (file.CompareNoCase(Text(kClipboardEntry)) == 0) {
        m_file.Empty();
        m_pattern.Empty();
    } else {
        m_file = file;
        m_pattern = ComboText(kPatternBox);
    }
    o.resolution = r;
    o.window = window;
    o.timeStrength = strengths[0];
    o.durationStrength = strengths[1];
    o.velocityStrength = strengths[2];
    // A mode box without a selection gives -1, which becomes the first mode.
    o.windowMode = mode < 0 ? 0 : mode;
    o.allKinds = all;
    o.fileIndex = static_cast<LONG>(::SendMessageW(::GetDlgItem(GetSafeHwnd(), kFileBox), CB_GETCURSEL, 0, 0));
    o.patternIndex = static_cast<LONG>(::SendMessageW(::GetDlgItem(GetSafeHwnd(), kPatternBox), CB_GETCURSEL, 0, 0));
    o.grooveFile = m_file;
    o.pattern = m_pattern;
}

void CEditGrooveQuantizeDlg::FillFiles() {
    HWND box = ::GetDlgItem(GetSafeHwnd(), kFileBox);
    ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
    // The clipboard row is offered while there are notes to read, and is added ahead of the files.
    // A remembered file that is no longer listed falls back to row 0.
    const BOOL clipboard = ClipboardHasNoteStream();
    if (clipboard) AddItem(box, Text(kClipboardEntry));
    for (const CString& f : FindGrooveFiles(m_folder)) AddItem(box, f);
    if (m_file.IsEmpty() && clipboard) ::SendMessageW(box, CB_SETCURSEL, 0, 0);
    else if (!SelectExact(box, m_file) && ::SendMessageW(box, CB_GETCOUNT, 0, 0) > 0)
        ::SendMessageW(box, CB_SETCURSEL, 0, 0);
}

void CEditGrooveQuantizeDlg::FillPatterns() {
    HWND box = ::GetDlgItem(GetSafeHwnd(), kPatternBox);
    ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
    const CString file = SelectedFile();
    if (file.IsEmpty()) return;
    if (file.CompareNoCase(Text(kClipboardEntry)) == 0) {
        // One blank row stands for the clipboard's notes, so this box has a row to select there as
        // it has for a file.
        AddItem(box, CString());
    } else {
        GrooveError error = kGrooveOk;
        // A read error is not shown here; the user sees just the names that were returned.
        for (const CString& name : ListGroovePatterns(BuildGroovePath(m_folder, file), &error)) AddItem(box, name);
    }
    if (!SelectExact(box, m_pattern) && ::SendMessageW(box, CB_GETCOUNT, 0, 0) > 0)
        ::SendMessageW(box, CB_SETCURSEL, 0, 0);
}

void CEditGrooveQuantizeDlg::ApplyStoredSettings() {
    const CString file = SelectedFile();
    // The clipboard row has no file to read settings from, so the fields stay as they are.
    if (file.IsEmpty() || file.CompareNoCase(Text(kClipboardEntry)) == 0) return;
    GrooveError error = kGrooveOk;
    GroovePtr g = LoadGrooveFromFile(BuildGroovePath(m_folder, file), ComboText(kPatternBox), 960, &error);
    // A groove without the settings flag leaves the fields as the user set them, and so does a
    // failed load, with no message.
    if (!g || !(g->flags & kGrooveSettings)) return;
    HWND dlg = GetSafeHwnd();
    ShowResolution(::GetDlgItem(dlg, kResolutionBox), static_cast<LONG>(g->resolution));
    ::SetDlgItemInt(dlg, kWindowField, g->window, FALSE);
    ::SendMessageW(::GetDlgItem(dlg, kModeBox), CB_SETCURSEL, g->windowMode, 0);
    const DWORD strengths[3] = {g->timeStrength, g->durationStrength, g->velocityStrength};
    // The stored strengths are unsigned, so an upper cap before the cast to int is enough: 250
    // shows as 100.
    for (int i = 0; i < 3; ++i) ShowStrength(i, static_cast<int>(std::min<DWORD>(strengths[i], 100)));
}

void CEditGrooveQuantizeDlg::ShowStrength(int slider, int value) {
    // Setting the text below sends EN_CHANGE, and OnCommand then puts the slider at the same
    // position again. SetPos sends no scroll message, so the exchange ends there.
    m_sliders[slider].SetPos(100 - value);
    ::SetDlgItemInt(GetSafeHwnd(), kStrengthIds[slider], static_cast<UINT>(value), FALSE);
}

void CEditGrooveQuantizeDlg::UpdateEnabling() {
    HWND dlg = GetSafeHwnd();
    // Rows are counted, not text, so a file name typed over an empty list does not enable OK.
    const BOOL any = ::SendMessageW(::GetDlgItem(dlg, kFileBox), CB_GETCOUNT, 0, 0) > 0;
    ::EnableWindow(::GetDlgItem(dlg, IDOK), any);
    ::EnableWindow(::GetDlgItem(dlg, kDefineButton), any);
    // A trial needs a groove: a pattern of the file or the clipboard's notes.
    OfferAudition(any && (::SendMessageW(::GetDlgItem(dlg, kPatternBox), CB_GETCURSEL, 0, 0) >= 0 ||
                          ClipboardHasNoteStream()));
}

void CEditGrooveQuantizeDlg::OnVScroll(UINT, UINT, CScrollBar* bar) {
    // The sender's window tells which slider moved. The position is read from the slider and not
    // from the message, so dragging, keys and a click with Shift all take the same path.
    const HWND from = bar ? bar->GetSafeHwnd() : nullptr;
    for (int i = 0; i < 3; ++i)
        if (m_sliders[i].GetSafeHwnd() == from) ShowStrength(i, 100 - m_sliders[i].GetPos());
}

BOOL CEditGrooveQuantizeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (code == BN_CLICKED && id == kBrowseButton) {
        Browse();
        return TRUE;
    }
    if (code == BN_CLICKED && id == kDefineButton) {
        Define();
        return TRUE;
    }
    if ((id == kFileBox || id == kPatternBox) && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
        // Another file has other patterns, so they are listed before the settings are looked up by
        // pattern name.
        if (id == kFileBox) FillPatterns();
        ApplyStoredSettings();
        UpdateEnabling();
        return TRUE;
    }
    if (code == EN_CHANGE) {
        for (int i = 0; i < 3; ++i)
            if (id == kStrengthIds[i]) {
                BOOL ok = FALSE;
                const UINT v = ::GetDlgItemInt(GetSafeHwnd(), id, &ok, FALSE);
                // The typed number moves the slider but is not rewritten under the user's hands.
                // Empty text or a value such as 150 leaves the slider where it is; DoDataExchange
                // checks the field's range later.
                if (ok && v <= 100) m_sliders[i].SetPos(100 - static_cast<int>(v));
            }
    }
    return CAuditionDlg::OnCommand(wParam, lParam);
}

void CEditGrooveQuantizeDlg::Browse() {
    CGrooveBrowseDlg browse(m_folder, this);
    browse.m_setGrooveFolder = m_setGrooveFolder;
    const INT_PTR result = browse.DoModal();
    // Tested before the result, because the folder button also closes the dialog with IDOK and no
    // file is chosen then. The emptied file name lets FillFiles pick a row in the new folder.
    if (browse.m_useFolder) {
        if (!browse.m_chosenFolder.IsEmpty()) m_folder = browse.m_chosenFolder;
        m_file.Empty();
    } else if (result == IDOK) {
        const CString path = browse.GetPathName();
        // Either kind of slash may come last. For "D:\Grooves\a.grv" it is at index 10, and the
        // first 10 characters, "D:\Grooves", become the folder.
        const int slash = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
        m_folder = slash > 0 ? path.Left(slash) : m_folder;
        m_file = browse.GetFileName();
    } else {
        return;
    }
    FillFiles();
    FillPatterns();
    ApplyStoredSettings();
    UpdateEnabling();
    ::SetFocus(::GetDlgItem(GetSafeHwnd(), kFileBox));
}

void CEditGrooveQuantizeDlg::Define() {
    const CString file = SelectedFile();
    const BOOL clipboard = file.IsEmpty() || file.CompareNoCase(Text(kClipboardEntry)) == 0;
    LONG r = ParseResolution(ComboText(kResolutionBox));
    if (r < 1) r = 1;
    GrooveError error = kGrooveOk;
    // g owns the groove until the function ends; the define dialog works on a bare pointer to it,
    // which holds because DoModal returns before g goes. Clipboard notes are built at the
    // resolution now shown.
    GroovePtr g = clipboard ? BuildGrooveFromClipboard(r, nullptr)
                            : LoadGrooveFromFile(BuildGroovePath(m_folder, file), ComboText(kPatternBox), 960, &error);
    if (!g) return;
    HWND dlg = GetSafeHwnd();
    // ApplyStoredSettings tests this flag, so a groove saved with it brings the field values below
    // back when it is selected again.
    g->flags |= kGrooveSettings;
    g->resolution = static_cast<DWORD>(r);
    // GetDlgItemInt gives 0 for text that is no number, and larger values are capped: 250 is
    // stored as 100. The strengths below follow the same rule.
    g->window = std::min<UINT>(100, ::GetDlgItemInt(dlg, kWindowField, nullptr, FALSE));
    g->windowMode = static_cast<DWORD>(std::max<LRESULT>(0, ::SendMessageW(::GetDlgItem(dlg, kModeBox), CB_GETCURSEL, 0, 0)));
    DWORD* strengths[3] = {&g->timeStrength, &g->durationStrength, &g->velocityStrength};
    for (int i = 0; i < 3; ++i) *strengths[i] = std::min<UINT>(100, ::GetDlgItemInt(dlg, kStrengthIds[i], nullptr, FALSE));
    CGrooveDefineDlg define(g.get(), m_folder, clipboard ? CString() : file, this);
    BOOL changed = FALSE;
    if (define.DoModal() == IDOK) {
        g->name = define.m_name;
        const CString path = BuildGroovePath(m_folder, define.m_file);
        const GrooveError e = SaveGrooveToFile(path, g.get(), define.m_currentForm);
        ShowGrooveError(e, path);
        // As the file list names it: with its ".grv".
        m_file = BuildGroovePath(CString(), define.m_file);
        m_pattern = define.m_name;
        changed = TRUE;
    }
    // A deletion counts even when the define dialog was left with Cancel, since the file on disk
    // has already changed. Cancel in this dialog does not undo that either, hence its new caption.
    if (!changed && !define.m_changed) return;
    ::SetDlgItemTextW(dlg, IDCANCEL, Text(kCloseCaption).GetString());
    FillFiles();
    FillPatterns();
    ApplyStoredSettings();
    UpdateEnabling();
}

CGrooveBrowseDlg::CGrooveBrowseDlg(const CString& folder, CWnd* parent)
    : CFileDialog(TRUE, nullptr, nullptr,
                  OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLETEMPLATE, nullptr,
                  parent),
      m_initial(folder), m_titleText(Text(kBrowseTitle)), m_filterText(Text(kBrowseFilter)), m_ext(Text(kBrowseExt)) {
    // The filter's "|" separators become the terminators the dialog reads.
    m_filter.assign(m_filterText.GetString(), m_filterText.GetString() + m_filterText.GetLength());
    // The file dialog reads strings until it meets an empty one. Two zeros end the list whether or
    // not the text closes with a "|".
    m_filter.push_back(0);
    m_filter.push_back(0);
    for (WCHAR& c : m_filter)
        if (c == u'|') c = 0;
    // m_ofn keeps bare pointers, so they point into members that live as long as the dialog.
    // data() is taken after the last push_back, which may move the buffer.
    m_ofn.lpstrFilter = m_filter.data();
    m_ofn.lpstrDefExt = m_ext.GetString();
    m_ofn.lpstrInitialDir = m_initial.GetString();
    m_ofn.lpstrTitle = m_titleText.GetString();
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(247);
}

BOOL CGrooveBrowseDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == kUseFolderButton || id == kMakeGrooveFolderButton)) {
        m_chosenFolder = GetFolderPath();
        // This button hands the folder to the opener's callback, if one is set, and leaves the
        // dialog open; the other one closes it.
        if (id == kMakeGrooveFolderButton) {
            if (m_setGrooveFolder && !m_chosenFolder.IsEmpty()) m_setGrooveFolder(m_chosenFolder);
            return TRUE;
        }
        m_useFolder = TRUE;
        // The template is a child window of the system's file dialog, so it is the parent that has
        // to be ended.
        if (CWnd* system = GetParent()) ::EndDialog(system->GetSafeHwnd(), IDOK);
        return TRUE;
    }
    return CFileDialog::OnCommand(wParam, lParam);
}

CGrooveDefineDlg::CGrooveDefineDlg(GROOVE_PATTERN* groove, const CString& folder, const CString& source, CWnd* parent)
    : CDialog(248, parent), m_file(source), m_groove(groove), m_folder(folder), m_source(source) {}

CString CGrooveDefineDlg::PathOf(const CString& file) const { return BuildGroovePath(m_folder, file); }

BOOL CGrooveDefineDlg::OnInitDialog() {
    const BOOL result = CDialog::OnInitDialog();
    HWND dlg = GetSafeHwnd();
    ::SetDlgItemTextW(dlg, 1045, m_source.IsEmpty() ? Text(kClipboardEntry).GetString() : m_source.GetString());
    CString figure;
    // The first figure is one less than the step count: 17 steps show as 16. The test for 0 keeps
    // the unsigned subtraction from wrapping.
    const DWORD figures[3] = {m_groove->GetStepCount() ? m_groove->GetStepCount() - 1 : 0, m_groove->numerator,
                              m_groove->timebase};
    const int ids[3] = {1251, 1187, 1252};
    for (int i = 0; i < 3; ++i) {
        figure.Format(u"%ld", static_cast<long>(figures[i]));
        ::SetDlgItemTextW(dlg, ids[i], figure.GetString());
    }
    ::SetDlgItemTextW(dlg, 1696, m_folder.GetString());
    HWND files = ::GetDlgItem(dlg, kDefineFile);
    ::SendMessageW(files, CB_LIMITTEXT, 128, 0);
    ::SendMessageW(::GetDlgItem(dlg, kDefineName), CB_LIMITTEXT, 128, 0);
    for (const CString& f : FindGrooveFiles(m_folder)) AddItem(files, f);
    // A source name that the folder does not list is still shown, as typed text.
    if (!SelectExact(files, m_file)) ::SetWindowTextW(files, m_file.GetString());
    FillNames(m_file);
    ::CheckDlgButton(dlg, kDefineForm, m_currentForm ? BST_CHECKED : BST_UNCHECKED);
    UpdateState();
    return result;
}

void CGrooveDefineDlg::FillNames(const CString& file) {
    HWND names = ::GetDlgItem(GetSafeHwnd(), kDefineName);
    // CB_RESETCONTENT clears the edit part as well, so the typed name is kept aside and put back
    // after the refill. The 130 places hold the 128 characters the box accepts and the terminator.
    WCHAR typed[130] = {};
    ::GetWindowTextW(names, typed, 130);
    ::SendMessageW(names, CB_RESETCONTENT, 0, 0);
    if (!file.IsEmpty()) {
        GrooveError error = kGrooveOk;
        for (const CString& n : ListGroovePatterns(PathOf(file), &error)) AddItem(names, n);
    }
    ::SetWindowTextW(names, typed);
}

void CGrooveDefineDlg::UpdateState() {
    HWND dlg = GetSafeHwnd();
    WCHAR file[260] = {};
    ::GetDlgItemTextW(dlg, kDefineFile, file, 260);
    GrooveFileContents c;
    // Any result but kGrooveNotFound counts as an existing file. For such a file the form box is
    // locked and Delete is offered; for a new name it is the other way round.
    const BOOL exists = file[0] && ReadGrooveFile(PathOf(CString(file)), 0, &c) != kGrooveNotFound;
    // An existing file keeps its form.
    if (exists) ::CheckDlgButton(dlg, kDefineForm, c.currentForm ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(::GetDlgItem(dlg, kDefineForm), !exists);
    ::EnableWindow(::GetDlgItem(dlg, kDefineDelete), exists);
}

void CGrooveDefineDlg::OnOK() {
    HWND dlg = GetSafeHwnd();
    WCHAR file[260] = {}, name[130] = {};
    ::GetDlgItemTextW(dlg, kDefineFile, file, 260);
    ::GetDlgItemTextW(dlg, kDefineName, name, 130);
    // Both a file and a name are needed; the beep leaves the dialog open for the missing one.
    if (!file[0] || !name[0]) {
        MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    const BOOL current = ::IsDlgButtonChecked(dlg, kDefineForm) == BST_CHECKED;
    if (!current) {
        // The old form is checked before anything is accepted: 0 refuses, 2 goes on if the user
        // agrees, and other results go on without a question.
        const int old = CheckOldGrooveFormat(*m_groove);
        if (old == 0) {
            AfxMessageBox(kOldFormRefused, MB_ICONEXCLAMATION);
            return;
        }
        if (old == 2 && AfxMessageBox(kOldFormLoses, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
    }
    GrooveError error = kGrooveOk;
    // The names are compared with case, so saving "Swing" beside "swing" does not ask. One match
    // is enough to put the question, and then the search stops.
    for (const CString& n : ListGroovePatterns(PathOf(CString(file)), &error))
        if (n == CString(name)) {
            if (AfxMessageBox(kReplaceWarning, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
            break;
        }
    // The results are set after the last question, so each refusal above leaves the dialog open
    // with its members unchanged.
    m_file = file;
    m_name = name;
    m_currentForm = current ? 1 : 0;
    CDialog::OnOK();
}

BOOL CGrooveDefineDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    HWND dlg = GetSafeHwnd();
    if (id == kDefineDelete && code == BN_CLICKED) {
        WCHAR file[260] = {}, name[130] = {};
        ::GetDlgItemTextW(dlg, kDefineFile, file, 260);
        ::GetDlgItemTextW(dlg, kDefineName, name, 130);
        // TRUE here too, with nothing deleted: the click has been dealt with and must not go on to
        // the base class.
        if (!file[0] || !name[0] || AfxMessageBox(kDeleteQuestion, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return TRUE;
        BOOL removed = FALSE;
        const CString path = PathOf(CString(file));
        ShowGrooveError(DeleteGrooveFromFile(path, name, &removed), path);
        // Stays set once a pattern has gone, so a later deletion that removes nothing does not
        // hide the earlier one from the opener.
        m_changed = m_changed || removed;
        ::SetDlgItemTextW(dlg, kDefineName, u"");
        // The name box is emptied first because FillNames puts back the text it finds there;
        // otherwise the deleted name would return.
        FillNames(CString(file));
        UpdateState();
        return TRUE;
    }
    if ((id == kDefineFile || id == kDefineName) && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
        if (id == kDefineFile) {
            HWND box = ::GetDlgItem(dlg, kDefineFile);
            const LRESULT i = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
            WCHAR typed[260] = {};
            ::GetWindowTextW(box, typed, 260);
            // On CBN_SELCHANGE the edit part still shows the former file, so the name comes from
            // the chosen row; while typing, the edit text is the current one.
            FillNames(code == CBN_SELCHANGE && i >= 0 ? ListItemText(box, static_cast<int>(i)) : CString(typed));
        }
        UpdateState();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

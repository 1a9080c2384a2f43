/*
 * Lists 128 SoundFont banks in an owner-drawn list box and lets the user assign or remove a bank's
 * file or edit the search folders. The row index is the bank number throughout, so the rows must
 * be added in order from 0. Assign and Remove go through the manager and mark the document
 * modified, then Refresh rebuilds the rows from what the document's sequence stores. Bank 0 is
 * shown as General MIDI and can't be changed: the buttons, the double click and both methods let
 * through only banks above 0.
 */
#include "app/SoundFontsDlg.h"

#include "app/AppText.h"
#include "app/SinglePropDlg.h"
#include "app/SoundFontManager.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/WaitCursor.h"
#include "foundation/props/PropText.h"
#include "model/Seq.h"
#include "model/SoundFontBanks.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FileDialog.h"

namespace {

constexpr int kBankList = 1144, kAssign = 1378, kRemove = 1379, kSearchFolders = 1380;
constexpr UINT kAssignTitle = 17124, kSearchCaption = 17125, kSearchPrompt = 17126;
constexpr LONG kBanks = 128;
constexpr int kMaxFolders = 2048;

// Null stands for a missing document, sequence or bank table as well as for a bank without a file;
// SoundFontBankRowText treats them alike.
LPCWSTR StoredFile(CFenwirthDoc* document, LONG bank) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CSoundFontBanks* banks = seq ? seq->GetSoundFontBanks() : nullptr;
    LPCWSTR path = nullptr;
    return banks && banks->GetBankFile(bank, &path) ? path : nullptr;
}

}  // namespace

// The tab is where DrawItem splits the row. Bank 5 with a null or empty file gives "  5", a tab
// and the blank mark; bank 0 ignores the file given.
CString SoundFontBankRowText(LONG bank, LPCWSTR file) {
    CString number;
    number.Format(u"%3d", int(bank));
    if (bank == 0) return number + u"\tGeneral MIDI";
    return number + u"\t" + (file && *file ? CString(file) : CString(u"<blank>"));
}

// Measures with the parent's font, the one DrawItem uses, as a fresh DC holds the system font. The
// metrics start zeroed, so a failed query falls back to 16.
int CSoundFontBankList::RowHeight() {
    CClientDC dc(this);
    CFont* font = GetParent() ? GetParent()->GetFont() : nullptr;
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(&metrics);
    if (old) dc.SelectObject(old);
    return metrics.tmHeight > 0 ? int(metrics.tmHeight) : 16;
}

void CSoundFontBankList::DrawItem(LPDRAWITEMSTRUCT draw) {
    // Windows sends item -1 for an empty list, which has no text to draw.
    if (draw->itemID == UINT(-1)) return;
    CDC* dc = CDC::FromHandle(draw->hDC);
    CFont* font = GetParent() ? GetParent()->GetFont() : nullptr;
    CFont* old = font ? dc->SelectObject(font) : nullptr;
    const bool selected = (draw->itemState & ODS_SELECTED) != 0;
    dc->SetTextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    dc->SetBkColor(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // With no characters and ETO_OPAQUE this only fills the row with the background colour, so the
    // colours must be set first.
    dc->ExtTextOut(0, 0, ETO_OPAQUE, &draw->rcItem, u"", 0, nullptr);
    CString text;
    GetText(int(draw->itemID), text);
    const int tab = text.Find(u'\t');
    TEXTMETRICW metrics{};
    dc->GetTextMetrics(&metrics);
    const CString number = tab < 0 ? text : text.Left(tab);
    const CString file = tab < 0 ? CString() : text.Mid(tab + 1);
    dc->TextOut(draw->rcItem.left + 2, draw->rcItem.top, number.GetString(), number.GetLength());
    // The files stand in a column five average characters to the right of the row's start.
    const int at = draw->rcItem.left + 2 + 5 * int(metrics.tmAveCharWidth);
    dc->TextOut(at, draw->rcItem.top, file.GetString(), file.GetLength());
    if (draw->itemState & ODS_FOCUS) dc->DrawFocusRect(&draw->rcItem);
    if (old) dc->SelectObject(old);
}

CSoundFontsDlg::CSoundFontsDlg(CFenwirthDoc* document, CSoundFontManager& manager, CWnd* parent)
    : CGenDialog(kSoundFontsTemplate, parent), m_document(document), m_manager(manager) {}

CString CSoundFontsDlg::ProjectPath() const { return m_document ? m_document->GetPathName() : CString(); }

BOOL CSoundFontsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    m_list.SubclassDlgItem(kBankList, this);
    // MeasureItem is empty, so the height is set here, after the subclassing that gives m_list its
    // window.
    m_list.SendMessage(LB_SETITEMHEIGHT, 0, m_list.RowHeight());
    Refresh();
    m_list.SetCurSel(1);
    EnableButtons();
    m_list.SetFocus();
    // FALSE keeps the focus just set on the list; TRUE would let the dialog manager move it.
    return FALSE;
}

void CSoundFontsDlg::Refresh() {
    // Both are read before ResetContent, which clears the selection and the scroll position. On
    // the first call nothing is selected, so -1 skips the restore.
    const int selected = m_list.GetCurSel();
    const int top = m_list.GetTopIndex();
    m_list.ResetContent();
    for (LONG bank = 0; bank < kBanks; ++bank)
        m_list.AddString(SoundFontBankRowText(bank, StoredFile(m_document, bank)).GetString());
    if (selected >= 0) m_list.SetCurSel(selected);
    m_list.SetTopIndex(top);
    m_list.Invalidate();
}

// -1 (LB_ERR) when no row is selected, which is why callers test for above 0.
LONG CSoundFontsDlg::SelectedBank() const { return m_list.GetCurSel(); }

void CSoundFontsDlg::EnableButtons() {
    const BOOL bank = SelectedBank() > 0;
    if (CWnd* assign = GetDlgItem(kAssign)) assign->EnableWindow(bank);
    if (CWnd* remove = GetDlgItem(kRemove)) remove->EnableWindow(bank);
}

BOOL CSoundFontsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kBankList) {
        if (code == LBN_SELCHANGE) EnableButtons();
        // A double click assigns; it does not close the dialog.
        if (code == LBN_DBLCLK && SelectedBank() > 0) Assign();
        return TRUE;
    }
    if (id == kAssign || id == kRemove || id == kSearchFolders) {
        if (id == kAssign) Assign();
        else if (id == kRemove) Remove();
        else EditSearchFolders();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CSoundFontsDlg::Assign() {
    const LONG bank = SelectedBank();
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    if (bank <= 0 || !seq) return;
    ISoundFontSettings& settings = m_manager.Settings();
    const CString start = CSoundFontManager::AssignStartFolder(StoredFile(m_document, bank), ProjectPath().GetString(),
                                                               settings.ProjectsFolder().GetString(),
                                                               settings.SearchFolders().GetString());
    CFileDialog dialog(TRUE, u"SF2", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                       u"SoundFont (*.SF2)|*.SF2;*.sf2||", AfxGetMainWnd());
    // The dialog structure keeps only pointers, so title and start must live until DoModal
    // returns.
    const CString title = LoadAppText(kAssignTitle);
    dialog.m_ofn.lpstrTitle = title.GetString();
    if (!start.IsEmpty()) dialog.m_ofn.lpstrInitialDir = start.GetString();
    if (dialog.DoModal() == IDOK) {
        CWaitCursorScope wait;
        m_manager.AssignBankFile(seq, ProjectPath().GetString(), bank, dialog.GetPathName().GetString());
        m_document->SetModifiedFlag(TRUE);
    }
    Refresh();
    m_list.SetFocus();
}

void CSoundFontsDlg::Remove() {
    const LONG bank = SelectedBank();
    if (bank <= 0) return;
    if (m_manager.RemoveBankFile(bank) && m_document) m_document->SetModifiedFlag(TRUE);
    Refresh();
    m_list.SetFocus();
}

void CSoundFontsDlg::EditSearchFolders() {
    ISoundFontSettings& settings = m_manager.Settings();
    CPropText folders(settings.SearchFolders(), kMaxFolders);
    CSinglePropDlg dialog(&folders, kSearchCaption, kSearchPrompt, 0, this);
    if (dialog.DoModal() == IDOK) {
        settings.SetSearchFolders(folders.GetText().GetString());
        if (m_document) m_document->SetModifiedFlag(TRUE);
    }
    Refresh();
    m_list.SetFocus();
}

void ShowSoundFontsDialog(CFenwirthDoc* document, CSoundFontManager& manager) {
    if (!document) return;
    CSoundFontsDlg dialog(document, manager, AfxGetMainWnd());
    dialog.DoModal();
    // Sent even after a cancel. The hint object is the number -1 cast to a pointer, so a view may
    // read it as a number but must not dereference it.
    document->UpdateAllViews(nullptr, kHintInstrumentsChanged, reinterpret_cast<CObject*>(static_cast<intptr_t>(-1)));
}

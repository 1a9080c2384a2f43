/*
 * Fills a check list from the caller's rows and carries checks and colours back to them. Each list
 * item keeps a pointer to its row as item data, and every later step finds the row through that
 * pointer. Flag picks the field a check stands for by the mode, so the same code serves both
 * modes. A change of selection recomputes the swatch colour and invalidates the swatch control,
 * which WindowProc then paints.
 */
#include "app/views/clips/EnvelopePickerDlg.h"

#include "app/ScreenColorTable.h"
#include "app/gangs/GangsDialog.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr UINT kEnvelopeExplanation = 17463, kSelectionExplanation = 17464;

}  // namespace

BEGIN_MESSAGE_MAP(CEnvelopePickerDlg, CGenDialog)
    ON_BN_CLICKED(kPickerCheckAll, &CEnvelopePickerDlg::OnCheckAll)
    ON_BN_CLICKED(kPickerClearAll, &CEnvelopePickerDlg::OnClearAll)
    ON_BN_CLICKED(kPickerColourButton, &CEnvelopePickerDlg::OnColour)
    ON_LBN_SELCHANGE(kPickerList, &CEnvelopePickerDlg::OnSelChange)
END_MESSAGE_MAP()

CEnvelopePickerDlg::CEnvelopePickerDlg(int mode, std::vector<_ParamStateAssoc*>* rows, const CString& caption,
                                       CWnd* parent)
    : CGenDialog(mode == kEnvelopeMode ? kEnvelopePickerDialog : kParamPickerDialog, parent),
      m_mode(mode == kEnvelopeMode ? kEnvelopeMode : kSelectionMode), m_caption(caption), m_rows(rows) {}

BOOL CEnvelopePickerDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    ::SetWindowTextW(m_hWnd, m_caption.GetString());
    // The list must be attached to its control before rows are added or checks are read through
    // it.
    m_list.SubclassDlgItem(kPickerList, this);
    const int show = m_mode == kSelectionMode ? SW_SHOW : SW_HIDE;
    for (int id : {kPickerCheckAll, kPickerClearAll})
        if (HWND button = ::GetDlgItem(m_hWnd, id)) ::ShowWindow(button, show);
    CString explanation;
    explanation.LoadString(m_mode == kEnvelopeMode ? kEnvelopeExplanation : kSelectionExplanation);
    ::SetDlgItemTextW(m_hWnd, kPickerExplanation, explanation.GetString());
    // Null rows are skipped, so a list index need not match an index in m_rows. The row objects
    // must outlive the dialog, since the list holds bare pointers to them.
    if (m_rows)
        for (_ParamStateAssoc* row : *m_rows)
            if (row) m_list.AddCheckedString(row->name.GetString(), Flag(*row), reinterpret_cast<DWORD_PTR>(row));
    return TRUE;
}

void CEnvelopePickerDlg::RedrawChecks() {
    for (int i = 0; i < m_list.GetCount(); ++i)
        if (auto* row = reinterpret_cast<_ParamStateAssoc*>(m_list.GetItemData(i))) m_list.SetCheck(i, Flag(*row));
}

// Writes the flags into the rows at once, without waiting for OK, then brings the list's checks
// into line with them.
void CEnvelopePickerDlg::SetAll(BOOL on) {
    if (m_rows)
        for (_ParamStateAssoc* row : *m_rows)
            if (row) Flag(*row) = on;
    RedrawChecks();
}

std::vector<CEnvelopePickerDlg::_ParamStateAssoc*> CEnvelopePickerDlg::SelectedRows() {
    std::vector<_ParamStateAssoc*> out;
    // GetSel returns a negative value on an error, which the test for more than 0 leaves out too.
    for (int i = 0; i < m_list.GetCount(); ++i)
        if (m_list.GetSel(i) > 0)
            if (auto* row = reinterpret_cast<_ParamStateAssoc*>(m_list.GetItemData(i))) out.push_back(row);
    return out;
}

void CEnvelopePickerDlg::OnSelChange() {
    const std::vector<_ParamStateAssoc*> rows = SelectedRows();
    // In selection mode a colour can be picked only while at least one selected row has shown set;
    // with nothing selected the button is disabled.
    if (m_mode == kSelectionMode) {
        bool anyShown = false;
        for (const _ParamStateAssoc* row : rows) anyShown = anyShown || row->shown;
        if (HWND button = ::GetDlgItem(m_hWnd, kPickerColourButton)) ::EnableWindow(button, anyShown ? TRUE : FALSE);
    }
    if (rows.empty()) {
        m_swatch = 0;
    } else {
        bool same = true;
        for (const _ParamStateAssoc* row : rows) same = same && row->colour == rows.front()->colour;
        // Rows of one colour show that colour; a mixed selection shows the dialog face colour
        // instead.
        m_swatch = same ? rows.front()->colour : ::GetSysColor(COLOR_3DFACE);
    }
    if (HWND swatch = ::GetDlgItem(m_hWnd, kPickerSwatch)) ::InvalidateRect(swatch, nullptr, TRUE);
}

void CEnvelopePickerDlg::OnColour() {
    COLORREF chosen = m_swatch;
    // A cancelled picker changes no row: the swatch may show the stand-in of mixed colours,
    // which is no colour of any row.
    if (!PickColour(m_hWnd, &chosen)) return;
    m_swatch = chosen;
    if (HWND swatch = ::GetDlgItem(m_hWnd, kPickerSwatch)) ::InvalidateRect(swatch, nullptr, TRUE);
    // The colour goes straight into every selected row, not at OK.
    for (_ParamStateAssoc* row : SelectedRows()) row->colour = m_swatch;
}

LRESULT CEnvelopePickerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // For WM_DRAWITEM wParam is the control's id. Drawing requests from other controls go on to
    // the base class.
    if (message == WM_DRAWITEM && wParam == WPARAM(kPickerSwatch) && lParam) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        DrawColourSwatch(item->hDC, item->rcItem, m_swatch);
        return TRUE;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

void CEnvelopePickerDlg::OnOK() {
    // The checks are copied into the rows before the base class handles OK; no other handler
    // stores a check ticked by hand.
    for (int i = 0; i < m_list.GetCount(); ++i)
        if (auto* row = reinterpret_cast<_ParamStateAssoc*>(m_list.GetItemData(i))) Flag(*row) = m_list.GetCheck(i);
    CGenDialog::OnOK();
}

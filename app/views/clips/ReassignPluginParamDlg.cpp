/*
 * Fills a list box with the caller's parameter names and copies the selected row into a member on
 * each selection change, so the choice can be read after the controls are gone. The names are held
 * by pointer and read in OnInitDialog, so the caller's vector must live at least until then.
 */
#include "app/views/clips/ReassignPluginParamDlg.h"

#include "platform/mfc/DataExchange.h"
#include "platform/mfc/MessageMap.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"

BEGIN_MESSAGE_MAP(CReassignPluginParamDlg, CGenDialog)
    ON_LBN_SELCHANGE(kReassignList, &CReassignPluginParamDlg::OnSelChange)
END_MESSAGE_MAP()

CReassignPluginParamDlg::CReassignPluginParamDlg(const CString& firstText, const CString& secondText,
                                                 const std::vector<CString>* candidates, CWnd* parent)
    : CGenDialog(kReassignPluginParamDialog, parent), m_candidates(candidates), m_firstText(firstText),
      m_secondText(secondText) {}

void CReassignPluginParamDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_Control(pDX, kReassignFirstText, m_first);
    DDX_Control(pDX, kReassignSecondText, m_second);
    DDX_Control(pDX, kReassignList, m_list);
}

BOOL CReassignPluginParamDlg::OnInitDialog() {
    // Goes first: the base initialisation runs DoDataExchange, which attaches the three controls
    // used below.
    CGenDialog::OnInitDialog();
    m_first.SetWindowText(m_firstText.GetString());
    m_second.SetWindowText(m_secondText.GetString());
    // Row i is the caller's i-th parameter.
    if (m_candidates)
        for (const CString& name : *m_candidates) m_list.AddString(name.GetString());
    return TRUE;
}

// GetCurSel gives -1 without a selection, matching m_chosen's initial value.
void CReassignPluginParamDlg::OnSelChange() { m_chosen = m_list.GetCurSel(); }

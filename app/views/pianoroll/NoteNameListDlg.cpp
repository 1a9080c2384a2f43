#include "app/views/pianoroll/NoteNameListDlg.h"

#include "app/FenwirthApp.h"
#include "midiplugins/instruments/NameList.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "ui/instruments/AssignInstrumentsDlg.h"

CNoteNameListDlg::CNoteNameListDlg(LONG port, LONG channel, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_port(port), m_channel(channel < 0 ? 0 : channel) {
    BindProperty(kAutomaticRadio, &m_mode);
}

CNoteNameListDlg::~CNoteNameListDlg() { HoldNameList(m_chosenList, nullptr); }

void CNoteNameListDlg::SetChosenList(CNameList* list) { HoldNameList(m_chosenList, list); }

void CNoteNameListDlg::EnableForMode(EMode mode) {
    if (CWnd* button = GetDlgItem(kAssignButton)) button->EnableWindow(mode == kAutomatic);
    if (CWnd* combo = GetDlgItem(kListCombo)) combo->EnableWindow(mode == kNamedList);
}

BOOL CNoteNameListDlg::OnInitDialog() {
    if (const CNameListRegistry* lists = GetNoteNameLists())
        for (const CNameList* list : *lists)
            SendDlgItemMessage(kListCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list->GetListName()));
    if (CWnd* obsolete = GetDlgItem(kObsolete)) obsolete->DestroyWindow();
    EnableForMode(GetMode());
    CGenDialog::OnInitDialog();
    return TRUE;
}

void CNoteNameListDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    if (!pDX->m_bSaveAndValidate) {
        if (m_chosenList)
            SendDlgItemMessage(kListCombo, CB_SELECTSTRING, 0, reinterpret_cast<LPARAM>(m_chosenList->GetListName()));
        return;
    }
    const LRESULT index = SendDlgItemMessage(kListCombo, CB_GETCURSEL);
    if (index < 0) return;
    const LRESULT length = SendDlgItemMessage(kListCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    if (length < 0) return;
    CString text;
    SendDlgItemMessage(kListCombo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(text.GetBuffer(static_cast<int>(length) + 1)));
    text.ReleaseBuffer();
    if (const CNameListRegistry* lists = GetNoteNameLists())
        for (CNameList* list : *lists)
            if (text.CompareNoCase(list->GetListName()) == 0) {
                SetChosenList(list);
                break;
            }
}

BOOL CNoteNameListDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (code == BN_CLICKED && id == kAssignButton) {
        OnAssignInstruments();
        return TRUE;
    }
    if (code == BN_CLICKED && id == kAutomaticRadio) EnableForMode(kAutomatic);
    if (code == BN_CLICKED && id == kNamedListRadio) {
        EnableForMode(kNamedList);
        // Nothing picked yet: the list opens for the pick.
        if (SendDlgItemMessage(kListCombo, CB_GETCURSEL) == CB_ERR) SendDlgItemMessage(kListCombo, CB_SHOWDROPDOWN, TRUE);
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CNoteNameListDlg::OnAssignInstruments() {
    if (CWnd* automatic = GetDlgItem(kAutomaticRadio)) automatic->SetFocus();
    if (auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp())) RunAssignInstrumentsDlg(app->InstrumentEditor(), 0, 0, nullptr);
}

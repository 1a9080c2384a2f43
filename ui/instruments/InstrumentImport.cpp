/*
 * Asks for a definition file, lists its instruments and imports the chosen ones. One vector of
 * names carries the data: it is filled from the file, held by reference in the dialog, cut down to
 * the chosen names by OnOK and then passed to the import. The early exits return FALSE with the
 * remembered folder unchanged.
 */
#include "ui/instruments/InstrumentImport.h"

#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Resource.h"

#include "midiplugins/instruments/InstrumentFile.h"
#include "platform/user/Controls.h"
#include "platform/user/Message.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "ui/instruments/EditorContext.h"
#include "ui/instruments/InstrumentNodes.h"

namespace {
constexpr int kList = 9601;
}

BOOL CImportInstrumentsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, kList);
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    for (const CString& name : m_names) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    SetCursor(old);
    SendMessageW(list, LB_SETTOPINDEX, 0, 0);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), FALSE);
    return TRUE;
}

BOOL CImportInstrumentsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kList && HIWORD(wParam) == LBN_SELCHANGE) {
        // OK starts out disabled and is enabled only while at least one row is selected.
        LRESULT chosen = SendMessageW(::GetDlgItem(m_hWnd, kList), LB_GETSELCOUNT, 0, 0);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), chosen > 0);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CImportInstrumentsDlg::OnOK() {
    HWND list = ::GetDlgItem(m_hWnd, kList);
    int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    // The names are rebuilt from the list's own rows, because a sorting list may hold them in
    // another order than the vector.
    m_names.clear();
    for (int k = 0; k < count; ++k) {
        if (SendMessageW(list, LB_GETSEL, k, 0) <= 0) continue;
        int length = static_cast<int>(SendMessageW(list, LB_GETTEXTLEN, k, 0));
        // A failed length query gives a negative number; the clamp then leaves room for the
        // terminator alone.
        std::vector<WCHAR> text(static_cast<size_t>(std::max(length, 0)) + 1);
        SendMessageW(list, LB_GETTEXT, k, reinterpret_cast<LPARAM>(text.data()));
        m_names.emplace_back(text.data());
    }
    CDialog::OnOK();
}

BOOL ImportInstrumentsFromFile(InstrumentEditorContext* c, HWND owner) {
    // AskDefinitionFile changes lastFolder as soon as a file is picked, so the earlier value is
    // kept for the exits that follow.
    CString keptFolder = c->services.lastFolder;
    CString path = AskDefinitionFile(c, owner, false);
    // The folder moves only with an import that happens.
    CString chosenFolder = c->services.lastFolder;
    c->services.lastFolder = keptFolder;
    if (path.IsEmpty()) return FALSE;
    std::vector<CString> names;
    if (!ListInstrumentNames(path, &names)) return FALSE;
    // A file that was read but names no instruments gets a warning, whereas a failed read above
    // returns without one.
    if (names.empty()) {
        c->Warn(28020);
        return FALSE;
    }
    CImportInstrumentsDlg dlg(names, CWnd::FromHandle(owner));
    if (dlg.DoModal() != IDOK) return FALSE;
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ImportDefinitions(path, names);
    // Only here, past the last exit, does the folder of the picked file become the remembered one.
    c->services.lastFolder = chosenFolder;
    SetCursor(old);
    return TRUE;
}

/*
 * Shows the host's surfaces and changes them through the host, which keeps the real data; the
 * dialogs hold a host pointer and what the user chose. The picker opens the props dialog, reads
 * its public members after IDOK, hands them to the host, saves and fills the list again. Rows of
 * the picker's list serve as host indexes. Rows of the port boxes stand one above the host's port
 * numbers, because row 0 means no port.
 */
#include "app/CtrlSurfaceDlg.h"

#include "app/AppText.h"
#include "app/CtrlSurfaceHost.h"
#include "app/SurfaceStartup.h"
#include "platform/mfc/String.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "seqengine/MidiDevices.h"

namespace {

constexpr int kSurfaceList = 1268;
constexpr int kAddSurface = 1271;
constexpr int kRemoveSurface = 1272;
constexpr int kEditSurface = 1273;
constexpr int kSurfaceClass = 2143;
constexpr int kSurfaceInput = 2144;
constexpr int kSurfaceOutput = 2087;

// A negative port and a port without a device both give the no-port text, so the device pointer is
// tested before its name is read.
std::u16string InPortName(int port) {
    if (port < 0) return LoadAppText(18160).GetString();
    CMidiInDev* dev = GetMidiInDev(port);
    return dev ? std::u16string(dev->GetName()) : std::u16string(LoadAppText(18160).GetString());
}

std::u16string OutPortName(int port) {
    return port < 0 ? std::u16string(LoadAppText(18160).GetString()) : GetMidiOutDevName(port);
}

// A combo box that holds strings copies the text during the send, so the temporaries passed here
// need not outlive the call.
void AddComboText(HWND combo, const std::u16string& text) {
    ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace

CCtrlSurfaceProps::CCtrlSurfaceProps(CCtrlSurface* host, int index, CWnd* parent)
    : CDialog(kSurfacePropsTemplate, parent), m_host(host), m_index(index) {}

BOOL CCtrlSurfaceProps::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND in = ::GetDlgItem(m_hWnd, kSurfaceInput), out = ::GetDlgItem(m_hWnd, kSurfaceOutput),
         plugIn = ::GetDlgItem(m_hWnd, kSurfaceClass);
    const std::u16string none = LoadAppText(18160).GetString();
    // The no-port row goes in first, so port k lands on row k + 1: port 0 on row 1. The boxes must
    // keep this order, since OnOK returns bare row numbers.
    AddComboText(in, none);
    for (int i = 0; i < GetMidiInDevCount(); ++i) AddComboText(in, InPortName(i));
    AddComboText(out, none);
    for (int i = 0; i < GetMidiOutDevCount(); ++i) AddComboText(out, OutPortName(i));
    // An existing surface shows its own class as the one row of a disabled box, so only its ports
    // can change here. A new one offers the registered classes.
    if (m_index != -1) {
        std::u16string name;
        m_host->GetSurfaceName(m_index, &name);
        AddComboText(plugIn, name);
        ::SendMessageW(plugIn, CB_SETCURSEL, 0, 0);
        ::EnableWindow(plugIn, FALSE);
        int inPort = -1, outPort = -1;
        m_host->GetSurfacePorts(m_index, &inPort, &outPort);
        // Host ports become rows: -1 gives row 0 and port 2 gives row 3.
        m_input = inPort + 1;
        m_output = outPort + 1;
    } else {
        const int registered = CCtrlSurface::GetRegisteredSurfaceCount();
        for (int n = 0; n < registered; ++n) {
            CLSID clsid{};
            std::u16string description;
            // The row is added even when this read fails, with an empty text, so that row n still
            // stands for registration n.
            CCtrlSurface::GetRegisteredSurface(n, &clsid, &description, nullptr);
            AddComboText(plugIn, description);
        }
        // Without a registered class both rows stay -1, and CB_SETCURSEL with -1 leaves a box with
        // no selection.
        if (registered > 0) {
            ::SendMessageW(plugIn, CB_SETCURSEL, 0, 0);
            // Row 1 is the first device; row 0 is taken when there is none.
            m_input = GetMidiInDevCount() > 0 ? 1 : 0;
            m_output = GetMidiOutDevCount() > 0 ? 1 : 0;
        }
    }
    ::SendMessageW(in, CB_SETCURSEL, static_cast<WPARAM>(m_input), 0);
    ::SendMessageW(out, CB_SETCURSEL, static_cast<WPARAM>(m_output), 0);
    return TRUE;
}

// The choices are copied to members here because the controls are gone once DoModal returns, and
// that is when the picker reads them.
void CCtrlSurfaceProps::OnOK() {
    const int k = static_cast<int>(::SendDlgItemMessageW(m_hWnd, kSurfaceClass, CB_GETCURSEL, 0, 0));
    // The row number doubles as the registration index. With no row selected k is -1, and the
    // class and name stay as they were.
    if (k >= 0 && m_index == -1) CCtrlSurface::GetRegisteredSurface(k, &m_clsid, &m_name, nullptr);
    m_input = static_cast<int>(::SendDlgItemMessageW(m_hWnd, kSurfaceInput, CB_GETCURSEL, 0, 0));
    m_output = static_cast<int>(::SendDlgItemMessageW(m_hWnd, kSurfaceOutput, CB_GETCURSEL, 0, 0));
    CDialog::OnOK();
}

CControlSurfacePickerDlg::CControlSurfacePickerDlg(CCtrlSurface* host, CWnd* parent)
    : CDialog(kSurfacePickerTemplate, parent), m_host(host) {}

BOOL CControlSurfacePickerDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, kSurfaceList);
    const DWORD extra = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES;
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extra, extra);
    RECT r{};
    ::GetClientRect(list, &r);
    const int width = r.right - r.left;
    const UINT heads[3] = {18450, 18451, 18464};
    // Shares of the client width, cut to whole pixels: a list 500 wide gets columns of 200, 150
    // and 150.
    const double shares[3] = {0.4, 0.3000300030003, 0.3000300030003};
    for (int c = 0; c < 3; ++c) {
        const CString head = LoadAppText(heads[c]);
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.cx = static_cast<int>(width * shares[c]);
        col.iSubItem = c;
        col.pszText = const_cast<LPWSTR>(head.GetString());
        ::SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(c), reinterpret_cast<LPARAM>(&col));
    }
    Fill();
    UpdateButtons();
    return TRUE;
}

// The list is rebuilt from the host after each action, because Selected's row is handed to the
// host as an index and the two must agree. Clearing the rows also drops the selection, so callers
// run UpdateButtons afterwards.
void CControlSurfacePickerDlg::Fill() {
    HWND list = ::GetDlgItem(m_hWnd, kSurfaceList);
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < m_host->GetSurfaceCount(); ++i) {
        std::u16string name;
        if (FAILED(m_host->GetSurfaceName(i, &name))) continue;
        LVITEMW lv{};
        lv.mask = LVIF_TEXT;
        lv.iItem = i;
        lv.pszText = const_cast<LPWSTR>(name.c_str());
        // The list view answers with the row it used, and the port cells are written to that row.
        const int at = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&lv)));
        int in = -1, out = -1;
        m_host->GetSurfacePorts(i, &in, &out);
        // The array keeps both strings alive while the messages below point into them.
        const std::u16string cells[2] = {InPortName(in), OutPortName(out)};
        for (int c = 0; c < 2; ++c) {
            LVITEMW sub{};
            sub.iSubItem = c + 1;
            sub.pszText = const_cast<LPWSTR>(cells[c].c_str());
            ::SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(at), reinterpret_cast<LPARAM>(&sub));
        }
    }
}

// The search starts before the first row and gives -1 when nothing is selected; callers test for
// that.
int CControlSurfacePickerDlg::Selected() const {
    return static_cast<int>(
        ::SendDlgItemMessageW(m_hWnd, kSurfaceList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void CControlSurfacePickerDlg::UpdateButtons() {
    const BOOL any = Selected() >= 0;
    ::EnableWindow(::GetDlgItem(m_hWnd, kEditSurface), any);
    ::EnableWindow(::GetDlgItem(m_hWnd, kRemoveSurface), any);
    ::EnableWindow(::GetDlgItem(m_hWnd, kAddSurface), TRUE);
}

// The entry comes first because ports are set by index; SetSurfacePorts then also creates the
// plug-in. Rows turn back into ports by subtracting 1: row 0 gives -1 and row 2 gives port 1.
void CControlSurfacePickerDlg::Add() {
    CCtrlSurfaceProps props(m_host, -1, this);
    // OK with no output row selected adds nothing; the no-port row is 0 and does count as a
    // choice.
    if (props.DoModal() == IDOK && props.m_output != -1) {
        const int index = m_host->AddSurfaceEntry(props.m_clsid, props.m_name);
        m_host->SetSurfacePorts(index, props.m_input - 1, props.m_output - 1);
        m_host->LoadOrSaveSurfaces(TRUE);
    }
    Fill();
    UpdateButtons();
}

void CControlSurfacePickerDlg::Edit() {
    const int index = Selected();
    if (index < 0) return;
    CCtrlSurfaceProps props(m_host, index, this);
    if (props.DoModal() == IDOK) {
        int in = -1, out = -1;
        m_host->GetSurfacePorts(index, &in, &out);
        // Unchanged ports leave the surface running as it is.
        if (props.m_input != in + 1 || props.m_output != out + 1) {
            // Made again on the new ports with the settings it had: a port change loses nothing.
            m_host->ChangeSurfacePorts(index, props.m_input - 1, props.m_output - 1);
            m_host->LoadOrSaveSurfaces(TRUE);
        }
    }
    // Refilling happens after a cancel too and clears the selection, which is why it is set again
    // below.
    Fill();
    // The row edited stays selected, so it can be edited again at once.
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendDlgItemMessageW(m_hWnd, kSurfaceList, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&state));
    UpdateButtons();
}

// Later surfaces move down by one index when an entry goes, so the rows on show are stale until
// Fill has run.
void CControlSurfacePickerDlg::Remove() {
    const int index = Selected();
    if (index < 0) return;
    m_host->RemoveSurface(index);
    m_host->LoadOrSaveSurfaces(TRUE);
    Fill();
    UpdateButtons();
}

BOOL CControlSurfacePickerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case kAddSurface: Add(); return TRUE;
    case kRemoveSurface: Remove(); return TRUE;
    case kEditSurface: Edit(); return TRUE;
    default: return CDialog::OnCommand(wParam, lParam);
    }
}

// A double click on empty space reaches Edit as well, which returns when no row is selected.
// LVN_ITEMCHANGED covers selection by keyboard, which sends no click.
BOOL CControlSurfacePickerDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (hdr && hdr->idFrom == UINT_PTR(kSurfaceList)) {
        if (hdr->code == NM_DBLCLK) Edit();
        else if (hdr->code == LVN_ITEMCHANGED || hdr->code == NM_CLICK) UpdateButtons();
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
}

void ShowControlSurfacesDialog(CWnd* parent) {
    CCtrlSurface* host = ProgramSurfaceHost();
    if (!host) return;
    CControlSurfacePickerDlg dialog(host, parent);
    dialog.DoModal();
}

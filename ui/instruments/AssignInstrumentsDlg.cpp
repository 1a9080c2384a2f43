/*
 * Pairs output port and channel rows with instruments, writing each choice at once into the
 * assignments the rest of the program reads. A row's index in the left list is port * 16 +
 * channel, and every method here converts with / 16 and % 16. DoModal takes a snapshot before the
 * window exists, so OnCancel can put back what Assign changed in between. A new selection on
 * either side ends in ShowCommonInstrument, which selects the instrument the chosen rows share and
 * invalidates the connecting line for the next paint.
 */
#include "ui/instruments/AssignInstrumentsDlg.h"

#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Resource.h"

#include <new>
#include <vector>

#include "foundation/ListBoxPairLine.h"
#include "foundation/PathUtil.h"
#include "foundation/ResString.h"
#include "midiplugins/instruments/Instrument.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/Controls.h"
#include "platform/user/Message.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "seqengine/InstrMgrHostApp.h"
#include "ui/instruments/InstrumentTreeDlg.h"

namespace {

constexpr int kPortList = 9606, kInstrumentList = 9607, kSaveBox = 9608, kDefineButton = 9609;

// LB_GETSELCOUNT answers LB_ERR, which is -1, for a list without multiple selection; the clamp
// turns that into an empty result instead of a huge vector size.
std::vector<int> selectedItems(HWND list) {
    int count = static_cast<int>(SendMessageW(list, LB_GETSELCOUNT, 0, 0));
    std::vector<int> items(static_cast<size_t>(std::max(count, 0)));
    if (count > 0) SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(items.data()));
    return items;
}

// The length LB_GETTEXTLEN gives leaves out the terminating null, so the buffer has one character
// more. An index outside the list gives a negative length and so an empty string.
CString itemText(HWND list, int index) {
    int length = static_cast<int>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0));
    if (length < 0) return CString();
    std::vector<WCHAR> text(static_cast<size_t>(length) + 1);
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    return CString(text.data());
}

}  // namespace

// The save option starts from the services' flag, which WindowProc writes back on WM_DESTROY, so a
// choice confirmed with OK carries over to the next opening.
CAssignInstrumentsDlg::CAssignInstrumentsDlg(InstrumentEditorServices& services, LONG port, LONG channel, CWnd* parent)
    : CDialog(10424, parent), m_services(services), m_port(port), m_channel(channel), m_save(services.saveAssignments) {}

CAssignInstrumentsDlg::~CAssignInstrumentsDlg() = default;

// The snapshot has to come before the dialog runs, because choosing an instrument takes effect
// immediately and Cancel relies on the state from before the first choice.
INT_PTR CAssignInstrumentsDlg::DoModal() {
    m_snapshot.Take();
    return CDialog::DoModal();
}

void RunAssignInstrumentsDlg(InstrumentEditorServices& services, LONG port, LONG channel, CWnd* parent) {
    CAssignInstrumentsDlg dlg(services, port, channel, parent);
    dlg.DoModal();
}

void CAssignInstrumentsDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kSaveBox, m_save);
}

BOOL CAssignInstrumentsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_ports = ::GetDlgItem(m_hWnd, kPortList);
    m_instruments = ::GetDlgItem(m_hWnd, kInstrumentList);
    IInstrMgrHostApp* host = m_services.host;
    // Without a host the list stays empty; the range check on the first row below then fails and
    // nothing is selected.
    for (int p = 0; host && p < host->GetOutputCount(); ++p) {
        std::u16string name = host->GetOutputName(p);
        for (int c = 0; c < 16; ++c) {
            CString text;
            text.Format(u"%d: %s / %d", p + 1, name.c_str(), c + 1);
            // LB_INSERTSTRING puts the text at the given index even in a sorting list, which keeps
            // index and port/channel in step. Zero-based port 2 and channel 3 give row 35, shown
            // as "3: name / 4".
            SendMessageW(m_ports, LB_INSERTSTRING, static_cast<WPARAM>(p * 16 + c), reinterpret_cast<LPARAM>(text.GetString()));
        }
    }
    FillInstruments();
    // The starting port and channel may have no row, for example after a device is gone; the check
    // below then leaves the list without a selection.
    int first = static_cast<int>(m_port * 16 + m_channel);
    if (first >= 0 && first < static_cast<int>(SendMessageW(m_ports, LB_GETCOUNT, 0, 0)))
        SendMessageW(m_ports, LB_SETSEL, TRUE, first);
    m_connector.reset(new (std::nothrow) CListBoxPairLine(PS_SOLID, 2, GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNFACE)));
    if (m_connector) m_connector->Attach(m_hWnd, m_ports, m_instruments);
    // LB_SETSEL sends no LBN_SELCHANGE to the dialog, so the matching instrument has to be shown
    // by an explicit call.
    ShowCommonInstrument();
    ::EnableWindow(::GetDlgItem(m_hWnd, kDefineButton), SendMessageW(m_ports, LB_GETCOUNT, 0, 0) > 0);
    return TRUE;
}

// Clearing the list also drops its selection, so a refill needs ShowCommonInstrument afterwards.
// The list may order names differently from the registry, which is why rows are matched to
// instruments by name and not by index.
void CAssignInstrumentsDlg::FillInstruments() {
    SendMessageW(m_instruments, LB_RESETCONTENT, 0, 0);
    if (CInstrumentRegistry* r = GetInstruments())
        for (CInstrument* i : *r) SendMessageW(m_instruments, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(i->GetName()));
}

// Walks the selected rows and gives up with null as soon as one differs from an instrument already
// found; null also comes back when no row is selected.
CInstrument* CAssignInstrumentsDlg::CommonInstrument() const {
    CInstrument* common = nullptr;
    for (int item : selectedItems(m_ports)) {
        CInstrument* i = GetAssignedInstrument(item / 16, item % 16);
        if (common && i != common) return nullptr;
        common = i;
    }
    return common;
}

void CAssignInstrumentsDlg::ShowCommonInstrument() {
    CInstrument* common = CommonInstrument();
    int found = -1;
    int count = static_cast<int>(SendMessageW(m_instruments, LB_GETCOUNT, 0, 0));
    for (int k = 0; common && k < count && found < 0; ++k)
        if (itemText(m_instruments, k).CompareNoCase(common->GetName()) == 0) found = k;
    // With no common instrument, found is still -1, and LB_SETCURSEL takes -1 as the request to
    // clear the selection.
    SendMessageW(m_instruments, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
    if (m_connector) ::InvalidateRect(m_hWnd, &m_connector->GetLineArea(), TRUE);
}

// Turns the chosen text back into an instrument and gives it to each selected row; row 35 means
// port 2, channel 3. Without a chosen instrument nothing happens.
void CAssignInstrumentsDlg::Assign() {
    int chosen = static_cast<int>(SendMessageW(m_instruments, LB_GETCURSEL, 0, 0));
    if (chosen < 0) return;
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    CInstrument* instrument = nullptr;
    if (FindInstrument(itemText(m_instruments, chosen), &instrument))
        for (int item : selectedItems(m_ports)) AssignInstrument(item / 16, item % 16, instrument);
    // The selection is read back from the assignments, so the list shows what the rows really use
    // even when the name was not found.
    ShowCommonInstrument();
    SetCursor(old);
}

// Opens the definition editor on the chosen instrument, or with null when none is chosen. A result
// of 0 leaves the instrument list as it is.
void CAssignInstrumentsDlg::DefineInstruments() {
    CInstrument* select = nullptr;
    int chosen = static_cast<int>(SendMessageW(m_instruments, LB_GETCURSEL, 0, 0));
    if (chosen >= 0) FindInstrument(itemText(m_instruments, chosen), &select);
    CInstrumentTreeDlg editor(m_services, select, this);
    if (editor.DoModal() != 0) {
        // Redrawing is off during the refill to avoid flicker. Turning it on again does not
        // repaint by itself, hence the invalidation that follows.
        SendMessageW(m_instruments, WM_SETREDRAW, FALSE, 0);
        FillInstruments();
        SendMessageW(m_instruments, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(m_instruments, nullptr, TRUE);
        // The Cancel button gets another caption here, since the snapshot of this dialog covers
        // the assignments and not the definitions edited meanwhile.
        SetWindowTextW(::GetDlgItem(m_hWnd, IDCANCEL), LoadResString(28009));
        ShowCommonInstrument();
    }
    ::SetFocus(m_ports);
}

BOOL CAssignInstrumentsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kPortList && code == LBN_SELCHANGE) {
        ShowCommonInstrument();
        return TRUE;
    }
    if (id == kInstrumentList && code == LBN_SELCHANGE) {
        Assign();
        return TRUE;
    }
    if (id == kInstrumentList && code == LBN_DBLCLK) {
        // Posted and not sent, so the list box can finish its mouse handling before OK closes the
        // dialog.
        PostMessageW(m_hWnd, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    if (id == kDefineButton && code == BN_CLICKED) {
        DefineInstruments();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

CString CAssignInstrumentsDlg::AssignmentsPath() const {
    WCHAR path[MAX_PATH] = {};
    BuildPath(path, MAX_PATH, m_services.definitionsFolder, u"INSTRMAP", u"INI");
    return path;
}

// UpdateData comes first because it brings the check box into m_save; if it fails the dialog stays
// open. The assignments are already in force, so OK only decides whether they are also written to
// the file, and tells the host either way.
void CAssignInstrumentsDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    if (m_save) SaveInstrumentAssignments(AssignmentsPath());
    if (m_services.host) m_services.host->DefinitionsChanged();
    CDialog::OnOK();
}

void CAssignInstrumentsDlg::OnCancel() {
    m_snapshot.Restore();
    CDialog::OnCancel();
}

LRESULT CAssignInstrumentsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT && m_connector) {
        // The base class paints first and validates the window. The line is then drawn through
        // GetDC, since a second BeginPaint would be clipped to an update region that is already
        // empty.
        LRESULT r = CDialog::WindowProc(message, wParam, lParam);
        HDC dc = ::GetDC(m_hWnd);
        m_connector->Draw(dc, m_ports, m_instruments);
        ::ReleaseDC(m_hWnd, dc);
        return r;
    }
    // m_save follows the check box only through OnOK, so after Cancel this writes back the value
    // the dialog opened with.
    if (message == WM_DESTROY) {
        m_services.saveAssignments = m_save;
        m_connector.reset();
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

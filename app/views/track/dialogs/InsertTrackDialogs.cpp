/*
 * Collects the answers for inserting tracks, with the bus boxes depending on each other.
 * OnInitDialog fills the outputs first, because the sends leave out the bus chosen there, and a
 * new output choice refills the sends. Bus boxes carry bus ids as item data, so a choice is read
 * back as an id whatever its place in the list. A successful save copies the boxes into members
 * for the getters, and the counts and channel into variables shared by later dialogs.
 */
#include "app/views/track/dialogs/InsertTrackDialogs.h"

#include <vector>

#include "app/documents/BusCommands.h"
#include "audio/graph/topology/TopologyManager.h"

#include "platform/mfc/DataExchange.h"
#include "platform/mfc/String.h"
#include "platform/user/Controls.h"

namespace {

constexpr UINT kNoChannelText = 16749;

// What the last run chose, for the next one.
LONG g_lastAudio = 1, g_lastMidi = 1, g_lastChannel = -1;

// The destinations: the plain buses, then the main outputs, in their order.
std::vector<LONG> DestinationBuses(CTopologyManager* topology) {
    std::vector<LONG> all;
    if (!topology) return all;
    for (LONG kind : {kPlainBusKind, kMainBusKind}) {
        LONG count = 0;
        std::vector<LONG> ids;
        // A kind that fails or has no buses is passed over, so the other kind is still offered.
        if (FAILED(topology->GetBusCount(&count, kind)) || count <= 0 ||
            FAILED(topology->GetBusIdList(kind, &ids, count)))
            continue;
        all.insert(all.end(), ids.begin(), ids.end());
    }
    return all;
}

// Gives -1 for a missing box as well as for no selection, which the getters pass on as no bus
// chosen.
LONG ChosenData(CWnd* box) {
    const LRESULT at = box ? box->SendMessage(CB_GETCURSEL) : CB_ERR;
    return at < 0 ? -1 : LONG(box->SendMessage(CB_GETITEMDATA, WPARAM(at)));
}

// The buses but skip, each by name with its id as item data; the one equal to select chosen.
void FillBuses(CWnd* box, CTopologyManager* topology, LONG skip, LONG select) {
    if (!box) return;
    box->SendMessage(CB_RESETCONTENT);
    for (LONG id : DestinationBuses(topology)) {
        CString name;
        if (id == skip || FAILED(topology->GetBusName(id, &name))) continue;
        const LRESULT at = box->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        if (at < 0) continue;
        box->SendMessage(CB_SETITEMDATA, WPARAM(at), LPARAM(id));
        if (id == select) box->SendMessage(CB_SETCURSEL, WPARAM(at));
    }
}

}  // namespace

CInsertTracksDlgEx::CInsertTracksDlgEx(CTopologyManager* topology, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_topology(topology),
      m_audio(g_lastAudio, 0, 32),
      m_midi(g_lastMidi, 0, 32),
      m_channel(g_lastChannel) {
    BindProperty(kAudioCount, &m_audio);
    BindProperty(kMidiCount, &m_midi);
    BindProperty(kMakeDefault, &m_makeDefault);
}

void CInsertTracksDlgEx::FillSends() {
    // A send never goes to the bus the tracks play to; a choice still offered stays.
    CWnd* sends = GetDlgItem(kSend);
    // Both choices are read as arguments before FillBuses empties the box. If the old send is now
    // the output, it is left out and the send box ends with no selection.
    FillBuses(sends, m_topology, ChosenData(GetDlgItem(kOutput)), ChosenData(sends));
}

BOOL CInsertTracksDlgEx::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kOutput && HIWORD(wParam) == CBN_SELCHANGE) {
        FillSends();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

BOOL CInsertTracksDlgEx::OnInitDialog() {
    CGenDialog::OnInitDialog();
    LONG initial = -1;
    // Any result but S_OK, S_FALSE included, falls back to the default output bus.
    if (m_topology && m_topology->GetRememberedBusId(&initial) != S_OK) initial = DefaultOutputBus(m_topology);
    FillBuses(GetDlgItem(kOutput), m_topology, -1, initial);
    // Selecting an entry by message raises no CBN_SELCHANGE, so the first fill has to be called
    // here.
    FillSends();
    if (CWnd* box = GetDlgItem(kChannel)) {
        CString none;
        none.LoadString(kNoChannelText);
        box->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.GetString()));
        for (int c = 1; c <= 16; ++c) {
            CString text;
            text.Format(u"%d", c);
            box->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        }
        // Entry 0 is the "none" text, so channel -1 selects entry 0 and channel 9 selects entry
        // 10, which reads "10".
        if (m_channel + 1 >= 0 && m_channel + 1 <= 16) box->SendMessage(CB_SETCURSEL, WPARAM(m_channel + 1));
    }
    return TRUE;
}

void CInsertTracksDlgEx::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    // Loading or a failed validation stops here, leaving the members and the remembered values as
    // they were.
    if (!pDX->m_bSaveAndValidate || pDX->m_bFail) return;
    CWnd* box = GetDlgItem(kChannel);
    const LRESULT at = box ? box->SendMessage(CB_GETCURSEL) : CB_ERR;
    // The reverse of the selection in OnInitDialog: entry 10 gives channel 9, while entry 0 and no
    // selection both give -1.
    m_channel = at < 0 ? -1 : LONG(at) - 1;
    m_output = ChosenData(GetDlgItem(kOutput));
    m_send = ChosenData(GetDlgItem(kSend));
    g_lastAudio = m_audio.GetValue();
    g_lastMidi = m_midi.GetValue();
    g_lastChannel = m_channel;
}

void CInsertTrackTypeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_Radio(pDX, kFirstChoice, m_choice);
}

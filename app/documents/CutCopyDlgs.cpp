/*
 * Ties the check boxes of the Copy dialog and of the Cut and Delete dialog to options owned by the
 * caller. Both dialogs share one set of control ids, used with pointers to exchange the options
 * and with plain values to tell which kinds the selection holds. The base class's OnInitDialog
 * ticks the boxes from the options first, and availability is applied on top. For Copy it is
 * settled once, while for Cut and Delete it follows the Delete Hole box as that is switched.
 */
#include "app/documents/CutCopyDlgs.h"

#include <array>
#include <utility>

#include "commands/edit/CutCopyDelete.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/String.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"

namespace {

constexpr int kEvents = 1007, kTempos = 1008, kMeters = 1009, kMarkers = 1010, kDeleteHole = 1013,
              kWholeMeasures = 1014, kClipAutomation = 2034, kTrackAutomation = 2035;
constexpr UINT kCutTitle = 17220, kDeleteTitle = 17221;

// DDX_Check works on an int, so the BOOL passes through a copy. It is written back in both
// directions, which turns a stored value such as 5 into TRUE as soon as the dialog opens.
void Check(CDataExchange* pDX, int id, BOOL* value) {
    int v = *value ? 1 : 0;
    DDX_Check(pDX, id, v);
    *value = v ? TRUE : FALSE;
}

// The six kinds both dialogs offer.
void ExchangeKinds(CDataExchange* pDX, BOOL* events, BOOL* tempos, BOOL* meters, BOOL* markers, BOOL* clipAutomation,
                   BOOL* trackAutomation) {
    const std::pair<int, BOOL*> boxes[] = {{kEvents, events}, {kTempos, tempos}, {kMeters, meters}, {kMarkers, markers},
                                           {kClipAutomation, clipAutomation}, {kTrackAutomation, trackAutomation}};
    for (const auto& [id, value] : boxes) Check(pDX, id, value);
}

// Each kind's box with whether the options hold that kind.
template <class Options>
std::array<std::pair<int, BOOL>, 6> KindBoxes(const Options& o) {
    return {{{kEvents, o.events},
             {kTempos, o.tempos},
             {kMeters, o.meters},
             {kMarkers, o.markers},
             {kClipAutomation, o.clipAutomation},
             {kTrackAutomation, o.trackAutomation}}};
}

}  // namespace

// The options are kept as a pointer and must outlive the dialog, whereas the present kinds are
// copied.
CEditCopyDlg::CEditCopyDlg(CopyOptions* options, const CopyOptions& present, CWnd* parent)
    : CDialog(180, parent), m_options(options), m_present(present) {}

BOOL CEditCopyDlg::OnInitDialog() {
    // Must come before the loop: the exchange it runs ticks the boxes from the options and would
    // undo the clearing.
    CDialog::OnInitDialog();
    const auto kinds = KindBoxes(m_present);
    for (const auto& [id, present] : kinds)
        if (!present)
            if (CWnd* box = GetDlgItem(id)) {
                // Disabling alone would leave the tick in place, and the exchange on OK would
                // still read the kind as chosen.
                CheckDlgButton(id, BST_UNCHECKED);
                box->EnableWindow(FALSE);
            }
    return TRUE;
}

BOOL CEditCopyDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Clip automation goes only with its clips.
    const int id = LOWORD(wParam);
    // CheckDlgButton sends no click command, so correcting one box here does not set off the rule
    // for the other.
    if (id == kEvents && !IsDlgButtonChecked(kEvents)) CheckDlgButton(kClipAutomation, BST_UNCHECKED);
    if (id == kClipAutomation && IsDlgButtonChecked(kClipAutomation)) CheckDlgButton(kEvents, BST_CHECKED);
    return CDialog::OnCommand(wParam, lParam);
}

void CEditCopyDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    ExchangeKinds(pDX, &m_options->events, &m_options->tempos, &m_options->meters, &m_options->markers,
                  &m_options->clipAutomation, &m_options->trackAutomation);
}

CEditCutDlg::CEditCutDlg(CutOrDeleteOptions* options, const CutOrDeleteOptions& present, BOOL cut, CWnd* parent)
    : CDialog(178, parent), m_options(options), m_present(present), m_cut(cut) {}

BOOL CEditCutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CString title;
    if (title.LoadString(m_cut ? kCutTitle : kDeleteTitle)) SetWindowText(title);
    // Reads the tick of Delete Hole, so it has to follow the base class, which sets that tick from
    // the options.
    EnableByHole();
    return TRUE;
}

void CEditCutDlg::EnableByHole() {
    const BOOL hole = IsDlgButtonChecked(kDeleteHole) ? TRUE : FALSE;
    if (CWnd* whole = GetDlgItem(kWholeMeasures)) whole->EnableWindow(hole);
    const auto kinds = KindBoxes(m_present);
    // With no markers in the selection, the markers box is grey until Delete Hole is ticked. Only
    // the enabled state changes; the ticks stay, so switching Delete Hole off and on again brings
    // back the same choice.
    for (const auto& [id, present] : kinds)
        if (CWnd* box = GetDlgItem(id)) box->EnableWindow(present || hole ? TRUE : FALSE);
}

BOOL CEditCutDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // EnableByHole works everything out from the current tick, so calling it more often than
    // needed changes nothing.
    if (LOWORD(wParam) == kDeleteHole) EnableByHole();
    return CDialog::OnCommand(wParam, lParam);
}

void CEditCutDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    ExchangeKinds(pDX, &m_options->events, &m_options->tempos, &m_options->meters, &m_options->markers,
                  &m_options->clipAutomation, &m_options->trackAutomation);
    Check(pDX, kDeleteHole, &m_options->deleteHole);
    Check(pDX, kWholeMeasures, &m_options->wholeMeasures);
}

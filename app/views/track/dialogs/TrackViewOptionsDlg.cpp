/*
 * Moves the track window's options between members and controls. The check options are bound as
 * properties in the constructor, while the two viewer boxes go through tables that pair a stored
 * value with a text id. OnInitDialog fills the boxes from the tables, then loads again so that the
 * selections can take hold.
 */
#include "app/views/track/dialogs/TrackViewOptionsDlg.h"

#include <iterator>

#include "app/AppText.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dialog.h"
#include "platform/user/Controls.h"

namespace {

struct ViewerChoice {
    int value;
    UINT text;
};
// A row's place is its place in the box, so the boxes must keep the order of adding. MIDI value 6
// stands in row 3: loading 6 selects entry 3, and saving entry 3 stores 6.
constexpr ViewerChoice kAudioViewers[] = {{0, 18000}, {1, 18001}, {7, 18015}};
constexpr ViewerChoice kMidiViewers[] = {{0, 18000}, {2, 18009}, {3, 18010}, {6, 18013},
                                         {4, 18011}, {5, 18012}, {7, 18015}};

template <size_t N>
void FillViewers(HWND box, const ViewerChoice (&table)[N]) {
    for (const ViewerChoice& c : table) {
        const CString text = LoadAppText(c.text);
        ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
}

// Loading selects the value's place in the table (none when it is not there); saving stores the
// selected entry's value and leaves the member alone without a selection.
template <size_t N>
void ExchangeViewer(HWND box, const ViewerChoice (&table)[N], int& value, BOOL save) {
    if (!box) return;
    if (!save) {
        // Selecting -1 clears the box. An audio value of 5 is in no row, so nothing is selected
        // and a save keeps the 5.
        LRESULT at = -1;
        for (size_t i = 0; i < N; ++i)
            if (table[i].value == value) at = LRESULT(i);
        ::SendMessageW(box, CB_SETCURSEL, WPARAM(at), 0);
        return;
    }
    const LRESULT at = ::SendMessageW(box, CB_GETCURSEL, 0, 0);
    if (at >= 0 && size_t(at) < N) value = table[at].value;
}

}  // namespace

CTrackViewOptionsDlg::CTrackViewOptionsDlg(CWnd* parent) : CGenDialog(kTemplate, parent) {
    BindProperty(kTrackSeparators, &m_trackSeparators);
    BindProperty(kVerticalRules, &m_verticalRules);
    BindProperty(kDrawClipNames, &m_drawClipNames);
    BindProperty(kDrawClipContents, &m_drawClipContents);
    BindProperty(kSetNowOnLeftClick, &m_setNowOnLeftClick);
    BindProperty(kSetNowOnRightClick, &m_setNowOnRightClick);
    BindProperty(kShowScales, &m_showScales);
}

BOOL CTrackViewOptionsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    HWND audio = ::GetDlgItem(m_hWnd, kAudioViewer), midi = ::GetDlgItem(m_hWnd, kMidiViewer);
    if (audio) FillViewers(audio, kAudioViewers);
    if (midi) FillViewers(midi, kMidiViewers);
    if (!audio || !midi) return TRUE;
    // The exchange needs filled boxes: a selection set while they were empty would have failed.
    UpdateData(FALSE);
    return TRUE;
}

void CTrackViewOptionsDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    ExchangeViewer(::GetDlgItem(m_hWnd, kAudioViewer), kAudioViewers, m_nAudioViewer, pDX->m_bSaveAndValidate);
    ExchangeViewer(::GetDlgItem(m_hWnd, kMidiViewer), kMidiViewers, m_nMidiViewer, pDX->m_bSaveAndValidate);
}

#include "app/views/track/dialogs/InsertTrackDialogs.h"

#include "platform/mfc/DataExchange.h"
#include "platform/mfc/String.h"
#include "platform/user/Controls.h"

namespace {

constexpr UINT kNoChannelText = 16749;

// What the last run chose, for the next one.
LONG g_lastAudio = 1, g_lastMidi = 1, g_lastChannel = -1;

}  // namespace

CInsertTracksDlgEx::CInsertTracksDlgEx(CWnd* parent)
    : CGenDialog(kTemplate, parent), m_audio(g_lastAudio, 0, 32), m_midi(g_lastMidi, 0, 32), m_channel(g_lastChannel) {
    BindProperty(kAudioCount, &m_audio);
    BindProperty(kMidiCount, &m_midi);
}

BOOL CInsertTracksDlgEx::OnInitDialog() {
    CGenDialog::OnInitDialog();
    if (CWnd* box = GetDlgItem(kChannel)) {
        CString none;
        none.LoadString(kNoChannelText);
        box->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.GetString()));
        for (int c = 1; c <= 16; ++c) {
            CString text;
            text.Format(u"%d", c);
            box->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        }
        if (m_channel + 1 >= 0 && m_channel + 1 <= 16) box->SendMessage(CB_SETCURSEL, WPARAM(m_channel + 1));
    }
    return TRUE;
}

void CInsertTracksDlgEx::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    if (!pDX->m_bSaveAndValidate || pDX->m_bFail) return;
    CWnd* box = GetDlgItem(kChannel);
    const LRESULT at = box ? box->SendMessage(CB_GETCURSEL) : CB_ERR;
    m_channel = at < 0 ? -1 : LONG(at) - 1;
    g_lastAudio = m_audio.GetValue();
    g_lastMidi = m_midi.GetValue();
    g_lastChannel = m_channel;
}

void CInsertTrackTypeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_Radio(pDX, kFirstChoice, m_choice);
}

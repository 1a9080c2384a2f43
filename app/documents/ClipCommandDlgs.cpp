/*
 * Moves the split and unlink choices between the controls and the caller's options. In the split
 * dialog the numbers go through the data exchange, while the split time is handled as text,
 * formatted on opening and parsed on OK. The order in OK matters, since the base call runs the
 * exchange that fills the options from which the final time is then chosen.
 */
#include "app/documents/ClipCommandDlgs.h"

#include "app/documents/EditCommandDlgs.h"
#include "commands/edit/ClipCommands.h"
#include "model/MeterMap.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr int kTypeRadio = 1381, kTimeField = 1019, kStartMeasureField = 1278, kIntervalField = 1383,
              kGapField = 1386, kKeepLinkedBox = 2013;
constexpr UINT kNotATime = 17562;

}  // namespace

CSplitClipsDlg::CSplitClipsDlg(const CMeterMap* meters, SplitClipsOptions* options, CWnd* parent)
    : CDialog(289, parent), m_meters(meters), m_options(options) {}

BOOL CSplitClipsDlg::OnInitDialog() {
    const BOOL result = CDialog::OnInitDialog();
    SetDlgItemTextW(GetSafeHwnd(), kTimeField, FormatMbt(m_meters, m_options->time).GetString());
    return result;
}

void CSplitClipsDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // A type outside 0 to 3 falls back to the first radio button.
    int type = m_options->type >= 0 && m_options->type <= 3 ? m_options->type : 0;
    int start = m_options->startMeasure, interval = m_options->interval, gap = m_options->gapMeasures;
    int linked = m_options->keepLinked;
    DDX_Radio(pDX, kTypeRadio, type);
    DDX_Text(pDX, kStartMeasureField, start);
    DDV_MinMaxInt(pDX, start, 1, 2147483647);
    DDX_Text(pDX, kIntervalField, interval);
    DDV_MinMaxInt(pDX, interval, 1, 2147483647);
    DDX_Text(pDX, kGapField, gap);
    DDV_MinMaxInt(pDX, gap, 1, 2147483647);
    DDX_Check(pDX, kKeepLinkedBox, linked);
    if (!pDX->m_bSaveAndValidate) return;
    m_options->type = type >= 0 && type <= 3 ? type : 0;
    m_options->startMeasure = start;
    m_options->interval = interval;
    m_options->gapMeasures = gap;
    m_options->keepLinked = linked;
}

void CSplitClipsDlg::OnOK() {
    WCHAR buffer[64] = {};
    GetDlgItemTextW(GetSafeHwnd(), kTimeField, buffer, 64);
    LONGLONG at = 0;
    // Parsed before the base OnOK closes the dialog, so a bad entry can still keep it open. The
    // field must hold a time even for type 1, which then replaces it.
    if (!ParseMbtText(m_meters, CString(buffer), &at)) {
        AfxMessageBox(kNotATime, MB_ICONEXCLAMATION, kNotATime);
        SendMessageW(GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(GetSafeHwnd(), kTimeField)), TRUE);
        return;
    }
    CDialog::OnOK();
    if (m_options->type == 1) {
        // Without a meter map each measure counts as 3840 ticks, so start measure 3 gives 7680.
        // The shift below puts the ticks above the low 16 bits, making 503316480.
        LONG ticks = (m_options->startMeasure - 1) * 3840;
        if (m_meters) m_meters->MbtToTicks(&ticks, m_options->startMeasure, 1, 0);
        m_options->time = static_cast<LONGLONG>(ticks) << 16;
    } else {
        m_options->time = at;
    }
}

// Any method but 1 counts as 0, both on loading and on saving.
void CUnlinkClipsDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    int method = *m_method == 1 ? 1 : 0;
    DDX_Radio(pDX, 1440, method);
    if (pDX->m_bSaveAndValidate) *m_method = method == 1 ? 1 : 0;
}

#include "app/documents/ProcessDlgs.h"

#include "commands/midi/LengthRetrograde.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/String.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr int kPercentField = 1642, kStartsBox = 1275, kDurationsBox = 1147;
constexpr int kAmountField = 1060, kUnitsBox = 1061, kEventsBox = 1007, kMarkersBox = 1010;
constexpr UINT kUnitTexts[4] = {16261, 16262, 16263, 16264};

}  // namespace

void CLengthDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kPercentField, m_percent);
    DDV_MinMaxInt(pDX, m_percent, kLengthMinPercent, kLengthMaxPercent);
    DDX_Check(pDX, kStartsBox, m_startTimes);
    DDX_Check(pDX, kDurationsBox, m_durations);
}

BOOL CEditSlideDlg::OnInitDialog() {
    HWND box = ::GetDlgItem(GetSafeHwnd(), kUnitsBox);
    for (UINT id : kUnitTexts) {
        CString text;
        text.LoadString(id);
        ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    if (!m_hasEvents) m_markers = 1;
    if (!m_hasMarkers) m_events = 1;
    const BOOL result = CDialog::OnInitDialog();
    ::EnableWindow(::GetDlgItem(GetSafeHwnd(), kEventsBox), m_hasEvents);
    ::EnableWindow(::GetDlgItem(GetSafeHwnd(), kMarkersBox), m_hasMarkers);
    return result;
}

void CEditSlideDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kAmountField, m_amount);
    DDX_CBIndex(pDX, kUnitsBox, m_units);
    DDX_Check(pDX, kEventsBox, m_events);
    DDX_Check(pDX, kMarkersBox, m_markers);
    if (pDX->m_bSaveAndValidate && (m_units < 0 || m_units > 3)) m_units = 0;
}

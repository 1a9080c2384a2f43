/*
 * Carries values between the public members of three dialogs and their controls. The caller sets
 * the members before the dialog opens; CDialog::OnInitDialog runs DoDataExchange to fill the
 * controls, so whatever that exchange relies on is prepared ahead of the base call. CDialog::OnOK
 * runs it again to read them back. The new end in Fit to Time bypasses the exchange and is
 * formatted and parsed by hand against the meter map.
 */
#include "app/documents/ProcessDlgs.h"

#include "app/documents/EditCommandDlgs.h"
#include "commands/midi/LengthRetrograde.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/String.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr int kPercentField = 1642, kStartsBox = 1275, kDurationsBox = 1147;
constexpr int kAmountField = 1060, kUnitsBox = 1061, kEventsBox = 1007, kMarkersBox = 1010;
constexpr UINT kUnitTexts[4] = {16261, 16262, 16263, 16264};
constexpr int kFitFrom = 1200, kFitThru = 1201, kNewEndField = 1226, kTempoRadio = 1227, kEventsRadio = 1228;
constexpr UINT kNotATime = 17562;

}  // namespace

void CLengthDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kPercentField, m_percent);
    // Must directly follow the exchange of its own field, so that a failed range check returns the
    // focus there.
    DDV_MinMaxInt(pDX, m_percent, kLengthMinPercent, kLengthMaxPercent);
    DDX_Check(pDX, kStartsBox, m_startTimes);
    DDX_Check(pDX, kDurationsBox, m_durations);
}

BOOL CEditSlideDlg::OnInitDialog() {
    HWND box = ::GetDlgItem(GetSafeHwnd(), kUnitsBox);
    // The list is filled before the base call, which selects m_units by index; the order of
    // kUnitTexts therefore defines the values 0 to 3.
    for (UINT id : kUnitTexts) {
        CString text;
        text.LoadString(id);
        ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    // With markers alone selected, m_markers 0 becomes 1, so the one usable box starts checked.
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
    // An empty selection reads back as -1 and becomes unit 0.
    if (pDX->m_bSaveAndValidate && (m_units < 0 || m_units > 3)) m_units = 0;
}

CFitToTimeDlg::CFitToTimeDlg(const CMeterMap* meters, LONGLONG from, LONGLONG thru, BOOL hasPattern, CWnd* parent)
    : CDialog(2413, parent), m_newEnd(thru), m_meters(meters), m_from(from), m_thru(thru), m_hasPattern(hasPattern) {}

BOOL CFitToTimeDlg::OnInitDialog() {
    // Scaling events would pull a pattern clip's repeats apart: only the tempo map can change.
    if (m_hasPattern) m_fit = 0;
    const BOOL result = CDialog::OnInitDialog();
    HWND dialog = GetSafeHwnd();
    ::EnableWindow(::GetDlgItem(dialog, kEventsRadio), !m_hasPattern);
    SetDlgItemTextW(dialog, kFitFrom, FormatMbt(m_meters, m_from).GetString());
    SetDlgItemTextW(dialog, kFitThru, FormatMbt(m_meters, m_thru).GetString());
    SetDlgItemTextW(dialog, kNewEndField, FormatMbt(m_meters, m_newEnd).GetString());
    return result;
}

void CFitToTimeDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Radio(pDX, kTempoRadio, m_fit);
    // Repeated after the exchange, since reading the radio buttons overwrites m_fit.
    if (m_hasPattern) m_fit = 0;
}

void CFitToTimeDlg::OnOK() {
    WCHAR buffer[64] = {};
    GetDlgItemTextW(GetSafeHwnd(), kNewEndField, buffer, 64);
    LONGLONG end = 0;
    // Parsing into a local leaves m_newEnd untouched when the text is refused.
    if (!ParseMbtText(m_meters, CString(buffer), &end)) {
        AfxMessageBox(kNotATime, MB_ICONEXCLAMATION, kNotATime);
        SendMessageW(GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(GetSafeHwnd(), kNewEndField)), TRUE);
        return;
    }
    m_newEnd = end;
    CDialog::OnOK();
}

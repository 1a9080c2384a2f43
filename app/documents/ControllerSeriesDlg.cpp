/*
 * Edits an InsertControllersOptions that the caller owns. The kind list is filled before the base
 * class initialises, because that call runs the first data exchange, which picks a row by index.
 * Going in, the exchange shows copies of the options. Coming back, it reads the fields, parses the
 * two times and writes to the options after the last check has passed, so a refused entry leaves
 * them as they were.
 */
#include "app/documents/ControllerSeriesDlg.h"

#include "app/documents/EditCommandDlgs.h"
#include "commands/midi/InsertControllers.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr int kTypeBox = 1193, kNumberField = 1194, kChannelField = 1197, kBeginField = 1198, kEndField = 1199,
              kFromField = 1200, kThruField = 1201;
constexpr UINT kFromAfterThru = 17535, kNotATime = 17562;

}  // namespace

BOOL CSeriesOfControllersDlg::OnInitDialog() {
    HWND box = ::GetDlgItem(GetSafeHwnd(), kTypeBox);
    // The order of the rows matters: the row index, 0 to 3, is what gets stored as the type.
    for (const char16_t* kind : {u"Pitch Wheel", u"Controller", u"RPN", u"NRPN"})
        ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kind));
    return CDialog::OnInitDialog();
}

void CSeriesOfControllersDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    InsertControllersOptions o = *m_options;
    int type = o.type, number = o.number, channel = o.channel, begin = o.begin, end = o.end;
    DDX_CBIndex(pDX, kTypeBox, type);
    DDX_Text(pDX, kNumberField, number);
    DDV_MinMaxInt(pDX, number, 0, 16383);
    DDX_Text(pDX, kChannelField, channel);
    DDV_MinMaxInt(pDX, channel, 1, 16);
    DDX_Text(pDX, kBeginField, begin);
    DDV_MinMaxInt(pDX, begin, -8192, 8191);
    DDX_Text(pDX, kEndField, end);
    DDV_MinMaxInt(pDX, end, -8192, 8191);
    // A number out of range has been reported by now, so the times are not read and no second
    // message follows.
    if (pDX->m_bFail) return;
    HWND dlg = GetSafeHwnd();
    if (!pDX->m_bSaveAndValidate) {
        // The options hold whole ticks while FormatMbt takes ticks with 16 fraction bits: 960 goes
        // in as 960 << 16 = 62914560.
        SetDlgItemTextW(dlg, kFromField, FormatMbt(m_meters, static_cast<LONGLONG>(o.from) << 16).GetString());
        SetDlgItemTextW(dlg, kThruField, FormatMbt(m_meters, static_cast<LONGLONG>(o.thru) << 16).GetString());
        return;
    }
    LONGLONG times[2] = {};
    const int fields[2] = {kFromField, kThruField};
    for (int i = 0; i < 2; ++i) {
        WCHAR text[64] = {};
        GetDlgItemTextW(dlg, fields[i], text, 64);
        // Names the field before it is judged, so that Fail can put the user back in it.
        pDX->PrepareEditCtrl(fields[i]);
        if (!ParseMbtText(m_meters, CString(text), &times[i])) {
            AfxMessageBox(kNotATime, MB_ICONEXCLAMATION);
            pDX->Fail();
            return;
        }
    }
    if (times[0] > times[1]) {
        pDX->PrepareEditCtrl(kFromField);
        AfxMessageBox(kFromAfterThru, MB_ICONEXCLAMATION, kFromAfterThru);
        pDX->Fail();
        return;
    }
    // With no row chosen the index is -1, which is stored as a controller.
    if (type < 0 || type > 3) type = InsertControllersOptions::kController;
    m_options->type = type;
    m_options->number = number;
    m_options->channel = channel;
    m_options->begin = begin;
    m_options->end = end;
    m_options->from = static_cast<LONG>(times[0] >> 16);
    m_options->thru = static_cast<LONG>(times[1] >> 16);
}

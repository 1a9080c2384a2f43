#include "app/documents/EventFilterDlg.h"

#include <algorithm>

#include "commands/filter/EventFilterSlots.h"
#include "model/MeterMap.h"
#include "platform/mfc/DataExchange.h"

namespace {

constexpr UINT kTemplate = 351;

void Check(CDataExchange* pDX, int id, BOOL* value) {
    int v = *value ? 1 : 0;
    DDX_Check(pDX, id, v);
    *value = v ? TRUE : FALSE;
}

// A range's outside box (0: none), low and high fields; shown plus offset, stored minus it.
void Range(CDataExchange* pDX, EventFilterRange* r, int outside, int low, int high, int lowest, int highest,
           int offset = 0) {
    if (outside) Check(pDX, outside, &r->outside);
    int lo = static_cast<int>(r->low) + offset, hi = static_cast<int>(r->high) + offset;
    DDX_Text(pDX, low, lo);
    DDV_MinMaxInt(pDX, lo, lowest, highest);
    DDX_Text(pDX, high, hi);
    DDV_MinMaxInt(pDX, hi, lowest, highest);
    r->low = static_cast<DWORD>(lo - offset);
    r->high = static_cast<DWORD>(hi - offset);
}

}  // namespace

CEventFilterDlg::CEventFilterDlg(int slot, const CString& title, const CMeterMap* meters, CWnd* parent)
    : CDialog(kTemplate, parent), m_slot(GetEventFilterSlot(slot)), m_meters(meters), m_number(slot), m_title(title) {}

BOOL CEventFilterDlg::OnInitDialog() {
    // The beat and tick ranges open over the whole measure of the project's largest meter: a slot
    // first used without a project would otherwise keep ticks 0..127 of each beat.
    if (m_slot) {
        LONG numerator = 1;
        if (m_meters)
            for (LONG i = 0; i < m_meters->GetCount(); ++i)
                if (const MeterEntry* e = m_meters->GetEntry(i)) numerator = std::max(numerator, e->beats);
        m_slot->ranges[kRangeBeat].low = std::max<DWORD>(m_slot->ranges[kRangeBeat].low, 1);
        m_slot->ranges[kRangeBeat].high = static_cast<DWORD>(numerator);
        m_slot->ranges[kRangeTick].high = 3839;
    }
    CDialog::OnInitDialog();
    if (!m_title.IsEmpty()) SetWindowText(m_title);
    return TRUE;
}

void CEventFilterDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    if (!m_slot) return;
    // The target of Interpolate maps values: its kinds and outside boxes are the source's.
    const BOOL target = m_number == 2;
    if (!target) Check(pDX, 1506, &m_slot->include[kFilterNote]);
    Range(pDX, &m_slot->ranges[kRangeKey], target ? 0 : 1507, 1508, 1509, 0, 127);
    Range(pDX, &m_slot->ranges[kRangeVelocity], target ? 0 : 1510, 1511, 1512, 0, 127);
    Range(pDX, &m_slot->ranges[kRangeDuration], target ? 0 : 1513, 1514, 1515, 0, 2147483647);
    if (!target) Check(pDX, 1523, &m_slot->include[kFilterControl]);
    Range(pDX, &m_slot->ranges[kRangeCtrlNumber], target ? 0 : 1524, 1525, 1526, 0, 127);
    Range(pDX, &m_slot->ranges[kRangeCtrlValue], target ? 0 : 1527, 1528, 1529, 0, 127);
    Range(pDX, &m_slot->ranges[kRangeChannel], 0, 1568, 1569, 1, 16, 1);
}

/*
 * Shows and edits one event filter slot on a property page. Values travel from the slot into the
 * criteria and from there onto the bound controls; a successful saving exchange takes them back
 * the same way. The slot is looked up only when the page opens, and until then the handlers leave
 * it alone. Slot 2 is a special case throughout: its kind and outside boxes are disabled.
 */
#include "app/documents/EvtFiltPropPage.h"

#include <algorithm>

#include "app/PresetAuditionPropertySheet.h"
#include "commands/filter/EventFilterCriteria.h"
#include "commands/filter/EventFilterSlots.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr UINT kTemplate = 351, kTitleFormat = 27796;
// Presets are keyed by this id, so a changed value would no longer match those already stored.
constexpr GUID kOptionsClass = {0xFDEA90C0, 0xFCFC, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};

// The kind whose include box governs a range's controls; -1 for channel, beat and tick.
int KindOfRange(int range) {
    switch (range) {
    case kRangeKey:
    case kRangeVelocity:
    case kRangeDuration: return kFilterNote;
    case kRangeAftKey:
    case kRangeAftPressure: return kFilterKeyAft;
    case kRangeCtrlNumber:
    case kRangeCtrlValue: return kFilterControl;
    case kRangePatch:
    case kRangeBank: return kFilterPatch;
    case kRangeChanPressure: return kFilterChanAft;
    case kRangeWheel: return kFilterWheel;
    case kRangeRpnNumber:
    case kRangeRpnValue: return kFilterRpn;
    case kRangeNrpnNumber:
    case kRangeNrpnValue: return kFilterNrpn;
    default: return -1;
    }
}

// A click on one of these boxes changes which range controls are usable; 1506, for instance,
// governs key, velocity and duration.
bool IsChannelKindBox(UINT id) {
    for (UINT box : {1506u, 1516u, 1523u, 1544u, 1551u, 1555u, 1530u, 1537u})
        if (box == id) return true;
    return false;
}

}  // namespace

const GUID& GetEventFilterOptionsClsid() { return kOptionsClass; }

CEvtFiltPropPage::CEvtFiltPropPage(CSeq* project, CEventFilterCriteria* criteria, int slot)
    : CGenPropertyPage(kTemplate), m_project(project), m_criteria(criteria), m_number(slot) {
    if (!m_criteria) return;
    // Binding i and criterion i belong together, so both tables must keep the same order.
    for (int i = 0; i < CEventFilterCriteria::kCount; ++i)
        AddProperty(static_cast<int>(CEventFilterCriteria::BindingAt(i).control), m_criteria->GetAt(i));
}

CEvtFiltPropPage::~CEvtFiltPropPage() {
    // The criteria outlive the page: they keep no pointer to it.
    if (m_criteria) SetCriteriaDocument(m_criteria, nullptr, nullptr);
}

ITimePropertyHost* CEvtFiltPropPage::GetTimePropertyHost() {
    return m_project ? m_project->GetTimePropertyHost() : nullptr;
}

// Falls back to 960 without a project or host, and also when the host reports zero or less, so
// callers get a positive value.
LONG CEvtFiltPropPage::Timebase() {
    ITimePropertyHost* host = GetTimePropertyHost();
    const LONG timebase = host ? host->GetTimebase() : 960;
    return timebase > 0 ? timebase : 960;
}

// The largest beat count among the project's meters: entries of 3, 7 and 4 beats give 7. Without a
// project or meters it is 1.
LONG CEvtFiltPropPage::Numerator() const {
    LONG numerator = 1;
    if (const CMeterMap* meters = m_project ? m_project->GetMeterMap() : nullptr)
        for (LONG i = 0; i < meters->GetCount(); ++i)
            if (const MeterEntry* e = meters->GetEntry(i)) numerator = std::max(numerator, e->beats);
    return numerator;
}

BOOL CEvtFiltPropPage::OnInitDialog() {
    m_slot = GetEventFilterSlot(m_number);
    if (m_criteria) SetCriteriaDocument(m_criteria, this, nullptr);
    // Loaded before the base class initialises the dialog, so that the controls are first filled
    // from this slot and not from what the shared criteria held before.
    if (m_slot && m_criteria) m_criteria->LoadFrom(m_slot, Numerator(), Timebase());
    CGenPropertyPage::OnInitDialog();
    if (!m_slot) return FALSE;
    Enable();
    // Slot 2 starts in the low key field because its kind boxes are disabled. FALSE tells the
    // dialog manager that the focus is already set.
    if (m_number == 2) {
        if (HWND key = ::GetDlgItem(m_hWnd, 1508)) ::SetFocus(key);
        return FALSE;
    }
    return TRUE;
}

void CEvtFiltPropPage::Show() {
    if (!m_slot || !m_criteria) return;
    m_criteria->LoadFrom(m_slot, Numerator(), Timebase());
    if (m_hWnd) UpdateData(FALSE);
}

void CEvtFiltPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    // A refused value sets the fail flag and leaves the slot as it was.
    if (pDX->m_bSaveAndValidate && !pDX->m_bFail && m_slot && m_criteria) m_criteria->StoreTo(m_slot, Timebase());
    Enable();
}

// Works in two passes, because a range may be bound ahead of the kind box that governs it. The
// first reads the check marks from the controls themselves, not from the slot, so the result
// follows what the user sees.
void CEvtFiltPropPage::Enable() {
    if (!m_hWnd) return;
    const bool target = m_number == 2;
    BOOL included[kFilterKinds] = {};
    for (int i = 0; i < CEventFilterCriteria::kCount; ++i) {
        const CEventFilterCriteria::Binding& b = CEventFilterCriteria::BindingAt(i);
        if (b.field == CEventFilterCriteria::kInclude)
            included[b.index] = ::SendMessageW(::GetDlgItem(m_hWnd, static_cast<int>(b.control)), BM_GETCHECK, 0, 0) ==
                                BST_CHECKED;
    }
    for (int i = 0; i < CEventFilterCriteria::kCount; ++i) {
        const CEventFilterCriteria::Binding& b = CEventFilterCriteria::BindingAt(i);
        HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(b.control));
        if (!control) continue;
        BOOL on = TRUE;
        if (b.field == CEventFilterCriteria::kInclude) {
            on = !target;
        } else {
            const int kind = KindOfRange(b.index);
            // With the note box checked, slot 2 has its low and high key fields enabled but the
            // outside box disabled; unchecked, all three are disabled.
            if (kind >= 0) on = included[kind] && !(target && b.field == CEventFilterCriteria::kOutside);
            else if (b.index != kRangeChannel) on = !target;  // beat and tick
        }
        ::EnableWindow(control, on);
    }
    if (HWND none = ::GetDlgItem(m_hWnd, kNoKinds)) ::EnableWindow(none, !target);
}

BOOL CEvtFiltPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && m_slot) {
        // A kind box click stores the whole page into the slot at once, without waiting for OK.
        if (IsChannelKindBox(id)) {
            // The exchange writes the record and sets the controls' states.
            UpdateData(TRUE);
            Enable();
            return TRUE;
        }
        if (id == kNoKinds || id == kReset) {
            if (id == kNoKinds && m_number == 2) return TRUE;
            const CMeterMap* meters = m_project ? m_project->GetMeterMap() : nullptr;
            // The mode is 0 for no kinds, -1 for a reset of slot 2 and 1 for a reset of any other
            // slot.
            ResetEventFilterSlots(m_number, id == kNoKinds ? 0 : m_number == 2 ? -1 : 1, meters);
            // Brings the criteria and controls up to date with the slot; otherwise the next store
            // would write the old values back over the reset.
            Show();
            return TRUE;
        }
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

BOOL RunEventFilterSheet(CSeq* project, int slot, UINT stepName, CWnd* parent) {
    CString step, format, title;
    step.LoadString(stepName);
    format.LoadString(kTitleFormat);
    // A format without a placeholder, such as an empty one, gives way to the bare step name.
    if (format.Find(u"%s") >= 0) title.Format(format.GetString(), step.GetString());
    else title = step;
    CEvtFiltPropPage page(project, &GetEventFilterCriteria(), slot);
    CPresetAuditionPropertySheet sheet(title.GetString(), &GetEventFilterOptionsClsid(), parent);
    sheet.AddPage(&page);
    const BOOL ok = sheet.DoModal() == IDOK;
    // The page is a local object, so the sheet lets go of it before either is destroyed.
    sheet.RemovePage(&page);
    return ok;
}

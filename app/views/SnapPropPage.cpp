/*
 * Shows a grid's snap settings in a property page and writes them back after OK. RunSnapSettings
 * copies the grid's values into the page, runs it in a modal sheet and hands the results to the
 * grid if the user confirms. While the page is up, the radio buttons and the unit box drive both
 * which controls are enabled and the stored mode. On OK the data exchange reads the resolution
 * first, and a refused text stops everything after it. Steps are held in ticks at 960 a quarter
 * and absolute steps in 100-nanosecond units, while the user sees the project's own units.
 */
#include "app/views/SnapPropPage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/AppText.h"
#include "app/views/SnapGrid.h"
#include "foundation/TimeConvert.h"
#include "foundation/props/PropHelpers.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

namespace snappage {

namespace {

struct Entry {
    LONG value;
    UINT text;
};
// Each value divides 3,840,000 without remainder, so the steps are exact: 4000 gives 960 ticks,
// one quarter, 12000 gives 320, a third of one, and 48000 gives 80. A new entry should divide
// evenly too, because OnInitDialog finds the current step by exact comparison.
constexpr Entry kTable[kTableSize] = {{1, 16532},     {1000, 16521},  {2000, 16522},  {3000, 16530},
                                      {4000, 16523},  {6000, 16531},  {8000, 16524},  {12000, 16525},
                                      {16000, 16526}, {24000, 16527}, {32000, 16528}, {48000, 16529}};

}  // namespace

// The index is clamped, so any int yields an entry. No value in the table is zero, which TableStep
// relies on when it divides.
LONG TableValue(int index) { return kTable[std::clamp(index, 0, kTableSize - 1)].value; }
UINT TableTextId(int index) { return kTable[std::clamp(index, 0, kTableSize - 1)].text; }

// On refusal *step is left as it was, so the caller can keep its stored value.
BOOL ParseTypedStep(LPCWSTR text, LONG timebase, LONG minimum, LONG* step) {
    int64_t v = 0;
    LPCWSTR end = nullptr;
    // Holding v within 32 bits here also keeps the product v * 960 below far inside 64 bits.
    if (!text || !step || timebase <= 0 || !ReadIntegerEnd(text, &v, &end) || v < 0 || v > INT32_MAX) return FALSE;
    // Digits and nothing after them but blanks: "1e400" or "12.5" is no step.
    while (end && (*end == u' ' || *end == u'\t')) ++end;
    if (!end || *end) return FALSE;
    // With a timebase of 480, a typed 240 becomes 240 * 960 / 480 = 480 ticks. The division
    // truncates: 1 typed at a timebase of 1920 gives 0, which the minimum then raises to 1 unless
    // zero is allowed.
    const int64_t scaled = v * 960 / timebase;
    if (scaled > INT32_MAX) return FALSE;
    *step = std::max<LONG>(LONG(scaled), minimum);
    return TRUE;
}

// The inverse of the scaling in ParseTypedStep: 480 ticks at a timebase of 480 show as 240. The
// 64-bit product keeps a large step from overflowing, and the result truncates as well.
CString TypedStepText(LONG step, LONG timebase) {
    CString s;
    s.Format(u"%d", int(LONGLONG(step) * std::max<LONG>(timebase, 1) / 960));
    return s;
}

}  // namespace snappage

using namespace snappage;

namespace {

// The project's sample rate and time server, for the absolute step's units.
ITimeConvert* Converter(CSeq* project) { return project ? project->GetTimeServer() : nullptr; }

}  // namespace

// Negative bounds stand for the table's ends and larger ones are cut to the last entry, so the
// fill loop in OnInitDialog stays inside the table. The snapTo and project pointers are kept, not
// copied, and must outlive the page.
CSnapPropPage::CSnapPropPage(LONG step, BOOL offerZeroStep, UINT caption, BOOL offerStepMinusOne, int first,
                             int last, BOOL* snapTo, LONG mode, LONGLONG absoluteStep, CSeq* project,
                             BOOL allowZeroCrossing)
    : CGenPropertyPage(kTemplate, caption), m_step(step), m_offerZero(offerZeroStep),
      m_offerMinusOne(offerStepMinusOne), m_first(first < 0 ? 0 : std::min(first, kTableSize - 1)),
      m_last(last < 0 ? kTableSize - 1 : std::min(last, kTableSize - 1)), m_snapTo(snapTo), m_mode(mode),
      m_absoluteStep(absoluteStep), m_project(project), m_allowZeroCrossing(allowZeroCrossing) {
    // These bind the controls to the property members, which is why OnInitDialog sets the
    // properties before calling the base.
    AddProperty(kSecondsField, &seconds);
    AddProperty(kSamplesField, &samples);
    AddProperty(kFramesField, &frames);
    AddProperty(kZeroCrossing, &zeroCrossing);
}

HWND CSnapPropPage::Item(int id) const { return ::GetDlgItem(GetSafeHwnd(), id); }

// Returns FALSE because it sets the focus itself; TRUE would let the dialog manager move the focus
// to its own first control.
BOOL CSnapPropPage::OnInitDialog() {
    // The values the mode shows, before the base shows the bound values.
    const double secs = double(m_absoluteStep) * 1e-7;
    ITimeConvert* conv = Converter(m_project);
    // The index in the unit box: 0 samples, 1 frames, 2 seconds. UpdateEnables, ModeFromControls
    // and DoDataExchange depend on the same order.
    int units = 1;
    m_checked = kMusical;
    switch (m_mode) {
    case SnapSamples: {
        const LONG rate = conv ? conv->GetSampleRate() : 0;
        // Rounds to the nearest sample: 10,000,000 units are one second, or 44100 samples at 44100
        // Hz. Without a time server the rate is 0 and the field shows 0.
        const double n = std::floor(secs * double(rate) + 0.5);
        samples.SetValue(int32_t(std::clamp(n, 0.0, 1000000.0)));
        units = 0;
        m_checked = kAbsolute;
        break;
    }
    case SnapSeconds:
        seconds.SetValue(std::clamp(secs, 0.0, 1000.0));
        units = 2;
        m_checked = kAbsolute;
        break;
    case SnapFrames: {
        CTempoMap* tempo = m_project ? m_project->GetTempoMap() : nullptr;
        // Without a tempo map the field falls back to one frame.
        const LONGLONG n = tempo ? tempo->RefTimeToFrames(m_absoluteStep) : 1;
        frames.SetValue(int32_t(std::clamp<LONGLONG>(n, 0, 10000)));
        units = 1;
        m_checked = kAbsolute;
        break;
    }
    case SnapMarkers: m_checked = kMarkers; break;
    case SnapEvents: m_checked = kEvents; break;
    case SnapClips: m_checked = kClips; break;
    default: break;
    }
    const BOOL result = CGenPropertyPage::OnInitDialog();
    HWND unitsBox = Item(kUnits);
    for (UINT id : {18298u, 18299u, 18300u}) ::SendMessageW(unitsBox, CB_ADDSTRING, 0, LPARAM(LoadAppText(id).GetString()));
    ::SendMessageW(unitsBox, CB_SETCURSEL, WPARAM(units), 0);
    ::CheckRadioButton(GetSafeHwnd(), kMusical, kAbsolute, m_checked);

    // The resolution: the special first entry, then the table's entries.
    HWND box = Item(kResolution);
    int selected = -1, index = 0;
    m_firstIsSpecial = FALSE;
    // There is at most one special entry. If both are offered, the zero step takes it, and
    // ReadResolution applies the same precedence.
    if (m_offerZero || m_offerMinusOne) {
        ::SendMessageW(box, CB_ADDSTRING, 0, LPARAM(LoadAppText(m_offerZero ? 16649 : 16879).GetString()));
        m_firstIsSpecial = TRUE;
        if ((m_offerZero && m_step == 0) || (!m_offerZero && m_step == -1)) selected = 0;
        ++index;
    }
    // The list position and the table index differ: with a special entry and m_first at 3, table
    // entry 3 stands at position 1.
    for (int i = m_first; i <= m_last; ++i, ++index) {
        ::SendMessageW(box, CB_ADDSTRING, 0, LPARAM(LoadAppText(TableTextId(i)).GetString()));
        if (selected < 0 && TableStep(i) == m_step) selected = index;
    }
    // A step that matches no listed entry is shown as typed text in the project's timebase.
    if (selected >= 0)
        ::SendMessageW(box, CB_SETCURSEL, WPARAM(selected), 0);
    else
        ::SetWindowTextW(box, TypedStepText(m_step, m_project ? m_project->GetTimebase() : 960).GetString());

    if (m_snapTo) {
        ::CheckRadioButton(GetSafeHwnd(), kSnapTo, kSnapBy, *m_snapTo ? kSnapTo : kSnapBy);
    } else {
        // The simple layout: the musical resolution alone.
        for (int id : {int(kSnapTo), int(kSnapBy), int(kEvents), int(kMarkers), int(kClips), int(kAbsolute), int(kMusical),
                       int(kUnits), int(kSecondsField), int(kSamplesField), int(kFramesField), int(kModeGroup)}) {
            ::EnableWindow(Item(id), FALSE);
            ::ShowWindow(Item(id), SW_HIDE);
        }
        ::CheckDlgButton(GetSafeHwnd(), kSnapTo, BST_UNCHECKED);
        ::CheckDlgButton(GetSafeHwnd(), kSnapBy, BST_UNCHECKED);
        // The constructor may have been given another mode; with its controls hidden, GetMode must
        // still report the musical one.
        m_mode = SnapMusical;
        m_checked = kMusical;
        ::CheckRadioButton(GetSafeHwnd(), kMusical, kAbsolute, kMusical);
    }
    ::EnableWindow(Item(kZeroCrossing), m_allowZeroCrossing);
    UpdateEnables();
    // A disabled control can't take the focus. In the simple layout the musical button is
    // disabled, so the resolution box gets it.
    HWND focus = ::IsWindowEnabled(Item(m_checked)) ? Item(m_checked) : box;
    ::SetFocus(focus);
    (void)result;
    return FALSE;
}

// Works from the state of the controls rather than m_mode, so it can run before ModeFromControls.
// The simple layout returns at once, since enabling or showing fields here would undo its hiding.
void CSnapPropPage::UpdateEnables() {
    if (!m_snapTo) return;
    HWND page = GetSafeHwnd();
    const BOOL absolute = ::IsDlgButtonChecked(page, kAbsolute) == BST_CHECKED;
    const BOOL musical = ::IsDlgButtonChecked(page, kMusical) == BST_CHECKED;
    const int units = int(::SendMessageW(Item(kUnits), CB_GETCURSEL, 0, 0));
    ::EnableWindow(Item(kUnits), absolute);
    const int fields[3] = {kSamplesField, kFramesField, kSecondsField};
    for (int u = 0; u < 3; ++u) {
        ::EnableWindow(Item(fields[u]), absolute && units == u);
        ::ShowWindow(Item(fields[u]), units == u ? SW_SHOWNA : SW_HIDE);
    }
    ::EnableWindow(Item(kResolution), musical);
    const BOOL either = musical || absolute;
    ::EnableWindow(Item(kSnapTo), either);
    ::EnableWindow(Item(kSnapBy), either);
    // Markers, events and clips can only be snapped to.
    if (!either) ::CheckRadioButton(page, kSnapTo, kSnapBy, kSnapTo);
}

// Derives m_mode from m_checked and the unit box. An absolute choice with no unit selected leaves
// the mode unchanged.
void CSnapPropPage::ModeFromControls() {
    static constexpr LONG kUnitModes[3] = {SnapSamples, SnapFrames, SnapSeconds};
    const int units = int(::SendMessageW(Item(kUnits), CB_GETCURSEL, 0, 0));
    switch (m_checked) {
    case kMusical: m_mode = SnapMusical; break;
    case kEvents: m_mode = SnapEvents; break;
    case kMarkers: m_mode = SnapMarkers; break;
    case kClips: m_mode = SnapClips; break;
    case kAbsolute:
        if (units >= 0 && units < 3) m_mode = kUnitModes[units];
        break;
    default: break;
    }
}

BOOL CSnapPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    // The range test needs the five mode buttons to keep consecutive ids. m_checked must be set
    // before ModeFromControls, which reads it.
    if (code == BN_CLICKED && id >= kMusical && id <= kAbsolute) {
        m_checked = id;
        UpdateEnables();
        ::SetFocus(Item(id));
        ModeFromControls();
    } else if (code == CBN_SELCHANGE && id == kUnits) {
        UpdateEnables();
        ModeFromControls();
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

// Tries three readings in turn: the special first entry, a table name, then a typed number.
BOOL CSnapPropPage::ReadResolution() {
    HWND box = Item(kResolution);
    const int sel = int(::SendMessageW(box, CB_GETCURSEL, 0, 0));
    if (m_firstIsSpecial && sel == 0) {
        m_step = m_offerMinusOne && !m_offerZero ? -1 : 0;
        return TRUE;
    }
    WCHAR text[81] = {};
    ::GetWindowTextW(box, text, 81);
    // The search covers the whole table, so a typed name outside the offered range is accepted
    // too. Empty strings are skipped; otherwise a blank box would match an entry whose text failed
    // to load.
    for (int i = 0; i < kTableSize; ++i) {
        const CString entry = LoadAppText(TableTextId(i));
        if (!entry.IsEmpty() && entry.CompareNoCase(text) == 0) {
            m_step = TableStep(i);
            return TRUE;
        }
    }
    LONG typed = 0;
    if (!ParseTypedStep(text, m_project ? m_project->GetTimebase() : 960, m_offerZero ? 0 : 1, &typed)) {
        // Refused: the stored step is shown again and the page stays.
        ::SetWindowTextW(box, TypedStepText(m_step, m_project ? m_project->GetTimebase() : 960).GetString());
        return FALSE;
    }
    m_step = typed;
    return TRUE;
}

void CSnapPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    // The base has already moved the fields into the properties at this point, so the conversions
    // below read the new values.
    if (!pDX->m_bSaveAndValidate || pDX->m_bFail) return;
    // Checked before anything else is stored: on refusal the absolute step, the owner's flag and
    // the mode keep their values.
    if (!ReadResolution()) {
        pDX->Fail();
        return;
    }
    ITimeConvert* conv = Converter(m_project);
    const int units = int(::SendMessageW(Item(kUnits), CB_GETCURSEL, 0, 0));
    if (units == 0) {
        const LONG rate = conv ? conv->GetSampleRate() : 0;
        // 22050 samples at 44100 Hz are 0.5 seconds, or 5,000,000 units. With no known rate the
        // earlier step stays.
        if (rate > 0) m_absoluteStep = SecondsToRefTime(double(samples.GetValue()) / double(rate));
    } else if (units == 1) {
        CTempoMap* tempo = m_project ? m_project->GetTempoMap() : nullptr;
        if (tempo) m_absoluteStep = tempo->FramesToRefTime(frames.GetValue());
    } else if (units == 2) {
        m_absoluteStep = SecondsToRefTime(seconds.GetValue());
    }
    if (m_snapTo) *m_snapTo = ::IsDlgButtonChecked(GetSafeHwnd(), kSnapTo) == BST_CHECKED ? TRUE : FALSE;
    ModeFromControls();
}

// The page writes the local snapTo through its pointer during OK; the grid gets it only at the
// end. Cancelling returns before any setter runs, so the grid is untouched.
BOOL RunSnapSettings(CSnapGrid* grid, CSeq* project, UINT caption) {
    if (!grid) return FALSE;
    BOOL snapTo = grid->IsSnapTo();
    CSnapPropPage page(grid->IsSnapEnabled() ? grid->GetSnapStep() : 1, grid->OffersZeroStep(), caption,
                       grid->OffersStepMinusOne(), -1, -1, &snapTo, grid->GetSnapMode(), grid->GetAbsoluteStep(),
                       project, TRUE);
    page.zeroCrossing.SetValue(grid->IsZeroCrossingSnap());
    CGenPropertySheet sheet(nullptr);
    sheet.AddPage(&page);
    if (sheet.DoModal() != IDOK) return FALSE;
    const LONG step = page.GetStep();
    // Steps 0 and -1 count as a choice only if the grid offers them; otherwise they would leave
    // snapping off.
    const BOOL offered = (grid->OffersZeroStep() && step == 0) || (grid->OffersStepMinusOne() && step == -1);
    // A page opened on a grid switched off shows step 1: left so, the grid keeps its own step for
    // the Snap switch and stays off.
    const BOOL on = step > 1 || offered;
    if (on) grid->SetSnapStep(step);
    grid->SetSnapMode(page.GetMode());
    grid->SetAbsoluteStep(page.GetAbsoluteStep());
    grid->SetZeroCrossingSnap(page.zeroCrossing.GetValue());
    grid->SetSnapTo(snapTo);
    grid->EnableSnap(on);
    return TRUE;
}

/*
 * Drives two option pages over one caller-owned record, keeping enabled just the controls that the
 * chosen method and the randomize switch call for. Most fields travel through the property
 * bindings, but the curve combo is carried by hand in OnInitDialog and DoDataExchange. Clicks
 * arrive in OnCommand, which stores the choices that the enabling code reads and then recomputes
 * the control states. A change of method goes through Restate, which collects the end states
 * before it touches a window.
 */
#include "app/views/tempo/TempoChangePages.h"

#include "app/AppText.h"
#include "foundation/PropBindingTable.h"
#include "foundation/props/Property.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/Controls.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

// Binds the record's properties to control ids; without a record nothing is bound. A group of
// radio buttons is bound once, under its first button: kMethodRamp, kScaleByStart and
// kRandomByPercent. The curve is absent from the table because it is exchanged by hand.
CTempoChangeDlg::CTempoChangeDlg(UINT templateId, CCmdTempoChangeProps* props, BOOL advanced)
    : CGenPropertyPage(templateId), m_props(props), m_advanced(advanced) {
    if (!props) return;
    CCmdTempoChangeProps& p = *props;
    // The fit, scale and offset fields are on the advanced page only.
    const struct {
        int id;
        CProperty* property;
        BOOL advancedOnly;
    } bindings[] = {
        {kBeginTempo, &p.beginTempo, FALSE},    {kEndTempo, &p.endTempo, FALSE},
        {kStepTempo, &p.stepTempo, FALSE},      {kStepCount, &p.stepCount, FALSE},
        {kKeepBegin, &p.keepBegin, FALSE},      {kKeepEnd, &p.keepEnd, FALSE},
        {kConstantTempo, &p.constantTempo, FALSE}, {kFitStart, &p.fitStart, TRUE},
        {kFitEnd, &p.fitEnd, TRUE},             {kScaleByStart, &p.scaleMethod, TRUE},
        {kScale, &p.scale, TRUE},               {kOffset, &p.offset, TRUE},
        {kRandomPercent, &p.randomPercent, FALSE}, {kRandomAmount, &p.randomAmount, FALSE},
        {kRandomBias, &p.randomBias, FALSE},    {kRandomize, &p.randomize, FALSE},
        {kRandomByPercent, &p.randomizeMethod, FALSE}, {-1, &p.keepMarkers, FALSE},
        {kKeepClips, &p.keepClips, FALSE},      {kMethodRamp, &p.method, FALSE},
    };
    for (const auto& b : bindings)
        if (advanced || !b.advancedOnly) AddProperty(b.id, b.property);
}

// Sets a control's state at once, or only notes it while Restate has a list open. A later request
// for the same id overwrites the earlier one, so kScale switched off and then on leaves a single
// entry, on.
void CTempoChangeDlg::Enable(int id, BOOL on) const {
    if (m_pending) {
        for (auto& [pendingId, state] : *m_pending)
            if (pendingId == id) {
                state = on;
                return;
            }
        m_pending->emplace_back(id, on);
        return;
    }
    if (HWND item = ::GetDlgItem(GetSafeHwnd(), id)) ::EnableWindow(item, on);
}

// The list is a local that m_pending only borrows. The pointer must be null again before the final
// loop, or Enable would write back into the list instead of reaching the windows, and it would
// dangle after the return.
void CTempoChangeDlg::Restate(LONG method) const {
    std::vector<std::pair<int, BOOL>> states;
    m_pending = &states;
    AllMethodsOff();
    ApplyMethod(method);
    m_pending = nullptr;
    for (const auto& [id, on] : states) Enable(id, on);
}

// Gives -1 (CB_ERR) when nothing is selected. ApplyMethod then treats the curve as not the first,
// and DoDataExchange leaves the stored curve alone.
LONG CTempoChangeDlg::CurveSelection() const {
    return LONG(::SendMessageW(::GetDlgItem(GetSafeHwnd(), kCurve), CB_GETCURSEL, 0, 0));
}

// The randomize controls are left out, since they follow their own switch in ApplyRandomize and
// not the method.
void CTempoChangeDlg::AllMethodsOff() const {
    for (int id : {kBeginTempo, kEndTempo, kKeepBegin, kKeepEnd, kStepTempo, kStepCount, kCurve, kConstantTempo})
        Enable(id, FALSE);
    if (m_advanced)
        for (int id : {kScaleByStart, kScaleByEnd, kFitStart, kFitEnd, kScale, kOffset}) Enable(id, FALSE);
}

// Switches on what the method needs but does not switch off the other methods' controls, so a
// change of method must go through Restate. Calling it directly is enough for a change within the
// ramp, whose dependent fields are set both ways here.
void CTempoChangeDlg::ApplyMethod(LONG method) const {
    switch (method) {
    case CCmdTempoChangeProps::kMethodRamp: {
        for (int id : {kKeepBegin, kKeepEnd, kCurve}) Enable(id, TRUE);
        // A kept begin or end tempo is not typed in, so its field is off while its keep box is
        // checked.
        Enable(kBeginTempo, !(m_props && m_props->keepBegin.GetValue()));
        Enable(kEndTempo, !(m_props && m_props->keepEnd.GetValue()));
        // Read from the combo and not from the record, because a new selection is not stored until
        // the next save. The step fields apply to curve 0 alone.
        const BOOL firstCurve = CurveSelection() == 0;
        Enable(kStepCount, firstCurve);
        Enable(kStepTempo, firstCurve);
        break;
    }
    case CCmdTempoChangeProps::kMethodConstant: Enable(kConstantTempo, TRUE); break;
    case CCmdTempoChangeProps::kMethodFit:
        if (!m_advanced) break;
        Enable(kScaleByStart, TRUE);
        Enable(kScaleByEnd, TRUE);
        // Only one of the two fit times is enabled, and the other is not switched off here. Scale
        // method 1 gives kFitEnd; 0, or no record, gives kFitStart.
        Enable(m_props && m_props->scaleMethod.GetValue() == 1 ? kFitEnd : kFitStart, TRUE);
        break;
    case CCmdTempoChangeProps::kMethodScale: Enable(kScale, m_advanced); break;
    case CCmdTempoChangeProps::kMethodOffset: Enable(kOffset, m_advanced); break;
    default: break;
    }
}

// The percent and amount fields exclude each other. With the record's defaults the method is 1, so
// checking randomize enables the amount field and leaves the percent field off.
void CTempoChangeDlg::ApplyRandomize() const {
    const BOOL on = m_props && m_props->randomize.GetValue();
    const LONG how = m_props ? LONG(m_props->randomizeMethod.GetValue()) : 0;
    Enable(kRandomByPercent, on);
    Enable(kRandomByAmount, on);
    Enable(kRandomPercent, on && how == 0);
    Enable(kRandomAmount, on && how == 1);
    Enable(kRandomBias, on);
}

BOOL CTempoChangeDlg::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    const HWND combo = ::GetDlgItem(GetSafeHwnd(), kCurve);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // The order of the texts matters: the item's index, 0 or 1, is the value stored as the curve.
    for (UINT id : kCurveTexts) ::SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(LoadAppText(id).GetString()));
    ::SendMessageW(combo, CB_SETCURSEL, m_props ? WPARAM(m_props->curve.GetValue()) : 0, 0);
    // Must come after the combo has its selection, which the ramp case reads to set the step
    // fields.
    Restate(m_props ? LONG(m_props->method.GetValue()) : 0);
    ApplyRandomize();
    return TRUE;
}

void CTempoChangeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (!m_props || !GetSafeHwnd()) return;
    if (pDX->m_bSaveAndValidate) {
        if (pDX->m_bFail) {
            // A refused text gives way to the stored value, so what is shown is what holds.
            CProperty* refused = nullptr;
            const int id = pDX->m_hWndLastControl ? ::GetDlgCtrlID(pDX->m_hWndLastControl) : 0;
            // Only a control with a bound property can be restored; id 0 stands for no last
            // control.
            if (id > 0 && m_bindings->Lookup(id, &refused) && refused) {
                CString text;
                refused->Format(text);
                ::SetWindowTextW(pDX->m_hWndLastControl, text.GetString());
                ::SendMessageW(pDX->m_hWndLastControl, EM_SETSEL, 0, -1);
            }
            return;
        }
        const LONG selection = CurveSelection();
        // With no selection the stored curve stays as it was, as -1 lies outside its range of 0 to
        // 1.
        if (selection >= 0) m_props->curve.SetValue(selection);
        return;
    }
    ::SendMessageW(::GetDlgItem(GetSafeHwnd(), kCurve), CB_SETCURSEL, WPARAM(m_props->curve.GetValue()), 0);
    Restate(LONG(m_props->method.GetValue()));
    ApplyRandomize();
}

BOOL CTempoChangeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    const auto checked = [this](int box) {
        return ::SendMessageW(::GetDlgItem(GetSafeHwnd(), box), BM_GETCHECK, 0, 0) == BST_CHECKED;
    };
    // Maps a button to its method, or to -1 for other controls. On the basic page the last three
    // methods also give -1, so they cannot be chosen there.
    const auto method = [this](int button) -> LONG {
        switch (button) {
        case kMethodRamp: return CCmdTempoChangeProps::kMethodRamp;
        case kMethodConstant: return CCmdTempoChangeProps::kMethodConstant;
        case kMethodFit: return m_advanced ? CCmdTempoChangeProps::kMethodFit : -1;
        case kMethodScale: return m_advanced ? CCmdTempoChangeProps::kMethodScale : -1;
        case kMethodOffset: return m_advanced ? CCmdTempoChangeProps::kMethodOffset : -1;
        default: return -1;
        }
    };
    if (code == BN_CLICKED && method(id) >= 0) {
        // Only the control states change here; the method property itself is not written. This
        // works without a record too, unlike the branches below.
        Restate(method(id));
        return TRUE;
    }
    if (!m_props) return CGenPropertyPage::OnCommand(wParam, lParam);
    CCmdTempoChangeProps& p = *m_props;
    // The box is stored first because ApplyMethod reads keepBegin and keepEnd from the record.
    if (code == BN_CLICKED && (id == kKeepBegin || id == kKeepEnd)) {
        (id == kKeepBegin ? p.keepBegin : p.keepEnd).SetValue(checked(id));
        ApplyMethod(CCmdTempoChangeProps::kMethodRamp);
        return TRUE;
    }
    if (code == CBN_SELCHANGE && id == kCurve) {
        ApplyMethod(CCmdTempoChangeProps::kMethodRamp);
        return TRUE;
    }
    if (code == BN_CLICKED && id == kRandomize) {
        p.randomize.SetValue(checked(id));
        ApplyRandomize();
        return TRUE;
    }
    if (code == BN_CLICKED && (id == kRandomByPercent || id == kRandomByAmount)) {
        p.randomizeMethod.SetValue(id == kRandomByPercent ? CCmdTempoChangeProps::kRandomizeByPercent
                                                          : CCmdTempoChangeProps::kRandomizeByAmount);
        ApplyRandomize();
        return TRUE;
    }
    // Restate is needed here and not ApplyMethod alone: going from start to end must also switch
    // kFitStart off.
    if (m_advanced && code == BN_CLICKED && (id == kScaleByStart || id == kScaleByEnd)) {
        p.scaleMethod.SetValue(id == kScaleByStart ? CCmdTempoChangeProps::kScaleByStart
                                                   : CCmdTempoChangeProps::kScaleByEnd);
        Restate(CCmdTempoChangeProps::kMethodFit);
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

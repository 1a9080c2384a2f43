/*
 * Shows the pan parameters of one output of one strip as a round display with sliders, and edits
 * them through bindings to the project's automation. The base window owns the bindings, routes
 * mouse and keys to the controls and brackets edits with punch-in and punch-out; the derived
 * window makes the controls, lays them out and picks the target. To move to another output the old
 * bindings are dropped first, then the target is set, then Rebind connects again, since Rebind
 * leaves existing bindings alone. Controls are made at the first show message, so several methods
 * return early until then. Project notices enter through OnProjectNotify, which rebinds or
 * retargets before the base class redraws.
 */
#include "app/views/console/PopupPannerWnd.h"

#include <algorithm>
#include <cmath>

#include "app/AppText.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerValueText.h"
#include "app/views/strips/TVInPlaceEdit.h"
#include "app/views/strips/controls/ParamMenu.h"
#include "app/views/strips/controls/SurroundParamMenu.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "audio/graph/topology/TopologyManager.h"
#include "foundation/ColorUtil.h"
#include "foundation/props/PropHelpers.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "ui/controls/NWBitmapSurroundCtrl.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWEdit.h"
#include "ui/controls/NWGradient.h"
#include "ui/framework/bars/ColorMenu.h"

namespace {

// One pan parameter has two type ids, one for a strip's main output and one for its sends.
struct ParamTypes {
    PannerParam param;
    GUID main, send;
};
// Searched both ways: by parameter in PannerParamType and by id in PannerParamOfType. An id may
// therefore appear only once, or the reverse search would stop at the wrong parameter.
const ParamTypes kParams[] = {
    {PannerParam::Angle,
     {0x825E90C9, 0x9F03, 0x4873, {0x85, 0xBF, 0x94, 0xAB, 0xCD, 0x6D, 0x06, 0xD2}},
     {0x638B2CDA, 0x96FB, 0x412B, {0x81, 0xE0, 0xCB, 0x98, 0x98, 0xB6, 0xAE, 0xBC}}},
    {PannerParam::Percent,
     {0x3397148B, 0x64E8, 0x4F21, {0x83, 0x5E, 0xD1, 0xBC, 0x42, 0x8B, 0x65, 0x4E}},
     {0x50EF9480, 0xCDBF, 0x4F40, {0xB2, 0x11, 0x9B, 0x22, 0x93, 0x8D, 0x6A, 0xDA}}},
    {PannerParam::Width,
     {0x0FCDC3B1, 0x07F6, 0x4820, {0xBA, 0x83, 0xAF, 0xF8, 0x3E, 0xDC, 0xFC, 0x88}},
     {0x33381FE0, 0x87FB, 0x4F44, {0x9C, 0x17, 0x3A, 0x60, 0x4E, 0x6E, 0x2A, 0x53}}},
    {PannerParam::LfeMode,
     {0x0564EB7F, 0xC8BE, 0x43C9, {0x87, 0x21, 0x6B, 0xEB, 0xD8, 0xCF, 0x62, 0x1E}},
     {0x54F3B435, 0xDDE1, 0x40A7, {0xA2, 0x60, 0xCB, 0x91, 0xF1, 0xDE, 0xC5, 0x6F}}},
    {PannerParam::FrontRear,
     {0xCFA692BD, 0x659F, 0x48D1, {0x8A, 0x4C, 0x71, 0x6B, 0x0B, 0x1E, 0x6A, 0x9B}},
     {0xB49E23AE, 0x221F, 0x4531, {0x9A, 0x15, 0xDD, 0x63, 0x62, 0x11, 0xDF, 0x28}}},
    {PannerParam::LfeLevel,
     {0xF3F0D3B7, 0xF075, 0x4FFB, {0x8F, 0xB1, 0x18, 0xAE, 0x38, 0xE5, 0x3C, 0x0D}},
     {0x897B6960, 0x9F58, 0x46B0, {0xA7, 0x5E, 0xC5, 0x3E, 0xF4, 0x43, 0x9D, 0x0F}}},
};

// {B7BDD963-001C-11D4-8544-009027DC745A}, {6A46CFAF-F9B0-47DC-9D8F-21D51BD86227}
const GUID kPannerTrackContainer = {0xB7BDD963, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
const GUID kPannerBusContainer = {0x6A46CFAF, 0xF9B0, 0x47DC, {0x9D, 0x8F, 0x21, 0xD5, 0x1B, 0xD8, 0x62, 0x27}};
// {B7BDD966-001C-11D4-8544-009027DC745A}
const GUID kPannerCategory = {0xB7BDD966, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

constexpr UINT kTargetBitmap = 1056, kDisplayFace = 2316, kSliderBitmap = 1030, kSwitchOff = 2324, kSwitchOn = 2332;
// The circle leaves the display's height room for a speaker's picture above and below it (15 out,
// 12 either way).
constexpr int kDisplaySize = 172;
constexpr UINT kAngleName = 18475, kPercentName = 18476, kFrontRearName = 18636, kWidthName = 18592,
               kLfeLevelName = 18478, kDisplayName = 18487, kNoTargetText = 17800, kLfeOnText = 18491,
               kLfeOffText = 18490, kControlMenu = 8222, kSetNeutral = 40075;
// Hint numbers as they arrive from the document's update calls. They must agree with what the
// senders pass, since OnProjectNotify ignores or merely forwards a number it does not know.
constexpr LONG kHintTrack = 6, kHintBusState = 7, kHintRouting = 9, kHintBusesMade = 21, kHintRerouted = 22,
               kHintCurrentTrack = 23, kHintColours = 26, kHintNow = 14, kHintTopology = 30, kHintStrip = 39;

// Written as a negated comparison so that NaN, which fails every comparison, becomes 0 rather than
// slipping through. 1.7 becomes 1.
double Unit(double v) { return !(v >= 0.0) ? 0.0 : v > 1.0 ? 1.0 : v; }

// Uses the built-in English text when the string resource is missing or empty, so a control is not
// left without a name.
CString Text(UINT id, const char16_t* fallback) {
    CString t = LoadAppText(id);
    return t.IsEmpty() ? CString(fallback) : t;
}

CTopologyManager* PannerTopology(CFenwirthDoc* doc) { return CPopupPannerTargets::TopologyOf(doc); }

// Blanks go first and percent signs second, so "50% " reads as 50. Infinite and NaN results are
// refused, and *out is written only on success.
BOOL ReadNumber(LPCWSTR text, double* out) {
    CString t(text);
    t.Trim();
    t.TrimRight(u'%');
    double v = 0.0;
    if (!ReadDouble(t.GetString(), &v) || !std::isfinite(v)) return FALSE;
    *out = v;
    return TRUE;
}

// The preset's name as the format lists show it.
CString FormatName(CSurroundConfig& config) {
    // A failed lookup or a negative preset id gives an empty name, which the format line then
    // shows as blank.
    LONG preset = -1;
    CString name;
    if (FAILED(config.GetPresetId(&preset)) || preset < 0) return name;
    SurroundConfigHolder holder;
    SurroundConfigHolderInit(&holder, DWORD(preset));
    if (FAILED(holder.GetName(&name))) name.Empty();
    return name;
}

}  // namespace

const GUID& PannerParamType(PannerParam p, BOOL send) {
    for (const ParamTypes& t : kParams)
        if (t.param == p) return send ? t.send : t.main;
    return kParams[0].main;
}

// Stream -1, the main output, becomes parameter number 0xFFFFFFFF, and a send keeps its own
// number. The result stores the address of type, so that GUID must outlive it; ids returned by
// PannerParamType do, as they live in the static table.
MixerBindingArgs PannerBindingArgs(BOOL track, LONG strip, const GUID& type, BOOL twoState, LONG stream,
                                   double neutral) {
    MixerBindingArgs args;
    args.container = track ? &kPannerTrackContainer : &kPannerBusContainer;
    args.containerNumber = strip;
    args.parameterType = &type;
    args.parameterNumber = stream < 0 ? 0xFFFFFFFFu : DWORD(stream);
    args.neutral = neutral;
    args.initial = neutral;
    args.switchConnection = twoState;
    args.twoState = twoState;
    args.category = &kPannerCategory;
    return args;
}

// Matches main and send ids alike, so the caller learns the parameter but not which kind of output
// it belongs to. Out may be null when only the yes or no matters.
BOOL PannerParamOfType(const GUID& type, PannerParam* out) {
    for (const ParamTypes& t : kParams)
        if (t.main == type || t.send == type) {
            if (out) *out = t.param;
            return TRUE;
        }
    return FALSE;
}

// Turns text in display units into the control's value, the reverse of PannerValueText. FALSE
// means the text was unreadable or out of range, and the caller should then ignore *v.
BOOL PannerParseTyped(PannerParam p, LPCWSTR text, double* v) {
    if (!text || !v) return FALSE;
    double x = 0.0;
    switch (p) {
    // The scale runs backwards, from 180 degrees at 0 to -180 at 1: typing 90 gives (180 - 90) /
    // 360 = 0.25, and 0 gives 0.5.
    case PannerParam::Angle:
        if (!ReadNumber(text, &x) || x < -180.0 || x > 180.0) return FALSE;
        *v = (180.0 - x) / 360.0;
        return TRUE;
    // 75 gives 0.75, while 62.5 is refused. OnControlActivate therefore offers a whole number to
    // start from.
    case PannerParam::Percent:
        // Whole percent only.
        if (!ReadNumber(text, &x) || x < 0.0 || x > 100.0 || x != std::trunc(x)) return FALSE;
        *v = x * 0.01;
        return TRUE;
    case PannerParam::Width:
        if (!ReadNumber(text, &x) || x < 0.0 || x > 360.0) return FALSE;
        *v = x / 360.0;
        return TRUE;
    // Maps -100..100 onto 0..1 with the middle at 0.5, so 50 gives 50 * 0.005 + 0.5 = 0.75.
    case PannerParam::FrontRear:
        if (!ReadNumber(text, &x) || x < -100.0 || x > 100.0) return FALSE;
        *v = x * 0.005 + 0.5;
        return TRUE;
    case PannerParam::LfeLevel: {
        // The typed level is limited to -75.1 .. +6 dB, "-INF" meaning silence.
        CString t(text);
        t.Trim();
        // "-INF" skips the numeric check, which it could not pass. The conversion from decibels is
        // left to the mixer's parser, so that this field shares its scale.
        if (t.CompareNoCase(u"-INF") != 0 && (!ReadNumber(text, &x) || x < -75.1 || x > 6.0)) return FALSE;
        return MixerParseValueText(mixerparam::kSurroundLevel, text, v);
    }
    // The mode is a switch and has no typed form.
    case PannerParam::LfeMode: return FALSE;
    }
    return FALSE;
}

// Limits the value to 0..1 and then undoes the scaling of PannerParseTyped: 0.25 shows as 90.0 for
// an angle, and 0.75 as 50.0 for front/rear.
CString PannerValueText(PannerParam p, double v) {
    v = Unit(v);
    CString t;
    switch (p) {
    case PannerParam::Angle: t.Format(u"%.1f", (0.5 - v) * 360.0); break;
    case PannerParam::Percent: t.Format(u"%.1f", v * 100.0); break;
    case PannerParam::Width: t.Format(u"%.1f", v * 360.0); break;
    case PannerParam::FrontRear: t.Format(u"%.1f", (v - 0.5) * 200.0); break;
    case PannerParam::LfeLevel: t = MixerValueText(mixerparam::kSurroundLevel, 0, FALSE, v); break;
    case PannerParam::LfeMode: t = v >= 0.5 ? Text(kLfeOnText, u"LFE Only") : Text(kLfeOffText, u"Normal"); break;
    }
    return t;
}

// ---- The base window ----

BEGIN_MESSAGE_MAP(CPopupPannerBaseWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_SHOWWINDOW()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_RBUTTONUP()
    ON_WM_CAPTURECHANGED()
    ON_WM_MEASUREITEM()
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

CPopupPannerBaseWnd::CPopupPannerBaseWnd(CWnd* view, CFenwirthDoc* doc, LONG strip)
    : m_pView(view), m_pDoc(doc), m_targets(doc) {
    // Starts on the main output. If that one cannot be panned, the first Rebind replaces it with
    // the strip's first pannable output.
    m_targets.Set(PannerTarget{strip, -1});
    KeepDrawnCells(true);
}

// A connection held out of its gang belongs to one of the bindings, so it is put back before they
// are destroyed.
CPopupPannerBaseWnd::~CPopupPannerBaseWnd() {
    ResumeDragGang();
    m_bindings.clear();
}

// Ignored before the controls exist and when nothing changes. The disconnect is essential: Rebind
// connects only when nothing is bound, so bindings left in place would go on driving the former
// output.
void CPopupPannerBaseWnd::SetTarget(const PannerTarget& target) {
    if (!m_bControlsCreated || target == GetTarget()) return;
    ConnectParameters(FALSE, -1);
    // The send index follows the stream, so the hints test the output that is bound.
    m_targets.Set(target);
    Rebind();
}

CMixerControlBinding* CPopupPannerBaseWnd::FindBinding(CNWControl* control) const {
    const auto it = m_bindings.find(control);
    return it == m_bindings.end() ? nullptr : it->second.get();
}

// Binds to the strip of the current target, so m_targets must be set before this is called. The
// caller passes the stream separately, and it must match that target.
HRESULT CPopupPannerBaseWnd::BindControl(CNWControl* control, double neutral, const GUID& type, BOOL twoState,
                                         LONG stream) {
    if (!control) return E_POINTER;
    const LONG strip = GetTarget().strip;
    CTopologyManager* t = PannerTopology(m_pDoc);
    IAudioProcessor* node = nullptr;
    if (!t) return E_UNEXPECTED;
    HRESULT hr = t->GetNode(strip, &node);
    if (FAILED(hr)) return hr;
    const MixerBindingArgs args = PannerBindingArgs(m_targets.IsTrack(strip), strip, type, twoState, stream, neutral);
    // Assigning to the slot destroys any earlier binding of the control. The entry stays in the
    // map even if Connect fails, so that UnbindControl can still remove it.
    auto& slot = m_bindings[control];
    slot = std::make_unique<CMixerControlBinding>(control);
    control->SetDefaultValue(neutral);
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    IUnknown* automation = seq ? seq->GetAudioDocumentInterface() : nullptr;
    hr = slot->Connect(automation, args);
    // The reference obtained above is given back once Connect has returned, whether it succeeded
    // or not.
    if (automation) automation->Release();
    return hr;
}

HRESULT CPopupPannerBaseWnd::UnbindControl(CNWControl* control) {
    const auto it = m_bindings.find(control);
    if (it == m_bindings.end()) return E_INVALIDARG;
    // If this is the connection that a Ctrl drag took out of its gang, it has to rejoin while it
    // still exists; erasing the binding first would leave the gang code with a dead pointer.
    if (it->second->GetConnection() && it->second->GetConnection() == GetSuspendedGangConnection()) ResumeDragGang();
    m_bindings.erase(it);
    return S_OK;
}

// Registers the control in m_listed as well, the group that is shown, hidden and enabled as one.
// The target box and the message go through AddControl directly and so stay out of that group.
void CPopupPannerBaseWnd::AddPannerControl(CNWControl* control, BOOL tabStop) {
    m_listed.push_back(control);
    AddControl(control, tabStop, FALSE);
}

void CPopupPannerBaseWnd::OnProjectNotify(LONG hint, LONG) {
    switch (hint) {
    case 5:
    case 8:
    case 10:
    case 11: RefreshAll(); break;
    case kHintTrack:
    case kHintRouting:
    case kHintRerouted:
    case kHintCurrentTrack:
    case kHintStrip:
        RecalcLayout();
        RefreshAll();
        break;
    case kHintNow:
        // Bindings are brought up to date before the refresh, so that the repaint does not show
        // the values from before the notice.
        for (auto& [control, binding] : m_bindings) binding->Resync();
        RefreshAll();
        break;
    case kHintTopology:
        RecalcLayout();
        Invalidate();
        break;
    default: break;
    }
}

// A control without a binding, such as the LFE switch, sends nothing from here.
void CPopupPannerBaseWnd::OnControlValueChanged(CNWControl* control) {
    if (CMixerControlBinding* b = FindBinding(control)) b->SendValue(control->GetValue());
}

void CPopupPannerBaseWnd::OnControlBeginEdit(CNWControl* control) {
    CMixerControlBinding* b = FindBinding(control);
    if (!b) return;
    // Kept so that OnControlEndEdit can tell a real change from a mere press. There is one slot
    // for the whole window, which fits one edit at a time.
    m_valueAtBegin = control->GetValue();
    if (!b->IsTwoState()) b->PunchIn();
}

void CPopupPannerBaseWnd::OnControlEndEdit(CNWControl* control) {
    CMixerControlBinding* b = FindBinding(control);
    if (!b) return;
    if (!b->IsTwoState()) b->PunchOut();
    // A press that moved nothing leaves the project as it was.
    if (m_pDoc && control->GetValue() != m_valueAtBegin) m_pDoc->SetModifiedFlag(TRUE);
}

int CPopupPannerBaseWnd::OnCreate(LPCREATESTRUCT lpcs) {
    if (CWnd::OnCreate(lpcs) == -1) return -1;
    GetToolTip();
    return 0;
}

// Capture and gang are given up while the window still exists, so a window destroyed in the middle
// of a drag does not leave a parameter outside its gang.
void CPopupPannerBaseWnd::OnDestroy() {
    ReleaseOwnCapture();
    ResumeDragGang();
    CWnd::OnDestroy();
}

void CPopupPannerBaseWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    RecalcLayout();
}

void CPopupPannerBaseWnd::OnShowWindow(BOOL show, UINT status) {
    CWnd::OnShowWindow(show, status);
    if (!m_bControlsCreated) {
        // Set before CreateControls runs, because code called from there checks this flag, and
        // because a further show message must not make a second set of controls.
        m_bControlsCreated = TRUE;
        CreateControls();
    }
    if (show) {
        RecalcLayout();
        RefreshAll();
    }
}

void CPopupPannerBaseWnd::OnPaint() {
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    CDC mem;
    CBitmap bitmap;
    // If the off-screen bitmap cannot be made, for instance for an empty client area or for want
    // of memory, the window paints straight to the screen: it may flicker but still shows.
    if (!mem.CreateCompatibleDC(&dc) || !bitmap.CreateCompatibleBitmap(&dc, client.right, client.bottom)) {
        dc.FillSolidRect(&client, MixerScreenColor(142));
        Paint(&dc);
        return;
    }
    CBitmap* old = mem.SelectObject(&bitmap);
    mem.FillSolidRect(&client, MixerScreenColor(142));
    if (CFont* font = CNWControl::NormalFont()) mem.SelectObject(font);
    Paint(&mem);
    dc.BitBlt(0, 0, client.right, client.bottom, &mem, 0, 0, SRCCOPY);
    // The bitmap must be out of the memory DC before it is destroyed. It is declared after the DC
    // and so goes first when the function ends.
    mem.SelectObject(old);
    PublishDrawnCells(m_hWnd);
}

void CPopupPannerBaseWnd::OnLButtonDown(UINT flags, CPoint point) {
    POINT pt = point;
    // Taken before the hit test, so even a press on empty ground holds the mouse until OnLButtonUp
    // releases it.
    SetCapture();
    CNWControl* hit = HitTest(&pt);
    if (!hit) return;
    if (::GetFocus() != GetSafeHwnd()) SetFocus();
    SetFocusControl(hit, FALSE);
    // Recorded before the control sees the press, so that if the press itself costs the window its
    // capture, OnCaptureChanged knows which control to end.
    m_captured = hit;
    // Ctrl drags the one parameter without its gang; it rejoins on the release.
    ResumeDragGang();
    if (CMixerControlBinding* b = FindBinding(hit); b && (flags & MK_CONTROL)) SuspendDragGang(b->GetConnection());
    hit->OnLButtonDown(flags, &pt);
}

void CPopupPannerBaseWnd::OnLButtonUp(UINT flags, CPoint point) {
    POINT pt = point;
    CNWControl* captured = m_captured;
    // Cleared before the capture is released below: that release brings OnCaptureChanged, which
    // would otherwise end the same press a second time.
    m_captured = nullptr;
    if (captured) {
        POINT probe = pt;
        // The release goes to the control pressed wherever it happens, so that its drag ends.
        if (HitTest(&probe) == captured || dynamic_cast<CNWSurroundCtrl*>(captured) || captured->IsPressed())
            captured->OnLButtonUp(flags, &pt);
    }
    // Wherever the button comes up, a parameter taken out of its gang goes back in.
    ResumeDragGang();
    ReleaseOwnCapture();
}

void CPopupPannerBaseWnd::OnLButtonDblClk(UINT flags, CPoint point) {
    POINT pt = point;
    CNWControl* hit = HitTest(&pt);
    if (!hit) return;
    SetFocusControl(hit, FALSE);
    // A double click on a slider opens the typed entry; other controls receive the double click
    // themselves.
    if (dynamic_cast<CNWHorizGradientCtrl*>(hit)) {
        OnControlActivate(hit);
        return;
    }
    hit->OnLButtonDblClk(flags, &pt);
}

void CPopupPannerBaseWnd::OnMouseMove(UINT flags, CPoint point) { RouteMouseMove(m_captured, flags, point); }

void CPopupPannerBaseWnd::OnRButtonUp(UINT flags, CPoint point) {
    POINT pt = point;
    if (CNWControl* hit = HitTest(&pt)) hit->OnRButtonUp(flags, &pt);
}

void CPopupPannerBaseWnd::OnCaptureChanged(CWnd* wnd) {
    // A drag cut short (a menu, another window taking the mouse) ends as a release would.
    if (m_captured && m_captured->IsPressed()) {
        // The message carries no mouse position, so the control gets its release at 0,0.
        POINT pt{0, 0};
        m_captured->OnLButtonUp(0, &pt);
    }
    m_captured = nullptr;
    ResumeDragGang();
    CancelMode();
    CWnd::OnCaptureChanged(wnd);
}

// A key is swallowed only if it maps to an action and a control accepts that action. Otherwise it
// takes the normal route.
LRESULT CPopupPannerBaseWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN) {
        const int action = TranslateVirtualKey(UINT(wParam));
        if (action && SendAction(action)) return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---- The panner window ----

CPopupPannerPolarWnd::CPopupPannerPolarWnd(CWnd* view, CFenwirthDoc* doc, LONG strip)
    : CPopupPannerBaseWnd(view, doc, strip), m_source(std::make_unique<CTopologySurroundSource>(PannerTopology(doc))) {}

// The open editor goes first, as its callback captures this window. The disconnect must come
// before the controls are removed, because it asks the display for its parts.
CPopupPannerPolarWnd::~CPopupPannerPolarWnd() {
    if (m_editor) m_editor->Abandon();
    ConnectParameters(FALSE, -1);
    // The controls go before the source they ask for the layout.
    RemoveAllControls();
}

// Null for the LFE mode, which has a switch instead of a slider, and for the others until
// CreateControls has run.
CNWHorizGradientCtrl* CPopupPannerPolarWnd::GetSlider(PannerParam p) const {
    switch (p) {
    case PannerParam::Angle: return m_pAngle;
    case PannerParam::Percent: return m_pPercent;
    case PannerParam::Width: return m_pWidth;
    case PannerParam::FrontRear: return m_pFrontRear;
    case PannerParam::LfeLevel: return m_pLfeLevel;
    case PannerParam::LfeMode: return nullptr;
    }
    return nullptr;
}

BOOL CPopupPannerPolarWnd::ShowsNoTarget() const { return m_pMessage && m_pMessage->IsVisible(); }

// The surround configuration is fetched before anything is made. If that fails there are no
// controls, and the null m_pDisplay makes the layout and binding methods return early.
HRESULT CPopupPannerPolarWnd::CreateControls() {
    CTopologyManager* t = PannerTopology(m_pDoc);
    CSurroundConfig config;
    HRESULT hr = t ? t->GetSurroundConfig(&config) : E_UNEXPECTED;
    if (FAILED(hr)) return hr;
    const COLORREF text = MixerScreenColor(100), bar = MixerScreenColor(101);
    auto style = [&](CNWControl* c) {
        CNWControlColors colours{};
        c->GetColors(&colours);
        colours.text = text;
        colours.disabledText = DarkenColor(text, 0.7);
        c->SetColors(&colours);
    };
    m_pTarget = new CNWBitmapDropDownCtrl(this, kTargetBitmap, 0, 0, 6);
    m_pTarget->SetTextInsets(0, 2, 0, 2);
    m_pTarget->SetStyleField(NWS_VALUETEXT, 1);
    style(m_pTarget);
    AddControl(m_pTarget, TRUE, FALSE);
    m_pMessage = new CNWEditControlLong(this);
    // The long edit shows its name, word-wrapped.
    m_pMessage->SetName(Text(kNoTargetText, u"The output does not play to a surround bus."));
    m_pMessage->SetStyleField(NWS_VALUETEXT, 1);
    m_pMessage->Enable(FALSE);
    // The message and the format name are written on the panner's ground, not on a face.
    const COLORREF onGround = ReadableTextOn(MixerScreenColor(142));
    auto groundStyle = [&](CNWControl* c) {
        CNWControlColors colours{};
        c->GetColors(&colours);
        colours.text = colours.disabledText = onGround;
        c->SetColors(&colours);
    };
    groundStyle(m_pMessage);
    AddControl(m_pMessage, FALSE, FALSE);
    m_pFormat = new CNWEditControlLong(this);
    m_pFormat->SetName(FormatName(config));
    m_pFormat->SetStyleField(NWS_VALUETEXT, 1);
    groundStyle(m_pFormat);
    AddPannerControl(m_pFormat, FALSE);
    m_pLfeSwitch = new CNWBitmapButton(this, kSwitchOff, kSwitchOn, 0, FALSE, 0, FALSE);
    style(m_pLfeSwitch);
    AddPannerControl(m_pLfeSwitch, TRUE);
    auto slider = [&](UINT name, const char16_t* fallback, int barStyle, BOOL adjustable) {
        CNWHorizGradientCtrl* s = adjustable ? new CNWHorizGradientAdjResCtrl(this, kSliderBitmap, 7, barStyle)
                                             : new CNWHorizGradientCtrl(this, kSliderBitmap, 7, barStyle);
        s->SetName(Text(name, fallback));
        s->SetStyleField(NWS_NAME, 1);
        s->SetStyleField(NWS_VALUETEXT, 1);
        s->SetBarColor(bar, 0.2);
        style(s);
        AddPannerControl(s, TRUE);
        return s;
    };
    m_pAngle = slider(kAngleName, u"Angle", 1, TRUE);
    m_pPercent = slider(kPercentName, u"Focus", 0, TRUE);
    m_pFrontRear = slider(kFrontRearName, u"Front/Rear", 3, TRUE);
    m_pDisplay = new CNWBitmapSurroundCtrl(this, m_source.get(), kDisplayFace, kDisplaySize, 0);
    m_pDisplay->SetName(Text(kDisplayName, u"Surround Panner"));
    AddPannerControl(m_pDisplay, FALSE);
    m_pLfeLevel = slider(kLfeLevelName, u"LFE", 0, FALSE);
    m_pWidth = slider(kWidthName, u"Width", 0, TRUE);
    // The display fills the width between the margins; the sliders share it in two columns.
    SIZE lfe{};
    m_pLfeLevel->GetSize(&lfe);
    // Takes 13 pixels off the width. RecalcLayout puts the display 6 pixels from the left, so 7
    // remain on the right: a client 313 wide gives a display of 300.
    const int displayWidth = kWidth - 2 * 2 - 2 * 4 - 1, displayHeight = 232;
    m_pDisplay->SetSize(SIZE{displayWidth, displayHeight}, FALSE);
    m_pDisplay->OnLayout();
    // Integer halves, so with a display 301 wide each column is 150 and the full-width boxes use 2
    // * 150 = 300, which keeps their edges in line with the columns.
    const int half = displayWidth / 2;
    for (CNWHorizGradientCtrl* s : {m_pAngle, m_pPercent, m_pFrontRear, m_pWidth, m_pLfeLevel})
        s->SetSize(SIZE{half, lfe.cy}, FALSE);
    m_pTarget->SetSize(SIZE{2 * half, lfe.cy}, FALSE);
    m_pFormat->SetSize(SIZE{2 * half, lfe.cy}, FALSE);
    m_pMessage->SetSize(SIZE{2 * half, displayHeight / 2}, FALSE);
    // Has to come last: it sets defaults on all five sliders and shows, enables and binds controls
    // made above.
    hr = Rebind();
    return FAILED(hr) ? hr : S_OK;
}

// Walks a point down the window: target box, display, format name, two rows of paired sliders,
// then the LFE level with its switch. Each step uses the real size of the control just placed, so
// a changed size moves everything below it.
void CPopupPannerPolarWnd::RecalcLayout() {
    if (!AreControlsCreated() || !m_pDisplay || !GetSafeHwnd()) return;
    RECT client{};
    GetClientRect(&client);
    const int L = client.left + 2, T = client.top + 2;
    POINT at{L + 4, T};
    auto size = [](CNWControl* c) {
        SIZE s{};
        c->GetSize(&s);
        return s;
    };
    auto place = [&](CNWControl* c) { c->MoveTo(at, FALSE); };
    place(m_pTarget);
    at.y += size(m_pTarget).cy;
    // The message starts halfway down the display's area. It is half the display's height and so
    // ends level with it. The overlap does no harm, since ShowControls makes one of the two
    // visible at a time.
    m_pMessage->MoveTo(POINT{L + 4, at.y + size(m_pDisplay).cy / 2}, FALSE);
    at.y += 2;
    at.x = L + 4;
    place(m_pDisplay);
    at = POINT{L + 3, m_pDisplay->GetRect().bottom + 2};
    place(m_pFormat);
    at.y += size(m_pFormat).cy;
    place(m_pAngle);
    at.x += size(m_pAngle).cx + 2;
    place(m_pPercent);
    at.y += size(m_pPercent).cy + 2;
    at.x = L + 3;
    place(m_pWidth);
    at.x += size(m_pWidth).cx + 2;
    place(m_pFrontRear);
    at.y += size(m_pFrontRear).cy + 4;
    at.x = L + 3;
    place(m_pLfeLevel);
    at.x += size(m_pLfeLevel).cx + 2;
    const RECT lfe = m_pLfeLevel->GetRect();
    // Aligned by its bottom edge with the LFE slider: a switch 14 high beside a slider 20 high
    // starts 6 pixels lower.
    m_pLfeSwitch->MoveTo(POINT{at.x, lfe.bottom - size(m_pLfeSwitch).cy}, FALSE);
    Invalidate();
}

void CPopupPannerPolarWnd::ShowControls(BOOL show) {
    for (CNWControl* c : m_listed) c->Show(show);
    // Reads the display's state after the loop has changed it, so the order matters. The target
    // box stays visible in either case, so that another output can be chosen when this one cannot
    // be panned.
    if (m_pMessage && m_pDisplay) m_pMessage->Show(!m_pDisplay->IsVisible());
    if (m_pTarget) m_pTarget->Show(TRUE);
}

// In LFE-only mode just the switch and the LFE level stay usable; the format name is left as it
// is. The width line comes after the loop because it overrides it: width is usable only for a
// two-channel signal.
void CPopupPannerPolarWnd::UpdateModeEnabling() {
    const BOOL lfeOnly = m_pDisplay && m_pDisplay->IsLfeOnly();
    for (CNWControl* c : m_listed)
        if (c != m_pFormat) c->Enable(!lfeOnly || c == m_pLfeSwitch);
    if (lfeOnly && m_pLfeLevel) m_pLfeLevel->Enable(TRUE);
    if (!lfeOnly && m_pWidth) m_pWidth->Enable(m_channels == 2);
}

// Binds or unbinds ten controls as one set. Angle, percent, width and front/rear are each bound
// twice, to a part of the display and to a slider, so both follow the same parameter. The LFE mode
// is bound only on the display's mask part and the LFE level only on its slider.
HRESULT CPopupPannerPolarWnd::ConnectParameters(BOOL connect, LONG stream) {
    if (!m_pDisplay) return S_OK;
    CNWControl* faces[5] = {m_pDisplay->GetPart(kPanAngle), m_pDisplay->GetPart(kPanDistance),
                            m_pDisplay->GetPart(kPanWidth), m_pDisplay->GetPart(kPanMask),
                            m_pDisplay->GetPart(kPanBalance)};
    // The binding of the display's angle part stands for the whole set. It is the first to be
    // made, so it is present whenever any of them is.
    const BOOL connected = FindBinding(faces[0]) != nullptr;
    CNWControl* sliders[5] = {m_pLfeLevel, m_pWidth, m_pAngle, m_pPercent, m_pFrontRear};
    if (!connect) {
        if (!connected) return S_OK;
        for (CNWControl* c : faces) UnbindControl(c);
        for (CNWControl* c : sliders) UnbindControl(c);
        return S_OK;
    }
    if (connected) return S_OK;
    CTopologyManager* t = PannerTopology(m_pDoc);
    CSurroundConfig config;
    HRESULT hr = t ? t->GetSurroundConfig(&config) : E_UNEXPECTED;
    if (FAILED(hr)) return hr;
    // The neutral width depends on the project's speaker layout, so it is read afresh at each
    // connect.
    const double share = config.GetSpeakerAngleShare();
    // Stream -1 is the main output and takes the main type ids; any other number is a send and
    // takes the send ids.
    const BOOL send = stream != -1;
    struct Bind {
        CNWControl* control;
        PannerParam param;
        double neutral;
    };
    const Bind binds[] = {{faces[0], PannerParam::Angle, 0.5},      {faces[1], PannerParam::Percent, 1.0},
                          {faces[2], PannerParam::Width, share},    {faces[3], PannerParam::LfeMode, 0.0},
                          {faces[4], PannerParam::FrontRear, 0.5},  {m_pLfeLevel, PannerParam::LfeLevel, 0.0},
                          {m_pWidth, PannerParam::Width, share},    {m_pAngle, PannerParam::Angle, 0.5},
                          {m_pPercent, PannerParam::Percent, 1.0},  {m_pFrontRear, PannerParam::FrontRear, 0.5}};
    // The speaker mask is a code on its part's range of 0..65535, not a switch: a two-state
    // binding would round "LFE only" (0xFFF7) to every speaker muted, and a mute to none.
    for (const Bind& b : binds) {
        // A failure part way leaves the earlier controls bound. As the angle part comes first, a
        // later disconnect still sees the set as connected and clears what there is.
        hr = BindControl(b.control, b.neutral, PannerParamType(b.param, send), FALSE, stream);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Makes the controls match the current target: binds and shows them if the strip can be panned,
// else unbinds and hides them behind the message. It does not replace existing bindings, so a
// caller that changes the target has to disconnect first.
HRESULT CPopupPannerPolarWnd::Rebind() {
    if (!m_pDisplay) return S_OK;
    CTopologyManager* t = PannerTopology(m_pDoc);
    const PannerTarget target = GetTarget();
    const BOOL pannable = CPopupPannerTargets::IsSurroundPannable(m_pDoc, nullptr, target.strip);
    const BOOL connected = FindBinding(m_pDisplay->GetPart(kPanAngle)) != nullptr;
    IAudioProcessor* node = nullptr;
    if (pannable && t && SUCCEEDED(t->GetNode(target.strip, &node)) && node) {
        LONG main = -1;
        DWORD channels = 0;
        (void)main;
        // The channel count decides whether width can be used. If it cannot be read, m_channels
        // becomes 0 and width is disabled.
        if (SUCCEEDED(node->GetOutputStreamId(0, &main)) && SUCCEEDED(node->GetOutputStreamChannels(0, &channels))) {
            m_channels = LONG(channels);
            m_pDisplay->SetChannelCount(channels);
        } else
            m_channels = 0;
        // A rebind for the same target keeps its connections and refreshes only names, defaults
        // and enabling.
        if (!connected) {
            ShowControls(TRUE);
            std::vector<LONG> outputs;
            CPopupPannerTargets::PannableOutputs(m_pDoc, target.strip, &outputs);
            // The output named when it is pannable, else the first that is.
            LONG stream = target.stream;
            // With pannable outputs 0 and 3, a request for 3 is kept, while a request for -1
            // becomes 0. If the list is empty, the requested stream stands.
            if (std::find(outputs.begin(), outputs.end(), stream) == outputs.end() && !outputs.empty())
                stream = outputs.front();
            // Stored before connecting, so that the target box, the menu and the send index all
            // speak of the output that is really bound.
            m_targets.Set(PannerTarget{target.strip, stream});
            ConnectParameters(TRUE, stream);
        }
        // For the main output too, not just a send: controls left disabled by the last target's
        // mode would otherwise stay dead on a format without LFE.
        for (CNWControl* c : m_listed) c->Enable(TRUE);
        // The switch has no binding of its own, so its position is copied from the display's mode.
        // A format without LFE hides both LFE controls.
        if (m_pDisplay->HasLfe()) {
            m_pLfeLevel->Show(TRUE);
            m_pLfeSwitch->Show(TRUE);
            m_pLfeSwitch->SetValue(m_pDisplay->IsLfeOnly() ? 1.0 : 0.0, FALSE);
            UpdateModeEnabling();
        } else {
            if (m_pDisplay->IsLfeOnly()) m_pLfeSwitch->SetValue(0.0, FALSE);
            m_pLfeLevel->Show(FALSE);
            m_pLfeSwitch->Show(FALSE);
        }
        // Repeated here because the loop above enabled everything, and UpdateModeEnabling has run
        // only for a format with LFE.
        if (m_channels != 2)
            m_pWidth->Enable(FALSE);
        else if (!m_pDisplay->IsLfeOnly())
            m_pWidth->Enable(TRUE);
    } else {
        if (connected) ConnectParameters(FALSE, -1);
        ShowControls(FALSE);
    }
    // Asks for the target again instead of using the copy from the top, as the stream may have
    // been replaced above.
    m_targetName = m_targets.GetTargetName(GetTarget().strip, GetTarget().stream);
    if (m_pTarget) m_pTarget->SetText(m_targetName);
    CSurroundConfig config;
    const HRESULT hr = t ? t->GetSurroundConfig(&config) : E_UNEXPECTED;
    if (FAILED(hr)) return hr;
    // Resets the sliders' neutral values, so one set through "Set Neutral Here" lasts until the
    // next Rebind.
    m_pAngle->SetDefaultValue(0.5);
    m_pLfeLevel->SetDefaultValue(0.0);
    m_pWidth->SetDefaultValue(config.GetSpeakerAngleShare());
    m_pPercent->SetDefaultValue(1.0);
    m_pFrontRear->SetDefaultValue(0.5);
    RefreshAll();
    Invalidate();
    return S_OK;
}

HRESULT CPopupPannerPolarWnd::StepOutput(BOOL forward) {
    const PannerTarget before = GetTarget();
    const HRESULT hr = m_targets.StepPannedOutput(forward);
    // Nothing else to pan, or a lookup that failed: the bound output stays as it is.
    if (hr != S_OK || GetTarget() == before) return hr;
    const PannerTarget next = GetTarget();
    // The step has already moved m_targets. The old target is put back so that the disconnect runs
    // under the output that is bound, and the new one is set only afterwards.
    m_targets.Set(before);
    ConnectParameters(FALSE, -1);
    m_targets.Set(next);
    return Rebind();
}

// Returns the strip now shown, which is the old one if there was nowhere to step to. In that case
// the bindings are left untouched.
LONG CPopupPannerPolarWnd::StepStrip(BOOL forward, BOOL buses) {
    const PannerTarget before = GetTarget();
    m_targets.StepTargetStrip(forward, buses);
    if (GetTarget() != before) {
        const PannerTarget next = GetTarget();
        m_targets.Set(before);
        ConnectParameters(FALSE, -1);
        m_targets.Set(next);
        Rebind();
    }
    return GetTarget().strip;
}

// The index counts speakers from 0, and any nonzero variant selects the display's second
// behaviour. Nothing happens before the display exists.
void CPopupPannerPolarWnd::ApplySurroundCommand(int index, int variant) {
    if (m_pDisplay) m_pDisplay->PanToSpeaker(index, variant != 0);
}

void CPopupPannerPolarWnd::OnProjectNotify(LONG hint, LONG value) {
    // A copy from before any retargeting, so the comparisons below are with the strip that was
    // shown when the notice came.
    const PannerTarget target = GetTarget();
    switch (hint) {
    case kHintTrack:
    case kHintBusState:
        Rebind();
        if (m_pDisplay) m_pDisplay->RebuildSpeakers(TRUE);
        Invalidate();
        break;
    case kHintRouting:
    case kHintBusesMade:
    case kHintRerouted:
    case kHintTopology: {
        // A strip that still exists keeps the panner, if need be on another output. One that is
        // neither track nor bus any more sends it looking for a new strip.
        if (m_targets.IsTrack(target.strip) || m_targets.IsBus(target.strip)) {
            const LONG send = GetSendIndex();
            if (CPopupPannerTargets::IsSurroundPannable(m_pDoc, &send, target.strip)) {
                Rebind();
            } else {
                // The output no longer pans: the strip's next one that does, or none.
                ConnectParameters(FALSE, -1);
                m_targets.Set(PannerTarget{target.strip, -1});
                Rebind();
            }
        } else {
            ConnectParameters(FALSE, -1);
            m_targets.Set(PannerTarget{-1, -1});
            // Steps forward from no strip to find a track. StepStrip rebinds only when the target
            // changed; the Rebind after it covers the case of no track found, where it hides the
            // controls.
            StepStrip(TRUE, FALSE);
            Rebind();
        }
        if (m_pDisplay) m_pDisplay->RebuildSpeakers(TRUE);
        CTopologyManager* t = PannerTopology(m_pDoc);
        CSurroundConfig config;
        if (t && SUCCEEDED(t->GetSurroundConfig(&config)) && m_pFormat) m_pFormat->SetName(FormatName(config));
        break;
    }
    case kHintCurrentTrack: {
        const LONG current = m_pDoc ? m_pDoc->GetCurrentTrack() : -1;
        // Returns without reaching the base class, as nothing shown has changed. While a bus is
        // the target, a change to a valid track still moves the panner to that track.
        if (current == target.strip || current < 0 || !m_targets.IsTrack(current)) return;
        SetTarget(PannerTarget{current, -1});
        break;
    }
    case kHintColours: {
        for (CNWControl* c : m_listed) {
            CNWControlColors colours{};
            c->GetColors(&colours);
            colours.text = MixerScreenColor(100);
            colours.disabledText = DarkenColor(MixerScreenColor(100), 0.7);
            c->SetColors(&colours);
        }
        for (CNWHorizGradientCtrl* s : {m_pAngle, m_pPercent, m_pFrontRear, m_pWidth, m_pLfeLevel})
            if (s) s->SetBarColor(MixerScreenColor(101), 0.2);
        Invalidate();
        break;
    }
    case kHintStrip:
        // Here the value is a strip number. The strip already shown, or a number that is neither
        // track nor bus, is ignored.
        if (value == target.strip || !(m_targets.IsTrack(value) || m_targets.IsBus(value))) return;
        SetTarget(PannerTarget{value, -1});
        break;
    default: break;
    }
    // The base class does the layout and redraw for the hints it knows, now that the bindings are
    // up to date.
    CPopupPannerBaseWnd::OnProjectNotify(hint, target.strip);
}

// Derives the parameter from the type id of the control's binding. When *found is FALSE, the
// returned Angle is a mere filler and must not be used.
PannerParam CPopupPannerPolarWnd::ParamOfControl(CNWControl* control, BOOL* found) const {
    PannerParam p = PannerParam::Angle;
    const CMixerControlBinding* b = FindBinding(control);
    *found = b && PannerParamOfType(b->GetParameterType(), &p);
    return p;
}

void CPopupPannerPolarWnd::UpdateValueText(CNWControl* control, CString* text) {
    if (!text) return;
    // Tested by identity, because the unbound switch would not be found through ParamOfControl.
    // For other unbound controls the text is left as it was.
    if (control && control == m_pLfeSwitch) {
        *text = PannerValueText(PannerParam::LfeMode, control->GetValue());
        return;
    }
    BOOL found = FALSE;
    const PannerParam p = ParamOfControl(control, &found);
    if (found) *text = PannerValueText(p, control->GetValue());
}

void CPopupPannerPolarWnd::OnControlClicked(CNWControl* control, UINT) {
    if (control == m_pTarget) {
        OpenTargetMenu();
        return;
    }
    if (control == m_pLfeSwitch) {
        // The switch flips, and the display's LFE mode follows it.
        if (!m_pLfeSwitch->IsSelfUpdating()) m_pLfeSwitch->SetValue(m_pLfeSwitch->GetValue() >= 0.5 ? 0.0 : 1.0, FALSE);
        // The parameter is reached through the display, whose mask part is bound to the LFE mode.
        // Enabling is updated after that, since it asks the display for its mode.
        if (m_pDisplay) m_pDisplay->SetLfeOnly(m_pLfeSwitch->GetValue() >= 0.5);
        UpdateModeEnabling();
        Invalidate();
        return;
    }
    OnControlActivate(control);
}

// Opens a text field over a bound, enabled control. The check of m_editor allows one field at a
// time.
void CPopupPannerPolarWnd::OnControlActivate(CNWControl* control) {
    BOOL found = FALSE;
    const PannerParam p = ParamOfControl(control, &found);
    CMixerControlBinding* b = FindBinding(control);
    if (!found || !b || p == PannerParam::LfeMode || !control->IsEnabled() || m_editor || !GetSafeHwnd()) return;
    RECT r = control->GetRect();
    RECT client{};
    GetClientRect(&client);
    // Room for nine characters and a border: at 7 pixels a character that is 9 * 7 + 2 = 65, so a
    // control 40 wide gets a field of 65.
    const int least = 9 * std::max(1, CNWControl::CharsToPixels(1)) + 2;
    if (r.right - r.left < least) r.right = r.left + least;
    // A field that sticks out on the right is moved left by the excess: with a right edge of 310
    // in a client 300 wide, both edges move by 10.
    if (r.right > client.right) {
        r.left -= r.right - client.right;
        r.right = client.right;
    }
    CString start = PannerValueText(p, control->GetValue());
    // The field takes whole percent only, so the usual "62.5" would be refused if confirmed
    // unchanged; it starts as 62 instead.
    if (p == PannerParam::Percent) start.Format(u"%d", int(control->GetValue() * 100.0));
    auto* editor = new CTVInPlaceEdit([this, control, p](const CString* typed) {
        m_editor = nullptr;
        if (m_pView && m_pView->GetSafeHwnd()) m_pView->SetFocus();
        double v = 0.0;
        // Null text means nothing was entered. The binding is looked up again because the target
        // may have changed while the field was open; without one, the value would have no
        // parameter to go to.
        if (!typed || !FindBinding(control)) return;
        if (!PannerParseTyped(p, typed->GetString(), &v)) {
            MessageBeep(MB_OK);
            return;
        }
        // Set as a complete edit with a begin and an end, which is the pattern the base window's
        // punch-in, punch-out and modified flag are built around.
        control->BeginEdit();
        control->SetValue(v, TRUE);
        control->EndEdit();
    });
    // Deleted here only if it fails to open. After a successful Open, m_editor is a plain pointer
    // that the callback sets back to null.
    if (!editor->Open(this, r, start)) {
        delete editor;
        return;
    }
    m_editor = editor;
}

void CPopupPannerPolarWnd::OpenTargetMenu() {
    if (!m_pTarget) return;
    const RECT r = m_pTarget->GetRect();
    POINT at{r.left, r.bottom};
    CWnd::ClientToScreen(&at);
    const PannerTarget chosen = m_targets.ChooseTargetFromMenu(this, at.x, at.y);
    // Strip -1 means the menu was left without a choice. Choosing the current target again changes
    // nothing, so its bindings are spared.
    if (chosen.strip == -1 || chosen == GetTarget()) return;
    ConnectParameters(FALSE, -1);
    m_targets.Set(chosen);
    Rebind();
}

void CPopupPannerPolarWnd::OpenDisplayMenu() {
    // The LFE level takes the popup a strip's panner gives its LFE mode: the display's own
    // speaker items switch the speakers.
    CNWControl* controls[parammenu::kSurroundParams] = {m_pDisplay->GetPart(kPanAngle), m_pDisplay->GetPart(kPanDistance),
                                                        m_pDisplay->GetPart(kPanWidth), m_pLfeLevel,
                                                        m_pDisplay->GetPart(kPanBalance)};
    CWidgetParamConnection* five[parammenu::kSurroundParams] = {};
    for (int k = 0; k < parammenu::kSurroundParams; ++k) {
        const CMixerControlBinding* b = FindBinding(controls[k]);
        // Remembered for the check after the menu closes; an unbound control leaves null.
        five[k] = b ? b->GetConnection() : nullptr;
    }
    CSurroundParamMenu menu(dynamic_cast<CFenwirthMFCDoc*>(m_pDoc), five);
    if (!menu.Build(m_pDisplay, m_channels == 1, m_pDisplay->HasLfe())) return;
    // The panner opens no panner: its item goes, and with it the separator it leaves on top.
    HMENU popup = menu.Popup();
    ::DeleteMenu(popup, CSurroundParamMenu::kPannerView, MF_BYCOMMAND);
    // GetMenuState returns -1 for a missing item, and as that value has all bits set, it would
    // pass the separator test if it were not excluded first.
    const UINT top = ::GetMenuState(popup, 0, MF_BYPOSITION);
    if (top != UINT(-1) && (top & MF_SEPARATOR)) ::DeleteMenu(popup, 0, MF_BYPOSITION);
    const RECT r = m_pDisplay->GetRect();
    POINT at{r.right, r.bottom};
    CWnd::ClientToScreen(&at);
    const UINT chosen = TrackControlMenu(popup, at, menu.ColourMenus());
    // The bindings may have gone with a notice while the menu was open.
    for (int k = 0; k < parammenu::kSurroundParams; ++k) {
        // The saved pointers are only compared here. A single missing or replaced connection drops
        // the choice, because the menu would act on a parameter that is no longer shown.
        const CMixerControlBinding* b = FindBinding(controls[k]);
        if (!b || b->GetConnection() != five[k]) return;
    }
    if (chosen && menu.Handle(chosen, m_pDisplay)) Invalidate();
}

void CPopupPannerPolarWnd::OnControlContextMenu(CNWControl* control, UINT, CMenu*) {
    if (control == m_pTarget) {
        OpenTargetMenu();
        return;
    }
    if (control && control == m_pDisplay) {
        OpenDisplayMenu();
        return;
    }
    CMixerControlBinding* b = FindBinding(control);
    if (!b || !b->GetConnection()) return;
    if (m_targets.IsTrack(GetTarget().strip)) {
        CTrack* track = m_pDoc->GetTrack(GetTarget().strip);
        // An archived track offers no parameter menu.
        if (track && track->GetStrip().IsArchived()) return;
    }
    CMenu menu;
    if (!menu.LoadMenu(kControlMenu)) return;
    CMenu* popup = menu.GetSubMenu(1);
    if (!popup) return;
    // The parameter's automation and gang items, its gangs beside their colours.
    auto* host = dynamic_cast<CFenwirthMFCDoc*>(m_pDoc);
    CColorMenu gangs(FALSE);
    // If the automation and gang items cannot be added, the menu still opens with the neutral
    // item, and the command handler below is skipped.
    const BOOL items = host && gangs.CreatePopupMenu() && SUCCEEDED(parammenu::AddParamMenuItems(host, b->GetConnection(), *popup, &gangs));
    popup->AppendMenu(MF_SEPARATOR);
    popup->AppendMenu(MF_STRING, kSetNeutral, Text(0, u"Set &Neutral Here").GetString());
    const RECT r = control->GetRect();
    POINT at{r.left, r.top};
    CWnd::ClientToScreen(&at);
    CColorMenu* const shown[] = {&gangs};
    const UINT chosen = TrackControlMenu(*popup, at, shown);
    if (!chosen) return;
    BOOL handled = FALSE;
    // The binding may have gone with a notice while the menu was open.
    if (items && (b = FindBinding(control)) && b->GetConnection())
        parammenu::HandleParamMenuCommand(chosen, host, b->GetConnection(), &handled);
    // The parameter menu has first claim on the chosen id. The neutral item changes the control's
    // default, not its value, so nothing in the project moves.
    if (handled) Invalidate();
    else if (chosen == kSetNeutral) control->SetDefaultValue(control->GetValue());
}

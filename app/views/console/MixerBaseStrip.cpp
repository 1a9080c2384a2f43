/*
 * Supplies the common ground of console strips: parameter bindings, shared styles, meters, mouse
 * and key routing, row painting, menus and the strip picture. A control's change goes through its
 * binding to the parameter, or to the EQ when it has no binding; hints and Resync bring outside
 * changes back to the controls. The window's creation makes the controls, styles them and
 * refreshes them in that order, and the destructor drops bindings before controls. Mouse input
 * goes to the control hit, and a press on bare ground becomes a strip drag. Derived strips fill in
 * hooks for controls, meters and menus. The style records are static, so strips share them.
 */
#include "app/views/console/MixerBaseStrip.h"

#include "app/documents/TrackStateToggles.h"

#include <algorithm>

#include <filesystem>
#include <system_error>

#include "app/AppText.h"
#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/icons/IconManager.h"
#include "app/views/ViewColours.h"
#include "app/views/console/MixerViewFrame.h"
#include "platform/mfc/FileDialog.h"
#include "platform/win/NativePath.h"
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerControlBinding.h"
#include "app/views/console/MixerFxBin.h"
#include "app/views/strips/controls/ParamMenu.h"
#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerSendRows.h"
#include "app/views/console/MixerStripEq.h"
#include "app/views/console/MixerValueText.h"
#include "app/views/strips/TVInPlaceEdit.h"
#include "audio/graph/meters/MeterInterfaces.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "foundation/ColorUtil.h"
#include "model/Seq.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "ui/controls/NWGradient.h"
#include "ui/meters/NWBarMeter.h"
#include "ui/meters/NWMeterTextDisplay.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/framework/BitmapCache.h"
#include "ui/framework/bars/ColorMenu.h"
#include "ui/meters/NWBarMeter.h"
#include "ui/meters/NWMeterCtrl.h"
#include "ui/framework/KeptKeys.h"

// Strips alive now. The constructor makes the shared styles whenever it finds 0, so they are built
// afresh after the last strip has gone.
int CMixerBaseStrip::s_nLiveStrips = 0;
int CMixerBaseStrip::s_nExtraWidth = 0;
CNWControlColors CMixerBaseStrip::s_styles[CMixerBaseStrip::kStyleRecords] = {};

namespace {
constexpr int kFramePenColour = 142, kFramePenContrastIndex = 0;
constexpr double kFramePenContrast = 0.25;
constexpr COLORREF kHighlightColour = viewcolours::kStripDropHighlight;
constexpr UINT kRefusedValueText = 16204, kPeakText = 17305;
constexpr int kStripPictureHint = 41, kHintColours = 0x1A;
constexpr int kPictureRowGround = 223, kPictureRowEdge = 142;
constexpr UINT kStripPictureMenu = 2459, kPictureFilterText = 18660, kPictureExtensionText = 27756,
               kPictureNotTakenText = 18664;
constexpr UINT kCmdChoosePicture = 34103, kCmdShowPictures = 34104, kCmdClearPicture = 34105,
               kCmdLargePictures = 34209, kCmdSmallPictures = 34210;
constexpr UINT kCmdHideStrip = 0x82F0, kCmdStripMeters1 = 0x82B1, kCmdStripMeters2 = 0x82B2,
               kCmdStripMeters3 = 0x82C9, kCmdStripMeters4 = 0x8435, kCmdNarrowStrip = 0x8449,
               kCmdAutomationWrite = 0x8324, kCmdInsertBusHere = 0x8422, kCmdInsertSurroundBusHere = 0x8473,
               kCmdStripPicture = 0x8537, kCmdStripPictureClear = 0x8539;

// Null for a missing document or one of another class; callers test for it.
CIconManager* StripPictureLibrary(CFenwirthDoc* doc) {
    auto* project = dynamic_cast<CFenwirthMFCDoc*>(doc);
    return project ? project->GetIconManager() : nullptr;
}
}  // namespace

// {E8A40A7A-1D2E-4F5C-9C3A-6A4F5B2D7C11}: the container class of audio-track strips.
const GUID kMixerAudioTrackContainer = {0xE8A40A7A, 0x1D2E, 0x4F5C, {0x9C, 0x3A, 0x6A, 0x4F, 0x5B, 0x2D, 0x7C, 0x11}};

COLORREF MixerScreenColor(int index) { return ProgramScreenColors().GetScreenColor(index); }

COLORREF MixerFramePenColor() {
    (void)kFramePenContrastIndex;
    return AdjustColorContrast(MixerScreenColor(kFramePenColour), kFramePenContrast);
}

// Keys, loss of capture and tool tip notifications are not mapped here: WindowProc takes them
// before the map is consulted.
BEGIN_MESSAGE_MAP(CMixerBaseStrip, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_RBUTTONUP()
    ON_WM_MEASUREITEM()
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

namespace {
// A style field is two bits wide, and shift is the position of its lower bit. With shift 4 and
// value 1, bits 0x30 are cleared and 0x10 is set; a value above 3 is cut to its low two bits, so
// it cannot spill into the next field.
void SetStyleBits(CNWControlColors& c, DWORD shift, DWORD value) { c.style = (c.style & ~(3u << shift)) | (value & 3u) << shift; }

// Filled by position: {1, 0, 1, 1} means name 1, value 0, hover 1, focus 1.
struct StyleFields {
    DWORD name, value, hover, focus;
};
void SetStyleFields(CNWControlColors& c, const StyleFields& f) {
    SetStyleBits(c, NWS_NAME, f.name);
    SetStyleBits(c, NWS_VALUETEXT, f.value);
    SetStyleBits(c, NWS_HOVER, f.hover);
    SetStyleBits(c, NWS_FOCUSBORDER, f.focus);
}
constexpr int kStyleText = 100, kStyleNameText = 99, kMeterLow = 197, kMeterHigh = 198, kMeterText = 199;
}  // namespace

// Several records start as copies of others (2 of 0, 3 of 4, 5 of 3, 9 of 8, 11 of 1), so a source
// must be complete before it is copied, and a change to a source carries over to its copies.
void CMixerBaseStrip::MakeSharedStyles() {
    for (CNWControlColors& c : s_styles) InitControlColors(&c);
    const COLORREF text = MixerScreenColor(kStyleText);
    CNWControlColors* r = s_styles;
    // Buttons: the title button and the send scroll keys.
    r[0].text = text;
    SetStyleFields(r[0], {1, 0, 1, 1});
    r[0].mask = 0x348;
    r[1].text = text;
    SetStyleFields(r[1], {0, 0, 1, 1});
    SetStyleBits(r[1], NWS_SELFUPDATE, 0);
    r[1].mask = 0x8348;
    r[2] = r[0];
    SetStyleBits(r[2], NWS_NAME, 0);
    // Knobs and bars.
    r[4].text = text;
    SetStyleFields(r[4], {1, 0, 0, 1});
    SetStyleBits(r[4], NWS_MOUSETIP, 1);
    r[4].margin = 4;
    r[4].mask = 0x27C8;
    // Record 4 is filled before record 3 because 3 starts from it, and 5 in turn from 3.
    r[3] = r[4];
    SetStyleBits(r[3], NWS_VALUETEXT, 1);
    SetStyleBits(r[3], NWS_MOUSETIP, 0);
    r[5] = r[3];
    SetStyleBits(r[5], NWS_NAME, 0);
    // Names: bold and centred.
    r[6].text = MixerScreenColor(kStyleNameText);
    SetStyleFields(r[6], {1, 0, 1, 1});
    SetStyleBits(r[6], NWS_BOLD, 1);
    r[6].alignment = DT_CENTER;
    r[6].mask = 0x1B48;
    // Drop-downs.
    r[7].text = text;
    SetStyleFields(r[7], {0, 1, 1, 1});
    r[7].alignment = DT_LEFT;
    r[7].margin = 4;
    r[7].mask = 0x3388;
    r[8].text = text;
    SetStyleFields(r[8], {1, 0, 1, 1});
    r[8].alignment = DT_LEFT;
    r[8].margin = 4;
    r[8].mask = 0x3348;
    // Copied before record 8 gets the name colour below, so record 9 keeps the plain text colour.
    r[9] = r[8];
    r[9].margin = 5;
    // The selectors lie on the light drop face: dark text, as the names on theirs.
    r[8].text = MixerScreenColor(kStyleNameText);
    // Value read-outs: centred.
    r[10].text = text;
    SetStyleFields(r[10], {0, 1, 1, 1});
    r[10].alignment = DT_CENTER;
    r[10].mask = 0x13C8;
    // Meters.
    r[11] = r[1];
    // Adds to the mask copied from record 1; the meter colours themselves are filled in by
    // ApplyMeterStyle.
    r[11].mask |= 0x3;
    SetStyleBits(r[11], NWS_HOVER, 0);
}

// A number out of range gives a zeroed record, whereas ApplySharedStyle leaves the control as it
// is.
CNWControlColors CMixerBaseStrip::SharedStyle(int record) {
    if (record < 0 || record >= kStyleRecords) {
        CNWControlColors none{};
        return none;
    }
    return s_styles[record];
}

void CMixerBaseStrip::ApplySharedStyle(CNWControl* control, int record) {
    if (!control || record < 0 || record >= kStyleRecords) return;
    control->SetColors(&s_styles[record]);
}

// Renews text colours alone; style bits, margins and masks stay. Records 6 and 8 take the name
// colour, as in MakeSharedStyles, and record 11 gets its colours in ApplyMeterStyle.
void CMixerBaseStrip::RereadStyleColours() {
    const COLORREF text = MixerScreenColor(kStyleText);
    for (int record : {0, 1, 3, 4, 5, 7, 9, 10}) s_styles[record].text = text;
    for (int record : {6, 8}) s_styles[record].text = MixerScreenColor(kStyleNameText);
}

// FALSE without a manager or when the mode cannot be read. Callers start their mode at 1 so that
// they have a value either way.
BOOL CMixerBaseStrip::QueryWidthMode(int* mode) const {
    const CMixerManager* m = GetManager();
    return m && SUCCEEDED(m->GetStripWidthMode(m_nId, mode)) ? TRUE : FALSE;
}

// Although const, this refreshes the static record 11 on every call. The name bits are set on a
// local copy, so one strip's width does not leak into the shared record: the second meter shows
// its name at any width, the first only on a wide strip.
void CMixerBaseStrip::ApplyMeterStyle(CNWControl* first, CNWControl* second) const {
    CNWControlColors& r = s_styles[11];
    r.background = MixerScreenColor(kMeterLow);
    r.pressedBackground = MixerScreenColor(kMeterHigh);
    r.text = MixerScreenColor(kMeterText);
    int mode = 1;
    const BOOL wide = QueryWidthMode(&mode) && mode != 0;
    CNWControlColors c = r;
    SetStyleBits(c, NWS_NAME, 1);
    if (second) second->SetColors(&c);
    SetStyleBits(c, NWS_NAME, wide ? 1 : 0);
    if (first) first->SetColors(&c);
}

void CMixerBaseStrip::ApplyStyles() {
    ApplySharedStyle(GetNameList(), 7);
    int mode = 1;
    // Without a width mode the send rows and the bin are left unstyled; the name list above has
    // its style by then.
    if (!QueryWidthMode(&mode)) return;
    if (CMixerSendRows* rows = GetSendRows()) rows->ApplyStyles(mode);
    if (CMixerFxBin* bin = GetFxBin()) bin->ApplyColors();
}

// Makes no controls: they need the window and the derived class, and come in OnCreate. The three
// row bitmaps loaded here are released in the destructor, so the two lists must stay alike.
CMixerBaseStrip::CMixerBaseStrip(CMixerBaseView* view, CFenwirthDoc* doc, int id)
    : m_nId(id), m_pView(view), m_pDoc(doc) {
    if (s_nLiveStrips == 0) MakeSharedStyles();
    ++s_nLiveStrips;
    KeepDrawnCells(true);
    for (UINT bitmap : {kRowMeters, kRowPlain, kRowShaded}) CBitmapCache::Instance()->LoadBitmap(bitmap, 0, FALSE);
}

CMixerBaseStrip::~CMixerBaseStrip() {
    // An open editor's callback holds a pointer to this strip, so the editor is dealt with before
    // anything the callback would use is gone.
    if (m_editor) m_editor->Abandon();
    // Bindings go before their controls: a connection never reaches a deleted control.
    m_bindings.clear();
    RemoveAllControls();
    for (UINT bitmap : {kRowMeters, kRowPlain, kRowShaded}) CBitmapCache::Instance()->Release(bitmap);
    --s_nLiveStrips;
}

CMixerManager* CMixerBaseStrip::GetManager() const { return m_pView ? m_pView->GetManager() : nullptr; }

// The manager is part of the project graph, so the pointer is good only as long as the graph is.
CTopologyManager* CMixerBaseStrip::GetTopology() const {
    CProjectGraph* graph = m_pDoc ? m_pDoc->GetProjectGraph() : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

// The interface comes with a reference that the caller releases, as BindControl does after
// connecting.
IUnknown* CMixerBaseStrip::AutomationDocument() const {
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    return seq ? seq->GetAudioDocumentInterface() : nullptr;
}

void CMixerBaseStrip::CreateControls() { m_bControlsCreated = TRUE; }

// Bindings are brought up to date first, so that RefreshAll meets current values.
void CMixerBaseStrip::RefreshStrip() {
    for (auto& [control, binding] : m_bindings) binding->Resync();
    RefreshAll();
    Invalidate();
}

void CMixerBaseStrip::OnConsoleHint(int hint) {
    // Goes straight to OnEngineFlagAll: TakePeakReset would send the same hint out again.
    if (hint == kHintPeaksReset) OnEngineFlagAll();
    // The records are read again before ApplyStyles, which would otherwise hand the old colours to
    // the controls.
    if (hint == kHintColours) {
        RereadStyleColours();
        ApplyStyles();
        Invalidate();
    }
    if (hint == 0x12 || hint == 0x14 || hint == 0x15 || hint == 5 || hint == kStripPictureHint) {
        for (CNWControl* c : GetControls()) OnControlRefresh(c);
        Invalidate();
    }
}

// ---- Bindings ----

HRESULT CMixerBaseStrip::BindStripControl(CNWControl* control, const GUID& parameterType, double neutral,
                                          BOOL switchConnection, BOOL twoState, DWORD parameterNumber) {
    // The neutral value doubles as the initial one. The container is left unset, which makes
    // BindControl fill in the strip's own class and number.
    MixerBindingArgs args;
    args.parameterType = &parameterType;
    args.parameterNumber = parameterNumber;
    args.neutral = neutral;
    args.initial = neutral;
    args.switchConnection = switchConnection;
    args.twoState = twoState;
    return BindControl(control, args);
}

// Takes the arguments by value because it may complete them. A control that is bound already gets
// a new binding, and the old one is destroyed in the assignment. The binding stays in the map even
// when Connect fails, so FindBinding and the value text still work for the control; the failure
// goes back to the caller.
HRESULT CMixerBaseStrip::BindControl(CNWControl* control, MixerBindingArgs args) {
    if (!control) return E_POINTER;
    GUID container{};
    GetContainerClass(&container);
    // The pointer is to a local GUID and holds only for this call. A caller that names its own
    // container must give its number too, since neither is touched then.
    if (!args.container) {
        args.container = &container;
        args.containerNumber = m_nId;
    }
    auto& slot = m_bindings[control];
    slot = std::make_unique<CMixerControlBinding>(control);
    control->SetDefaultValue(args.neutral);
    IUnknown* automation = AutomationDocument();
    const HRESULT hr = slot->Connect(automation, args);
    if (automation) automation->Release();
    CString text;
    // Written after Connect, so the text matches the value the control holds by then.
    if (GetControlValueText(control, &text)) control->SetValueText(text);
    return hr;
}

// RemoveControl calls this for any control and ignores E_INVALIDARG, the answer for one without a
// binding.
HRESULT CMixerBaseStrip::UnbindControl(CNWControl* control) {
    auto it = m_bindings.find(control);
    if (it == m_bindings.end()) return E_INVALIDARG;
    if (control == m_pSwitchPressed) m_pSwitchPressed = nullptr;
    // The gang is resumed while the connection still exists; once the binding is erased, the
    // suspended connection could no longer be matched and the gang would stay suspended.
    if (it->second->GetConnection() && it->second->GetConnection() == GetSuspendedGangConnection()) ResumeDragGang();
    m_bindings.erase(it);
    return S_OK;
}

CMixerControlBinding* CMixerBaseStrip::FindBinding(CNWControl* control) const {
    auto it = m_bindings.find(control);
    return it == m_bindings.end() ? nullptr : it->second.get();
}

// Callers pass a key that stands for one round of changes: two calls with key 7 resync once, and a
// following call with 8 resyncs again.
void CMixerBaseStrip::ResyncBindings(DWORD key) {
    if (key == m_nResyncKey) return;
    for (auto& [control, binding] : m_bindings) binding->Resync();
    m_nResyncKey = key;
}

// FALSE leaves text untouched, so a caller can keep what it had. Only bound controls have a text
// here, including those of the EQ.
BOOL CMixerBaseStrip::GetControlValueText(CNWControl* control, CString* text) const {
    const CMixerControlBinding* b = FindBinding(control);
    if (!b || !text) return FALSE;
    // The EQ's parameters read as the EQ gives them.
    if (CMixerStripEq* eq = GetStripEq(); eq && eq->Owns(control)) return eq->ValueText(control, control->GetValue(), text);
    *text = MixerValueText(b->GetParameterType(), b->GetParameterNumber(), b->IsTwoState(), control->GetValue());
    return TRUE;
}

void CMixerBaseStrip::UpdateValueText(CNWControl* control, CString* text) {
    if (text) GetControlValueText(control, text);
}

// Opens a text field over the control for its value. An unbound or two-state control, an editor
// already open or a missing window gives FALSE. The result comes later through the callback, so
// TRUE means only that the field is open.
BOOL CMixerBaseStrip::EditValueInPlace(CNWControl* control) {
    CMixerControlBinding* b = FindBinding(control);
    if (!b || b->IsTwoState() || m_editor || !GetSafeHwnd()) return FALSE;
    RECT r = control->GetRect();
    // Wide enough for nine characters, kept inside the strip.
    RECT client{};
    GetClientRect(&client);
    // With characters 6 wide the field is at least 9 * 6 + 2 = 56. On a client 140 wide, a field
    // from 100 to 156 moves left by 16 and covers 84 to 140. The shift stops at the client's left
    // edge, so in a strip narrower than the field the right end sticks out instead.
    const int least = 9 * std::max(1, CNWControl::CharsToPixels(1)) + 2;
    if (r.right - r.left < least) r.right = r.left + least;
    if (r.right > client.right) {
        const int shift = std::min<int>(r.right - client.right, r.left - client.left);
        r.left -= shift;
        r.right -= shift;
    }
    CString start;
    GetControlValueText(control, &start);
    const GUID type = b->GetParameterType();
    const DWORD number = b->GetParameterNumber();
    // Type and number are captured by value because the binding may be replaced or gone by the
    // time the text comes back.
    auto* editor = new CTVInPlaceEdit([this, control, type, number](const CString* typed) {
        // Cleared first, so that a new editor can be opened and the destructor does not reach for
        // one that has finished.
        m_editor = nullptr;
        if (GetSafeHwnd()) SetFocus();
        // A null text ends the edit without touching the value.
        if (!typed) return;
        double v = 0.0;
        CString low, high;
        CMixerStripEq* eq = GetStripEq();
        const BOOL taken = eq && eq->Owns(control) ? eq->ParseText(control, *typed, &v, &low, &high)
                                                   : MixerParseValueText(type, typed->GetString(), &v, number);
        if (!taken) {
            CString format, message;
            // For a control of the EQ, ParseText has supplied the limits already; for others they
            // are looked up by parameter type.
            if (!eq || !eq->Owns(control)) MixerEditLimits(type, &low, &high, number);
            if (!format.LoadString(kRefusedValueText)) format = u"Please enter a value between %s and %s.";
            message.Format(format.GetString(), low.GetString(), high.GetString());
            AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // The control is still ours only while the strip has its binding.
        if (!FindBinding(control)) return;
        // The begin and end calls frame the typed value as one edit, as a drag would be.
        control->BeginEdit();
        control->SetValue(v, TRUE);
        control->EndEdit();
    });
    // An editor that did not open is deleted here, and m_editor stays null so that another attempt
    // is possible.
    if (!editor->Open(this, r, start)) {
        delete editor;
        return FALSE;
    }
    m_editor = editor;
    return TRUE;
}

// The EQ is asked only when the control has no binding, so a bound control's value is sent once.
void CMixerBaseStrip::OnControlValueChanged(CNWControl* control) {
    if (CMixerControlBinding* b = FindBinding(control)) b->SendValue(control->GetValue());
    else if (CMixerStripEq* eq = GetStripEq()) eq->OnValueChanged(control);
}

// A switch is set by its click, not touched: only continuous controls punch in and out.
void CMixerBaseStrip::OnControlBeginEdit(CNWControl* control) {
    CMixerControlBinding* b = FindBinding(control);
    if (b && !b->IsTwoState()) b->PunchIn();
    // Remembered only for a two-state gradient bar; a press on anything else clears it.
    // OnControlEndEdit compares the value at release with the one kept here.
    m_pSwitchPressed = b && b->IsTwoState() && dynamic_cast<CNWHorizGradientCtrl*>(control) ? control : nullptr;
    if (m_pSwitchPressed) m_switchPressValue = control->GetValue();
}

void CMixerBaseStrip::OnControlEndEdit(CNWControl* control) {
    CMixerControlBinding* b = FindBinding(control);
    if (!b) return;
    if (!b->IsTwoState()) b->PunchOut();
    // A two-state bar shows only its two states: a click flips it, a drag leaves it in the state
    // it was sent.
    if (b->IsTwoState() && control == m_pSwitchPressed) {
        // Equal values mean a click: pressed and released at 0, the bar goes to 1. A drag from 0
        // to 0.7 ends at 1, and one from 1 to 0.3 ends at 0. A drag that returns to its starting
        // value counts as a click.
        const bool on = control->GetValue() == m_switchPressValue ? m_switchPressValue < 0.5 : control->GetValue() >= 0.5;
        control->SetValue(on ? 1.0 : 0.0, FALSE);
        b->SendValue(on ? 1.0 : 0.0);
    }
    m_pSwitchPressed = nullptr;
    if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
}

// FALSE tells OnControlCommand that the control is no bound switch, and it then tries the in-place
// editor.
BOOL CMixerBaseStrip::ToggleBoundButton(CNWControl* control) {
    CMixerControlBinding* b = FindBinding(control);
    if (!b || !b->IsTwoState()) return FALSE;
    // A button that flips itself has told its parameter already; another is flipped here. A
    // switch takes no touch: its new state goes to the parameter without a punch.
    if (!control->IsSelfUpdating()) {
        const double next = control->GetValue() >= 0.5 ? 0.0 : 1.0;
        control->SetValue(next, FALSE);
        b->SendValue(next);
    }
    if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
    return TRUE;
}

// The send rows come first; after them a two-state control is flipped, and any other bound control
// opens its value for typing.
void CMixerBaseStrip::OnControlCommand(CNWControl* control, UINT) {
    if (CMixerSendRows* sends = GetSendRows(); sends && sends->OnCommand(control)) return;
    if (!ToggleBoundButton(control)) EditValueInPlace(control);
}

// The send rows may take the step themselves; only when they decline does focus move in the usual
// order.
void CMixerBaseStrip::FocusNext() {
    CMixerSendRows* sends = GetSendRows();
    if (!sends || !sends->FocusNext()) CNWControlSite::FocusNext();
}

void CMixerBaseStrip::FocusPrevious() {
    CMixerSendRows* sends = GetSendRows();
    if (!sends || !sends->FocusPrevious()) CNWControlSite::FocusPrevious();
}

// Pointers to the control are cleared and its binding dropped before the control itself goes, so
// that nothing here still refers to it.
void CMixerBaseStrip::RemoveControl(CNWControl* control) {
    if (control == m_pressedControl) m_pressedControl = nullptr;
    if (control == m_pMeterText) m_pMeterText = nullptr;
    UnbindControl(control);
    CNWControlSite::RemoveControl(control);
}

// The strips are locked for the reset as they are when ConnectStripMeter swaps a client. Null
// entries are allowed, as a strip may lack a meter.
void CMixerBaseStrip::ResetMeterPeaks(std::initializer_list<CNWMeterCtrl*> meters) {
    if (m_pView) m_pView->LockStrips();
    for (CNWMeterCtrl* m : meters)
        if (m) m->ResetPeaks();
    if (m_pView) m_pView->UnlockStrips();
}

// Makes one read-out and hands it to each meter given, so the meters must exist already. The
// caller keeps the pointer in m_pMeterText, which the layout and the peak reset rely on.
CNWMeterTextDisplay* CMixerBaseStrip::MakePeakReadout(UINT bitmap, std::initializer_list<CNWMeterCtrl*> meters) {
    auto* readout = new CNWMeterTextDisplay(this, bitmap, 0, 0, TRUE, 5);
    AddControl(readout, TRUE, FALSE);
    const CString peak = LoadAppText(kPeakText);
    readout->SetName(peak.IsEmpty() ? CString(u"Peak") : peak);
    readout->SetSeparator(u": ");
    SIZE face{};
    readout->GetSize(&face);
    // Only the height of the face is kept. LayoutMeterGroup later widens it to at least four
    // characters.
    readout->SetSize(SIZE{0, face.cy}, FALSE);
    for (CNWMeterCtrl* m : meters)
        if (m) m->SetReadout(readout);
    return readout;
}

// The second click of a fast pair arrives as a double click; passing it on as a command lets it
// reset the peaks like a single one.
void CMixerBaseStrip::OnControlDoubleClick(CNWControl* control) {
    if (control && control == m_pMeterText) OnControlCommand(control, 0);
}

BOOL CMixerBaseStrip::TakePeakReset(CNWControl* control, CNWControl* meter) {
    // Null is refused first, because it would otherwise equal a meter or read-out that was not
    // made.
    if (!control || (control != meter && control != m_pMeterText)) return FALSE;
    OnEngineFlagAll();
    if (m_pDoc) m_pDoc->NotifyViews(m_pView, kHintPeaksReset, m_nId);
    return TRUE;
}

void CMixerBaseStrip::NotifyDocument(int hint, int value) {
    if (!m_pDoc) return;
    m_pDoc->NotifyViews(nullptr, hint, value);
}

// ---- Layout helpers ----

int CMixerBaseStrip::RowTop(int module) const {
    const CMixerManager* m = GetManager();
    return m ? m->GetModuleTop(module) : 0;
}

int CMixerBaseStrip::RowHeight(int module) const {
    const CMixerManager* m = GetManager();
    return m ? m->GetModuleHeight(module) : 0;
}

BOOL CMixerBaseStrip::IsRowShown(int module) const {
    const CMixerManager* m = GetManager();
    return m && m->GetModuleState(module) != 0;
}

// Places bar and read-out at the right edge of row 1, and hides all three controls when the row is
// not shown or the record disables the meter. The segmented meter stays hidden in either case. The
// read-out sits directly below the bar, so height must leave room for it.
void CMixerBaseStrip::LayoutMeterGroup(const MixerMeterRecord& record, CNWControl* segmented, CNWControl* bar,
                                       CNWControl* readout, int height) {
    CNWControl* all[] = {segmented, bar, readout};
    if (!IsRowShown(1) || !record.enabled) {
        for (CNWControl* c : all)
            if (c) c->Show(FALSE);
        return;
    }
    RECT client{};
    GetClientRect(&client);
    RECT r{client.left + 2, RowTop(1) + 2, client.right - 2, client.bottom - 2};
    // Held at 4 or more, which keeps the lower bound of the clamp below its upper one. With 6, the
    // bar is clamp(6, 13, 18) = 13 wide on a narrow strip.
    const int c = std::max(4, CNWControl::CharsToPixels(1));
    int mode = 1;
    const BOOL wide = GetManager() && SUCCEEDED(GetManager()->GetStripWidthMode(m_nId, &mode)) && mode != 0;
    if (bar) {
        const int w = std::clamp((c - 3) * 2, 2 * c + 1, wide ? 4 * c : 3 * c);
        bar->SetSize(SIZE{w, height}, FALSE);
        bar->MoveTo(POINT{r.right - w - 2, r.top}, FALSE);
        bar->Show(TRUE);
    }
    if (segmented) segmented->Show(FALSE);
    if (readout) {
        SIZE s{};
        readout->GetSize(&s);
        const int w = std::max(4 * c, s.cx);
        readout->SetSize(SIZE{w, s.cy}, FALSE);
        readout->MoveTo(POINT{r.right - w, r.top + height}, FALSE);
        readout->Show(TRUE);
    }
}

// The caller's range variable remembers the last range set, so SetRange runs only on a change;
// starting it at -1 forces the first call.
void CMixerBaseStrip::LayoutBarMeter(CNWVertBarVUMeter* meter, int* range) {
    if (!meter) return;
    MixerMeterRecord record;
    if (CMixerManager* m = GetManager()) m->GetStripMeterRecord(m_nId, &record);
    if (range && record.range != *range) {
        *range = record.range;
        meter->SetRange(record.range);
    }
    SIZE peak{};
    if (m_pMeterText) m_pMeterText->GetSize(&peak);
    // What the row leaves after a margin of 4 and the read-out: a row of 200 with a read-out of 16
    // gives 180. A row too low for both still gets a bar 8 high.
    LayoutMeterGroup(record, nullptr, meter, m_pMeterText, std::max(8, RowHeight(1) - 4 - int(peak.cy)));
}

// Accepts null, so ConnectStripMeter can call it without checking whether a client was made.
void CMixerBaseStrip::ApplyMeterSettings(IVUMeter* client) {
    const CFenwirthApp* app = GetFenwirthApp();
    if (!client || !app) return;
    int rmsAtt = 0, rmsRel = 0, peakAtt = 0, peakRel = 0, holdTime = 0, holdDecay = 0;
    app->GetMeterBallistics(&rmsAtt, &rmsRel, &peakAtt, &peakRel);
    app->GetPeakHold(&holdTime, &holdDecay);
    // Negative settings become 0 before the cast, as -1 would turn into 4294967295.
    client->SetRmsBallistics(DWORD(std::max(0, rmsAtt)), DWORD(std::max(0, rmsRel)));
    client->SetPeakBallistics(DWORD(std::max(0, peakAtt)), DWORD(std::max(0, peakRel)));
    client->SetHoldTime(DWORD(std::max(0, holdTime)));
    client->SetHoldDecay(DWORD(std::max(0, holdDecay)));
}

// Works on a copy, so the shared name record stays as it is. Mode 0 takes the narrow length and
// any higher mode the wide one, with the second length half as long again: 6 gives 9, and 10 gives
// 15.
CNWControlColors CMixerBaseStrip::NameStyle(int widthMode, int narrow, int wide) {
    CNWControlColors c = s_styles[6];
    const int s = std::clamp(widthMode, 0, 2) == 0 ? narrow : wide;
    c.shortNameLength = DWORD(s);
    c.secondNameLength = DWORD(s * 3 / 2);
    c.mask = (c.mask & ~0x40u) | 0x4000u;
    return c;
}

CNWControlColors CMixerBaseStrip::PannerStyle() {
    CNWControlColors c = s_styles[4];
    SetStyleBits(c, NWS_MOUSETIP, 1);
    c.mask |= 0x400;
    return c;
}

void CMixerBaseStrip::ApplyNameStyle(CNWControl* name, int textColour) const {
    if (!name) return;
    int mode = 1;
    const CMixerManager* m = GetManager();
    if (!m || FAILED(m->GetStripWidthMode(m_nId, &mode))) mode = 1;
    // Names get 6 characters on a narrow strip and 10 on a wider one; when the mode cannot be
    // read, the wide length is used.
    CNWControlColors c = NameStyle(mode, 6, 10);
    if (textColour >= 0) c.text = MixerScreenColor(textColour);
    else c.mask &= ~0x8u;
    name->SetColors(&c);
}

// A width of 0 or less moves the control and leaves its size alone.
void CMixerBaseStrip::PlaceControl(CNWControl* control, int x, int y, int width) {
    if (!control) return;
    if (width > 0) {
        SIZE s{};
        control->GetSize(&s);
        control->SetSize(SIZE{width, s.cy}, FALSE);
    }
    control->MoveTo(POINT{x, y}, FALSE);
}

// Client is the caller's own pointer and holds one reference. Any missing condition, or a failure
// to make the client, leaves it null, which is also how a meter is disconnected.
void CMixerBaseStrip::ConnectStripMeter(CNWVertBarVUMeter* meter, IVUMeter*& client, BOOL connect, BOOL enabled,
                                        LONG tap) {
    IVUMeter* fresh = nullptr;
    if (connect && meter && enabled && m_pDoc) {
        CProjectGraph* graph = m_pDoc->GetProjectGraph();
        if (!graph || FAILED(graph->Manager().CreateMeterClient(m_nId, tap, &fresh))) fresh = nullptr;
        ApplyMeterSettings(fresh);
    }
    // The new client is made before the lock and the old one released after it, so the locked part
    // is only the swap. The meter is given the new client before the old one is released and so
    // does not keep a dead pointer.
    if (m_pView) m_pView->LockStrips();
    if (meter) meter->SetMeter(fresh);
    IVUMeter* old = client;
    client = fresh;
    if (m_pView) m_pView->UnlockStrips();
    if (old) old->Release();
}

void CMixerBaseStrip::SetHighlight(BOOL on) {
    if (m_bHighlight == on) return;
    m_bHighlight = on;
    Invalidate();
}

void CMixerBaseStrip::SetControlsActive(BOOL active, BOOL) {
    UpdateFocusDisplay(active);
    Invalidate();
}

// The bin drops what it knew of the parameter lists before the layout runs over its controls.
HRESULT CMixerBaseStrip::RebuildControls() {
    if (CMixerFxBin* bin = GetFxBin()) bin->OnParamListsReplaced();
    OnRecalcLayout();
    return S_OK;
}

// Without a window there is no client area to lay out. The header gets a margin of 2 on both
// sides: a client 100 wide makes it 96.
void CMixerBaseStrip::OnRecalcLayout() {
    if (!GetSafeHwnd()) return;
    RECT client{};
    GetClientRect(&client);
    const CMixerManager* m = GetManager();
    if (m_pHeader && m) {
        SIZE s{};
        m_pHeader->GetSize(&s);
        m_pHeader->SetSize(SIZE{client.right - client.left - 4, s.cy}, FALSE);
        m_pHeader->MoveTo(POINT{client.left + 2, m->GetStripAreaBottom() + 2}, FALSE);
        m_pHeader->Show(TRUE);
    }
    // Presses are cleared because a layout can move a control away from the pointer that pressed
    // it.
    for (CNWControl* c : GetControls()) c->ClearPressed();
    Invalidate();
}

// ---- Site ----

// ---- Window ----

int CMixerBaseStrip::OnCreate(LPCREATESTRUCT lpcs) {
    if (CWnd::OnCreate(lpcs) == -1) return -1;
    // The tool tip's window is made at the first mouse message (WindowProc): a console of
    // hundreds of strips would otherwise make and destroy a window per strip at every rebuild.
    CreateControls();
    OnStylesChanged();
    RefreshAll();
    return 0;
}

// Capture and gang are given back while the window still exists.
void CMixerBaseStrip::OnDestroy() {
    ReleaseOwnCapture();
    ResumeDragGang();
    CWnd::OnDestroy();
}

void CMixerBaseStrip::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    CMixerManager::CAreaHold hold(GetManager());
    OnRecalcLayout();
}

// Paints the row backgrounds, the picture row, the ground above row 8 and below row 0, and last
// the frame, so the frame lies over the bands. Controls are not drawn here; derived strips call
// this first and add their own drawing on top.
void CMixerBaseStrip::PaintRows(CDC* dc) {
    RECT client{};
    GetClientRect(&client);
    const int width = client.right - client.left;
    // One memory context serves every band of the paint, made when the first picture is drawn.
    CDC mem;
    CBitmap* memOriginal = nullptr;
    bool memMade = false;
    auto tile = [&](UINT id, int top, int height) {
        if (height <= 0) return;
        const RECT band{client.left, top, client.right, top + height};
        CBitmap* bmp = CBitmapCache::Instance()->Find(id);
        BITMAP info{};
        // A bitmap that is missing or cannot be read gives a plain filled band, so the row does
        // not show what was on the window before.
        if (!bmp || !bmp->GetSafeHandle() || !bmp->GetBitmap(&info) || info.bmWidth <= 0 || info.bmHeight <= 0) {
            dc->FillSolidRect(&band, MixerScreenColor(224));
            return;
        }
        if (!memMade) {
            memMade = true;
            mem.CreateCompatibleDC(dc);
            // The context's first bitmap is kept from the first selection only and put back after
            // the last band, so no cached bitmap stays selected when the context is destroyed.
            memOriginal = mem.SelectObject(bmp);
        } else {
            mem.SelectObject(bmp);
        }
        // The last copy in each direction is cut to the band: with a bitmap 64 high, a band of 100
        // takes one full copy and one of 36.
        for (int y = top; y < top + height; y += info.bmHeight)
            for (int x = client.left; x < client.left + width; x += info.bmWidth)
                dc->BitBlt(x, y, std::min<int>(info.bmWidth, client.right - x),
                           std::min<int>(info.bmHeight, top + height - y), &mem, 0, 0, SRCCOPY);
    };
    for (int row = 0; row <= 8; ++row) {
        if (!IsRowShown(row)) continue;
        // Row 1 has the meter ground, rows 2, 4 and 6 the shaded one, the others the plain one.
        const UINT id = row == 1 ? kRowMeters : (row == 2 || row == 4 || row == 6) ? kRowShaded : kRowPlain;
        tile(id, RowTop(row), RowHeight(row));
    }
    if (IsRowShown(9)) DrawPictureRow(dc, RECT{client.left, RowTop(9), client.right, RowTop(9) + RowHeight(9)});
    tile(kRowPlain, 0, RowTop(8) - 0);
    const int bottom0 = RowTop(0) + RowHeight(0);
    tile(kRowPlain, bottom0, client.bottom - bottom0);
    if (memMade) mem.SelectObject(memOriginal);
    CPen pen(PS_SOLID, 1, MixerFramePenColor());
    CPen* oldPen = dc->SelectObject(&pen);
    const POINT corners[] = {{client.left, 0},
                             {client.right, 0},
                             {client.right, client.bottom},
                             {client.left, client.bottom},
                             {client.left, 0}};
    dc->Polyline(corners, 5);
    if (m_bHighlight) {
        CPen thick(PS_SOLID, 2, kHighlightColour);
        dc->SelectObject(&thick);
        dc->Polyline(corners, 5);
        // The thin pen goes back in before the thick one leaves its scope, as a pen must not be
        // deleted while it is selected.
        dc->SelectObject(&pen);
    }
    dc->SelectObject(oldPen);
}

void CMixerBaseStrip::OnPaint() {
    CMixerManager::CAreaHold hold(GetManager());
    CPaintDC dc(this);
    // Saving the context undoes the font selected below and whatever the controls select while
    // painting.
    const int saved = dc.SaveDC();
    PaintRows(&dc);
    if (CFont* font = CNWControl::NormalFont()) dc.SelectObject(font);
    Paint(&dc);
    dc.RestoreDC(saved);
    // Its cells as drawn, on the window for a layout check from outside.
    PublishDrawnCells(m_hWnd);
}

// Focuses the strip, then looks for a picture click, a control and bare ground, in that order. A
// strip in the inspector does not take the console's strip focus.
void CMixerBaseStrip::OnLButtonDown(UINT flags, CPoint point) {
    POINT pt = point;
    if (m_pView && !m_bInInspector) {
        m_pView->SetFocusStrip(this, FALSE);
        OnStripActivated();
    }
    // Alt over the picture: the picture chooser, nothing else.
    if (GetAsyncKeyState(VK_MENU) & 0x8000)
        if (const LONG key = PictureKeyAt(pt); key != kNoPicture) {
            LoadStripPicture(key);
            return;
        }
    SetCapture();
    if (CNWControl* hit = HitTest(&pt)) {
        // The keys (Tab, Return, Delete) go to the control pressed.
        if (::GetFocus() != GetSafeHwnd()) SetFocus();
        SetFocusControl(hit, FALSE);
        // Kept for OnLButtonUp, which must tell a release that belongs to this press from a stray
        // one.
        m_pressedControl = hit;
        // Done before the control sees the press, so that its first change of value already runs
        // without the gang.
        SuspendGangForPress(hit, flags);
        hit->OnLButtonDown(flags, &pt);
    } else if (m_pView) {
        POINT screen = point;
        CWnd::ClientToScreen(&screen);
        // The strip's own capture is given up before the view begins its drag of the whole strip.
        ReleaseCapture();
        m_pView->BeginStripDrag(this, screen.x, screen.y);
    }
}

// Any earlier suspension ends first, so at most one connection of this strip is held out of the
// gang. Without Ctrl, or on an unbound control, the gang stays whole.
void CMixerBaseStrip::SuspendGangForPress(CNWControl* hit, UINT flags) {
    ResumeDragGang();
    if (CMixerControlBinding* b = FindBinding(hit); b && (flags & MK_CONTROL)) SuspendDragGang(b->GetConnection());
}

void CMixerBaseStrip::OnMouseMove(UINT flags, CPoint point) { RouteMouseMove(GetFocusControl(), flags, point); }

void CMixerBaseStrip::OnLButtonUp(UINT flags, CPoint point) {
    POINT pt = point;
    CNWControl* focus = GetFocusControl();
    // A drop-down marks no press of its own: the release goes to the control the press was on.
    const BOOL pressedHere = focus && focus == m_pressedControl;
    // Cleared before the release is passed on, since the control's handler may open a menu or
    // change the strip's controls.
    m_pressedControl = nullptr;
    if (focus && (focus->IsPressed() || pressedHere)) focus->OnLButtonUp(flags, &pt);
    // After the release, so the last value of a Ctrl drag is still sent without the gang.
    ResumeDragGang();
    ReleaseOwnCapture();
}

void CMixerBaseStrip::OnLButtonDblClk(UINT flags, CPoint point) {
    POINT pt = point;
    if (CNWControl* hit = HitTest(&pt)) {
        // The keys (Tab, Return, Delete) go to the control pressed.
        if (::GetFocus() != GetSafeHwnd()) SetFocus();
        SetFocusControl(hit, FALSE);
        // The second press of a double click is a press too: with Ctrl the gang stays out of it
        // until the release.
        SuspendGangForPress(hit, flags);
        hit->OnLButtonDblClk(flags, &pt);
        OnControlDoubleClick(hit);
    } else {
        OnStripDoubleClick(flags, pt);
    }
}

// Asks from the inside out: the control hit, the picture, the row's own menu, then the strip's
// menu. The first that applies ends the search.
void CMixerBaseStrip::OnRButtonUp(UINT flags, CPoint point) {
    POINT pt = point;
    if (CNWControl* hit = HitTest(&pt)) {
        hit->OnRButtonUp(flags, &pt);
        // The name of an inspector strip gives the inspector's picker.
        if (m_bInInspector && OpensInspectorPicker(hit)) OnControlContextMenu(hit, flags, nullptr);
        return;
    }
    if (const LONG key = PictureKeyAt(pt); key != kNoPicture) {
        GUID container{};
        GetContainerClass(&container);
        ShowModuleMenu(pt.x, pt.y, container == kMixerAudioTrackContainer ? 0 : 1, key);
        return;
    }
    if (OnRowContextMenu(pt)) return;
    ShowStripMenu(pt);
}

namespace {
constexpr UINT kMeterMenu = 16083, kMeterMenuFirst = 16086, kMeterMenuLast = 16091;
}

// The entries run from the narrowest range (12 dB, range 5) to the widest (90 dB, range 0).
UINT CMixerBaseStrip::MeterMenuIdOfRange(int range) {
    // Range 0 is 16091 and range 5 is 16086. Outside 0 to 5 the answer is 0, for which no entry
    // gets checked.
    return range >= 0 && range <= 5 ? kMeterMenuLast - UINT(range) : 0;
}

int CMixerBaseStrip::MeterRangeOfMenuId(UINT id) {
    // The inverse of MeterMenuIdOfRange. A cancelled menu returns 0, which falls outside the span
    // and gives -1.
    return id >= kMeterMenuFirst && id <= kMeterMenuLast ? int(kMeterMenuLast - id) : -1;
}

// Reads the whole record, changes the range and writes it back, so the record's other settings
// survive. Main picks between the strip's first and secondary meter.
HRESULT CMixerBaseStrip::StoreMeterRange(BOOL main, int range) {
    if (range < 0 || range > 5) return E_INVALIDARG;
    CMixerManager* m = GetManager();
    if (!m) return E_FAIL;
    MixerMeterRecord record;
    HRESULT hr = main ? m->GetStripMeterRecord(m_nId, &record) : m->GetStripSecondaryMeterRecord(m_nId, &record);
    if (FAILED(hr)) return hr;
    record.range = range;
    return main ? m->SetStripMeterRecord(m_nId, record) : m->SetStripSecondaryMeterRecord(m_nId, record);
}

// The first handler that takes the control ends the search. Meters are tested before bindings so
// that they get the range menu, and a bound control's menu counts as taken even if it was
// cancelled.
void CMixerBaseStrip::OnControlContextMenu(CNWControl* control, UINT, CMenu*) {
    if (CMixerSendRows* sends = GetSendRows(); sends && sends->OnContextMenu(control)) return;
    if (CMixerStripEq* eq = GetStripEq(); eq && eq->OnContextMenu(control)) return;
    if (dynamic_cast<CNWMeterCtrl*>(control)) {
        ShowMeterMenu(control, IsMainMeter(control));
        return;
    }
    if (ShowBoundControlMenu(control)) return;
    // A value bar without a connection still picks its parameter.
    if (CMixerFxBin* bin = GetFxBin(); bin && bin->OnParamBarContextMenu(control)) return;
    // In the inspector the header picks the strip shown: the inspector opens its picker below it.
    if (m_bInInspector && control && OpensInspectorPicker(control)) PostInspectorPicker(control);
}

void CMixerBaseStrip::PostInspectorPicker(CNWControl* control) {
    if (!control) return;
    RECT r = control->GetRect();
    POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
    CWnd::ClientToScreen(&topLeft);
    CWnd::ClientToScreen(&bottomRight);
    // Packs a screen point for the parent: the low word is the control's left edge, the high word
    // its bottom. Left 300 and bottom 200 give 200 * 65536 + 300 = 13107500. Only 16 bits of each
    // are kept, so a receiver has to read the words as signed to get back a negative position. It
    // is posted, so it is handled after the current message is done.
    const LPARAM at = LPARAM((DWORD(bottomRight.y & 0xFFFF) << 16) | DWORD(topLeft.x & 0xFFFF));
    if (CWnd* parent = GetParent()) parent->PostMessage(::RegisterWindowMessageW(u"insp_picker"), 0, at);
}

namespace {
constexpr UINT kBoundControlMenu = 8222, kBoundControlSubMenu = 1, kSetDefaultValue = 0x9C8B;
}

// FALSE means that no menu was shown and the caller may try another; once the menu has been up the
// result is TRUE, also when nothing was chosen. The menu is built from the automation entries, a
// value bar's parameters and the derived strip's additions.
BOOL CMixerBaseStrip::ShowBoundControlMenu(CNWControl* control) {
    CMixerControlBinding* binding = FindBinding(control);
    CWidgetParamConnection* connection = binding ? binding->GetConnection() : nullptr;
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_pDoc);
    if (!connection || !doc || !GetSafeHwnd()) return FALSE;
    CMenu menu;
    if (!menu.LoadMenu(kBoundControlMenu)) return FALSE;
    CMenu* popup = menu.GetSubMenu(kBoundControlSubMenu);
    CColorMenu gangs(FALSE);
    if (!popup || !gangs.CreatePopupMenu() || FAILED(parammenu::AddParamMenuItems(doc, connection, *popup, &gangs))) return FALSE;
    // A value bar's parameters follow the automation entries, under their own numbers (1 up),
    // which no automation entry uses.
    CMixerFxBin* bin = GetFxBin();
    const BOOL bar = bin && bin->IndexOfParamBar(control) >= 0;
    if (bar) {
        CMenu params;
        if (params.CreatePopupMenu()) {
            bin->BuildParamMenu(control, &params);
            if (params.GetMenuItemCount() > 0) popup->AppendMenu(MF_SEPARATOR);
            // Entries are copied one by one, since the temporary menu is destroyed at the end of
            // the block. Only text, number and check mark are carried over.
            for (int i = 0; i < params.GetMenuItemCount(); ++i) {
                const UINT id = params.GetMenuItemID(i);
                CString text;
                params.GetMenuString(UINT(i), text, MF_BYPOSITION);
                popup->AppendMenu(MF_STRING | (params.GetMenuState(UINT(i), MF_BYPOSITION) & MF_CHECKED), id, text);
            }
        }
    }
    AddBoundControlMenuItems(control, popup);
    const RECT& r = control->GetRect();
    POINT corner{r.left, r.top};
    ClientToScreen(&corner);
    CColorMenu* const shown[] = {&gangs};
    const UINT chosen = TrackControlMenu(*popup, corner, shown);
    if (!chosen) return TRUE;
    BOOL handled = FALSE;
    // Automation commands get the first look. What they leave goes to the bin for a value bar; for
    // other controls it is either the new default value or a command of the derived strip.
    parammenu::HandleParamMenuCommand(chosen, doc, connection, &handled);
    if (handled) {
        Invalidate();
    } else if (bar) {
        bin->OnParamMenuCommand(control, chosen);
    } else if (chosen == kSetDefaultValue) {
        control->SetDefaultValue(control->GetValue());
    } else {
        OnBoundControlMenuCommand(control, chosen);
    }
    return TRUE;
}

// Checks the entry of the current range and stores the one chosen. In the inspector the parent is
// asked instead, with a sent message, so it has been handled when this returns.
void CMixerBaseStrip::ShowMeterMenu(CNWControl* meter, BOOL main) {
    if (!meter) return;
    // The inspector shows the menu of its own.
    if (m_bInInspector) {
        if (CWnd* parent = GetParent()) parent->SendMessage(::RegisterWindowMessageW(u"insp_metermenu"), 0, 0);
        return;
    }
    CMixerManager* m = GetManager();
    MixerMeterRecord record;
    if (!m || FAILED(main ? m->GetStripMeterRecord(m_nId, &record) : m->GetStripSecondaryMeterRecord(m_nId, &record)))
        return;
    CMenu menu;
    if (!menu.LoadMenu(kMeterMenu)) return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    if (const UINT current = MeterMenuIdOfRange(record.range))
        popup->CheckMenuItem(current, MF_BYCOMMAND | MF_CHECKED);
    const RECT& r = meter->GetRect();
    const int chosen = MeterRangeOfMenuId(TrackStripPopup(popup, r.left, r.top));
    if (chosen >= 0 && SUCCEEDED(StoreMeterRange(main, chosen))) {
        OnRecalcLayout();
        Invalidate();
    }
}

// Takes client coordinates and returns the chosen command, or 0 for a cancelled menu; the caller
// acts on it directly instead of waiting for WM_COMMAND.
UINT CMixerBaseStrip::TrackStripPopup(CMenu* menu, int x, int y) {
    if (!menu) return 0;
    POINT pt{x, y};
    CWnd::ClientToScreen(&pt);
    return UINT(menu->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, pt.x, pt.y, this));
}

LRESULT CMixerBaseStrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && m_hWnd) {
        const COurToolTipCtrl* had = GetToolTipObject();
        COurToolTipCtrl* tip = nullptr;
        if (!(had && had->GetSafeHwnd()) && (tip = GetToolTip()) && tip->GetSafeHwnd()) {
            // The tip hears the strip's mouse through its hook from now on; this message came
            // before the hook and is handed on by hand, so a first rest on a control still shows.
            MSG m{};
            m.hwnd = m_hWnd;
            m.message = message;
            m.wParam = wParam;
            m.lParam = lParam;
            tip->RelayEvent(&m);
        }
    }
    // A key is consumed only when the focus control takes the action; otherwise it goes on to the
    // default handling.
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_F2)) {
        if (CNWControl* focus = GetFocusControl(); focus && focus->OnAction(NWA_COMMAND)) return 0;
    }
    // Tab and Shift+Tab walk the strip's controls (and page its send rows).
    if (message == WM_KEYDOWN && wParam == VK_TAB && GetFocusControl()) {
        if (GetKeyState(VK_SHIFT) & 0x8000) FocusPrevious();
        else FocusNext();
        return 0;
    }
    if (message == WM_KEYDOWN && wParam == VK_DELETE) {
        if (CNWControl* focus = GetFocusControl(); focus && focus->OnAction(NWA_DELETE)) return 0;
    }
    // Delete stays with the strip's focus control (an effect in its bin, say).
    if (message == WM_GETDLGCODE && lParam && GetFocusControl()) return AnswerKeptKeys(lParam, {VK_DELETE});
    // The controls hear of it, but the message also goes on to the window's own handling below,
    // unlike a notification that was answered.
    if (message == WM_MOUSELEAVE || message == WM_CAPTURECHANGED) {
        LRESULT r = 0;
        RouteMessage(message, wParam, lParam, &r);
    }
    // The tip asks the strip for the text of the control under the pointer.
    if (message == WM_NOTIFY) {
        LRESULT r = 0;
        if (RouteMessage(message, wParam, lParam, &r)) return r;
    }
    // A drag cut short (a menu, another window taking the mouse) puts the gang back as a release.
    if (message == WM_CAPTURECHANGED) ResumeDragGang();
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---- Strip, module and meter menus; the strip picture ----

void CMixerBaseStrip::ShowStripMenu(POINT client) {
    CMenu holder;
    CMenu* menu = GetStripMenu(&holder);
    if (!menu) return;
    m_menuPoint = client;
    PrepareStripMenu(menu, client);
    const UINT chosen = TrackStripPopup(menu, client.x, client.y);
    if (chosen) OnStripCommand(chosen);
}

void CMixerBaseStrip::PrepareStripMenu(CMenu* menu, POINT) {
    // In the inspector, hiding the strip and its meter entries are removed. The other changes are
    // check marks and greying, made fresh each time as the menu is loaded anew.
    if (!menu) return;
    if (m_bInInspector)
        for (UINT id : {kCmdHideStrip, kCmdStripMeters1, kCmdStripMeters2, kCmdStripMeters3, kCmdStripMeters4})
            menu->DeleteMenu(id, MF_BYCOMMAND);
    int mode = 1;
    if (CMixerManager* m = GetManager(); m && SUCCEEDED(m->GetStripWidthMode(m_nId, &mode)) && mode == 0)
        menu->CheckMenuItem(kCmdNarrowStrip, MF_BYCOMMAND | MF_CHECKED);
    // Automation recording of every parameter of the strip: checked while armed, not while playing.
    CAppTransport* transport = GetEditGuardTransport(m_pDoc ? m_pDoc->GetSeq() : nullptr);
    GUID container{};
    GetContainerClass(&container);
    // Starts as not armed and stays so if the query fails, which leaves the entry unchecked.
    BOOL armed = FALSE;
    IsStripAutomationArmed(m_pDoc, container, m_nId, &armed);
    menu->CheckMenuItem(kCmdAutomationWrite, MF_BYCOMMAND | (armed ? MF_CHECKED : MF_UNCHECKED));
    if (transport && transport->IsPlaying()) menu->EnableMenuItem(kCmdAutomationWrite, MF_BYCOMMAND | MF_GRAYED);
    // The entries that insert buses are greyed while anything is recording.
    if (transport && transport->IsRecordingAnything())
        for (UINT id : {kCmdInsertBusHere, kCmdInsertSurroundBusHere}) menu->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
}

void CMixerBaseStrip::OnStripCommand(UINT command) {
    CMixerManager* m = GetManager();
    switch (command) {
    case kCmdAutomationWrite: {
        GUID container{};
        GetContainerClass(&container);
        BOOL armed = FALSE;
        if (FAILED(IsStripAutomationArmed(m_pDoc, container, m_nId, &armed))) return;
        // Any result other than S_OK, even another success code, ends here without marking the
        // document or notifying the views.
        if (SetStripAutomationArmed(m_pDoc, container, m_nId, !armed) != S_OK) return;
        if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
        NotifyDocument(6, m_nId);
        return;
    }
    case kCmdStripMeters2:
    case kCmdStripMeters3:
    case kCmdStripMeters4: {
        MixerMeterRecord record;
        if (!m || FAILED(m->GetStripMeterRecord(m_nId, &record))) return;
        // The three meter commands do the same thing: they flip the enabled flag.
        record.enabled = record.enabled ? 0 : 1;
        if (SUCCEEDED(m->SetStripMeterRecord(m_nId, record))) {
            // Must follow the stored record, because a strip that connects its meter reads the
            // enabled flag from it. The layout after it then shows or hides the meter.
            OnEngineFlag(FALSE);
            OnEngineFlag(TRUE);
            OnRecalcLayout();
            if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
        }
        return;
    }
    case kCmdNarrowStrip: {
        int mode = 1;
        if (!m || FAILED(m->GetStripWidthMode(m_nId, &mode))) return;
        // Mode 0 becomes 1, and any other mode becomes 0.
        if (SUCCEEDED(m->SetStripWidthMode(m_nId, mode == 0 ? 1 : 0)) && m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
        return;
    }
    // The picture functions take -1 to mean this strip's own number.
    case kCmdStripPicture: LoadStripPicture(-1); return;
    case kCmdStripPictureClear: ClearStripPicture(-1); return;
    default: return;
    }
}

// Console and inspector keep separate options, so the answer depends on where this strip lives.
// Without the application object it is FALSE.
BOOL CMixerBaseStrip::ShowsIcons() const {
    const CFenwirthApp* app = GetFenwirthApp();
    if (!app) return FALSE;
    return m_bInInspector ? app->Options().inspectorShowIcons : app->Options().mixerShowIcons;
}

BOOL CMixerBaseStrip::UsesLargeIcons() const {
    const CFenwirthApp* app = GetFenwirthApp();
    if (!app) return FALSE;
    return m_bInInspector ? app->Options().inspectorLargeIcons : app->Options().mixerLargeIcons;
}

BOOL CMixerBaseStrip::IsInPictureRow(POINT client) const {
    if (!IsRowShown(9) || !GetSafeHwnd()) return FALSE;
    RECT r{};
    const_cast<CMixerBaseStrip*>(this)->GetClientRect(&r);
    const int top = RowTop(9);
    // The far edges are excluded: a row at 50 with height 40 takes y from 50 to 89.
    return client.x >= r.left && client.x < r.right && client.y >= top && client.y < top + RowHeight(9);
}

// Shows the picture menu for one picture, whose number id may differ from the strip's. Choosing
// and clearing apply to that picture, while showing and size are options for all strips of the
// console or of the inspector.
void CMixerBaseStrip::ShowModuleMenu(int x, int y, int subMenu, LONG id) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    CMenu menu;
    if (!menu.LoadMenu(kStripPictureMenu)) return;
    CMenu* popup = menu.GetSubMenu(subMenu);
    if (!popup) return;
    const BOOL large = UsesLargeIcons();
    popup->CheckMenuItem(large ? kCmdLargePictures : kCmdSmallPictures, MF_BYCOMMAND | MF_CHECKED);
    popup->CheckMenuItem(kCmdShowPictures, MF_BYCOMMAND | (ShowsIcons() ? MF_CHECKED : MF_UNCHECKED));
    popup->EnableMenuItem(kCmdShowPictures, MF_BYCOMMAND | MF_ENABLED);
    const UINT chosen = TrackStripPopup(popup, x, y);
    CFenwirthApp* app = GetFenwirthApp();
    switch (chosen) {
    case 0: return;
    case kCmdChoosePicture: LoadStripPicture(id); return;
    case kCmdClearPicture: ClearStripPicture(id); return;
    case kCmdShowPictures:
        if (app) app->SetIconOption(m_bInInspector ? IconOption::InspectorShowIcons : IconOption::MixerShowIcons, !ShowsIcons());
        // Sent with -1 in place of a strip number, since the option is not tied to one picture.
        if (m_pDoc) m_pDoc->NotifyViews(nullptr, kStripPictureHint, -1);
        return;
    case kCmdLargePictures:
    case kCmdSmallPictures:
        if (app)
            app->SetIconOption(m_bInInspector ? IconOption::InspectorLargeIcons : IconOption::MixerLargeIcons,
                               chosen == kCmdLargePictures);
        if (m_pDoc) m_pDoc->NotifyViews(nullptr, kStripPictureHint, -1);
        return;
    default:
        // Commands not handled here are posted to the main window as ordinary ones, and so run
        // after this menu is finished.
        if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, chosen, 0);
        return;
    }
}

// Lets the user pick a picture file and stores it through the icon library. TRUE comes back only
// when the library took the file; a cancel, a missing folder or a refused file gives FALSE.
BOOL CMixerBaseStrip::LoadStripPicture(LONG id) {
    const LONG target = id == -1 ? LONG(m_nId) : id;
    CIconManager* library = StripPictureLibrary(m_pDoc);
    BOOL taken = FALSE;
    if (library) {
        // The icons folder is made when missing; without it there is no dialog.
        const CString folder = library->GetFolder();
        std::error_code ec;
        const std::string native = TalvoNativePath(folder.GetString());
        // The directory test comes first because create_directories returns false when the folder
        // is already there. An empty native path counts as usable, and errors go into ec instead
        // of being thrown.
        const BOOL haveFolder = native.empty() || std::filesystem::is_directory(native, ec) ||
                                std::filesystem::create_directories(native, ec);
        if (haveFolder) {
            CString filter, extension;
            filter.LoadString(kPictureFilterText);
            extension.LoadString(kPictureExtensionText);
            CFileDialogThumbs dialog(TRUE, extension.IsEmpty() ? nullptr : extension.GetString(), nullptr,
                                     OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                     filter.IsEmpty() ? nullptr : filter.GetString(), AfxGetMainWnd());
            // Kept in a named variable because the dialog holds only a pointer to its text until
            // DoModal returns.
            const CString initial = folder + library->GetIconSubfolder(target);
            dialog.m_ofn.lpstrInitialDir = initial.GetString();
            if (dialog.DoModal() == IDOK) {
                const HCURSOR wait = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
                if (library->SetTrackIconFromFile(dialog.GetPathName(), target) == S_OK) {
                    taken = TRUE;
                    if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
                    // A picture chosen shows at once in the console.
                    CMixerManager* m = GetManager();
                    // Only a hidden picture row is opened, to state 2 for large icons or 1 for
                    // small ones; a row already shown keeps its state.
                    if (m && m_pView && m_pView->GetFrame() && m->GetModuleState(9) == 0)
                        m->SetModuleState(9, UsesLargeIcons() ? 2 : 1, TRUE);
                } else {
                    CString text;
                    text.LoadString(kPictureNotTakenText);
                    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
                }
                ::SetCursor(wait);
            }
        }
    }
    // Repaint and hint go out on each path, even after a cancel.
    Invalidate();
    if (m_pDoc) m_pDoc->NotifyViews(nullptr, kStripPictureHint, target);
    return taken;
}

// Without an icon library there is nothing to remove, and that counts as success. The document is
// marked as changed whether or not the strip had a picture.
HRESULT CMixerBaseStrip::ClearStripPicture(LONG id) {
    const LONG target = id == -1 ? LONG(m_nId) : id;
    CIconManager* library = StripPictureLibrary(m_pDoc);
    if (!library) return S_OK;
    library->RemoveTrackIcons(target);
    if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
    Invalidate();
    if (m_pDoc) m_pDoc->NotifyViews(nullptr, kStripPictureHint, target);
    return S_OK;
}

// Fills the ground first, so a document without a library still gets a clean row with its edge
// line.
void CMixerBaseStrip::DrawPictureRow(CDC* dc, const RECT& rect) {
    dc->FillSolidRect(&rect, MixerScreenColor(kPictureRowGround));
    CPen edge(PS_SOLID, 1, MixerScreenColor(kPictureRowEdge));
    CPen* old = dc->SelectObject(&edge);
    dc->MoveTo(rect.right - 1, rect.top);
    // LineTo leaves out its end point, so the line stops at the row's last pixel.
    dc->LineTo(rect.right - 1, rect.bottom);
    dc->SelectObject(old);
    CIconManager* library = StripPictureLibrary(m_pDoc);
    if (!library) return;
    const int kind = PictureKind();
    const SIZE size = library->GetIconSize(kind);
    // Centred in both directions: an icon 32 wide in a row 80 wide starts 24 from the left. One
    // larger than the row starts outside it by half the excess.
    const int left = rect.left + (rect.right - rect.left - size.cx) / 2;
    const int top = rect.top + (rect.bottom - rect.top - size.cy) / 2;
    library->DrawTrackIcon(m_nId, dc->GetSafeHdc(), POINT{left, top}, kind, GetDefaultPictureType());
}

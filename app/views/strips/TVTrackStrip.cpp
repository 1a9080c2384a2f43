/*
 * Runs the strip of one track: it lays out and paints the title band with its number box, icon
 * box, buttons and folder connector, and answers clicks and menus. OnCreate puts the buttons on
 * the control site and binds five of them to the track's parameters; later changes of the model
 * come in through OnUpdateHint. Geometry flows one way: the folder state sets the indent,
 * OnSizeChanged makes the boxes from it, RecalcLayout places the controls and decides which boxes
 * still have room, and hit testing and painting read the result. Menu commands are tried by the
 * strip first, and what it does not know is posted to the main window.
 */
#include "app/views/strips/TVTrackStrip.h"

#include <algorithm>
#include <vector>

#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackIconCommands.h"
#include "app/icons/IconManager.h"
#include "app/views/strips/TVLayoutMgr.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "app/views/strips/controls/ParamMenu.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "foundation/DrawUtil.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/AutomationIds.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/win/Resource.h"
#include "ui/framework/BitmapCache.h"
#include "ui/framework/bars/ColorMenu.h"

namespace {

// Control ids of the title band's buttons (both mute buttons share one).
constexpr GUID kMuteId = {0xb0e085f3, 0x2308, 0x4ef1, {0xbd, 0x96, 0x5a, 0x6f, 0x18, 0xfd, 0x76, 0x1a}};
constexpr GUID kSoloId = {0x1b76ca65, 0x042f, 0x4a99, {0x90, 0x6e, 0x83, 0xf2, 0x12, 0x50, 0x84, 0x90}};
constexpr GUID kArmId = {0x8175215d, 0x12a1, 0x4529, {0x8c, 0x09, 0x6b, 0x1d, 0x46, 0xd7, 0x8a, 0xcb}};
constexpr GUID kEchoId = {0xd0118e40, 0xd99b, 0x4b14, {0xa3, 0xf5, 0x03, 0xc6, 0x45, 0x42, 0x47, 0x0c}};
constexpr GUID kNameId = {0xcc6aa7ad, 0xf698, 0x4928, {0x82, 0xa2, 0x49, 0xbc, 0xe3, 0x6a, 0xea, 0x98}};
// Parameter types the buttons are bound to.
constexpr GUID kRecordArmType = {0x0220d78d, 0x8256, 0x4502, {0x83, 0x66, 0x91, 0x73, 0x4e, 0x75, 0xfc, 0x3f}};
constexpr GUID kInputEchoType = {0x2c55c121, 0x7653, 0x42f6, {0x86, 0x09, 0x89, 0x0f, 0x2f, 0x9e, 0xf8, 0xbf}};

constexpr UINT kMuteName = 27695, kMuteParamName = 27645, kTrackLabel = 18197;
// The first two are menu resources loaded by the right-click handlers. The other two are command
// ids sent with WM_COMMAND on a double-click: the first to the parent window, the second to the
// parent frame.
constexpr UINT kIconMenu = 2459, kControlMenu = 8222, kTrackProperties = 32778, kShowInspector = 33866;
// The mute buttons' menu items, each named by the string of its number.
constexpr UINT kShowMute = 17723, kShowAutomationMute = 17725;
// The track strip's menu and the commands the strip answers itself; the rest go to the main
// window, for the current track, which this strip's track has become.
constexpr UINT kStripMenu = 690;
// The place of the popup inside the menu resource; the popup belongs to that menu and goes when
// the menu is destroyed.
constexpr int kTrackStripSubmenu = 0;
constexpr UINT kCmdInsertAudioTrack = 33445, kCmdInsertMidiTrack = 33446, kCmdInsertFolder = 34011,
               kCmdRemoveEmptyLayers = 34266, kCmdArrangeLayers = 34267;
// The strip's edges, its name and its name's grip: zones of their own gestures.
constexpr int kZoneTopEdge = 2, kZoneBottomEdge = 3, kZoneNameGrip = 6, kZoneName = 7;

}  // namespace

// Messages not listed here go on to the base class's map, so sizing, mouse moves and the left
// release are handled there.
BEGIN_MESSAGE_MAP(CTVTrackStrip, CTVStripBase)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONUP()
END_MESSAGE_MAP()

CTVTrackStrip::CTVTrackStrip(int trackId, CTVBaseView* pane, CFenwirthDoc* doc, int kind)
    : CTVStripBase(trackId, pane, doc, kind),
      m_mute(this, this, kMsrMute),
      m_automationMute(this, this, kMsrMuteParam),
      m_solo(this, this, kMsrSolo),
      m_arm(this, this, kMsrArm),
      m_echo(this, this),
      m_lane(this, this) {
    LoadTitleSkins();
    CString name;
    name.LoadString(kMuteName);
    m_mute.SetName(name);
    name.LoadString(kMuteParamName);
    m_automationMute.SetName(name);
    // These calls set the controls' own ids. The bindings to the track's parameters wait for
    // ConnectStripParameters, which OnCreate calls once the window exists.
    m_mute.SetParameter(kMuteId, GUID_NULL);
    m_automationMute.SetParameter(kMuteId, GUID_NULL);
    m_solo.SetParameter(kSoloId, GUID_NULL);
    m_arm.SetParameter(kArmId, GUID_NULL);
    m_echo.SetParameter(kEchoId, GUID_NULL);
}

// The buttons are members, so they are destroyed before the base class that is their site. They
// are taken off the site here, else it would be left holding pointers to dead controls. The
// qualified call goes straight to the site's version and passes by the strip base's override. A
// control added to the list in OnCreate needs its line here too.
CTVTrackStrip::~CTVTrackStrip() {
    CNWControlSite::RemoveControl(&m_mute);
    CNWControlSite::RemoveControl(&m_automationMute);
    CNWControlSite::RemoveControl(&m_solo);
    CNWControlSite::RemoveControl(&m_arm);
    CNWControlSite::RemoveControl(&m_echo);
    CNWControlSite::RemoveControl(&m_lane);
}

// The same container id that ConnectStripParameters binds under; a null out pointer is accepted
// and ignored.
void CTVTrackStrip::GetStripClassId(GUID* out) const {
    if (out) *out = CONTAINER_TRACK;
}

// A list that already has entries is kept, so a second call does not undo it. A list that came
// back empty is read again.
void CTVTrackStrip::LoadWidgetList() {
    if (m_widgetList.empty()) m_widgetList = ReadAppWidgetList(m_kind);
}

// The widget list is loaded before the base creates its part, and the base must succeed before
// m_name is touched. Returning -1 makes the window's creation fail.
int CTVTrackStrip::OnCreate(LPCREATESTRUCT lpcs) {
    LoadWidgetList();
    if (CTVStripBase::OnCreate(lpcs) == -1) return -1;
    m_name->SetParameter(kNameId, GUID_NULL);
    for (CNWControl* c : std::initializer_list<CNWControl*>{&m_mute, &m_automationMute, &m_solo, &m_arm, &m_echo, &m_lane})
        AddControl(c, TRUE, FALSE);
    // One of the two mute buttons shows at a time, and the plain one is the start. RecalcLayout
    // makes the choice again from m_muteDisplayShadow.
    m_automationMute.Show(FALSE);
    // Sets m_indent, from which OnSizeChanged measures the number box and the icon column.
    UpdateFolderState();
    // The faces start from the model, so what the groups report at binding is no change.
    RefreshAll();
    m_solo.SyncFromModel();
    m_arm.SyncFromModel();
    // The flag is up just while the parameters connect, so that code running inside the binding
    // can tell it from a user's change.
    m_binding = TRUE;
    // The result is not passed on: a strip without a track, or with a parameter that would not
    // connect, still gets its window.
    ConnectStripParameters();
    m_binding = FALSE;
    RefreshAll();
    m_solo.SyncFromModel();
    m_arm.SyncFromModel();
    // FALSE leaves the button alone, since SyncFromModel has just run on it; the strip's own armed
    // state follows the record-arm flag.
    if (CTrack* t = GetTrack()) SetArmedState(t->GetStrip().GetRecordArm() ? 1 : 0, FALSE);
    return 0;
}

// Binds the buttons in the table's order and stops at the first failure. Bindings made before it
// stay, and m_muteDisplayShadow is then not brought up to date. Without a track nothing is bound
// and the answer is E_FAIL.
HRESULT CTVTrackStrip::ConnectStripParameters() {
    CTrack* t = GetTrack();
    if (!t) return E_FAIL;
    CString label;
    label.Format(kTrackLabel, m_stripId);
    const GUID container = CONTAINER_TRACK;
    // The automation mute drives another parameter on a MIDI track than on an audio track; the
    // plain mute uses PROP_MUTE for both.
    const GUID muteParam = m_kind == kStripMidiTrack ? PARAM_TYPE_NO_MIDI : PARAM_TYPE_MUTE;
    // Masks out the explicit bit, so a track whose mute bits are set for another reason alone
    // still gives 0.0 here.
    const double explicitMute = (t->GetStrip().GetMuteBits() & CStrip::kMuteExplicit) ? 1.0 : 0.0;
    const double echo = t->GetStrip().GetInputEcho() ? 1.0 : 0.0;
    // The table keeps addresses, and muteParam is a local of this call, so the table must not be
    // kept beyond it.
    struct Binding {
        CTVControl* control;
        const GUID* parameter;
        const GUID* connection;
        double neutral, offset;
    };
    // Mute and echo hand over the track's present state, echo in both numbers; the other three
    // start from 0.0. For a track with its echo on, the echo row carries 1.0 and 1.0.
    const Binding bindings[] = {
        {&m_automationMute, &muteParam, &GUID_WidgetConnection, 0.0, 0.0},
        {&m_mute, &PROP_MUTE, &GUID_SwitchWidgetConnection, explicitMute, 0.0},
        {&m_solo, &PROP_SOLO, &GUID_SwitchWidgetConnection, 0.0, 0.0},
        {&m_arm, &kRecordArmType, &GUID_SwitchWidgetConnection, 0.0, 0.0},
        {&m_echo, &kInputEchoType, &GUID_SwitchWidgetConnection, echo, echo},
    };
    for (const Binding& b : bindings) {
        const HRESULT hr = b.control->Connect(label, b.neutral, b.offset, b.connection, &container, m_stripId,
                                              b.parameter, 0, DWORD(-1));
        if (FAILED(hr)) return hr;
    }
    // Remembers the mute mode the layout was made for. Hint 6 compares it with the model to see
    // whether the two mute buttons must change places.
    m_muteDisplayShadow = int(t->GetStrip().GetMuteMode());
    return S_OK;
}

// Does nothing when the state is the same, which also ends a loop in which setting the button
// reports the same state back. Callers pass updateButton FALSE when the button already shows it.
void CTVTrackStrip::SetArmedState(int armed, BOOL updateButton) {
    if (armed == m_armed) return;
    m_armed = armed;
    if (updateButton) m_arm.SetValue(double(armed), TRUE);
    Invalidate();
}

// Repaints the band without erasing; before the window exists there is nothing to repaint.
void CTVTrackStrip::RefreshMuteDisplay() {
    if (GetSafeHwnd()) InvalidateRect(&m_titleBand, FALSE);
}

// The track is made current before the base handles the focus. Losing the focus leaves the current
// track as it is, so another strip's gain replaces it.
void CTVTrackStrip::SetStripFocus(BOOL focused, BOOL notify) {
    if (focused && m_document) m_document->SetCurrentTrack(m_stripId, TRUE);
    CTVStripBase::SetStripFocus(focused, notify);
}

BOOL CTVTrackStrip::IsCurrentStrip() { return m_document && m_document->GetCurrentTrack() == m_stripId; }

// This is the edit selection. The document's own IsStripSelected(id) asks about its set of
// selected strips instead; a track can be in both, and DrawHeader paints an overlay for each.
BOOL CTVTrackStrip::IsStripSelected() {
    CTrkEvtSelection* selection = m_document ? m_document->GetSelection() : nullptr;
    return selection && selection->IsTrackInSelection(m_stripId);
}

void CTVTrackStrip::RefreshControl(CNWControl*) {}

// ---- Layout ----

int CTVTrackStrip::WidthShowingName(int chars) {
    // As RecalcLayout gives the name its room; the name's text starts 2 in and stops 2 short.
    const int name = chars * std::max(1, CNWControl::CharsToPixels(1)) + 4;
    // The sum of RecalcLayout's name width turned round, with the icon box counted as shown and no
    // folder indent. Ten characters of 7 pixels need a name of 10 * 7 + 4 = 74, and the gaps of 2,
    // 2 and 6 make 84, to which the number box, the icon and the minimum width are added.
    return kNumberBoxWidth + 2 + kIconSide + 2 + name + 6 + kMinWidth;
}

// Computes the boxes from the title band and the indent. It must run again when either changes or
// when the icon options do.
void CTVTrackStrip::OnSizeChanged() {
    const RECT& band = m_titleBand;
    m_numberBox = RECT{band.left + m_indent, band.top, band.left + m_indent + kNumberBoxWidth, band.bottom};
    // With the icons hidden the icon box has no size but still lies 2 right of the number box,
    // because RecalcLayout starts the name from its right edge either way.
    const int side = TrackIconsShown() ? kIconSide : 0;
    m_iconBox = RECT{m_numberBox.right + 2, band.top + 2, m_numberBox.right + 2 + side, band.top + 2 + side};
    LayoutIconArea();
}

BOOL CTVTrackStrip::IconColumnShown() {
    const CFenwirthApp* app = GetFenwirthApp();
    // The application pointer can be used untested after the &&: TrackIconsShown is false without
    // an application.
    return TrackIconsShown() && app->Options().tvShowIconsInStrip;
}

int CTVTrackStrip::IconColumnKind() {
    const CFenwirthApp* app = GetFenwirthApp();
    return app && !app->Options().tvLargeIcons ? CIconManager::kSmall : CIconManager::kLarge;
}

// From the folder indent, below the band: 2 pixels and the icon's width while it shows.
void CTVTrackStrip::LayoutIconArea() {
    // While the column is hidden its rectangle is empty, and hit testing and painting use that as
    // the sign to skip it. If it is shown but the document has no icon manager, the column is just
    // the 2 pixels wide.
    int width = 0;
    if (IconColumnShown()) {
        width = 2;
        auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_document);
        if (CIconManager* icons = doc ? doc->GetIconManager() : nullptr) width += int(icons->GetIconSize(IconColumnKind()).cx);
    }
    // The bottom is held at the band's height or lower down, so a strip with a client height of 10
    // gives an empty column from 18 to 18 and not one turned upside down.
    m_iconColumn = RECT{m_indent, kTitleHeight, m_indent + width, std::max<LONG>(m_client.bottom, kTitleHeight)};
}

// The band's icon, and with it the column's, while the track window shows icons in the headers.
BOOL CTVTrackStrip::TrackIconsShown() {
    const CFenwirthApp* app = GetFenwirthApp();
    return app && app->Options().tvShowIcons && app->Options().tvShowIconsInHeader;
}

BOOL CTVTrackStrip::TrackPicturesInBand() {
    const CFenwirthApp* app = GetFenwirthApp();
    return app && app->Options().tvShowCustomIconsInHeader;
}

// The order matters: OnSizeChanged makes the icon box, and RecalcLayout, run last, places the name
// and the buttons from it.
void CTVTrackStrip::LayoutTitleBand() {
    OnSizeChanged();
    CTVStripBase::LayoutTitleBand();
    RecalcLayout();
}

// The name after the icon box; the mute, solo and arm buttons as one group from the band's right
// less the room the right-hand group needs, the echo button 3 after them.
void CTVTrackStrip::RecalcLayout() {
    // The name control is made during creation, so a layout asked for before that has nothing to
    // place.
    if (!m_name) return;
    CTVLayoutMgr layout;
    RECT header = m_titleBand;
    RECT body{GetBodyLeft(), header.bottom + 1, header.right, m_client.bottom};
    const int statusRight = int(m_iconBox.right);
    // What is left after the icon box, the buttons' room and the gaps. In a band 400 wide with the
    // icon box ending at 40 and a minimum width of 120, that is 400 - 42 - 120 - 6 = 232.
    int nameWidth = int(header.right - header.left) - (statusRight + 2) - GetMinWidth() - 6;
    // A user's name width can narrow the name but not widen it past the room there is: 150 would
    // win over 232. The starting value of -1 sets no limit.
    if (m_nameWidth >= 0) nameWidth = std::min(nameWidth, m_nameWidth);
    const int bandHeight = int(header.bottom - header.top);
    POINT pen{statusRight + 2, int(header.top) + 2};
    // A name narrower than the narrow unit is hidden, yet it still gets a size and a place so that
    // its rectangle stays sensible. A band of 18 gives it a height of 15.
    if (nameWidth < GetNarrowUnit()) {
        m_name->SetSize(SIZE{GetNarrowUnit(), bandHeight - 3}, FALSE);
        m_name->MoveTo(pen, FALSE);
        m_name->Show(FALSE);
    } else {
        m_name->SetSize(SIZE{nameWidth, bandHeight - 3}, FALSE);
        layout.FlowControls(&pen, &header, &body, {m_name.get()}, 0, 2, FALSE, TRUE);
    }
    // Mode 0 shows the plain mute button and other modes show the automation mute. The remembered
    // mode is used, not the model's, so it must be updated before this method is called.
    const int muteDisplay = m_muteDisplayShadow;
    CTVMuteButton& shown = muteDisplay ? m_automationMute : m_mute;
    (muteDisplay ? m_mute : m_automationMute).Show(FALSE);
    // The group starts at the minimum width from the right but not further left than the icon box.
    // With a right end of 100, a minimum width of 120 and the icon box ending at 40, max(-20, 41)
    // gives 41.
    pen = POINT{std::max(int(header.right) - GetMinWidth(), statusRight + 1), int(header.top) + 2};
    // FlowControls gets the rectangle by address, so the second group starts again from the whole
    // band.
    header = m_titleBand;
    // A kind of strip may put another control in the arm button's place; null means the arm button
    // itself.
    CNWControl* standIn = GetArmStandIn();
    CNWControl* third = standIn ? standIn : &m_arm;
    layout.FlowControls(&pen, &header, &body, {&shown, &m_solo, third}, 1, 2, TRUE, TRUE);
    pen.x = int(third->GetRect().right) + 3;
    layout.FlowControls(&pen, &header, &body, {&m_echo}, 0, 2, FALSE, TRUE);
    // The echo button has been placed by now even though it is hidden here, because the lane
    // button takes its position from the echo button's right edge.
    if (standIn) {
        m_arm.Show(FALSE);
        m_echo.Show(FALSE);
    }
    pen.x = int(m_echo.GetRect().right) + 3;
    layout.FlowControls(&pen, &header, &body, {&m_lane}, 0, 2, FALSE, TRUE);
    if (CNWControl* own = GetBandButton()) {
        pen.x = int(m_lane.GetRect().right) + 3;
        layout.FlowControls(&pen, &header, &body, {own}, 0, 2, FALSE, TRUE);
    }
    // A box counts while the first button starts to the right of it. With a mute button at 50, an
    // icon box ending at 60 is off and a number box ending at 40 is on. Painting and hit testing
    // both go by these flags, so a covered box is neither drawn nor clickable.
    m_iconBoxEnabled = shown.GetRect().left > m_iconBox.right;
    m_numberBoxEnabled = shown.GetRect().left > m_numberBox.right;
}

// ---- Hints ----

BOOL CTVTrackStrip::UpdateFolderState() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    LONG folderId = -1;
    const BOOL inFolder = folders && folders->FindFolderOfTrack(m_stripId, &folderId) == S_OK;
    const BOOL changed = inFolder != m_inFolder;
    m_inFolder = inFolder;
    m_indent = inFolder ? kFolderIndent : 0;
    BOOL more = FALSE;
    if (inFolder) {
        LONG index = -1, other = -1;
        BOOL isFolder = FALSE;
        if (SUCCEEDED(folders->GetFolderIndex(m_stripId, &index, &isFolder))) {
            LONG next = -1;
            BOOL nextIsFolder = FALSE;
            // True when the next row is a track of the same folder, so the connector line runs on
            // downwards. If folder 5 holds tracks 7 and 8 and track 9 stands outside, 7 has more
            // below and 8 has not. If there is no next row to read, the value stays FALSE.
            more = SUCCEEDED(folders->GetFolderIdAt(index + 1, &next, &nextIsFolder)) && !nextIsFolder &&
                   folders->FindFolderOfTrack(next, &other) == S_OK && other == folderId;
        }
    }
    if (more != m_moreBelow) {
        m_moreBelow = more;
        if (GetSafeHwnd()) {
            // The connector line lies within the indent, so that column is all that needs
            // repainting.
            RECT column{0, 0, m_indent, m_client.bottom};
            InvalidateRect(&column, TRUE);
        }
    }
    return changed;
}

void CTVTrackStrip::OnUpdateHint(int hint) {
    switch (hint) {
    case 6:
        // For a strip whose track is gone the hint ends here, before the base hears it.
        if (!GetTrack()) return;
        // Laying out again is kept to real changes of the mode. ShowControlMenu relies on this: it
        // changes the mode in the model and sends hint 6, and the buttons change places here in
        // each view's strip.
        if (const int mode = int(GetTrack()->GetStrip().GetMuteMode()); mode != m_muteDisplayShadow) {
            m_muteDisplayShadow = mode;
            RecalcLayout();
            if (GetSafeHwnd()) InvalidateRect(&m_titleBand, FALSE);
        }
        if (UpdateFolderState()) {
            OnSizeChanged();
            LayoutTitleBand();
        }
        RefreshAll();
        m_solo.SyncFromModel();
        m_arm.SyncFromModel();
        if (GetSafeHwnd()) InvalidateRect(&m_titleBand, FALSE);
        break;
    case 8:
        RefreshAll();
        m_arm.SyncFromModel();
        break;
    case 9:
    case 21: Invalidate(); break;
    case 41:  // the track icons changed, or whether they are shown (the column moves the body)
        OnSizeChanged();
        LayoutTitleBand();
        if (GetSafeHwnd()) InvalidateRect(nullptr, FALSE);
        break;
    case 18:
    case 23:
        if (GetSafeHwnd()) InvalidateRect(&m_titleBand, FALSE);
        break;
    case 20:
        // Hint 20 pays for a new layout just when the folder membership changed.
        if (UpdateFolderState()) LayoutTitleBand();
        break;
    case 38: UpdateFolderState(); break;
    default: break;
    }
    CTVStripBase::OnUpdateHint(hint);
}

// Refines two of the base's answers, 0 and 1, into the icon and number zones. Other zones of the
// base, such as the edges that grab a height drag, pass through unchanged and so win over the
// boxes.
int CTVTrackStrip::HitTestZone(int x, int y) {
    const int zone = CTVStripBase::HitTestZone(x, y);
    const POINT pt{x, y};
    if (zone == 0 && !IsRectEmpty(&m_iconColumn) && PtInRect(&m_iconColumn, pt)) return kZoneIcon;
    if (zone == 1 && m_iconBoxEnabled && !IsRectEmpty(&m_iconBox) && PtInRect(&m_iconBox, pt)) return kZoneIcon;
    if (zone != 1 || !m_numberBoxEnabled) return zone;
    if (!PtInRect(&m_numberBox, pt)) return zone;
    // In a box from 0 to 20 across and 0 to 18 down, the point (2, 15) gives 2 + 2 = 4, under 7,
    // and is the corner. The point (5, 14) gives 5 + 3 = 8 and is the box.
    return InNumberCorner(m_numberBox, pt) ? kZoneNumberCorner : kZoneNumberBox;
}

// ---- The track icon ----

void CTVTrackStrip::DrawStatusArea(CDC* dc) {
    if (!m_iconBoxEnabled || IsRectEmpty(&m_iconBox) || !dc->RectVisible(&m_iconBox)) return;
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_document);
    CIconManager* icons = doc ? doc->GetIconManager() : nullptr;
    CTrack* t = GetTrack();
    if (!icons || !t) return;
    // The synth question is asked of audio tracks alone; a MIDI track is settled first.
    const int type = !t->IsAudioTrack() ? CIconManager::kMidi : t->IsInputFromSynth() ? CIconManager::kSynth : CIconManager::kAudio;
    const POINT at{m_iconBox.left, m_iconBox.top};
    const int kind = IsStripSelected() ? CIconManager::kTinyAlt : CIconManager::kTiny;
    // The option decides between the track's own picture and the standard icon of its type. The
    // column below the band draws the track's icon whatever this option says.
    if (TrackPicturesInBand())
        icons->DrawTrackIcon(m_stripId, dc->GetSafeHdc(), at, kind, type);
    else
        icons->DrawDefaultIcon(dc->GetSafeHdc(), at, kind, type);
}

// The column in the icons' background colour, the track's icon 1 in and 2 down.
void CTVTrackStrip::DrawIconColumn(CDC* dc) {
    if (IsRectEmpty(&m_iconColumn) || !dc->RectVisible(&m_iconColumn)) return;
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_document);
    CIconManager* icons = doc ? doc->GetIconManager() : nullptr;
    const int kind = IconColumnKind();
    // The fill comes before the tests for the manager and the track, so the column is painted even
    // when there is no icon to put on it.
    dc->FillSolidRect(&m_iconColumn, icons ? icons->GetKindBackgroundColour(kind) : StripScreenColor(221));
    CTrack* t = GetTrack();
    if (!icons || !t) return;
    const SIZE size = icons->GetIconSize(kind);
    const RECT at{m_iconColumn.left + 1, m_iconColumn.top + 2, m_iconColumn.left + 1 + size.cx, m_iconColumn.top + 2 + size.cy};
    if (!dc->RectVisible(&at)) return;
    const int type = !t->IsAudioTrack() ? CIconManager::kMidi : t->IsInputFromSynth() ? CIconManager::kSynth : CIconManager::kAudio;
    icons->DrawTrackIcon(m_stripId, dc->GetSafeHdc(), POINT{at.left, at.top}, kind, type);
}

void CTVTrackStrip::OnLButtonDown(UINT flags, CPoint point) {
    // Alt and a click on the icon: a picture for it.
    if (HitTestZone(point.x, point.y) == kZoneIcon && (::GetKeyState(VK_MENU) & 0x8000)) {
        if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
        ChooseTrackIcon();
        return;
    }
    const int zone = HitTestZone(point.x, point.y);
    const POINT pt{point.x, point.y};
    if (zone == kZoneIcon && !m_numberBoxEnabled && PtInRect(&m_iconColumn, pt) && m_pane) {
        // With the number box hidden the icon column takes its press (a selection press); shown,
        // the column starts a reorder drag as the band does.
        m_pane->SetFocusedStrip(this, TRUE);
        // This path returns without the base's handler, so it takes the capture, moves the control
        // focus to the name and records the press itself. The capture brings the release to this
        // strip even when the mouse has left it.
        SetCapture();
        SetFocusControl(m_name.get(), FALSE);
        POINT screen = pt;
        CWnd::ClientToScreen(&screen);
        m_pane->OnStripMouseDown(this, flags, screen.x, screen.y, 0);
        m_lastPress = point;
        m_pane->OnStripClicked(this, flags, 0);
        return;
    }
    CTVStripBase::OnLButtonDown(flags, point);
    // The zone was read before the base handled the press. The last argument is 1 for the corner,
    // which selects into the document's set, and 0 for the rest of the box.
    if (m_pane && (zone == kZoneNumberBox || zone == kZoneNumberCorner))
        m_pane->OnStripClicked(this, flags, zone == kZoneNumberCorner ? 1 : 0);
}

void CTVTrackStrip::OnLButtonDblClk(UINT flags, CPoint point) {
    const int zone = HitTestZone(point.x, point.y);
    // A double-click on the corner takes the tracks into the document's set, leaving out the
    // system track and those already in it: with 3, 4 and 5 present and 4 selected, 3 and 5 are
    // added. Views are told once, after the loop, not per track.
    if (zone == kZoneNumberCorner && m_document) {
        if (CSeq* seq = m_document->GetSeq()) {
            const LONG count = seq->GetTrackCount(FALSE);
            for (LONG i = 0; i < count; ++i) {
                const LONG id = seq->TrackIndexToId(i);
                if (id >= 0 && id != CSeq::kSystemTrackId && !m_document->IsStripSelected(id)) m_document->SelectStrip(id);
            }
            m_document->NotifySelectionChanged(nullptr);
            m_document->NotifyViews(nullptr, 18, -1);
        }
    }
    POINT pt = point;
    // Read before the base's handler runs, as the zone was, so the decision below rests on what
    // lay under the pointer at the click.
    const BOOL onControl = HitTest(&pt) != nullptr;
    CTVStripBase::OnLButtonDblClk(flags, point);
    // These zones have gestures of their own, so a double-click there must not open the track's
    // properties as well.
    switch (zone) {
    case kZoneTopEdge:
    case kZoneBottomEdge:
    case kZoneNumberBox:
    case kZoneNumberCorner:
    case kZoneNameGrip:
    case kZoneName:
    case kZoneIcon: return;
    default: break;
    }
    if (onControl || !GetTrack()) return;
    // With Shift the track window shows its inspector instead of the track's properties.
    if (flags & MK_SHIFT) {
        if (CWnd* frame = GetParentFrame()) frame->SendMessage(WM_COMMAND, kShowInspector, 0);
    } else if (CWnd* parent = GetParent()) {
        parent->SendMessage(WM_COMMAND, kTrackProperties, 0);
    }
}

void CTVTrackStrip::OnRButtonUp(UINT flags, CPoint point) {
    // A right release during a captured drag goes to the default handling: no menu opens in the
    // middle of the gesture.
    if (GetCapture() == this) {
        Default();
        return;
    }
    // The strip takes the focus before a menu opens, because commands passed to the main window
    // act on the current track.
    if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
    POINT pt = point;
    CNWControl* hit = HitTest(&pt);
    if (hit) {
        // A control's own menu, for a control bound to a parameter; another takes the release.
        auto* control = dynamic_cast<CTVControl*>(hit);
        SetFocusControl(hit, FALSE);
        if (control && control->GetWidgetConnection()) ShowControlMenu(control);
        return;
    }
    if (HitTestZone(point.x, point.y) != kZoneIcon) {
        if (m_name) SetFocusControl(m_name.get(), TRUE);
        ShowStripMenu(point);
        return;
    }
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kIconMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    // With TPM_RETURNCMD the call returns the chosen id instead of sending a command, and 0 when
    // the menu is dismissed.
    UINT chosen = 0;
    if (popup) {
        POINT screen = point;
        CWnd::ClientToScreen(&screen);
        CWnd* owner = GetParent();
        chosen = UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0,
                                       owner ? owner->GetSafeHwnd() : GetSafeHwnd(), nullptr));
    }
    // Destroying the loaded menu destroys its popup too. It is done before the command is carried
    // out, which needs just the id.
    if (menu) ::DestroyMenu(menu);
    if (chosen == CTrackIconUndoAction::kSetCommand) ChooseTrackIcon();
    else if (chosen == CTrackIconUndoAction::kResetCommand) ClearTrackIcon();
    else if (chosen)
        if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, chosen, 0);
}

void CTVTrackStrip::ShowStripMenu(CPoint point) {
    if (!m_document || !GetTrack()) return;
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kStripMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, kTrackStripSubmenu) : nullptr;
    if (!popup) {
        if (menu) ::DestroyMenu(menu);
        return;
    }
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    CTrackViewFrame::BuildFolderChoices(popup, m_document);
    // The commands the main window carries out are enabled as it would; the lane commands are this
    // strip's, for a track that shows its lanes.
    if (auto* main = dynamic_cast<CCmdTarget*>(AfxGetMainWnd())) AfxUpdateMenuCmdUI(CMenu::FromHandle(popup), main, TRUE);
    // A folder goes in at this track's row, so not from inside one.
    if (m_inFolder) ::EnableMenuItem(popup, kCmdInsertFolder, MF_BYCOMMAND | MF_GRAYED);
    // This comes after the main window's pass over the menu, so for these ids the strip's own
    // answer is the one that stands.
    const BOOL lanes = m_lane.LanesShown();
    for (UINT id : {kCmdRemoveEmptyLayers, kCmdArrangeLayers})
        ::EnableMenuItem(popup, id, MF_BYCOMMAND | (lanes ? MF_ENABLED : MF_GRAYED));
    for (UINT id : {UINT(CTrackIconUndoAction::kSetCommand), UINT(CTrackIconUndoAction::kResetCommand)})
        ::EnableMenuItem(popup, id, MF_BYCOMMAND | MF_ENABLED);
    // Added after the enabling passes, so these items keep the state they are given here.
    AddStripMenuItems(popup);
    CWnd::ClientToScreen(&point);
    const UINT chosen =
        UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, point.x, point.y, 0, GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    // Must stay the last step, since the command may take this strip away.
    if (chosen) OnStripCommand(chosen);
}

// A derived strip's own items are tried first. The answer is TRUE on every path, as a command
// unknown here is posted on.
BOOL CTVTrackStrip::OnStripCommand(UINT id) {
    if (OnStripMenuItem(id)) return TRUE;
    // What the command does may rebuild the strips: nothing of this one is used after it.
    CFenwirthDoc* doc = m_document;
    const LONG track = m_stripId;
    switch (id) {
    case kCmdInsertAudioTrack:
    case kCmdInsertMidiTrack:
        // In front of this track, as the new row of its place; an audio track with its first clip.
        if (auto* pane = dynamic_cast<CTrackView*>(m_pane))
            pane->InsertTrackAt(id == kCmdInsertAudioTrack, doc->TrackIdToIndex(track), id == kCmdInsertAudioTrack);
        return TRUE;
    case kCmdInsertFolder: {
        // At this track's row; the folder's strip in sight.
        CSeq* seq = doc->GetSeq();
        CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
        LONG row = -1, made = -1;
        BOOL isFolder = FALSE;
        // Fetched before the folder goes in, since the strips may be rebuilt by the insertion.
        // Without a track view the folder is still inserted; it is just not brought into sight.
        auto* pane = dynamic_cast<CTrackView*>(m_pane);
        if (folders && SUCCEEDED(folders->GetFolderIndex(track, &row, &isFolder)) &&
            SUCCEEDED(doc->InsertTrackFolder(row, &made)) && pane)
            pane->EnsureStripVisible(int(made));
        return TRUE;
    }
    case kCmdRemoveEmptyLayers:
        doc->RemoveUnusedLayers(track);
        return TRUE;
    case kCmdArrangeLayers:
        doc->RebuildTrackLayers(track);
        return TRUE;
    case CTrackIconUndoAction::kSetCommand: ChooseTrackIcon(); return TRUE;
    case CTrackIconUndoAction::kResetCommand: ClearTrackIcon(); return TRUE;
    default: break;
    }
    // Posted, not sent, so the command runs after this strip's handlers have returned.
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, id, 0);
    return TRUE;
}

// The automation and gang entries of the control's parameter, at the control's bottom right.
void CTVTrackStrip::ShowControlMenu(CTVControl* control) {
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_document);
    CWidgetParamConnection* connection = control->GetWidgetConnection();
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kControlMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, 1) : nullptr;
    // A mute button offers the other one: each can bring the other back.
    const UINT muteSwitch = control == &m_mute ? kShowAutomationMute : control == &m_automationMute ? kShowMute : 0;
    if (popup && muteSwitch && GetTrack()) ::AppendMenuW(popup, MF_STRING, muteSwitch, LoadAppText(muteSwitch));
    CColorMenu gangs(FALSE);
    // If a step fails the menu is dropped without being shown; until then the popup is owned by
    // the loaded menu, so freeing that one handle is enough.
    if (!doc || !popup || !gangs.CreatePopupMenu() || FAILED(parammenu::AddParamMenuItems(doc, connection, popup, &gangs))) {
        if (menu) ::DestroyMenu(menu);
        return;
    }
    AddControlMenuItems(control, popup);
    POINT corner{control->GetRect().right, control->GetRect().bottom};
    CWnd::ClientToScreen(&corner);
    CColorMenu* const shown[] = {&gangs};
    const UINT chosen = TrackMenu(popup, corner, shown);
    ::DestroyMenu(menu);
    // A derived strip may claim the choice before the shared commands are looked at.
    if (!chosen || OnControlMenuItem(control, chosen)) return;
    if (chosen == kShowMute || chosen == kShowAutomationMute) {
        if (CTrack* t = GetTrack()) {
            // Both items do the same thing, because the menu offers just the button that is not
            // shown: mode 0 becomes 1, and another mode becomes 0. The hint sent next makes the
            // strips lay out again.
            t->GetStrip().SetMuteMode(t->GetStrip().GetMuteMode() == 0 ? 1 : 0);
            m_document->NotifyViews(nullptr, 6, m_stripId);
            SetDocumentModified();
        }
        return;
    }
    BOOL handled = FALSE;
    parammenu::HandleParamMenuCommand(chosen, doc, connection, &handled);
    if (handled) {
        RECT r = control->GetRect();
        // Repaints 2 pixels beyond the control on each side: a control from 10 to 26 across is
        // repainted from 8 to 28.
        InflateRect(&r, 2, 2);
        if (GetSafeHwnd()) InvalidateRect(&r, FALSE);
    } else if (CWnd* main = AfxGetMainWnd()) {
        main->PostMessage(WM_COMMAND, chosen, 0);
    }
}

void CTVTrackStrip::ChooseTrackIcon() {
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_document);
    if (!doc || !GetTrack()) return;
    doc->ChooseTrackIcon(m_stripId);
}

void CTVTrackStrip::ClearTrackIcon() {
    if (auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_document); doc && GetTrack()) doc->RunTrackIconCommand(CString(), m_stripId);
}

// ---- Drawing ----

void CTVTrackStrip::UpdateNameColors() {
    CTrack* t = GetTrack();
    int text = 81, back = 85;
    // Synth input is tested before plain audio because such a track is an audio track as well and
    // would match the next test. Without a track the first pair stays.
    if (t && t->IsAudioTrack() && t->IsInputFromSynth()) text = 88, back = 84;
    else if (t && t->IsAudioTrack()) text = 87, back = 83;
    else if (t) text = 86, back = 82;
    m_name->SetColors(StripScreenColor(text), StripScreenColor(back));
}

// Paints from the bottom up: the band, the number box, the transparent overlays, then the icon,
// the number and the lines. An opaque skin moved later would cover what was drawn before it.
void CTVTrackStrip::DrawHeader(CDC* dc) {
    const RECT& band = m_titleBand;
    if (band.bottom <= band.top || !dc->RectVisible(&band)) return;
    const BOOL current = IsCurrentStrip();
    TileSkin(dc, current ? kSkinBandCurrent : kSkinBand, band, false);
    TileSkin(dc, current ? kSkinNumberCurrent : kSkinNumber, m_numberBox, false);
    if (IsStripSelected()) TileSkin(dc, kSkinSelected, m_numberBox, true);
    if (m_document && m_document->IsStripSelected(m_stripId)) TileSkin(dc, kSkinInTrackSet, m_numberBox, true);
    DrawStatusArea(dc);
    if (m_numberBoxEnabled) {
        CString number;
        // The index counts from 0 and the number shown from 1, so the first strip reads 1.
        number.Format(u"%d", GetIndex() + 1);
        CFont* old = CNWControl::NormalFont() ? dc->SelectObject(CNWControl::NormalFont()) : nullptr;
        const int mode = dc->SetBkMode(TRANSPARENT);
        const COLORREF colour = dc->SetTextColor(StripScreenColor(80));
        RECT r = m_numberBox;
        dc->DrawText(number, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        dc->SetTextColor(colour);
        dc->SetBkMode(mode);
        if (old) dc->SelectObject(old);
        DrawTitleSeparator(m_numberBox.right - 1, dc);
    }
    if (m_name->IsVisible()) DrawTitleSeparator(m_name->GetRect().right + 4, dc);
    if (band.right - m_numberBox.right > GetMinWidth()) DrawTitleSeparator(band.right - GetMinHeight(), dc);
    // The folder connector. With an indent of 16 and a band from 0 to 18, the line drops at x 8
    // from 0 to 9 and turns right at y 9 as far as 16. It goes on down from 9 to 18 when another
    // track of the folder follows.
    if (m_inFolder) {
        RECT indent{band.left, band.top, band.left + m_indent, band.bottom};
        dc->FillSolidRect(&indent, StripScreenColor(96));
        dc->FillSolidRect(band.left + m_indent, band.top, 1, band.bottom - band.top, StripScreenColor(69));
        const int mid = (band.top + band.bottom) / 2, elbow = m_indent / 2;
        const COLORREF line = StripScreenColor(195);
        dc->FillSolidRect(elbow, band.top, 1, mid - band.top, line);
        dc->FillSolidRect(elbow, mid, m_indent - elbow, 1, line);
        if (m_moreBelow) dc->FillSolidRect(elbow, mid, 1, band.bottom - mid, line);
    }
}

void CTVTrackStrip::DrawBackground(CDC* dc) {
    CTVStripBase::DrawBackground(dc);
    DrawIconColumn(dc);
    if (!m_inFolder) return;
    RECT column{0, m_titleBand.bottom, m_indent, m_client.bottom};
    if (column.bottom > column.top) dc->FillSolidRect(&column, StripScreenColor(96));
    dc->FillSolidRect(m_indent, m_titleBand.bottom, 1, m_client.bottom - m_titleBand.bottom, StripScreenColor(69));
    // Starts at the top of the strip, not below the band. OnPaint draws the header afterwards,
    // which covers the part inside the band with its own connector.
    if (m_moreBelow) dc->FillSolidRect(m_indent / 2, 0, 1, m_client.bottom, StripScreenColor(195));
}

void CTVTrackStrip::OnPaint() {
    // CPaintDC does the BeginPaint and EndPaint that validate the window; without them WM_PAINT
    // would keep coming.
    CPaintDC dc(this);
    RECT clip{};
    dc.GetClipBox(&clip);
    UpdateNameColors();
    DrawBackground(&dc);
    DrawHeader(&dc);
    if (CFont* font = CNWControl::NormalFont()) dc.SelectObject(font);
    dc.SetTextColor(StripScreenColor(74));
    {
        // The block ends the pen's life before the next one is made. The old pen is selected back
        // first, as a GDI object must not be deleted while a device context holds it.
        CPen pen(PS_SOLID, 1, StripScreenColor(71));
        CPen* old = dc.SelectObject(&pen);
        DrawTitleBandControls(&dc, &clip);
        dc.SelectObject(old);
    }
    CPen pen(PS_SOLID, 1, StripScreenColor(69));
    CPen* old = dc.SelectObject(&pen);
    DrawBodyControls(&dc, &clip);
    dc.SelectObject(old);
    // Drawn after the controls so that the insertion mark of a strip drag lies on top of them.
    DrawDropMarker(&dc);
    // Comes last, when the controls have drawn the texts that the published cells report.
    PublishCells();
}

/*
 * Draws the small buttons of a strip and carries their clicks and keys to the track, the strip's
 * info or the pane. For most of them Toggle reads the current state and hands the opposite to
 * SetValue, which changes the model and then stores the value shown; the lane button and
 * CTVPrvButton act in Toggle itself. Refresh and SyncFromModel work the other way and must not
 * write to the model. The notify flag separates a user's action from a value that arrives by other
 * means, and values reported while a track strip binds its buttons are only stored.
 */
#include "app/views/strips/controls/TVStripButtons.h"

#include <atomic>
#include <vector>

#include "app/AppOptions.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackStateToggles.h"
#include "app/views/ViewColours.h"
#include "app/views/strips/StripSendCommands.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "app/views/strips/TVTrackStrip.h"
#include "foundation/DrawUtil.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Input.h"
#include "ui/controls/NWControlSite.h"
#include "ui/framework/BitmapCache.h"

namespace {

// Pictures: mute off, on, archived; mute parameter off, on; solo off, on; arm off, on, blocked.
constexpr UINT kMuteOff = 731, kMuteOn = 740, kArchived = 743, kParamOff = 2346, kParamOn = 2345;
constexpr UINT kSoloOff = 739, kSoloOn = 736, kArmOff = 717, kArmOn = 718, kArmBlocked = 124;
constexpr UINT kEchoOn = 983, kEchoOff = 984, kEchoAuto = 987;
constexpr UINT kMsrPictures[] = {kMuteOff, kMuteOn, kParamOff, kParamOn, kSoloOff, kSoloOn, kArmOff, kArmOn, kArmBlocked, kArchived};
constexpr UINT kEchoPictures[] = {kEchoOn, kEchoOff, kEchoAuto};
constexpr UINT kOnText = 18268, kOffText = 18269;
constexpr UINT kSoloTip = 17346, kArmTip = 17347, kBusMuteTip = 17654, kArchivedTip = 16708;
constexpr UINT kEchoOnTip = 18443, kEchoOffTip = 18444, kEchoAutoTip = 18446;
// The transport's audio engine on/off command; arming an audio track starts an idle engine.
constexpr UINT kEngineOnOff = 33614;
// Hints: a track's display or properties, bus envelopes, record arming.
constexpr int kHintTrack = 6, kHintBus = 7, kHintArm = 8;
// The picture key colour.
constexpr COLORREF kKey = viewcolours::kBitmapKey;

// Counts CTVButtonControl objects and those derived from it; CTVMSRButton and
// CTVWaveformPreviewButton have another base and are not included.
std::atomic<LONG> g_liveButtons{0};

// The class's pictures stay loaded for the process once its first button is made.
template <size_t N>
void LoadPictures(const UINT (&ids)[N], bool* loaded) {
    if (*loaded) return;
    for (UINT id : ids) CBitmapCache::Instance()->LoadBitmap(id, 0, TRUE);
    *loaded = true;
}

SIZE PictureSize(UINT id) {
    CBitmap* bmp = CBitmapCache::Instance()->Find(id);
    BITMAP bm{};
    // A picture that cannot be found still gives the button a size to be laid out and clicked.
    if (!bmp || !bmp->GetSafeHandle() || !bmp->GetBitmap(&bm)) return SIZE{16, 14};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

// Centred on the rectangle, transparent where it has the key colour.
void DrawPicture(CDC* dc, UINT id, const RECT& r) {
    CBitmap* bmp = CBitmapCache::Instance()->Find(id);
    if (!bmp || !bmp->GetSafeHandle()) return;
    const SIZE s = PictureSize(id);
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(bmp);
    // With a rectangle from 10 to 40 and a picture 16 wide, x is 25 - 8 = 17.
    const int x = (r.left + r.right) / 2 - s.cx / 2, y = (r.top + r.bottom) / 2 - s.cy / 2;
    StretchTransparentBlt(dc->GetSafeHdc(), x, y, s.cx, s.cy, mem.GetSafeHdc(), 0, 0, s.cx, s.cy, kKey);
    // The cached bitmap is shared by all buttons with this picture, and GDI lets a bitmap be
    // selected into only one DC at a time, so it is taken out before mem goes.
    mem.SelectObject(old);
}

CString OnOffText(double v) {
    CString s;
    s.LoadString(v >= 0.5 ? kOnText : kOffText);
    return s;
}

CString FormatWith(UINT format, const CString& arg) {
    CString f, out;
    f.LoadString(format);
    // Format takes variable arguments, so the string is passed as a plain character pointer.
    out.Format(f, (LPCWSTR)arg);
    return out;
}

void DrawHover(CDC* dc, const CNWControl& c) {
    if (!c.Field(NWST_HOT)) return;
    RECT r = c.GetRect();
    r.left += 1;
    r.top += 1;
    r.right -= 1;
    r.bottom -= 1;
    CTVControl::DrawFrame3d(dc, r);
}

BOOL IsAudioEngineStreaming() {
    auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    return main && main->IsAudioEngineRunning();
}

BOOL EchoesCurrentTrack() {
    CFenwirthApp* app = GetFenwirthApp();
    // Without an application object the option's default value decides.
    return app ? app->Options().alwaysEchoCurrTrk : AppOptionBlock{}.alwaysEchoCurrTrk;
}

// The command switches the engine on or off, so callers first check that it is not streaming; sent
// to a running engine it would not mean "on". SendMessage returns only after the command was
// handled.
void SendEngineOn() {
    if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd()) main->SendMessage(WM_COMMAND, kEngineOnOff, 0);
}

// A value a connection reports while the strip binds its buttons.
bool BindingValue(CTVStripBase* strip, BOOL notify) {
    auto* s = dynamic_cast<CTVTrackStrip*>(strip);
    return !notify && s && s->IsBinding();
}

// Enter toggles; the step and page keys are taken without action. FALSE for other codes.
template <class F>
BOOL ToggleAction(int code, F toggle) {
    if (code == NWA_COMMAND) toggle();
    // TRUE for a step or page key keeps the base class from seeing it, so such a key cannot change
    // the value. The range test relies on these codes being numbered without gaps from
    // NWA_STEPDOWN to NWA_PAGEUP.
    return code == NWA_COMMAND || (code >= NWA_STEPDOWN && code <= NWA_PAGEUP);
}

}  // namespace

// The high bit says the key is down; the low bit, the toggle state, is masked out.
BOOL StripCtrlKeyDown() { return (GetKeyState(VK_CONTROL) & 0x8000) ? TRUE : FALSE; }

// ---- CTVButtonControl ----

CTVButtonControl::CTVButtonControl(CNWControlSite* site, CTVStripBase* strip) : CTVControl(site, strip) {
    SetRange(0.0, 1.0);
    SetTwoState(TRUE);
    g_liveButtons.fetch_add(1);
}

CTVButtonControl::~CTVButtonControl() { g_liveButtons.fetch_sub(1); }

LONG CTVButtonControl::GetLiveCount() { return g_liveButtons.load(); }

// The tab is the rightmost 6 pixels at full height: a button from 10 to 40 has it from 34 to 40.
// It is derived from m_rect, so it must be computed again after each base call that sizes or moves
// the button.
void CTVButtonControl::UpdateTab() {
    m_rectCopy = m_rect;
    m_tab = RECT{m_rect.right - 6, m_rect.top, m_rect.right, m_rect.bottom};
}

BOOL CTVButtonControl::SetSize(const SIZE& size, BOOL redraw) {
    const BOOL changed = CTVControl::SetSize(size, redraw);
    UpdateTab();
    return changed;
}

void CTVButtonControl::MoveTo(const POINT& at, BOOL redraw) {
    CTVControl::MoveTo(at, redraw);
    UpdateTab();
}

void CTVButtonControl::Draw(CDC* dc) {
    if (!IsVisible()) return;
    dc->FillSolidRect(&m_rect, GetSysColor(GetValue() >= 0.5 ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    DrawColourTab(dc);
    DrawFocusFrame(dc);
    DrawHover(dc, *this);
}

void CTVButtonControl::DrawColourTab(CDC* dc) {
    if (!Field(NWST_INDICATOR)) return;
    dc->FillSolidRect(&m_tab, GetIndicatorColour());
    CBrush frame(StripScreenColor(64));
    dc->FrameRect(&m_tab, &frame);
}

// A click counts only when it starts and ends inside the button.
void CTVButtonControl::OnLButtonUp(UINT flags, const POINT* pt) {
    const BOOL inside = pt && PtInRect(&m_rect, *pt) && PtInRect(&m_rect, GetAnchor());
    const BOOL pressed = IsPressed() != 0;
    // Toggle runs before the base class handles the release, while the press flag and anchor are
    // those of this click.
    if (inside && pressed) Toggle();
    CTVControl::OnLButtonUp(flags, pt);
}

BOOL CTVButtonControl::OnAction(int code) {
    return ToggleAction(code, [this] { Toggle(); }) || CTVControl::OnAction(code);
}

void CTVButtonControl::DrawMonoStereoFace(CDC* dc, BOOL stereo) {
    constexpr UINT kMonoText = 16800, kStereoText = 16801;
    dc->FillSolidRect(&m_rect, StripScreenColor(stereo ? 72 : 225));
    CBrush frame(StripScreenColor(64));
    dc->FrameRect(&m_rect, &frame);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(StripScreenColor(74));
    RECT text = m_rect;
    CString label;
    label.LoadString(stereo ? kStereoText : kMonoText);
    dc->DrawText(label, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    DrawFocusFrame(dc);
}

// ---- CTVPhaseButton ----

namespace {
constexpr UINT kPhaseNormal = 733, kPhaseInverted = 734;
constexpr UINT kPhasePictures[] = {kPhaseNormal, kPhaseInverted};
constexpr UINT kPhaseNormalTip = 18220, kPhaseInvertedTip = 18221, kStereoTip = 18253, kMonoTip = 18254;
bool g_phaseLoaded = false;

// Gives null for a track that is not audio, which makes the phase and interleave buttons do
// nothing there.
CTrack* AudioTrackOf(CTVStripBase* strip) {
    CTrack* t = strip ? strip->GetTrack() : nullptr;
    return t && t->IsAudioTrack() ? t : nullptr;
}
}  // namespace

CTVPhaseButton::CTVPhaseButton(CNWControlSite* site, CTVStripBase* strip) : CTVButtonControl(site, strip) {
    LoadPictures(kPhasePictures, &g_phaseLoaded);
    SetRange(0.0, 1.0);
    SetTwoState(TRUE);
    CTVPhaseButton::Refresh();
}

void CTVPhaseButton::Toggle() {
    if (CTrack* t = AudioTrackOf(m_strip)) SetValue(t->GetStrip().GetPhase() ? 0.0 : 1.0, TRUE);
}

void CTVPhaseButton::SetValue(double v, BOOL notify) {
    CTrack* t = AudioTrackOf(m_strip);
    const LONG phase = v >= 0.5 ? 1 : 0;
    // The strip is written only when its phase really differs, compared as zero or not zero, and
    // never while the strip binds.
    if (t && !BindingValue(m_strip, notify) && (t->GetStrip().GetPhase() != 0) != (phase != 0)) {
        CFenwirthDoc* doc = m_strip->GetProjectDocument();
        if (notify && doc) {
            // On failure the stored value is left alone, so the button still agrees with the
            // track.
            if (FAILED(SetTrackPhaseStep(doc, m_strip->GetStripId(), phase))) return;
        } else {
            t->GetStrip().SetPhase(phase);
        }
    }
    CTVButtonControl::SetValue(v, notify);
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVPhaseButton::Refresh() {
    // The base class's SetValue only stores; the override would treat the value as a change to
    // make.
    if (CTrack* t = AudioTrackOf(m_strip)) CTVButtonControl::SetValue(t->GetStrip().GetPhase() ? 1.0 : 0.0, FALSE);
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVPhaseButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawPicture(dc, GetValue() > 0.5 ? kPhaseNormal : kPhaseInverted, m_rect);
    DrawRoundFrame(dc, m_rect);
    DrawFocusFrame(dc);
    DrawHover(dc, *this);
}

void CTVPhaseButton::GetTooltipText(CString* out) const {
    if (out) out->LoadString(GetValue() >= 0.5 ? kPhaseNormalTip : kPhaseInvertedTip);
}

// ---- CTVInterleaveButton ----

CTVInterleaveButton::CTVInterleaveButton(CNWControlSite* site, CTVStripBase* strip) : CTVButtonControl(site, strip) {
    SetRange(0.0, 1.0);
    SetTwoState(TRUE);
    CTVInterleaveButton::Refresh();
}

void CTVInterleaveButton::Toggle() {
    if (IsProgramRecording()) return;
    CTrack* t = AudioTrackOf(m_strip);
    if (!t) return;
    // Channel mode 1 is mono and is shown as 0.0, mode 2 is stereo and is shown as 1.0. A click on
    // a mono track therefore passes 1.0, which SetValue turns back into mode 2.
    SetValue(t->GetStrip().GetChannelMode() == 1 ? 1.0 : 0.0, TRUE);
    m_strip->NotifyDocument(6, m_strip->GetStripId());
}

void CTVInterleaveButton::SetValue(double v, BOOL notify) {
    CTrack* t = AudioTrackOf(m_strip);
    const LONG mode = v > 0.5 ? 2 : 1;
    // A user's change needs a document and goes through its step function. Other values go
    // straight to the strip, and the mode is read back afterwards, since a success code alone does
    // not show that the mode was taken.
    if (t && !BindingValue(m_strip, notify) && t->GetStrip().GetChannelMode() != mode) {
        CFenwirthDoc* doc = m_strip->GetProjectDocument();
        // Refused: the button keeps showing the mode the track plays in.
        if (notify) {
            if (!doc || FAILED(SetTrackChannelModeStep(doc, m_strip->GetStripId(), mode))) return;
        } else if (IsProgramRecording() || FAILED(t->GetStrip().SetChannelMode(mode)) ||
                   t->GetStrip().GetChannelMode() != mode) {
            // A value of its automation group: the track plays it unless recording or the engine
            // refuses it.
            Refresh();
            return;
        }
    }
    CTVButtonControl::SetValue(v, notify);
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVInterleaveButton::Refresh() {
    // Anything but mode 1 is shown as stereo.
    if (CTrack* t = AudioTrackOf(m_strip))
        CTVButtonControl::SetValue(t->GetStrip().GetChannelMode() == 1 ? 0.0 : 1.0, FALSE);
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVInterleaveButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawMonoStereoFace(dc, GetValue() > 0.5);
}

void CTVInterleaveButton::GetTooltipText(CString* out) const {
    if (out) out->LoadString(GetValue() > 0.5 ? kStereoTip : kMonoTip);
}

// ---- CTVInputEchoButton ----

namespace {
bool g_echoLoaded = false;
}

CTVInputEchoButton::CTVInputEchoButton(CNWControlSite* site, CTVStripBase* strip) : CTVButtonControl(site, strip) {
    LoadPictures(kEchoPictures, &g_echoLoaded);
    // The off picture sets the size for all three states.
    SetSize(PictureSize(kEchoOff), FALSE);
}

void CTVInputEchoButton::Toggle() {
    CTrack* t = m_strip ? m_strip->GetTrack() : nullptr;
    if (!t || (t->IsAudioTrack() && IsProgramRecording())) return;
    SetValue(t->GetStrip().GetInputEcho() ? 0.0 : 1.0, TRUE);
}

void CTVInputEchoButton::SetValue(double v, BOOL notify) {
    // While recording nothing changes, not even the stored value, so the button keeps matching the
    // track.
    if (IsProgramRecording()) return;
    // Stored before the tests below, so the button follows even when the track already holds the
    // value or the strip is binding.
    CTVButtonControl::SetValue(v, notify);
    if (BindingValue(m_strip, notify)) return;
    CTrack* t = m_strip ? m_strip->GetTrack() : nullptr;
    // Beyond this point m_strip is not null either, as the track was reached through it.
    if (!t) return;
    const LONG on = v >= 0.5 ? 1 : 0;
    // Both sides are brought to 0 or 1, so any nonzero echo state counts as on.
    if (on == (t->GetStrip().GetInputEcho() ? 1 : 0)) return;
    if (!t->IsAudioTrack()) {
        t->GetStrip().SetInputEcho(on);
    } else {
        {
            // Lives only in this inner block, so it has ended before the engine command below is
            // sent.
            CTransportStopForEdit stop(t->GetProject());
            t->GetStrip().SetInputEcho(on);
        }
        // Only switching echo on needs a running engine; switching it off leaves the engine as it
        // is.
        if (on && !IsAudioEngineStreaming()) SendEngineOn();
    }
    if (m_site) {
        m_site->RefreshAll();
        m_site->Invalidate();
    }
    // The other views of the track follow, as after a mute: the folder's echo lamp over its
    // members, the console's strip.
    if (CFenwirthDoc* doc = m_strip->GetProjectDocument()) doc->NotifyViews(nullptr, 6, -1);
}

void CTVInputEchoButton::Refresh() {
    CTrack* t = m_strip ? m_strip->GetTrack() : nullptr;
    if (t) CTVButtonControl::SetValue(t->GetStrip().GetInputEcho() ? 1.0 : 0.0, FALSE);
}

UINT CTVInputEchoButton::CurrentPicture() const {
    if (GetValue() >= 0.5) return kEchoOn;
    CTrack* t = m_strip ? m_strip->GetTrack() : nullptr;
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    // Auto is shown only on a track that is not audio, with its own echo off, when the option is
    // on and the document names it as the echo track. Echo set on the track itself wins, through
    // the test above.
    if (t && !t->IsAudioTrack() && doc && EchoesCurrentTrack() && doc->IsEchoTrack(m_strip->GetStripId()))
        return kEchoAuto;
    return kEchoOff;
}

void CTVInputEchoButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawPicture(dc, CurrentPicture(), m_rect);
    DrawRoundFrame(dc, m_rect);
    DrawColourTab(dc);
    DrawFocusFrame(dc);
    DrawHover(dc, *this);
}

void CTVInputEchoButton::GetTooltipText(CString* out) const {
    if (!out) return;
    // Uses the same choice as Draw, so the text and the picture agree in all three states.
    const UINT picture = CurrentPicture();
    out->LoadString(picture == kEchoOn ? kEchoOnTip : picture == kEchoAuto ? kEchoAutoTip : kEchoOffTip);
}

void CTVInputEchoButton::OnMouseEnter() {
    SetField(NWST_HOT, 1);
    Redraw();
}

void CTVInputEchoButton::OnMouseLeave() {
    SetField(NWST_HOT, 0);
    Redraw();
}

// ---- CTVLaneButton ----

namespace {
constexpr UINT kLanesOff = 2533, kLanesOn = 2534, kLanesOnTip = 18591, kLanesOffTip = 18594;
constexpr UINT kLanePictures[] = {kLanesOff, kLanesOn};
bool g_laneLoaded = false;

// Shared by the lane button and CTVPrvButton, which keep their state in the strip's info, not in
// the track.
StripInfo* LaneInfo(CTVStripBase* strip) { return strip ? strip->GetStripInfo() : nullptr; }
}  // namespace

CTVLaneButton::CTVLaneButton(CNWControlSite* site, CTVStripBase* strip) : CTVButtonControl(site, strip) {
    LoadPictures(kLanePictures, &g_laneLoaded);
    SetSize(PictureSize(kLanesOff), FALSE);
}

BOOL CTVLaneButton::LanesShown() const {
    const StripInfo* info = LaneInfo(m_strip);
    return info && info->expanded ? TRUE : FALSE;
}

void CTVLaneButton::Toggle() {
    StripInfo* info = LaneInfo(m_strip);
    if (!info) return;
    // Changes the strip's info directly, without an undo step. The document must therefore be
    // marked modified and told here, since no SetValue follows to do it.
    info->expanded = info->expanded ? FALSE : TRUE;
    m_value = info->expanded ? 1.0 : 0.0;
    if (m_strip) {
        m_strip->SetDocumentModified();
        m_strip->NotifyDocument(kHintTrack, m_strip->GetStripId());
    }
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVLaneButton::Refresh() { m_value = LanesShown() ? 1.0 : 0.0; }

void CTVLaneButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    // Reads the strip's info, not m_value, so the picture is right even before a Refresh.
    DrawPicture(dc, LanesShown() ? kLanesOn : kLanesOff, m_rect);
    DrawRoundFrame(dc, m_rect);
    DrawFocusFrame(dc);
    DrawHover(dc, *this);
}

void CTVLaneButton::GetTooltipText(CString* out) const {
    if (!out || !m_strip || !m_strip->GetTrack()) return;
    out->LoadString(LanesShown() ? kLanesOnTip : kLanesOffTip);
}

void CTVLaneButton::OnMouseEnter() {
    SetField(NWST_HOT, 1);
    Redraw();
}

void CTVLaneButton::OnMouseLeave() {
    SetField(NWST_HOT, 0);
    Redraw();
}

// ---- CTVWaveformPreviewButton ----

namespace {
constexpr UINT kPreviewOff = 2419, kPreviewOn = 2420, kPreviewName = 17929, kPreviewOnText = 27518,
               kPreviewOffText = 27519;
constexpr UINT kPreviewPictures[] = {kPreviewOff, kPreviewOn};
constexpr int kHintPreview = 7;
bool g_previewLoaded = false;
}  // namespace

CTVWaveformPreviewButton::CTVWaveformPreviewButton(CNWControlSite* site, CTVStripBase* strip) : CTVControl(site, strip) {
    LoadPictures(kPreviewPictures, &g_previewLoaded);
    SetRange(0.0, 1.0);
    SetTwoState(TRUE);
    SetSize(PictureSize(kPreviewOff), FALSE);
    CString name;
    name.LoadString(kPreviewName);
    SetName(name);
}

// The pane holds the preview state by strip id; without a pane the preview counts as off.
BOOL CTVWaveformPreviewButton::PreviewOn() const {
    CTVBaseView* pane = m_strip ? m_strip->GetPane() : nullptr;
    return pane && pane->GetRecordPreviewState(m_strip->GetStripId()) != 0 ? TRUE : FALSE;
}

void CTVWaveformPreviewButton::Toggle() { SetValue(PreviewOn() ? 0.0 : 1.0, TRUE); }

void CTVWaveformPreviewButton::SetValue(double v, BOOL notify) {
    const BOOL on = v >= 0.5;
    CTVBaseView* pane = m_strip ? m_strip->GetPane() : nullptr;
    if (pane) {
        const CFenwirthApp* app = GetFenwirthApp();
        // Mode 0 is off. Switching on gives 2 if the overlay option is set and 1 otherwise, also
        // when there is no application object.
        const int mode = !on ? 0 : app && app->Options().wavePreviewOverlay ? 2 : 1;
        // A track that cannot preview is refused by the pane, and the button stays off.
        if (pane->SetRecordPreview(m_strip->GetStripId(), mode, 0) != S_OK) return;
    }
    CTVControl::SetValue(on ? 1.0 : 0.0, notify);
    // Only a user's change is announced; a value set without notify just repaints the button.
    if (notify && m_strip) m_strip->NotifyDocument(kHintPreview, m_strip->GetStripId());
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVWaveformPreviewButton::Refresh() { m_value = PreviewOn() ? 1.0 : 0.0; }

void CTVWaveformPreviewButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawPicture(dc, GetValue() >= 0.5 ? kPreviewOn : kPreviewOff, m_rect);
    DrawRoundFrame(dc, m_rect);
    if (Field(NWST_INDICATOR)) DrawIndicator(dc);
    DrawFocusFrame(dc);
    DrawHover(dc, *this);
}

// Acts on the press, unlike CTVButtonControl, which waits for the release.
void CTVWaveformPreviewButton::OnLButtonDown(UINT flags, const POINT* pt) {
    CTVControl::OnLButtonDown(flags, pt);
    Toggle();
}

// Windows sends the second press of a double click as this message instead of a button down, so
// without it every other fast click would be lost.
void CTVWaveformPreviewButton::OnLButtonDblClk(UINT, const POINT*) { Toggle(); }

BOOL CTVWaveformPreviewButton::OnAction(int code) {
    return ToggleAction(code, [this] { Toggle(); }) || CTVControl::OnAction(code);
}

void CTVWaveformPreviewButton::OnMouseEnter() {
    SetField(NWST_HOT, 1);
    Redraw();
}

void CTVWaveformPreviewButton::OnMouseLeave() {
    SetField(NWST_HOT, 0);
    Redraw();
}

void CTVWaveformPreviewButton::GetTooltipText(CString* out) const {
    if (!out) return;
    CString value;
    value.LoadString(GetValue() >= 0.5 ? kPreviewOnText : kPreviewOffText);
    out->Format(u"%s: %s", (LPCWSTR)GetName(), (LPCWSTR)value);
}

// ---- CTVPrvButton ----

namespace {
constexpr UINT kPrvOff = 2442, kPrvOn = 2441;
constexpr UINT kPrvPictures[] = {kPrvOff, kPrvOn};
bool g_prvLoaded = false;
}  // namespace

CTVPrvButton::CTVPrvButton(CNWControlSite* site, CTVStripBase* strip) : CTVButtonControl(site, strip) {
    LoadPictures(kPrvPictures, &g_prvLoaded);
    SetSize(PictureSize(kPrvOff), FALSE);
}

BOOL CTVPrvButton::EditorShown() const {
    const StripInfo* info = LaneInfo(m_strip);
    return info && info->inlineEditor ? TRUE : FALSE;
}

void CTVPrvButton::Toggle() {
    CTVBaseView* pane = m_strip ? m_strip->GetPane() : nullptr;
    if (!pane || pane->ToggleInlineEditor(m_strip->GetStripId()) != S_OK) return;
    // Read back from the strip's info, not flipped, so the button shows what the pane really did.
    // A result other than S_OK has returned already, with nothing marked or announced.
    m_value = EditorShown() ? 1.0 : 0.0;
    m_strip->SetDocumentModified();
    m_strip->NotifyDocument(kHintTrack, m_strip->GetStripId());
    // The hint skips the strip's own pane: the strip lays out the roll's drop-downs itself.
    m_strip->RecalcLayout();
    m_strip->Invalidate();
}

void CTVPrvButton::Refresh() { m_value = EditorShown() ? 1.0 : 0.0; }

void CTVPrvButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawPicture(dc, GetValue() >= 0.5 ? kPrvOn : kPrvOff, m_rect);
    DrawRoundFrame(dc, m_rect);
    DrawFocusFrame(dc);
    DrawHover(dc, *this);
}

void CTVPrvButton::OnMouseEnter() {
    SetField(NWST_HOT, 1);
    Redraw();
}

void CTVPrvButton::OnMouseLeave() {
    SetField(NWST_HOT, 0);
    Redraw();
}

// ---- CTVMSRButton ----

namespace {
bool g_msrLoaded = false;
}

CTVMSRButton::CTVMSRButton(CNWControlSite* site, CTVStripBase* strip, int kind) : CTVControl(site, strip), m_kind(kind) {
    // Loads the pictures of all kinds at once. One flag serves the whole class, so a list cut down
    // to this button's kind would leave the other kinds without pictures.
    LoadPictures(kMsrPictures, &g_msrLoaded);
    SetRange(0.0, 1.0);
    SetTwoState(TRUE);
    SetMark(1);
    // Both solo kinds take the solo size and arm its own; every other kind uses the mute picture's
    // size.
    const UINT sizeFrom = kind == kMsrSolo || kind == kMsrBusSolo ? kSoloOff : kind == kMsrArm ? kArmOff : kMuteOff;
    SetSize(PictureSize(sizeFrom), FALSE);
    SetIndicatorSize(5, 4);
}

CTVMSRButton::~CTVMSRButton() = default;

CTrack* CTVMSRButton::Track() const { return m_strip ? m_strip->GetTrack() : nullptr; }

double CTVMSRButton::GetModelState() const {
    CTrack* t = Track();
    if (!t) return 0.0;
    CStrip& s = t->GetStrip();
    switch (m_kind) {
    // Only the explicit bit counts: a track with other mute bits set but not this one reads as not
    // muted.
    case kMsrMute: return (s.GetMuteBits() & CStrip::kMuteExplicit) ? 1.0 : 0.0;
    case kMsrSolo: return s.GetSolo() ? 1.0 : 0.0;
    case kMsrArm: return s.GetRecordArm() ? 1.0 : 0.0;
    // The mute parameter and bus kinds have no state in the track, so callers must not take this
    // 0.0 as their real value.
    default: return 0.0;
    }
}

// An audio track fed by the synth rack records nothing.
static BOOL ArmBlocked(CTrack* t) { return t && t->IsAudioTrack() && t->IsInputFromSynth(); }

UINT CTVMSRButton::CurrentPicture() const {
    CTrack* t = Track();
    const bool on = GetValue() >= 0.5;
    switch (m_kind) {
    // Archived comes first, so the button shows it whatever the mute value is.
    case kMsrMute: return t && t->GetStrip().IsArchived() ? kArchived : on ? kMuteOn : kMuteOff;
    case kMsrMuteParam: return t && t->GetStrip().IsArchived() ? kArchived : on ? kParamOn : kParamOff;
    // Solo and arm look at the track itself, while the mute and bus kinds go by the stored value.
    case kMsrSolo: return t && t->GetStrip().GetSolo() ? kSoloOn : kSoloOff;
    case kMsrBusSolo: return on ? kSoloOn : kSoloOff;
    case kMsrArm:
        // The blocked picture wins even if the track is armed.
        if (ArmBlocked(t)) return kArmBlocked;
        return t && t->GetStrip().GetRecordArm() ? kArmOn : kArmOff;
    default: return on ? kMuteOn : kMuteOff;
    }
}

void CTVMSRButton::Toggle() {
    CTrack* t = Track();
    // Stays -1 when nothing was done, and then no notification goes out at the end.
    int hint = -1;
    switch (m_kind) {
    case kMsrMute:
        if (t && !t->GetStrip().IsArchived()) {
            // The click, with the selected tracks it carries to, is one step of the undo history.
            CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
            // Taken before SetValue and before the mute spreads; taken later, it would already
            // hold the new states and there would be nothing to go back to.
            const std::vector<TrackSwitches> before = TakeTrackSwitches(doc);
            const double v = (t->GetStrip().GetMuteBits() & CStrip::kMuteExplicit) ? 0.0 : 1.0;
            SetValue(v, TRUE);
            // Holding Ctrl keeps the mute to this track. The spread must come before the step is
            // filed, so that the other tracks belong to the same step.
            if (!StripCtrlKeyDown()) t->PropagateMute(v >= 0.5);
            FileTrackSwitchStep(doc, before, TrackSwitchStepName(TrackToggle::Mute));
            hint = kHintTrack;
        }
        break;
    case kMsrMuteParam:
    case kMsrBusMute:
    case kMsrBusSolo:
        // The same threshold as the picture: a button that shows off turns on.
        SetValue(GetValue() < 0.5 ? 1.0 : 0.0, TRUE);
        hint = kHintBus;
        break;
    case kMsrSolo:
        if (t) {
            const double v = t->GetStrip().GetSolo() ? 0.0 : 1.0;
            SetValue(v, TRUE);
            if (!StripCtrlKeyDown()) t->PropagateSolo(v >= 0.5);
            hint = kHintTrack;
        }
        break;
    case kMsrArm:
        // Arming is left alone while the transport plays or records. No hint is set because
        // SetValue sends the arm hint itself.
        if (t && !IsProgramPlaying() && !IsProgramRecording()) SetValue(t->GetStrip().GetRecordArm() ? 0.0 : 1.0, TRUE);
        break;
    default: break;
    }
    if (hint >= 0 && m_strip) m_strip->NotifyDocument(hint, -1);
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

// Rounds to the two states, so 0.7 is stored as 1.0 and 0.3 as 0.0.
void CTVMSRButton::StoreValue(double v, BOOL notify) { CTVControl::SetValue(v >= 0.5 ? 1.0 : 0.0, notify); }

void CTVMSRButton::SetValue(double v, BOOL notify) {
    if (BindingValue(m_strip, notify)) {
        StoreValue(v, FALSE);
        return;
    }
    // GetModelState returns exactly 0.0 or 1.0, so a value such as 0.7 goes on to the 0.5
    // threshold below even if the track is already on.
    if (m_kind != kMsrBusMute && v == GetModelState() && (m_kind == kMsrSolo || m_kind == kMsrArm)) {
        // The model holds it already; only the face may lag behind.
        if (GetValue() != v) CTVControl::SetValue(v, FALSE);
        return;
    }
    const BOOL on = v >= 0.5;
    CTrack* t = Track();
    // Only solo and arm are written to the track here. CTVMuteButton writes the mute in its own
    // SetValue, and the other kinds just store the value.
    if (m_kind == kMsrSolo && t) {
        t->SetSolo(on);
        if (m_strip) m_strip->SetDocumentModified();
    } else if (m_kind == kMsrArm && t) {
        // Refuses to arm an audio track that is archived or fed by the synth rack and leaves the
        // stored value as it was. Disarming passes, so a track that became blocked while armed can
        // still be released.
        if (on && t->IsAudioTrack() && (ArmBlocked(t) || t->GetStrip().IsArchived())) return;
        // The arm state is compared before SetRecordArm, because afterwards both sides would be
        // equal.
        const BOOL changes = (t->GetStrip().GetRecordArm() ? TRUE : FALSE) != on;
        {
            // Gets a project only for a user's real change on an audio track; a repeated value, a
            // value without notify or another kind of track passes null.
            CTransportStopForEdit stop(changes && notify && t->IsAudioTrack() ? t->GetProject() : nullptr);
            t->SetRecordArm(on);
        }
        if (auto* strip = dynamic_cast<CTVTrackStrip*>(m_strip)) strip->SetArmedState(on, FALSE);
        // Sent after the block above, so the transport guard has already ended.
        if (on && t->IsAudioTrack() && !IsAudioEngineStreaming()) SendEngineOn();
        if (m_site) {
            m_site->RefreshAll();
            m_site->Invalidate();
        }
        if (m_strip) m_strip->NotifyDocument(kHintArm, m_strip->GetStripId());
    }
    StoreValue(v, notify);
}

// Repaints without taking a new value; SyncFromModel is the one that reads the track.
void CTVMSRButton::Refresh() {
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVMSRButton::SyncFromModel() {
    // Limited to the kinds GetModelState knows; a bus or parameter button would otherwise be reset
    // to 0.0 here.
    if (m_kind == kMsrMute || m_kind == kMsrSolo || m_kind == kMsrArm) m_value = GetModelState();
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVMSRButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    DrawPicture(dc, CurrentPicture(), m_rect);
    DrawRoundFrame(dc, m_rect);
    if (Field(NWST_INDICATOR)) DrawIndicator(dc);
    DrawHover(dc, *this);
}

void CTVMSRButton::OnLButtonDown(UINT flags, const POINT* pt) {
    CTVControl::OnLButtonDown(flags, pt);
    Toggle();
}

// The second press of a double click toggles again.
void CTVMSRButton::OnLButtonDblClk(UINT, const POINT*) { Toggle(); }

BOOL CTVMSRButton::OnAction(int code) {
    return ToggleAction(code, [this] { Toggle(); }) || CTVControl::OnAction(code);
}

void CTVMSRButton::OnMouseEnter() {
    SetField(NWST_HOT, 1);
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVMSRButton::OnMouseLeave() {
    SetField(NWST_HOT, 0);
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVMSRButton::GetTooltipText(CString* out) const {
    if (!out) return;
    // Kinds not named here get the solo text; CTVMuteButton replaces this method with its own.
    const UINT format = m_kind == kMsrArm ? kArmTip : m_kind == kMsrBusMute ? kBusMuteTip : kSoloTip;
    *out = FormatWith(format, OnOffText(GetValue()));
}

// ---- CTVMuteButton ----

CTVMuteButton::CTVMuteButton(CNWControlSite* site, CTVStripBase* strip, int kind) : CTVMSRButton(site, strip, kind) {}

void CTVMuteButton::SetValue(double v, BOOL notify) {
    // The comparison is exact: an equal value does nothing at all, while going from 0.6 to 0.7
    // continues and is stored.
    if (v == GetValue()) return;
    if (BindingValue(m_strip, notify)) {
        CTVControl::SetValue(v, FALSE);
        return;
    }
    CTrack* t = Track();
    // The mute is written only when the two sides of 0.5 differ, so 0.6 on a muted track leaves it
    // alone. The mute parameter kind never writes the track's mute.
    if (t && m_kind == kMsrMute && (v >= 0.5) != (GetModelState() >= 0.5)) {
        t->SetMute(v >= 0.5);
        if (m_strip) m_strip->SetDocumentModified();
        if (auto* strip = dynamic_cast<CTVTrackStrip*>(m_strip)) strip->RefreshMuteDisplay();
    }
    // Skips CTVMSRButton's SetValue and its rounding, so a value of 0.6 is kept as 0.6.
    CTVControl::SetValue(v, notify);
}

void CTVMuteButton::Refresh() {
    CTrack* t = Track();
    // The mute parameter is a value apart from the track's own mute, so reading the mute bits
    // would overwrite it.
    if (t && m_kind != kMsrMuteParam) m_value = (t->GetStrip().GetMuteBits() & CStrip::kMuteExplicit) ? 1.0 : 0.0;
}

void CTVMuteButton::GetTooltipText(CString* out) const {
    CTrack* t = Track();
    // Without a track the caller's string is left untouched.
    if (!out || !t) return;
    if (t->GetStrip().IsArchived()) {
        out->LoadString(kArchivedTip);
        return;
    }
    out->Format(u"%s: %s", (LPCWSTR)GetName(), (LPCWSTR)OnOffText(GetValue()));
}

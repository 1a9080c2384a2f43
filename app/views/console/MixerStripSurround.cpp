/*
 * Gives a console strip a surround panner in place of its stereo pan whenever the strip's main
 * output plays to a surround bus. Create adds the display and the LFE slider to the strip hidden.
 * After that Follow decides from the routing whether six parameters are bound to them, and Layout
 * shows only what is bound. Create must run first, because without a display the other calls do
 * nothing or report FALSE, and BindPanControls then treats the strip as a stereo one. The strip's
 * own binding table is the single record of whether the panner is active.
 */
#include "app/views/console/MixerStripSurround.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/PopupPannerTargets.h"
#include "app/views/console/PopupPannerView.h"
#include "app/views/console/PopupPannerWnd.h"
#include "app/views/strips/controls/SurroundParamMenu.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/Track.h"
#include "ui/controls/NWBitmapSurroundCtrl.h"
#include "ui/controls/NWGradient.h"

namespace {
constexpr UINT kLfeSliderBitmap = 1030;

CString StripSurroundText(UINT id, const char16_t* fallback) {
    CString t = LoadAppText(id);
    return t.IsEmpty() ? CString(fallback) : t;
}
}  // namespace

CMixerStripSurround::CMixerStripSurround(CMixerBaseStrip* strip) : m_strip(strip) {}

CMixerStripSurround::~CMixerStripSurround() = default;

// A second call returns at once, so the controls are added only once. The source is made before
// the display because the display is handed a bare pointer to it, and m_source has to live as long
// as the display uses it.
void CMixerStripSurround::Create() {
    if (m_pDisplay || !m_strip) return;
    m_source = std::make_unique<CTopologySurroundSource>(m_strip->GetTopology());
    m_pDisplay = new CNWBitmapSurroundCtrl(m_strip, m_source.get(), kFace, kSize, 0);
    m_pDisplay->SetName(StripSurroundText(kName, u"Surround Panner"));
    m_strip->AddControl(m_pDisplay, TRUE, FALSE);
    m_pDisplay->Show(FALSE);
    m_pLfe = new CNWHorizGradientCtrl(m_strip, kLfeSliderBitmap, 7, 0);
    m_pLfe->SetName(StripSurroundText(kLfeName, u"LFE"));
    m_strip->AddControl(m_pLfe, TRUE, FALSE);
    m_pLfe->Show(FALSE);
    ApplyStyles();
}

void CMixerStripSurround::ApplyStyles() {
    if (m_pDisplay) {
        const CNWControlColors panner = CMixerBaseStrip::PannerStyle();
        m_pDisplay->SetColors(&panner);
    }
    if (m_pLfe) {
        CMixerBaseStrip::ApplySharedStyle(m_pLfe, 3);
        m_pLfe->SetBarColor(MixerScreenColor(101), 0.2);
    }
}

// The value -1 stands for the main output, here as in the binding arguments and in the call that
// opens the large panner.
BOOL CMixerStripSurround::OutputIsSurround() const {
    const LONG main = -1;
    return m_strip && CPopupPannerTargets::IsSurroundPannable(m_strip->GetDocument(), &main, m_strip->GetId());
}

// Only the angle face is looked up. That is enough because Bind either binds all six controls or
// takes every one off again.
BOOL CMixerStripSurround::IsBound() const {
    return m_pDisplay && m_strip && m_strip->FindBinding(m_pDisplay->GetPart(kPanAngle)) != nullptr;
}

BOOL CMixerStripSurround::Follow() {
    if (!m_pDisplay) return FALSE;
    if (OutputIsSurround()) {
        if (!Bind()) return FALSE;
        // Read again on every follow: a track's interleave changes it while the panner stays bound.
        DWORD channels = 0;
        // When the channels can't be read the display keeps the count it had, and the panner still
        // counts as bound.
        if (SourceChannels(&channels)) m_pDisplay->SetChannelCount(channels);
        return TRUE;
    }
    Unbind();
    return FALSE;
}

// Callers must preset *channels and read it only on TRUE, since several paths return FALSE without
// writing it.
BOOL CMixerStripSurround::SourceChannels(DWORD* channels) const {
    CFenwirthDoc* doc = m_strip ? m_strip->GetDocument() : nullptr;
    if (!doc) return FALSE;
    // A track's own channel mode (its node's output is stereo either way); a bus's main output.
    if (doc->HasTrack(m_strip->GetId())) {
        CTrack* track = doc->GetTrack(m_strip->GetId());
        if (!track) return FALSE;
        *channels = DWORD(track->GetStrip().GetChannelMode());
        return TRUE;
    }
    IAudioProcessor* node = nullptr;
    CTopologyManager* t = m_strip->GetTopology();
    return t && SUCCEEDED(t->GetNode(m_strip->GetId(), &node)) && node &&
           SUCCEEDED(node->GetOutputStreamChannels(0, channels));
}

// The stereo pan is also bound when the output is surround but Bind failed, so the strip still has
// a working pan. A pan that is bound already is left alone, which keeps its value from being put
// back to 0.5. A null pan is allowed and gives S_OK.
HRESULT CMixerStripSurround::BindPanControls(CNWControl* pan, const GUID& panType) {
    if (Follow()) {
        if (pan && m_strip->FindBinding(pan)) m_strip->UnbindControl(pan);
        return S_OK;
    }
    if (!pan || m_strip->FindBinding(pan)) return S_OK;
    pan->SetValue(0.5, FALSE);
    return m_strip->BindStripControl(pan, panType, 0.5, FALSE, FALSE);
}

BOOL CMixerStripSurround::Bind() {
    if (IsBound()) return TRUE;
    CTopologyManager* t = m_strip->GetTopology();
    CSurroundConfig config;
    if (!t || FAILED(t->GetSurroundConfig(&config))) return FALSE;
    // The neutral width comes from the project's surround configuration, so a configuration that
    // can't be read stops the binding before any face is touched.
    const double share = config.GetSpeakerAngleShare();
    const BOOL track = m_strip->GetDocument() && m_strip->GetDocument()->HasTrack(m_strip->GetId());
    struct Face {
        CNWControl* control;
        PannerParam param;
        double neutral;
    };
    // The faces in the order 0, 1, 2, 4, 3, then the LFE level.
    const Face faces[] = {{m_pDisplay->GetPart(kPanAngle), PannerParam::Angle, 0.5},
                          {m_pDisplay->GetPart(kPanDistance), PannerParam::Percent, 1.0},
                          {m_pDisplay->GetPart(kPanWidth), PannerParam::Width, share},
                          {m_pDisplay->GetPart(kPanBalance), PannerParam::FrontRear, 0.5},
                          {m_pDisplay->GetPart(kPanMask), PannerParam::LfeMode, 0.0},
                          {m_pLfe, PannerParam::LfeLevel, 0.0}};
    // The mask part carries a speaker code, bound as a number like the others (a two-state
    // binding would round every mute away).
    for (const Face& f : faces) {
        const MixerBindingArgs args =
            PannerBindingArgs(track, m_strip->GetId(), PannerParamType(f.param, FALSE), FALSE, -1, f.neutral);
        // The angle is bound first, so a later failure must undo everything. Otherwise IsBound
        // would find the angle and report a panner that is only partly bound.
        if (FAILED(m_strip->BindControl(f.control, args))) {
            Unbind();
            return FALSE;
        }
    }
    m_pDisplay->RebuildSpeakers(TRUE);
    return TRUE;
}

// Also runs after a partly failed Bind and on each Follow of a strip without a surround output, so
// it passes controls that may have no binding.
BOOL CMixerStripSurround::Unbind() {
    if (!m_pDisplay) return FALSE;
    for (int k : {kPanAngle, kPanDistance, kPanWidth, kPanBalance, kPanMask}) m_strip->UnbindControl(m_pDisplay->GetPart(k));
    m_strip->UnbindControl(m_pLfe);
    return TRUE;
}

// Call this after the caller has shown or hidden the stereo pan. It hides pan while the panner is
// bound but never shows it again, so that stays with the caller.
void CMixerStripSurround::Layout(const RECT& inner, int top, BOOL rowShown, CNWControl* pan) {
    if (!m_pDisplay) return;
    if (pan && IsBound()) pan->Show(FALSE);
    const BOOL shown = rowShown && IsBound();
    m_pDisplay->Show(shown);
    m_pLfe->Show(shown && m_pDisplay->HasLfe());
    if (!shown) return;
    const RECT r{inner.left, inner.top, inner.right, inner.bottom};
    const int width = r.right - r.left;
    SIZE d{};
    m_pDisplay->GetSize(&d);
    // Centres the display: an inner width of 60 and a display 37 wide give an offset of 11. A
    // display wider than the row starts at the left edge instead of at a negative offset.
    const int x = r.left + std::max(0, (width - int(d.cx)) / 2);
    m_pDisplay->MoveTo(POINT{x, top + 2}, FALSE);
    m_pDisplay->OnLayout();
    SIZE l{};
    m_pLfe->GetSize(&l);
    m_pLfe->SetSize(SIZE{width, l.cy}, FALSE);
    // Reads the display's rectangle, so it must come after the display has been moved and laid
    // out.
    m_pLfe->MoveTo(POINT{r.left, m_pDisplay->GetRect().bottom + 1}, FALSE);
}

BOOL CMixerStripSurround::Owns(const CNWControl* control) const {
    if (!control || !m_pDisplay) return FALSE;
    if (control == m_pDisplay || control == m_pLfe) return TRUE;
    for (int k = 0; k < 5; ++k)
        if (m_pDisplay->GetPart(k) == control) return TRUE;
    return FALSE;
}

BOOL CMixerStripSurround::OnContextMenu(CNWControl* control) {
    if (!m_pDisplay || control != m_pDisplay) return FALSE;
    // The menu's LFE entry is the LFE level's: the mode switches with the speaker items.
    CNWControl* controls[parammenu::kSurroundParams] = {m_pDisplay->GetPart(kPanAngle), m_pDisplay->GetPart(kPanDistance),
                                                        m_pDisplay->GetPart(kPanWidth), m_pLfe,
                                                        m_pDisplay->GetPart(kPanBalance)};
    CWidgetParamConnection* five[parammenu::kSurroundParams] = {};
    for (int k = 0; k < parammenu::kSurroundParams; ++k) {
        const CMixerControlBinding* b = m_strip->FindBinding(controls[k]);
        five[k] = b ? b->GetConnection() : nullptr;
    }
    DWORD channels = 2;
    // Set to 2 again because a failed read may have changed it; the menu then treats the source as
    // stereo.
    if (!SourceChannels(&channels)) channels = 2;
    CSurroundParamMenu menu(dynamic_cast<CFenwirthMFCDoc*>(m_strip->GetDocument()), five);
    // From here on TRUE means the click was taken, even if the menu could not be built or nothing
    // was chosen.
    if (!menu.Build(m_pDisplay, channels == 1, m_pDisplay->HasLfe())) return TRUE;
    const RECT r = m_pDisplay->GetRect();
    POINT at{r.right, r.bottom};
    m_strip->ClientToScreen(&at);
    const UINT chosen = m_strip->TrackControlMenu(menu.Popup(), at, menu.ColourMenus());
    if (!chosen) return TRUE;
    // The bindings may have gone with a notice while the menu was open.
    for (int k = 0; k < parammenu::kSurroundParams; ++k) {
        const CMixerControlBinding* b = m_strip->FindBinding(controls[k]);
        // A parameter that had no binding when the menu opened ends here too, so a choice takes
        // effect only with all five bound throughout.
        if (!b || b->GetConnection() != five[k]) return TRUE;
    }
    if (chosen == CSurroundParamMenu::kPannerView) OnDoubleClick(m_pDisplay);
    else if (menu.Handle(chosen, m_pDisplay)) m_strip->Invalidate();
    return TRUE;
}

BOOL CMixerStripSurround::OnDoubleClick(CNWControl* control) {
    if (!m_pDisplay || control != m_pDisplay) return FALSE;
    // A double click that ends a drag, or on an unbound panner, opens nothing.
    if (!m_pDisplay->IsPressed() && IsBound()) OpenPopupPannerFor(m_strip->GetDocument(), m_strip->GetId(), -1);
    return TRUE;
}

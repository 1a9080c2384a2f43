/*
 * Splits a surround panner into five value controls, one per parameter, which the panner shows
 * together. Bind connects each value to an output or send parameter of the owner. A change enters
 * through the value's SetValue, which hands it to the strip control's setter, invalidates the
 * panner and asks it for the new text. The values draw nothing themselves, so whatever alters
 * their look has to invalidate the owner. The parts must exist and the caption must be set before
 * Bind, which looks up the first and copies the second.
 */
#include "app/views/strips/controls/TVSurroundCtrl.h"

#include "app/AppText.h"
#include "audio/graph/topology/TopologyManager.h"

#include "app/views/strips/controls/TVValueBars.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/ColorUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "ui/controls/NWControlSite.h"

namespace {
// The panner's parameters by value key: the output's and a send's, and how each binds.
struct SurroundPannerParam {
    int key;
    GUID output, send;
    // Chooses the connection type in Bind: the switch connection when TRUE, the continuous one
    // when FALSE.
    BOOL isSwitch;
};
// Bound in this order; the mask (key 3) last.
const SurroundPannerParam kSurroundPannerParams[] = {
    {kPanAngle,
     {0x825E90C9, 0x9F03, 0x4873, {0x85, 0xBF, 0x94, 0xAB, 0xCD, 0x6D, 0x06, 0xD2}},
     {0x638B2CDA, 0x96FB, 0x412B, {0x81, 0xE0, 0xCB, 0x98, 0x98, 0xB6, 0xAE, 0xBC}},
     FALSE},
    {kPanDistance,
     {0x3397148B, 0x64E8, 0x4F21, {0x83, 0x5E, 0xD1, 0xBC, 0x42, 0x8B, 0x65, 0x4E}},
     {0x50EF9480, 0xCDBF, 0x4F40, {0xB2, 0x11, 0x9B, 0x22, 0x93, 0x8D, 0x6A, 0xDA}},
     FALSE},
    {kPanWidth,
     {0x0FCDC3B1, 0x07F6, 0x4820, {0xBA, 0x83, 0xAF, 0xF8, 0x3E, 0xDC, 0xFC, 0x88}},
     {0x33381FE0, 0x87FB, 0x4F44, {0x9C, 0x17, 0x3A, 0x60, 0x4E, 0x6E, 0x2A, 0x53}},
     FALSE},
    {kPanBalance,
     {0xCFA692BD, 0x659F, 0x48D1, {0x8A, 0x4C, 0x71, 0x6B, 0x0B, 0x1E, 0x6A, 0x9B}},
     {0xB49E23AE, 0x221F, 0x4531, {0x9A, 0x15, 0xDD, 0x63, 0x62, 0x11, 0xDF, 0x28}},
     FALSE},
    {kPanMask,
     {0x0564EB7F, 0xC8BE, 0x43C9, {0x87, 0x21, 0x6B, 0xEB, 0xD8, 0xCF, 0x62, 0x1E}},
     {0x54F3B435, 0xDDE1, 0x40A7, {0xA2, 0x60, 0xCB, 0x91, 0xF1, 0xDE, 0xC5, 0x6F}},
     TRUE},
};
}  // namespace

// ---- One value ----

CTVOwnedSurroundCtrl::CTVOwnedSurroundCtrl(CNWControlSite* site, CTVStripBase* strip, CTVSurroundCtrl* owner)
    : CTVControl(site, strip), m_owner(owner) {
    // Drawn and hit by its owner only.
    SetField(NWST_VISIBLE, 0);
}

// An equal value is dropped even with notify, so resetting a value that is already at its default
// writes nothing.
void CTVOwnedSurroundCtrl::SetValue(double value, BOOL notify) {
    if (!m_owner || value == m_value) return;
    CTVControl::SetValue(value, notify);
    if (m_site) m_site->InvalidateControl(m_owner, nullptr);
    // Comes after the base setter because FormatSubValue reads the value back from this control.
    // For the mask it leaves the text as the base made it.
    m_owner->FormatSubValue(this, &m_valueText);
}

void CTVOwnedSurroundCtrl::ShowIndicator(BOOL on) {
    // Compared before the base call, which may change the field. Both sides are reduced to zero or
    // not zero, so a flag of 2 counts as the same as TRUE.
    if ((Field(NWST_INDICATOR) != 0) != (on != 0) && m_site && m_owner) m_site->InvalidateControl(m_owner, nullptr);
    CTVControl::ShowIndicator(on);
}

void CTVOwnedSurroundCtrl::SetIndicatorColor(COLORREF colour) {
    // The old colour has to be read before the base setter replaces it; an unchanged colour costs
    // no redraw.
    if (colour != GetIndicatorColour() && m_site && m_owner) m_site->InvalidateControl(m_owner, nullptr);
    CTVControl::SetIndicatorColor(colour);
}

// Redraws the panner on each call, without comparing the old state.
void CTVOwnedSurroundCtrl::SetPunched(BOOL punched) {
    CTVControl::SetPunched(punched);
    if (m_site && m_owner) m_site->InvalidateControl(m_owner, nullptr);
}

// ---- The panner ----

CTVSurroundCtrl::CTVSurroundCtrl(CNWControlSite* site, CTVStripBase* strip, int diameter, CTopologyManager* topology)
    : TVSurroundSourceHolder(topology), CNWSurroundCtrl(site, diameter, 0, &m_source), m_strip(strip) {
    for (int key = 0; key < kSubControls; ++key) SetPart(key, new CTVOwnedSurroundCtrl(site, strip, this));
    // The mask carries a speaker code, as the display's own part does.
    if (CNWControl* mask = GetPart(kPanMask)) {
        // The mask is a 16-bit code, not a share from 0 to 1 like the other values, so it needs a
        // range of its own.
        mask->SetRange(0.0, 65535.0);
        mask->SetDefaultValue(0.0);
    }
    UpdateColors();
}

// The values go first, while the display they draw into is whole.
CTVSurroundCtrl::~CTVSurroundCtrl() { RemoveAllParts(); }

BOOL CTVSurroundCtrl::HasCapability(int n) const {
    if (n == 0) return TRUE;
    // With a mask of 2 (kSendPanner), n = 2 tests 2 >> 1 = 1 and answers TRUE, while n = 1 and n =
    // 3 find a clear bit.
    if (n >= 1 && n <= 3) return (m_capabilities >> (n - 1)) & 1 ? TRUE : FALSE;
    return FALSE;
}

// Null when the slot is empty or holds a part of another class; callers must test for it.
CTVOwnedSurroundCtrl* CTVSurroundCtrl::SubControl(int key) const {
    return dynamic_cast<CTVOwnedSurroundCtrl*>(GetPart(key));
}

// A value that is missing or fails to connect does not stop the loop: the remaining values are
// still bound, and the first failure is kept for the caller.
HRESULT CTVSurroundCtrl::Bind(LPCWSTR label, const GUID& container, LONG owner, BOOL send, DWORD sendStream) {
    CSurroundConfig* config = Config();
    // Without a configuration the share is 0, so the width then starts at 0.
    const double angle = config ? config->GetSpeakerAngleShare() : 0.0;
    HRESULT first = S_OK;
    for (const SurroundPannerParam& p : kSurroundPannerParams) {
        CTVOwnedSurroundCtrl* sub = SubControl(p.key);
        if (!sub) {
            if (SUCCEEDED(first)) first = E_OUTOFMEMORY;
            continue;
        }
        // Neutral is full distance (1.0, read as 100.0), the speaker angle share for the width, no
        // speaker code for the mask, and the middle for angle and balance. An angle of 0.5 reads
        // as 0.0 degrees.
        const double neutral = p.key == kPanDistance ? 1.0 : p.key == kPanWidth ? angle : p.key == kPanMask ? 0.0 : 0.5;
        const GUID* type = p.isSwitch ? &GUID_SwitchWidgetConnection : &GUID_WidgetConnection;
        // Its undo steps go by the panner's caption. The neutral value shows until the group's
        // own lands, which the binding hands over (at once or through the deferred notification).
        sub->SetName(GetName());
        sub->SetDefaultValue(neutral);
        // No notify: showing the neutral value is not a user's change and must not be written as
        // one.
        sub->SetValue(neutral, FALSE);
        const HRESULT hr = sub->Connect(label, neutral, neutral, type, &container, owner, send ? &p.send : &p.output, 0,
                                        send ? sendStream : DWORD(-1));
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

void CTVSurroundCtrl::Draw(CDC* dc) {
    CNWSurroundCtrl::Draw(dc);
    if (!Field(NWST_FOCUSED) || !IsVisible()) return;
    CPen pen(PS_DOT, 1, StripScreenColor(74));
    // The dotted focus frame goes over the finished display. A RECT's right and bottom edges lie
    // outside it, so one pixel comes off each to keep the line within the control.
    NwOutline(dc, RECT{m_rect.left, m_rect.top, m_rect.right - 1, m_rect.bottom - 1}, &pen);
}

void CTVSurroundCtrl::UpdateColors() {
    CNWControlColors colours{};
    // Reads the whole set first and replaces three entries, so the display's other colours survive
    // SetColors.
    GetColors(&colours);
    const COLORREF ground = StripScreenColor(42), text = StripScreenColor(41);
    if (IsEnabled()) {
        colours.pressedBackground = LightenColor(ground, 0.3);
        colours.text = DarkenColor(StripScreenColor(74), 0.2);
        colours.highlightText = LightenColor(text, 0.1);
    } else {
        colours.pressedBackground = GreyOfLightness(ground);
        colours.text = DarkenColor(StripScreenColor(76), 0.2);
        colours.highlightText = GreyOfLightness(text);
    }
    SetColors(&colours);
}

void CTVSurroundCtrl::Enable(BOOL enable) {
    // The state is read on both sides of the base call, and the colours are renewed after it
    // because UpdateColors picks them by IsEnabled.
    const int before = IsEnabled();
    CNWSurroundCtrl::Enable(enable);
    if (before == IsEnabled()) return;
    if (m_site) m_site->InvalidateControl(this, &m_rect);
    UpdateColors();
}

void CTVSurroundCtrl::OnLButtonDblClk(UINT, const POINT* pt) {
    if (!IsEnabled()) return;
    m_dblClicked = TRUE;
    // The reset needs a hit inside the circle, but a double click elsewhere on an enabled panner
    // still sets the flag and clears the press.
    if (pt && IsInsideCircle(pt->x, pt->y))
        for (int key = 0; key < kSubControls; ++key)
            if (CNWControl* sub = GetPart(key)) sub->SetValue(sub->GetDefaultValue(), TRUE);
    ClearPressed();
}

void CTVSurroundCtrl::FormatSubValue(const CNWControl* sub, CString* out) const {
    if (!sub || !out) return;
    int key = -1;
    // The loop does not stop at a match: it goes on to check that no part is missing, which also
    // covers calls made while the constructor is still filling the slots.
    for (int k = 0; k < kSubControls; ++k) {
        CNWControl* part = GetPart(k);
        if (!part) return;
        if (part == sub) key = k;
    }
    const double v = sub->GetValue();
    switch (key) {
        // The middle is 0 degrees and larger values turn negative: 0.25 gives 90.0 and 0.75 gives
        // -90.0.
        case kPanAngle: out->Format(u"%.1f", (0.5 - v) * 360.0); break;
        case kPanDistance: out->Format(u"%.1f", v * 100.0); break;
        case kPanWidth: out->Format(u"%.1f", v * 360.0); break;
        case kPanBalance: out->Format(u"%.1f", v * 100.0); break;
        default: break;
    }
}

CTVSurroundCtrl* MakeOutputSurroundPanner(CNWControlSite* site, CTVStripBase* strip, CTopologyManager* topology,
                                          const GUID& container, LONG owner, LPCWSTR label) {
    constexpr GUID kOutputPannerId = {0x8d216f5c, 0x71c0, 0x45ca, {0x83, 0xf7, 0x44, 0xe1, 0x0c, 0x0a, 0x6c, 0xc7}};
    auto* panner = new CTVSurroundCtrl(site, strip, CTVSurroundCtrl::kStripDiameter, topology);
    panner->SetCapabilityMask(CTVSurroundCtrl::kOutputPanner);
    // The name must be set before Bind, which copies it to each value for the undo steps.
    panner->SetName(LoadAppText(CTVSurroundCtrl::kCaption));
    panner->SetParameter(kOutputPannerId, kOutputSurroundPannerKind);
    panner->Bind(label, container, owner, FALSE, 0);
    return panner;
}

HRESULT OutputFeedsSurround(CTopologyManager* topology, LONG node, BOOL* surround) {
    if (!topology || !surround) return E_POINTER;
    *surround = FALSE;
    IAudioProcessor* processor = nullptr;
    HRESULT hr = topology->GetNode(node, &processor);
    if (FAILED(hr)) return hr;
    if (!processor) return E_FAIL;
    LONG stream = -1;
    if (FAILED(hr = processor->GetOutputStreamId(0, &stream))) return hr;
    // An output without a connection is an answer, not a failure: the result stays FALSE with
    // S_OK. The bus test compares with S_OK because S_FALSE would also pass SUCCEEDED.
    LONG peer = -1, peerInput = -1;
    *surround = SUCCEEDED(topology->GetConnection(node, stream, &peer, &peerInput)) && topology->IsBusSurround(peer) == S_OK;
    return S_OK;
}

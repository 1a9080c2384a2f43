/*
 * Gives a mixer strip its equalizer section: a plot, an on/off switch, a band selector and four
 * bands of five controls bound to the EQ's parameters. Layout makes the controls when a row is
 * first shown, but bands need an EQ in the bin, so SetEqEnabled may build them later. The EQ is
 * fetched through GetProxy in each operation and not held in between. Edits reach it through the
 * bound controls or eqface, while RefreshDisplay compares its parameters with the snapshot in
 * m_drawn and reloads the controls when they differ. The band on view is stored in the manager, as
 * the strip's size step.
 */
#include "app/views/console/MixerStripEq.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/AppText.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerManager.h"
#include "app/views/plugins/EffectPropsView.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/win/Text.h"
#include "audio/fx/EffectsBin.h"
#include "audio/fx/EqFace.h"
#include "audio/fx/automation/MediaParamsCalls.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/Menu.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWEdit.h"

using namespace mixerstripeq;

namespace {

// What the EQ's parameters are bound as: plug-in parameters of the built-in EQ.
constexpr GUID kEqParamCategory = {0x934C883E, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kEqParamType = {0xF12EFB40, 0x5389, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};
// {9D76D266-608C-42F4-A902-BC5D93ECA862}
constexpr GUID kBuiltInEqClass = {0x9D76D266, 0x608C, 0x42F4, {0xA9, 0x02, 0xBC, 0x5D, 0x93, 0xEC, 0xA8, 0x62}};
// Five groups of four, one entry per band: gain 0 to 3, frequency 4 to 7, Q 8 to 11, filter type
// 12 to 15 and band switch 16 to 19. ParamIndexOf relies on this order.
constexpr DWORD kEqParams = 20;
constexpr UINT kEqNameText = 17798;

// A failed format gives an empty string, which ValueText takes to mean that there is no text.
CString ProxyText(IUnknown* eq, DWORD index, float value) {
    std::u16string text;
    if (FAILED(eqface::Format(eq, index, value, &text))) return CString();
    return CString(text.c_str());
}

}  // namespace

// Types 0 to 4 index the table, so type 3 gives 0x44E9. Other values give 0, and a menu entry
// whose text comes out empty falls back on eqface::TypeName.
UINT mixerstripeq::FilterTypeTextId(LONG type) {
    static constexpr UINT kIds[5] = {0x44EB, 0x44EA, 0x44EC, 0x44E9, 0x44ED};
    return type >= 0 && type < 5 ? kIds[type] : 0;
}

// The bin is asked for through the callback at each use and not stored, so an EQ or a bin that
// turns up later is still found. Both the callback and its result may be null.
CMixerStripEq::CMixerStripEq(CMixerBaseStrip* strip, std::function<CEffectsBin*()> bin)
    : m_strip(strip), m_bin(std::move(bin)) {}

CMixerStripEq::~CMixerStripEq() = default;

// The reference handed back belongs to the caller: callers here take it over with Attach or
// release it by hand. It can be null, so test it before use.
IUnknown* CMixerStripEq::GetProxy() const { return eqface::GetBinEq(m_bin ? m_bin() : nullptr); }

BOOL CMixerStripEq::CreateControls() {
    // The plot, switch and selector are made once per creation, while BuildBands below is tried on
    // each call. The result tells whether there are bands, not whether the controls exist.
    if (!m_created) {
        m_created = TRUE;
        auto add = [&](CNWControl* c) {
            m_strip->AddControl(c, TRUE, FALSE);
            return c;
        };
        m_pPlot = static_cast<CNWEqPlotCtrl*>(add(new CNWEqPlotCtrl(m_strip, this, &m_view, nullptr)));
        m_pPlot->SetName(u"EQ");
        // The switch stays usable without an EQ: switching it on makes one.
        m_pEnable = static_cast<CNWBitmapButton*>(add(new CNWBitmapButton(m_strip, kEnableUp, kEnableDown, 0, FALSE, 0, FALSE)));
        m_pBandSel = static_cast<CNWBitmapDropDownCtrl*>(add(new CNWBitmapDropDownCtrl(m_strip, kBandSelFace, 0, 0, 10)));
        m_pBandSel->SetArrowFace(TRUE);
        m_pBandSel->SetStyleField(NWS_VALUETEXT, 1);
        m_pBandSel->SetValue(m_pBandSel->IdleValue(), FALSE);
    }
    BuildBands();
    RefreshCaptions();
    return !m_bands.empty();
}

void CMixerStripEq::BuildBands() {
    // Once bound, further calls do nothing, so CreateControls and SetEqEnabled can both call this
    // without doubling the bands.
    if (m_bound) return;
    ComPtr<IUnknown> eq;
    eq.Attach(GetProxy());
    CEffectsBin* bin = m_bin ? m_bin() : nullptr;
    // Needs the EQ, its bin and an instance id together. The id lands in m_instance, which the
    // bindings and the property view use later.
    m_bound = eq && bin && bin->GetEqInstanceId(&m_instance);
    m_pPlot->Enable(m_bound);
    m_pBandSel->Enable(m_bound);
    AutoParamInfo probe{};
    if (!m_bound || FAILED(MpGetParamInfo(eq.Get(), 0, &probe))) return;
    m_container = bin->ContainerId();
    m_containerNumber = bin->ContainerNumber();
    auto add = [&](CNWControl* c) {
        m_strip->AddControl(c, TRUE, FALSE);
        return c;
    };
    for (int b = 0; b < 4; ++b) {
        m_bands.push_back(MixerEqBand{});
        // Taken after push_back, which may move the elements, and not used beyond this turn of the
        // loop.
        MixerEqBand& band = m_bands.back();
        band.pBar0 = static_cast<CNWEqHorizGradient*>(add(new CNWEqHorizGradient(m_strip, kBarGain, 12, 3, m_pPlot, b)));
        // The last argument is the parameter index, the same one ParamIndexOf works out for this
        // bar: 6 for band 2.
        band.pBar1 = static_cast<CNWEqHorizGradient*>(add(new CNWEqHorizGradient(m_strip, kBarFrequency, 12, 0, m_pPlot, b + 4)));
        band.pBar2 = static_cast<CNWEqHorizGradient*>(add(new CNWEqHorizGradient(m_strip, kBarQ, 12, 0, m_pPlot, b + 8)));
        band.pBandOn = static_cast<CNWEqBandEnableButton*>(add(new CNWEqBandEnableButton(m_strip, kBandOnUp, kBandOnDown, m_pPlot)));
        band.pBandOn->SetName(LoadAppText(kBandOnName));
        band.pFilterType = static_cast<CNWEqFilterTypeCtrl*>(add(new CNWEqFilterTypeCtrl(this, kFilterTypeFace, 10, TRUE)));
        band.pFilterType->SetName(LoadAppText(kFilterTypeName));
        band.pFilterType->SetStyleField(NWS_VALUETEXT, 1);
        band.pFilterType->SetTypeCount(eqface::BandTypes(eq.Get(), b).size());
        for (CNWControl* c : {static_cast<CNWControl*>(band.pBar0), static_cast<CNWControl*>(band.pBar1),
                              static_cast<CNWControl*>(band.pBar2), static_cast<CNWControl*>(band.pBandOn),
                              static_cast<CNWControl*>(band.pFilterType)}) {
            // ParamIndexOf searches m_bands, so the band must already be in the vector with its
            // five pointers set before binding starts.
            BindBandControl(c, DWORD(ParamIndexOf(c)), c == band.pBandOn, eq.Get());
            // BindBandControl returns nothing, so the binding itself is looked up to learn whether
            // it was made.
            if (!m_strip->FindBinding(c)) return;
        }
    }
}

void CMixerStripEq::BindBandControl(CNWControl* control, DWORD index, BOOL twoState, IUnknown* eq) {
    AutoParamInfo p{};
    if (FAILED(MpGetParamInfo(eq, index, &p))) return;
    // Bars have no name yet and take the parameter's label; a control that was named when it was
    // made keeps that name.
    if (control != nullptr && control->GetName().IsEmpty()) control->SetName(CString(p.szLabel));
    const double span = double(p.mpdMaxValue) - p.mpdMinValue;
    // The neutral value becomes a fraction of the range: with limits -18 and 18 and a neutral of 0
    // it is 18 / 36 = 0.5. An empty or reversed range gives 0 and avoids the division.
    const double neutral = span > 0 ? std::clamp((double(p.mpdNeutralValue) - p.mpdMinValue) / span, 0.0, 1.0) : 0.0;
    MixerBindingArgs args;
    // Container and instance are passed as pointers to members, which BuildBands has to fill
    // before it binds the first control.
    args.container = &m_container;
    args.containerNumber = m_containerNumber;
    args.containerGuid = &m_instance;
    args.category = &kEqParamCategory;
    args.categoryClsid = &kBuiltInEqClass;
    args.parameterType = &kEqParamType;
    args.parameterNumber = index;
    args.neutral = args.initial = neutral;
    // The band switch flips on a click like the strip's other switches.
    args.twoState = twoState;
    m_strip->BindControl(control, args);
}

void CMixerStripEq::Discard() {
    auto drop = [&](CNWControl* c) {
        if (!c) return;
        // Taken out of the strip before the delete, so that the strip is not left with a pointer
        // to a dead control.
        m_strip->RemoveControl(c);
        delete c;
    };
    for (MixerEqBand& b : m_bands)
        for (CNWControl* c : {static_cast<CNWControl*>(b.pBar0), static_cast<CNWControl*>(b.pBar1),
                              static_cast<CNWControl*>(b.pBar2), static_cast<CNWControl*>(b.pBandOn),
                              static_cast<CNWControl*>(b.pFilterType)})
            drop(c);
    m_bands.clear();
    drop(m_pBandSel);
    drop(m_pEnable);
    // The plot goes last because the bars and band switches were given its pointer when they were
    // made.
    drop(m_pPlot);
    m_pBandSel = nullptr;
    m_pEnable = nullptr;
    m_pPlot = nullptr;
    // Clearing both flags lets the next Layout that shows a row build everything again, and the
    // empty m_drawn makes the first refresh reload the values.
    m_created = m_bound = FALSE;
    m_drawn.clear();
}

int CMixerStripEq::ApplyStyles() {
    // Without bands nothing is styled and 1 is returned; SetEqEnabled calls again after it has
    // built them.
    if (m_bands.empty()) return 1;
    const COLORREF bar = MixerScreenColor(101);
    for (MixerEqBand& b : m_bands) {
        for (CNWEqHorizGradient* g : {b.pBar0, b.pBar1, b.pBar2}) {
            CMixerBaseStrip::ApplySharedStyle(g, 5);
            if (g) g->SetBarColor(bar, 0.2);
        }
        CMixerBaseStrip::ApplySharedStyle(b.pBandOn, 2);
        CMixerBaseStrip::ApplySharedStyle(b.pFilterType, 7);
    }
    CMixerBaseStrip::ApplySharedStyle(m_pEnable, 1);
    // The selector writes the band it shows as its text, not its name: its name field stays off.
    if (m_pBandSel) {
        CNWControlColors selector = CMixerBaseStrip::SharedStyle(8);
        selector.mask &= ~0x40u;
        m_pBandSel->SetColors(&selector);
    }
    return 0;
}

// s6 governs the band rows: 0 hides them, 2 stacks all bands and any other value shows the current
// band. s7 governs the plot, with 0 hiding it. top6 and top7 are where the two parts start, and
// the controls are first made when either part is wanted.
void CMixerStripEq::Layout(int s6, int s7, const RECT& client, int top6, int top7) {
    if ((s6 || s7) && !m_created) {
        CreateControls();
        ApplyStyles();
    }
    if (!m_created) return;
    // A margin of two pixels on each side: a client area from 0 to 80 leaves 2 to 78, a width of
    // 76.
    const RECT r{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    const int width = r.right - r.left;
    auto size = [](CNWControl* c) {
        SIZE s{};
        if (c) c->GetSize(&s);
        return s;
    };
    const int current = GetCurrentBand();
    int y = top6 + 2;
    // Runs from the last band down, so band 3 stands at the top when all are stacked. A hidden
    // band does not move y, and the others close up.
    for (int b = int(m_bands.size()) - 1; b >= 0; --b) {
        MixerEqBand& band = m_bands[size_t(b)];
        const BOOL shown = s6 != 0 && (s6 == 2 || b == current);
        for (CNWControl* c : {static_cast<CNWControl*>(band.pBar0), static_cast<CNWControl*>(band.pBar1),
                              static_cast<CNWControl*>(band.pBar2), static_cast<CNWControl*>(band.pBandOn),
                              static_cast<CNWControl*>(band.pFilterType)})
            if (c) c->Show(shown);
        if (!shown) continue;
        for (CNWControl* c : {band.pBar1, band.pBar0, band.pBar2}) {
            if (!c) continue;
            CMixerBaseStrip::PlaceControl(c, r.left, y, width);
            y += size(c).cy;
        }
        const SIZE on = size(band.pBandOn);
        CMixerBaseStrip::PlaceControl(band.pBandOn, r.left, y);
        // The type control takes what the switch leaves of the width, and at least one pixel in a
        // very narrow strip.
        CMixerBaseStrip::PlaceControl(band.pFilterType, r.left + on.cx, y, std::max<int>(1, width - on.cx));
        y += std::max(on.cy, size(band.pFilterType).cy) + 2;
    }
    // Without bands the switch still shows, so that an EQ can be made.
    const SIZE enable = size(m_pEnable);
    CMixerBaseStrip::PlaceControl(m_pEnable, r.left, y);
    m_pEnable->Show(s6 != 0);
    CMixerBaseStrip::PlaceControl(m_pBandSel, r.left + enable.cx, y, std::max<int>(1, width - enable.cx));
    // Choosing a band makes sense only while a single one is on view, so the selector is hidden
    // when all are stacked.
    m_pBandSel->Show(s6 == 1 && !m_bands.empty());
    if (s7 == 0) {
        m_pPlot->Show(FALSE);
        return;
    }
    // The plot keeps its height unless the row is lower.
    SIZE plot = size(m_pPlot);
    const CMixerManager* m = m_strip->GetManager();
    // The 4 is the margin above and below: a module height of 60 leaves 56, so a plot 70 high is
    // cut to 56 and one of 40 is left alone. Without a manager the room equals the plot's own
    // height and nothing changes.
    const int room = m ? m->GetModuleHeight(7) - 4 : plot.cy;
    if (room > 0 && plot.cy > room) m_pPlot->SetSize(SIZE{plot.cx, room}, FALSE);
    CMixerBaseStrip::PlaceControl(m_pPlot, r.left, top7 + 2, width);
    m_pPlot->Show(TRUE);
}

BOOL CMixerStripEq::Owns(const CNWControl* control) const {
    // Before creation and after Discard the member pointers can be null, and a null control would
    // then match one of them.
    if (!control) return FALSE;
    if (control == m_pPlot || control == m_pEnable || control == m_pBandSel) return TRUE;
    return BandOf(control) >= 0;
}

// Gives -1 for a control outside the bands, the plot, switch and selector included; callers use
// that as their test of membership.
int CMixerStripEq::BandOf(const CNWControl* control) const {
    for (size_t b = 0; b < m_bands.size(); ++b) {
        const MixerEqBand& band = m_bands[b];
        if (control == band.pBar0 || control == band.pBar1 || control == band.pBar2 || control == band.pBandOn ||
            control == band.pFilterType)
            return int(b);
    }
    return -1;
}

int CMixerStripEq::ParamIndexOf(const CNWControl* control) const {
    const int b = BandOf(control);
    if (b < 0) return -1;
    const MixerEqBand& band = m_bands[size_t(b)];
    if (control == band.pBar0) return b;
    if (control == band.pBar1) return b + 4;
    if (control == band.pBar2) return b + 8;
    if (control == band.pFilterType) return b + 12;
    // BandOf has already placed the control in this band, so after four failed comparisons it must
    // be the band switch. Band 3 gives 19, the last parameter.
    return b + 16;
}

int CMixerStripEq::GetCurrentBand() const {
    CMixerManager* m = m_strip->GetManager();
    int step = 0;
    // With no manager or no stored step the first band is shown. The clamp keeps a stored step
    // outside 0 to 3 from naming a band that does not exist.
    if (!m || FAILED(m->GetStripSizeStep(m_strip->GetId(), &step))) return 0;
    return std::clamp(step, 0, 3);
}

void CMixerStripEq::SetCurrentBand(int band) {
    // Clamped before the comparison, so a step past either end equals the current band and returns
    // without work: from band 3, a request for 4 becomes 3.
    band = std::clamp(band, 0, 3);
    CMixerManager* m = m_strip->GetManager();
    if (!m || band == GetCurrentBand()) return;
    m->SetStripSizeStep(m_strip->GetId(), band);
    RefreshCaptions();
    // Layout decides which band's controls are visible, so a new band shows only after the strip
    // is laid out again.
    m_strip->OnRecalcLayout();
    m_strip->Invalidate();
}

void CMixerStripEq::RefreshCaptions() {
    if (m_pBandSel) {
        CString text;
        // Bands count from 0 in the code and from 1 on screen.
        text.Format(LoadIntegerFormat(kBandText, 1, u"Band %d").GetString(), GetCurrentBand() + 1);
        m_pBandSel->SetText(text);
    }
    if (m_pEnable) {
        const BOOL on = IsEqEnabled();
        m_pEnable->SetValue(on ? 1.0 : 0.0, FALSE);
        m_pEnable->SetValueText(LoadAppText(on ? kEnableOnText : kEnableOffText));
        m_pEnable->SetName(LoadAppText(on ? kEnableOnText : kEnableOffText));
    }
}

BOOL CMixerStripEq::OnRefresh(CNWControl* control) {
    // FALSE leaves the refresh of other controls to the caller.
    if (control != m_pBandSel && control != m_pEnable) return FALSE;
    RefreshCaptions();
    return TRUE;
}

BOOL CMixerStripEq::OnValueChanged(CNWControl* control) {
    if (!control || control != m_pBandSel) return FALSE;
    // The selector's value is read as a direction and not as a band: 0.5 and above goes one band
    // up, less goes one down. SetCurrentBand stops at the ends, so the selection does not wrap
    // round.
    const int step = m_pBandSel->GetValue() >= 0.5 ? 1 : -1;
    SetCurrentBand(GetCurrentBand() + step);
    return TRUE;
}

BOOL CMixerStripEq::OnCommand(CNWControl* control) {
    if (!control || !Owns(control)) return FALSE;
    if (control == m_pEnable) {
        SetEqEnabled(!IsEqEnabled());
        return TRUE;
    }
    if (control == m_pPlot) return TRUE;  // no property view of the EQ is built
    const int b = BandOf(control);
    if (b >= 0 && control == m_bands[size_t(b)].pFilterType) {
        ShowFilterTypeMenu(control);
        return TRUE;
    }
    return FALSE;  // the bound bars and switches: the strip's own handling
}

BOOL CMixerStripEq::OnContextMenu(CNWControl* control) {
    if (!control || !Owns(control)) return FALSE;
    // Tried first for any owned control, since it returns FALSE without side effects unless the
    // control is a band's type control.
    if (ShowFilterTypeMenu(control)) return TRUE;
    if (control == m_pPlot) {
        ShowEqMenu();
        return TRUE;
    }
    if (control == m_pBandSel) {
        CMenu menu;
        if (!menu.CreatePopupMenu()) return TRUE;
        const CString format = LoadIntegerFormat(kBandText, 1, u"Band %d");
        const int current = GetCurrentBand();
        // Commands run from 1 to 4, which keeps 0 outside the accepted range; the choice is turned
        // back into a band by taking 1 off.
        for (int b = 1; b <= 4; ++b) {
            CString text;
            text.Format(format.GetString(), b);
            menu.AppendMenu(MF_STRING | (b == current + 1 ? MF_CHECKED : 0), UINT(b), text);
        }
        const RECT& r = control->GetRect();
        const UINT chosen = m_strip->TrackStripPopup(&menu, r.left, r.bottom);
        if (chosen >= 1 && chosen <= 4) SetCurrentBand(int(chosen) - 1);
        return TRUE;
    }
    return FALSE;
}

// FALSE means that this is not a type control. TRUE is returned even when no menu could be opened,
// so that OnContextMenu does not go on to other menus.
BOOL CMixerStripEq::ShowFilterTypeMenu(CNWControl* control) {
    const int b = BandOf(control);
    if (b < 0 || control != m_bands[size_t(b)].pFilterType) return FALSE;
    ComPtr<IUnknown> eq;
    eq.Attach(GetProxy());
    const std::vector<LONG> offered = eqface::BandTypes(eq.Get(), b);
    LONG current = -1;
    if (!eq || offered.empty() || FAILED(eqface::GetBandType(eq.Get(), b, &current))) return TRUE;
    CMenu menu;
    if (!menu.CreatePopupMenu()) return TRUE;
    for (LONG t : offered) {
        CString text = LoadAppText(FilterTypeTextId(t));
        if (text.IsEmpty()) text = CString(eqface::TypeName(t));
        // The command is the type plus 1, so that type 0 stays apart from a result of 0: type 3 is
        // command 4 and comes back as 3.
        menu.AppendMenu(MF_STRING | (t == current ? MF_CHECKED : 0), UINT(t + 1), text);
    }
    const RECT& r = control->GetRect();
    const UINT chosen = m_strip->TrackStripPopup(&menu, r.left, r.top);
    if (chosen >= 1) SetFilterType(b, LONG(chosen) - 1);
    return TRUE;
}

BOOL CMixerStripEq::SetFilterType(int b, LONG type) {
    if (b < 0 || size_t(b) >= m_bands.size()) return FALSE;
    ComPtr<IUnknown> eq;
    eq.Attach(GetProxy());
    const std::vector<LONG> offered = eqface::BandTypes(eq.Get(), b);
    const auto at = std::find(offered.begin(), offered.end(), type);
    // A type the band does not offer is refused before the EQ is touched, and the control is moved
    // only after the EQ has taken the new type.
    if (at == offered.end() || FAILED(eqface::SetBandType(eq.Get(), b, type))) return FALSE;
    // The control holds the type's place among the offered ones, as the EQ's type parameter
    // does, so that its text names the type chosen whatever types the band offers.
    const double value = offered.size() > 1 ? double(at - offered.begin()) / double(offered.size() - 1) : 0.0;
    CNWEqFilterTypeCtrl* control = m_bands[size_t(b)].pFilterType;
    control->BeginEdit();
    control->SetValue(value, TRUE);
    control->EndEdit();
    // Has to follow EndEdit, because ReloadBands skips a control whose edit is still open.
    RefreshDisplay();
    return TRUE;
}

BOOL CMixerStripEq::Flatten() {
    ComPtr<IUnknown> eq;
    eq.Attach(GetProxy());
    // Only a definite S_FALSE, not flat, goes on; an EQ that is already flat and a failed query
    // both end here.
    if (!eq || eqface::IsFlat(eq.Get()) != S_FALSE) return FALSE;
    // Through the bound controls, so that the parameters' automation keeps the new values.
    auto set = [](CNWControl* c, double v) {
        // A control already at the target value gets no edit at all.
        if (!c || c->GetValue() == v) return;
        c->BeginEdit();
        c->SetValue(v, TRUE);
        c->EndEdit();
    };
    for (size_t b = 0; b < m_bands.size(); ++b) {
        MixerEqBand& band = m_bands[b];
        // Starts as peak, so if the type can't be read the band is not switched off.
        LONG type = eqface::kTypePeak;
        eqface::GetBandType(eq.Get(), LONG(b), &type);
        // Low-pass and high-pass filters cut whatever their gain is, so zero gain would not
        // flatten them and the band itself is turned off.
        if (type == eqface::kTypeLowPass || type == eqface::kTypeHighPass) set(band.pBandOn, 0.0);
        float neutral = 0.5f;
        // Parameter b is the gain of band b, and 0.0 is the gain wanted, turned into the control's
        // 0 to 1 scale. If the conversion fails the bar is left as it is.
        if (SUCCEEDED(eqface::ToNormalized(eq.Get(), DWORD(b), 0.0f, &neutral))) set(band.pBar0, neutral);
    }
    RefreshDisplay();
    return TRUE;
}

BOOL CMixerStripEq::IsEqEnabled() const {
    CEffectsBin* bin = m_bin ? m_bin() : nullptr;
    return bin && bin->IsEqEnabled();
}

HRESULT CMixerStripEq::SetEqEnabled(BOOL on) {
    CEffectsBin* bin = m_bin ? m_bin() : nullptr;
    if (!bin) return E_UNEXPECTED;
    // May create the EQ, so it has to come before the band building below. On failure the display
    // is left untouched.
    const HRESULT hr = bin->EnableEq(on);
    if (FAILED(hr)) return hr;
    // An EQ made just now gets its bands (the switch pressed stays: it is in its own click).
    if (!m_bound && m_created) {
        BuildBands();
        ApplyStyles();
        m_strip->OnRecalcLayout();
    }
    RefreshCaptions();
    Changed(kHintEqSwitched);
    // IsCurveCurrent compares parameters and not the on/off state, so a refresh would not notice
    // the switch and the plot is marked here.
    if (m_pPlot) m_pPlot->MarkDirty();
    m_strip->Invalidate();
    return hr;
}

void CMixerStripEq::Changed(int hint) {
    CFenwirthDoc* doc = m_strip->GetDocument();
    if (!doc) return;
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, hint, m_strip->GetId());
}

void CMixerStripEq::ShowEqMenu() {
    if (!m_pPlot) return;
    CMenu menu;
    if (!menu.LoadMenu(kEqMenu)) return;
    // The submenu is part of menu, which has to stay alive until the popup has been tracked.
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    CEffectsBin* bin = m_bin ? m_bin() : nullptr;
    ComPtr<IUnknown> eq;
    eq.Attach(GetProxy());
    // Where the EQ sits in the bin is fixed when it is made: the other place is not offered.
    const DWORD mode = bin ? bin->GetEqPosition() : 0;
    popup->CheckMenuItem(mode == 0 ? kCmdModeBefore : kCmdModeAfter, MF_BYCOMMAND | MF_CHECKED);
    popup->EnableMenuItem(mode == 0 ? kCmdModeAfter : kCmdModeBefore, MF_BYCOMMAND | MF_GRAYED);
    // A bypassed EQ does nothing to the sound: there is nothing to set up.
    if (!eq || !IsEqEnabled()) popup->EnableMenuItem(kCmdProperties, MF_BYCOMMAND | MF_GRAYED);
    // The same test as in Flatten, so the item is offered when that method would act.
    if (!eq || eqface::IsFlat(eq.Get()) != S_FALSE) popup->EnableMenuItem(kCmdFlatten, MF_BYCOMMAND | MF_GRAYED);
    if (IsEqEnabled()) popup->CheckMenuItem(kCmdEnable, MF_BYCOMMAND | MF_CHECKED);
    const RECT& r = m_pPlot->GetRect();
    RunEqCommand(m_strip->TrackStripPopup(popup, r.right, r.bottom));
}

// A result that matches none of the three commands does nothing, which also covers the two
// position items.
void CMixerStripEq::RunEqCommand(UINT command) {
    if (command == kCmdProperties) OpenEqProperties();
    else if (command == kCmdFlatten) Flatten();
    else if (command == kCmdEnable) SetEqEnabled(!IsEqEnabled());
}

BOOL CMixerStripEq::OpenEqProperties() {
    CFenwirthDoc* doc = m_strip->GetDocument();
    IUnknown* eq = GetProxy();
    if (!doc || !eq || !m_bound) {
        // The pointer is held raw here, so this early return has to release it by hand.
        if (eq) eq->Release();
        return FALSE;
    }
    PlugInInfo info;
    info.clsid = kBuiltInEqClass;
    info.instanceId = m_instance;
    info.state1 = info.state2 = 1;
    WideCharToMultiByte(CP_ACP, 0, LoadAppText(kEqNameText).GetString(), -1, info.name, int(kPlugInNameBytes) - 1, nullptr, nullptr);
    EffectOwner owner;
    owner.kind = kOwnerNode;
    owner.id = m_strip->GetId();
    CSeq* seq = doc->GetSeq();
    // A strip whose id is found among the tracks is titled with its number and name, so index 2
    // named Bass gives "3: Bass". Otherwise the id is looked up as a bus. Without a sequence the
    // index is -1, which also keeps seq from being used below.
    const LONG track = seq ? seq->TrackIdToIndex(owner.id) : -1;
    CTrack* shown = nullptr;
    if (track >= 0 && SUCCEEDED(seq->GetTrack(track, &shown)) && shown)
        owner.name.Format(u"%d: %s", int(track) + 1, shown->GetName() ? shown->GetName() : u"");
    else if (CProjectGraph* graph = doc->GetProjectGraph())
        graph->Manager().GetBusName(owner.id, &owner.name);
    // Its parameters are the groups the strip's own EQ controls are bound to.
    owner.paramContainer = m_container;
    owner.paramContainerNumber = m_containerNumber;
    return CEffectPropsViewFactory::GetInstance().ShowPropertyView(doc, eq, info, owner) != nullptr;
}

BOOL CMixerStripEq::ValueText(const CNWControl* control, double value, CString* text) const {
    const int index = ParamIndexOf(control);
    // NaN has to be turned away here, because std::clamp would pass it through.
    if (index < 0 || !text || !std::isfinite(value)) return FALSE;
    ComPtr<IUnknown> eq;
    eq.Attach(GetProxy());
    const CString t = ProxyText(eq.Get(), DWORD(index), float(std::clamp(value, 0.0, 1.0)));
    if (t.IsEmpty()) return FALSE;
    *text = t;
    return TRUE;
}

BOOL CMixerStripEq::ParseText(const CNWControl* control, const CString& typed, double* value, CString* low,
                              CString* high) const {
    const int index = ParamIndexOf(control);
    ComPtr<IUnknown> eq;
    eq.Attach(GetProxy());
    if (index < 0 || !eq || !value) return FALSE;
    // Both limits are written before the text is examined, so a caller has them to show even when
    // the entry is then refused.
    if (low) *low = ProxyText(eq.Get(), DWORD(index), 0.0f);
    if (high) *high = ProxyText(eq.Get(), DWORD(index), 1.0f);
    DWORD kind = 0;
    // Kinds above Q are not entered as numbers and are refused.
    if (FAILED(eqface::GetKind(eq.Get(), DWORD(index), &kind)) || kind > eqface::kKindQ) return FALSE;
    std::string narrow;
    for (int i = 0; i < typed.GetLength(); ++i) {
        const WCHAR c = typed[i];
        // Non-ASCII text is refused, so the cast to char below loses nothing.
        if (c > 0x7F) return FALSE;
        narrow.push_back(char(c));
    }
    const char* start = narrow.c_str();
    char* end = nullptr;
    // Leaves end at the first character after the number, and the rest is taken as the unit: "2.5
    // kHz" gives 2.5 and "khz", which becomes 2500. strtod also accepts words such as "inf", hence
    // the finite test.
    double x = std::strtod(start, &end);
    if (end == start || !std::isfinite(x)) return FALSE;
    std::string unit(end);
    unit.erase(std::remove(unit.begin(), unit.end(), ' '), unit.end());
    for (char& c : unit) c = char(std::tolower(static_cast<unsigned char>(c)));
    // A bare number is taken in the parameter's own unit. A unit of the wrong kind, such as "db"
    // on a frequency, is refused.
    const bool ok = unit.empty() || (kind == eqface::kKindGain && unit == "db") ||
                    (kind == eqface::kKindFrequency && (unit == "hz" || unit == "k" || unit == "khz"));
    if (!ok) return FALSE;
    if (kind == eqface::kKindFrequency && (unit == "k" || unit == "khz")) x *= 1000.0;
    float lowest = 0, highest = 0;
    // The ends of the 0 to 1 scale are converted to real units, so that the range check works on
    // the typed number.
    if (FAILED(eqface::ToValue(eq.Get(), DWORD(index), 0.0f, &lowest)) ||
        FAILED(eqface::ToValue(eq.Get(), DWORD(index), 1.0f, &highest)))
        return FALSE;
    // A hair of slack for the read-out's own rounding.
    const double slack = 1e-3 * std::max(1.0, double(highest) - lowest);
    // For a range of -18 to 18 the slack is 0.036, so 18.03 is accepted and 18.1 is not.
    if (x < double(lowest) - slack || x > double(highest) + slack) return FALSE;
    // A number let in by the slack may convert to slightly outside 0 to 1, which is why the result
    // is clamped.
    float n = 0;
    if (FAILED(eqface::ToNormalized(eq.Get(), DWORD(index), float(x), &n))) return FALSE;
    *value = std::clamp(double(n), 0.0, 1.0);
    return TRUE;
}

void CMixerStripEq::ReloadBands() {
    ComPtr<IUnknown> eq;
    eq.Attach(GetProxy());
    if (!eq) return;
    for (MixerEqBand& band : m_bands)
        for (CNWControl* c : {static_cast<CNWControl*>(band.pBar0), static_cast<CNWControl*>(band.pBar1),
                              static_cast<CNWControl*>(band.pBar2), static_cast<CNWControl*>(band.pBandOn),
                              static_cast<CNWControl*>(band.pFilterType)}) {
            float v = 0;
            // A control in the user's hands keeps what the user gives it.
            if (!c || c->GetEditDepth() > 0 || FAILED(eqface::GetNormalized(eq.Get(), DWORD(ParamIndexOf(c)), &v))) continue;
            // Compared as floats, the precision the EQ reports in; a control holding the double
            // 0.1 would otherwise differ from the float 0.1 at each refresh.
            if (float(c->GetValue()) != v) c->SetValue(v, FALSE);
        }
}

void CMixerStripEq::RefreshDisplay() {
    if (!m_created || !m_pPlot) return;
    // A new plot range changes the drawing but no parameter, so the plot is marked without
    // reloading the bands.
    if (const CMixerManager* m = m_strip->GetManager(); m && m_view.rangeMode != m->GetEqPlotRange()) {
        m_view.rangeMode = m->GetEqPlotRange();
        m_pPlot->MarkDirty();
    }
    if (!IsCurveCurrent(m_pPlot)) {
        ComPtr<IUnknown> eq;
        eq.Attach(GetProxy());
        // The snapshot is sized and zeroed first, so a parameter that can't be read still has an
        // entry.
        m_drawn.assign(kEqParams, 0.0f);
        for (DWORD i = 0; eq && i < kEqParams; ++i) eqface::GetNormalized(eq.Get(), i, &m_drawn[i]);
        ReloadBands();
        m_pPlot->MarkDirty();
    }
    // Done on each refresh, because neither the on/off state nor the current band is part of the
    // snapshot.
    RefreshCaptions();
    m_pPlot->UpdateCurve();
}

// gains must have room for count floats. Without an EQ neither output is written. S_FALSE gives a
// flat line of zeros and is still returned, so the caller can tell it from a computed curve.
HRESULT CMixerStripEq::GetResponse(float* gains, int count, float* peak) {
    ComPtr<IUnknown> eq;
    eq.Attach(GetProxy());
    if (!eq) return E_UNEXPECTED;
    const HRESULT hr = eqface::GetResponse(eq.Get(), gains, count, peak);
    if (hr == S_FALSE) {
        std::fill(gains, gains + count, 0.0f);
        *peak = 0.0f;
    }
    return hr;
}

BOOL CMixerStripEq::IsCurveCurrent(void*) {
    ComPtr<IUnknown> eq;
    eq.Attach(GetProxy());
    // An empty snapshot, as Discard leaves it, counts as out of date and forces a reload.
    if (!eq || m_drawn.size() != kEqParams) return FALSE;
    for (DWORD i = 0; i < kEqParams; ++i) {
        float v = 0;
        // Exact comparison works because the snapshot was read through the same call. One
        // parameter that differs or can't be read is enough to redraw.
        if (FAILED(eqface::GetNormalized(eq.Get(), i, &v)) || v != m_drawn[i]) return FALSE;
    }
    return TRUE;
}

BOOL CMixerStripEq::IsBypassed() { return !IsEqEnabled(); }

HRESULT CMixerStripEq::GetParam(int index, float* value) {
    ComPtr<IUnknown> eq;
    eq.Attach(GetProxy());
    if (!eq) return E_UNEXPECTED;
    // The value is on the 0 to 1 scale and index follows the same order of 20 parameters as
    // ParamIndexOf.
    return eqface::GetNormalized(eq.Get(), DWORD(index), value);
}

CNWControlSite* CMixerStripEq::GetEqSite() { return m_strip; }

void CMixerStripEq::RefreshEqControls() {
    // Marks the plot alone; the bars are brought up to date by RefreshDisplay.
    if (m_pPlot) m_pPlot->MarkDirty();
}

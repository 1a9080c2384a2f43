/*
 * Lets the user pick the grid length and the controller band's kind for a strip's inline piano
 * roll, and switch the band on and off. The controls share one StripInfo record, reached through
 * the strip: ticks holds the grid, laneInfo the band. A change is written to that record first,
 * then the document is marked modified and notified with the strip's id, so that whatever repaints
 * can read the new value. The controller combo and the arrow of the lanes button both lead to
 * ChooseBandKind.
 */
#include "app/views/strips/controls/TVPrvCombos.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/pianoroll/ControllerPane.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "ui/controls/NWControlSite.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "ui/framework/BitmapCache.h"

namespace {
constexpr UINT kWhole = 18024, kHalf = 18023, kQuarter = 18022, kEighth = 18020, kSixteenth = 18021,
               kThirtySecond = 18025, kTripletOf = 18026, kDottedOf = 18027, kCaption = 16699;
constexpr int kHintTrack = 6;
constexpr UINT kControllerCaption = 16700, kVelocityText = 18018;
constexpr UINT kLanesOff = 2483, kLanesOn = 2485, kLanesTip = 17975;

StripInfo* InfoOf(CTVStripBase* strip) { return strip ? strip->GetStripInfo() : nullptr; }

// The strip's record keeps the band's kind as {kind, number, channel, shown}.
ControllerSpec SpecOf(const StripInfo& info) {
    return ControllerSpec{info.laneInfo[0], info.laneInfo[1], info.laneInfo[2], info.laneInfo[3]};
}
}  // namespace

CTVPrvGridCombo::CTVPrvGridCombo(CNWControlSite* site, CTVStripBase* strip) : CTVComboControl(site, strip) {
    SetName(LoadAppText(kCaption));
}

const std::vector<CTVPrvGridCombo::Choice>& CTVPrvGridCombo::Choices() {
    // Built on the first call and shared by all the combos, so the texts stay those loaded then.
    static const std::vector<Choice> choices = [] {
        const struct {
            LONG ticks;
            UINT text;
        } plain[] = {{3840, kWhole}, {1920, kHalf}, {960, kQuarter}, {480, kEighth}, {240, kSixteenth}, {120, kThirtySecond}};
        std::vector<Choice> out;
        for (const auto& p : plain) {
            const CString name = LoadAppText(p.text);
            CString dotted, triplet;
            dotted.Format(LoadAppText(kDottedOf), name.GetString());
            triplet.Format(LoadAppText(kTripletOf), name.GetString());
            out.push_back({p.ticks, name});
            // Exact in whole ticks, as each plain length divides by 2 and by 3: 960 gives 1440
            // dotted and 640 triplet, 120 gives 180 and 80.
            out.push_back({p.ticks * 3 / 2, dotted});
            out.push_back({p.ticks * 2 / 3, triplet});
        }
        // The stepping methods below rely on this order: the first entry beyond the current length
        // is the nearest.
        std::sort(out.begin(), out.end(), [](const Choice& a, const Choice& b) { return a.ticks < b.ticks; });
        return out;
    }();
    return choices;
}

CString CTVPrvGridCombo::TextOf(LONG ticks) {
    for (const Choice& c : Choices())
        if (c.ticks == ticks) return c.text;
    CString text;
    text.Format(u"%d", int(ticks));
    return text;
}

StripInfo* CTVPrvGridCombo::Info() const { return InfoOf(m_strip); }

const CString& CTVPrvGridCombo::GetDisplayText() const {
    const StripInfo* info = Info();
    // Without a record the text is that of 960 ticks, the quarter note.
    m_text = TextOf(info ? info->ticks : 960);
    return m_text;
}

void CTVPrvGridCombo::FillMenu(CMenu* menu) {
    const StripInfo* info = Info();
    if (!menu || !info) return;
    // The tick count serves as the command id, so OnMenuCommand needs no table. A stored length
    // that is not among the choices leaves every entry unchecked.
    for (const Choice& c : Choices())
        menu->AppendMenu(MF_STRING | (c.ticks == info->ticks ? MF_CHECKED : 0), UINT(c.ticks), c.text);
}

void CTVPrvGridCombo::OnMenuCommand(UINT id) {
    // Zero is no length, so it stores nothing; the base handler runs either way.
    if (id > 0) SetTicks(LONG(id));
    CTVComboControl::OnMenuCommand(id);
}

void CTVPrvGridCombo::SelectNext() {
    const StripInfo* info = Info();
    if (!info) return;
    // A length off the list steps to its neighbour: 500 goes to 640. At 5760, the longest, nothing
    // is found and nothing changes.
    for (const Choice& c : Choices())
        if (c.ticks > info->ticks) return SetTicks(c.ticks);
}

void CTVPrvGridCombo::SelectPrevious() {
    const StripInfo* info = Info();
    if (!info) return;
    const std::vector<Choice>& all = Choices();
    // Walks from the long end, so the first shorter entry is the nearest: 500 goes to 480, and 80
    // stays.
    for (auto c = all.rbegin(); c != all.rend(); ++c)
        if (c->ticks < info->ticks) return SetTicks(c->ticks);
}

void CTVPrvGridCombo::SetTicks(LONG ticks) {
    StripInfo* info = Info();
    if (!info || !m_strip || ticks <= 0) return;
    info->ticks = int(ticks);
    m_strip->SetDocumentModified();
    m_strip->NotifyDocument(kHintTrack, m_strip->GetStripId());
    Refresh();
}

// ---- The controller band's kind ----

CTVPrvControllerCombo::CTVPrvControllerCombo(CNWControlSite* site, CTVStripBase* strip) : CTVComboControl(site, strip) {
    SetName(LoadAppText(kControllerCaption));
}

const CString& CTVPrvControllerCombo::GetDisplayText() const {
    const StripInfo* info = InfoOf(m_strip);
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    // Kind 0 is velocity, whose text also stands in when the record or the track is missing.
    if (!info || !track || info->laneInfo[0] == 0)
        m_text = LoadAppText(kVelocityText);
    else
        m_text = valuepane::KindLabel(track->GetProject(), SpecOf(*info), track->GetStrip().GetOutput());
    return m_text;
}

namespace {
// The kind menu at the control's bottom left; a kind chosen goes to the strip's record, shown, and
// the row repaints with the project changed.
void ChooseBandKind(CTVStripBase* strip, CNWControlSite* site, const RECT& control) {
    StripInfo* info = InfoOf(strip);
    CTrack* track = strip ? strip->GetTrack() : nullptr;
    CWnd* owner = site ? site->GetWnd() : nullptr;
    if (info && track && owner) {
        std::vector<CStream*> clips;
        for (LONG c = 0, n = track->GetClipCount(); c < n; ++c) clips.push_back(track->GetClipAt(c));
        POINT corner{control.left, control.bottom};
        site->ClientToScreen(&corner);
        // The menu works on a copy, so a dismissed menu leaves the record as it was.
        ControllerSpec kind = SpecOf(*info);
        if (RunValueKindMenu(owner, track->GetProject(), track->GetStrip().GetOutput(), corner.x, corner.y,
                             valuepane::KindsInUse(clips), &kind)) {
            info->laneInfo[0] = kind.kind;
            info->laneInfo[1] = kind.number;
            info->laneInfo[2] = kind.channel;
            // Choosing a kind also shows the band, even if it was hidden.
            info->laneInfo[3] = 1;
            strip->SetDocumentModified();
            strip->NotifyDocument(kHintTrack, strip->GetStripId());
        }
    }
    // Outside the block above, so the capture is given up whether or not a kind was chosen; a
    // capture held by another window is left alone.
    if (owner && ::GetCapture() == owner->GetSafeHwnd()) ::ReleaseCapture();
}
}  // namespace

void CTVPrvControllerCombo::DropDown() {
    ChooseBandKind(m_strip, m_site, m_rect);
    CNWControl::ClearPressed();
    Refresh();
}

// ---- The band's switch ----

CTVPrvLanesButton::CTVPrvLanesButton(CNWControlSite* site, CTVStripBase* strip) : CTVButtonControl(site, strip) {
    // Both pictures go into the shared cache once per process, before any button can draw, because
    // Draw only looks them up.
    static const bool loaded = [] {
        for (UINT id : {kLanesOff, kLanesOn}) CBitmapCache::Instance()->LoadBitmap(id, 0, TRUE);
        return true;
    }();
    (void)loaded;
    SetName(LoadAppText(kLanesTip));
}

BOOL CTVPrvLanesButton::LanesShown() const {
    const StripInfo* info = InfoOf(m_strip);
    return info && info->laneInfo[3] ? TRUE : FALSE;
}

void CTVPrvLanesButton::Toggle() {
    StripInfo* info = InfoOf(m_strip);
    if (!info) return;
    // Only the flag flips; the kind in the other three entries stays and returns with the band.
    info->laneInfo[3] = info->laneInfo[3] ? 0 : 1;
    Refresh();
    m_strip->SetDocumentModified();
    m_strip->NotifyDocument(kHintTrack, m_strip->GetStripId());
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVPrvLanesButton::Refresh() { m_value = LanesShown() ? 1.0 : 0.0; }

void CTVPrvLanesButton::OnLButtonDown(UINT flags, const POINT* pt) {
    // The zone reaches two pixels beyond the arrow's width: with the right edge at 100 and an
    // arrow width of 7 it starts at x 91. The return below keeps such a press from the base
    // button.
    if (pt && pt->x >= m_rect.right - CTVGenericCombo::ArrowWidth() - 2 && PtInRect(&m_rect, *pt)) {
        ChooseBandKind(m_strip, m_site, m_rect);
        CNWControl::ClearPressed();
        Refresh();
        if (m_site) m_site->InvalidateControl(this, &m_rect);
        return;
    }
    CTVButtonControl::OnLButtonDown(flags, pt);
}

// The drop-down's face, lit while the band shows: a column of its picture clear of the picture's
// own arrow, stretched over the control, and the selectors' small arrow at the right end, where
// a press opens the menu.
void CTVPrvLanesButton::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const UINT id = LanesShown() ? kLanesOn : kLanesOff;
    CBitmap* bmp = CBitmapCache::Instance()->Find(id);
    BITMAP bm{};
    COLORREF rim = CLR_INVALID;
    // Column 3 is the one sampled, so the picture has to be wider than that; without a picture,
    // rim stays CLR_INVALID.
    if (bmp && bmp->GetSafeHandle() && bmp->GetBitmap(&bm) && bm.bmWidth > 4) {
        CDC mem;
        mem.CreateCompatibleDC(dc);
        CBitmap* old = mem.SelectObject(bmp);
        dc->StretchBlt(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, &mem, 3, 0, 1,
                       bm.bmHeight, SRCCOPY);
        rim = mem.GetPixel(3, 0);
        // The cached bitmap is shared and can be selected into only one DC at a time, so it is
        // taken out before mem goes.
        mem.SelectObject(old);
    }
    // The arrow in the picture's rim colour, which reads on both faces.
    CTVGenericCombo::DrawArrow(dc, int(m_rect.right) - 1 - (CTVGenericCombo::ArrowWidth() + 1) / 2,
                               (m_rect.top + m_rect.bottom) / 2, rim);
    DrawFocusFrame(dc);
}

void CTVPrvLanesButton::GetTooltipText(CString* out) const {
    if (out) out->LoadString(kLanesTip);
}

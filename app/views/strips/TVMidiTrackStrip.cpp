#include "app/views/strips/TVMidiTrackStrip.h"

#include "ui/framework/BitmapCache.h"

#include <algorithm>

#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/icons/IconManager.h"
#include "app/views/ViewColours.h"
#include "app/views/strips/LayoutBytes.h"
#include "app/views/strips/MidiFxBinChain.h"
#include "app/views/strips/TVFXChainControl.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVLayoutMgr.h"
#include "app/views/strips/controls/TVEditBox.h"
#include "app/views/strips/controls/TVMidiSelectors.h"
#include "app/views/strips/controls/TVPrvCombos.h"
#include "app/views/strips/controls/TVSnapToScale.h"
#include "app/views/strips/controls/TVValueBars.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "foundation/DrawUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/MessageMap.h"
#include "platform/user/Input.h"
#include "ui/framework/BitmapCache.h"

namespace {
constexpr GUID kMidiVolumeId = {0xb2951f44, 0x05c9, 0x4718, {0xa4, 0x7e, 0x8d, 0x7c, 0xd8, 0xf6, 0x00, 0x0d}};
constexpr GUID kMidiPanId = {0x7c3138c6, 0x24ee, 0x4506, {0x81, 0x98, 0x52, 0x6a, 0xf7, 0x24, 0x35, 0x4c}};
constexpr GUID kMidiTrimId = {0xb9ebe3c1, 0x5a0a, 0x436f, {0x97, 0x48, 0xe4, 0x9e, 0xd9, 0x56, 0xf5, 0x16}};
constexpr GUID kMidiTimeOffsetType = {0x27c8cb6c, 0x388a, 0x11d4, {0x9c, 0xd2, 0x00, 0x50, 0xda, 0xc9, 0xca, 0xc1}};
constexpr GUID kMidiBankType = {0x27c8cb61, 0x388a, 0x11d4, {0x9c, 0xd2, 0x00, 0x50, 0xda, 0xc9, 0xca, 0xc1}};
constexpr GUID kMidiPatchType = {0x27c8cb67, 0x388a, 0x11d4, {0x9c, 0xd2, 0x00, 0x50, 0xda, 0xc9, 0xca, 0xc1}};
constexpr GUID kMidiChannelType = {0x27c8cb6d, 0x388a, 0x11d4, {0x9c, 0xd2, 0x00, 0x50, 0xda, 0xc9, 0xca, 0xc1}};
constexpr GUID kMidiInputId = {0x345475e8, 0x5506, 0x46d2, {0xb4, 0x26, 0x5a, 0xb6, 0x9c, 0x7f, 0xaa, 0xeb}};
constexpr GUID kMidiOutputId = {0x1b8b4f50, 0x7000, 0x4306, {0xae, 0xf6, 0xd3, 0xab, 0xb7, 0xb3, 0x62, 0x64}};
constexpr UINT kMidiConnectionLabel = 18197;
constexpr double kMidiUnity = 101.0 / 127.0;
// MIDI strips alive; the snap icon leaves the bitmap cache with the last of them.
int g_midiStripCount = 0;
}  // namespace

BEGIN_MESSAGE_MAP(CTVMidiTrackStrip, CTVTrackStrip)
    ON_WM_CREATE()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
END_MESSAGE_MAP()

CTVMidiTrackStrip::CTVMidiTrackStrip(int trackId, CTVBaseView* pane, CFenwirthDoc* doc)
    : CTVTrackStrip(trackId, pane, doc, kStripMidiTrack) {}

CTVMidiTrackStrip::~CTVMidiTrackStrip() {
    if (m_counted && --g_midiStripCount == 0) CBitmapCache::Instance()->Release(kSnapIcon);
    for (CNWControl* c : std::initializer_list<CNWControl*>{m_snapRoot.get(), m_snapScale.get(), m_snapEnable.get(),
                                                             m_prvButton.get(), m_prvGrid.get(), m_prvLanes.get(), m_prvController.get(),
                                                             m_fxBin.get()})
        if (c) CNWControlSite::RemoveControl(c);
    for (int widget : {kWidgetVolume, kWidgetPan, kWidgetTrim, kWidgetInput, kWidgetOutput, kWidgetChannel, kWidgetBank,
                       kWidgetPatch, kWidgetKey, kWidgetTime, kWidgetChorus, kWidgetReverb})
        if (CNWControl* c = ControlOfWidget(widget)) CNWControlSite::RemoveControl(c);
}

CNWControl* CTVMidiTrackStrip::GetBandButton() { return m_prvButton.get(); }

int CTVMidiTrackStrip::GetInlineRollControlsHeight() {
    RecalcLayout();
    return m_rollControlsBottom > 0 ? m_rollControlsBottom + kEdgeGrab : 0;
}

int CTVMidiTrackStrip::BarWidth() { return 3 + 2 * CTVLayoutMgr::UnitWidth(); }
int CTVMidiTrackStrip::SelectorWidth() { return 9 + 4 * CTVLayoutMgr::UnitWidth(); }

CNWControl* CTVMidiTrackStrip::CreateControl(const GUID& kind, CNWControlSite* site, int number) {
    CTrack* track = GetTrack();
    if (!track) return nullptr;
    if (kind == PARAM_TYPE_KEY_OFFSET) return new CTVKeyEditBox(site, this);
    if (kind == kMidiTimeOffsetType) return new CTVTimeEditBox(site, this);
    if (kind == kMidiBankType) return new CTVBankControl(site, this);
    if (kind == kMidiPatchType) return new CTVPatchControl(site, this);
    if (kind == kMidiChannelType) return new CTVChannelControl(site, this);
    CTVHorizGradient* bar = nullptr;
    const GUID* id = &GUID_NULL;
    const GUID* type = &GUID_WidgetConnection;
    double neutral = 0.5, offset = 0.5;
    DWORD parameter = DWORD(number);
    if (kind == PARAM_TYPE_CONTROLLER && number == 7) {
        bar = new CTVMidiVolumeControl(site, this);
        id = &kMidiVolumeId;
        neutral = offset = kMidiUnity;
    } else if (kind == PARAM_TYPE_CONTROLLER && number == 10) {
        bar = new CTVTrackPanControl(site, this);
        id = &kMidiPanId;
    } else if (kind == PARAM_TYPE_CONTROLLER && (number == 93 || number == 91)) {
        bar = new CTVGenericMidiControl(site, this, number == 93 ? kBarChorusLabel : kBarReverbLabel,
                                        number == 93 ? 62 : 63);
        neutral = 0.0;
    } else if (kind == PARAM_TYPE_VEL_OFFSET) {
        bar = new CTVVelocityTrimControl(site, this);
        id = &kMidiTrimId;
        type = &GUID_SwitchWidgetConnection;
    } else {
        return nullptr;
    }
    CString label;
    label.Format(LoadAppText(kMidiConnectionLabel), m_stripId);
    const GUID container = CONTAINER_TRACK;
    bar->Connect(label, neutral, offset, type, &container, m_stripId, &kind, 0, parameter);
    bar->SetParameter(*id, kind);
    return bar;
}

int CTVMidiTrackStrip::OnCreate(LPCREATESTRUCT lpcs) {
    if (CTVTrackStrip::OnCreate(lpcs) == -1) return -1;
    m_key.reset(static_cast<CTVKeyEditBox*>(CreateControl(PARAM_TYPE_KEY_OFFSET, this, -1)));
    m_time.reset(static_cast<CTVTimeEditBox*>(CreateControl(kMidiTimeOffsetType, this, -1)));
    m_bank.reset(static_cast<CTVBankControl*>(CreateControl(kMidiBankType, this, -1)));
    m_channel.reset(static_cast<CTVChannelControl*>(CreateControl(kMidiChannelType, this, -1)));
    m_patch.reset(static_cast<CTVPatchControl*>(CreateControl(kMidiPatchType, this, -1)));
    m_trim.reset(static_cast<CTVVelocityTrimControl*>(CreateControl(PARAM_TYPE_VEL_OFFSET, this, -1)));
    m_volume.reset(static_cast<CTVMidiVolumeControl*>(CreateControl(PARAM_TYPE_CONTROLLER, this, 7)));
    m_pan.reset(static_cast<CTVTrackPanControl*>(CreateControl(PARAM_TYPE_CONTROLLER, this, 10)));
    m_chorus.reset(static_cast<CTVGenericMidiControl*>(CreateControl(PARAM_TYPE_CONTROLLER, this, 93)));
    m_reverb.reset(static_cast<CTVGenericMidiControl*>(CreateControl(PARAM_TYPE_CONTROLLER, this, 91)));
    const struct {
        CNWControl* control;
        int width;
    } made[] = {{m_key.get(), BarWidth()},      {m_time.get(), BarWidth()},    {m_bank.get(), SelectorWidth()},
                {m_channel.get(), SelectorWidth()}, {m_patch.get(), SelectorWidth()}, {m_trim.get(), BarWidth()},
                {m_volume.get(), BarWidth()},   {m_pan.get(), BarWidth()},     {m_chorus.get(), BarWidth()},
                {m_reverb.get(), BarWidth()}};
    for (const auto& m : made) {
        if (!m.control) continue;
        AddControl(m.control, TRUE, FALSE);
        m.control->SetSize(SIZE{m.width, kRowHeight}, FALSE);
        m.control->Refresh();
    }
    m_input = std::make_unique<CTVMidiSourceCtrl>(this, this);
    m_output = std::make_unique<CTVMidiPortCtrl>(this, this);
    m_input->SetParameter(kMidiInputId, GUID_NULL);
    m_output->SetParameter(kMidiOutputId, GUID_NULL);
    for (CNWControl* c : std::initializer_list<CNWControl*>{m_input.get(), m_output.get()}) {
        AddControl(c, TRUE, FALSE);
        c->SetSize(SIZE{SelectorWidth(), kRowHeight}, FALSE);
        c->Refresh();
    }
    // The snap-to-scale group: the enable button half a unit wide, the two selectors making up a
    // selector's width beside it.
    m_snapEnable = std::make_unique<CTVPSnapEnableButton>(this, this);
    m_snapScale = std::make_unique<CTVPSnapScaleCtrl>(this, this);
    m_snapRoot = std::make_unique<CTVPSnapRootCtrl>(this, this);
    const int enable = std::max(kRowHeight, CTVLayoutMgr::UnitWidth() / 2);
    const struct {
        CNWControl* control;
        int width;
    } snap[] = {{m_snapEnable.get(), enable}, {m_snapScale.get(), SelectorWidth() - enable},
                {m_snapRoot.get(), SelectorWidth() - enable}};
    for (const auto& m : snap) {
        AddControl(m.control, TRUE, FALSE);
        m.control->SetSize(SIZE{m.width, kRowHeight}, FALSE);
        m.control->Refresh();
    }
    m_prvButton = std::make_unique<CTVPrvButton>(this, this);
    AddControl(m_prvButton.get(), TRUE, FALSE);
    m_prvButton->Refresh();
    // The roll's drop-downs, shown while the row shows the roll.
    // The grid and the lanes switch side by side make up a selector's width, as the controller.
    m_prvGrid = std::make_unique<CTVPrvGridCombo>(this, this);
    m_prvLanes = std::make_unique<CTVPrvLanesButton>(this, this);
    m_prvController = std::make_unique<CTVPrvControllerCombo>(this, this);
    const int unit = CTVLayoutMgr::UnitWidth();
    const struct {
        CNWControl* control;
        int width;
    } roll[] = {{m_prvGrid.get(), 6 + 3 * unit}, {m_prvLanes.get(), unit}, {m_prvController.get(), SelectorWidth()}};
    for (const auto& m : roll) {
        AddControl(m.control, TRUE, FALSE);
        m.control->SetSize(SIZE{m.width, kRowHeight}, FALSE);
        m.control->Refresh();
        m.control->Show(FALSE);
    }
    m_fxBin = std::make_unique<CTVFXChainControl>(this, std::make_unique<CMidiFxBinChain>(m_document, m_stripId));
    AddControl(m_fxBin.get(), TRUE, FALSE);
    m_fxBin->Reload();
    if (!m_counted) {
        m_counted = TRUE;
        if (g_midiStripCount++ == 0) CBitmapCache::Instance()->LoadBitmap(kSnapIcon, 0, FALSE);
    }
    RecalcLayout();
    return 0;
}

void CTVMidiTrackStrip::DrawStatusArea(CDC* dc) {
    if (!m_iconBoxEnabled || IsRectEmpty(&m_iconBox) || !dc->RectVisible(&m_iconBox)) return;
    CTrack* t = GetTrack();
    if (!t) return;
    // A picture the user gave the track is drawn as every track strip draws it.
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_document);
    CIconManager* icons = doc ? doc->GetIconManager() : nullptr;
    if (icons && TrackPicturesInBand() && icons->FindTrackBitmap(m_stripId, CIconManager::kTiny, -1)) {
        CTVTrackStrip::DrawStatusArea(dc);
        return;
    }
    if (!TrackIconsShown() || IconColumnShown()) return;
    static const bool loaded = [] {
        for (UINT id : {kTrackIcon, kTrackIconFrozen, kTrackIconFrozenOther})
            CBitmapCache::Instance()->LoadBitmap(id, 0, TRUE);
        return true;
    }();
    (void)loaded;
    const LONG freeze = t->GetStrip().GetFreezeMode();
    const UINT picture = freeze == 1 ? kTrackIconFrozen : freeze == 2 ? kTrackIconFrozenOther : kTrackIcon;
    CBitmap* bmp = CBitmapCache::Instance()->Find(picture);
    BITMAP bm{};
    if (!bmp || !bmp->GetSafeHandle() || !bmp->GetBitmap(&bm)) return;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(bmp);
    StretchTransparentBlt(dc->GetSafeHdc(), m_iconBox.left, m_iconBox.top, m_iconBox.right - m_iconBox.left,
                          m_iconBox.bottom - m_iconBox.top, mem.GetSafeHdc(), 0, 0, bm.bmWidth, bm.bmHeight,
                          viewcolours::kPictureFace);
    mem.SelectObject(old);
}

RECT CTVMidiTrackStrip::GetSnapFrame() const {
    if (!m_snapEnable || !m_snapScale || !m_snapRoot || !m_snapEnable->IsVisible() || !m_snapScale->IsVisible() ||
        !m_snapRoot->IsVisible())
        return RECT{};
    return RECT{m_snapEnable->GetRect().left, m_snapScale->GetRect().top, m_snapScale->GetRect().right,
                m_snapRoot->GetRect().bottom};
}

void CTVMidiTrackStrip::DrawBackground(CDC* dc) {
    CTVTrackStrip::DrawBackground(dc);
    DrawSnapFrame(dc);
}

// The group in the strip's rule colour, underlined, the snap icon in the corner the enable button
// leaves free above itself.
void CTVMidiTrackStrip::DrawSnapFrame(CDC* dc) {
    const RECT frame = GetSnapFrame();
    if (IsRectEmpty(&frame)) return;
    RECT drawn = frame;
    drawn.bottom += 1;
    if (!dc->RectVisible(&drawn)) return;
    const COLORREF rule = StripScreenColor(69);
    dc->FillSolidRect(frame.left, frame.top, frame.right - frame.left, 1, rule);
    dc->FillSolidRect(frame.left, frame.top, 1, frame.bottom - frame.top, rule);
    dc->FillSolidRect(frame.right - 1, frame.top, 1, frame.bottom - frame.top, rule);
    dc->FillSolidRect(frame.left, frame.bottom - 1, frame.right - frame.left, 1, rule);
    dc->FillSolidRect(frame.left, frame.bottom, frame.right - frame.left, 1, rule);
    const RECT corner{frame.left, frame.top, frame.left + 5 * CNWControl::CharsToPixels(1) - 6,
                      m_snapEnable->GetRect().top};
    DrawBitmapCentered(dc, kSnapIcon, corner, viewcolours::kBitmapKey);
}

void CTVMidiTrackStrip::OnRButtonDown(UINT flags, CPoint point) {
    POINT pt = point;
    CNWControl* hit = GetCapture() == this ? nullptr : HitTest(&pt);
    if (hit && (hit == m_bank.get() || hit == m_patch.get())) {
        SetFocusControl(hit, FALSE);
        hit->OnRButtonDown(flags, &pt);
        return;
    }
    Default();
}

void CTVMidiTrackStrip::OnRButtonUp(UINT flags, CPoint point) {
    POINT pt = point;
    if (GetCapture() != this && HitTestZone(point.x, point.y) != kZoneIcon && m_fxBin && HitTest(&pt) == m_fxBin.get()) {
        m_fxBin->ShowContextMenu(pt);
        return;
    }
    CTVTrackStrip::OnRButtonUp(flags, point);
}

LRESULT CTVMidiTrackStrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_fxBin && m_fxBin->TakeDeleteKey(message, wParam)) return 0;
    // Keys the bin does not keep are the pane's to keep, as with any other control of the strip.
    if (m_fxBin && message == WM_GETDLGCODE && lParam)
        if (const LRESULT kept = m_fxBin->KeptKeys(lParam)) return kept;
    return CTVTrackStrip::WindowProc(message, wParam, lParam);
}

CNWControl* CTVMidiTrackStrip::ControlOfWidget(int widget) {
    switch (widget) {
        case kWidgetVolume: return m_volume.get();
        case kWidgetPan: return m_pan.get();
        case kWidgetTrim: return m_trim.get();
        case kWidgetInput: return m_input.get();
        case kWidgetOutput: return m_output.get();
        case kWidgetChannel: return m_channel.get();
        case kWidgetBank: return m_bank.get();
        case kWidgetPatch: return m_patch.get();
        case kWidgetKey: return m_key.get();
        case kWidgetTime: return m_time.get();
        case kWidgetChorus: return m_chorus.get();
        case kWidgetReverb: return m_reverb.get();
        case kWidgetFx: return m_fxBin.get();
        default: return nullptr;
    }
}

// One row per widget of the list that the strip has, in the list's order, from the band's foot
// down; a row that would reach below the strip is hidden.
void CTVMidiTrackStrip::RecalcLayout() {
    CTVTrackStrip::RecalcLayout();
    if (!m_volume && !m_channel) return;
    const int left = GetBodyLeft() + CTVLayoutMgr::kMargin;
    int top = int(m_titleBand.bottom) + kRowGap;
    m_rollControlsBottom = 0;
    std::vector<CNWControl*> placed;
    BOOL snapPlaced = FALSE;
    const std::vector<int> widgets = GetTabWidgets();
    for (int widget : widgets) {
        if (widget == kWidgetSnapToScale && m_snapEnable && !snapPlaced) {
            // The scale on its row after the button's width, the button and the root below it.
            snapPlaced = TRUE;
            const int enable = int(m_snapEnable->GetRect().right - m_snapEnable->GetRect().left);
            const BOOL shown = top + 2 * kRowHeight + kRowGap <= int(m_client.bottom) - kEdgeGrab;
            m_snapScale->MoveTo(POINT{left + enable, top}, FALSE);
            m_snapEnable->MoveTo(POINT{left, top + kRowHeight + kRowGap}, FALSE);
            m_snapRoot->MoveTo(POINT{left + enable, top + kRowHeight + kRowGap}, FALSE);
            for (CNWControl* c : std::initializer_list<CNWControl*>{m_snapScale.get(), m_snapEnable.get(), m_snapRoot.get()})
                c->Show(shown);
            top += 2 * (kRowHeight + kRowGap);
            continue;
        }
        if (widget == kWidgetPrv) {
            // The grid and the controller drop-downs, a row each, while the row shows the roll.
            if (!m_prvButton || !m_prvButton->EditorShown()) continue;
            // The grid with the lanes switch after it, the controller on the row below.
            int x = left;
            for (CNWControl* c : std::initializer_list<CNWControl*>{m_prvGrid.get(), m_prvLanes.get(), m_prvController.get()}) {
                if (!c || std::find(placed.begin(), placed.end(), c) != placed.end()) continue;
                placed.push_back(c);
                c->MoveTo(POINT{x, top}, FALSE);
                c->Show(top + kRowHeight <= int(m_client.bottom) - kEdgeGrab);
                m_rollControlsBottom = top + kRowHeight;
                if (c == m_prvGrid.get()) {
                    x = int(c->GetRect().right) + 3;
                    continue;
                }
                x = left;
                top += kRowHeight + kRowGap;
            }
            continue;
        }
        CNWControl* c = ControlOfWidget(widget);
        if (!c || std::find(placed.begin(), placed.end(), c) != placed.end()) continue;
        placed.push_back(c);
        if (c == m_fxBin.get()) {
            // As wide as the body, three effects high.
            const int height = CTVFXChainControl::PreferredHeight();
            c->SetSize(SIZE{std::max(20, int(m_client.right) - left - 4), height}, FALSE);
            c->MoveTo(POINT{left, top}, FALSE);
            c->Show(top + height <= int(m_client.bottom) - kEdgeGrab);
            top += height + kRowGap;
            continue;
        }
        c->MoveTo(POINT{left, top}, FALSE);
        c->Show(top + kRowHeight <= int(m_client.bottom) - kEdgeGrab);
        top += kRowHeight + kRowGap;
    }
    for (int widget : {kWidgetVolume, kWidgetPan, kWidgetTrim, kWidgetInput, kWidgetOutput, kWidgetChannel, kWidgetBank,
                       kWidgetPatch, kWidgetKey, kWidgetTime, kWidgetChorus, kWidgetReverb, kWidgetFx})
        if (CNWControl* c = ControlOfWidget(widget); c && std::find(placed.begin(), placed.end(), c) == placed.end())
            c->Show(FALSE);
    // The roll's drop-downs only while the row shows the roll.
    for (CNWControl* c : std::initializer_list<CNWControl*>{m_prvGrid.get(), m_prvLanes.get(), m_prvController.get()})
        if (c && std::find(placed.begin(), placed.end(), c) == placed.end()) c->Show(FALSE);
    if (!snapPlaced && m_snapEnable)
        for (CNWControl* c : std::initializer_list<CNWControl*>{m_snapScale.get(), m_snapEnable.get(), m_snapRoot.get()})
            c->Show(FALSE);
}

void CTVMidiTrackStrip::OnUpdateHint(int hint) {
    switch (hint) {
        case 6:
            for (CNWControl* c : GetControls()) c->Refresh();
            RecalcLayout();
            Invalidate();
            break;
        case 9:
        case 25:
            for (CNWControl* c : GetControls()) c->Refresh();
            Invalidate();
            break;
        case 10:
            if (m_bank) m_bank->Refresh();
            if (m_patch) m_patch->Refresh();
            break;
        case 11:
            if (m_patch) m_patch->Refresh();
            break;
        case 24:
        case 28:
            if (m_fxBin) m_fxBin->Reload();
            break;
        case 5:
        case 23:
            if (m_input) m_input->Refresh();
            if (m_output) m_output->Refresh();
            Invalidate();
            break;
        default: break;
    }
    CTVTrackStrip::OnUpdateHint(hint);
}

BOOL CTVMidiTrackStrip::SaveStripState(CFile* file, CTVStateManager* manager) {
    // The inline editor's flag lives in the strip's record while the window is open.
    if (const StripInfo* info = manager ? manager->FindStripInfo(m_stripId) : nullptr) {
        m_prv.shown = info->inlineEditor ? 1 : 0;
        m_prv.gridTicks = info->ticks;
        // The controller band's kind is the lane list's one lane; velocity shown, the default, none.
        const MidiPrvLane lane{info->laneInfo[0], info->laneInfo[1], info->laneInfo[2], BYTE(info->laneInfo[3] ? 1 : 0)};
        m_prv.lanes.clear();
        if (!(lane == MidiPrvLane{0, 0, -1, 1})) m_prv.lanes.push_back(lane);
    }
    return file && layoutbytes::WriteAll(file, MidiStripBlockBytes(m_prv)) && CTVTrackStrip::SaveStripState(file, manager);
}

void CTVMidiTrackStrip::LoadStripState(CFile* file, CTVStateManager* manager) {
    if (ReadMidiStripBlock(file, &m_prv))
        if (StripInfo* info = manager ? manager->FindStripInfo(m_stripId) : nullptr) {
            info->inlineEditor = m_prv.shown ? TRUE : FALSE;
            // The saved row has the height its user left it at.
            info->rollHeightPending = FALSE;
            // A length no drop-down offers (or none) leaves the default.
            if (m_prv.gridTicks > 0) info->ticks = int(m_prv.gridTicks);
            // A lane of no kind the band can show leaves velocity.
            if (!m_prv.lanes.empty()) {
                const MidiPrvLane& lane = m_prv.lanes.front();
                if (lane.kind >= 0 && lane.kind <= 5 && lane.number >= 0 && lane.number <= 16383 && lane.channel >= -1 &&
                    lane.channel <= 15) {
                    info->laneInfo[0] = lane.kind;
                    info->laneInfo[1] = lane.number;
                    info->laneInfo[2] = lane.channel;
                    info->laneInfo[3] = lane.shown ? 1 : 0;
                }
            }
        }
    CTVTrackStrip::LoadStripState(file, manager);
    if (m_prvButton) m_prvButton->Refresh();
    if (m_prvGrid) m_prvGrid->Refresh();
    if (m_prvController) m_prvController->Refresh();
    if (m_prvLanes) m_prvLanes->Refresh();
}

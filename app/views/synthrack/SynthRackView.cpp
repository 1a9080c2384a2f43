/*
 * Shows the soft synths of the project's rack as rows and turns clicks, keys and bar commands into
 * changes of the rack, its presets and the tracks that play it. The view owns one strip for each
 * synth instance id and registers with the rack, whose callbacks add, drop or refresh strips.
 * Relayout measures the texts, orders the strips by rack index and places them in unscrolled
 * coordinates; the scroll offset is applied only when painting, hit testing or placing tips.
 * Painting goes through a kept back buffer in which only strips whose look changed are drawn
 * again.
 */
#include "app/views/synthrack/SynthRackView.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/AppText.h"
#include "app/AppTransport.h"
#include "app/AudioEngineOpen.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "app/EditGuards.h"
#include "app/InsertSoftSynthOptionsDlg.h"
#include "app/ScreenColorTable.h"
#include "app/views/plugins/EffectPropsView.h"
#include "app/views/strips/PlugInMenus.h"
#include "ui/controls/NWControlSite.h"
#include "app/views/ViewShade.h"
#include "app/views/ViewPlacementRecord.h"
#include "app/documents/FenwirthDoc.h"
#include "midiplugins/synth/PresetManagerHost.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/WinApp.h"
#include "platform/com/Persist.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"
#include "ui/framework/BaseApp.h"
#include "platform/user/Accel.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

constexpr UINT kFaceName = 16203, kNoPresets = 17537, kKeys = 564;
constexpr UINT kRackBar = 896, kRackBarImages[5] = {1271, 1273, 1270, 1271, 1272}, kFreezeMenu = 697;
constexpr UINT kCmdInsertMenu = 33783, kCmdDeleteSynth = 33786, kCmdSynthProperties = 33787, kCmdInsertOptions = 33790,
               kCmdFreezeMenu = 33980, kCmdFreezeSynth = 33951, kFrozenAgainText = 17805, kFreezeText = 18111;
constexpr int kRackBarColor = 102;
constexpr LONG kHintTrackChanged = 6, kHintRebind = 9, kHintRepaint = 26, kHintPlugInsChanged = 28;
// {2FD81807-7511-4E46-91D6-F976B68B9D1F}
constexpr GUID kRackViewType = {0x2FD81807, 0x7511, 0x4E46, {0x91, 0xD6, 0xF9, 0x76, 0xB6, 0x8B, 0x9D, 0x1F}};
// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kRackDockPosition = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

constexpr COLORREF kViewBack = RGB(58, 60, 64);
constexpr COLORREF kSkinEdge = RGB(92, 96, 104);
constexpr COLORREF kSkinMiddle = RGB(136, 142, 150);
constexpr COLORREF kCurrentShade = 0x12FAC6;
constexpr BYTE kCurrentAlpha = 120;
constexpr COLORREF kSkinPen = 0xD0D0D0;
constexpr COLORREF kNameText = 0x014212;
constexpr COLORREF kMuteOn = RGB(236, 200, 40), kSoloOn = RGB(60, 200, 90), kConnectOn = RGB(70, 150, 240);
constexpr COLORREF kButtonOff = RGB(110, 114, 120);

// Shared by every rack view: the name and number fonts, made by the first view and let go by
// the last.
int g_rackViews = 0;
HFONT g_nameFont = nullptr, g_numberFont = nullptr;

// The size is in tenths of a point at a fixed 96 dots per inch: 85 gives a height of -11 and 100
// gives -13, the minus sign asking for character height instead of cell height. The face name is
// cut at 31 characters so that the zeroed structure keeps its terminator.
HFONT MakeFont(int tenthsOfPoint) {
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(tenthsOfPoint, 96, 720);
    lf.lfWeight = 400;
    const CString face = LoadAppText(kFaceName);
    const int n = std::min(face.GetLength(), 31);
    for (int i = 0; i < n; ++i) lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

// An opaque text output of no characters paints the rectangle in the background colour, which
// spares creating and deleting a brush. The old background colour is put back, and an empty or
// inverted rectangle paints nothing.
void Fill(HDC dc, const RECT& r, COLORREF c) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    const COLORREF old = SetBkColor(dc, c);
    ExtTextOutW(dc, r.left, r.top, ETO_OPAQUE, &r, u"", 0, nullptr);
    SetBkColor(dc, old);
}

using viewpaint::Shade;

// LineTo leaves out its end point, which callers have to allow for. The pen is taken out of the
// device context before it is deleted, since GDI objects must not be deleted while selected.
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
    DeleteObject(pen);
}

// The end points allow for the pixel LineTo leaves out. The four lines run so that each corner is
// covered: the last one goes to left - 1 to reach the lower-left pixel, which therefore ends in
// the bottom-right colour.
void Frame3d(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
    Line(dc, r.left, r.bottom - 1, r.left, r.top, topLeft);
    Line(dc, r.left, r.top, r.right - 1, r.top, topLeft);
    Line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, bottomRight);
    Line(dc, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1, bottomRight);
}

// A button face: a small square centred in its widget, lit in its colour when on, with its letter.
void Button(HDC dc, const RECT& widget, BOOL on, COLORREF lit, LPCWSTR letter, HFONT font) {
    const int side = 14;
    // Centres the square: in a widget from 100 to 122 the face runs from 104 to 118, four pixels
    // free on either side.
    RECT b{(widget.left + widget.right - side) / 2, (widget.top + widget.bottom - side) / 2, 0, 0};
    b.right = b.left + side;
    b.bottom = b.top + side;
    Fill(dc, b, on ? lit : kButtonOff);
    Frame3d(dc, b, RGB(255, 255, 255), RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, on ? RGB(0, 0, 0) : RGB(230, 230, 230));
    DrawTextW(dc, letter, -1, &b, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
}

// The right and bottom edges are outside, so two widgets that share an edge never both claim a
// point on it.
BOOL Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// A project without a transport counts as not recording.
BOOL Recording(CSeq* project) {
    CAppTransport* transport = GetEditGuardTransport(project);
    return transport && transport->IsRecordingAnything() ? TRUE : FALSE;
}

// Created on first use and shared by the rack views, which save and load their placements through
// it.
CPlacementCache& RackPlacements() {
    static CPlacementCache cache;
    return cache;
}

}  // namespace

// ---- The strip -------------------------------------------------------------------------------

CSynthRackStrip::CSynthRackStrip(CSynthRackView* view, const GUID& synthId, int rackIndex, int displayNumber)
    : m_view(view), m_id(synthId), m_rackIndex(rackIndex), m_display(displayNumber) {
    // One id for each widget in the process, counted from 1.
    static UINT nextTool = 1;
    // The counter is never set back, so a strip made again gets fresh ids. The view relies on this
    // to find the one strip that owns the tip being asked for.
    for (UINT& id : m_tools) id = nextTool++;
    if (SUCCEEDED(BindPresetManager()) && m_presets) m_presets->InitCurrentPresetEntry();
}

CSynthRackStrip::~CSynthRackStrip() {
    // The manager goes first because it was given this strip and the raw pointer to the target.
    // The target in turn was built on the persist interface, which is therefore released last.
    if (m_presets) CPresetMgr::Release(m_presets, this);
    m_presets = nullptr;
    m_target.reset();
    if (m_persist) m_persist->Release();
    m_persist = nullptr;
}

// Success does not mean that there are presets: a synth with no object, no class id or no
// IPersistStream also gives S_OK and leaves m_presets null, so callers test that pointer. Calling
// it again once bound does nothing, unless the synth has been unloaded meanwhile, in which case
// everything bound is let go.
HRESULT CSynthRackStrip::BindPresetManager() {
    CSynthRack* rack = Rack();
    CSeq* project = Project();
    if (!rack || !project) return E_FAIL;
    // An unloaded synth has no state to give: its presets wait until it is loaded again.
    if (rack->IsSynthUnloaded(m_rackIndex)) {
        if (m_presets) CPresetMgr::Release(m_presets, this);
        m_presets = nullptr;
        m_target.reset();
        if (m_persist) m_persist->Release();
        m_persist = nullptr;
        return S_OK;
    }
    if (m_presets) return S_OK;
    ComPtr<IUnknown> object = rack->GetSynthObject(m_rackIndex);
    const GUID* classId = rack->GetSynthClsid(m_rackIndex);
    if (!object || !classId) return S_OK;
    IPersistStream* persist = nullptr;
    if (FAILED(object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || !persist) return S_OK;
    // The reference QueryInterface added is kept here and is given back by the destructor or by
    // the unloaded branch above.
    m_persist = persist;
    m_target = std::make_unique<CPersistPresetTarget>(m_persist);
    m_presets = CPresetMgr::Acquire(*classId, this, m_target.get(), project->GetPresetHost());
    return m_presets ? S_OK : E_FAIL;
}

// The text used without a manager is the one whose length Relayout takes as noPresetChars, so the
// box is sized for the same words.
CString CSynthRackStrip::PresetText() const {
    if (!m_presets) return LoadAppText(kNoPresets);
    CString name;
    m_presets->GetCurrentName(&name);
    return name;
}

void CSynthRackStrip::OnPresetLoaded() { OnPresetListChanged(); }
// A different list or preset can bring a wider name, and the widest name sets the width of the
// preset box on every strip that has presets, so the whole view is measured again.
void CSynthRackStrip::OnPresetListChanged() { m_view->Relayout(TRUE); }
// Repaints this strip only; the measured widths stay as they are.
void CSynthRackStrip::OnPresetNameChanged() { Invalidate(); }

// Steps stop at the ends of the list and do not wrap: from index 3 a step of -10 lands on 0. With
// no current preset (-1) a step of 1 also gives 0.
void CSynthRackStrip::StepPreset(int delta) {
    if (!m_presets) return;
    // The names are read only when first needed, here or when the menu opens. If the list is still
    // empty afterwards, nothing is applied and the project is not marked as changed.
    if (m_presets->GetPresetCount() == 0) m_presets->LoadPresetNames();
    const int count = m_presets->GetPresetCount();
    if (count == 0) return;
    const int index = std::clamp(m_presets->GetCurrentPresetIndex() + delta, 0, count - 1);
    m_presets->ApplyPreset(index);
    if (CFenwirthDoc* doc = m_view->GetProjectDocument()) doc->SetModifiedFlag(TRUE);
    Invalidate();
}

// Builds the menu, waits for the choice and applies it. Item ids carry the meaning: 1 to R are the
// recent names, and R + 1 onwards are the presets by index. With three recent names, id 5 is
// preset 5 - 3 - 1 = 1. Id 0 is kept free because it means that the menu was dismissed.
void CSynthRackStrip::ShowPresetMenu() {
    if (!m_presets) return;
    if (m_presets->GetPresetCount() == 0) m_presets->LoadPresetNames();
    CSeq* project = Project();
    CSynthRack* rack = Rack();
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    const int current = m_presets->GetCurrentPresetIndex();
    // The presets used last come first, the current one checked.
    std::vector<std::u16string> recent;
    CPresetManagerHost* host = project ? project->GetPresetHost() : nullptr;
    const GUID* classId = rack ? rack->GetSynthClsid(m_rackIndex) : nullptr;
    // Without a host, a class id or a readable list the menu simply has no recent part; clearing
    // also drops whatever a failed call may have left behind.
    if (!host || !classId || FAILED(host->GetRecentNames(classId, &recent))) recent.clear();
    if (recent.size() > 20) recent.resize(20);
    const int R = int(recent.size());
    bool checked = false;
    for (int i = 0; i < R; ++i) {
        // Recent entries are names, so each is looked up to compare it with the current index.
        // Only the first match is checked, even when two names lead to the same preset.
        const bool isCurrent =
            !checked && current != -1 && m_presets->FindPresetIndex(CString(recent[size_t(i)].c_str())) == current;
        AppendMenuW(menu, MF_STRING | (isCurrent ? MF_CHECKED : 0), UINT_PTR(i + 1), recent[size_t(i)].c_str());
        checked = checked || isCurrent;
    }
    if (R > 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const int count = m_presets->GetPresetCount();
    if (count <= 100) {
        for (int i = 0; i < count; ++i) {
            CString name;
            // Presets without a name are left out, but the ids still follow the preset index, so
            // the gap does not shift the choices after it.
            if (!m_presets->GetPresetName(i, &name) || name.IsEmpty()) continue;
            AppendMenuW(menu, MF_STRING | (i == current ? MF_CHECKED : 0), UINT_PTR(i + 1 + R), name.GetString());
        }
    } else {
        // Long lists in groups of 50, each titled by its first and last names.
        for (int first = 0; first < count; first += 50) {
            // The last group may be shorter: 120 presets give 0 to 49, 50 to 99 and 100 to 119.
            const int last = std::min(first + 49, count - 1);
            CString a, b;
            if (!m_presets->GetPresetName(first, &a) || !m_presets->GetPresetName(last, &b)) break;
            HMENU group = CreatePopupMenu();
            if (!group) break;
            for (int i = first; i <= last; ++i) {
                CString name;
                if (!m_presets->GetPresetName(i, &name) || name.IsEmpty()) continue;
                AppendMenuW(group, MF_STRING | (i == current ? MF_CHECKED : 0), UINT_PTR(i + 1 + R), name.GetString());
            }
            CString title;
            title.Format(u"%s - %s", a.GetString(), b.GetString());
            // Once appended, the group belongs to the main menu, and destroying that menu destroys
            // the group with it.
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(group), title.GetString());
        }
    }
    // Widget rectangles ignore scrolling, so the offset is taken off before converting to screen
    // coordinates. The menu is right-aligned to the lower-right corner of the preset box.
    POINT at{m_widgets.preset.right, m_widgets.preset.bottom - m_view->GetScrollY()};
    ClientToScreen(m_view->GetSafeHwnd(), &at);
    // TPM_RETURNCMD makes the call return the chosen id instead of sending a command, so these ids
    // cannot collide with the program's command ids.
    const int chosen = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0,
                                          m_view->GetSafeHwnd(), nullptr));
    DestroyMenu(menu);
    if (chosen <= 0) return;
    if (chosen <= R) m_presets->ApplyPreset(m_presets->FindPresetIndex(CString(recent[size_t(chosen - 1)].c_str())));
    else m_presets->ApplyPreset(chosen - R - 1);
    if (CFenwirthDoc* doc = m_view->GetProjectDocument()) doc->SetModifiedFlag(TRUE);
    Invalidate();
}

CSynthRack* CSynthRackStrip::Rack() const { return m_view->GetRack(); }

CSeq* CSynthRackStrip::Project() const {
    CFenwirthDoc* doc = m_view->GetProjectDocument();
    return doc ? doc->GetSeq() : nullptr;
}

// Takes the rectangle in unscrolled view coordinates. The measures are the view's, shared by all
// strips, except for hasPresets, which is this strip's own and decides how the preset box is
// sized.
void CSynthRackStrip::Layout(const RECT& r) {
    m_rect = r;
    SynthStripMeasures m = m_view->Measures();
    m.hasPresets = HasPresets();
    m_widgets = LayoutSynthStrip(r, m);
    m_pressedAt = POINT{-1, -1};
}

// In a very narrow strip the name can shrink below nothing and the preset box slide over the
// buttons at the left. The handle and the buttons are tested before those two boxes, so they win
// where rectangles overlap.
int CSynthRackStrip::HitTest(POINT p) const {
    const SynthStripRects& w = m_widgets;
    if (Contains(w.handle, p)) return kHandle;
    if (Contains(w.container, p)) return kContainer;
    if (Contains(w.mute, p)) return kMute;
    if (Contains(w.solo, p)) return kSolo;
    if (Contains(w.connect, p)) return kConnect;
    if (Contains(w.name, p)) return kName;
    if (Contains(w.preset, p)) return kPreset;
    return kNone;
}

// A press only arms the strip and reports what was hit; the widgets act on release, in
// OnLButtonUp.
int CSynthRackStrip::OnLButtonDown(POINT p) {
    m_pressedAt = p;
    m_pressed = TRUE;
    return HitTest(p);
}

int CSynthRackStrip::OnLButtonDblClk(POINT p) {
    // The second press of a double click is armed like a single one, so the release that follows
    // it works its widget too.
    const int hit = OnLButtonDown(p);
    // The handle, the name and the container open the synth's property page.
    if ((hit == kHandle || hit == kName || hit == kContainer) && m_view->GetCurrentSynth() != GUID{})
        m_view->OnSynthProperties();
    return hit;
}

int CSynthRackStrip::OnLButtonUp(POINT p) {
    // A release counts only on the strip that took the press. The view also calls this with (-1,
    // -1), which hits no widget, to disarm strips without any action.
    if (!m_pressed) return kNone;
    const int hit = HitTest(p);
    switch (hit) {
    case kMute:
        ToggleMute();
        break;
    case kSolo:
        ToggleSolo();
        break;
    case kConnect:
        ToggleConnect();
        break;
    case kPreset:
        ShowPresetMenu();
        break;
    default:
        break;
    }
    m_pressed = FALSE;
    m_pressedAt = POINT{-1, -1};
    return hit;
}

// The answer is kept, since it is asked for at every paint and looking it up involves the
// project's tracks. It is fetched again only after MarkMuteStale. Any result other than S_OK, or
// no project, counts as not muted.
BOOL CSynthRackStrip::IsMuted() {
    if (m_muteStale) {
        CSeq* project = Project();
        m_muted = project && project->AreAllTracksDrivingMuted({m_id}) == S_OK ? TRUE : FALSE;
        m_muteStale = FALSE;
    }
    return m_muted;
}

// Kept and refreshed in the same way as the mute state, with a stale flag of its own, so a mute
// change does not cause the solo state to be asked again.
BOOL CSynthRackStrip::IsSoloed() {
    if (m_soloStale) {
        CSeq* project = Project();
        m_soloed = project && project->AreAllTracksDrivingSoloed({m_id}) == S_OK ? TRUE : FALSE;
        m_soloStale = FALSE;
    }
    return m_soloed;
}

// Asked of the rack each time and not kept, which is why a connect notification needs nothing more
// than a repaint.
BOOL CSynthRackStrip::IsConnected() {
    CSynthRack* rack = Rack();
    return rack && rack->IsSynthConnected(m_rackIndex) == S_OK ? TRUE : FALSE;
}

BOOL CSynthRackStrip::IsInRackContainer() {
    CSynthRack* rack = Rack();
    GUID kind{};
    DWORD param = 0;
    return rack && SUCCEEDED(rack->GetSynthKind(m_rackIndex, &kind, &param)) && kind == AUDIO_SYNTH_KIND ? TRUE : FALSE;
}

// Gives 0 when there is no rack or the call fails, the same as for a synth with no freeze state to
// show. State 1 is frozen; 2 has its own letter, tip and menu text.
DWORD CSynthRackStrip::FreezeState() {
    CSynthRack* rack = Rack();
    DWORD state = 0;
    if (!rack || FAILED(rack->GetFreezeState(m_rackIndex, &state))) return 0;
    return state;
}

void CSynthRackStrip::Toggle(bool solo) {
    CSeq* project = Project();
    if (!project) return;
    BOOL& value = solo ? m_soloed : m_muted;
    // The getter first refreshes a stale value, so the toggle starts from the real state. Writing
    // the opposite into the kept field lets the strip show the new state at once.
    value = !(solo ? IsSoloed() : IsMuted());
    if (solo) project->SetSoloOfTracksDriving({m_id}, value ? 1 : 0);
    else project->SetMuteOfTracksDriving({m_id}, value ? 1 : 0);
    CFenwirthDoc* doc = m_view->GetProjectDocument();
    if (!doc) return;
    doc->SetModifiedFlag(TRUE);
    std::set<CTrack*> tracks;
    // The tracks that play this synth are the ones whose state changed, so a track-changed hint
    // goes out for each of them by id. The strip itself repaints through Invalidate below.
    project->CollectTracksDriving(&tracks, {m_id}, -1, FALSE);
    for (CTrack* track : tracks) doc->NotifyViews(m_view, kHintTrackChanged, track->GetId());
    Invalidate();
}

void CSynthRackStrip::ToggleMute() { Toggle(false); }
void CSynthRackStrip::ToggleSolo() { Toggle(true); }

void CSynthRackStrip::ToggleConnect() {
    CSeq* project = Project();
    CSynthRack* rack = Rack();
    CFenwirthDoc* doc = m_view->GetProjectDocument();
    // Connecting changes what the engine plays, so it is refused while anything is recorded. Mere
    // playback does not refuse it: the transport is stopped for the edit further down.
    if (!project || !rack || !doc || Recording(project)) return;
    // A synth that an effects bin hosts is the bin's to connect.
    if (!IsInRackContainer()) return;
    const BOOL wasConnected = rack->IsSynthConnected(m_rackIndex) == S_OK;
    {
        // The block limits the life of this guard: it is gone before the views are told to rebind.
        // The rebind hint goes out even when the rack refuses the change, while the project is
        // marked as changed only on success.
        CTransportStopForEdit stop(project);
        // A frozen synth plays its frozen audio: it is not loaded again to be connected.
        if (!wasConnected && FreezeState() != 1 && rack->IsSynthUnloaded(m_rackIndex)) rack->ReloadSynth(m_rackIndex);
        if (SUCCEEDED(rack->SetSynthConnected(m_rackIndex, !wasConnected))) doc->SetModifiedFlag(TRUE);
    }
    doc->NotifyViews(nullptr, kHintRebind, -1);
    Invalidate();
}

// The strip's rectangle is in unscrolled coordinates and the window wants client ones, so the
// scroll offset is taken off both edges. Without a window nothing happens.
void CSynthRackStrip::Invalidate() {
    RECT r = m_rect;
    r.top -= m_view->GetScrollY();
    r.bottom -= m_view->GetScrollY();
    if (m_view->GetSafeHwnd()) ::InvalidateRect(m_view->GetSafeHwnd(), &r, TRUE);
}

// The order of this table is the order of the cases in GetToolTipText, and both must change
// together. A strip without a row (display number below 0) or an index out of range gives an empty
// rectangle, over which no tip appears.
RECT CSynthRackStrip::GetToolRect(int i) const {
    const SynthStripRects& w = m_widgets;
    const RECT* rects[kTools] = {&w.mute, &w.solo, &w.connect, &w.name, &w.preset, &w.container, &w.freeze};
    return i >= 0 && i < kTools && m_display >= 0 ? *rects[i] : RECT{};
}

BOOL CSynthRackStrip::OwnsTool(UINT id) const {
    for (UINT t : m_tools)
        if (t == id) return TRUE;
    return FALSE;
}

// The text is chosen when the tip is about to show, so it follows the present state. An id that is
// not this strip's runs the search to kTools and ends in the default case, an empty text.
CString CSynthRackStrip::GetToolTipText(UINT id) {
    int i = 0;
    while (i < kTools && m_tools[i] != id) ++i;
    switch (i) {
    case 0: return LoadAppText(IsMuted() ? 17528 : 17529);
    case 1: return LoadAppText(IsSoloed() ? 17530 : 17531);
    case 2: return LoadAppText(IsConnected() ? 17522 : 17523);
    case 3: return LoadAppText(17526);
    case 4: return LoadAppText(17527);
    case 5: return LoadAppText(IsInRackContainer() ? 17524 : 17525);
    case 6: {
        const DWORD state = FreezeState();
        return state == 1 ? LoadAppText(18172) : state == 2 ? LoadAppText(18489) : CString();
    }
    default: return CString();
    }
}

// OnDraw leaves a strip alone when this snapshot equals the one last drawn. Any further state that
// Draw is made to show therefore needs a field here, or a change of it would not reach the screen.
CSynthRackStrip::Look CSynthRackStrip::LookNow(BOOL current) {
    Look look;
    look.rect = m_rect;
    look.display = m_display;
    look.current = current;
    look.muted = IsMuted();
    look.soloed = IsSoloed();
    look.connected = IsConnected();
    look.inRack = IsInRackContainer();
    look.freeze = FreezeState();
    CSynthRack* rack = Rack();
    if (rack) look.name = rack->GetPortName(m_rackIndex);
    look.preset = PresetText();
    return look;
}

// Paints in unscrolled coordinates; OnDraw has moved the origin of the device context by the
// scroll offset. The states come from the snapshot and are not asked again, so what is recorded as
// drawn is what was drawn.
void CSynthRackStrip::Draw(HDC dc, const Look& look) {
    const BOOL current = look.current;
    const SynthStripRects& w = m_widgets;
    SetBkMode(dc, TRANSPARENT);
    const RECT r = m_rect;
    // Each pixel filled once: the ends in the edge colour, the middle between them.
    Fill(dc, RECT{r.left, r.top, w.container.left, r.bottom}, kSkinEdge);
    Fill(dc, RECT{w.mute.left, r.top, r.right, r.bottom}, kSkinEdge);
    Fill(dc, RECT{w.container.left, r.top, w.mute.left, r.top + 1}, kSkinEdge);
    Fill(dc, RECT{w.container.left, r.bottom - 1, w.mute.left, r.bottom}, kSkinEdge);
    Fill(dc, RECT{w.container.left, r.top + 1, w.mute.left, r.bottom - 1}, kSkinMiddle);
    Frame3d(dc, r, RGB(255, 255, 255), RGB(0, 0, 0));
    // Blended over the finished skin and before the texts and buttons, so the highlight tints only
    // the ground behind them.
    if (current) Shade(dc, RECT{w.container.left, r.top + 4, w.mute.left, r.bottom - 5}, kCurrentShade, kCurrentAlpha);

    // The row number on the handle.
    CString number;
    number.Format(u"%d", m_display + 1);
    // This first selection returns the font the buffer came with. The later ones are not
    // remembered, and the last line of the method puts the original back.
    HGDIOBJ oldFont = SelectObject(dc, m_view->NumberFont());
    SetTextColor(dc, RGB(255, 255, 255));
    RECT handle = w.handle;
    DrawTextW(dc, number.GetString(), number.GetLength(), &handle, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    const DWORD freeze = look.freeze;
    Button(dc, w.container, look.inRack, kSkinMiddle, look.inRack ? u"R" : u"B", m_view->NameFont());
    // A state of 0 draws no button, so the place of the freeze widget stays plain skin.
    if (freeze != 0) Button(dc, w.freeze, TRUE, RGB(150, 200, 250), freeze == 1 ? u"F" : u"f", m_view->NameFont());
    Button(dc, w.connect, look.connected, kConnectOn, u"C", m_view->NameFont());
    Button(dc, w.mute, look.muted, kMuteOn, u"M", m_view->NameFont());
    Button(dc, w.solo, look.soloed, kSoloOn, u"S", m_view->NameFont());
    Line(dc, w.mute.left, r.top + 4, w.mute.left, r.bottom - 4, kSkinPen);
    Line(dc, w.solo.left + 2, r.top + 4, w.solo.left + 2, r.bottom - 4, kSkinPen);
    Line(dc, w.connect.left, r.top + 4, w.connect.left, r.bottom - 4, kSkinPen);

    // The port name, cut with an ellipsis when it does not fit.
    const std::u16string& name = look.name;
    SelectObject(dc, m_view->NameFont());
    SetTextColor(dc, kNameText);
    RECT nameBox{w.name.left + 4, w.name.top, w.name.right - 4, w.name.bottom};
    if (nameBox.right > nameBox.left)
        DrawTextW(dc, name.c_str(), int(name.size()), &nameBox, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);

    if (RectVisible(dc, &w.preset) && w.preset.right > w.preset.left) {
        const CString& text = look.preset;
        // The margins take 13 pixels, so a box at its least width of 12 shows only its frame and
        // no text.
        RECT box{w.preset.left + 2, w.preset.top, w.preset.right - 11, w.preset.bottom};
        if (box.right > box.left)
            DrawTextW(dc, text.GetString(), text.GetLength(), &box, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        Frame3d(dc, w.preset, kNameText, kNameText);
    }
    SelectObject(dc, oldFont);
}

// ---- The view --------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CSynthRackView, CView)

BEGIN_MESSAGE_MAP(CSynthRackView, CView)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_LBUTTONUP()
    ON_WM_VSCROLL()
    ON_WM_MOUSEWHEEL()
    ON_COMMAND(34052, &CSynthRackView::OnNextStrip)
    ON_COMMAND(34053, &CSynthRackView::OnPreviousStrip)
    ON_COMMAND(34054, &CSynthRackView::OnToggleMute)
    ON_COMMAND(34056, &CSynthRackView::OnToggleSolo)
    ON_COMMAND(34061, &CSynthRackView::OnToggleConnect)
    ON_COMMAND_RANGE(34057, 34060, &CSynthRackView::OnPresetStep)
    ON_UPDATE_COMMAND_UI(34052, &CSynthRackView::OnUpdateAlways)
    ON_UPDATE_COMMAND_UI(34053, &CSynthRackView::OnUpdateAlways)
    ON_UPDATE_COMMAND_UI(34054, &CSynthRackView::OnUpdateAlways)
    ON_UPDATE_COMMAND_UI(34056, &CSynthRackView::OnUpdateAlways)
    ON_UPDATE_COMMAND_UI(34061, &CSynthRackView::OnUpdateAlways)
    ON_UPDATE_COMMAND_UI_RANGE(34057, 34060, &CSynthRackView::OnUpdateAlways)
    ON_COMMAND(kCmdInsertMenu, &CSynthRackView::OnInsertMenu)
    ON_UPDATE_COMMAND_UI(kCmdInsertMenu, &CSynthRackView::OnUpdateInsertMenu)
    ON_COMMAND(kCmdDeleteSynth, &CSynthRackView::OnDeleteSynth)
    ON_UPDATE_COMMAND_UI(kCmdDeleteSynth, &CSynthRackView::OnUpdateDeleteSynth)
    ON_COMMAND(kCmdSynthProperties, &CSynthRackView::OnSynthProperties)
    ON_UPDATE_COMMAND_UI(kCmdSynthProperties, &CSynthRackView::OnUpdateSynthProperties)
    ON_COMMAND(kCmdInsertOptions, &CSynthRackView::OnInsertOptions)
    ON_UPDATE_COMMAND_UI(kCmdInsertOptions, &CSynthRackView::OnUpdateAlways)
    ON_COMMAND(kCmdFreezeMenu, &CSynthRackView::OnFreezeMenu)
    ON_UPDATE_COMMAND_UI(kCmdFreezeMenu, &CSynthRackView::OnUpdateFreezeMenu)
END_MESSAGE_MAP()

CSynthRackView::CSynthRackView() : CAppView(33216) {
    // Counts the rack views so that the first one makes the shared fonts; the destructor counts
    // down and the last view deletes them.
    if (g_rackViews++ == 0) {
        g_nameFont = MakeFont(85);
        g_numberFont = MakeFont(100);
    }
}

// Repeats the clean-up of OnDestroy for a view whose window was never made or destroyed. After a
// normal destroy the strips are gone and m_advised is null, so both steps find nothing to do.
CSynthRackView::~CSynthRackView() {
    FreeBackBuffer();
    DeleteStrips();
    if (m_advised) m_advised->Advise(this, FALSE);
    m_advised = nullptr;
    if (--g_rackViews == 0) {
        if (g_nameFont) DeleteObject(g_nameFont);
        if (g_numberFont) DeleteObject(g_numberFont);
        g_nameFont = g_numberFont = nullptr;
    }
}

// Falls back to a stock font when creation failed. The stock font is not put into the shared
// variable, so the destructor never tries to delete it.
HFONT CSynthRackView::NameFont() const {
    return g_nameFont ? g_nameFont : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}
HFONT CSynthRackView::NumberFont() const {
    return g_numberFont ? g_numberFont : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

CBaseAppViewFactory* CSynthRackView::GetFactory() { return &SynthRackViewFactory(); }

CFenwirthDoc* CSynthRackView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

// Null as soon as the document, its sequence or the rack is missing; callers have to test it.
CSynthRack* CSynthRackView::GetRack() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetSynthRack() : nullptr;
}

// Two text lines, a line counted as at least 8 pixels, so a row is never below 16. GetStripAtY
// divides by this value and depends on its not being zero.
int CSynthRackView::RowHeight() const { return 2 * std::max(8, g_lineHeight); }

void CSynthRackView::GetViewTitle(CString& title) {
    CString t;
    t.Format(u"%s - %s", DocumentFrameTitle(m_pDocument).GetString(),
             LoadAppText(SynthRackViewFactory().GetNameStringId()).GetString());
    title = t;
}

int CSynthRackView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    // The view's window carries the view's name, so that a reader of the screen finds it.
    SetWindowTextW(m_hWnd, LoadAppText(SynthRackViewFactory().GetNameStringId()).GetString());
    m_accel = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kKeys));
    m_tips.Create(this, TTS_ALWAYSTIP);
    // Returning -1 from OnCreate makes the creation of the window fail, so a rack view never
    // appears without its bar.
    if (!CreateBar()) return -1;
    return 0;
}

BOOL CSynthRackView::CreateBar() {
    auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame());
    if (!frame || !m_toolbar.CreateViewBar(frame, kRackBar, u"Synth Rack Tools", {})) return FALSE;
    m_toolbar.SetBackgroundColor(ProgramScreenColor(kRackBarColor));
    if (!m_toolbar.SetImageBitmaps(kRackBarImages[0], kRackBarImages[1], kRackBarImages[2], kRackBarImages[3],
                                   kRackBarImages[4]))
        return FALSE;
    BuildInsertMenu();
    // The frame makes room for the new bar only when it lays out its children again.
    frame->RecalcLayout();
    return TRUE;
}

void CSynthRackView::OnDestroy() {
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    // Done while the tip window still exists, so that the strips' tools can be taken out of it.
    // Ending the registration here keeps the rack from calling a view whose window is gone.
    DeleteStrips();
    if (m_advised) m_advised->Advise(this, FALSE);
    m_advised = nullptr;
    CView::OnDestroy();
}

BOOL CSynthRackView::PreCreateWindow(CREATESTRUCT& cs) {
    // The style gives the window a vertical bar from the start; UpdateScrollSizes then shows or
    // hides it as the rows need.
    cs.style |= WS_VSCROLL;
    return CView::PreCreateWindow(cs);
}

void CSynthRackView::UpdateScrollSizes() {
    if (!m_hWnd) return;
    RECT client{};
    GetClientRect(&client);
    const int total = CountStrips(FALSE) * RowHeight(), height = int(client.bottom - client.top);
    // Limits the offset to what can be scrolled: ten rows of 32 in a client height of 200 allow 0
    // to 120. The range of 0 to 319 with a page of 200, set below, lets the thumb reach the same
    // 120.
    m_scrollY = std::clamp(m_scrollY, 0, std::max(0, total - height));
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, total - 1), UINT(std::max(0, height)),
                  m_scrollY, m_scrollY};
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
    ::ShowScrollBar(m_hWnd, SB_VERT, total > height ? TRUE : FALSE);
}

void CSynthRackView::ScrollTo(int y) {
    const int before = m_scrollY;
    m_scrollY = y;
    // The requested offset is stored as it comes and limited in this call, so callers may pass
    // values beyond either end. The comparison afterwards uses the limited value: scrolling on at
    // an end repaints nothing.
    UpdateScrollSizes();
    if (m_scrollY != before && m_hWnd) {
        // The tip areas are in client coordinates and do not move with the contents, so each
        // scroll has to place them again.
        PlaceTools();
        Invalidate(FALSE);
    }
}

// Scrolls by the least amount: a row above the view goes to the top edge, one below it to the
// bottom edge, a visible one stays. The strip's rectangle must be current, so Relayout has to run
// before this for a new strip.
void CSynthRackView::EnsureVisible(CSynthRackStrip* strip) {
    if (!strip || !m_hWnd || strip->GetDisplayNumber() < 0) return;
    RECT client{};
    GetClientRect(&client);
    const RECT& r = strip->GetRect();
    if (r.top < m_scrollY) ScrollTo(int(r.top));
    else if (r.bottom > m_scrollY + client.bottom) ScrollTo(int(r.bottom - client.bottom));
}

void CSynthRackView::OnVScroll(UINT code, UINT position, CScrollBar*) {
    RECT client{};
    GetClientRect(&client);
    const int line = RowHeight(), page = 4 * RowHeight();
    switch (code) {
    case SB_LINEUP: ScrollTo(m_scrollY - line); break;
    case SB_LINEDOWN: ScrollTo(m_scrollY + line); break;
    case SB_PAGEUP: ScrollTo(m_scrollY - page); break;
    case SB_PAGEDOWN: ScrollTo(m_scrollY + page); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: ScrollTo(int(position)); break;
    case SB_TOP: ScrollTo(0); break;
    // Asks for more than the largest offset on purpose; ScrollTo cuts it back to the last page.
    case SB_BOTTOM: ScrollTo(CountStrips(FALSE) * RowHeight()); break;
    default: break;
    }
}

BOOL CSynthRackView::OnMouseWheel(UINT, short delta, CPoint point) {
    // Only a wheel turned over the rack scrolls it.
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    // The wheel position arrives in screen coordinates, as does the window rectangle it is
    // compared with.
    if (point.x < window.left || point.x >= window.right || point.y < window.top || point.y >= window.bottom) return 0;
    // One notch is 120 and moves one row, turning away from the user scrolling up: a delta of 240
    // takes two rows off the offset.
    ScrollTo(m_scrollY - delta / 120 * RowHeight());
    return TRUE;
}

// Adds a strip's tools to the tip window the first time and moves them on later calls. The flag is
// set only after the whole loop, because it covers all tools of a strip and setting it earlier
// would turn the remaining additions into moves.
void CSynthRackView::PlaceTools() {
    if (!m_tips.GetSafeHwnd()) return;
    for (auto& [id, strip] : m_strips)
        for (int i = 0; i < CSynthRackStrip::kTools; ++i) {
            RECT r = strip->GetToolRect(i);
            r.top -= m_scrollY;
            r.bottom -= m_scrollY;
            if (!strip->m_toolsAdded) m_tips.AddRectTool(this, LPSTR_TEXTCALLBACKW, &r, strip->GetToolId(i));
            else m_tips.SetToolRect(this, strip->GetToolId(i), &r);
        }
    for (auto& [id, strip] : m_strips) strip->m_toolsAdded = TRUE;
}

LRESULT CSynthRackView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        // The tools are registered with a text callback, so the tip window asks here for the words
        // each time. The id in the header leads to the strip that owns the tool.
        if (info && info->hdr.code == TTN_NEEDTEXTW) {
            const UINT tool = UINT(info->hdr.idFrom);
            for (auto& [id, strip] : m_strips)
                if (strip->OwnsTool(tool)) {
                    CopyControlTipText(info, strip->GetToolTipText(tool));
                    return TRUE;
                }
            return FALSE;
        }
    }
    return CView::WindowProc(message, wParam, lParam);
}

BOOL CSynthRackView::PreTranslateMessage(MSG* msg) {
    if (msg && msg->hwnd == m_hWnd && msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST &&
        m_tips.GetSafeHwnd())
        m_tips.RelayEvent(msg);
    // Keys are tried against the rack's own accelerator table before the normal handling; a match
    // becomes a command to this view and ends the message here.
    if (m_accel && m_hWnd && msg && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
        TranslateAcceleratorW(m_hWnd, m_accel, msg))
        return TRUE;
    return CView::PreTranslateMessage(msg);
}

void CSynthRackView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    CSynthRack* rack = GetRack();
    // Registers once only, even if this method runs again, and remembers the rack so that the same
    // one is asked to end the registration.
    if (rack && !m_advised && SUCCEEDED(rack->Advise(this, TRUE))) m_advised = rack;
    DeleteStrips();
    BuildStrips();
    // Until this is set, Relayout returns at once, so the size messages during creation do no work
    // on strips that do not exist yet.
    m_initialised = TRUE;
    Relayout(TRUE);
}

void CSynthRackView::DeleteStrips() {
    // The record is keyed by strip address. It must go together with the strips, or a new strip at
    // a reused address could be taken for one already drawn.
    m_drawn.clear();
    if (m_tips.GetSafeHwnd())
        for (auto& [id, strip] : m_strips)
            if (strip->m_toolsAdded)
                for (int t = 0; t < CSynthRackStrip::kTools; ++t) m_tips.DelTool(this, strip->GetToolId(t));
    // The tools were taken out of the tip window first, because their ids are known only to the
    // strips that die here.
    m_strips.clear();
}

BOOL CSynthRackView::AddStrip(const GUID& id, int rackIndex, int displayNumber) {
    // One strip for each instance id: a second one for the same synth is refused and the first
    // stays.
    if (m_strips.count(id)) return FALSE;
    m_strips.emplace(id, std::make_unique<CSynthRackStrip>(this, id, rackIndex, displayNumber));
    return TRUE;
}

// Does nothing while strips exist, so DeleteStrips has to come first for a rebuild. A missing or
// repeated id ends the loop. The first synth becomes the current one; an empty rack leaves the
// empty id, which stands for no selection.
void CSynthRackView::BuildStrips() {
    CSynthRack* rack = GetRack();
    if (!rack || !m_strips.empty()) return;
    const LONG count = rack->GetEntryCount();
    for (LONG i = 0; i < count; ++i) {
        const GUID* id = rack->GetSynthId(i);
        if (!id || !AddStrip(*id, int(i), int(i))) break;
    }
    m_current = count > 0 && rack->GetSynthId(0) ? *rack->GetSynthId(0) : GUID{};
}

// With measure, the text widths are taken anew, which is needed after a synth, port name or preset
// changed. A mere change of size passes FALSE, as the texts keep their widths and only the
// rectangles differ.
void CSynthRackView::Relayout(BOOL measure) {
    if (!m_initialised) return;
    CSynthRack* rack = GetRack();
    if (measure) {
        m_measures.widestPort = 0;
        // The preset box starts at six average characters, so very short names do not make it
        // shrink further.
        m_measures.widestPreset = 6 * std::max(1, g_charWidth);
        CWnd* main = AfxGetMainWnd();
        HWND wnd = main ? main->GetSafeHwnd() : m_hWnd;
        if (HDC dc = ::GetDC(wnd)) {
            HGDIOBJ old = SelectObject(dc, NumberFont());
            TEXTMETRICW tm{};
            if (GetTextMetricsW(dc, &tm)) m_measures.charWidth = tm.tmAveCharWidth;
            SelectObject(dc, NameFont());
            if (GetTextMetricsW(dc, &tm)) m_measures.textHeight = tm.tmHeight;
            SelectObject(dc, NumberFont());
            const LONG count = rack ? rack->GetEntryCount() : 0;
            for (LONG i = 0; i < count; ++i) {
                const std::u16string name = rack->GetPortName(int(i));
                SIZE size{};
                if (GetTextExtentPoint32W(dc, name.c_str(), int(name.size()), &size))
                    m_measures.widestPort = std::max<int>(m_measures.widestPort, size.cx);
            }
            SelectObject(dc, old);
            ::ReleaseDC(wnd, dc);
        }
        m_measures.noPresetChars = LoadAppText(kNoPresets).GetLength();
        if (HDC dc = ::GetDC(wnd)) {
            HGDIOBJ old = SelectObject(dc, NumberFont());
            for (auto& [id, strip] : m_strips) {
                // Strips without presets are not counted here; LayoutSynthStrip sizes their box
                // from the length of the fixed text instead.
                const CString text = strip->HasPresets() ? strip->PresetText() : CString();
                SIZE size{};
                if (!text.IsEmpty() && GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size))
                    m_measures.widestPreset = std::max<int>(m_measures.widestPreset, size.cx);
            }
            SelectObject(dc, old);
            ::ReleaseDC(wnd, dc);
        }
    }
    RECT client{};
    GetClientRect(&client);
    int row = 0;
    // Strips in rack order, each in its row.
    std::vector<CSynthRackStrip*> ordered;
    for (auto& [id, strip] : m_strips) {
        // An insertion or removal shifts the places of the other synths, so each index is looked
        // up again by id. The map itself is ordered by id, hence the sort by rack index below.
        if (rack) strip->SetRackIndex(rack->FindSynthById(&id));
        ordered.push_back(strip.get());
    }
    std::sort(ordered.begin(), ordered.end(),
              [](CSynthRackStrip* a, CSynthRackStrip* b) { return a->GetRackIndex() < b->GetRackIndex(); });
    for (CSynthRackStrip* strip : ordered) {
        strip->SetDisplayNumber(row);
        const int top = row * RowHeight();
        strip->Layout(RECT{client.left, top, client.right, top + RowHeight()});
        ++row;
    }
    // Comes after the rows are numbered, because it counts the strips that have a row. Showing or
    // hiding the bar changes the client width, and the size message this brings lays the strips
    // out again.
    UpdateScrollSizes();
    PlaceTools();
    if (m_hWnd) Invalidate(TRUE);
}

void CSynthRackView::OnSize(UINT nType, int cx, int cy) {
    CView::OnSize(nType, cx, cy);
    Relayout(FALSE);
}

// Reports the background as done: OnDraw covers the whole client area, and erasing first would
// flicker.
BOOL CSynthRackView::OnEraseBkgnd(CDC*) { return TRUE; }

void CSynthRackView::OnDraw(CDC* pDC) {
    RECT client{};
    GetClientRect(&client);
    if (client.right <= 0 || client.bottom <= 0) return;
    // Drawn off screen, then copied, so a click never flickers; the bitmap is kept for the next
    // frame while the view keeps its size.
    if (!m_backDC || m_backSize.cx != client.right || m_backSize.cy != client.bottom) {
        FreeBackBuffer();
        m_backDC = CreateCompatibleDC(pDC->m_hDC);
        m_backBitmap = CreateCompatibleBitmap(pDC->m_hDC, client.right, client.bottom);
        // If either half of the buffer cannot be made, the other is let go and this paint is
        // skipped; the next one tries again.
        if (!m_backDC || !m_backBitmap) {
            FreeBackBuffer();
            return;
        }
        m_backOld = SelectObject(m_backDC, m_backBitmap);
        m_backSize = SIZE{client.right, client.bottom};
    }
    HDC mem = m_backDC;
    // The kept buffer holds the strips as last drawn: only a strip whose look changed is drawn
    // again, everything after a scroll.
    if (m_drawnScroll != m_scrollY) m_drawn.clear();
    // A changed offset moves every strip within the buffer, so the record of what was drawn has
    // just been emptied. The new offset is noted for the next comparison.
    m_drawnScroll = m_scrollY;
    // The ground only below the strips: they cover the rest.
    const int stripsBottom = CountStrips(FALSE) * RowHeight() - m_scrollY;
    Fill(mem, RECT{0, std::max<LONG>(0, stripsBottom), client.right, client.bottom}, kViewBack);
    // Moves the origin up by the scroll offset, so the strips can paint and be tested in their
    // unscrolled rectangles.
    SetViewportOrgEx(mem, 0, -m_scrollY, nullptr);
    for (auto& [id, strip] : m_strips) {
        if (strip->GetDisplayNumber() < 0 || !RectVisible(mem, &strip->GetRect())) {
            // A strip outside the buffer or without a row has no valid picture there, so its
            // record is dropped and it is drawn in full when it comes back.
            m_drawn.erase(strip.get());
            continue;
        }
        CSynthRackStrip::Look look = strip->LookNow(id == m_current);
        auto drawn = m_drawn.find(strip.get());
        if (drawn != m_drawn.end() && drawn->second == look) continue;
        strip->Draw(mem, look);
        m_drawn[strip.get()] = std::move(look);
    }
    // The origin has to be back at 0 before the copy, since BitBlt reads its source in logical
    // coordinates, and because the buffer is used again for the next paint.
    SetViewportOrgEx(mem, 0, 0, nullptr);
    BitBlt(pDC->m_hDC, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
}

// The original bitmap is selected back first, since a bitmap must not be deleted while selected.
// The record of drawn strips goes too: a new bitmap holds none of them. It may be called with only
// part of the buffer made.
void CSynthRackView::FreeBackBuffer() {
    if (m_backDC && m_backOld) SelectObject(m_backDC, m_backOld);
    if (m_backBitmap) DeleteObject(m_backBitmap);
    if (m_backDC) DeleteDC(m_backDC);
    m_backDC = nullptr;
    m_backBitmap = nullptr;
    m_backOld = nullptr;
    m_backSize = SIZE{};
    m_drawn.clear();
}

void CSynthRackView::OnUpdate(CView*, LPARAM hint, CObject*) {
    // Both hints only ask for a paint; OnDraw compares the looks and finds out which strips really
    // changed.
    if (hint == kHintRepaint || hint == kHintRebind) Invalidate(TRUE);
    if (hint == kHintPlugInsChanged) BuildInsertMenu();
}

CSynthRackStrip* CSynthRackView::GetCurrentStrip() {
    auto it = m_strips.find(m_current);
    return it == m_strips.end() ? nullptr : it->second.get();
}

CSynthRackStrip* CSynthRackView::GetStripAtRow(int row) {
    if (row < 0 || row >= int(m_strips.size())) return nullptr;
    // The map is ordered by id and not by row, so the row has to be searched for.
    for (auto& [id, strip] : m_strips)
        if (strip->GetDisplayNumber() == row) return strip.get();
    return nullptr;
}

// Takes a y with the scroll offset already added. Negative values are refused before dividing,
// because -5 / 32 is 0 in integer division and would pick the first row.
CSynthRackStrip* CSynthRackView::GetStripAtY(int y) { return y < 0 ? nullptr : GetStripAtRow(y / RowHeight()); }

// Without all, only strips that have a row are counted; one just added has display number -1 until
// Relayout places it.
int CSynthRackView::CountStrips(BOOL all) const {
    if (all) return int(m_strips.size());
    int n = 0;
    for (const auto& [id, strip] : m_strips) n += strip->GetDisplayNumber() >= 0 ? 1 : 0;
    return n;
}

// An empty id clears the selection. The whole window is invalidated, yet only the strips that lose
// or gain the highlight are redrawn in the buffer.
void CSynthRackView::SetCurrentSynth(const GUID& id) {
    if (id == m_current) return;
    m_current = id;
    if (m_hWnd) Invalidate(TRUE);
}

void CSynthRackView::SelectNextStrip() {
    CSynthRackStrip* current = GetCurrentStrip();
    // Starts at the first row when nothing is selected and wraps from the last row to the first.
    // In an empty rack GetStripAtRow finds nothing and the selection stays.
    int row = current ? current->GetDisplayNumber() + 1 : 0;
    if (row >= CountStrips(TRUE)) row = 0;
    if (CSynthRackStrip* s = GetStripAtRow(row)) {
        SetCurrentSynth(s->GetSynthId());
        SelectSynthTrack(s->GetSynthId());
        EnsureVisible(s);
    }
}

void CSynthRackView::SelectPreviousStrip() {
    CSynthRackStrip* current = GetCurrentStrip();
    // Starts at the last row when nothing is selected. In an empty rack the row becomes -1, which
    // GetStripAtRow refuses.
    int row = current ? current->GetDisplayNumber() - 1 : CountStrips(TRUE) - 1;
    if (row < 0) row = CountStrips(TRUE) - 1;
    if (CSynthRackStrip* s = GetStripAtRow(row)) {
        SetCurrentSynth(s->GetSynthId());
        SelectSynthTrack(s->GetSynthId());
        EnsureVisible(s);
    }
}

void CSynthRackView::SelectSynthTrack(const GUID& id) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project) return;
    std::set<CTrack*> tracks;
    project->CollectTracksDriving(&tracks, {id}, -1, FALSE);
    // The synth's own audio tracks are passed over: the MIDI track that plays it is the one wanted.
    LONG best = -1, bestIndex = 0x7FFFFFFF;
    for (CTrack* track : tracks) {
        if (track->IsAudioTrack()) continue;
        const LONG trackId = track->GetId();
        // If the current track already plays this synth, it stays current, so a choice among
        // several such tracks is not overridden by a click on the strip.
        if (trackId == doc->GetCurrentTrack()) return;
        const LONG index = project->TrackIdToIndex(trackId);
        // The set is ordered by address, which says nothing about the project, so the lowest track
        // index is searched for: of tracks at 7 and 3, the one at 3 is taken.
        if (index < bestIndex) {
            bestIndex = index;
            best = trackId;
        }
    }
    if (best != -1) doc->SetCurrentTrack(best, TRUE);
}

void CSynthRackView::OnLButtonDown(UINT, CPoint point) {
    // From here on the point is in unscrolled coordinates, as the strips' rectangles are.
    const POINT p{point.x, point.y + m_scrollY};
    CSynthRackStrip* strip = GetStripAtY(p.y);
    if (!strip) {
        // A press below the last row clears the selection.
        SetCurrentSynth(GUID{});
    } else {
        const GUID id = strip->GetSynthId();
        SetCurrentSynth(id);
        SelectSynthTrack(id);
        strip->OnLButtonDown(p);
    }
    ::SetCapture(m_hWnd);
}

void CSynthRackView::OnLButtonDblClk(UINT, CPoint point) {
    if (CSynthRackStrip* strip = GetStripAtY(point.y + m_scrollY))
        strip->OnLButtonDblClk(POINT{point.x, point.y + m_scrollY});
}

void CSynthRackView::OnLButtonUp(UINT, CPoint point) {
    // A press on one strip released over another works neither: each strip keeps its own press.
    if (CSynthRackStrip* strip = GetStripAtY(point.y + m_scrollY))
        strip->OnLButtonUp(POINT{point.x, point.y + m_scrollY});
    // Disarms whatever strip still holds a press, without working any widget. The mouse was
    // captured at the press, so this also happens when the button is let go outside the window.
    for (auto& [id, s] : m_strips) s->OnLButtonUp(POINT{-1, -1});
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
}

void CSynthRackView::OnNextStrip() { SelectNextStrip(); }
void CSynthRackView::OnPreviousStrip() { SelectPreviousStrip(); }
void CSynthRackView::OnToggleMute() {
    if (CSynthRackStrip* s = GetCurrentStrip()) s->ToggleMute();
}
void CSynthRackView::OnToggleSolo() {
    if (CSynthRackStrip* s = GetCurrentStrip()) s->ToggleSolo();
}
void CSynthRackView::OnToggleConnect() {
    if (CSynthRackStrip* s = GetCurrentStrip()) s->ToggleConnect();
}
void CSynthRackView::OnPresetStep(UINT id) {
    CSynthRackStrip* s = GetCurrentStrip();
    if (!s) return;
    const int deltas[] = {1, -1, 10, -10};  // 34057 to 34060
    // The command range of the message map is exactly the four ids the table covers, so the index
    // stays within 0 to 3.
    s->StepPreset(deltas[id - 34057]);
}

void CSynthRackView::OnUpdateAlways(CCmdUI* cmdUI) { cmdUI->Enable(TRUE); }

// The strip is added without a row (-1); Relayout then numbers and places it, and only after that
// does it have a rectangle EnsureVisible can scroll to. A missing id, or one that already has a
// strip, gives E_FAIL.
HRESULT CSynthRackView::OnSynthInserted(const GUID*, IUnknown*, CDxFilterCapsule*, int index, LPCWSTR,
                                        const GUID* instanceId, const GUID*, DWORD, BOOL) {
    if (!instanceId || !AddStrip(*instanceId, index, -1)) return E_FAIL;
    SetCurrentSynth(*instanceId);
    Relayout(TRUE);
    EnsureVisible(GetCurrentStrip());
    return S_OK;
}

HRESULT CSynthRackView::OnSynthRemoved(const GUID* instanceId, int, int, int) {
    if (!instanceId) return S_OK;
    auto it = m_strips.find(*instanceId);
    if (it == m_strips.end()) return S_OK;
    CSynthRack* rack = GetRack();
    const int n = rack ? int(rack->GetEntryCount()) : 0;
    const int i = it->second->GetRackIndex();
    // The rack has already let the entry go: the synth now at its place, else the first one.
    const GUID* next = i < n ? rack->GetSynthId(i) : n >= 1 ? rack->GetSynthId(0) : nullptr;
    // With two synths left after removing the one at index 1, the synth that moved up to 1 becomes
    // current; after removing index 2 it is the first. An empty rack leaves no selection.
    m_current = next ? *next : GUID{};
    // The drawn record and the tip tools both depend on the strip, so they are removed before the
    // strip itself is destroyed.
    m_drawn.erase(it->second.get());
    if (m_tips.GetSafeHwnd() && it->second->m_toolsAdded)
        for (int t = 0; t < CSynthRackStrip::kTools; ++t) m_tips.DelTool(this, it->second->GetToolId(t));
    m_strips.erase(it);
    Relayout(TRUE);
    return S_OK;
}

// Marks the kept state as out of date, so the next paint asks the project again. An unknown or
// null id is ignored and still reported as success.
HRESULT CSynthRackView::OnSynthMuteChanged(const GUID* instanceId) {
    auto it = instanceId ? m_strips.find(*instanceId) : m_strips.end();
    if (it != m_strips.end()) {
        it->second->MarkMuteStale();
        it->second->Invalidate();
    }
    return S_OK;
}

HRESULT CSynthRackView::OnSynthSoloChanged(const GUID* instanceId) {
    auto it = instanceId ? m_strips.find(*instanceId) : m_strips.end();
    if (it != m_strips.end()) {
        it->second->MarkSoloStale();
        it->second->Invalidate();
    }
    return S_OK;
}

HRESULT CSynthRackView::OnSynthConnectChanged(const GUID* instanceId, BOOL) {
    auto it = instanceId ? m_strips.find(*instanceId) : m_strips.end();
    if (it != m_strips.end()) it->second->Invalidate();
    return S_OK;
}

BOOL CSynthRackView::SaveState(CFile* file, int) { return RackPlacements().Save(this, file); }

BOOL CSynthRackView::LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) {
    // A block of another type is left unread and reported as success.
    if (!blockType || *blockType != kRackViewType) return TRUE;
    return RackPlacements().Load(this, file, TRUE, size, mode);
}

// ---- Factory and frames ----------------------------------------------------------------------

void CSynthRackViewFactory::GetViewType(GUID* out) { *out = kRackViewType; }

CRuntimeClass* CSynthRackViewFactory::GetFrameClass(const GUID* host) {
    // Without a given host the preferred one decides; any host other than the MDI one gets the
    // floating frame.
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kMdiHost ? RUNTIME_CLASS(CSynthRackViewMDIFrame) : RUNTIME_CLASS(CSynthRackViewFloatingFrame);
}

CRuntimeClass* CSynthRackViewFactory::GetViewClass() { return RUNTIME_CLASS(CSynthRackView); }

void CSynthRackViewFactory::GetDefaultHost(GUID* out) { *out = kRackDockPosition; }

CSynthRackViewFactory& SynthRackViewFactory() {
    static CSynthRackViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CSynthRackViewMDIFrame, CChildFrame)

CSynthRackViewMDIFrame::CSynthRackViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    SetDockPosition(&kRackDockPosition);
    CBaseAppFrame::SetTitle(LoadAppText(SynthRackViewFactory().GetNameStringId()));
}

void CSynthRackViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&SynthRackViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CSynthRackViewFloatingFrame, CFloatingFrame)

CSynthRackViewFloatingFrame::CSynthRackViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&kRackDockPosition);
    CBaseAppFrame::SetTitle(LoadAppText(SynthRackViewFactory().GetNameStringId()));
}

// ---- The rack's bar ---------------------------------------------------------------------------

BOOL CSynthRackView::MayEditRack() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CAppTransport* transport = project ? GetEditGuardTransport(project) : nullptr;
    // Stricter than Recording: plain playback refuses too. A missing transport does not refuse,
    // but a missing project does.
    if (!project || (transport && (transport->IsPlaying() || transport->IsRecordingAnything()))) return FALSE;
    // The engine may stream without the transport playing (an audition, a loop preview); its
    // graph is not to change then. An error (no engine document) does not refuse.
    CRenderEngineRef engine(RenderGateOf(doc->GetAudioEngine()));
    // No engine means that nothing can be streaming, so the edit is allowed. With an engine, an
    // edit state of 0 is the one value that refuses.
    return !engine || engine->GetEditState() != 0 ? TRUE : FALSE;
}

void CSynthRackView::BuildInsertMenu() {
    // The menu is built again when it is opened and when the plug-ins change, so the old one has
    // to be destroyed first.
    if (m_insertMenu.GetSafeHmenu()) m_insertMenu.DestroyMenu();
    if (!m_insertMenu.CreatePopupMenu()) return;
    // Only the soft synths: inserting an inter-application device is not built, so its list
    // would offer items that do nothing.
    const CPlugInManager& synths = PlugInManager(PlugInKind::Synth);
    // Puts in a titled item with id 0 for BuildMenu to work on. If the last entry still has id 0
    // at the end, it leads to no command and is deleted below.
    m_insertMenu.AppendMenu(MF_STRING, 0, synths.GetTitle().GetString());
    const UINT at = synths.BuildMenu(&m_insertMenu, kPlugInRealTimeMode);
    if (at != kNoPlugInMenu) m_insertMenu.EnableMenuItem(at, MF_BYPOSITION | MF_ENABLED);
    const int n = m_insertMenu.GetMenuItemCount();
    if (n > 0 && m_insertMenu.GetMenuItemID(n - 1) == 0) m_insertMenu.DeleteMenu(UINT(n - 1), MF_BYPOSITION);
}

// Shows the menu under its button and returns the chosen command, or 0 when nothing was chosen or
// the menu is empty. If the button is not found, the rectangle stays zero and the menu opens at
// the bar's upper-left corner.
UINT CSynthRackView::DropMenu(UINT buttonId, CMenu* menu) {
    if (!menu || !menu->GetSafeHmenu() || menu->GetMenuItemCount() == 0 || !m_toolbar.GetSafeHwnd()) return 0;
    RECT r{};
    const int at = m_toolbar.CommandToIndex(buttonId);
    if (at >= 0) m_toolbar.GetItemRect(at, &r);
    POINT corner{r.left, r.bottom};
    ::ClientToScreen(m_toolbar.GetSafeHwnd(), &corner);
    CWnd* frame = GetParentFrame();
    return UINT(::TrackPopupMenu(menu->GetSafeHmenu(), TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, corner.x,
                                 corner.y, 0, frame ? frame->GetSafeHwnd() : m_hWnd, nullptr));
}

void CSynthRackView::OnInsertMenu() {
    // The command can also arrive without its button having been refreshed, so the condition is
    // tested again here.
    if (!MayEditRack()) return;
    BuildInsertMenu();
    // A single list shows as itself.
    CMenu* shown = &m_insertMenu;
    if (m_insertMenu.GetMenuItemCount() == 1 && m_insertMenu.GetSubMenu(0)) shown = m_insertMenu.GetSubMenu(0);
    const UINT chosen = DropMenu(kCmdInsertMenu, shown);
    // The project's own insertion, as Insert > Soft Synths does it, once the bar has let the
    // mouse go (its options dialog then takes the keys).
    if (chosen && m_hWnd) ::PostMessageW(m_hWnd, WM_COMMAND, chosen, 0);
}

void CSynthRackView::OnUpdateInsertMenu(CCmdUI* cmdUI) { cmdUI->Enable(MayEditRack()); }

void CSynthRackView::OnDeleteSynth() { DeleteCurrentSynth(); }

void CSynthRackView::OnUpdateDeleteSynth(CCmdUI* cmdUI) {
    CSynthRackStrip* strip = GetCurrentStrip();
    CSynthRack* rack = GetRack();
    cmdUI->Enable(strip && rack && MayEditRack() &&
                  (strip->IsInRackContainer() || !rack->GetSynthObject(strip->GetRackIndex())));
}

void CSynthRackView::DeleteCurrentSynth() {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CSynthRack* rack = GetRack();
    if (!project || !rack || Recording(project)) return;
    const int index = rack->FindSynthById(&m_current);
    if (index < 0) return;
    CSynthRackStrip* strip = GetCurrentStrip();
    if (!strip || !strip->IsInRackContainer()) return;
    // The synth's property view goes with it; its tracks stay, as a deleted port leaves them.
    if (ComPtr<IUnknown> object = rack->GetSynthObject(index)) CEffectPropsViewFactory::GetInstance().CloseViewFor(object.Get());
    // Passed as a copy, because OnSynthRemoved sets m_current to the next synth.
    const GUID id = m_current;
    {
        // The transport is held stopped only for this block; the project hears of the change
        // inside it, and only after a successful removal.
        CTransportStopForEdit stop(project);
        if (FAILED(rack->RemoveSynthById(&id))) return;
        project->OnSynthChanged();
    }
    doc->SetModifiedFlag(TRUE);
}

void CSynthRackView::OnSynthProperties() {
    CSynthRackStrip* strip = GetCurrentStrip();
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(m_pDocument);
    if (strip && doc && m_current != GUID{}) doc->ShowSynthProperties(strip->GetRackIndex());
}

void CSynthRackView::OnUpdateSynthProperties(CCmdUI* cmdUI) { cmdUI->Enable(m_current != GUID{} ? TRUE : FALSE); }

void CSynthRackView::OnInsertOptions() {
    // The window that had the focus gets it back after the dialog, provided it still exists.
    const HWND focus = ::GetFocus();
    CInsertSoftSynthOptionsDlg dialog(AfxGetMainWnd());
    dialog.DoModal();
    if (focus && ::IsWindow(focus)) ::SetFocus(focus);
}

void CSynthRackView::OnFreezeMenu() {
    CSynthRackStrip* strip = GetCurrentStrip();
    if (!strip || !MayEditRack()) return;
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kFreezeMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    if (!popup) {
        if (menu) ::DestroyMenu(menu);
        return;
    }
    const DWORD state = strip->FreezeState();
    // A frozen synth keeps the item as the resource has it; in other states its text is replaced,
    // with different words for state 2.
    if (state != 1)
        ::ModifyMenuW(popup, kCmdFreezeSynth, MF_BYCOMMAND | MF_STRING, kCmdFreezeSynth,
                      LoadAppText(state == 2 ? kFrozenAgainText : kFreezeText).GetString());
    CMenu shown;
    shown.Attach(popup);
    // The track of the synth is the one the freeze commands take.
    SelectSynthTrack(m_current);
    const UINT chosen = DropMenu(kCmdFreezeMenu, &shown);
    // The popup belongs to the loaded menu. Detaching keeps the wrapper's destructor from
    // destroying it a second time after the menu has been destroyed below.
    shown.Detach();
    ::DestroyMenu(menu);
    // Posted and not sent, so the command runs after this handler has returned and the menu is
    // gone.
    if (chosen && m_hWnd) ::PostMessageW(m_hWnd, WM_COMMAND, chosen, 0);
}

void CSynthRackView::OnUpdateFreezeMenu(CCmdUI* cmdUI) { cmdUI->Enable(GetCurrentStrip() && MayEditRack()); }

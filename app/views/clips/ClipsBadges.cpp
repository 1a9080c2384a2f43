// A clip's title area: its mode badge, effects badge and muted mark, then its name; and the hit
// test of the two badges. The pictures are the UI library's, shared by every clips view.
#include <algorithm>
#include <string>

#include "app/views/ViewColours.h"
#include "app/views/clips/ClipsView.h"
#include "audio/fx/ClipEffectsBin.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/fx/EffectsBin.h"
#include "commands/selection/EvtSel.h"
#include "commands/undo/TonfixActions.h"
#include "model/ClipObject.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/SeqEffectsBin.h"
#include "model/engine/FxChain.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Resource.h"

using namespace clipsgeom;

namespace {

constexpr DWORD kMutedFlag = 1;  // the clip flag of a muted clip
enum Picture { kMuted, kEffectsVariant, kEffects, kModeVariant, kMode, kPictures };
constexpr UINT kPictureIds[kPictures] = {2323, 2488, 2489, 2501, 2502};

struct BadgePictures {
    int uses = 0;
    bool loaded = false;
    HBITMAP bitmap[kPictures] = {};
    SIZE size[kPictures] = {};
};
BadgePictures& Pictures() {
    static BadgePictures pictures;
    return pictures;
}

// Loaded at the first paint (the resources are there by then), kept while a clips view lives.
BadgePictures& LoadedPictures() {
    BadgePictures& p = Pictures();
    if (!p.loaded && p.uses > 0) {
        p.loaded = true;
        for (int i = 0; i < kPictures; ++i) {
            p.bitmap[i] = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kPictureIds[i]));
            BITMAP bm{};
            if (p.bitmap[i] && GetObjectW(p.bitmap[i], sizeof bm, &bm)) p.size[i] = SIZE{bm.bmWidth, bm.bmHeight};
        }
    }
    return p;
}

CClip* ClipObjectOf(CStream* s) {
    IClip* object = nullptr;
    if (!s || FAILED(s->GetClip(&object)) || !object) return nullptr;
    auto* clip = dynamic_cast<CClip*>(object);
    object->Release();  // the stream keeps it
    return clip;
}

}  // namespace

void AcquireClipBadgePictures() { ++Pictures().uses; }

void ReleaseClipBadgePictures() {
    BadgePictures& p = Pictures();
    if (p.uses <= 0 || --p.uses > 0) return;
    for (HBITMAP& bitmap : p.bitmap) {
        if (bitmap) DeleteObject(bitmap);
        bitmap = nullptr;
    }
    p = BadgePictures{};
}

BOOL CClipsView::HasClipModeFlag(CStream* stream) {
    // A clip under pitch editing: its analysed audio is not to be reshaped by the pane's gestures.
    return TonfixRegionOf(stream) ? TRUE : FALSE;
}

ClipBadgeState CClipsView::BadgeStateOf(CStream* stream, BOOL muted) {
    ClipBadgeState state;
    const BadgePictures& pictures = LoadedPictures();
    state.parts.muted = muted ? true : false;
    state.parts.mutedSize = pictures.size[kMuted];
    state.parts.effectsSize = pictures.size[kEffectsVariant];
    state.parts.modeSize = pictures.size[kModeVariant];
    CClip* clip = ClipObjectOf(stream);
    if (!clip) return state;
    // The pitch-editing region has an effect host of its own, which holds its plug-in.
    state.parts.mode = HasClipModeFlag(stream) ? true : false;
    // Only a clip with an effects holder shows the effects badge.
    if (clip->GetEffectsKind() == 0) return state;
    IFxChain* chain = clip->GetEffectsChain();
    state.parts.effects = chain && chain->GetCount() > 0;
    // A bypassed bin shows the effects badge's other face.
    if (CClipFxBin* bin = CClipFxBin::From(clip->GetAudioEffectsBin())) state.effectsVariant = bin->Bin().GetChainBypass();
    else if (CSeqEffectsBin* effects = clip->GetEffects(); effects && effects->GetKind() == 2 && effects->GetChain())
        state.effectsVariant = effects->GetChain()->IsBypassed() ? 1 : 0;
    return state;
}

void CClipsView::DrawTitleBadges(HDC dc, LPCWSTR name, const RECT& r, LONG xOffset, COLORREF text, COLORREF back,
                                 const ClipBadgeState& state) {
    TitleParts parts = state.parts;
    const int length = name ? int(std::char_traits<char16_t>::length(name)) : 0;
    if (length > 0 && m_settings.drawClipNames) {
        parts.hasName = GetTextExtentPoint32W(dc, name, length, &parts.name) ? true : false;
        TEXTMETRICW tm{};
        parts.lineHeight = GetTextMetricsW(dc, &tm) ? std::max<LONG>(8, tm.tmHeight + tm.tmExternalLeading) : 8;
    }
    const TitleLayout layout = LayoutTitle(r, xOffset, parts);
    if (!layout.drawn) return;
    const BadgePictures& pictures = LoadedPictures();
    HDC mem = nullptr;
    auto put = [&](const RECT& at, Picture picture) {
        if (at.right <= at.left || !pictures.bitmap[picture]) return true;
        if (!mem) mem = CreateCompatibleDC(dc);
        if (!mem) return false;
        HGDIOBJ old = SelectObject(mem, pictures.bitmap[picture]);
        const LONG w = at.right - at.left, h = at.bottom - at.top;
        StretchTransparentBlt(dc, at.left, at.top, w, h, mem, 0, 0, w, h, viewcolours::kBlack);
        SelectObject(mem, old);
        return true;
    };
    const bool drawn = put(layout.mode, state.modeVariant ? kModeVariant : kMode) &&
                       put(layout.effects, state.effectsVariant ? kEffectsVariant : kEffects) &&
                       put(layout.muted, kMuted);
    if (mem) DeleteDC(mem);
    // Without a memory DC nothing more is drawn.
    if (!drawn || !layout.hasText) return;
    const COLORREF oldText = SetTextColor(dc, text), oldBack = SetBkColor(dc, back);
    ExtTextOutW(dc, layout.text.left + 1, layout.text.top + 1, ETO_CLIPPED | ETO_OPAQUE, &layout.text, name,
                UINT(length), nullptr);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
}

BOOL CClipsView::HitTestClipBadge(LONG x, LONG y, LONG* rowOut, CStream** clipOut, RECT* rectOut, int* zoneOut) {
    LONG row = 0, lane = 0;
    HitTestRow(y, &row, &lane);
    BOOL folder = FALSE;
    if (row < 0 || row >= GetRowCount() || RowIndexToTrackId(row, &folder) < 0 || folder) return FALSE;
    const LONG id = RowIndexToTrackId(row, nullptr);
    CStream* clip = nullptr;
    if (!FindClipAtTime(XToAbsTime(x), id, &clip, lane, 1, 0) || !clip) FindClipAtTime(XToAbsTime(x), id, &clip, lane, 0, 0);
    if (!clip) return FALSE;
    const ClipBadgeState state = BadgeStateOf(clip, clip->TestClipFlags(kMutedFlag));
    if (!state.parts.effects && !state.parts.mode) return FALSE;
    RECT rc;
    GetClipRect(row, clip, &rc);
    // The lane's band, as the title area is drawn in it.
    const RECT band{rc.left, rc.top - 1, rc.right, rc.bottom + 1};
    const int zone = BadgeZoneAt(x, y, band.left, band.right, band.top, band.bottom, state.parts);
    if (zone == 0) return FALSE;
    if (rowOut) *rowOut = row;
    if (clipOut) *clipOut = clip;
    if (rectOut) *rectOut = band;
    if (zoneOut) *zoneOut = zone;
    return TRUE;
}

BOOL CClipsView::BadgePress(CPoint point) {
    CStream* clip = nullptr;
    RECT rc;
    int zone = 0;
    // Only a gesture of this pane's own keeps the badge from the press: input goes to a window
    // holding the capture, so a capture elsewhere while a press comes here is one left behind by
    // a loop that has ended (a closed bin's or menu's), and must not swallow the click.
    if (::GetCapture() == GetSafeHwnd() || !IsSelectToolActive() ||
        !HitTestClipBadge(point.x, point.y, nullptr, &clip, &rc, &zone))
        return FALSE;
    if (zone == 1) OpenClipFxBin(clip, POINT{rc.left, rc.top});
    else ShowClipActionMenu(clip, rc.left + 3, rc.top + 3);
    return TRUE;
}

void CClipsView::ShowClipActionMenu(CStream* clip, LONG x, LONG y) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel || !ClipObjectOf(clip)) return;
    // The commands work on the selection: the clip is made it, with its linked clips.
    auto selectClip = [&] {
        RepaintSelectedTracks();
        sel->Clear();
        SelectWithLinked(sel, clip, TRUE);
        RepaintSelectedTracks();
        doc->NotifySelectionChanged(this);
    };
    if (!sel->IsStreamSelected(clip)) selectClip();
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    constexpr struct {
        UINT command, text;
    } kItems[] = {{34358, 18148}, {34359, 18627}, {34360, 18150}, {0, 0}, {34356, 18151}};
    for (const auto& item : kItems) {
        if (!item.command) {
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        CString text;
        text.LoadString(item.text);
        ::AppendMenuW(menu, MF_STRING, item.command, text.GetString());
    }
    POINT screen{x, y};
    ClientToScreen(&screen);
    const UINT chosen =
        UINT(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    if (!chosen) return;
    selectClip();
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, chosen, 0);
}

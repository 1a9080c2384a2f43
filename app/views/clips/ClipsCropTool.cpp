#include "app/views/clips/ClipsCropTool.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/clips/ZeroCrossing.h"
#include "commands/UndoHistory.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/ClipObject.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

namespace {

constexpr UINT kCropName = 18295;
// Left edge, right edge, each plain, with a fade, with fade follow; slip; boundary.
constexpr UINT kCropCursorIds[8] = {1350, 1346, 1352, 1348, 1351, 1347, 1349, 8226};
constexpr LONG kCropEdge = 6, kCropMinWidth = 3 * kCropEdge;

HCURSOR CropCursor(UINT id) {
    HINSTANCE module = AfxGetResourceHandle();
    return module ? LoadCursorW(module, MAKEINTRESOURCEW(id)) : nullptr;
}

BOOL CropKeyDown(int vk) { return GetKeyState(vk) < 0 ? TRUE : FALSE; }

BOOL CropFadesOf(CStream* s, LONG* in, LONG* out) {
    *in = *out = 0;
    if (!s || s->GetStreamKind() != 1) return FALSE;
    IClip* clip = nullptr;
    if (FAILED(s->GetClip(&clip)) || !clip) return FALSE;
    const BOOL ok = SUCCEEDED(clip->GetFadeLengths(in, out)) ? TRUE : FALSE;
    clip->Release();
    return ok;
}

BOOL CropInRect(const RECT& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

void CropEdgeFades(BOOL startEdge, BOOL follow, LONGLONG start, LONGLONG end, LONGLONG pressEdge, LONG savedIn,
                   LONG savedOut, LONG* fadeIn, LONG* fadeOut) {
    LONGLONG in = savedIn, out = savedOut;
    const LONGLONG gap = (end - savedOut) - (start + savedIn);
    if (startEdge) {
        if (follow) in = savedIn + (pressEdge - start);
        else if (gap < 0) in = savedIn + gap;
        if (start > end - savedOut) out = end - start;
    } else {
        if (follow) out = savedOut + (end - pressEdge);
        else if (gap < 0) out = savedOut + gap;
        if (start + savedIn > end) in = end - start;
    }
    const LONGLONG window = std::max<LONGLONG>(0, end - start);
    *fadeIn = static_cast<LONG>(std::clamp<LONGLONG>(in, 0, window));
    *fadeOut = static_cast<LONG>(std::clamp<LONGLONG>(out, 0, window));
}

BOOL CropSlipWindow(const CropWindowTicks& at, LONGLONG contentEnd, LONGLONG amount, CropWindowTicks* out) {
    // The window never shows time before the contents begin nor after they end.
    if (at.origin + amount > at.start || contentEnd + amount <= at.start) return FALSE;
    *out = CropWindowTicks{at.origin + amount, at.start, at.end};
    return TRUE;
}

CropWindowTicks CropMoveEdgeWithContents(BOOL startEdge, const CropWindowTicks& at, LONGLONG edge, LONGLONG grain) {
    auto rounded = [grain](LONGLONG d) {
        if (grain <= 1) return d;
        const LONGLONG half = grain / 2;
        return (d >= 0 ? (d + half) / grain : -((-d + half) / grain)) * grain;
    };
    if (startEdge) {
        const LONGLONG t = std::min(edge, at.end);
        return CropWindowTicks{at.origin + rounded(t - at.start), t, at.end};
    }
    const LONGLONG t = std::max(edge, at.start);
    return CropWindowTicks{at.origin + rounded(t - at.end), at.start, t};
}

CCropTool::CCropTool(CClipsView* host) : CMouseTool(kCrop, nullptr, host) {
    for (int i = 0; i < 8; ++i) m_cursors[i] = CropCursor(kCropCursorIds[i]);
}

CCropTool::~CCropTool() {
    for (HCURSOR c : m_cursors)
        if (c) DestroyCursor(c);
}

BOOL CCropTool::OnKeyDown(CClipsView* view, UINT key, UINT, UINT) {
    // Offered every key whether or not it is the current tool: Escape is its own at any time.
    return CancelOnEscape(view, key, TRUE);
}

int CCropTool::HitTestZone(CClipsView* view, LONG x, LONG y, CStream** clip, BOOL* follow, BOOL* fadePresent) {
    *clip = nullptr;
    *follow = *fadePresent = FALSE;
    LONG row = 0;
    std::vector<CStream*> clips;
    if (!view->ClipsOfRowAt(y, &row, &clips)) return 0;
    // The topmost clip whose widened rectangle holds the point: the last drawn.
    for (auto it = clips.rbegin(); it != clips.rend(); ++it) {
        CStream* s = *it;
        const LONG kind = s->GetStreamKind();
        if ((kind != 0 && kind != 1) || s->TestClipFlags(kClipFlagExempt)) continue;
        RECT rc{};
        if (!view->GetClipRect(row, s, &rc) || y < rc.top || y >= rc.bottom) continue;
        // A narrow clip's edges are found on a rectangle widened about its centre.
        RECT wide = rc;
        if (wide.right - wide.left < kCropMinWidth) {
            wide.left -= (kCropMinWidth - (wide.right - wide.left)) / 2;
            wide.right = wide.left + kCropMinWidth;
        }
        if (x < wide.left || x >= wide.right) continue;
        LONG in = 0, out = 0;
        const BOOL audio = CropFadesOf(s, &in, &out);
        const LONG h = rc.bottom - rc.top;
        // An audio clip's edge takes its lower three quarters only (the top is the fade handle's)
        // unless a fade lies on that side, whose edge's lower quarter drags the fade along.
        auto edgeHit = [&](const RECT& strip, LONG fade, BOOL* fol, BOOL* present) {
            if (!audio) return CropInRect(strip, x, y);
            if (fade > 0) {
                *present = TRUE;
                if (y >= strip.bottom - h / 4 && CropInRect(strip, x, y)) *fol = TRUE;
                return CropInRect(strip, x, y);
            }
            RECT lower = strip;
            lower.top = strip.bottom - 3 * h / 4;
            return CropInRect(lower, x, y);
        };
        const RECT leftStrip{wide.left, rc.top, wide.left + kCropEdge, rc.bottom};
        BOOL fol = FALSE, present = FALSE;
        if (edgeHit(leftStrip, in, &fol, &present)) {
            *clip = s;
            *follow = fol;
            *fadePresent = present;
            return 1;
        }
        fol = present = FALSE;
        const RECT rightStrip{wide.right - kCropEdge, rc.top, wide.right, rc.bottom};
        if (edgeHit(rightStrip, out, &fol, &present)) {
            *clip = s;
            *follow = fol;
            *fadePresent = present;
            return 3;
        }
        if (x >= wide.left + kCropEdge && x < wide.right - kCropEdge) {
            *clip = s;
            return 2;
        }
    }
    return 0;
}

BOOL CCropTool::FindBoundary(CClipsView* view, LONG x, LONG y, CStream** earlier, CStream** later) {
    *earlier = *later = nullptr;
    LONG row = 0;
    std::vector<CStream*> clips;
    if (!view->ClipsOfRowAt(y, &row, &clips)) return FALSE;
    // Clips whose span reaches within 2 pixels of x, the point within 4 pixels of their top or
    // bottom (or 2 outside): the fade handles lie lower, the edges' zones were tried first.
    const LONGLONG t = view->XToAbsTime(x);
    const LONGLONG slack = std::llabs(view->XToAbsTime(x + 2) - t);
    std::vector<CStream*> found;
    for (CStream* s : clips) {
        const LONG kind = s->GetStreamKind();
        if ((kind != 0 && kind != 1) || s->TestClipFlags(kClipFlagExempt)) continue;
        RECT rc{};
        if (!view->GetClipRect(row, s, &rc)) continue;
        const BOOL border = (y >= rc.top - 2 && y < rc.top + 4) || (y >= rc.bottom - 4 && y < rc.bottom + 2);
        if (!border) continue;
        const LONGLONG a = s->GetAbsStart().GetFixedTicks(), b = s->GetAbsEnd().GetFixedTicks();
        if (t >= a - slack && t <= b + slack) found.push_back(s);
    }
    if (found.size() != 2) return FALSE;
    CStream* p = found[0];
    CStream* q = found[1];
    if (q->GetAbsStart().GetFixedTicks() < p->GetAbsStart().GetFixedTicks()) std::swap(p, q);
    // They meet or overlap, and x lies at the meeting or inside the overlap.
    const LONGLONG pEnd = p->GetAbsEnd().GetFixedTicks(), qStart = q->GetAbsStart().GetFixedTicks();
    if (pEnd + slack < qStart) return FALSE;
    if (t < std::min(pEnd, qStart) - slack || t > std::max(pEnd, qStart) + slack) return FALSE;
    *earlier = p;
    *later = q;
    return TRUE;
}

void CCropTool::SetZoneCursor(int zone, BOOL follow, BOOL fadePresent) {
    const int side = zone == 1 ? 0 : 1;
    const int variant = follow ? 4 : fadePresent ? 2 : 0;
    HCURSOR c = zone == 2 ? m_cursors[6] : m_cursors[variant + side];
    SetCursor(c ? c : LoadCursorW(nullptr, IDC_SIZEWE));
}

BOOL CCropTool::MovesContents(CStream* s) { return s && s->GetPatternValue() == 0 ? TRUE : FALSE; }

void CCropTool::SetWindow(Work& w, const CropWindowTicks& window) {
    CStream* s = w.stream;
    const CXTime& ownOrigin = s->GetAbsoluteStart();
    const CropWindowTicks now{ownOrigin.GetFixedTicks(), s->GetAbsStart().GetFixedTicks(),
                              s->GetAbsEnd().GetFixedTicks()};
    if (window == now) {
        // Back where it was: the clip's own values, so that nothing is committed.
        w.origin = ownOrigin;
        w.start = s->GetStart();
        w.length = s->GetLength();
        w.fadeIn = w.savedIn;
        w.fadeOut = w.savedOut;
        return;
    }
    ITimeConvert* conv = ownOrigin.PeekConverter();
    CXTime origin(conv, window.origin);
    if (ownOrigin.IsSeconds()) origin.MakeSeconds();
    CXTime start(conv, window.start - window.origin);
    CXTime length(conv, std::max<LONGLONG>(0, window.end - window.start));
    if (!s->GetStart().IsMusical()) {
        const CXTime at(conv, window.start);
        start.MakeSeconds(&origin);
        length.MakeSeconds(&at);
    }
    w.origin = origin;
    w.start = start;
    w.length = length;
    if (s->GetStreamKind() != 1) return;
    // A slip keeps the fades; an edge that moves with the contents keeps the edge rules.
    if (m_mode == 3) return;
    const LONGLONG a = CXTime(conv, window.start).GetSamples(), b = CXTime(conv, window.end).GetSamples();
    CropEdgeFades(StartEdge(), FALSE, a, b, CXTime(conv, w.pressEdge).GetSamples(), w.savedIn, w.savedOut, &w.fadeIn,
                  &w.fadeOut);
}

LONGLONG CCropTool::SlipAmount(CClipsView* view, LONG x) {
    // The press time stays where it was in the song, so a scrolled pane keeps the contents under
    // the mouse.
    const LONGLONG d = view->XToAbsTime(x) - m_pressTime;
    const LONGLONG size = std::llabs(d);
    const LONGLONG snapped = view->SnapToolTime(size);
    const LONGLONG reach = std::llabs(view->XToAbsTime(x + kCropEdge) - view->XToAbsTime(x));
    const LONGLONG amount = std::llabs(snapped - size) > reach ? size : snapped;
    return d < 0 ? -amount : amount;
}

void CCropTool::SlipStep(CClipsView* view, LONG x) {
    const LONGLONG d = SlipAmount(view, x);
    auto windowOf = [](CStream* s, CropWindowTicks* at, LONGLONG* contentEnd) {
        *at = CropWindowTicks{s->GetAbsoluteStart().GetFixedTicks(), s->GetAbsStart().GetFixedTicks(),
                              s->GetAbsEnd().GetFixedTicks()};
        CXTime end;
        *contentEnd = s->GetContentEnd(&end, 0, TRUE)->GetFixedTicks();
    };
    // A step that one clip cannot take is taken by none: the last allowed one stays.
    std::vector<CropWindowTicks> next(1 + m_companions.size());
    for (size_t i = 0; i < next.size(); ++i) {
        Work& w = i == 0 ? m_clip : m_companions[i - 1];
        CropWindowTicks at;
        LONGLONG contentEnd = 0;
        windowOf(w.stream, &at, &contentEnd);
        if (!MovesContents(w.stream) || !CropSlipWindow(at, contentEnd, d, &next[i])) return;
    }
    for (size_t i = 0; i < next.size(); ++i) {
        Work& w = i == 0 ? m_clip : m_companions[i - 1];
        w.engaged = TRUE;
        SetWindow(w, next[i]);
    }
    ShowOutlines(view, TRUE);
}

CCropTool::Work CCropTool::MakeWork(CStream* s, BOOL startEdge) {
    Work w;
    w.stream = s;
    w.origin = s->GetAbsoluteStart();
    w.start = s->GetStart();
    w.length = s->GetLength();
    CropFadesOf(s, &w.savedIn, &w.savedOut);
    w.fadeIn = w.savedIn;
    w.fadeOut = w.savedOut;
    w.pressEdge = (startEdge ? s->GetAbsStart() : s->GetAbsEnd()).GetFixedTicks();
    return w;
}

void CCropTool::CollectCompanions() {
    m_companions.clear();
    CFenwirthDoc* doc = Document();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    // A pressed clip that is not selected edits alone.
    if (!sel || sel->IsEmpty() || !sel->IsStreamSelected(m_clip.stream)) return;
    const LONGLONG from = sel->GetFrom(), thru = sel->GetThru();
    for (CStream* s : sel->GetSelectedStreams()) {
        if (!s || s == m_clip.stream || s->GetStreamKind() == 2 || !s->GetTrack()) continue;
        if (!sel->IsStreamSelected(s)) continue;
        if (thru > from) {
            const LONGLONG a = s->GetAbsStart().GetFixedTicks(), b = s->GetAbsEnd().GetFixedTicks();
            if (b <= from || a >= thru) continue;
        }
        m_companions.push_back(MakeWork(s, StartEdge()));
    }
}

BOOL CCropTool::OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) {
    if (view->IsTransportRecording()) return FALSE;
    // A second press while dragging only ends the drag.
    if (m_mode) {
        OnCancelMode(view);
        return FALSE;
    }
    CStream* clip = nullptr;
    BOOL follow = FALSE, present = FALSE;
    const int zone = HitTestZone(view, x, y, &clip, &follow, &present);
    // With Shift and Alt the contents move: inside the clip too, but never a loop's.
    const BOOL contents = CropKeyDown(VK_SHIFT) && CropKeyDown(VK_MENU) ? TRUE : FALSE;
    if (zone == 0) {
        CStream* earlier = nullptr;
        CStream* later = nullptr;
        if (!FindBoundary(view, x, y, &earlier, &later)) return FALSE;
        m_relative = FALSE;
        m_mode = 6;
        m_follow = TRUE;
        m_firstMovePending = TRUE;
        m_clip = MakeWork(earlier, FALSE);
        m_clip1 = MakeWork(later, TRUE);
        m_clip.engaged = m_clip1.engaged = TRUE;
        SetCursor(m_cursors[7] ? m_cursors[7] : LoadCursorW(nullptr, IDC_SIZEWE));
        view->SetFocusStream(earlier);
        view->InvalidateClip(earlier);
        view->InvalidateClip(later);
        CapturePress(view, x, y, flags);
        m_row = m_pressRow;
        return TRUE;
    }
    if (zone == 2 && !contents) return FALSE;
    if (contents && !MovesContents(clip)) return FALSE;
    CapturePress(view, x, y, flags);
    m_relative = CropKeyDown(VK_SHIFT) && !CropKeyDown(VK_MENU) ? TRUE : FALSE;
    m_mode = zone == 2 ? 3 : zone == 1 ? (contents ? 4 : 1) : (contents ? 5 : 2);
    // The fades of a content move follow the edge rules, without fade follow.
    m_follow = contents ? FALSE : follow;
    m_firstMovePending = TRUE;
    m_row = m_pressRow;
    m_clip = MakeWork(clip, StartEdge());
    m_clip.engaged = TRUE;
    if (contents) SetZoneCursor(zone, FALSE, FALSE);
    else SetZoneCursor(zone, follow, present);
    view->SetFocusStream(clip);
    view->InvalidateClip(clip);
    CollectCompanions();
    return TRUE;
}

LONGLONG CCropTool::EdgeTime(CClipsView* view, LONG x) {
    const LONGLONG t = view->XToAbsTime(x);
    if (t < 0) return 0;
    // The grid is taken within 6 pixels, else the pointer's own time.
    const LONGLONG snapped = view->SnapToolTime(t);
    const LONGLONG reach = std::llabs(view->XToAbsTime(x + kCropEdge) - t);
    const LONGLONG edge = std::llabs(snapped - t) > reach ? t : snapped;
    if (!view->GetRuler().SnapsToZeroCrossings()) return edge;
    return SnapTicksToZeroCrossing(m_clip.stream, edge, &m_zeroCrossingFrames);
}

void CCropTool::Trim(Work& w, LONGLONG edge, BOOL startEdge) {
    CStream* s = w.stream;
    ITimeConvert* conv = w.origin.PeekConverter();
    const BOOL musical = s->GetStart().IsMusical();
    const LONGLONG absStart = (w.origin + w.start).GetFixedTicks();
    const LONGLONG absEnd = s->GetAbsEnd().GetFixedTicks();
    LONGLONG newStart = absStart, newEnd = absEnd;
    if (startEdge) {
        // The window's start is held inside the song and before its end; the origin, where the
        // contents count from, never moves.
        newStart = std::clamp<LONGLONG>(edge, 0, absEnd);
        CXTime start(conv, newStart - w.origin.GetFixedTicks());
        CXTime length(conv, absEnd - newStart);
        const CXTime at(conv, newStart);
        if (!musical) {
            start.MakeSeconds(&w.origin);
            length.MakeSeconds(&at);
        }
        w.start = start;
        w.length = length;
    } else {
        const LONGLONG pressStart = s->GetAbsStart().GetFixedTicks();
        newStart = pressStart;
        newEnd = std::max(edge, pressStart);
        CXTime length(conv, newEnd - pressStart);
        const CXTime at(conv, pressStart);
        if (!musical) length.MakeSeconds(&at);
        w.length = length;
    }
    if (s->GetStreamKind() != 1) return;
    const LONGLONG startSamples = CXTime(conv, newStart).GetSamples();
    const LONGLONG endSamples = CXTime(conv, newEnd).GetSamples();
    const LONGLONG pressSamples = CXTime(conv, w.pressEdge).GetSamples();
    CropEdgeFades(startEdge, m_follow, startSamples, endSamples, pressSamples, w.savedIn, w.savedOut, &w.fadeIn,
                  &w.fadeOut);
}

BOOL CCropTool::AutoCrossfadeOn() const {
    CFenwirthApp* app = GetFenwirthApp();
    return app && app->Options().autoCrossfade ? TRUE : FALSE;
}

namespace {

void CropWorkSamples(const CXTime& origin, const CXTime& start, const CXTime& length, LONGLONG* a, LONGLONG* b) {
    *a = (origin + start).GetSamples();
    *b = std::max(*a, (origin + start + length).GetSamples());
}

// The other fade of a clip made to fit beside a crossfade of the given length.
LONG CropFitBeside(LONG other, LONGLONG window, LONGLONG crossfade) {
    return static_cast<LONG>(std::clamp<LONGLONG>(other, 0, std::max<LONGLONG>(0, window - crossfade)));
}

}  // namespace

void CCropTool::UpdateAutoCrossfades() {
    m_neighbours.clear();
    if (!AutoCrossfadeOn() || m_mode == 3 || !m_clip.stream) return;
    if (m_mode == 6) {
        if (!m_clip1.stream || m_clip.stream->GetStreamKind() != 1 || m_clip1.stream->GetStreamKind() != 1) return;
        LONGLONG a0 = 0, b0 = 0, a1 = 0, b1 = 0;
        CropWorkSamples(m_clip.origin, m_clip.start, m_clip.length, &a0, &b0);
        CropWorkSamples(m_clip1.origin, m_clip1.start, m_clip1.length, &a1, &b1);
        LONGLONG overlap = std::max<LONGLONG>(0, b0 - a1);
        // A window shorter than the crossfade gets none.
        if (overlap > b0 - a0 || overlap > b1 - a1) overlap = 0;
        m_clip.fadeOut = static_cast<LONG>(overlap);
        m_clip.fadeIn = CropFitBeside(m_clip.fadeIn, b0 - a0, overlap);
        m_clip1.fadeIn = static_cast<LONG>(overlap);
        m_clip1.fadeOut = CropFitBeside(m_clip1.fadeOut, b1 - a1, overlap);
        return;
    }
    std::vector<Work*> edited{&m_clip};
    for (Work& w : m_companions)
        if (w.engaged) edited.push_back(&w);
    auto isEdited = [&](CStream* s) {
        for (Work* w : edited)
            if (w->stream == s) return true;
        return false;
    };
    const BOOL startEdge = StartEdge();
    for (Work* w : edited) {
        CTrack* track = w->stream->GetTrack();
        if (!track || w->stream->GetStreamKind() != 1) continue;
        LONGLONG a = 0, b = 0;
        CropWorkSamples(w->origin, w->start, w->length, &a, &b);
        // The neighbour the dragged edge now reaches into, the deepest when more than one.
        CStream* best = nullptr;
        LONGLONG overlap = 0, bestA = 0, bestB = 0;
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* n = track->GetClipAt(i);
            if (!n || n->GetStreamKind() != 1 || n->TestClipFlags(kClipFlagExempt) || isEdited(n)) continue;
            if (ClipsRowLane(n) != ClipsRowLane(w->stream)) continue;
            const LONGLONG na = n->GetAbsStart().GetSamples(), nb = n->GetAbsEnd().GetSamples();
            LONGLONG ov = 0;
            if (startEdge && na < a && nb > a && nb < b) ov = nb - a;
            if (!startEdge && na > a && na < b && nb > b) ov = b - na;
            if (ov > overlap) {
                best = n;
                overlap = ov;
                bestA = na;
                bestB = nb;
            }
        }
        if (!best) continue;
        Neighbour nb;
        nb.stream = best;
        CropFadesOf(best, &nb.savedIn, &nb.savedOut);
        // The crossfade is the overlap, on both clips.
        if (startEdge) {
            w->fadeIn = static_cast<LONG>(overlap);
            w->fadeOut = CropFitBeside(w->fadeOut, b - a, overlap);
            nb.fadeOut = static_cast<LONG>(overlap);
            nb.fadeIn = CropFitBeside(nb.savedIn, bestB - bestA, overlap);
        } else {
            w->fadeOut = static_cast<LONG>(overlap);
            w->fadeIn = CropFitBeside(w->fadeIn, b - a, overlap);
            nb.fadeIn = static_cast<LONG>(overlap);
            nb.fadeOut = CropFitBeside(nb.savedOut, bestB - bestA, overlap);
        }
        m_neighbours.push_back(nb);
    }
}

RECT CCropTool::WorkRect(CClipsView* view, const Work& w) {
    RECT rc{0, 0, 0, 0};
    CTrack* track = w.stream->GetTrack();
    const LONG row = track ? view->TrackIdToRowIndex(track->GetId()) : -1;
    if (row < 0 || !view->GetClipRect(row, w.stream, &rc)) return RECT{0, 0, 0, 0};
    const LONGLONG a = (w.origin + w.start).GetFixedTicks();
    const LONGLONG b = (w.origin + w.start + w.length).GetFixedTicks();
    rc.left = view->AbsTimeToX(a);
    rc.right = std::max<LONG>(view->AbsTimeToX(b), rc.left + 1);
    return rc;
}

void CCropTool::ShowOutlines(CClipsView* view, BOOL show) {
    auto flip = [&](Work& w) {
        if (!w.stream || w.shown.right <= w.shown.left) return;
        view->InvertToolBand(nullptr, w.shown);
    };
    // Hidden first, then drawn where the working windows are now.
    flip(m_clip);
    flip(m_clip1);
    for (Work& w : m_companions) flip(w);
    m_clip.shown = m_clip1.shown = RECT{0, 0, 0, 0};
    for (Work& w : m_companions) w.shown = RECT{0, 0, 0, 0};
    if (!show) return;
    m_clip.shown = WorkRect(view, m_clip);
    flip(m_clip);
    if (m_clip1.stream) {
        m_clip1.shown = WorkRect(view, m_clip1);
        flip(m_clip1);
    }
    for (Work& w : m_companions)
        if (w.engaged) {
            w.shown = WorkRect(view, w);
            flip(w);
        }
}

void CCropTool::Step(CClipsView* view, LONG x) {
    if (m_mode == 3) {
        SlipStep(view, x);
        return;
    }
    const LONGLONG edge = EdgeTime(view, x);
    const LONGLONG moved = edge - m_clip.pressEdge;
    if (m_mode == 4 || m_mode == 5) {
        if (!MovesContents(m_clip.stream)) return;
        for (const Work& w : m_companions)
            if (!MovesContents(w.stream)) return;
        auto move = [&](Work& w, LONGLONG t) {
            CStream* s = w.stream;
            const CropWindowTicks at{s->GetAbsoluteStart().GetFixedTicks(), s->GetAbsStart().GetFixedTicks(),
                                     s->GetAbsEnd().GetFixedTicks()};
            const LONGLONG grain = s->GetStart().IsMusical() ? xtime::kFixedPerTick : 1;
            SetWindow(w, CropMoveEdgeWithContents(StartEdge(), at, std::max<LONGLONG>(0, t), grain));
        };
        move(m_clip, edge);
        for (Work& w : m_companions) {
            // A start moves every clip by the same amount; an end, with Shift too, else the
            // clips the edge has reached (at or before their end) go to the same time.
            if (m_mode == 4 || m_relative) {
                w.engaged = TRUE;
                move(w, w.pressEdge + moved);
                continue;
            }
            if (!w.engaged && edge <= w.pressEdge) w.engaged = TRUE;
            if (w.engaged) move(w, edge);
        }
        UpdateAutoCrossfades();
        ShowOutlines(view, TRUE);
        return;
    }
    if (m_mode == 6) {
        // With automatic crossfades the two audio clips overlap by 10 ms around the pointer.
        LONGLONG endTicks = edge, startTicks = edge;
        if (AutoCrossfadeOn()) {
            ITimeConvert* conv = m_clip.origin.PeekConverter();
            CXTime span;
            span.InitSeconds(conv, 0.01);
            const LONGLONG fade = span.GetSamples(), at = CXTime(conv, edge).GetSamples();
            CXTime e, b;
            e.InitSeconds(conv, 0.0);
            b.InitSeconds(conv, 0.0);
            e.SetSamples(at + fade / 2);
            b.SetSamples(std::max<LONGLONG>(0, at - (fade - fade / 2)));
            endTicks = e.GetFixedTicks();
            startTicks = b.GetFixedTicks();
        }
        Trim(m_clip, endTicks, FALSE);
        Trim(m_clip1, startTicks, TRUE);
        UpdateAutoCrossfades();
        ShowOutlines(view, TRUE);
        return;
    }
    Trim(m_clip, edge, StartEdge());
    const LONGLONG slack = std::llabs(view->XToAbsTime(x + 2) - view->XToAbsTime(x));
    for (Work& w : m_companions) {
        if (m_relative) {
            Trim(w, std::max<LONGLONG>(0, w.pressEdge + moved), StartEdge());
            w.engaged = TRUE;
            continue;
        }
        if (!w.engaged) {
            const LONGLONG a = w.stream->GetAbsStart().GetFixedTicks(), b = w.stream->GetAbsEnd().GetFixedTicks();
            if ((edge >= a && edge <= b) || std::llabs(w.pressEdge - edge) < slack) w.engaged = TRUE;
        }
        if (w.engaged) Trim(w, edge, StartEdge());
    }
    UpdateAutoCrossfades();
    ShowOutlines(view, TRUE);
}

BOOL CCropTool::OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) {
    CMouseTool::OnMouseMove(view, flags, x, y);
    if (view->IsTransportRecording()) return FALSE;
    if (!m_mode) {
        if (::GetCapture() || (CropKeyDown(VK_MENU) && !CropKeyDown(VK_SHIFT))) return FALSE;
        CStream* clip = nullptr;
        BOOL follow = FALSE, present = FALSE;
        const int zone = HitTestZone(view, x, y, &clip, &follow, &present);
        const BOOL contents = CropKeyDown(VK_SHIFT) && CropKeyDown(VK_MENU) ? TRUE : FALSE;
        if (zone == 0) {
            CStream* earlier = nullptr;
            CStream* later = nullptr;
            if (!FindBoundary(view, x, y, &earlier, &later)) return FALSE;
            SetCursor(m_cursors[7] ? m_cursors[7] : LoadCursorW(nullptr, IDC_SIZEWE));
            return TRUE;
        }
        if (zone == 2 && (!contents || !MovesContents(clip))) return FALSE;
        if (contents) SetZoneCursor(zone, FALSE, FALSE);
        else SetZoneCursor(zone, follow, present);
        return TRUE;
    }
    // The first pixel either side of the press is dead; back there after a drag the clip is as
    // it was at the press, not left at the last step.
    if (std::labs(x - m_pressX) <= 1) {
        if (m_firstMovePending) return TRUE;
        auto back = [](Work& w) {
            if (!w.stream) return;
            w.origin = w.stream->GetAbsoluteStart();
            w.start = w.stream->GetStart();
            w.length = w.stream->GetLength();
            w.fadeIn = w.savedIn;
            w.fadeOut = w.savedOut;
        };
        back(m_clip);
        back(m_clip1);
        for (Work& w : m_companions) back(w);
        m_neighbours.clear();
        ShowOutlines(view, TRUE);
        return TRUE;
    }
    Step(view, x);
    m_firstMovePending = FALSE;
    return TRUE;
}

BOOL CCropTool::Commit() {
    CFenwirthDoc* doc = Document();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CUndoHistory* history = sel ? sel->GetHistory() : nullptr;
    if (!doc || !history) return FALSE;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kCropName));
    if (!group) return FALSE;
    auto add = [&](const Work& w) {
        CropParams params(w.stream);
        params.newOrigin = w.origin;
        params.newStart = w.start;
        params.newLength = w.length;
        const BOOL windowChanged = params.newOrigin.GetRaw() != params.oldOrigin.GetRaw() ||
                                   params.newStart.GetRaw() != params.oldStart.GetRaw() ||
                                   params.newLength.GetRaw() != params.oldLength.GetRaw();
        if (windowChanged && !group->Add(std::unique_ptr<CUndoAction>(CCmdCropStream::Create(doc, params)))) return FALSE;
        if (w.stream->GetStreamKind() == 1 && (w.fadeIn != w.savedIn || w.fadeOut != w.savedOut) &&
            !group->Add(std::unique_ptr<CUndoAction>(CCmdFadeStream::Create(doc, w.stream, w.fadeIn, w.fadeOut))))
            return FALSE;
        return TRUE;
    };
    BOOL ok = TRUE;
    for (const Work& w : m_companions)
        if (ok && w.engaged) ok = add(w);
    if (ok) ok = add(m_clip);
    if (ok && m_clip1.stream) ok = add(m_clip1);
    // The neighbours' side of the automatic crossfades, in the same step.
    for (const Neighbour& n : m_neighbours) {
        if (!ok || (n.fadeIn == n.savedIn && n.fadeOut == n.savedOut)) continue;
        ok = group->Add(std::unique_ptr<CUndoAction>(CCmdFadeStream::Create(doc, n.stream, n.fadeIn, n.fadeOut)));
    }
    if (!ok) {
        group->Revert();
        return FALSE;
    }
    return ClipsToolCommit(doc, std::move(group));
}

void CCropTool::Finish(CClipsView* view) {
    ShowOutlines(view, FALSE);
    std::vector<CStream*> edited;
    if (m_clip.stream) edited.push_back(m_clip.stream);
    if (m_clip1.stream) edited.push_back(m_clip1.stream);
    for (const Work& w : m_companions) edited.push_back(w.stream);
    for (const Neighbour& n : m_neighbours) edited.push_back(n.stream);
    // Idle before the mouse goes: letting it go cancels again.
    m_clip = Work{};
    m_clip1 = Work{};
    m_companions.clear();
    m_neighbours.clear();
    m_mode = 0;
    m_firstMovePending = FALSE;
    m_row = -1;
    ReleasePress(view);
    for (CStream* s : edited) view->InvalidateClip(s);
}

BOOL CCropTool::OnLButtonUp(CClipsView* view, UINT, LONG, LONG) {
    if (EndIdlePress(m_mode != 0)) return FALSE;
    // A click without a move changes nothing.
    const BOOL moved = m_firstMovePending ? FALSE : TRUE;
    const BOOL slipClick = !moved && m_mode == 3 ? TRUE : FALSE;
    const POINT press{m_pressX, m_pressY};
    ShowOutlines(view, FALSE);
    if (moved) Commit();
    Finish(view);
    // A Shift+Alt click inside a clip is the pane's: it extends the time selection there.
    if (slipClick && CropKeyDown(VK_MENU)) view->PanePress(MK_SHIFT, CPoint(press.x, press.y));
    return TRUE;
}

void CCropTool::OnCancelMode(CClipsView* view) {
    if (!EndIdlePress(m_mode != 0)) Finish(view);
}

void CCropTool::OnClipRemoved(CClipsView* view, CStream* clip) {
    if (!m_mode || !clip) return;
    BOOL ours = clip == m_clip.stream || clip == m_clip1.stream ? TRUE : FALSE;
    for (const Work& w : m_companions) ours = ours || w.stream == clip;
    for (const Neighbour& n : m_neighbours) ours = ours || n.stream == clip;
    if (ours) OnCancelMode(view);
}

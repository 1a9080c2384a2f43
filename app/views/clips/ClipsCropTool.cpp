/*
 * Lets the mouse trim a clip's edges, slip its contents, move an edge together with the contents,
 * or drag the boundary between two clips. A press picks the gesture and snapshots the pressed
 * clip, and an edge or slip drag also takes the other selected clips along. Each mouse step works
 * out the result afresh from the values at the press, so steps do not add up, and shows it through
 * the view's preview table. The clips themselves change only on button up, when Commit gathers the
 * results into one undo step. Commit reads fades and curves back from the preview table, so it has
 * to run before Finish, which empties the table and returns the tool to idle.
 */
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
// Pixels. The minimum of 18 leaves a narrow clip two edge strips of 6 and a middle of 6. The same
// 6 pixels are the reach within which a snapped time is taken.
constexpr LONG kCropEdge = 6, kCropMinWidth = 3 * kCropEdge;

// Null when there is no module or the load fails. The places that set these cursors fall back to
// the system's left-right arrow.
HCURSOR CropCursor(UINT id) {
    HINSTANCE module = AfxGetResourceHandle();
    return module ? LoadCursorW(module, MAKEINTRESOURCEW(id)) : nullptr;
}

// GetKeyState gives the key as of the message being handled; its high bit, which makes the value
// negative, means down.
BOOL CropKeyDown(int vk) { return GetKeyState(vk) < 0 ? TRUE : FALSE; }

// Zeroes both lengths first, so a clip without fades reads as 0 and 0. The result also tells
// HitTestZone whether to treat the clip as audio: only kind 1 with readable fades gives TRUE.
BOOL CropFadesOf(CStream* s, LONG* in, LONG* out) {
    *in = *out = 0;
    if (!s || s->GetStreamKind() != 1) return FALSE;
    IClip* clip = nullptr;
    if (FAILED(s->GetClip(&clip)) || !clip) return FALSE;
    const BOOL ok = SUCCEEDED(clip->GetFadeLengths(in, out)) ? TRUE : FALSE;
    clip->Release();
    return ok;
}

// Right and bottom are outside, so strips that touch never share a pixel.
BOOL CropInRect(const RECT& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

// Fade lengths after an edge has moved, worked out from the lengths at the press; the callers pass
// samples. With follow, the fade's inner end stays where it was in the song: a start pressed at
// 1000 with a fade of 200 and dragged to 900 gets 300, still ending at 1200.
void CropEdgeFades(BOOL startEdge, BOOL follow, LONGLONG start, LONGLONG end, LONGLONG pressEdge, LONG savedIn,
                   LONG savedOut, LONG* fadeIn, LONG* fadeOut) {
    LONGLONG in = savedIn, out = savedOut;
    // The plain stretch between the two fades; negative when they would overlap. The dragged side
    // gives way first: start 1000, end 1500 and fades of 300 each give a gap of -100, so the
    // fade-in shrinks to 200.
    const LONGLONG gap = (end - savedOut) - (start + savedIn);
    if (startEdge) {
        if (follow) in = savedIn + (pressEdge - start);
        else if (gap < 0) in = savedIn + gap;
        // The start has entered the fade-out itself, so that one is cut to what is left. With the
        // start at 1300 in the same example the fade-out becomes 200, and the fade-in comes to
        // -100, which the clamp below turns into 0.
        if (start > end - savedOut) out = end - start;
    } else {
        if (follow) out = savedOut + (end - pressEdge);
        else if (gap < 0) out = savedOut + gap;
        if (start + savedIn > end) in = end - start;
    }
    // Held at 0 or more because clamp needs a lower bound no greater than its upper one; an empty
    // window leaves both fades 0.
    const LONGLONG window = std::max<LONGLONG>(0, end - start);
    *fadeIn = static_cast<LONG>(std::clamp<LONGLONG>(in, 0, window));
    *fadeOut = static_cast<LONG>(std::clamp<LONGLONG>(out, 0, window));
}

// A slip moves only the origin; the window keeps its place in the song. With the origin at 0, the
// window starting at 100 and the contents ending at 500, amounts from -399 to 100 pass: 101 would
// put the origin past the window's start, and -400 would leave no contents after it. The output is
// written only on success.
BOOL CropSlipWindow(const CropWindowTicks& at, LONGLONG contentEnd, LONGLONG amount, CropWindowTicks* out) {
    // The window never shows time before the contents begin nor after they end.
    if (at.origin + amount > at.start || contentEnd + amount <= at.start) return FALSE;
    *out = CropWindowTicks{at.origin + amount, at.start, at.end};
    return TRUE;
}

// Moves an edge and shifts the origin by the same distance, so the contents travel with the edge.
// Only the origin's shift is rounded to the grain; the edge lands exactly where asked.
CropWindowTicks CropMoveEdgeWithContents(BOOL startEdge, const CropWindowTicks& at, LONGLONG edge, LONGLONG grain) {
    // Rounds to the nearest multiple, halves away from zero. Integer division truncates towards
    // zero, so negatives are mirrored to behave like positives: with a grain of 10, 15 gives 20
    // and -15 gives -20. A grain of 1 or less passes through, which also keeps zero out of the
    // division.
    auto rounded = [grain](LONGLONG d) {
        if (grain <= 1) return d;
        const LONGLONG half = grain / 2;
        return (d >= 0 ? (d + half) / grain : -((-d + half) / grain)) * grain;
    };
    if (startEdge) {
        // The edge stops at the opposite one, so the window can become empty but never inverted.
        // The shift is measured from the held edge, not from the pointer.
        const LONGLONG t = std::min(edge, at.end);
        return CropWindowTicks{at.origin + rounded(t - at.start), t, at.end};
    }
    const LONGLONG t = std::max(edge, at.start);
    return CropWindowTicks{at.origin + rounded(t - at.end), at.start, t};
}

CCropTool::CCropTool(CClipsView* host) : CMouseTool(kCrop, nullptr, host) {
    // The order of the ids is relied on by SetZoneCursor, which computes its index, and by the
    // boundary gesture, which uses index 7.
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

// Returns 0 for nothing, 1 for the left edge, 2 for the middle, 3 for the right edge. A point that
// lies on a clip but in none of its zones, such as the top quarter of an audio edge without a
// fade, falls through to the clips drawn beneath it.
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
        // The height is tested on the clip's true rectangle; only the width is ever widened.
        if (!view->GetClipRect(row, s, &rc) || y < rc.top || y >= rc.bottom) continue;
        // A narrow clip's edges are found on a rectangle widened about its centre.
        RECT wide = rc;
        // A clip 10 pixels wide gains 4 on each side: the left moves out by (18 - 10) / 2 and the
        // right is set 18 from it.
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
            // With a fade the whole height of the strip counts. In a clip 40 pixels high the
            // lowest 10 set follow, and the rest of the strip drags the edge alone.
            if (fade > 0) {
                *present = TRUE;
                if (y >= strip.bottom - h / 4 && CropInRect(strip, x, y)) *fol = TRUE;
                return CropInRect(strip, x, y);
            }
            RECT lower = strip;
            // For the same 40 pixels the strip begins 10 below the top.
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
        // Reached only when neither edge strip took the point. The strips' columns are left out,
        // so the refused top part of an edge does not count as the middle.
        if (x >= wide.left + kCropEdge && x < wide.right - kCropEdge) {
            *clip = s;
            return 2;
        }
    }
    return 0;
}

// Finds two clips that meet or overlap at the pointer and returns them in song order. Both outputs
// stay null unless the result is TRUE.
BOOL CCropTool::FindBoundary(CClipsView* view, LONG x, LONG y, CStream** earlier, CStream** later) {
    *earlier = *later = nullptr;
    LONG row = 0;
    std::vector<CStream*> clips;
    if (!view->ClipsOfRowAt(y, &row, &clips)) return FALSE;
    // Clips whose span reaches within 2 pixels of x, the point within 4 pixels of their top or
    // bottom (or 2 outside): the fade handles lie lower, the edges' zones were tried first.
    const LONGLONG t = view->XToAbsTime(x);
    // Two pixels expressed as time at the present zoom, measured at the pointer.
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
    // Exactly two: with a third clip in reach it would be unclear which pair is meant.
    if (found.size() != 2) return FALSE;
    CStream* p = found[0];
    CStream* q = found[1];
    // The row's order need not be the song's. The caller trims the end of the first and the start
    // of the second, so the order matters.
    if (q->GetAbsStart().GetFixedTicks() < p->GetAbsStart().GetFixedTicks()) std::swap(p, q);
    // They meet or overlap, and x lies at the meeting or inside the overlap.
    const LONGLONG pEnd = p->GetAbsEnd().GetFixedTicks(), qStart = q->GetAbsStart().GetFixedTicks();
    // A gap of up to 2 pixels still counts as meeting. With a slack of 20, an end at 1000 and a
    // start at 1015, the pair is accepted for pointer times from 980 to 1035.
    if (pEnd + slack < qStart) return FALSE;
    if (t < std::min(pEnd, qStart) - slack || t > std::max(pEnd, qStart) + slack) return FALSE;
    *earlier = p;
    *later = q;
    return TRUE;
}

// Follow takes precedence over a mere fade. The index is the variant plus the side, so a right
// edge with fade follow uses 4 + 1 = 5.
void CCropTool::SetZoneCursor(int zone, BOOL follow, BOOL fadePresent) {
    const int side = zone == 1 ? 0 : 1;
    const int variant = follow ? 4 : fadePresent ? 2 : 0;
    HCURSOR c = zone == 2 ? m_cursors[6] : m_cursors[variant + side];
    SetCursor(c ? c : LoadCursorW(nullptr, IDC_SIZEWE));
}

// A region's plug-in analysed the audio where it lies: its contents stay put.
BOOL CCropTool::MovesContents(CStream* s) {
    // A clip with a nonzero pattern value is refused as well, and so is null.
    return s && s->GetPatternValue() == 0 && !CClipsView::HasClipModeFlag(s) ? TRUE : FALSE;
}

// Turns a window in absolute fixed ticks into the origin, start and length of a Work, in the
// clip's own time format, and updates the fades. The stream is only read; it keeps its values from
// the press throughout the drag.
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
    // The start is stored relative to the origin, not as a song position.
    CXTime start(conv, window.start - window.origin);
    CXTime length(conv, std::max<LONGLONG>(0, window.end - window.start));
    // Start and length follow the format of the clip's own start. Each is converted with the
    // position it counts from: the start from the new origin, the length from the window's start.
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
    // Fade lengths are in samples, so the window and the pressed edge are converted before the
    // fades are worked out.
    const LONGLONG a = CXTime(conv, window.start).GetSamples(), b = CXTime(conv, window.end).GetSamples();
    CropEdgeFades(StartEdge(), FALSE, a, b, CXTime(conv, w.pressEdge).GetSamples(), w.savedIn, w.savedOut, &w.fadeIn,
                  &w.fadeOut);
}

LONGLONG CCropTool::SlipAmount(CClipsView* view, LONG x) {
    // The press time stays where it was in the song, so a scrolled pane keeps the contents under
    // the mouse.
    const LONGLONG d = view->XToAbsTime(x) - m_pressTime;
    // The distance is snapped without its sign, so a slip to the left snaps like one to the right.
    // With a reach of 12, a drag of -95 whose size snaps to 100 gives -100; if the nearest step
    // were 120, it would stay -95.
    const LONGLONG size = std::llabs(d);
    const LONGLONG snapped = view->SnapToolTime(size);
    const LONGLONG reach = std::llabs(view->XToAbsTime(x + kCropEdge) - view->XToAbsTime(x));
    const LONGLONG amount = std::llabs(snapped - size) > reach ? size : snapped;
    return d < 0 ? -amount : amount;
}

// Works in two passes: the first checks every clip and stores its new window, the second applies
// them. An early return therefore leaves all Work records and the previews as the last allowed
// step made them.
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
        // Publish and Commit pass over companions that are not engaged.
        w.engaged = TRUE;
        SetWindow(w, next[i]);
    }
    Publish(view);
}

// Snapshots a clip at the press. The saved fades stay fixed during the drag, as the basis for each
// recalculation and for spotting a change at commit; the current ones start out equal.
CCropTool::Work CCropTool::MakeWork(CStream* s, BOOL startEdge) {
    Work w;
    w.stream = s;
    w.origin = s->GetAbsoluteStart();
    w.start = s->GetStart();
    w.length = s->GetLength();
    CropFadesOf(s, &w.savedIn, &w.savedOut);
    w.fadeIn = w.savedIn;
    w.fadeOut = w.savedOut;
    // The absolute time of the edge being dragged, from which the drag's distance and fade follow
    // are measured.
    w.pressEdge = (startEdge ? s->GetAbsStart() : s->GetAbsEnd()).GetFixedTicks();
    return w;
}

// Gathers the other selected clips that the drag may take along. The pressed clip must already be
// in m_clip, since it is tested against the selection and left out of the list.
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
        // When the selection has a time range, only clips overlapping it come along. A clip that
        // ends exactly where the range begins, or begins exactly where it ends, stays out.
        if (thru > from) {
            const LONGLONG a = s->GetAbsStart().GetFixedTicks(), b = s->GetAbsEnd().GetFixedTicks();
            if (b <= from || a >= thru) continue;
        }
        m_companions.push_back(MakeWork(s, StartEdge()));
    }
}

// Returns FALSE for a press the tool does not take. Each refusal comes before CapturePress and
// before any state of the new drag is set.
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
    // The boundary is tried only when no clip zone took the point, so an edge wins over it.
    if (zone == 0) {
        CStream* earlier = nullptr;
        CStream* later = nullptr;
        if (!FindBoundary(view, x, y, &earlier, &later)) return FALSE;
        m_relative = FALSE;
        m_mode = 6;
        // The two facing fades keep their inner ends while the boundary moves: Trim reads this for
        // the earlier clip's fade-out and the later clip's fade-in.
        m_follow = TRUE;
        m_firstMovePending = TRUE;
        // The earlier clip is edited at its end, the later at its start. m_clip1 is filled for
        // this gesture only, so elsewhere a null stream in it means there is no second clip.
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
    // A plain press inside a clip is not this tool's.
    if (zone == 2 && !contents) return FALSE;
    if (contents && !MovesContents(clip)) return FALSE;
    CapturePress(view, x, y, flags);
    // With Shift alone the companions move by the same distance as the pressed edge, instead of
    // going to the same time.
    m_relative = CropKeyDown(VK_SHIFT) && !CropKeyDown(VK_MENU) ? TRUE : FALSE;
    // The modes: 1 and 2 trim the start and the end, 3 slips the contents, 4 and 5 move the start
    // and the end with the contents. 6, set above, is the boundary and 0 is idle.
    m_mode = zone == 2 ? 3 : zone == 1 ? (contents ? 4 : 1) : (contents ? 5 : 2);
    // The fades of a content move follow the edge rules, without fade follow.
    m_follow = contents ? FALSE : follow;
    // Stays set until the first real step, so that a mere click commits nothing.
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

// The song time for a dragged edge: never below 0, snapped to the grid when near it, then passed
// through the zero-crossing search for the pressed clip.
LONGLONG CCropTool::EdgeTime(CClipsView* view, LONG x) {
    const LONGLONG t = view->XToAbsTime(x);
    if (t < 0) return 0;
    // The grid is taken within 6 pixels, else the pointer's own time.
    const LONGLONG snapped = view->SnapToolTime(t);
    // If 6 pixels are 60 ticks, a pointer at 1000 takes a grid time of 1050 but not one of 1070.
    const LONGLONG reach = std::llabs(view->XToAbsTime(x + kCropEdge) - t);
    const LONGLONG edge = std::llabs(snapped - t) > reach ? t : snapped;
    // The grid's own search buffer, kept while zero-crossing snap is on.
    return view->GetRuler().GetSnapGrid().SnapTicksToZeroCrossing(m_clip.stream, edge);
}

// Applies only to clips with the mode flag. The start may not pass the end of the contents, nor
// the end come before their beginning: with contents from 100 to 500, a start dragged to 600 is
// held at 500 and an end dragged to 50 at 100.
LONGLONG CropEdgeWithinContents(CStream* clip, BOOL startEdge, LONGLONG edge) {
    if (!CClipsView::HasClipModeFlag(clip)) return edge;
    CXTime bound;
    if (startEdge) return std::min(edge, clip->GetContentEnd(&bound, 0, FALSE)->GetFixedTicks());
    return std::max(edge, clip->GetContentStart(&bound)->GetFixedTicks());
}

// Moves one edge of a clip and leaves the other at the stream's own place. Start and length are
// written in the format of the clip's own start, as in SetWindow.
void CCropTool::Trim(Work& w, LONGLONG edge, BOOL startEdge) {
    CStream* s = w.stream;
    edge = CropEdgeWithinContents(s, startEdge, edge);
    ITimeConvert* conv = w.origin.PeekConverter();
    const BOOL musical = s->GetStart().IsMusical();
    const LONGLONG absStart = (w.origin + w.start).GetFixedTicks();
    const LONGLONG absEnd = s->GetAbsEnd().GetFixedTicks();
    LONGLONG newStart = absStart, newEnd = absEnd;
    if (startEdge) {
        // The window's start is held inside the song and before its end; the origin, where the
        // contents count from, never moves.
        newStart = std::clamp<LONGLONG>(edge, 0, absEnd);
        // Counted from the origin, so it is negative when the edge is pulled out before it: origin
        // 1000 and edge 900 give -100.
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
        // The end stops at the clip's start, which leaves a length of 0 at the least. The start in
        // the Work is not touched.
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
    // The saved fades go in, not the current ones, so a fade shortened during the drag grows back
    // when the edge returns.
    CropEdgeFades(startEdge, m_follow, startSamples, endSamples, pressSamples, w.savedIn, w.savedOut, &w.fadeIn,
                  &w.fadeOut);
}

BOOL CCropTool::AutoCrossfadeOn() const {
    CFenwirthApp* app = GetFenwirthApp();
    return app && app->Options().autoCrossfade ? TRUE : FALSE;
}

// Rebuilds the preview table from the Work records after each step. The table is more than a
// picture: the crossfades worked out here are what Commit later reads.
void CCropTool::Publish(CClipsView* view) {
    ClipPreviewTable& table = view->Previews();
    // Where the previews were drawn, then where they are now.
    for (CStream* s : table.Streams()) view->InvalidateClip(s);
    table.Clear();
    // ComputeCrossfades fills this again. Left uncleared, it could keep clips that the edge no
    // longer touches.
    m_neighbours.clear();
    auto put = [&](const Work& w) { table.Put(w.stream, w.origin, w.start, w.length, w.fadeIn, w.fadeOut); };
    put(m_clip);
    if (m_clip1.stream) put(m_clip1);
    for (const Work& w : m_companions)
        if (w.engaged) put(w);
    // A slip moves no edge, so it makes no crossfades.
    if (AutoCrossfadeOn() && m_mode != 3) {
        if (m_mode == 6) {
            table.CrossfadePartners(m_clip.stream, 2, m_clip1.stream);
        } else {
            // Only the dragged edges crossfade; the fades starting from nothing take the
            // crossfade curves of the fade commands.
            CFenwirthApp* app = GetFenwirthApp();
            const DefaultFadeCurves curves = app ? app->DefaultFades() : DefaultFadeCurves{};
            // 1 stands for the start edge, 2 for the end edge.
            table.ComputeCrossfades(StartEdge() ? 1 : 2, curves.crossSecond, curves.crossFirst, &m_neighbours);
        }
    }
    for (CStream* s : table.Streams()) view->InvalidateClip(s);
}

void CCropTool::Unpublish(CClipsView* view) {
    ClipPreviewTable& table = view->Previews();
    // A copy, because the list is needed again after the table is cleared: once to repaint where
    // the previews were, once where the clips really lie.
    const std::vector<CStream*> shown = table.Streams();
    for (CStream* s : shown) view->InvalidateClip(s);
    table.Clear();
    for (CStream* s : shown) view->InvalidateClip(s);
}

// One step of the drag, with the pointer at x. Outside a slip, the edge time is found once for the
// pressed clip and then applied to the companions by the rules of each mode.
void CCropTool::Step(CClipsView* view, LONG x) {
    if (m_mode == 3) {
        SlipStep(view, x);
        return;
    }
    const LONGLONG edge = EdgeTime(view, x);
    const LONGLONG moved = edge - m_clip.pressEdge;
    if (m_mode == 4 || m_mode == 5) {
        if (!MovesContents(m_clip.stream)) return;
        // One companion whose contents may not move stops the whole step, before anything has
        // changed.
        for (const Work& w : m_companions)
            if (!MovesContents(w.stream)) return;
        auto move = [&](Work& w, LONGLONG t) {
            CStream* s = w.stream;
            const CropWindowTicks at{s->GetAbsoluteStart().GetFixedTicks(), s->GetAbsStart().GetFixedTicks(),
                                     s->GetAbsEnd().GetFixedTicks()};
            // A musical clip's origin shifts by whole ticks; a clip in seconds takes the exact
            // distance.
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
            // Once taken along, a companion stays with the edge for the rest of the drag. If its
            // end was at 800, an edge coming from 1000 takes it at 800 and also carries it back
            // out to 950.
            if (!w.engaged && edge <= w.pressEdge) w.engaged = TRUE;
            if (w.engaged) move(w, edge);
        }
        Publish(view);
        return;
    }
    if (m_mode == 6) {
        // With automatic crossfades the two audio clips overlap by 10 ms around the pointer.
        LONGLONG endTicks = edge, startTicks = edge;
        if (AutoCrossfadeOn()) {
            ITimeConvert* conv = m_clip.origin.PeekConverter();
            CXTime span;
            span.InitSeconds(conv, 0.01);
            // The halves are split so that an odd length is kept whole: a span of 441 samples puts
            // the end 220 after the pointer and the start 221 before it.
            const LONGLONG fade = span.GetSamples(), at = CXTime(conv, edge).GetSamples();
            CXTime e, b;
            // Each time is set up in seconds before it is given its sample position.
            e.InitSeconds(conv, 0.0);
            b.InitSeconds(conv, 0.0);
            e.SetSamples(at + fade / 2);
            b.SetSamples(std::max<LONGLONG>(0, at - (fade - fade / 2)));
            endTicks = e.GetFixedTicks();
            startTicks = b.GetFixedTicks();
        }
        Trim(m_clip, endTicks, FALSE);
        Trim(m_clip1, startTicks, TRUE);
        Publish(view);
        return;
    }
    Trim(m_clip, edge, StartEdge());
    const LONGLONG slack = std::llabs(view->XToAbsTime(x + 2) - view->XToAbsTime(x));
    // The other selected clips. With Shift they all move at once by the same distance; otherwise
    // each waits until the edge reaches it.
    for (Work& w : m_companions) {
        if (m_relative) {
            Trim(w, std::max<LONGLONG>(0, w.pressEdge + moved), StartEdge());
            w.engaged = TRUE;
            continue;
        }
        if (!w.engaged) {
            const LONGLONG a = w.stream->GetAbsStart().GetFixedTicks(), b = w.stream->GetAbsEnd().GetFixedTicks();
            // Reached means that the edge lies within the clip, or less than 2 pixels from the
            // clip's own edge at the press. A clip from 500 to 800 ignores an end dragged from
            // 1000 until it comes to about 800, and follows it from then on, outwards too.
            if ((edge >= a && edge <= b) || std::llabs(w.pressEdge - edge) < slack) w.engaged = TRUE;
        }
        if (w.engaged) Trim(w, edge, StartEdge());
    }
    Publish(view);
}

BOOL CCropTool::OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) {
    CMouseTool::OnMouseMove(view, flags, x, y);
    if (view->IsTransportRecording()) return FALSE;
    if (!m_mode) {
        // Without a drag this only chooses the cursor. It keeps out while any window of this
        // thread holds the capture, and while Alt is down without Shift.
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
        // The middle shows the slip cursor only where a press would begin a slip.
        if (zone == 2 && (!contents || !MovesContents(clip))) return FALSE;
        if (contents) SetZoneCursor(zone, FALSE, FALSE);
        else SetZoneCursor(zone, follow, present);
        return TRUE;
    }
    // The first pixel either side of the press is dead; back there after a drag the clip is as
    // it was at the press, not left at the last step.
    if (std::labs(x - m_pressX) <= 1) {
        if (m_firstMovePending) return TRUE;
        // Restores the values but not the engaged marks, so companions already reached are still
        // taken along when the drag goes on.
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
        Publish(view);
        return TRUE;
    }
    Step(view, x);
    // From here on the release commits, even if the pointer has come back to the press. Clips
    // whose values are unchanged then add no action.
    m_firstMovePending = FALSE;
    return TRUE;
}

// Turns the Work records and the preview table into undo actions in one group. FALSE means that
// nothing was committed, for want of a document, a history or memory, or because an action could
// not be added.
BOOL CCropTool::Commit(CClipsView* view) {
    CFenwirthDoc* doc = Document();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CUndoHistory* history = sel ? sel->GetHistory() : nullptr;
    if (!doc || !history) return FALSE;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kCropName));
    if (!group) return FALSE;
    const ClipPreviewTable& table = view->Previews();
    // The curves a crossfade gave fades that had none.
    auto addCurves = [&](CStream* s) {
        LONG in = 0, out = 0, ownIn = 1, ownOut = 1;
        table.GetProposedCurves(s, &in, &out);
        // Zero means that no curve is proposed for that side, which then keeps its own. TRUE here
        // says that there was nothing to do, not that an action was added.
        if ((!in && !out) || FAILED(s->GetFadeCurves(&ownIn, &ownOut))) return TRUE;
        const LONG newIn = in ? in : ownIn, newOut = out ? out : ownOut;
        if (newIn == ownIn && newOut == ownOut) return TRUE;
        return group->Add(std::unique_ptr<CUndoAction>(CCmdSetFadeCurve::Create(doc, s, newIn, newOut)));
    };
    // Adds up to three actions for a clip, in this order: window, fades, curves. Each is left out
    // when it would change nothing.
    auto add = [&](const Work& w) {
        // The fades as the table has them, crossfades included.
        LONG fadeIn = w.fadeIn, fadeOut = w.fadeOut;
        if (table.Has(w.stream)) table.GetFades(w.stream, &fadeIn, &fadeOut);
        CropParams params(w.stream);
        params.newOrigin = w.origin;
        params.newStart = w.start;
        params.newLength = w.length;
        // Raw values are compared, which is why SetWindow puts back the clip's own times when a
        // window returns to where it was.
        const BOOL windowChanged = params.newOrigin.GetRaw() != params.oldOrigin.GetRaw() ||
                                   params.newStart.GetRaw() != params.oldStart.GetRaw() ||
                                   params.newLength.GetRaw() != params.oldLength.GetRaw();
        if (windowChanged && !group->Add(std::unique_ptr<CUndoAction>(CCmdCropStream::Create(doc, params)))) return FALSE;
        if (w.stream->GetStreamKind() == 1 && (fadeIn != w.savedIn || fadeOut != w.savedOut) &&
            !group->Add(std::unique_ptr<CUndoAction>(CCmdFadeStream::Create(doc, w.stream, fadeIn, fadeOut))))
            return FALSE;
        return addCurves(w.stream);
    };
    BOOL ok = TRUE;
    // Companions the edge never reached are left out. After the first failure nothing more is
    // added.
    for (const Work& w : m_companions)
        if (ok && w.engaged) ok = add(w);
    if (ok) ok = add(m_clip);
    if (ok && m_clip1.stream) ok = add(m_clip1);
    // The neighbours' side of the automatic crossfades, in the same step.
    for (const ClipPreviewTable::Crossfade& n : m_neighbours) {
        LONG fadeIn = n.savedIn, fadeOut = n.savedOut;
        table.GetFades(n.neighbour, &fadeIn, &fadeOut);
        // A neighbour whose fades came out as they were needs no action.
        if (!ok || (fadeIn == n.savedIn && fadeOut == n.savedOut)) continue;
        ok = group->Add(std::unique_ptr<CUndoAction>(CCmdFadeStream::Create(doc, n.neighbour, fadeIn, fadeOut))) &&
             addCurves(n.neighbour);
    }
    if (!ok) {
        // Takes back what the group already holds, so that a failed edit does not stay half done.
        group->Revert();
        return FALSE;
    }
    return ClipsToolCommit(doc, std::move(group));
}

// Ends the drag after a commit and after a cancel alike. The touched clips are listed before the
// records are cleared, since they are repainted last, when the tool is idle and the previews are
// gone.
void CCropTool::Finish(CClipsView* view) {
    Unpublish(view);
    std::vector<CStream*> edited;
    if (m_clip.stream) edited.push_back(m_clip.stream);
    if (m_clip1.stream) edited.push_back(m_clip1.stream);
    for (const Work& w : m_companions) edited.push_back(w.stream);
    for (const ClipPreviewTable::Crossfade& n : m_neighbours) edited.push_back(n.neighbour);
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
    // Copied before Finish, which ends the press and so may not leave these values standing.
    const POINT press{m_pressX, m_pressY};
    // Has to come before Finish, which clears everything Commit reads. If it fails, Finish still
    // removes the previews and the clips show their own values again.
    if (moved) Commit(view);
    Finish(view);
    // A Shift+Alt click inside a clip is the pane's: it extends the time selection there.
    if (slipClick && CropKeyDown(VK_MENU)) view->PanePress(MK_SHIFT, CPoint(press.x, press.y));
    return TRUE;
}

// There is nothing to undo: until Commit the drag exists only in the Work records and the preview
// table, and Finish drops both.
void CCropTool::OnCancelMode(CClipsView* view) {
    if (!EndIdlePress(m_mode != 0)) Finish(view);
}

// The Work records and neighbours hold plain pointers, so a drag involving the clip is ended as a
// whole. Finish still passes the clip to InvalidateClip, so this has to be called before the clip
// is destroyed.
void CCropTool::OnClipRemoved(CClipsView* view, CStream* clip) {
    if (!m_mode || !clip) return;
    BOOL ours = clip == m_clip.stream || clip == m_clip1.stream ? TRUE : FALSE;
    for (const Work& w : m_companions) ours = ours || w.stream == clip;
    for (const ClipPreviewTable::Crossfade& n : m_neighbours) ours = ours || n.neighbour == clip;
    if (ours) OnCancelMode(view);
}

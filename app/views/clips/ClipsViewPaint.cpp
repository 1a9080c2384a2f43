// The clip pane's paint pass and its hit tests: rows composed in the back buffer and copied once,
// clip bodies, contents (notes, controllers, waveforms), titles, outlines and shades, folder rows
// as the union of their members' clips, the now line over all.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/ViewShade.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/clips/EnvelopeColors.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/pianoroll/ControllerPane.h"
#include "app/views/strips/TVAudioTrackStrip.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/BusDataPane.h"
#include "app/views/track/panes/TrackView.h"
#include "audio/clips/AudClip.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/FolderTrack.h"
#include "model/MeterMap.h"
#include "model/MidiArith.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"

using namespace clipsgeom;

namespace {

// Indexes passed to ProgramScreenColor while painting, unlike the ready COLORREF values below,
// which go straight to GDI.
constexpr int kPaneBackground = 39, kSelectedBody = 92, kPlaceholder = 17, kZeroLine = 89, kFolderBox = 192, kFolderName = 194,
              kGapMark = 90, kModeClipBody = 218;
// Body and contents colour of an unselected clip. PaintClip swaps them when contents are not
// drawn, and BuildClipLayout has to make the same choice for the bars in folder rows.
constexpr COLORREF kClipBack = kClipBodyColour, kClipFore = kClipContentsColour;
constexpr DWORD kClipFlagMuted = 1;
constexpr int kMutedEvents = 196;
// The inline piano roll's notes: a body and, on notes tall and long enough, a darker edge.
constexpr COLORREF kInlineNoteColour = RGB(40, 90, 210), kInlineNoteEdge = RGB(10, 30, 90);
// The bars of the inline roll's controller band.
constexpr COLORREF kInlineValueColour = RGB(230, 120, 0);
// Rows this tall or taller show the controller band in their bottom quarter.
constexpr LONG kInlineBandRowHeight = 48;

// Fixed ticks rounded to whole ticks.
LONGLONG WholeTicks(LONGLONG fixed) { return (fixed + 0x8000) >> 16; }

// Moves each channel the fraction f of its way to 255: a channel of 100 with f 0.2 becomes 131.
// With f from 0 to 1 the result stays within a byte.
COLORREF Lighten(COLORREF c, double f) {
    auto up = [f](int v) { return int(v + (255 - v) * f); };
    return RGB(up(GetRValue(c)), up(GetGValue(c)), up(GetBValue(c)));
}
// Scales each channel towards 0: 100 with f 0.2 becomes 80.
COLORREF Darken(COLORREF c, double f) {
    auto down = [f](int v) { return int(v * (1.0 - f)); };
    return RGB(down(GetRValue(c)), down(GetGValue(c)), down(GetBValue(c)));
}

// With a text length of 0, ETO_OPAQUE just fills the rectangle in the DC's background colour.
// Callers therefore choose the colour through SetBkColor, and an empty or reversed rectangle draws
// nothing.
void Fill(HDC dc, const RECT& r) {
    if (r.right > r.left && r.bottom > r.top) ExtTextOutW(dc, r.left, r.top, ETO_OPAQUE, &r, u"", 0, nullptr);
}
// Puts the old background colour back, because the drawing around it keeps its own colour there:
// PaintClipContents goes on filling shapes with Fill after a muted one went through here.
void FillColour(HDC dc, const RECT& r, COLORREF c) {
    const COLORREF old = SetBkColor(dc, c);
    Fill(dc, r);
    SetBkColor(dc, old);
}

using viewpaint::Shade;

// LineTo leaves out its end point, so the line covers x0 up to but not including x1. The pen is
// taken out of the DC before it is deleted, since GDI must not delete a selected object.
void HLine(HDC dc, LONG x0, LONG x1, LONG y, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y, nullptr);
    LineTo(dc, x1, y);
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Saves the DC on construction and restores it at the end of the scope, which undoes colours,
// selected objects and clip regions together and also covers early exits. Copies are forbidden
// because two of them would restore the same saved level twice.
class DcState {
public:
    explicit DcState(HDC dc) : m_dc(dc), m_saved(SaveDC(dc)) {}
    ~DcState() { RestoreDC(m_dc, m_saved); }
    DcState(const DcState&) = delete;
    DcState& operator=(const DcState&) = delete;

private:
    HDC m_dc;
    int m_saved;
};

// The lane is the clip object's ordinal, with negative values taken as 0. A stream without a clip
// object, or with one of another class, lies in lane 0. GetClip hands out a counted reference, so
// it is released once the ordinal is read.
LONG ClipLane(CStream* s) {
    IClip* clip = nullptr;
    if (!s || FAILED(s->GetClip(&clip)) || !clip) return 0;
    auto* impl = dynamic_cast<CClip*>(clip);
    const LONG lane = impl ? std::max<LONG>(0, impl->GetOrdinal()) : 0;
    clip->Release();
    return lane;
}

// Frozen clips are left out of the painting, the folder unions and the clip layouts, yet they
// still take up time in a row: PaintTrackRow ends gaps at them and cuts the empty selection shade
// around them.
BOOL Frozen(CStream* s) { return s->TestClipFlags(kClipFlagExempt); }

// The kind filter of the searches: mode 0 keeps the kind, 1 the others, any other all.
bool KindPasses(CStream* s, LONG kind, LONG mode) {
    // A kind of -1 lets every stream through whatever the mode is.
    if (kind == -1 || (mode != 0 && mode != 1)) return true;
    const bool is = s->IsStreamKind(kind) ? true : false;
    return mode == 0 ? is : !is;
}

// The clip takes part in the selection as its track's row shows it.
bool TakesPart(const CTrkEvtSelection* sel, LONG trackId, const CStream* clip) {
    // Needs both the track and the stream in the selection. A null selection gives false, so
    // callers need no test of their own.
    return sel && sel->IsTrackInSelection(trackId) && sel->IsStreamSelected(clip);
}
// Only a clip taken whole inside the range is coloured as selected; one the range only crosses is
// shaded where the range covers it.
bool ShownSelected(const CTrkEvtSelection* sel, LONG trackId, CStream* clip) {
    return TakesPart(sel, trackId, clip) && IsWholeClipInRange(sel, clip);
}

// A pattern clip is titled with its transposition beside its name when it has one.
CString ClipTitle(CStream* clip) {
    // The %+d format writes the sign in both directions, so a name of Bass becomes Bass (+3) or
    // Bass (-2). A transposition of 0 leaves the name alone.
    CString title(clip->GetName());
    if (clip->GetPatternValue() != 0)
        if (const CStreamLoopRemix* loop = clip->FindLoopRemix(); loop && loop->GetSemitones() != 0)
            title.AppendFormat(u" (%+d)", int(loop->GetSemitones()));
    return title;
}

}  // namespace

// Makes the file-local lane rule callable from outside, so that other code sorts clips into the
// same lanes as the painting does.
LONG ClipsRowLane(CStream* s) { return ClipLane(s); }

// ---- Hit testing ----

BOOL CClipsView::GetClipRect(LONG row, CStream* clip, RECT* out) {
    // FALSE is returned only for a null argument; a clip outside the pane still gets a rectangle,
    // which callers test against their own bounds.
    if (!clip || !out) return FALSE;
    const LONG lanes = GetLaneCount(row);
    // A lane number beyond the row's count falls into the last lane: ordinal 5 in a row of 3 lanes
    // gives lane 2. A row with a single lane ignores ordinals, so its clips share the full height.
    const LONG lane = lanes > 1 ? std::min(ClipLane(clip), lanes - 1) : 0;
    RECT rc;
    GetClientRect(&rc);
    LONG left = 0, right = 0, top = 0, bottom = 0;
    // While a tool edits the clip its working window.
    ClipExtent(AbsTimeToX(m_previews.GetAbsStartTicks(clip)), AbsTimeToX(m_previews.GetAbsEndTicks(clip)), rc.right,
               &left, &right);
    ClipBand(GetRowTop(row), GetRowHeight(row), lane, lanes, &top, &bottom);
    *out = RECT{left, top, right, bottom};
    return TRUE;
}

// Describes each clip of the track as a ClipSpan and leaves the choice among overlapping ones to
// PickClipAt. The spans are built on demand from an index, so no list is allocated. On failure the
// out pointer is null.
BOOL CClipsView::FindClipAtTime(LONGLONG t, LONG trackId, CStream** clip, LONG lane, LONG kind, LONG mode) {
    if (!clip) return FALSE;
    *clip = nullptr;
    CFenwirthDoc* doc = GetProjectDocument();
    CTrack* track = doc ? doc->GetTrack(trackId) : nullptr;
    if (!track) return FALSE;
    const LONG n = track->GetClipCount();
    const LONG row = TrackIdToRowIndex(trackId);
    // Lanes count only where the row shows more than one. Otherwise the spans all get lane 0 and
    // the search is given -1 as its lane.
    const bool lanes = GetLaneCount(row) > 1;
    // The index of the last pressed clip within this track, or -1 when that clip is on another
    // track, so that PickClipAt can take it into account.
    LONG focus = -1;
    if (m_focus)
        for (LONG i = 0; i < n && focus < 0; ++i)
            if (track->GetClipAt(i) == m_focus) focus = i;
    auto spanOf = [&](size_t i) {
        ClipSpan span;
        CStream* s = track->GetClipAt(LONG(i));
        if (!s) {
            span.hasEvents = false;
            // An empty slot is described as having no events and the earliest possible start, so
            // the indexes of the spans still match those of the track.
            span.start = LLONG_MIN;
            return span;
        }
        span.start = s->GetAbsStart().GetFixedTicks();
        span.end = s->GetAbsEnd().GetFixedTicks();
        span.lane = lanes ? ClipLane(s) : 0;
        span.frozen = Frozen(s) ? true : false;
        span.modeFlag = HasClipModeFlag(s) ? true : false;
        // The kind filter is folded into hasEvents: a clip of an unwanted kind looks to PickClipAt
        // just like one without events, so the picker needs no filter of its own.
        span.hasEvents = s->GetEventCount() > 0 && KindPasses(s, kind, mode);
        return span;
    };
    const LONG at = PickClipAt(size_t(std::max<LONG>(0, n)), spanOf, t, lanes ? lane : -1, focus);
    if (at < 0) return FALSE;
    *clip = track->GetClipAt(at);
    return *clip ? TRUE : FALSE;
}

// Works in two stages: FindClipAtTime picks a clip by time and lane, then the point must also lie
// in that clip's rectangle. The row is reported as soon as it is known, so rowOut can be set
// although the result is FALSE.
BOOL CClipsView::HitTestClip(LONG x, LONG y, LONG* rowOut, CStream** clipOut, LONG inset, LONG kind, LONG mode) {
    if (rowOut) *rowOut = -1;
    if (clipOut) *clipOut = nullptr;
    LONG row = 0, lane = 0;
    HitTestRow(y, &row, &lane);
    BOOL folder = FALSE;
    const LONG id = RowIndexToTrackId(row, &folder);
    if (row >= GetRowCount() || id < 0) return FALSE;
    if (rowOut) *rowOut = row;
    if (folder) {
        // The composite segment under x; the left half picks its earliest clip, the right half
        // its latest-ending one.
        const LONGLONG t = XToAbsTime(x);
        std::vector<std::pair<LONGLONG, LONGLONG>> segments;
        std::vector<CStream*> streams;
        FolderSegments(id, &segments, &streams);
        // Start inclusive, end exclusive.
        auto seg = std::find_if(segments.begin(), segments.end(), [t](const auto& s) { return s.first <= t && t < s.second; });
        if (seg == segments.end()) return FALSE;
        const LONGLONG lo = seg->first, hi = seg->second;
        CStream *first = nullptr, *last = nullptr;
        for (CStream* s : streams) {
            const LONGLONG a = s->GetAbsStart().GetFixedTicks(), b = s->GetAbsEnd().GetFixedTicks();
            // Segments are unions of whole clips, so a clip that sticks out of this segment
            // belongs to another one.
            if (a < lo || b > hi) continue;
            // The strict comparisons here and below keep the clip met first when several share the
            // earliest start or the latest end.
            if (!first || a < first->GetAbsStart().GetFixedTicks()) first = s;
            if (!last || b > last->GetAbsEnd().GetFixedTicks()) last = s;
        }
        const LONG xs = AbsTimeToX(lo), xe = AbsTimeToX(hi);
        // The middle belongs to the left half: for a segment from x 100 to 200, x 150 picks the
        // earliest clip and 151 the latest-ending one.
        CStream* pick = x - xs <= xe - x ? first : last;
        if (clipOut) *clipOut = pick;
        return pick ? TRUE : FALSE;
    }
    CStream* s = nullptr;
    if (!FindClipAtTime(XToAbsTime(x), id, &s, lane, kind, mode)) return FALSE;
    if (clipOut) *clipOut = s;
    RECT r;
    GetClipRect(row, s, &r);
    // The inset narrows the target on every side, but only in rows taller than the minimum strip;
    // a row at that height would lose too much of its clip to it.
    if (inset != 0 && GetRowHeight(row) > CTVStateManager::GetMinStripHeight()) InflateRect(&r, -inset, -inset);
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? TRUE : FALSE;
}

// Gathers the member tracks' clips, sorts their spans by start and joins them in one pass. Both
// outputs are emptied first, so FALSE leaves them empty. The streams come in member order and are
// not sorted along with the segments.
BOOL CClipsView::FolderSegments(LONG folderId, std::vector<std::pair<LONGLONG, LONGLONG>>* segments,
                                std::vector<CStream*>* streams) {
    segments->clear();
    if (streams) streams->clear();
    CSeq* seq = GetProject();
    CFolderTrack* folder = nullptr;
    if (!seq || !seq->GetFolders() || FAILED(seq->GetFolders()->GetFolderById(folderId, &folder)) || !folder) return FALSE;
    // A std::set gives each member track once, in ascending id order, so a clip is not collected
    // twice through a repeated id.
    std::set<LONG> members;
    folder->GetTracks(&members);
    std::vector<std::pair<LONGLONG, LONGLONG>> spans;
    for (LONG id : members)
        if (CTrack* track = GetProjectDocument()->GetTrack(id))
            for (LONG i = 0; i < track->GetClipCount(); ++i)
                if (CStream* s = track->GetClipAt(i); s && s->GetEventCount() > 0 && !Frozen(s)) {
                    spans.emplace_back(s->GetAbsStart().GetFixedTicks(), s->GetAbsEnd().GetFixedTicks());
                    if (streams) streams->push_back(s);
                }
    // The join below looks only at the last segment, which is enough only while starts do not
    // decrease.
    std::sort(spans.begin(), spans.end());
    // The union of the members' clips: one segment per stretch some clip covers.
    for (const auto& s : spans) {
        if (s.second <= s.first) continue;
        // Spans that merely touch are joined too: 0-10, 10-20 and 30-40 become 0-20 and 30-40. The
        // max matters for a short clip inside a longer one, whose earlier end must not pull the
        // segment back.
        if (!segments->empty() && s.first <= segments->back().second)
            segments->back().second = std::max(segments->back().second, s.second);
        else
            segments->push_back(s);
    }
    return TRUE;
}

// ---- Painting ----

void CClipsView::OnDraw(CDC* pDC) {
    if (!pDC) return;
    RECT box;
    // When the clip box cannot be had, the whole client area is painted.
    if (GetClipBox(pDC->GetSafeHdc(), &box) == ERROR) GetClientRect(&box);
    PaintInto(pDC->GetSafeHdc(), box);
}

// Runs in a fixed order: each row is composed in the buffer and copied, the area below the rows is
// filled, and then the vertical rules, the now line and the timing marks go straight onto the
// target. Whatever is drawn later lies on top, so moving a step changes what covers what.
void CClipsView::PaintInto(HDC dc, const RECT& boxIn) {
    const auto started = std::chrono::steady_clock::now();
    CSeq* seq = GetProject();
    if (!seq || !dc) return;
    RECT client;
    GetClientRect(&client);
    RECT box = boxIn;
    IntersectRect(&box, &box, &client);
    // Folders and their members as the order now stands.
    m_folderMapValid = FALSE;
    // A pane without its back buffer yet (or painted off screen) composes in a buffer of its own.
    HDC mem = m_back.GetDC();
    // These three stay null while the pane's own back buffer serves. A non-null ownMem later tells
    // the cleanup that there is something to free.
    HDC ownMem = nullptr;
    HBITMAP ownBitmap = nullptr;
    HGDIOBJ ownOld = nullptr;
    if (!mem) {
        ownMem = CreateCompatibleDC(dc);
        // The bitmap is made from the target DC because a new memory DC still holds a monochrome
        // bitmap and would give another monochrome one. The size is at least 1 by 1, since a zero
        // size does not yield a usable colour bitmap.
        ownBitmap = CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
        if (!ownMem || !ownBitmap) {
            if (ownMem) DeleteDC(ownMem);
            if (ownBitmap) DeleteObject(ownBitmap);
            return;
        }
        ownOld = SelectObject(ownMem, ownBitmap);
        mem = ownMem;
    }
    {
        // Both guards end with these braces. The buffer's state is thus restored before a private
        // DC is deleted, and the rules and the now line start from the target's original state.
        DcState memState(mem);
        DcState paintState(dc);
        FillColour(mem, box, ProgramScreenColor(kPaneBackground));
        const LONG n = GetRowCount();
        const BOOL separators = m_frame ? m_frame->GetTrackSeparators() : TRUE;
        LONG lastBottom = 0;
        // Starts at the top row of the strip states, so rows scrolled off above are not even
        // measured.
        for (LONG row = std::max<LONG>(0, m_states ? m_states->GetTopIndex(0) : 0); row < n; ++row) {
            BOOL folder = FALSE;
            const LONG id = RowIndexToTrackId(row, &folder);
            // A row the order cannot name ends the pass; the DCs are put back all the same.
            if (id < 0) break;
            RECT rowRect;
            GetRowRect(&rowRect, row, -1);
            // Hidden rows have no height. They are skipped before lastBottom is touched and before
            // the test that ends the loop.
            if (rowRect.bottom <= rowRect.top) continue;
            // Updated ahead of the two box tests, so that rows above the box and the first row
            // beneath it count as well. With a box of 0 to 100 and a last row of 90 to 130 the
            // value is 130, and nothing below is filled.
            lastBottom = std::max(lastBottom, rowRect.bottom);
            if (rowRect.top >= box.bottom) break;
            if (rowRect.bottom <= box.top) continue;
            FillColour(mem, rowRect, ProgramScreenColor(kPaneBackground));
            if (separators) {
                const COLORREF base = ProgramScreenColor(kPaneBackground);
                // A lighter line with a darker one right under it makes the separator. Both lie
                // inside the row, and since the contents are drawn afterwards, clips may cover
                // them.
                HLine(mem, rowRect.left, rowRect.right, rowRect.top, Lighten(base, 0.2));
                HLine(mem, rowRect.left, rowRect.right, rowRect.top + 1, Darken(base, 0.2));
            }
            if (folder)
                PaintFolderRow(mem, row, id, rowRect, box);
            else if (CTrack* track = GetProjectDocument()->GetTrack(id))
                PaintTrackRow(mem, row, track, rowRect, box);
            RECT copy;
            IntersectRect(&copy, &rowRect, &box);
            // Only the part of the row inside the box is copied, with the same coordinates in both
            // DCs, so the buffer must be at least as large as the client area.
            BitBlt(dc, copy.left, copy.top, copy.right - copy.left, copy.bottom - copy.top, mem, copy.left, copy.top,
                   SRCCOPY);
        }
        RECT below = box;
        // Starts under the last row met, or at the top of the box if no row reaches it. This area
        // is a plain colour and can be filled on the target without the buffer.
        below.top = std::max(box.top, lastBottom);
        if (below.bottom > below.top) FillColour(dc, below, ProgramScreenColor(kPaneBackground));
    }
    PaintVerticalRules(dc, client);
    // The now line is one inverted column over everything the pass drew.
    // Only inside what this pass drew: the rest of the column keeps the line it has.
    const LONG x = NowX();
    if (x >= box.left && x < box.right && box.bottom > box.top) {
        // Inverting a second time takes the line away again. A column outside the box still shows
        // its line from an earlier pass, so inverting it here would erase it.
        RECT col{x, box.top, x + 1, box.bottom};
        InvertRect(dc, &col);
    }
    // The column is recorded even when it lies outside the box, because the line is still standing
    // there. -1 says that no line shows in the pane.
    m_nowShownX = x >= 0 && x < client.right ? x : -1;
    if (m_timingMarksShown) PaintTimingMarks(dc);
    if (ownMem) {
        // The private bitmap is swapped out before anything is deleted, since a bitmap still
        // selected into a DC cannot be deleted.
        SelectObject(ownMem, ownOld);
        DeleteDC(ownMem);
        DeleteObject(ownBitmap);
    }
    // Covers the whole pass, rules and marks included. A pass that returned early leaves the
    // former value.
    m_lastPaintSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Keeps its own copy of the marks; the drawing itself waits for the next paint of the invalidated
// band, where PaintInto calls PaintTimingMarks.
void CClipsView::ShowTimingMarks(const std::vector<LONG>& marks) {
    m_timingMarks = marks;
    m_timingMarksShown = TRUE;
    InvalidateTimingBand();
}

// Does nothing when the marks are already hidden, so repeated calls cause no repaint. The flag is
// cleared before the band is painted again, which is what removes the marks.
void CClipsView::HideTimingMarks() {
    if (!m_timingMarksShown) return;
    m_timingMarks.clear();
    m_timingMarksShown = FALSE;
    InvalidateTimingBand();
}

// The band is twice the scroll bar width high, the same measure PaintTimingMarks uses for its
// foot: a width of 16 gives marks down to 32 and a band of 32 pixels. The two have to change
// together, or parts of old marks would stay on screen.
void CClipsView::InvalidateTimingBand() {
    if (!m_hWnd) return;
    RECT band;
    GetClientRect(&band);
    band.bottom = std::min<LONG>(band.bottom, 2 * GetSystemMetrics(SM_CXVSCROLL));
    ::InvalidateRect(m_hWnd, &band, FALSE);
}

// A flag on a short staff at each mark's sample position, in screen colour 15.
void CClipsView::PaintTimingMarks(HDC dc) {
    CSeq* seq = GetProject();
    if (!seq || m_timingMarks.empty()) return;
    // The sizes follow the system's scroll bar width: with 17 the half width a is 4 and the flag
    // length b is 8.
    const int m = GetSystemMetrics(SM_CXVSCROLL), a = m / 4, b = m / 2;
    HPEN pen = CreatePen(PS_SOLID, 1, ProgramScreenColor(15));
    if (!pen) return;
    const HGDIOBJ old = SelectObject(dc, pen);
    CXTime t(seq->GetTimeServer(), 0);
    // Takes the entries at indexes 0, 2, 4 and so on; the entries between them are not drawn. The
    // one time object is reused to turn each sample position into ticks.
    for (size_t i = 0; i < m_timingMarks.size(); i += 2) {
        t.SetSamples(m_timingMarks[i]);
        const LONG x = AbsTimeToX(t.GetFixedTicks());
        MoveToEx(dc, x - a, 2 * m - b, nullptr);
        LineTo(dc, x + a, 2 * m);
        MoveToEx(dc, x - a, 2 * m - 1, nullptr);
        LineTo(dc, x + a, 2 * m - b);
        LineTo(dc, x + a, 2);
        // Three parallel strokes, one pixel apart, give the flag its thickness.
        for (int k = 0; k < 3; ++k) {
            MoveToEx(dc, x + a, k, nullptr);
            LineTo(dc, x + b + a, k + b);
        }
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

// True when this clip starts inside the previous one, has a fade-in, and the previous one has a
// fade-out. With the previous clip at 0-100, a clip starting at 80 qualifies, while one starting
// at 100 only touches it and does not. It relies on m_previous, which PaintClip updates, so the
// answer depends on the order of painting.
BOOL CClipsView::CrossfadesWithPrevious(CStream* clip) {
    if (!m_previous.clip || m_previous.clip == clip || !m_settings.drawClipContents) return FALSE;
    LONG fadeIn = 0, fadeOut = 0, previousIn = 0, previousOut = 0;
    m_previews.GetFades(clip, &fadeIn, &fadeOut);
    m_previews.GetFades(m_previous.clip, &previousIn, &previousOut);
    const LONGLONG start = m_previews.GetAbsStartTicks(clip);
    return m_previews.GetAbsStartTicks(m_previous.clip) < start && start < m_previews.GetAbsEndTicks(m_previous.clip) &&
           fadeIn > 0 && previousOut > 0;
}

// Draws the streams of kind 2 that the clip lists, provided they are on the clip's own track and
// currently shown. The band stays 2 pixels inside the clip at top and bottom, and horizontally it
// is cut to the painted area.
void CClipsView::PaintClipEnvelopes(HDC dc, CStream* clip, const RECT& rc, const RECT& box) {
    const std::vector<CStream*>& envelopes = clip->GetClipEnvelopeStreams();
    RECT band{std::max<LONG>(rc.left, 0), rc.top + 2, std::min<LONG>(rc.right, box.right), rc.bottom - 2};
    CTrack* track = clip->GetTrack();
    for (CStream* e : envelopes)
        if (e && e != clip && e->GetStreamKind() == 2 && e->GetTrack() == track && GetEnvelopeManager().IsShown(e))
            PaintEnvelope(dc, e, band, box, TRUE);
}

// Paints the row in layers: gap marks and plain clips, clips with the mode flag, the focused clip,
// the shade of empty selected time, the track's envelopes, the inline roll, the recording preview,
// the peak label and finally the muted or archived wash. PaintClip reads m_previous and
// m_sharedStores, so both have to be set up first.
void CClipsView::PaintTrackRow(HDC dc, LONG row, CTrack* track, const RECT& rowRect, const RECT& box) {
    const LONG n = track->GetClipCount();
    // A row starts without a previous clip, so its first clip cannot be taken for the partner of a
    // clip in another row.
    m_previous = PreviousClip{};
    m_focusNext = nullptr;
    const LONGLONG paneEnd = XToAbsTime(box.right);
    // The event stores that more than one clip of the row shares: their clips are linked.
    m_sharedStores.clear();
    for (LONG i = 0; i < n; ++i)
        if (CStream* clip = track->GetClipAt(i); clip && clip->GetStreamKind() != 2 && clip->GetStore())
            m_sharedStores.push_back(clip->GetStore());
    // Sorting puts equal stores side by side for the reduction below, and the result stays sorted
    // as PaintClip's binary search needs.
    std::sort(m_sharedStores.begin(), m_sharedStores.end());
    {
        // Keeps one copy of each store that occurs at least twice, in place: A A A B C C becomes A
        // C. The write position stays behind the read position, so no entry is lost before it is
        // compared.
        size_t kept = 0;
        for (size_t i = 1; i < m_sharedStores.size(); ++i)
            if (m_sharedStores[i] == m_sharedStores[i - 1] && (kept == 0 || m_sharedStores[kept - 1] != m_sharedStores[i]))
                m_sharedStores[kept++] = m_sharedStores[i];
        m_sharedStores.resize(kept);
    }
    // The selected time of a selected track where no clip lies is shaded: the selection's x range
    // less every clip's, frozen ones too.
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    m_emptySelected.clear();
    if (sel && sel->IsTrackInSelection(RowIndexToTrackId(row, nullptr))) {
        LONGLONG from = sel->GetFrom(), thru = sel->GetThru();
        // A selection dragged backwards has its end before its start, so the two are put in order.
        if (thru < from) std::swap(from, thru);
        // One pixel is added so that the column of the end time is shaded too. A selection without
        // length leaves the list empty and nothing is shaded.
        if (thru > from) m_emptySelected.push_back({AbsTimeToX(from), AbsTimeToX(thru) + 1});
    }
    // Cuts the stretch from left to right out of the pieces still empty: 10-100 less 40-60 leaves
    // 10-40 and 60-100. A clip covering a piece removes it, and a clip outside a piece leaves it
    // as it is.
    auto occupy = [this](LONG left, LONG right) {
        for (size_t k = 0; k < m_emptySelected.size();) {
            // The pair is copied because the erase below would leave a reference into the vector
            // dangling.
            auto [a, b] = m_emptySelected[k];
            if (right <= a || left >= b) {
                ++k;
                continue;
            }
            // The right remainder goes in before the left one, at the same index, so the left one
            // ends up first. The index then moves past both, as neither can touch this clip again.
            m_emptySelected.erase(m_emptySelected.begin() + LONG(k));
            if (right < b) m_emptySelected.insert(m_emptySelected.begin() + LONG(k), {right, b});
            if (a < left) m_emptySelected.insert(m_emptySelected.begin() + LONG(k), {a, left});
            k += (a < left) + (right < b);
        }
    };
    // Empty time before and between clips is marked in the middle of every measure; G is the
    // latest end walked so far.
    const LONGLONG paintedStart = XToAbsTime(box.left);
    LONGLONG gapStart = paintedStart;
    LONG selFromX = 0, selThruX = 0;
    const bool trackSelected = sel && sel->IsTrackInSelection(RowIndexToTrackId(row, nullptr));
    if (trackSelected) {
        LONGLONG from = sel->GetFrom(), thru = sel->GetThru();
        if (thru < from) std::swap(from, thru);
        selFromX = AbsTimeToX(from);
        selThruX = AbsTimeToX(thru);
    }
    std::vector<CStream*> deferred;
    for (LONG i = 0; i < n; ++i) {
        CStream* clip = track->GetClipAt(i);
        if (!clip || clip->GetStreamKind() == 2) continue;
        const LONGLONG clipStart = m_previews.GetAbsStartTicks(clip);
        // Gaps are marked only before clips that start at or after the painted left edge, and the
        // stretch is cut at the pane's end. The clip's real start is passed along too, because the
        // margin in front of it counts from there.
        if (paintedStart <= clipStart && gapStart <= paneEnd)
            DrawGapMarks(dc, rowRect, gapStart, std::min(clipStart, paneEnd), clipStart, trackSelected, selFromX, selThruX);
        // The maximum is needed because clips may overlap: after a clip ending at 100, a shorter
        // one ending at 60 must not reopen the gap.
        gapStart = std::max(gapStart, m_previews.GetAbsEndTicks(clip));
        // Relies on the clips being in order of their start. It stands after the gap marks, so the
        // gap leading to the first clip beyond the pane is still marked.
        if (clipStart > paneEnd) break;
        RECT rc;
        GetClipRect(row, clip, &rc);
        // Comes ahead of the frozen test because a frozen clip is not drawn but still occupies its
        // time.
        if (!m_emptySelected.empty()) occupy(rc.left, rc.right);
        if (Frozen(clip)) continue;
        // The focused clip is held back here, so m_previous still names the clip painted before it
        // when its successor is tested.
        if (clip == m_focus) {
            // The clip after it that crossfades with the row's previous clip is drawn again over it.
            if (CStream* next = i + 1 < n ? track->GetClipAt(i + 1) : nullptr; next && CrossfadesWithPrevious(next))
                m_focusNext = next;
            continue;
        }
        // Regions under pitch editing stand over the clips they overlap.
        if (HasClipModeFlag(clip)) {
            deferred.push_back(clip);
            continue;
        }
        // The painted box is one pixel taller at the top and at the bottom than the rectangle used
        // for hit tests.
        rc.top -= 1;
        rc.bottom += 1;
        PaintClip(dc, row, track, clip, rc, box);
    }
    // Painted from the last to the first, so of two overlapping clips the earlier one lies on top.
    for (auto held = deferred.rbegin(); held != deferred.rend(); ++held) {
        RECT rc;
        GetClipRect(row, *held, &rc);
        rc.top -= 1;
        rc.bottom += 1;
        PaintClip(dc, row, track, *held, rc, box);
    }
    // The clip the last press hit is drawn last, over its neighbours.
    for (CStream* held : {m_focus, m_focusNext})
        for (LONG i = 0; held && i < n; ++i)
            if (track->GetClipAt(i) == held && !Frozen(held)) {
                // Reached only when the held clip is found in this track; a focus on another track
                // draws nothing here. The rectangle is computed afresh because the first loop did
                // not keep it.
                RECT rc;
                GetClipRect(row, held, &rc);
                rc.top -= 1;
                rc.bottom += 1;
                PaintClip(dc, row, track, held, rc, box);
                break;
            }
    m_focusNext = nullptr;
    // Drops the clip pointers once the row is done, so none is carried over to the next row or a
    // later paint.
    m_previous = PreviousClip{};
    // What is left after all clips were cut out. The pieces are limited to the row here, since the
    // selection can reach far beyond the pane.
    for (const auto& [a, b] : m_emptySelected) {
        RECT empty{std::max<LONG>(a, rowRect.left), rowRect.top, std::min<LONG>(b, rowRect.right), rowRect.bottom};
        Shade(dc, empty, viewcolours::kBlack, 70);
    }
    // The track's own envelopes (volume, pan and the rest) over its clips.
    RECT band = rowRect;
    band.top += 2;
    band.bottom -= 2;
    for (LONG i = 0; i < n; ++i)
        if (CStream* s = track->GetClipAt(i);
            s && s->GetStreamKind() == 2 && !CTrack::IsClipContainerEnvelope(s) && GetEnvelopeManager().IsShown(s))
            PaintEnvelope(dc, s, band, box, TRUE);
    // Only tracks that are not audio tracks can show the roll, and only when their strip has the
    // inline editor on. It is painted over the clips, which stay visible underneath.
    if (!track->IsAudioTrack())
        if (const StripInfo* info = m_states ? m_states->FindStripInfo(int(track->GetId())) : nullptr; info && info->inlineEditor)
            PaintInlineRoll(dc, row, track, rowRect, box);
    // An armed row's shading and what its recording has taken so far.
    DrawRecordPreviewRow(dc, RowIndexToTrackId(row, nullptr), rowRect, box);
    if (track->IsAudioTrack() && m_frame && m_frame->GetClipPeakLabels()) {
        auto* tracks = m_frame->GetTrackView();
        auto* audio = tracks ? dynamic_cast<CTVAudioTrackStrip*>(tracks->FindStrip(int(track->GetId()))) : nullptr;
        double db = 0.0;
        const BOOL measured = audio && audio->GetHighestPeak(&db);
        RECT client;
        GetClientRect(&client);
        // The label is placed by the client's right edge instead of the row rectangle's, so it
        // stays in view.
        const RECT labelRow{rowRect.left, rowRect.top, client.right, rowRect.bottom};
        CMainsDataView::PaintPeakLabel(dc, labelRow, measured, db);
    }
    // The wash comes last so that it dims everything drawn in the row. Muting, by the strip itself
    // or by another's solo, goes before archiving: a strip that is both gets only the muted wash.
    CStrip& strip = track->GetStrip();
    if ((strip.GetMuteBits() & 1) || strip.IsMutedBySolo())
        Shade(dc, rowRect, viewcolours::kSilentWash, 100);
    else if (strip.IsArchived())
        Shade(dc, rowRect, viewcolours::kArchivedWash, 100);
}

// The black keys' pitch rows shaded across the row and every clip's notes drawn over the clips,
// on the rows the strip's zoom and scroll give each pitch (a pitch row is as tall as that
// leaves it: under a pixel at a plain row's height, where only the notes show).
// Notes that still sound into the pane start up to the scan-back before its left edge: the first
// event from there.
LONG CClipsView::FirstPaintedEvent(CStream* clip) {
    // The origin is rounded to whole ticks and the scan-back is taken off in steps of 960 ticks:
    // an origin at tick 9600 with a scan-back of 4 gives 5760. Times before 0 become 0. A note
    // that began earlier than this is not found, however long it sounds.
    const LONGLONG leftTicks = std::max<LONGLONG>(0, (m_tOrigin + 0x8000) / kFixedPerTick - LONGLONG(m_settings.scanBack) * 960);
    LONG first = 0;
    // A binary search, so the events must be in time order. When all of them are earlier the
    // result is the event count, and the callers' loops do not run.
    for (LONG lo = 0, hi = clip->GetEventCount(); lo < hi;) {
        const LONG mid = lo + (hi - lo) / 2;
        LONGLONG at = 0;
        m_previews.GetEventAt(clip, mid, &at);
        if (at < leftTicks * kFixedPerTick)
            lo = first = mid + 1;
        else
            hi = mid;
    }
    return first;
}

// Takes the row's zoom and scroll from its strip state. The painting and the search for a pitch
// under the mouse can share the result and so agree on where each pitch lies.
CClipsView::PitchRows CClipsView::InlinePitchRows(LONG row, const RECT& rowRect) {
    StripState rs;
    InitStripItemInfo(&rs);
    StripStateOfRow(row, &rs);
    PitchRows rows;
    rows.top = rowRect.top;
    rows.height = rowRect.bottom - rowRect.top;
    // Only a NaN differs from itself; such a zoom becomes 1 and such a scroll 0, so that the
    // positions computed from them stay usable.
    rows.zoom = rs.zoom == rs.zoom ? rs.zoom : 1.0;
    rows.scroll = rs.scroll == rs.scroll ? rs.scroll : 0.0;
    return rows;
}

// Pitches count downwards from 127, so the highest lies uppermost: pitch 127 is row 0 and pitch 60
// is row 67.
LONG CClipsView::PitchRows::Top(int pitch) const { return top + StripValueToY(zoom, scroll, 127 - pitch, 20000, height); }

// Looks through the rows from the highest pitch down; each ends where the next lower pitch begins,
// and for pitch 0 that is the position of -1. At heights where several pitches share a pixel, rows
// without height are passed over. A y outside them all gives -1.
int CClipsView::PitchRows::PitchAt(LONG y) const {
    for (int pitch = 127; pitch >= 0; --pitch)
        if (Top(pitch) <= y && y < Top(pitch - 1)) return pitch;
    return -1;
}

// Layers from back to front: black key rows, grid lines, notes and, in tall rows, the band of
// values. Everything is cut to the row and the painted area, so neighbouring rows are not touched.
void CClipsView::PaintInlineRoll(HDC dc, LONG row, CTrack* track, const RECT& rowRect, const RECT& box) {
    const PitchRows rows = InlinePitchRows(row, rowRect);
    const auto pitchTop = [&](int pitch) { return rows.Top(pitch); };
    const LONG left = std::max(rowRect.left, box.left), right = std::min(rowRect.right, box.right);
    if (left >= right) return;
    for (int pitch = 0; pitch < 128; ++pitch) {
        if (!IsBlackKey(pitch)) continue;
        // The lower edge is the top of the next lower pitch, so adjoining rows meet without a gap
        // or an overlap even when heights are rounded.
        const LONG top = std::max(pitchTop(pitch), rowRect.top), bottom = std::min(pitchTop(pitch - 1), rowRect.bottom);
        if (bottom > top) Shade(dc, RECT{left, top, right, bottom}, viewcolours::kBlack, 40);
    }
    // A line at each step of the strip's grid from time 0, while the steps are 4 pixels apart or more.
    const StripInfo* info = m_states ? m_states->FindStripInfo(int(track->GetId())) : nullptr;
    // The step is at least one tick, because a step of 0 would divide by zero below and keep the
    // loop from advancing. Without strip info it is 960 ticks.
    const LONGLONG grid = LONGLONG(std::max(1, info ? info->ticks : 960)) * kFixedPerTick;
    if (AbsTimeToX(grid) - AbsTimeToX(0) >= 4)
        for (LONGLONG at = std::max<LONGLONG>(0, XToAbsTime(left) / grid) * grid;; at += grid) {
            const LONG x = AbsTimeToX(at);
            if (x >= right) break;
            // The first line is found by rounding down to a grid step and can therefore lie left
            // of the painted area.
            if (x >= left) Shade(dc, RECT{x, rowRect.top, x + 1, rowRect.bottom}, viewcolours::kBlack, 60);
        }
    HBRUSH body = CreateSolidBrush(kInlineNoteColour), edge = CreateSolidBrush(kInlineNoteEdge);
    for (LONG c = 0, n = track->GetClipCount(); c < n; ++c) {
        CStream* clip = track->GetClipAt(c);
        if (!clip || clip->GetStreamKind() == 2 || Frozen(clip)) continue;
        const LONGLONG clipStart = m_previews.GetAbsStartTicks(clip), clipEnd = m_previews.GetAbsEndTicks(clip);
        // Clips are in start order, so the first one beyond the right edge ends the walk, while
        // one that ends before the left edge is only skipped.
        if (AbsTimeToX(clipStart) >= right) break;
        if (AbsTimeToX(clipEnd) < left) continue;
        for (LONG i = FirstPaintedEvent(clip), count = clip->GetEventCount(); i < count; ++i) {
            LONGLONG t = 0;
            const CEvent* ev = m_previews.GetEventAt(clip, i, &t);
            // Events are in time order, so the first one past the clip's end finishes this clip.
            // Those before its start are skipped one by one, since later ones may lie inside it.
            if (!ev || t > clipEnd) break;
            if (t < clipStart || ev->GetKind() != EventKind::NOTE) continue;
            const LONG x = AbsTimeToX(t);
            if (x >= right) break;
            const DWORD dur = ev->GetDurationTicks();
            // A duration of 0x7FFFFFFF is not converted to a time; such a note is drawn to the
            // right edge. Every other note is at least one pixel wide, so very short ones do not
            // vanish.
            const LONG xEnd = std::max(x + 1, dur == 0x7FFFFFFF ? right : AbsTimeToX(t + LONGLONG(dur) * kFixedPerTick));
            if (xEnd <= left) continue;
            const LONG top = std::max(pitchTop(ev->GetKey()), rowRect.top);
            // A note gets at least one pixel of height even when its pitch row is thinner than
            // that, but it does not leave the row.
            const LONG bottom = std::min(std::max(pitchTop(ev->GetKey() - 1), top + 1), rowRect.bottom);
            if (bottom <= top) continue;
            const RECT note{std::max(x, left), top, std::min(xEnd, right), bottom};
            // An edge only where the note is big enough to keep a body inside it.
            const bool framed = note.right - note.left >= 3 && bottom - top >= 3;
            // A framed note is filled twice: all of it in the edge colour, then a rectangle one
            // pixel smaller on each side in the body colour. A 3 by 3 note thus keeps a single
            // body pixel.
            FillRect(dc, &note, framed ? edge : body);
            if (framed) {
                const RECT inner{note.left + 1, note.top + 1, note.right - 1, note.bottom - 1};
                FillRect(dc, &inner, body);
            }
        }
    }
    DeleteObject(body);
    DeleteObject(edge);
    // The band takes the bottom quarter of the row, 12 pixels at a height of 48. It is drawn after
    // the notes and so lies over those that reach into it.
    if (info && info->laneInfo[3] && rowRect.bottom - rowRect.top >= kInlineBandRowHeight)
        PaintInlineValues(dc, track, *info, RECT{left, rowRect.bottom - (rowRect.bottom - rowRect.top) / 4, right, rowRect.bottom});
}

// A bar from the band's foot up to each value of the strip's kind (the notes' velocities by
// default) at its event's time, over a light shade that sets the band apart from the notes.
void CClipsView::PaintInlineValues(HDC dc, CTrack* track, const StripInfo& info, const RECT& band) {
    // The strip's four stored numbers make up the kind that is compared with each event below;
    // only events of the same kind give a bar.
    const ControllerSpec kind{info.laneInfo[0], info.laneInfo[1], info.laneInfo[2], info.laneInfo[3]};
    Shade(dc, band, viewcolours::kBlack, 25);
    HBRUSH bar = CreateSolidBrush(kInlineValueColour);
    for (LONG c = 0, n = track->GetClipCount(); c < n; ++c) {
        CStream* clip = track->GetClipAt(c);
        if (!clip || clip->GetStreamKind() == 2 || Frozen(clip)) continue;
        const LONGLONG clipStart = m_previews.GetAbsStartTicks(clip), clipEnd = m_previews.GetAbsEndTicks(clip);
        if (AbsTimeToX(clipStart) >= band.right) break;
        if (AbsTimeToX(clipEnd) < band.left) continue;
        for (LONG i = FirstPaintedEvent(clip), count = clip->GetEventCount(); i < count; ++i) {
            LONGLONG t = 0;
            const CEvent* ev = m_previews.GetEventAt(clip, i, &t);
            if (!ev || t > clipEnd) break;
            ControllerSpec of;
            int value = 0, max = 0;
            // The tests run in this order because each needs the one before it: an event must
            // first yield a kind, the kind must match, and only then is its value read. Events
            // ahead of the clip's start are passed over.
            if (t < clipStart || !valuepane::KindOfEvent(*ev, &of) || !valuepane::SameKind(of, kind) ||
                !valuepane::EventValue(*ev, &value, &max))
                continue;
            const LONG x = AbsTimeToX(t);
            if (x >= band.right) break;
            // Bars are 2 pixels wide, so one that starts just left of the painted area may still
            // show its second column.
            if (x + 2 <= band.left) continue;
            // The foot stays 4 pixels above the bottom of the band. A value whose top reaches that
            // foot has no height and is not drawn.
            const RECT r{std::max(x, band.left), valuepane::ValueToY(value, band, max), std::min(x + 2, band.right), band.bottom - 4};
            if (r.bottom > r.top) FillRect(dc, &r, bar);
        }
    }
    DeleteObject(bar);
}

// Walks the measures from the one containing the gap's start and puts a mark in the middle of
// each, as long as that middle lies in the gap. The end of the walk and the clip's real start are
// separate, because the walk may stop at the pane's edge while the margin belongs to the clip.
void CClipsView::DrawGapMarks(HDC dc, const RECT& rowRect, LONGLONG gap, LONGLONG before, LONGLONG clipStart,
                              bool trackSelected, LONG selFromX, LONG selThruX) {
    CSeq* seq = GetProject();
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (!meters || before <= gap || rowRect.bottom - rowRect.top < 2) return;
    constexpr LONGLONG kTick = 65536, kMargin = 192 * kTick;
    // The meter map takes 32-bit ticks, so times are cut to 0 and INT32_MAX before the conversion.
    auto whole = [](LONGLONG t) { return LONG(std::clamp<LONGLONG>(t / kTick, 0, INT32_MAX)); };
    const LONG centre = (rowRect.top + rowRect.bottom) / 2;
    // Marks fall on every other pixel column of the timeline, counted from time 0.
    const LONG zeroX = AbsTimeToX(0);
    // The gap's start is turned into a measure number and that number back into ticks, which gives
    // the measure's first tick.
    LONG bar = 0;
    meters->MbtToTicks(&bar, meters->TicksToMeasure(whole(gap)), 1, 0);
    // The count limits the work for one gap to 100000 measures, whatever the map returns.
    for (int guard = 0; guard < 100000; ++guard) {
        const LONG length = meters->GetMeasureLengthAt(bar);
        if (length <= 0) break;
        const LONGLONG t = (LONGLONG(bar) + length / 2) * kTick;
        if (t >= before) break;
        // A mark keeps 192 ticks clear of both ends. For a gap from tick 0 to a clip at 1920, a
        // middle at 960 is drawn, but one at 1728 or later is not.
        if (t >= gap + kMargin && t < clipStart - kMargin) {
            LONG x = AbsTimeToX(t);
            // Moves an odd column one pixel left. Adding 2 before the second remainder handles
            // negative distances: with x 3 and the zero column at 10, the distance -7 gives 1 and
            // x becomes 2.
            x -= ((x - zeroX) % 2 + 2) % 2;
            if (x > -1) {
                const bool inSelection = trackSelected && x > selFromX && x < selThruX;
                // Marks are 2 pixels high and 2 wide, but only 1 wide inside the selected time,
                // where they are black.
                RECT r{x, centre - 1, x + (inSelection ? 1 : 2), centre + 1};
                FillColour(dc, r, inSelection ? viewcolours::kBlack : ProgramScreenColor(kGapMark));
            }
        }
        LONG next = 0;
        meters->GetNextMeasureTicks(&next, bar);
        // A next measure that does not lie further on would repeat the same mark, so the walk
        // ends.
        if (next <= bar) break;
        bar = next;
    }
}

// A pattern clip: a notch at the top and the bottom edge where each repetition of its pattern
// starts, counted from the clip's origin (the clip's start less the part trimmed off).
void CClipsView::PaintPatternMarks(HDC dc, CStream* clip, const RECT& rc, const RECT& box, COLORREF mark) {
    // A clip without loop data, with no positive loop length, or less than 10 pixels tall gets no
    // notches; the length is also the divisor further down.
    const CStreamLoopRemix* loop = clip->FindLoopRemix();
    const LONGLONG length = loop ? loop->GetLoopLength() : 0;
    if (length <= 0 || rc.bottom - rc.top < 10) return;
    const LONGLONG clipStart = m_previews.GetAbsStartTicks(clip), clipEnd = m_previews.GetAbsEndTicks(clip);
    const CXTime& start = clip->GetStart();
    // For a clip at tick 7680 with 960 ticks trimmed off, the repetitions count from 6720, so the
    // notches stay with the pattern when the start is trimmed. A start that is not musical, or is
    // negative, counts as nothing trimmed.
    const LONGLONG origin = clipStart - (start.IsMusical() ? std::max<LONGLONG>(0, start.GetFixedTicks()) : 0);
    // Repetitions under 4 pixels apart would only darken the clip.
    if (AbsTimeToX(origin + length) - AbsTimeToX(origin) < 4) return;
    HBRUSH brush = CreateSolidBrush(mark);
    HPEN pen = CreatePen(PS_SOLID, 0, mark);
    {
        DcState state(dc);
        // The notches reach 4 pixels to each side, so they are cut off at the clip's own edges.
        // The guard above also takes the brush and pen out of the DC before they are deleted.
        IntersectClipRect(dc, std::max(rc.left, box.left), rc.top, std::min(rc.right, box.right), rc.bottom);
        SelectObject(dc, brush);
        SelectObject(dc, pen);
        // Starts 5 pixels further left than needed, so a notch whose point is just outside the
        // painted area still shows its right half.
        const LONGLONG firstShown = std::max(clipStart, XToAbsTime(std::max(rc.left, box.left) - 5));
        // Goes straight to the last repetition at or before the first time shown, so a long clip
        // does not walk through all the repetitions to its left.
        for (LONGLONG k = std::max<LONGLONG>(0, (firstShown - origin) / length);; ++k) {
            const LONGLONG at = origin + k * length;
            if (at > clipEnd) break;
            const LONG x = AbsTimeToX(at);
            if (x > std::min(rc.right, box.right) + 5) break;
            const POINT top[] = {{x - 4, rc.top}, {x, rc.top + 4}, {x + 4, rc.top}};
            const POINT bottom[] = {{x - 4, rc.bottom - 1}, {x, rc.bottom - 5}, {x + 4, rc.bottom - 1}};
            Polygon(dc, top, 3);
            Polygon(dc, bottom, 3);
        }
    }
    DeleteObject(brush);
    DeleteObject(pen);
}

// A linked clip: a dotted frame a pixel inside it and a small triangle in its top-left corner,
// both in the body colour inverted.
void CClipsView::DrawLinkedMark(HDC dc, const RECT& rc, COLORREF body) {
    if (rc.right - rc.left < 3 || rc.bottom - rc.top < 3) return;
    // Flipping all 24 colour bits inverts each channel: RGB(255, 0, 0) gives RGB(0, 255, 255).
    const COLORREF mark = body ^ 0xFFFFFF;
    HPEN pen = CreatePen(PS_DOT, 0, mark);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    // Rows of 4, 3, 2 and 1 pixels from the top down form the triangle.
    for (LONG row = 1; row <= 4; ++row)
        for (LONG x = rc.left + 1; x <= rc.left + 5 - row; ++x) SetPixel(dc, x, rc.top + row, mark);
}

// Draws one clip in layers: body, contents, title, selection shade, outline, pattern and link
// marks, mute wash, crop markers, fades, snap marker and envelopes. It also hands the clip on
// through m_previous, so clips must be painted from left to right for crossfades to be noticed.
void CClipsView::PaintClip(HDC dc, LONG row, CTrack* track, CStream* clip, const RECT& rc, const RECT& box) {
    // A clip outside the painted box returns before m_previous changes, so that record names only
    // a clip that was really drawn in this row.
    if (rc.right < box.left || rc.left >= box.right || rc.right <= rc.left) return;
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    const LONG trackId = RowIndexToTrackId(row, nullptr);
    const BOOL takesPart = TakesPart(sel, trackId, clip);
    const BOOL selected = ShownSelected(sel, trackId, clip);
    // Selection goes before the mode flag, and that before the swap for clips shown without
    // contents. The contents of a selected clip take the normal body colour.
    COLORREF body = kClipBack, contents = kClipFore;
    if (selected) {
        body = ProgramScreenColor(kSelectedBody);
        contents = kClipBack;
    } else if (HasClipModeFlag(clip)) {
        body = ProgramScreenColor(kModeClipBody);
    } else if (!m_settings.drawClipContents) {
        std::swap(body, contents);
    }
    DcState state(dc);
    // Background is the body and text is the contents colour from here on. Fill uses the first,
    // and a lone waveform point is set in the second.
    SetBkColor(dc, body);
    SetTextColor(dc, contents);
    Fill(dc, rc);
    CStrip& strip = track->GetStrip();
    // A clip's own mute is washed only when its strip is not silent already; PaintTrackRow washes
    // the whole row then, and the clip would be dimmed twice.
    const BOOL clipMuteShade =
        clip->TestClipFlags(kClipFlagMuted) && !(strip.GetMuteBits() & 1) && !strip.IsMutedBySolo();
    if (CrossfadesWithPrevious(clip)) {
        // Where the two overlap the earlier clip shows through: its contents, envelopes and
        // title, this clip's contents over them, then the earlier clip's fades.
        const PreviousClip previous = m_previous;
        // Runs from this clip's left to the earlier clip's right: an earlier clip at 10-110 and
        // this one at 80-200 overlap at 80-110.
        const RECT overlap{rc.left, previous.rc.top, previous.rc.right, previous.rc.bottom};
        {
            DcState inOverlap(dc);
            // The earlier clip is painted with its full rectangle but clipped to the overlap, so
            // its contents line up exactly with the part drawn before.
            IntersectClipRect(dc, overlap.left, overlap.top, overlap.right, overlap.bottom);
            SetBkColor(dc, previous.body);
            SetTextColor(dc, previous.contents);
            PaintClipContents(dc, row, previous.clip, previous.rc, previous.contents);
            PaintClipEnvelopes(dc, previous.clip, previous.rc, box);
            DrawTitleBadges(dc, ClipTitle(previous.clip).GetString(), previous.rc, 4, previous.contents, previous.body,
                            BadgeStateOf(previous.clip, previous.clip->TestClipFlags(kClipFlagMuted)));
        }
        PaintClipContents(dc, row, clip, rc, contents);
        if (clipMuteShade) Shade(dc, rc, viewcolours::kSilentWash, 100);
        {
            DcState inOverlap(dc);
            IntersectClipRect(dc, overlap.left, overlap.top, overlap.right, overlap.bottom);
            // The last argument asks for the plain pen on the earlier clip's fade-out when this
            // clip is not selected, so the line suits the body it now lies on.
            DrawClipFades(dc, previous.clip, previous.rc, previous.selected, !selected);
        }
        MoveToEx(dc, overlap.right - 2, overlap.top, nullptr);
        LineTo(dc, overlap.right - 2, overlap.bottom);
    } else if (m_settings.drawClipContents) {
        PaintClipContents(dc, row, clip, rc, contents);
    }
    {
        LONG fadeIn = 0, fadeOut = 0;
        m_previews.GetFades(clip, &fadeIn, &fadeOut);
        // Replaced only after the crossfade above has used the old record. A clip without a
        // fade-out clears it, since it cannot be the first half of a crossfade.
        if (fadeOut > 0)
            m_previous = PreviousClip{clip, rc, body, contents, selected};
        else
            m_previous = PreviousClip{};
    }
    // The title: badges, the muted mark and the name from 5 pixels in.
    DrawTitleBadges(dc, ClipTitle(clip).GetString(), rc, 4, contents, body, BadgeStateOf(clip, clip->TestClipFlags(kClipFlagMuted)));
    if (takesPart) {
        // The selected time inside the clip: darker when the range alone chose its events (as in
        // the empty time beside it), lighter when they were picked some other way; nothing more
        // for a clip taken whole whose events are exactly the range's.
        const BOOL byRange = sel->IsStreamRangeSelected(clip);
        if (!(selected && byRange)) {
            LONGLONG from = sel->GetFrom(), thru = sel->GetThru();
            if (thru < from) std::swap(from, thru);
            // The shade stays a pixel inside the clip so that it does not darken the outline, and
            // it is cut at the painted box's right edge.
            const RECT inRange{std::max<LONG>(rc.left + 1, AbsTimeToX(from)), rc.top + 1,
                               std::min<LONG>({rc.right - 1, AbsTimeToX(thru), box.right}), rc.bottom - 1};
            Shade(dc, inRange, viewcolours::kBlack, byRange ? 70 : 35);
        }
    }
    DrawClipOutline(dc, rc, selected, m_settings.showClipShadow);
    if (clip->GetPatternValue() != 0) PaintPatternMarks(dc, clip, rc, box, selected ? viewcolours::kWhite : contents);
    // The binary search needs the sorted list PaintTrackRow prepared for this row, so the clip
    // cannot be painted with the list of another row.
    if (clip->GetStore() && std::binary_search(m_sharedStores.begin(), m_sharedStores.end(), clip->GetStore()))
        DrawLinkedMark(dc, rc, body);
    if (clipMuteShade) Shade(dc, rc, viewcolours::kSilentWash, 100);
    // Pattern clips get repetition notches instead of crop markers, and a clip under 3 pixels wide
    // has no room for the corners.
    if (rc.right - rc.left >= 3 && clip->GetPatternValue() == 0)
        DrawCropMarkers(dc, rc, clip->IsStartTrimmed(), clip->IsContentPastWindow(), selected, m_settings.showClipShadow);
    DrawClipFades(dc, clip, rc, selected, FALSE);
    DrawSnapOffsetMarker(dc, clip, rc);
    // The clip's own envelopes inside it.
    PaintClipEnvelopes(dc, clip, rc, box);
}

// Adds what the drawing routine cannot know by itself: the client width, the envelope's colour and
// its selected nodes. A frozen envelope, or a pane without a project, draws nothing.
void CClipsView::PaintEnvelope(HDC dc, CStream* envelope, const RECT& band, const RECT& box, BOOL nodes) {
    if (Frozen(envelope) || !GetProject()) return;
    RECT client;
    GetClientRect(&client);
    DrawEnvelopeLines(dc, EnvelopeRows(), envelope, band, box, client.right, EnvelopeColour(envelope), nodes,
                      GetEnvelopeManager().SelectedNodes(envelope));
}

// Five points close the frame. The right and bottom sides are drawn one pixel in, because the
// rectangle's own right and bottom edges are exclusive.
void CClipsView::DrawClipOutline(HDC dc, const RECT& rc, BOOL selected, BOOL shadow) {
    if (rc.left == rc.right) return;
    HPEN pen = CreatePen(PS_SOLID, 0, selected ? viewcolours::kWhite : viewcolours::kBlack);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    const POINT outline[5] = {{rc.left, rc.top}, {rc.right - 1, rc.top}, {rc.right - 1, rc.bottom - 1},
                              {rc.left, rc.bottom - 1}, {rc.left, rc.top}};
    Polyline(dc, outline, 5);
    if (shadow) {
        // One pixel below the clip, two to its right.
        const COLORREF base = ProgramScreenColor(kPaneBackground);
        // Three quarters of the background in each channel: 200 becomes 150.
        HPEN shade = CreatePen(PS_SOLID, 0, RGB(GetRValue(base) * 3 / 4, GetGValue(base) * 3 / 4, GetBValue(base) * 3 / 4));
        SelectObject(dc, shade);
        const POINT below[3] = {{rc.left + 2, rc.bottom}, {rc.right + 1, rc.bottom}, {rc.right + 1, rc.top}};
        Polyline(dc, below, 3);
        MoveToEx(dc, rc.right, rc.bottom, nullptr);
        LineTo(dc, rc.right, rc.top);
        // The outline pen goes back into the DC first, so that the shadow pen is no longer
        // selected when it is deleted.
        SelectObject(dc, pen);
        DeleteObject(shade);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// Marks the lower corners of a clip whose material goes on beyond its edge. The triangles are
// filled with the pane's background colour, so the corner looks cut off, and a line in the outline
// colour closes the slanted side.
void CClipsView::DrawCropMarkers(HDC dc, const RECT& rc, BOOL left, BOOL right, BOOL selected, BOOL shadow) {
    if (!left && !right) return;
    HBRUSH brush = CreateSolidBrush(ProgramScreenColor(kPaneBackground));
    HPEN pen = CreatePen(PS_SOLID, 0, selected ? viewcolours::kWhite : viewcolours::kBlack);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (left) {
        const POINT tri[3] = {{rc.left, rc.bottom + 1}, {rc.left, rc.bottom - 5}, {rc.left + 6, rc.bottom + 1}};
        Polygon(dc, tri, 3);
        MoveToEx(dc, rc.left, rc.bottom - 5, nullptr);
        LineTo(dc, rc.left + 5, rc.bottom);
    }
    if (right) {
        const POINT tri[3] = {{rc.right + 2, rc.bottom + 1}, {rc.right + 2, rc.bottom - 7}, {rc.right - 6, rc.bottom + 1}};
        Polygon(dc, tri, 3);
        MoveToEx(dc, rc.right - 1, rc.bottom - 5, nullptr);
        LineTo(dc, rc.right - 6, rc.bottom);
    }
    (void)shadow;
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

// Finds the time of the snap point, or FALSE when there is none to show. Only kind 1 streams that
// are not frozen and hold no patterns have one, and a pattern clip loses it while previews are in
// use. The drawing goes through this one test.
BOOL CClipsView::SnapOffsetTime(CStream* clip, LONGLONG* at) {
    CSeq* seq = GetProject();
    if (!seq || clip->GetStreamKind() != 1 || Frozen(clip) || clip->GetPatternCount() != 0) return FALSE;
    if (clip->GetPatternValue() != 0 && !m_previews.IsEmpty()) return FALSE;
    const LONGLONG offset = m_previews.GetSnapOffset(clip);
    LONGLONG start = 0, end = 0;
    m_previews.GetAbsSamples(clip, &start, &end);
    // The offset is in samples from the clip's start and has to be positive and inside the clip:
    // with a clip at samples 1000 to 5000, an offset of 4000 is accepted and 4001 is not.
    if (offset <= 0 || start + offset > end) return FALSE;
    CXTime t(seq->GetTimeServer(), 0);
    t.SetSamples(start + offset);
    *at = t.GetFixedTicks();
    return TRUE;
}

void CClipsView::DrawSnapOffsetMarker(HDC dc, CStream* clip, const RECT& rc) {
    LONGLONG at = 0;
    if (!SnapOffsetTime(clip, &at)) return;
    const LONG x = AbsTimeToX(at);
    const RECT r{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    // The marker is drawn only when its column lies inside the outline; the flag beside it may
    // still reach past the right edge.
    if (x < r.left || x >= r.right) return;
    const COLORREF colour = ProgramScreenColor(28);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
    MoveToEx(dc, x, r.bottom - 2, nullptr);
    LineTo(dc, x, r.top);
    const POINT flag[3] = {{x, r.bottom - 2}, {x, r.bottom - 9}, {x + 7, r.bottom - 2}};
    Polygon(dc, flag, 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

// Takes the curve shapes from the clip object and the lengths from the previews, so a fade follows
// the mouse while it is being dragged. The plainFadeOut flag affects only the fade-out.
void CClipsView::DrawClipFades(HDC dc, CStream* clip, const RECT& rc, BOOL selected, BOOL plainFadeOut) {
    if (clip->GetEventCount() < 1 || Frozen(clip)) return;
    IClip* object = nullptr;
    if (FAILED(clip->GetClip(&object)) || !object) return;
    LONG fadeIn = 0, fadeOut = 0, inCurve = 0, outCurve = 0;
    // Success here only tells whether the clip has fades at all; the two lengths are read again
    // from the previews below.
    const bool fades = SUCCEEDED(object->GetFadeLengths(&fadeIn, &fadeOut));
    object->GetFadeCurves(&inCurve, &outCurve);
    object->Release();
    CSeq* seq = GetProject();
    if (!fades || !seq) return;
    m_previews.GetFades(clip, &fadeIn, &fadeOut);
    LONGLONG startSample = 0, endSample = 0;
    m_previews.GetAbsSamples(clip, &startSample, &endSample);
    // Negative lengths count as no fade, so neither end can move outside the clip.
    const LONGLONG fadeInEnd = startSample + std::max<LONG>(0, fadeIn), fadeOutStart = endSample - std::max<LONG>(0, fadeOut);
    // Goes through ticks because the pane is linear in musical time: under a tempo change, equal
    // numbers of samples are not equally wide.
    auto xOfSample = [&](LONGLONG samples) {
        CXTime t(seq->GetTimeServer(), 0);
        t.SetSamples(samples);
        return AbsTimeToX(t.GetFixedTicks());
    };
    RECT client;
    GetClientRect(&client);
    const RECT r{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    const LONG T = r.top, B = r.bottom, h = B - T;
    COLORREF lineColour = ProgramScreenColor(selected ? 0 : 91);
    HPEN pen = CreatePen(PS_SOLID, 0, lineColour);
    // A crossfade's earlier clip draws its fade-out plain beside a later clip that is not selected.
    HPEN plain = plainFadeOut ? CreatePen(PS_SOLID, 0, ProgramScreenColor(91)) : nullptr;
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    constexpr double kRoot2 = 1.4142135623730951, kTall = 4 + 2 * 1.4142135623730951;
    // A curve as the arc of an ellipse inside the fade's rectangle; straight otherwise.
    auto curve = [&](LONG x0, LONG x1, bool rising, LONG kind, LONG minShade) {
        const LONG w = x1 - x0;
        if (w < 2) return;
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, rising ? x0 + 1 : x0, T, rising ? x1 : x1 - 1, B);
        // The ellipse is centred on one end of the fade with half axes of 1.414 w and 3.414 h. At
        // the distance w from the centre it has moved from its top or bottom by 3.414 h times (1 -
        // 0.7071), which is h. The arc therefore runs exactly from one corner of the fade to the
        // other, and the clip region hides the rest.
        const LONG ew = LONG(kRoot2 * w), eh = LONG(kTall * h);
        // Fades reaching outside 16-bit coordinates are drawn straight whatever their kind, and so
        // is a kind other than 2 or -2.
        const bool wide = x1 > 32767 || x0 < -32768;
        if (wide || (kind != 2 && kind != -2)) {
            // Beyond 16-bit coordinates the visible part is one straight segment between the
            // heights at its edges, found in floating point.
            const LONG a = std::max<LONG>(x0, 0), e = std::min<LONG>(x1, client.right);
            auto yAt = [&](LONG x) {
                const double f = double(x - x0) / double(w);
                return LONG(rising ? B - f * h : T + f * h);
            };
            MoveToEx(dc, a, yAt(a), nullptr);
            LineTo(dc, e, yAt(e));
            // LineTo leaves out its end point, so the last pixel is set by hand.
            SetPixel(dc, e, yAt(e), lineColour);
        } else if (rising == (kind == 2)) {
            // Kind 2 on a fade-in and kind -2 on a fade-out come here. The ellipse touches the top
            // edge at the loud end, so the curve lies above the straight line.
            if (rising)
                Ellipse(dc, x1 - ew, T, x1 + ew, T + eh);
            else
                Ellipse(dc, x0 - ew, T, x0 + ew, T + eh);
        } else {
            // The other two pairings hang from the bottom edge, touching it at the silent end, so
            // the curve lies below the straight line.
            if (rising)
                Ellipse(dc, x0 - ew, B - eh, x0 + ew, B);
            else
                Ellipse(dc, x1 - ew, B - eh, x1 + ew, B);
        }
        RestoreDC(dc, saved);
        // The fade's whole rectangle is darkened, not just the part above the curve. This is left
        // out for narrow fades and when m_paintCost is 3 or more.
        const RECT shade{std::max<LONG>(rising ? x0 + 1 : x0, 0), T, std::min<LONG>(x1, client.right), B};
        if (m_paintCost < 3 && shade.right - shade.left > minShade) Shade(dc, shade, viewcolours::kBlack, 30);
    };
    if (fadeInEnd > startSample) curve(xOfSample(startSample), xOfSample(fadeInEnd), true, inCurve, 8);
    // A fade-out that would begin at or before the clip's start is not drawn.
    if (fadeOutStart < endSample && fadeOutStart > startSample) {
        if (plain) {
            // The colour variable changes with the pen, because the curve's closing pixel is set
            // from the variable and not from the pen.
            SelectObject(dc, plain);
            lineColour = ProgramScreenColor(91);
        }
        curve(xOfSample(fadeOutStart), xOfSample(endSample), false, outCurve, 6);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    if (plain) DeleteObject(plain);
}

// Draws notes and controllers as filled bars, hands audio on to PaintAudioEvent and collects patch
// and pedal labels for the end. Clips under 7 pixels wide or at most 4 tall, those without events,
// and envelopes show no contents.
void CClipsView::PaintClipContents(HDC dc, LONG row, CStream* clip, const RECT& rc, COLORREF contents) {
    if (rc.right - rc.left < 7 || clip->GetEventCount() < 1 || rc.bottom - rc.top <= 4 || clip->GetStreamKind() == 2)
        return;
    DcState state(dc);
    // The shapes are filled through Fill, which paints in the background colour, so the contents
    // colour goes there. The guard above brings back the body colour for the title that follows.
    SetBkColor(dc, contents);
    const RECT inner{rc.left + 2, rc.top + 1, rc.right - 2, rc.bottom - 1};
    const LONG H = inner.bottom - inner.top + 1;
    StripState rs;
    InitStripItemInfo(&rs);
    StripStateOfRow(row, &rs);
    const double zoom = rs.zoom == rs.zoom ? rs.zoom : 1.0, scroll = rs.scroll == rs.scroll ? rs.scroll : 0.0;
    // One pixel less than the pitch row, so neighbouring pitches stay apart, but at least 1.
    const LONG thickness = std::max<LONG>(1, StripRowHeight(zoom, 20000, H) - 1);
    RECT client;
    GetClientRect(&client);
    const LONGLONG clipStart = m_previews.GetAbsStartTicks(clip), clipEnd = m_previews.GetAbsEndTicks(clip);
    const LONGLONG paneRight = XToAbsTime(client.right);
    const LONG count = clip->GetEventCount();
    const LONG first = FirstPaintedEvent(clip);
    // INT_MAX matches no column, so the first note and the first controller are drawn in any case.
    LONG lastNoteX = INT_MAX, lastCtrlX = INT_MAX;
    BOOL firstAudio = TRUE;
    std::vector<std::pair<LONG, const CEvent*>> labels;
    // A MIDI clip's events in the stretches its mute envelope mutes are drawn in screen colour 196,
    // an audio clip's waveform there dotted.
    m_mutedSpans.Clear();
    if (clip->GetStreamKind() == 0 || clip->GetStreamKind() == 1) {
        // The mute envelope is looked up on the content stream when the clip has one, otherwise on
        // the clip itself.
        CStream* content = clip->GetClipContentStream();
        if (CStream* envelope = CCmdClipMuteByTime::FindMuteEnvelope(content ? content : clip)) {
            for (LONG i = 0, n = envelope->GetEventCount(); i < n; ++i) {
                LONGLONG at = 0;
                const CEvent* node = envelope->GetEventAt(i, &at);
                const CShapeEvent* shape = node ? node->GetShapeEvent() : nullptr;
                // Stored in whole ticks because fillShape and DrawWaveformPoints round their times
                // in the same way before asking.
                if (shape) m_mutedSpans.AddNode(WholeTicks(at), shape->GetStartValue());
            }
            m_mutedSpans.Finish();
        }
    }
    const COLORREF muted = ProgramScreenColor(kMutedEvents);
    // Cuts a shape to the clip and fills it. Its start time alone decides the colour, so a note
    // that begins in a muted stretch is drawn muted over its whole length.
    auto fillShape = [&](LONG left, LONG top, LONG right, LONG bottom, LONGLONG t) {
        if (right <= 0) return;
        left = std::max(left, rc.left);
        right = std::min(right, rc.right);
        top = std::max(top, rc.top);
        bottom = std::min(bottom, rc.bottom);
        if (left >= right || top >= bottom) return;
        if (!m_mutedSpans.Empty() && m_mutedSpans.Contains(WholeTicks(t)))
            FillColour(dc, RECT{left, top, right, bottom}, muted);
        else
            Fill(dc, RECT{left, top, right, bottom});
    };
    for (LONG i = first; i < count; ++i) {
        LONGLONG t = 0;
        const CEvent* ev = m_previews.GetEventAt(clip, i, &t);
        if (!ev) break;
        const LONG x = AbsTimeToX(t);
        if (x > client.right) break;
        const BYTE kind = ev->GetKind();
        if (kind == EventKind::WAVE) {
            // Comes ahead of the tests against the clip's start and end: audio may begin before
            // the clip, and PaintAudioEvent cuts it to the clip itself.
            PaintAudioEvent(dc, row, clip, i, rc, contents, &firstAudio);
            continue;
        }
        if (kind == EventKind::SHAPE) break;
        if (t > clipEnd) break;
        if (t < clipStart) continue;
        if (kind == EventKind::NOTE) {
            LONG top = StripValueToY(zoom, scroll, 127 - ev->GetKey(), 20000, H) - 1 + inner.top;
            LONG bottom = top + thickness;
            if (top >= rc.bottom || bottom <= rc.top) continue;
            const DWORD dur = ev->GetDurationTicks();
            const LONGLONG end = dur == 0x7FFFFFFF ? paneRight : t + LONGLONG(dur) * kFixedPerTick;
            const LONG xEnd = AbsTimeToX(end);
            // A note less than a pixel wide is skipped when a note was already handled in that
            // column, whatever its pitch. That keeps dense clips quick to draw at small zooms.
            if (xEnd == x && x == lastNoteX) continue;
            lastNoteX = x;
            fillShape(x, top, std::max(xEnd, x + 1), bottom, t);
            continue;
        }
        // Only the first event of a column is drawn here, whichever controller it belongs to.
        if (x == lastCtrlX) continue;
        lastCtrlX = x;
        const bool pedal = kind == EventKind::CONTROL && (ev->GetCtrlNum() == 64 || ev->GetCtrlNum() == 66);
        if (kind == EventKind::PATCH || pedal) {
            labels.emplace_back(x, ev);
            continue;
        }
        // Events without a value of their own get a bar a quarter of the height: 10 pixels at H
        // 40.
        LONG top = inner.bottom - (H >> 2);
        // The value is subtracted from the top of its range because y grows downwards: a
        // controller value of 100 becomes 0x80 - 100 = 28, near the top. Seven-bit values count
        // from 0x80 and fourteen-bit ones from 0x4000.
        switch (kind) {
        case EventKind::RPN:
        case EventKind::NRPN: top = StripValueToY(1, 0, 0x4000 - ev->GetCtrlVal(), 20002, H) + inner.top; break;
        case EventKind::KEYAFT:
        case EventKind::CHANAFT: top = StripValueToY(1, 0, 0x80 - ev->GetAftVal(), 20001, H) + inner.top; break;
        case EventKind::CONTROL: top = StripValueToY(1, 0, 0x80 - ev->GetCtrlVal(), 20001, H) + inner.top; break;
        case EventKind::WHEEL: top = StripValueToY(1, 0, 0x4000 - ev->GetValue14(), 20003, H) + inner.top; break;
        default: break;
        }
        // A value at the foot of its range still shows as one pixel.
        fillShape(x, std::min(top, inner.bottom - 1), x + 1, inner.bottom, t);
    }
    // Patch changes and pedals are labels along the bottom, in the lightened contents colour.
    HBRUSH labelBrush = CreateSolidBrush(Lighten(contents, 0.2));
    HGDIOBJ oldBrush = SelectObject(dc, labelBrush);
    // Drawn after the loop so that bars of later events do not cover the labels.
    for (const auto& [x, ev] : labels) PaintEventLabel(dc, inner, x, *ev);
    SelectObject(dc, oldBrush);
    DeleteObject(labelBrush);
}

// The result tells whether the event is one that has a label, which is not the same as something
// having been drawn: an ordinary controller inside the rectangle returns TRUE without a mark.
BOOL CClipsView::PaintEventLabel(HDC dc, const RECT& r, LONG x, const CEvent& ev) {
    if (x <= r.left || x >= r.right) return FALSE;
    if (ev.GetKind() == EventKind::PATCH) {
        // Measured once with a sample text and kept for later calls, so all patch boxes have the
        // same size whatever their number and whatever font is selected afterwards.
        static SIZE metrics{0, 0};
        if (metrics.cx == 0) GetTextExtentPoint32W(dc, u"p188", 4, &metrics);
        char digits[8];
        // The byte is read as signed, so 255 is shown as p-1. The longest text, p-128, fits the
        // buffer.
        const int length = std::snprintf(digits, sizeof digits, "p%d", int(static_cast<signed char>(ev.data1)));
        const std::u16string text(digits, digits + std::max(0, length));
        RECT box{x, r.bottom - metrics.cy - 2, std::min<LONG>(r.right, x + metrics.cx + 3), r.bottom};
        Rectangle(dc, box.left, box.top, box.right, box.bottom);
        const int mode = SetBkMode(dc, TRANSPARENT);
        const COLORREF old = SetTextColor(dc, viewcolours::kWhite);
        ExtTextOutW(dc, box.left + 2, box.top + 1, ETO_CLIPPED, &box, text.c_str(), UINT(text.size()), nullptr);
        SetTextColor(dc, old);
        SetBkMode(dc, mode);
        return TRUE;
    }
    if (ev.GetKind() != EventKind::CONTROL) return FALSE;
    const int number = ev.GetCtrlNum();
    // Controllers 0 and 32 are the MIDI bank select pair and carry no label.
    if (number == 0 || number == 32) return FALSE;
    if (number != 64 && number != 66) return TRUE;
    // A pedal: a small triangle pointing down while it is held, up when it is let go.
    const LONG left = std::max<LONG>(r.left, x - 4), right = std::min<LONG>(r.right, x + 4);
    // MIDI switch controllers count as on from 64 upwards, so 63 is up and 64 is down.
    const bool down = (ev.data2 & 0x7F) > 63;
    // y1 is the flat side and y2 the point, so swapping them turns the triangle over within the
    // same 4 pixels.
    const LONG y1 = down ? r.bottom - 6 : r.bottom - 2, y2 = down ? r.bottom - 2 : r.bottom - 6;
    const POINT tri[4] = {{left, y1}, {right, y1}, {x, y2}, {left, y1}};
    Polygon(dc, tri, 4);
    return TRUE;
}

// Stands in for a waveform that cannot be drawn yet. It fills the middle half of the height: 40
// pixels lose 10 at the top and 10 at the bottom.
void CClipsView::PaintPlaceholder(HDC dc, const RECT& rc) {
    const LONG q = (rc.bottom - rc.top) / 4;
    RECT band{rc.left, rc.top + q, rc.right, rc.bottom - q};
    if (band.right <= band.left || band.bottom <= band.top) return;
    static const WORD kChecker[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    HBITMAP bm = CreateBitmap(8, 8, 1, 1, kChecker);
    HBRUSH brush = bm ? CreatePatternBrush(bm) : nullptr;
    // A monochrome pattern brush takes its two colours from the DC's text and background colours,
    // so both are set for the fill and put back after it.
    const COLORREF old = SetBkColor(dc, ProgramScreenColor(kPlaceholder));
    const COLORREF oldText = SetTextColor(dc, ProgramScreenColor(kPlaceholder));
    if (brush) FillRect(dc, &band, brush);
    SetBkColor(dc, old);
    SetTextColor(dc, oldText);
    if (brush) DeleteObject(brush);
    if (bm) DeleteObject(bm);
}

// Finds the audible samples of one event, cuts them to the pane, draws the zero lines once per
// clip and passes the rest to PaintWaveformPiece piece by piece. All positions are absolute
// samples until the pieces are turned into columns.
void CClipsView::PaintAudioEvent(HDC dc, LONG row, CStream* clip, LONG index, const RECT& contents, COLORREF colour,
                                 BOOL* firstAudio) {
    const CEvent* ev = clip->GetEventAt(index);
    const auto* audio = ev ? dynamic_cast<const CAudClip*>(ev->GetAudEvent()) : nullptr;
    CSeq* seq = GetProject();
    if (!audio || !seq) return;
    ITimeConvert* conv = seq->GetTimeServer();
    LONGLONG evStart = 0, evEnd = 0, clipFrom = 0, clipTo = 0;
    m_previews.GetAudioSampleRange(clip, index, &evStart, &evEnd);
    m_previews.GetAbsSamples(clip, &clipFrom, &clipTo);
    // Only samples both in the clip's window and in the event's own range are shown: a clip of
    // 1000-5000 with audio at 500-3000 leaves 1000-3000.
    LONGLONG from = std::max(clipFrom, evStart), to = std::min(clipTo, evEnd);
    from = std::max<LONGLONG>(0, from);
    to = std::max<LONGLONG>(0, to);
    if (from >= to) return;
    auto timeOf = [&](LONGLONG samples) {
        CXTime t(conv, 0);
        t.SetSamples(samples);
        return t.GetFixedTicks();
    };
    auto sampleOf = [&](LONGLONG fixed) { return CXTime(conv, fixed).GetSamples(); };
    RECT client;
    GetClientRect(&client);
    // Cut to the pane with a margin of a sample either side.
    const LONGLONG paneFrom = sampleOf(m_tOrigin), paneTo = sampleOf(XToAbsTime(client.right));
    // Remembers the uncut range, because the margins added below could step outside it; the clamps
    // bring the ends back.
    const LONGLONG spanFrom = from, spanTo = to;
    if (paneFrom > from) from = paneFrom - 1;
    if (paneTo < to) to = paneTo + 2;
    from = std::clamp(from, spanFrom, spanTo);
    to = std::clamp(to, spanFrom, spanTo);
    if (from >= to) return;
    RECT span{AbsTimeToX(timeOf(from)), contents.top + 1, AbsTimeToX(timeOf(to)), contents.bottom - 1};
    if (span.right <= span.left) return;
    StripState rs;
    InitStripItemInfo(&rs);
    StripStateOfRow(row, &rs);
    const double zoom = WaveZoom(rs.zoom);
    const WaveBands bands = MakeWaveBands(span.top, span.bottom);
    HPEN solid = CreatePen(PS_SOLID, 1, colour);
    HPEN dotted = nullptr;
    if (!m_mutedSpans.Empty()) {
        const LOGBRUSH brush{BS_SOLID, colour, 0};
        const DWORD style[2] = {1, 1};
        // The dotted pen exists only when the clip has muted stretches. A null pen tells
        // DrawWaveformPoints to draw one solid line.
        dotted = ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &brush, 2, style);
    }
    // The flag belongs to the caller's loop over the clip, so the lines are drawn for the first
    // audio event only and lie under its waveform.
    if (*firstAudio) {
        *firstAudio = FALSE;
        HPEN accent = CreatePen(PS_SOLID, 1, ProgramScreenColor(kZeroLine));
        HGDIOBJ old = SelectObject(dc, accent);
        auto line = [&](LONG y) {
            MoveToEx(dc, span.left, y, nullptr);
            LineTo(dc, span.right, y);
        };
        line(bands.centre);
        // With more than one channel each half gets its own base line, and the centre line divides
        // the two.
        if (audio->GetChannelCount() > 1) {
            line(bands.upperBase);
            line(bands.lowerBase);
        }
        SelectObject(dc, old);
        DeleteObject(accent);
    }
    // The pane is linear in musical time and audio in samples: a span is drawn in pieces that
    // meet where the tempo changes.
    CTempoMap* tempo = seq->GetTempoMap();
    std::vector<LONGLONG> cuts{from};
    if (tempo) {
        const LONG a = tempo->FindEntryAtTicks(LONG(std::min<LONGLONG>(INT_MAX, (timeOf(from) + 0x8000) / kFixedPerTick)));
        const LONG b = tempo->FindEntryAtTicks(LONG(std::min<LONGLONG>(INT_MAX, (timeOf(to) + 0x8000) / kFixedPerTick)));
        // Begins one entry after the one in force at the start, as only a change inside the span
        // needs a cut.
        for (LONG e = a + 1; e <= b && e < tempo->GetCount(); ++e) {
            const LONGLONG s = sampleOf(LONGLONG(tempo->GetEntry(e).tick) * kFixedPerTick);
            // The strict comparisons keep the cuts rising, so no piece is empty even if two tempo
            // entries fall on the same sample.
            if (s > cuts.back() && s < to) cuts.push_back(s);
        }
    }
    cuts.push_back(to);
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        // Neighbouring pieces take their shared edge from the same cut: samples 0-1000 with a
        // change at 400 give 0-400 and 400-1000, without a gap or an overlap. The outer edges use
        // the span already computed.
        RECT piece{k == 0 ? span.left : AbsTimeToX(timeOf(cuts[k])), span.top,
                   k + 2 == cuts.size() ? span.right : AbsTimeToX(timeOf(cuts[k + 1])), span.bottom};
        PaintWaveformPiece(dc, row, audio, LONG(evStart), LONG(cuts[k]), LONG(cuts[k + 1]), piece, bands, zoom, solid,
                           dotted);
    }
    DeleteObject(solid);
    if (dotted) DeleteObject(dotted);
}

// Fetches the values for one piece, turns them into points channel by channel and lets
// DrawWaveformPoints draw them. When the peaks are still being built a placeholder is shown and
// the track is put on watch.
void CClipsView::PaintWaveformPiece(HDC dc, LONG row, const CAudClip* audio, LONG eventStart, LONG from, LONG to,
                                    const RECT& piece, const WaveBands& b, double zoom, HPEN solid, HPEN dotted) {
    const LONG trackId = RowIndexToTrackId(row, nullptr);
    if (trackId < 0) return;
    const LONG W = piece.right - piece.left;
    if (W < 1) return;
    HGDIOBJ oldPen = SelectObject(dc, solid);
    // Puts the old pen back on every way out. The caller deletes both waveform pens later, and
    // neither may still be selected then.
    struct PenBack {
        HDC dc;
        HGDIOBJ pen;
        ~PenBack() { SelectObject(dc, pen); }
    } back{dc, oldPen};
    // An event without length shows a line through the middle, drawn by inverting the pixels so
    // that it stands out from any body colour.
    if (audio->GetLength() <= 0) {
        const int rop = SetROP2(dc, R2_NOT);
        MoveToEx(dc, piece.left, piece.top + b.height / 2, nullptr);
        LineTo(dc, piece.right - 1, piece.top + b.height / 2);
        SetROP2(dc, rop);
        return;
    }
    // With the setting off, no waveforms are fetched while the transport runs. The watch is told
    // of no file, because none is being waited for here.
    if (!m_settings.drawPlayingAudio && TransportRunning()) {
        PaintPlaceholder(dc, piece);
        WatchPendingPeaks(trackId, nullptr);
        return;
    }
    const BOOL isFloat = audio->IsFloat();
    const LONG channels = audio->GetChannelCount();
    const LONG samples = to - from;
    // GetPeaks is asked for a range counted from the event's own start, not from the project's.
    const LONG a = from - eventStart, e = to - eventStart;
    // Peaks when a column holds more than one sample, else a point per sample.
    const LONG columns = samples > W ? W : samples;
    BOOL building = FALSE;
    CFileRef* pending = nullptr;
    const LONG* data = m_peaks.GetPeaks(audio, a, e, 1.0, columns, &building, &pending);
    if (!data) {
        if (building) {
            PaintPlaceholder(dc, piece);
            WatchPendingPeaks(trackId, pending);
        }
        // With no data and nothing being built, the piece is left empty.
        return;
    }
    // Three views of the same buffer; only the one matching the sample format and channel count is
    // read in the accessor below.
    const auto* i16 = reinterpret_cast<const SHORT*>(data);
    const auto* i32 = reinterpret_cast<const LONG*>(data);
    const auto* f32 = reinterpret_cast<const float*>(data);
    // Value k (0 first, 1 second) of channel c of entry i.
    auto value = [&](LONG i, int c, int k, LONG scale) -> LONG {
        if (channels > 1) {
            // A stereo entry holds four numbers: both channels of value 0, then both of value 1.
            // Entry 3, value 1, channel 0 is at 3 * 4 + 2 + 0 = 14.
            const size_t at = size_t(i) * 4 + size_t(k) * 2 + size_t(c);
            return isFloat ? OffsetFloat(f32[at], scale) : Offset16(i16[at], scale);
        }
        // A mono entry holds two numbers, and integer ones are 32 bits wide here, unlike the
        // 16-bit stereo ones.
        const size_t at = size_t(i) * 2 + size_t(k);
        return isFloat ? OffsetFloat(f32[at], scale) : Offset32(i32[at], scale);
    };
    const int nch = channels > 1 ? 2 : 1;
    // The scale depends on the piece's height and the row's zoom and is the same for both
    // channels, so their levels can be compared.
    const LONG scale = channels > 1 ? StereoScale(piece.bottom - piece.top, zoom) : MonoScale(piece.bottom - piece.top, zoom);
    for (int c = 0; c < nch; ++c) {
        m_points.clear();
        if (samples > W) {
            for (LONG i = 0; i < W; ++i) {
                const LONG x = piece.left + i;
                const LONG hi = value(i, c, 1, scale), lo = value(i, c, 0, scale);
                // Each column adds its high point and then its low one, so a single polyline
                // through all points draws the vertical strokes. DrawWaveformPoints counts on
                // these pairs.
                m_points.push_back(POINT{x, nch > 1 ? StereoY(b, c, hi) : MonoY(b, hi)});
                m_points.push_back(POINT{x, nch > 1 ? StereoY(b, c, lo) : MonoY(b, lo)});
            }
        } else {
            // One point per sample, count of them: the buffer holds no more.
            for (LONG i = 0; i < samples; ++i) {
                const LONG o = value(i, c, 0, scale);
                m_points.push_back(POINT{SampleX(piece.left, W, samples, i), nch > 1 ? StereoY(b, c, o) : MonoY(b, o)});
            }
        }
        DrawWaveformPoints(dc, samples > W, solid, dotted);
    }
}

// Draws m_points as one line, or in runs that switch between the solid and the dotted pen where
// the mute state changes. It expects the solid pen to be selected and leaves it so.
void CClipsView::DrawWaveformPoints(HDC dc, bool peaks, HPEN solid, HPEN dotted) {
    const size_t n = m_points.size();
    // A polyline needs two points, so a single sample is set as a pixel in the text colour, which
    // PaintClip made the contents colour.
    if (n == 1) SetPixel(dc, m_points[0].x, m_points[0].y, GetTextColor(dc));
    if (n < 2) return;
    if (!dotted || m_mutedSpans.Empty()) {
        Polyline(dc, m_points.data(), int(n));
        return;
    }
    // Runs of points of one mute state; a peak column's two points go together.
    const size_t step = peaks ? 2 : 1;
    // The state is looked up by column, converted back to a time, so a change of mute falls on a
    // pixel boundary.
    auto muted = [&](size_t i) { return m_mutedSpans.Contains(WholeTicks(XToAbsTime(m_points[i].x))); };
    for (size_t a = 0; a < n;) {
        const bool quiet = muted(a);
        size_t e = a + step;
        while (e < n && muted(e) == quiet) e += step;
        // Steps of two could carry the end past the last point.
        e = std::min(e, n);
        if (!quiet) {
            // Solid up to the next run's first point, so that the line goes on without a gap.
            const size_t last = std::min(n, e + (e < n ? 1 : 0));
            // A run of one point at the very end has no next point to connect to and is set as a
            // pixel.
            if (last - a >= 2) Polyline(dc, &m_points[a], int(last - a));
            else SetPixel(dc, m_points[a].x, m_points[a].y, GetTextColor(dc));
        } else {
            // The gaps show what lies under them: the background colour is the contents colour.
            SelectObject(dc, dotted);
            const int mode = SetBkMode(dc, TRANSPARENT);
            if (!peaks) {
                // A dotted run of single samples starts from the last point before it, so the line
                // joins up with the run on its left.
                const size_t from = a > 0 ? a - 1 : a;
                if (e - from >= 2) Polyline(dc, &m_points[from], int(e - from));
            } else {
                // Through each column's first point, then through each column's second point.
                for (size_t k = 0; k < 2; ++k) {
                    // Peak columns would turn into a dense block of dots if high and low points
                    // were joined, so the two edges are collected and drawn apart.
                    m_outline.clear();
                    for (size_t i = a + k; i < e; i += 2) m_outline.push_back(m_points[i]);
                    if (m_outline.size() >= 2) Polyline(dc, m_outline.data(), int(m_outline.size()));
                    else if (m_outline.size() == 1) SetPixel(dc, m_outline[0].x, m_outline[0].y, GetTextColor(dc));
                }
            }
            SetBkMode(dc, mode);
            SelectObject(dc, solid);
        }
        a = e;
    }
}

// ---- Layout caches ----

void CClipsView::RebuildFolderMap(BOOL rectanglesOnly) {
    // When only positions have changed the membership is kept, and a folder that has no row keeps
    // its old rectangle. While the map is not valid a full rebuild follows, whatever was asked
    // for.
    if (rectanglesOnly && m_folderMapValid) {
        for (auto& [id, record] : m_folderMap) {
            const LONG row = TrackIdToRowIndex(id, TRUE);
            if (row >= 0) GetRowRect(&record.row, row, -1);
        }
        return;
    }
    m_folderMap.clear();
    // Set before the early return below, so that without folders the empty map counts as valid and
    // is not rebuilt on each request.
    m_folderMapValid = TRUE;
    CSeq* seq = GetProject();
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    if (!folders) return;
    for (LONG row = 0, n = GetRowCount(); row < n; ++row) {
        BOOL isFolder = FALSE;
        const LONG id = RowIndexToTrackId(row, &isFolder);
        LONG folderId = -1;
        if (id < 0) break;
        // A folder's row creates its record, so a folder without members has one as well. Members
        // are added in row order, which later is the order of their bands.
        if (isFolder)
            GetRowRect(&m_folderMap[id].row, row, -1);
        else if (folders->FindFolderOfTrack(id, &folderId) == S_OK)
            m_folderMap[folderId].members.push_back(id);
    }
}

// Lists the clips of one track for the folder row, with their extents in pixels and two colours.
// Without the all flag it keeps only those that reach into the pane.
void CClipsView::BuildClipLayout(LONG trackId, BOOL all) {
    std::vector<ClipLayoutEntry>& entries = m_clipLayouts[trackId];
    // Emptied before the track is looked up, so the list of a track that no longer exists does not
    // keep pointers to its clips.
    entries.clear();
    CFenwirthDoc* doc = GetProjectDocument();
    CTrack* track = doc ? doc->GetTrack(trackId) : nullptr;
    if (!track) return;
    CTrkEvtSelection* sel = doc->GetSelection();
    RECT client;
    GetClientRect(&client);
    for (LONG i = 0, n = track->GetClipCount(); i < n; ++i) {
        CStream* clip = track->GetClipAt(i);
        if (!clip || clip->GetStreamKind() == 2 || Frozen(clip)) continue;
        ClipLayoutEntry e;
        e.stream = clip;
        e.start = m_previews.GetAbsStartTicks(clip);
        e.end = m_previews.GetAbsEndTicks(clip);
        ClipExtent(AbsTimeToX(e.start), AbsTimeToX(e.end), client.right, &e.left, &e.right);
        if (!all) {
            // Clips are in start order, so the first one beyond the right edge ends the list,
            // while one left of the pane is only skipped.
            if (e.left > client.right) break;
            if (e.right < 0) continue;
        }
        // The contents colour first, the body colour second, as the clip is painted.
        if (ShownSelected(sel, trackId, clip)) {
            e.first = kClipBack;
            e.second = ProgramScreenColor(kSelectedBody);
        } else if (m_settings.drawClipContents) {
            e.first = kClipFore;
            e.second = kClipBack;
        } else {
            e.first = kClipBack;
            e.second = kClipFore;
        }
        entries.push_back(e);
    }
}

// Builds the folder map if it is not valid and then the layout of each member track. An unknown
// folder changes no layout.
void CClipsView::RebuildFolderClipLayouts(LONG folderId, BOOL all) {
    if (!m_folderMapValid) RebuildFolderMap(FALSE);
    auto it = m_folderMap.find(folderId);
    if (it == m_folderMap.end()) return;
    for (LONG id : it->second.members) BuildClipLayout(id, all);
}

// Draws boxes for the union of the members' clips, then a thin band per member with a bar for each
// clip, and last the folder's name over each box.
void CClipsView::PaintFolderRow(HDC dc, LONG row, LONG folderId, const RECT& rowRect, const RECT& box) {
    CSeq* seq = GetProject();
    if (!seq) return;
    // Must come first: PaintInto marks the folder map invalid at the start of a pass, and this
    // call builds it again together with the clip layouts read below.
    RebuildFolderClipLayouts(folderId, FALSE);
    auto record = m_folderMap.find(folderId);
    if (record == m_folderMap.end() || record->second.members.empty()) return;
    DcState state(dc);
    // The union of the members' clips as boxes over the whole row.
    std::vector<std::pair<LONGLONG, LONGLONG>> segments;
    FolderSegments(folderId, &segments, nullptr);
    std::vector<RECT> boxes;
    for (const auto& [a, e] : segments) {
        // Far-off edges are pulled in to -2000 on the left and 8 pixels past the row on the right.
        // Coordinates stay small for GDI, while the outline's sides still fall outside the pane.
        RECT r{std::max<LONG>(AbsTimeToX(a), -2000), rowRect.top, 0, rowRect.bottom};
        r.right = std::min<LONG>(AbsTimeToX(e) + 1, rowRect.right + 8);
        if (r.right < box.left || r.left >= box.right) continue;
        FillColour(dc, r, ProgramScreenColor(kFolderBox));
        DrawClipOutline(dc, r, FALSE, m_settings.showClipShadow);
        boxes.push_back(r);
    }
    // A band per member track, top to bottom, with a bar per clip.
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    LONG selFromX = 0, selThruX = 0;
    if (sel) {
        LONGLONG from = sel->GetFrom(), thru = sel->GetThru();
        if (thru < from) std::swap(from, thru);
        selFromX = AbsTimeToX(from);
        selThruX = AbsTimeToX(thru) + 1;
    }
    const std::vector<LONG>& members = record->second.members;
    // Row height less 4, shared out: 60 pixels and 4 members give bands of 14. With more members
    // than pixels each still gets 1, and the loop below stops at the bottom of the row, so the
    // last members may not show.
    const LONG pitch = std::max<LONG>(1, (rowRect.bottom - rowRect.top - 4) / LONG(members.size()));
    LONG y = rowRect.top + 2;
    for (LONG id : members) {
        if (y >= rowRect.bottom - 1) break;
        // From 5 pixels upwards one is left free between bands; thinner bands use all of theirs.
        const LONG bottom = std::min<LONG>(y + (pitch >= 5 ? pitch - 1 : pitch), rowRect.bottom - 1);
        const bool selected = sel && sel->IsTrackInSelection(id);
        for (const ClipLayoutEntry& e : m_clipLayouts[id]) {
            const RECT bar{e.left, y, std::max(e.right, e.left), bottom};
            SetBkColor(dc, e.first);
            SetTextColor(dc, e.second);
            ExtTextOutW(dc, bar.left + 1, bar.top, ETO_CLIPPED | ETO_OPAQUE, &bar, u"", 0, nullptr);
            if (selected)
                Shade(dc, RECT{std::max(bar.left, selFromX), bar.top, std::min(bar.right, selThruX), bar.bottom},
                      viewcolours::kBlack, 70);
            // Bars in bands under 3 pixels have no room for a frame around a visible body.
            if (pitch >= 3) DrawClipOutline(dc, bar, FALSE, FALSE);
        }
        y += pitch;
    }
    if (m_settings.drawClipNames) {
        CString name;
        if (SUCCEEDED(seq->GetFolders()->GetFolderName(folderId, &name)) && !name.IsEmpty()) {
            TEXTMETRICW tm{};
            const LONG line = GetTextMetricsW(dc, &tm) ? std::max<LONG>(8, tm.tmHeight + tm.tmExternalLeading) : 8;
            // The box is copied because it is shrunk for the text, and boxes with 13 pixels or
            // less inside are left without a name.
            for (RECT b : boxes) {
                InflateRect(&b, -1, -1);
                if (b.right - b.left <= 13) continue;
                RECT t{b.left + 4, b.top, b.right, b.bottom};
                SIZE ext{0, 0};
                GetTextExtentPoint32W(dc, name.GetString(), name.GetLength(), &ext);
                // When the name fits in height, the filled background shrinks to the size of the
                // text so that most of the bars stay visible. Otherwise it covers the rest of the
                // box and the text is clipped.
                if (ext.cy <= b.bottom - b.top - 1) {
                    t.right = std::min<LONG>(t.left + ext.cx, b.right);
                    t.bottom = t.top + ext.cy + 1;
                }
                if (ext.cy > line) OffsetRect(&t, 0, 1);
                SetBkColor(dc, ProgramScreenColor(kFolderBox));
                SetTextColor(dc, ProgramScreenColor(kFolderName));
                ExtTextOutW(dc, t.left + 1, t.top + 1, ETO_CLIPPED | ETO_OPAQUE, &t, name.GetString(),
                            UINT(name.GetLength()), nullptr);
            }
        }
    }
    (void)row;
}

// Over the rows and the area below them alike, one pixel wide, every second measure where
// measures are narrower than 6 pixels.
void CClipsView::PaintVerticalRules(HDC dc, const RECT& client) {
    CSeq* seq = GetProject();
    // Drawn over the finished rows, and only when the frame has the rules switched on; without a
    // frame there are none.
    if (!m_frame || !m_frame->GetVerticalRules() || !seq) return;
    DrawVerticalRules(dc, seq->GetMeterMap(), client, XToAbsTime(client.right), ProgramScreenColor(kPaneBackground));
}

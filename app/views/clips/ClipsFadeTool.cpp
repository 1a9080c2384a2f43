/*
 * Hit-tests the fade handles of audio clips, drags the fades live, and offers menus for fade and
 * crossfade curves. A press goes from HitHandle to CollectTargets, which records each clip's
 * lengths, curves and fade times in m_targets; Step then writes trial fades straight onto the
 * clips. On release, Commit reads the trial lengths, has PutBack restore the recorded state, and
 * applies the change again as undoable actions. The curve menus fill the same m_targets without a
 * drag, so m_drag tells the two uses apart. A drag ends through Finish, which goes idle before
 * letting go of the mouse.
 */
#include "app/views/clips/ClipsFadeTool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "app/FadeCurveCommands.h"
#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsView.h"
#include "commands/UndoHistory.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/ClipObject.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

namespace {

constexpr UINT kFadeDragName = 0x4778;
constexpr UINT kFadeOutCursorId = 0x550, kFadeInCursorId = 0x54F;
// Pixel distances: the width of a handle, how near the grid must be to attract the pointer, and
// the sideways movement that turns a press into a drag.
constexpr LONG kFadeHandle = 6, kFadeSnapPixels = 5, kFadeMoveSlack = 2;

// Gives null when there is no module or the cursor cannot be loaded; the mouse handlers then show
// the system's IDC_SIZEWE arrow instead.
HCURSOR FadeToolCursor(UINT id) {
    HINSTANCE module = AfxGetResourceHandle();
    return module ? LoadCursorW(module, MAKEINTRESOURCEW(id)) : nullptr;
}

// Holds the clip reference of one stream for the length of a scope. The clip stays null for a null
// stream, for a stream kind other than 1 and when GetClip fails, so users test it before each use.
struct FadeToolClip {
    explicit FadeToolClip(CStream* s) {
        if (s && s->GetStreamKind() == 1 && FAILED(s->GetClip(&clip))) clip = nullptr;
    }
    ~FadeToolClip() {
        if (clip) clip->Release();
    }
    // A copy would release the same reference a second time.
    FadeToolClip(const FadeToolClip&) = delete;
    FadeToolClip& operator=(const FadeToolClip&) = delete;
    IClip* clip = nullptr;
};

// The lengths are zeroed first, so a stream without a clip reads as having no fades, even for
// callers that ignore the result.
BOOL FadeToolLengths(CStream* s, LONG* in, LONG* out) {
    *in = *out = 0;
    FadeToolClip c(s);
    return c.clip && SUCCEEDED(c.clip->GetFadeLengths(in, out)) ? TRUE : FALSE;
}

// The fades shown while the button is held: set on the clip itself, the stream's times after them.
void FadeToolShow(CStream* s, LONG in, LONG out) {
    FadeToolClip c(s);
    auto* clip = dynamic_cast<CClip*>(c.clip);
    // Any result but S_OK, S_FALSE included, leaves the stream's fade points as they were.
    if (!clip || clip->SetFades(in, out) != S_OK) return;
    s->PullFadePoints();
}

// Both curves are set together, so a caller changing one fade passes the other's present curve
// along.
void FadeToolCurves(CStream* s, LONG in, LONG out) {
    FadeToolClip c(s);
    if (c.clip) c.clip->SetFadeCurves(in, out);
}

// Fade lengths are counted in samples and positions in ticks. Callers convert both ends of a clip
// and subtract, which puts pointer, clip edges and fades on one scale.
LONGLONG FadeToolSamples(CStream* s, LONGLONG ticks) {
    return CXTime(s->GetAbsoluteStart().PeekConverter(), ticks).GetSamples();
}

}  // namespace

CFadeTool::CFadeTool(CClipsView* host) : CMouseTool(kFade, nullptr, host) {
    m_inCursor = FadeToolCursor(kFadeInCursorId);
    m_outCursor = FadeToolCursor(kFadeOutCursorId);
}

CFadeTool::~CFadeTool() {
    if (m_inCursor) DestroyCursor(m_inCursor);
    if (m_outCursor) DestroyCursor(m_outCursor);
}

int CFadeTool::HitHandle(CClipsView* view, LONG x, LONG y, CStream** hit) {
    *hit = nullptr;
    LONG row = 0;
    std::vector<CStream*> clips;
    if (!view->ClipsOfRowAt(y, &row, &clips)) return 0;
    // Walks the row's list from its end, so where clips overlap the last listed is tried first. A
    // clip whose handles miss the point does not block those before it.
    for (auto it = clips.rbegin(); it != clips.rend(); ++it) {
        CStream* s = *it;
        if (s->GetStreamKind() != 1 || s->TestClipFlags(kClipFlagExempt)) continue;
        RECT rc{};
        if (!view->GetClipRect(row, s, &rc) || y < rc.top || y >= rc.bottom) continue;
        if (x < rc.left - kFadeHandle || x >= rc.right + kFadeHandle) continue;
        LONG in = 0, out = 0;
        if (!FadeToolLengths(s, &in, &out)) continue;
        const LONG width = rc.right - rc.left;
        // Below 18 pixels the handles shrink to leave a gap of at least 6 between them: a width of
        // 12 gives 3 each. At 7 or less the result is 0, both zones are empty and the clip has no
        // handles.
        const LONG h = width < 3 * kFadeHandle ? std::max<LONG>(0, (width - kFadeHandle) / 2) : kFadeHandle;
        const LONG quarter = rc.top + (rc.bottom - rc.top) / 4;
        const LONGLONG len = FadeToolSamples(s, s->GetAbsEnd().GetFixedTicks()) -
                             FadeToolSamples(s, s->GetAbsStart().GetFixedTicks());
        // Also keeps the divisions below from dividing by zero.
        if (len <= 0) continue;
        // The fade points in pixels: the clip's samples spread over its rectangle.
        const LONG inX = rc.left + static_cast<LONG>(LONGLONG(width) * std::clamp<LONGLONG>(in, 0, len) / len);
        const LONG outX = rc.right - static_cast<LONG>(LONGLONG(width) * std::clamp<LONGLONG>(out, 0, len) / len);
        // The fade-out handle first: none while the fade-in covers the clip.
        if (in < len) {
            const LONG d = rc.right - outX;
            // The zone starts at the fade point and runs towards the clip's end. A fade narrower
            // than the handle uses the clip's last h pixels instead, so the zone never passes the
            // right edge.
            const LONG a = d >= h ? outX : rc.right - h, b = d >= h ? outX + h : rc.right;
            // An existing fade can be grabbed over the clip's full height, a missing one in the
            // top quarter: 20 pixels of a clip 80 high.
            const LONG bottom = out > 0 ? rc.bottom : quarter;
            if (x >= a && x < b && y < bottom) {
                *hit = s;
                return 2;
            }
        }
        if (out < len) {
            const LONG d = inX - rc.left;
            // Mirrors the fade-out: the zone ends at the fade point. With a 200 pixel clip of 1000
            // samples and a fade-in of 250, inX is left + 50 and the zone is left + 44 up to, not
            // including, left + 50.
            const LONG a = d >= h ? inX - h : rc.left, b = d >= h ? inX : rc.left + h;
            const LONG bottom = in > 0 ? rc.bottom : quarter;
            if (x >= a && x < b && y < bottom) {
                *hit = s;
                return 1;
            }
        }
    }
    return 0;
}

// Must run before the drag alters anything, since PutBack restores what is recorded here. The
// pressed clip is put first; OnContextMenu relies on that when it reads the curve to tick from
// m_targets[0].
void CFadeTool::CollectTargets(CStream* clip) {
    auto targetOf = [](CStream* s) {
        Target t;
        t.stream = s;
        FadeToolLengths(s, &t.pressIn, &t.pressOut);
        FadeToolClip c(s);
        if (c.clip) c.clip->GetFadeCurves(&t.curveIn, &t.curveOut);
        t.inEnd = s->GetFadeInEnd();
        t.outStart = s->GetFadeOutStart();
        return t;
    };
    m_targets.clear();
    m_targets.push_back(targetOf(clip));
    // The selected clips go along when the pressed one is selected.
    CFenwirthDoc* doc = Document();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (sel && !sel->IsEmpty() && sel->IsStreamSelected(clip)) {
        // The pressed clip is skipped because it is already in the list; a second entry would be
        // edited and committed twice.
        for (CStream* s : sel->GetSelectedStreams())
            if (s && s != clip && s->GetStreamKind() == 1 && s->GetTrack() && sel->IsStreamSelected(s))
                m_targets.push_back(targetOf(s));
    }
}

BOOL CFadeTool::OnKeyDown(CClipsView* view, UINT key, UINT, UINT) { return CancelOnEscape(view, key, m_drag != 0); }

BOOL CFadeTool::OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) {
    if (view->IsTransportRecording()) return FALSE;
    // A second press while dragging only ends the drag, the clips put back.
    if (m_drag) {
        OnCancelMode(view);
        return FALSE;
    }
    m_targets.clear();
    CStream* clip = nullptr;
    const int zone = HitHandle(view, x, y, &clip);
    if (!zone) return FALSE;
    // Read once at the press, so pressing or letting go of Shift or Alt during the drag does not
    // change how it behaves.
    m_relative = GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_MENU) >= 0 ? TRUE : FALSE;
    CollectTargets(clip);
    m_drag = zone;
    m_noMoveYet = TRUE;
    // Held at 0 as Step holds the pointer, so a relative drag measures both ends of the movement
    // alike.
    m_pressTicks = std::max<LONGLONG>(0, view->XToAbsTime(x));
    HCURSOR c = zone == 2 ? m_outCursor : m_inCursor;
    SetCursor(c ? c : LoadCursorW(nullptr, IDC_SIZEWE));
    CapturePress(view, x, y, flags);
    return TRUE;
}

void CFadeTool::Step(CClipsView* view, LONG x) {
    LONGLONG t = view->XToAbsTime(x);
    if (t < 0) {
        t = 0;
    } else {
        // The grid within 5 pixels, else the pointer's own time.
        const LONGLONG snapped = view->SnapToolTime(t);
        // The 5 pixels become ticks at the pointer's position, so the pull of the grid stays the
        // same on screen at any zoom.
        const LONGLONG reach = std::llabs(view->XToAbsTime(x + kFadeSnapPixels) - t);
        if (std::llabs(snapped - t) <= reach) t = snapped;
    }
    CFenwirthApp* app = GetFenwirthApp();
    for (Target& g : m_targets) {
        CStream* s = g.stream;
        const LONGLONG start = FadeToolSamples(s, s->GetAbsStart().GetFixedTicks());
        const LONGLONG end = FadeToolSamples(s, s->GetAbsEnd().GetFixedTicks());
        const LONGLONG at = FadeToolSamples(s, t);
        // Positive when the pointer has gone left of the press, which lengthens a fade-out and
        // shortens a fade-in. After 300 samples to the left, a fade-out of 1000 becomes 1300 and a
        // fade-in of 1000 becomes 700.
        const LONGLONG moved = FadeToolSamples(s, m_pressTicks) - at;
        LONG curIn = 0, curOut = 0;
        FadeToolLengths(s, &curIn, &curOut);
        // Each step starts from the press lengths, not from the last step's result, so rounding
        // does not build up and moving back to the press point restores them.
        LONGLONG in = g.pressIn, out = g.pressOut;
        if (m_drag == 2) {
            // A relative fade-out stops where the fade-in ends: with a clip of 10000 samples and a
            // fade-in of 4000 it reaches at most 6000. Otherwise it runs from the pointer to the
            // clip's end, so 7000 samples into that clip gives 3000, and a pointer inside the
            // fade-in counts as being at its end.
            if (m_relative) out = std::clamp<LONGLONG>(g.pressOut + moved, 0, std::max<LONGLONG>(0, end - start - std::max<LONG>(0, curIn)));
            else out = std::max<LONGLONG>(0, end - std::max(at, start + g.pressIn));
        } else {
            // The same limits seen from the clip's start: in a clip of 10000 samples with a
            // fade-out of 3000, a pointer at 9000 gives a fade-in of 7000.
            if (m_relative) in = std::clamp<LONGLONG>(g.pressIn - moved, 0, std::max<LONGLONG>(0, end - start - std::max<LONG>(0, curOut)));
            else in = std::max<LONGLONG>(0, std::min(at, end - g.pressOut) - start);
        }
        // A fade that had no length takes the default curve, undone with the drag.
        if (!g.newCurve && app && ((m_drag == 2 && g.pressOut == 0) || (m_drag == 1 && g.pressIn == 0))) {
            // A nonzero newCurve marks the target as done, so later steps leave the curve alone.
            // PutBack and Commit read the same mark to take the curve off and to record it as an
            // action.
            g.newCurve = m_drag == 2 ? app->DefaultFades().second : app->DefaultFades().first;
            if (m_drag == 2) FadeToolCurves(s, g.curveIn, g.newCurve);
            else FadeToolCurves(s, g.newCurve, g.curveOut);
        }
        FadeToolShow(s, static_cast<LONG>(in), static_cast<LONG>(out));
        view->InvalidateClip(s);
    }
}

BOOL CFadeTool::OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) {
    CMouseTool::OnMouseMove(view, flags, x, y);
    if (!m_drag) {
        // While idle, no cursor is shown if some window holds the capture, Alt is down or the
        // transport records.
        if (::GetCapture() || GetKeyState(VK_MENU) < 0 || view->IsTransportRecording()) return FALSE;
        CStream* clip = nullptr;
        const int zone = HitHandle(view, x, y, &clip);
        if (!zone) return FALSE;
        HCURSOR c = zone == 2 ? m_outCursor : m_inCursor;
        SetCursor(c ? c : LoadCursorW(nullptr, IDC_SIZEWE));
        return TRUE;
    }
    // Pressed at x 100, a move to 101 is ignored and 102 starts the drag. From then on m_noMoveYet
    // is clear, so going back to 100 is still followed.
    if (m_noMoveYet && std::labs(x - m_pressX) < kFadeMoveSlack) return TRUE;
    m_noMoveYet = FALSE;
    Step(view, x);
    return TRUE;
}

// Leaves m_targets filled, because Commit goes on to build its actions from the same entries.
void CFadeTool::PutBack(CClipsView* view) {
    for (const Target& g : m_targets) {
        if (!g.stream) continue;
        if (g.newCurve) FadeToolCurves(g.stream, g.curveIn, g.curveOut);
        FadeToolShow(g.stream, g.pressIn, g.pressOut);
        // Comes after FadeToolShow, which pulls the stream's fade points from the clip; in the
        // other order that pull could replace the recorded times.
        for (CStream* s : g.stream->GetClipStreams()) s->SetPersistedTimes(g.inEnd, g.outStart);
        view->InvalidateClip(g.stream);
    }
}

// Every failure path leaves the clips with their press fades, so OnLButtonUp need not look at the
// result. The trial lengths have to be read before PutBack, which overwrites them.
BOOL CFadeTool::Commit(CClipsView* view) {
    CFenwirthDoc* doc = Document();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CUndoHistory* history = sel ? sel->GetHistory() : nullptr;
    std::vector<std::pair<LONG, LONG>> dragged;
    for (const Target& g : m_targets) {
        LONG in = 0, out = 0;
        FadeToolLengths(g.stream, &in, &out);
        dragged.emplace_back(in, out);
    }
    // The clips back as they were at the press: the actions make the change.
    PutBack(view);
    if (!history) return FALSE;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kFadeDragName));
    if (!group) return FALSE;
    for (size_t i = 0; i < m_targets.size(); ++i) {
        const Target& g = m_targets[i];
        if (g.newCurve) {
            // The fade that was not dragged keeps the curve it had at the press.
            const LONG in = m_drag == 1 ? g.newCurve : g.curveIn, out = m_drag == 2 ? g.newCurve : g.curveOut;
            // One failed action gives up the whole drag, unlike the curve menus, which skip a clip
            // and go on.
            if (!group->Add(std::unique_ptr<CUndoAction>(CCmdSetFadeCurve::Create(doc, g.stream, in, out)))) {
                group->Revert();
                return FALSE;
            }
        }
        if (dragged[i].first == g.pressIn && dragged[i].second == g.pressOut) continue;
        if (!group->Add(std::unique_ptr<CUndoAction>(
                CCmdFadeStream::Create(doc, g.stream, dragged[i].first, dragged[i].second)))) {
            group->Revert();
            return FALSE;
        }
    }
    if (!ClipsToolCommit(doc, std::move(group))) return FALSE;
    for (const Target& g : m_targets) view->InvalidateClip(g.stream);
    return TRUE;
}

void CFadeTool::Finish(CClipsView* view) {
    // Idle before the mouse goes: letting it go cancels again.
    m_drag = 0;
    m_noMoveYet = FALSE;
    // A cancel that arrives while the mouse is let go finds no drag and no targets, so it cannot
    // put back what Commit has just made.
    m_targets.clear();
    ReleasePress(view);
}

BOOL CFadeTool::OnLButtonUp(CClipsView* view, UINT, LONG, LONG) {
    if (EndIdlePress(m_drag != 0)) return FALSE;
    // A release before the pointer moved changes nothing; it too lets the mouse go.
    const BOOL moved = m_noMoveYet ? FALSE : TRUE;
    if (moved) Commit(view);
    else PutBack(view);
    Finish(view);
    return TRUE;
}

void CFadeTool::OnCancelMode(CClipsView* view) {
    if (m_drag) PutBack(view);
    Finish(view);
}

void CFadeTool::OnStreamRemoved(CClipsView* view, CStream* stream) {
    if (!stream) return;
    // A menu's targets lose the clip as well.
    if (!m_drag) {
        // The targets are plain stream pointers and the popup menu runs its own message loop, so a
        // clip can leave while the menu is open. A crossfade entry goes as a whole when either of
        // its clips does.
        m_targets.erase(std::remove_if(m_targets.begin(), m_targets.end(),
                                       [stream](const Target& g) { return g.stream == stream || g.partner == stream; }),
                        m_targets.end());
        return;
    }
    for (const Target& g : m_targets)
        if (g.stream == stream || g.partner == stream) {
            // Ends the drag for all targets, not just this one. It also empties m_targets, so the
            // loop must not continue afterwards.
            OnCancelMode(view);
            return;
        }
}

// ---- Curves ----

namespace {

constexpr UINT kFadeCurveName = 0x4448, kCrossfadeCurveName = 0x4447, kFadeMenu = 0x36E;

}  // namespace

BOOL CFadeTool::HitCrossfade(CClipsView* view, LONG x, LONG y, CStream** earlier, CStream** later) {
    *earlier = *later = nullptr;
    LONG row = 0;
    std::vector<CStream*> clips;
    if (!view->ClipsOfRowAt(y, &row, &clips)) return FALSE;
    std::vector<CStream*> under;
    for (CStream* s : clips) {
        if (s->GetStreamKind() != 1) continue;
        RECT rc{};
        if (view->GetClipRect(row, s, &rc) && x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom)
            under.push_back(s);
    }
    // Three or more clips under the point count as no crossfade, as there would be no single pair
    // to act on.
    if (under.size() != 2) return FALSE;
    // Ordered by start time, whatever the list order; clips with equal starts keep the list's
    // order.
    if (under[1]->GetAbsStart().GetFixedTicks() < under[0]->GetAbsStart().GetFixedTicks()) std::swap(under[0], under[1]);
    *earlier = under[0];
    *later = under[1];
    return TRUE;
}

BOOL CFadeTool::OnContextMenu(CClipsView* view, LONG screenX, LONG screenY) {
    if (m_drag || view->IsTransportRecording()) return FALSE;
    POINT p{screenX, screenY};
    ScreenToClient(view->GetSafeHwnd(), &p);
    m_targets.clear();
    CStream* clip = nullptr;
    CStream* partner = nullptr;
    // Handles are tried before the crossfade, so a point on a handle inside an overlap opens the
    // menu of that one fade.
    const int zone = HitHandle(view, p.x, p.y, &clip);
    int submenu = -1;
    UINT checked = 0;
    if (zone) {
        CollectTargets(clip);
        submenu = zone == 1 ? 0 : 1;
        const LONG kind = zone == 1 ? m_targets[0].curveIn : m_targets[0].curveOut;
        // A curve other than 2 or -2 is shown as kind 1, so the menu still ticks an entry for a
        // value it does not list.
        const LONG shown = kind == 2 || kind == -2 ? kind : 1;
        for (const FadeCurveCommand& c : kFadeCurveCommands)
            if (c.kind == shown && c.which == (zone == 2 ? 1 : 0)) checked = c.id;
    } else if (HitCrossfade(view, p.x, p.y, &clip, &partner)) {
        Target t;
        t.stream = clip;
        t.partner = partner;
        LONG in = 1, out = 1, pin = 1, pout = 1;
        {
            FadeToolClip a(clip), b(partner);
            if (a.clip) a.clip->GetFadeCurves(&in, &out);
            if (b.clip) b.clip->GetFadeCurves(&pin, &pout);
        }
        t.curveIn = in;
        t.curveOut = out;
        m_targets.push_back(t);
        submenu = 2;
        // Stays ticked when no table entry matches both the earlier clip's fade-out and the later
        // clip's fade-in.
        checked = 33725;
        for (const CrossfadeCurveCommand& c : kCrossfadeCurveCommands)
            if (c.out == out && c.in == pin) checked = c.id;
    } else {
        return FALSE;
    }
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kFadeMenu));
    if (!menu) return FALSE;
    UINT chosen = 0;
    // The popups are found by position within the first submenu: 0 for the fade-in, 1 for the
    // fade-out, 2 for the crossfade.
    HMENU top = ::GetSubMenu(menu, 0);
    HMENU popup = top ? ::GetSubMenu(top, submenu) : nullptr;
    if (popup) {
        if (checked) ::CheckMenuItem(popup, checked, MF_BYCOMMAND | MF_CHECKED);
        // TPM_RETURNCMD hands back the chosen command instead of sending it to the window, or 0
        // when the menu is dismissed.
        chosen = UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screenX, screenY, 0,
                                       view->GetSafeHwnd(), nullptr));
    }
    ::DestroyMenu(menu);
    for (const FadeCurveCommand& c : kFadeCurveCommands)
        if (chosen == c.id && submenu != 2) SetFadeCurve(c.kind, c.which);
    for (const CrossfadeCurveCommand& c : kCrossfadeCurveCommands)
        if (chosen == c.id && submenu == 2) SetCrossfadeCurves(c.out, c.in);
    return TRUE;
}

void CFadeTool::SetFadeCurve(LONG kind, int which) {
    CFenwirthDoc* doc = Document();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CUndoHistory* history = sel ? sel->GetHistory() : nullptr;
    if (!history) return;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kFadeCurveName));
    if (!group) return;
    for (const Target& g : m_targets) {
        LONG in = 1, out = 1;
        // The action takes both curves, so the present pair is read first and one half replaced. A
        // clip whose curves cannot be read is left out.
        if (!g.stream || FAILED(g.stream->GetFadeCurves(&in, &out))) continue;
        if (which == 1) out = kind;
        else in = kind;
        // A curve that cannot be set is passed over; the others still change.
        group->Add(std::unique_ptr<CUndoAction>(CCmdSetFadeCurve::Create(doc, g.stream, in, out)));
    }
    // Nothing set: no undo step.
    if (!ClipsToolCommit(doc, std::move(group))) return;
    for (const Target& g : m_targets) m_host->InvalidateClip(g.stream);
}

// The earlier clip keeps its fade-in curve and the partner its fade-out curve; only the two halves
// that meet in the overlap change.
void CFadeTool::SetCrossfadeCurves(LONG outKind, LONG inKind) {
    CFenwirthDoc* doc = Document();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CUndoHistory* history = sel ? sel->GetHistory() : nullptr;
    if (!history) return;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kCrossfadeCurveName));
    if (!group) return;
    for (const Target& g : m_targets) {
        LONG in = 1, out = 1;
        if (g.stream && SUCCEEDED(g.stream->GetFadeCurves(&in, &out)))
            group->Add(std::unique_ptr<CUndoAction>(CCmdSetFadeCurve::Create(doc, g.stream, in, outKind)));
        if (g.partner && SUCCEEDED(g.partner->GetFadeCurves(&in, &out)))
            group->Add(std::unique_ptr<CUndoAction>(CCmdSetFadeCurve::Create(doc, g.partner, inKind, out)));
    }
    if (!ClipsToolCommit(doc, std::move(group))) return;
    for (const Target& g : m_targets) {
        m_host->InvalidateClip(g.stream);
        if (g.partner) m_host->InvalidateClip(g.partner);
    }
}

/*
 * Paints a ruler flag, finds which loop or punch flag or which time span lies under a given time,
 * and writes changed ranges back to the document. Times come in as fixed ticks, so callers convert
 * pixels first and pass their hit tolerance as a tick distance too. The hit tests and RegionAt
 * only read the sequence. ApplyLoop goes through the transport, while ApplyPunch goes through an
 * undo group, and both then notify the document's views.
 */
#include "app/views/ruler/RulerFlags.h"

#include <algorithm>

#include "app/FenwirthApp.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/track/ruler/TimeRulerScale.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "commands/undo/UndoGroups.h"
#include "model/Seq.h"
#include "model/MarkerMap.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

namespace rulerflags {

void DrawFlag(HDC dc, LONG x, COLORREF colour, LONG lineTop, LONG bottom, BOOL mirrored, BOOL filled, BOOL shadow, LONG top) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HBRUSH brush = filled ? CreateSolidBrush(colour) : nullptr;
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // An unfilled flag needs the stock null brush, or Polygon would fill it with whatever brush
    // the DC held. Stock objects are not deleted, so the cleanup tests brush first.
    HGDIOBJ oldBrush = SelectObject(dc, brush ? HGDIOBJ(brush) : GetStockObject(NULL_BRUSH));
    const POINT corners[3] = {{x, top}, {x, top + 10}, {mirrored ? x - 10 : x + 10, top}};
    Polygon(dc, corners, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    const RECT line{x, lineTop, x + 1, bottom};
    HBRUSH lineBrush = CreateSolidBrush(colour);
    FillRect(dc, &line, lineBrush);
    DeleteObject(lineBrush);
    DeleteObject(pen);
    if (brush) DeleteObject(brush);
    if (!shadow) return;
    HPEN edge = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    oldPen = SelectObject(dc, edge);
    if (mirrored) {
        MoveToEx(dc, x + 1, top, nullptr);
    } else {
        // LineTo leaves out its last pixel. The slope starts one pixel below the triangle's top
        // and ends at x + 1, where the shared LineTo goes on down beside the flag's line.
        MoveToEx(dc, x + 10, top + 1, nullptr);
        LineTo(dc, x + 1, top + 10);
    }
    LineTo(dc, x + 1, bottom);
    SelectObject(dc, oldPen);
    DeleteObject(edge);
}

COLORREF MarkerColour(const MarkerEntry& marker) {
    const bool pitch = marker.pitch >= 0 && marker.pitch <= 11;
    return ProgramScreenColors().GetScreenColor(pitch ? kPitchMarkerColour : kMarkerColour);
}

std::u16string MarkerLabel(const MarkerEntry& marker) {
    std::u16string label;
    if (marker.pitch >= 0 && marker.pitch <= 11) {
        label = reinterpret_cast<const char16_t*>(GetMarkerPitchName(marker.pitch));
        // The space goes in only between two parts, so a marker with a pitch and no name gets the
        // bare pitch name.
        if (!marker.name.IsEmpty()) label += u' ';
    }
    label += marker.name.GetString();
    return label;
}

int HitLoopFlag(CSeq* seq, LONGLONG t, LONGLONG reach) {
    if (!seq) return 0;
    const CSeqShuttleProps& loop = seq->GetShuttleProps();
    if (!loop.m_loopEnable && !loop.m_loopArmed) return 0;
    // The start is tested first and wins where the two zones overlap. With a loop from 1000 to
    // 2000 and reach 200, times 1000 to 1200 give 1 and 1900 to 2100 give 2.
    if (loop.m_loopStart <= t && t <= loop.m_loopStart + reach) return 1;
    if (loop.m_loopEnd - reach / 2 <= t && t <= loop.m_loopEnd + reach / 2) return 2;
    return 0;
}

int HitPunchFlag(CSeq* seq, LONGLONG t, LONGLONG reach) {
    if (!PunchRangeSet(seq)) return 0;
    for (int end = 1; end <= 2; ++end) {
        const LONGLONG at = end == 1 ? seq->GetFromTime() : seq->GetThruTime();
        if (at - reach <= t && t <= at + reach) return end;
    }
    return 0;
}

BOOL RegionAt(CSeq* seq, LONGLONG t, LONGLONG* from, LONGLONG* thru) {
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers) return FALSE;
    const LONGLONG end = ProjectEndTime(seq);
    LONGLONG a = 0, b = end;
    const CSeqShuttleProps& loop = seq->GetShuttleProps();
    const BOOL looping = loop.m_loopEnable || loop.m_loopArmed, punching = PunchRangeSet(seq);
    auto narrow = [&] {
        const BOOL toLoop = looping && rulerscale::NarrowToRange(t, loop.m_loopStart, loop.m_loopEnd, &a, &b);
        // Kept as a separate statement so that the punch range is tried even after the loop has
        // matched; it then works on the a and b the loop left.
        const BOOL toPunch = punching && rulerscale::NarrowToRange(t, seq->GetFromTime(), seq->GetThruTime(), &a, &b);
        return toLoop || toPunch;
    };
    BOOL take = FALSE;
    if (markers->GetCount() > 0) {
        const LONG i = markers->FindMarkerAtTicks(t);
        a = markers->GetMarkerTicks(markers->GetMarker(i));
        b = i + 1 < markers->GetCount() ? markers->GetMarkerTicks(markers->GetMarker(i + 1)) : end;
        // Time before the first marker forms a span of its own. With markers at 100 and 500 and
        // the end at 900, t = 50 gives 0 to 100, t = 300 gives 100 to 500 and t = 600 gives 500 to
        // 900.
        if (i == 0 && t < a) {
            b = a;
            a = 0;
        }
        // A last marker beyond the project's end would otherwise give a span that runs backwards;
        // it becomes an empty one.
        b = std::max(a, b);
        narrow();
        take = TRUE;
    } else {
        take = narrow();
    }
    if (take) {
        *from = a;
        *thru = b;
    }
    return take;
}

void ApplyLoop(CFenwirthDoc* doc, LONGLONG start, LONGLONG end) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    if (!seq || !transport) return;
    // Works on a copy, so the switches and other shuttle properties go back unchanged with the two
    // new ends.
    CSeqShuttleProps props(seq->GetShuttleProps());
    props.m_loopStart = start;
    props.m_loopEnd = end;
    transport->ApplyShuttleProps(seq, props);
    doc->NotifyViews(nullptr, 1, -1);
}

void ApplyPunch(CFenwirthDoc* doc, LONGLONG in, LONGLONG out, BOOL outMoved) {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    if (!doc || (transport && transport->IsRecording())) return;
    if (ModifyRecordRangeUndoable(doc->GetSelection(), in, out, outMoved)) doc->NotifyViews(nullptr, 1, -1);
}

void TrackMenu(UINT menuId, POINT screen, HWND owner) {
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(menuId));
    if (!menu) return;
    if (HMENU popup = ::GetSubMenu(menu, 0)) {
        // A frame of its own (floating) takes the choice; inside the main window the main
        // window routes it to the active frame.
        CWnd* window = CWnd::FromHandle(owner);
        CWnd* frame = window ? window->GetParentFrame() : nullptr;
        CWnd* main = AfxGetMainWnd();
        // The command is posted to this window, as no flag asks TrackPopupMenu to return it. A
        // child frame is passed over in favour of the main window.
        HWND to = frame && frame != main && !(frame->GetStyle() & WS_CHILD) ? frame->GetSafeHwnd()
                  : main                                                   ? main->GetSafeHwnd()
                                                                           : owner;
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, to, nullptr);
    }
    ::DestroyMenu(menu);
}

}  // namespace rulerflags

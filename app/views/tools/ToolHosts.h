// What the mouse tools ask of the editor that hosts them: pixels to musical time and back (times
// are fixed-point musical, ticks shifted left by 16 at 960 a quarter note, distances from the
// view's origin), snapping, the document and the current track, colours, scrolling; the note
// grids' rows; the value panes' kinds. The editors take these as secondary bases.
#pragma once

#include <set>
#include <vector>

#include "platform/win/Types.h"

class CFenwirthDoc;
struct IUnknown;
struct CValueKind;

struct IXToTime {
    // Rounded to whole ticks (half a tick up), then TicksToX; 0 without a ruler.
    virtual LONG TimeToX(LONGLONG time) = 0;
    virtual LONGLONG XToTime(LONG x) = 0;
    // ticks x zoom / 960, truncated toward zero; 0 without a ruler.
    virtual LONG TicksToX(LONG ticks) = 0;
    // x x 960 / zoom, truncated.
    virtual void XToTicks(LONG* ticks, LONG x) = 0;

protected:
    ~IXToTime() = default;
};

struct IToolUIHost : IXToTime {
    virtual CFenwirthDoc* GetDocument() = 0;
    virtual LONG GetCurrentTrack() = 0;
    virtual void SetCurrentTrack(LONG track) = 0;
    // 0xC0C0C0 for a track the editor may not edit.
    virtual COLORREF GetTrackColor(LONG track) = 0;
    // Musical time at x = 0.
    virtual LONGLONG GetOriginTime() = 0;
    virtual LONGLONG SnapTime(LONGLONG time) = 0;
    virtual BOOL IsNoteGridShown() = 0;
    virtual void GetValueRect(RECT* out, LONG track) = 0;
    virtual void CollectTargetTracks(std::vector<LONG>* tracks, std::set<LONG>* first, std::set<LONG>* second) = 0;
    virtual BOOL CanEdit() = 0;
    // One line by the signs of dx and dy; the drag delay after a scroll.
    virtual void AutoScroll(LONG track, int dx, int dy) = 0;
    virtual BOOL IsSnapOn() = 0;
    // 1 while snap is off.
    virtual LONG GetSnapTicks() = 0;
    // Snapped only when the grid lies within (margin + 3) pixels.
    virtual LONGLONG SnapTimeNear(LONGLONG time) = 0;
    // 0: a moved event keeps its distance from the grid; else it lands on grid lines.
    virtual int GetSnapOption() = 0;
    virtual BOOL GetEditOptionA() = 0;
    virtual BOOL GetEditOptionB() = 0;
    virtual BOOL IsEraseMode() = 0;

protected:
    ~IToolUIHost() = default;
};

struct IGridUIHost : IToolUIHost {
    virtual LONG KeyToY(int key) = 0;
    virtual int YToKey(LONG y) = 0;
    virtual LONG GetRowHeight() = 0;
    virtual int GetTopKey() = 0;
    virtual BOOL IsMidiPortTrack(LONG track) = 0;
    virtual void SetGridValue(LONG value) = 0;
    virtual void GetGridValue(LONG* value) = 0;
    virtual void SetSnapTrack(LONG track) = 0;
    virtual void ChangeSnapTrack(LONG track) = 0;
    virtual void GetPortInterface(IUnknown** out, int port) = 0;
    // A side of 0x7FFFFFFF is left alone.
    virtual void ZoomToRect(const RECT* rect) = 0;
    virtual int GetGridFieldA() = 0;
    virtual int GetGridFieldB() = 0;
    virtual int GetFrameFieldA() = 0;
    virtual int GetFrameFieldB() = 0;
    virtual void* GetNoteLayout() = 0;

protected:
    ~IGridUIHost() = default;
};

struct IValueUIHost : IToolUIHost {
    // The note grid sharing the value pane's area (null for none).
    virtual void* GetGridUI(LONG track) = 0;
    virtual void GetValueKind(CValueKind* out, LONG track) = 0;
    virtual void SetValueKind(const CValueKind* kind) = 0;
    virtual void GetShownKinds(LONG track, std::vector<CValueKind>* out) = 0;
    virtual void SetShownKinds(const std::vector<CValueKind>& kinds) = 0;
    virtual BOOL ShowsAllTracks() = 0;

protected:
    ~IValueUIHost() = default;
};

// The pixel and tick mapping every host shares, over a zoom in pixels per quarter note (0: no
// ruler, every answer 0).
namespace tooltime {
LONG TicksToX(LONG ticks, LONG zoom);
LONG XToTicks(LONG x, LONG zoom);
LONG TimeToX(LONGLONG time, LONG zoom);
LONGLONG XToTime(LONG x, LONG zoom);
// A fixed-point time (ticks x 65536) rounded to whole ticks, then to the nearest multiple of step
// ticks (a tie goes later); a step of 1 or less leaves it as it is.
LONGLONG SnapToStep(LONGLONG time, LONG step);
}  // namespace tooltime

// The narrow ruler in the bar between the strip column and the clips column of the track window:
// beside every strip it shows what the clips pane draws there at the strip's vertical content
// scale (a level scale per audio channel, a small keyboard or a number scale for MIDI), and it is
// the handle through which the user zooms a strip's contents: a vertical drag changes the
// content scale (one layout undo step a drag), a double click resets it. Not a window: the
// splitter places it, paints it and hands it the mouse while it holds the capture.
#pragma once

#include "platform/win/Types.h"
#include "platform/user/Window.h"

class CDC;
class CFenwirthDoc;
class CTrack;
class CTVStateManager;
class CWnd;
struct StripState;

class CTrackScale {
public:
    // Hit zones.
    enum : int { kZoneNone = 0, kZoneAudio = 1, kZoneMidi = 2, kZoneFolder = 3, kZoneBus = 4 };
    // Audio units.
    enum : int { kPercent = 0, kDecibels = 1, kZoomFactor = 6 };

    explicit CTrackScale(CWnd* splitter);
    virtual ~CTrackScale();
    CTrackScale(const CTrackScale&) = delete;
    CTrackScale& operator=(const CTrackScale&) = delete;

    HRESULT Init(CFenwirthDoc* doc, BOOL trackStrips, CTVStateManager* manager);
    void SetAudioUnits(int units) { m_nAudioUnits = units; }
    int GetAudioUnits() const { return m_nAudioUnits; }
    void SetRect(const RECT& rc) { m_rcScale = rc; }
    const RECT& GetRect() const { return m_rcScale; }

    void Draw(CDC* dc);
    // The zone at a y of the splitter's client area, and the strip there.
    int HitTest(int y, int* id);
    void InvalidateStrip(int id);

    // The splitter's mouse, in its client coordinates; TRUE when the scale took the press.
    BOOL OnLButtonDown(UINT flags, POINT pt);
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonUp(UINT flags, POINT pt);
    // A double click resets the strip's content scale; with Shift beside a MIDI strip it fits the
    // note range to the notes in view instead (FitNoteRange).
    BOOL OnLButtonDblClk(UINT flags, POINT pt);
    // The MIDI strip's note range fitted to its notes in view, one layout undo step when it
    // changed anything.
    void FitNoteRange(int id);
    // A right drag on a MIDI strip scrolls its note range (one layout undo step); TRUE when the
    // scale took the press.
    BOOL OnRButtonDown(UINT flags, POINT pt);
    // TRUE when the release is a click that opens the scale's menu (ShowMenu, once the
    // capture is let go).
    BOOL OnRButtonUp(UINT flags, POINT pt);
    // The scale's menu at a point of the splitter (menu 2422: units or MIDI modes, then layers).
    void ShowMenu(POINT pt);
    // The capture went elsewhere mid-drag: the drag ends as a release where it began would.
    void CancelDrag();
    BOOL IsDragging() const { return m_nDragMode != 0; }

    // ---- The arithmetic, shared with the drawing ----
    // Distance in pixels of a level from a lane's centre line.
    static int ValueToPixels(double v, int units, const StripState& s, int lanes);
    // The step between percent labels; the search ends at the label range, so a strip of no
    // height never hangs the drawing.
    static int PercentStep(const StripState& s, int lanes);
    // One step of a zoom drag from a content scale: 2.5 % per pixel upward, within the limits of
    // the zone, snapped near 0.25, 0.5, 1, 2 and 4.
    static double ZoomStep(double scale, int fromY, int toY, int zone);
    // The note row's pixel height and the y of row j from the strip's top.
    static double NoteRowHeight(const StripState& s);
    static int NoteRowY(const StripState& s, int j);

    // ---- Auditioning (TrackScaleAudition.cpp) ----
    // Shift + press on a MIDI strip's keyboard: the track is selected, the pitch under the pointer
    // sounds through the track's output and its notes are selected; moving on sounds each new
    // pitch after stopping the one before; the release or a lost capture stops it.
    BOOL IsAuditioning() const { return m_nDragMode == kAuditionDrag; }
    int GetAuditionPitch() const { return m_nPreviewPitch; }

private:
    enum : int {
        kZoomDrag = 1,
        kAuditionDrag = 2,
        kRightPending = 3,
        kScrollDrag = 4,
        kLayerMuteDrag = 5,
        kLayerSoloDrag = 6,
        kLayerSelectDrag = 7
    };
    // ---- Layer lanes (TrackScaleLayers.cpp) ----
    RECT StripRow(const StripState& s) const;
    // The strip's track when the scale draws it as layer lanes (no piano roll, two layers or more).
    CTrack* LayeredTrack(int id);
    static RECT GetLayerBox(const RECT& row, LONG count, LONG layer);
    LONG LayerAtY(int id, int y);
    void DrawLayers(HDC dc, const RECT& row, CTrack* track);
    void DrawLayerBox(HDC dc, const RECT& box, CTrack* track, LONG layer);
    void DrawLayerSummary(HDC dc, const RECT& row, CTrack* track);
    BOOL LayerPress(int id, const StripState& s, POINT pt, BOOL shift);
    void LayerMove(POINT pt);
    void EndLayerDrag();
    HRESULT ScrollDrag(POINT from, POINT to);
    BOOL StartAudition(int id, const StripState& s, POINT pt);
    void AuditionMove(POINT pt);
    void EndAudition();
    // The row (0 at the top, 127 at the bottom) and pitch at a y of the splitter; a pitch that
    // cannot be had is 64.
    HRESULT PitchAtY(const StripState& s, int y, int* row, int* pitch);
    HRESULT PreviewNote(BOOL on);
    HRESULT SelectNotesOfPitch(int pitch);
    int ChannelsOf(int id, int* kind);
    void DrawKeyboard(HDC dc, const RECT& row, const StripState& s);
    void DrawNumbers(HDC dc, const RECT& row, const StripState& s, int labelKind);
    void DrawLaneBands(HDC dc, const RECT& row, const StripState& s, int n);
    void DrawLevelLabels(HDC dc, const RECT& row, const StripState& s, int n);
    void Label(HDC dc, int x, int top, const char* text, int width);
    BOOL StripAt(int id, StripState* out);
    HRESULT ZoomDrag(POINT from, POINT to);
    void EndDrag(BOOL moved);

    CTVStateManager* m_pStateManager = nullptr;
    CFenwirthDoc* m_pDoc = nullptr;
    BOOL m_bTrackStrips = TRUE;
    int m_nAudioUnits = kDecibels;
    int m_nMidiMode = 2;
    POINT m_ptStart{}, m_ptLast{};
    RECT m_rcScale{};
    int m_nDragMode = 0;
    CWnd* m_pSplitter;
    int m_nStripId = -1;
    int m_nZone = 0;
    double m_dZoomAnchor = -1.0;
    int m_nAnchorRow = -1, m_nCurrentRow = -1;
    LONG m_nStartLayer = -1, m_nLastLayer = -1;
    // The note sent while auditioning: its pitch, at velocity 100.
    int m_nPreviewPitch = 60;
    HFONT m_font = nullptr;
    int m_textHeight = 8;
};

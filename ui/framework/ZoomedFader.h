// The popups a popup-drag fader opens on a press. CFaderPopup is their shared body: size, track,
// painting with the fader's markings, and the end of the drag (button up ends it, Escape or a
// lost capture cancels it). CZoomedFader maps its whole long track onto the fader's range.
#pragma once

#include <vector>

#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Wnd.h"

class CZoomFader;

class CFaderPopup : public CWnd {
public:
    ~CFaderPopup() override;

    // rect in screen coordinates; shown without activation.
    BOOL Create(CWnd* parent, const RECT& rect, UINT id, DWORD style);
    SIZE PopupSize() const;
    // The track in client coordinates; its start is the bottom (vertical) or left end.
    CRect TrackRect() const;
    // Along the track: the client position of the marking values, set at the first paint.
    const std::vector<int>& MarkingPositions() const { return m_markingPos; }
    COLORREF PopupColour() const { return m_popupColour; }
    BOOL Vertical() const { return m_vertical; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    CFaderPopup(CZoomFader* fader, BOOL vertical);
    // Moves the new window where it belongs and confines the cursor.
    virtual void Place() = 0;
    // Once the popup is shown and holds the capture.
    virtual void Started() {}
    virtual void FirstPaint() {}
    // The fader's value for a cursor position in client coordinates.
    virtual float ValueAt(POINT pt) const = 0;
    // Distance of the start of the track from the popup's start end, and across it.
    int StartMargin() const { return m_vertical ? m_fontHeight + 2 : 16; }
    int CrossMargin() const { return m_vertical ? 15 : 20; }
    // Client position along the track of normalized position t.
    int PositionOf(float t, const CRect& track) const;
    // Moves the window by the least amount that puts it inside area.
    void MoveInside(const RECT& area);

    CZoomFader* m_fader;

private:
    void Notify(UINT code);
    void End(UINT code);
    void Paint();
    void PaintMarkings(CDC& dc, const CRect& track);

    CFont m_font;
    int m_fontHeight = 12;
    BOOL m_vertical;
    COLORREF m_popupColour;
    BOOL m_ended = FALSE;
    BOOL m_painted = FALSE;
    std::vector<int> m_markingPos;
};

class CZoomedFader : public CFaderPopup {
public:
    explicit CZoomedFader(CZoomFader* fader);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

protected:
    void Place() override;
    void FirstPaint() override;
    float ValueAt(POINT pt) const override;
};

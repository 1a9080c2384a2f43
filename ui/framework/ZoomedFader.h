// CZoomedFader: the popup a popup-drag fader opens on a press. The cursor is confined to it and
// dragging along its long track sets the fader's value; releasing the button or Escape ends it.
#pragma once

#include "platform/mfc/Wnd.h"
#include "platform/mfc/GdiObject.h"

class CZoomFader;

class CZoomedFader : public CWnd {
public:
    explicit CZoomedFader(CZoomFader* fader);
    ~CZoomedFader() override;

    // rect in screen coordinates; shown without activation.
    BOOL Create(CWnd* parent, const RECT& rect, UINT id, DWORD style);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    SIZE PopupSize() const;
    // The track in client coordinates.
    CRect TrackRect() const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Notify(UINT code);
    void End(UINT code);
    void Paint();

    CZoomFader* m_fader;
    CFont m_font;
    int m_fontHeight = 12;
    BOOL m_vertical;
    BOOL m_ended = FALSE;
};

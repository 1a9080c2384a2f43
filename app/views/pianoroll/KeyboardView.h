// The piano roll's keyboard column: one key per note row of the grid beside it, scrolled with it,
// black keys dark, each C named with its octave. A press sounds the key on the track the press
// began on, a drag over the keys moves the sound from key to key, the release stops it. With a
// named note-name list in force the column shows its names, one per row, instead of the keys;
// the context menu key or a right click chooses the names.
#pragma once

#include "platform/mfc/View.h"

class CPianoRollViewFrame;
class CPianoRollView;

class CPianoRollKeyboardView : public CView {
    DECLARE_DYNCREATE(CPianoRollKeyboardView)
public:
    void OnDraw(CDC* pDC) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;

    CPianoRollViewFrame* GetFrame() const;
    // The key at y, from the note grid's rows.
    int KeyAt(int y) const;
    int GetSoundingKey() const { return m_soundingKey; }

    int OnCreate(LPCREATESTRUCT lpcs);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnCancelMode();
    void OnCaptureChanged(CWnd* other);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnContextMenu(CWnd* window, CPoint point);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CPianoRollView* Grid() const;
    void Sound(int key);
    void Silence();

    int m_soundingKey = -1;
    LONG m_soundingTrack = -1;
};

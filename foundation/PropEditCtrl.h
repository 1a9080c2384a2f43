// CPropEditCtrl: an edit control bound to a property. It refuses characters the property does
// not accept, steps the value with the step keys, its spin buttons or any WM_VSCROLL sent to it,
// and offers the clipboard keys. The property itself is never changed here: committing is the
// holder's job.
//
// A property that takes notes from the MIDI input (a pitch or a velocity with a note source) is
// filled from the source's listener while the control has the focus.
//
// The spin buttons, the marker picker, the active document, the skin bitmap cache and the dialog
// font live in the UI framework, which links this library, so they come in through
// PropEditEnvironment, set once at start-up.
#pragma once

#include "platform/mfc/Controls.h"

class CBitmap;
class CProperty;
struct ITimePropertyHostProvider;

struct PropEditEnvironment {
    // Interface metrics: the spin-button width and the line height.
    int buttonWidth = 16;
    int lineHeight = 16;
    // The process-wide dialog font of the skinned controls; null for the control's own.
    HFONT dialogFont = nullptr;
    // Makes and creates a spin window driving the buddy with WM_VSCROLL; null when it failed.
    // The caller owns the returned window.
    CWnd* (*createSpin)(CWnd* buddy, const RECT& rect, CWnd* parent, UINT id) = nullptr;
    // Lets the user pick a marker of the active document; TRUE with its tick time when one was.
    BOOL (*pickMarkerTime)(LONG* ticks) = nullptr;
    // The active document as the marker-time provider; null when there is none.
    ITimePropertyHostProvider* (*activeTimeProvider)() = nullptr;
    // The skin bitmap cache: a load adds a reference (loading on first use), a release drops one;
    // find gives the cached bitmap, which the cache keeps, or null when it is not loaded.
    BOOL (*loadSkinBitmap)(UINT id) = nullptr;
    CBitmap* (*findSkinBitmap)(UINT id) = nullptr;
    BOOL (*releaseSkinBitmap)(UINT id) = nullptr;
};
// The skin bitmap cache through the environment; each does nothing (or finds nothing) while the
// environment has no cache.
BOOL LoadSkinBitmap(UINT id);
CBitmap* FindSkinBitmap(UINT id);
void ReleaseSkinBitmap(UINT id);
// Stretches the cached skin bitmap over the rectangle (made at least as tall as the bitmap with
// atLeastBitmapHeight); FALSE, drawing nothing, when it is not cached.
BOOL DrawSkinBitmap(HDC dc, UINT id, const RECT& rect, BOOL atLeastBitmapHeight);
PropEditEnvironment& PropEditEnv();
// TRUE while a property edit has the focus (the surface keyboard interface reads it).
BOOL PropEditHasFocus();

class CPropEditCtrl : public CEdit {
public:
    CPropEditCtrl(CProperty* property, BOOL reformatOnFocusLoss);
    ~CPropEditCtrl() override;

    BOOL CreateSpin(BOOL shrink);
    void GetSpinRect(RECT* rect, BOOL shrink);
    void MoveSpin(BOOL shrink);
    void ApplyStepKey(WCHAR key);
    BOOL InsertMarkerTime(ITimePropertyHostProvider* provider);

    CProperty* GetProperty() const { return m_property; }
    CWnd* GetSpin() const { return m_spin; }

    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    BOOL m_notifyParentOnStep = FALSE;
    BOOL m_allowCtrlZ = TRUE;

protected:
    // The control's own character and key handling, for subclasses that filter first.
    LRESULT HandleChar(WPARAM wParam, LPARAM lParam);
    LRESULT HandleKeyDown(WPARAM wParam, LPARAM lParam);
    // The active document's time provider for F5.
    virtual ITimePropertyHostProvider* ActiveTimeProvider();

    CProperty* m_property;  // not owned
    CWnd* m_spin = nullptr;  // owned
    BOOL m_reformatOnFocusLoss;

private:
    void DestroySpin();
    void StartMidiInput();
    void StopMidiInput();
    void FillFromMidi();

    BOOL m_midiTimer = FALSE;
};

// CPropEditCtrl: an edit control bound to a property. It refuses characters the property does
// not accept, steps the value with the step keys, its spin buttons or any WM_VSCROLL sent to it,
// and offers the clipboard keys. The property itself is never changed here: committing is the
// holder's job.
//
// The spin buttons and the marker picker live in the UI framework, which links this library, so
// they come in through PropEditEnvironment, set once at start-up.
#pragma once

#include "platform/mfc/Controls.h"

class CProperty;
struct ITimePropertyHostProvider;

struct PropEditEnvironment {
    // Interface metrics: the spin-button width and the line height.
    int buttonWidth = 16;
    int lineHeight = 16;
    // Makes and creates a spin window driving the buddy with WM_VSCROLL; null when it failed.
    // The caller owns the returned window.
    CWnd* (*createSpin)(CWnd* buddy, const RECT& rect, CWnd* parent, UINT id) = nullptr;
    // Lets the user pick a marker of the active document; TRUE with its tick time when one was.
    BOOL (*pickMarkerTime)(LONG* ticks) = nullptr;
};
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
    // The active document's time provider for F5 (none in this library).
    virtual ITimePropertyHostProvider* ActiveTimeProvider() { return nullptr; }

    CProperty* m_property;  // not owned
    CWnd* m_spin = nullptr;  // owned
    BOOL m_reformatOnFocusLoss;

private:
    void DestroySpin();
};

// The content of the floating surround panner: a large surround display and sliders for angle,
// distance, front/rear, width and LFE level of one output of a track or bus, with the LFE mode
// switch, the target box (a click opens the menu of every pannable output) and the surround
// format's name. Every control is bound to the target's automatable surround parameter; without
// a pannable target only the target box and a message show.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "app/views/console/MixerControlBinding.h"
#include "app/views/console/PopupPannerTargets.h"
#include "app/views/console/ConsoleSiteWnd.h"

class CFenwirthDoc;
class CNWBitmapButton;
class CNWBitmapDropDownCtrl;
class CNWBitmapSurroundCtrl;
class CNWEditControlLong;
class CNWHorizGradientCtrl;
class CTVInPlaceEdit;
class CTopologySurroundSource;

// The surround parameters of an output, by main-output and send type.
enum class PannerParam { Angle, Percent, Width, LfeMode, FrontRear, LfeLevel };
const GUID& PannerParamType(PannerParam p, BOOL send);
// The parameter of a type (either set), FALSE for another type.
BOOL PannerParamOfType(const GUID& type, PannerParam* out);
// The number a typed entry of the parameter means, as its control value: angle -180 .. 180
// degrees, percent 0 .. 100 (whole), width 0 .. 360 degrees, front/rear -100 .. 100, LFE level
// -75.1 .. +6 dB. FALSE (v untouched) for text that is no such number.
BOOL PannerParseTyped(PannerParam p, LPCWSTR text, double* v);
// The value text of a control value of the parameter.
CString PannerValueText(PannerParam p, double v);
// How a control binds to a surround parameter of a track's or bus's output (stream -1 the main
// output): the type's GUID must outlive the binding.
MixerBindingArgs PannerBindingArgs(BOOL track, LONG strip, const GUID& type, BOOL twoState, LONG stream,
                                   double neutral);

class CPopupPannerBaseWnd : public CConsoleSiteWnd {
public:
    CPopupPannerBaseWnd(CWnd* view, CFenwirthDoc* doc, LONG strip);
    ~CPopupPannerBaseWnd() override;

    virtual void OnProjectNotify(LONG hint, LONG value);
    virtual HRESULT StepOutput(BOOL forward) = 0;
    virtual LONG StepStrip(BOOL forward, BOOL buses) = 0;
    virtual HRESULT Rebind() = 0;
    virtual HRESULT ConnectParameters(BOOL connect, LONG stream) = 0;
    virtual HRESULT CreateControls() = 0;

    // A new target from a strip: the old one's parameters let go, the new one's bound.
    void SetTarget(const PannerTarget& target);
    const PannerTarget& GetTarget() const { return m_targets.Get(); }
    LONG GetSendIndex() const { return m_targets.GetSendIndex(); }
    BOOL AreControlsCreated() const { return m_bControlsCreated; }
    CMixerControlBinding* FindBinding(CNWControl* control) const;
    size_t GetBindingCount() const { return m_bindings.size(); }

    // ---- The control site's face ----
    DWORD GetHostCookie() override { return DWORD(GetTarget().strip); }
    void OnControlValueChanged(CNWControl* control) override;
    void OnControlBeginEdit(CNWControl* control) override;
    void OnControlEndEdit(CNWControl* control) override;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnShowWindow(BOOL show, UINT status);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnCaptureChanged(CWnd* wnd);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    DECLARE_MESSAGE_MAP()

protected:
    HRESULT BindControl(CNWControl* control, double neutral, const GUID& type, BOOL twoState, LONG stream);
    HRESULT UnbindControl(CNWControl* control);
    void AddPannerControl(CNWControl* control, BOOL tabStop);
    // A double click or Enter on a control: its typed entry (the switch: its state).
    virtual void OnControlActivate(CNWControl*) {}

    CWnd* m_pView;
    CFenwirthDoc* m_pDoc;
    CPopupPannerTargets m_targets;
    BOOL m_bControlsCreated = FALSE;
    std::map<CNWControl*, std::unique_ptr<CMixerControlBinding>> m_bindings;
    std::vector<CNWControl*> m_listed;
    CNWControl* m_captured = nullptr;
    double m_valueAtBegin = 0.0;
};

class CPopupPannerPolarWnd : public CPopupPannerBaseWnd {
public:
    static constexpr int kWidth = 293, kHeight = 381;

    CPopupPannerPolarWnd(CWnd* view, CFenwirthDoc* doc, LONG strip);
    ~CPopupPannerPolarWnd() override;

    void OnProjectNotify(LONG hint, LONG value) override;
    HRESULT StepOutput(BOOL forward) override;
    LONG StepStrip(BOOL forward, BOOL buses) override;
    HRESULT Rebind() override;
    HRESULT ConnectParameters(BOOL connect, LONG stream) override;
    HRESULT CreateControls() override;
    void RecalcLayout() override;
    void ApplySurroundCommand(int index, int variant);

    void OnControlClicked(CNWControl* control, UINT flags) override;
    void OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) override;
    void UpdateValueText(CNWControl* control, CString* text) override;

    CNWBitmapSurroundCtrl* GetDisplay() const { return m_pDisplay; }
    CNWHorizGradientCtrl* GetSlider(PannerParam p) const;
    CNWBitmapButton* GetLfeSwitch() const { return m_pLfeSwitch; }
    const CString& GetTargetText() const { return m_targetName; }
    BOOL ShowsNoTarget() const;
    // The typed entry over a control (the editor's window is its child).
    BOOL IsEditing() const { return m_editor != nullptr; }

protected:
    void OnControlActivate(CNWControl* control) override;

private:
    void ShowControls(BOOL show);
    void UpdateModeEnabling();
    void OpenTargetMenu();
    // The display's menu: automation of angle, focus, width, LFE level and front/rear, with the
    // display's speakers.
    void OpenDisplayMenu();
    PannerParam ParamOfControl(CNWControl* control, BOOL* found) const;

    std::unique_ptr<CTopologySurroundSource> m_source;
    CNWBitmapDropDownCtrl* m_pTarget = nullptr;
    CNWBitmapSurroundCtrl* m_pDisplay = nullptr;
    CNWHorizGradientCtrl* m_pAngle = nullptr;
    CNWHorizGradientCtrl* m_pPercent = nullptr;
    CNWHorizGradientCtrl* m_pFrontRear = nullptr;
    CNWHorizGradientCtrl* m_pWidth = nullptr;
    CNWHorizGradientCtrl* m_pLfeLevel = nullptr;
    CNWBitmapButton* m_pLfeSwitch = nullptr;
    CNWEditControlLong* m_pMessage = nullptr;
    CNWEditControlLong* m_pFormat = nullptr;
    CString m_targetName;
    LONG m_channels = 0;
    CTVInPlaceEdit* m_editor = nullptr;
};

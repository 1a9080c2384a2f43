// The windowless controls of the track-view strips: a control knows its strip and draws the
// strips' round frame and focus frame.
#pragma once

#include <atomic>
#include <vector>

#include "model/engine/AutomationFwd.h"
#include "ui/controls/NWControl.h"

class CTVStripBase;
class IWidgetParamConnection;
class CWidgetParamConnection;
struct IUnknown;

class CTVControl : public CNWControl {
public:
    CTVControl(CNWControlSite* site, CTVStripBase* strip);

    ~CTVControl() override;

    CTVStripBase* GetStrip() const { return m_strip; }

    // ---- The parameter connection (one reference held, released with the control) ----
    // Binds the control to its parameter's group in the strip's project (E_ACCESSDENIED without
    // one); a second call keeps the first connection. Values from the group may come on any
    // thread: the control takes them on the UI thread, the last one winning.
    HRESULT Connect(LPCWSTR name, double neutral, double initialOffset, const GUID* connectionType,
                    const GUID* containerId, LONG containerNumber, const GUID* parameterType, UINT displayNameId,
                    DWORD parameterNumber);
    // The same in the given automation document.
    HRESULT ConnectIn(IUnknown* automationDoc, LPCWSTR name, double neutral, double initialOffset,
                      const GUID* connectionType, const GUID* containerId, LONG containerNumber,
                      const GUID* parameterType, DWORD parameterNumber);
    CWidgetParamConnection* GetWidgetConnection() const { return m_widgetConnection; }
    void SetConnection(IWidgetParamConnection* connection);
    IWidgetParamConnection* GetConnection() const { return m_connection; }
    // A touch of the control: the connection's group punches in when the control takes the edit;
    // S_FALSE when there is nothing to punch (no connection, no group, an edit going on already, or
    // a disabled control, which takes no edit and so must not leave a punch open).
    int BeginEdit() override;
    int EndEdit() override;
    // A gesture with Ctrl held: the step its edit files sets each group alone, outside any gang,
    // and takes the companions (the groups that move with this one, a reference each while the
    // gesture lasts) from their values now to theirs at the edit's end. Until EndGesture.
    void BeginGesture(const std::vector<IParamConnectionGroup*>& companions);
    void EndGesture();
    // The control's value, normalised over its range, to the other connections of the parameter;
    // a range of no width sends the range's start.
    HRESULT NotifyConnection(double value);
    virtual void SetPunched(BOOL punched) { m_punched = punched; }
    BOOL IsPunched() const { return m_punched; }
    // Shown by the group's connection: automation playback on, record armed, gang colour.
    BOOL IsAutomationDisabled() const { return m_automationDisabled; }
    BOOL IsRecordArmed() const { return m_recordArmed; }
    BOOL IsOffsetMode() const { return m_offsetMode; }
    void SetTwoState(BOOL twoState) { m_twoState = twoState; }

    // A one-pixel frame with its corners cut, in the DC's pen colour.
    void DrawRoundFrame(CDC* dc, const RECT& rect);
    // A dotted frame inside the rectangle while the control has the focus.
    void DrawFocusFrame(CDC* dc);
    // Raised edges, light at the top left.
    static void DrawFrame3d(CDC* dc, const RECT& rect);

protected:
    // TRUE for a control whose edits of its parameter's value are steps of the undo history (the
    // value bars): the group's value at the start of an edit and at its end make the step.
    virtual BOOL FilesValueUndo() const { return FALSE; }

    CTVStripBase* m_strip;
    IWidgetParamConnection* m_connection = nullptr;
    BOOL m_punched = FALSE;

private:
    class Advise;
    friend class Advise;
    Advise* m_advise = nullptr;
    CWidgetParamConnection* m_widgetConnection = nullptr;  // held through m_connection
    std::atomic<double> m_requested{0.0};
    BOOL m_automationDisabled = FALSE;
    BOOL m_recordArmed = FALSE;
    BOOL m_offsetMode = FALSE;
    BOOL m_twoState = FALSE;
    double m_undoFrom = 0.0;  // the group's value when the edit began
    BOOL m_undoArmed = FALSE;
    struct Companion {
        IParamConnectionGroup* group;
        double from;
    };
    std::vector<Companion> m_companions;
    BOOL m_gesture = FALSE;
};

// The program's screen colour of an index.
COLORREF StripScreenColor(int index);

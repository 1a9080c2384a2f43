// The windowless controls of the track-view strips: a control knows its strip and draws the
// strips' round frame and focus frame.
#pragma once

#include "ui/controls/NWControl.h"

class CTVStripBase;
class IWidgetParamConnection;

class CTVControl : public CNWControl {
public:
    CTVControl(CNWControlSite* site, CTVStripBase* strip);

    ~CTVControl() override;

    CTVStripBase* GetStrip() const { return m_strip; }

    // ---- The parameter connection (one reference held, released with the control) ----
    void SetConnection(IWidgetParamConnection* connection);
    IWidgetParamConnection* GetConnection() const { return m_connection; }
    // A touch of the control: the connection's group punches in when the control takes the edit;
    // S_FALSE when there is nothing to punch (no connection, no group, an edit going on already, or
    // a disabled control, which takes no edit and so must not leave a punch open).
    int BeginEdit() override;
    int EndEdit() override;
    // The control's value, normalised over its range, to the other connections of the parameter;
    // a range of no width sends the range's start.
    HRESULT NotifyConnection(double value);
    virtual void SetPunched(BOOL punched) { m_punched = punched; }
    BOOL IsPunched() const { return m_punched; }

    // A one-pixel frame with its corners cut, in the DC's pen colour.
    void DrawRoundFrame(CDC* dc, const RECT& rect);
    // A dotted frame inside the rectangle while the control has the focus.
    void DrawFocusFrame(CDC* dc);
    // Raised edges, light at the top left.
    static void DrawFrame3d(CDC* dc, const RECT& rect);

protected:
    CTVStripBase* m_strip;
    IWidgetParamConnection* m_connection = nullptr;
    BOOL m_punched = FALSE;
};

// The program's screen colour of an index.
COLORREF StripScreenColor(int index);

// CMeterCtrl: a level meter that is a child window of its own, for hosts that are ordinary
// windows and dialogs. One or two bars of one meter client split at -6 dB, a peak line, an
// optional hold line, clip boxes at the loud end, a dB scale, an optional read-out in a separate
// windowless control, and a range menu on the right button. The client is asked of the host on
// every update, so the host may switch streams freely.
#pragma once

#include "audio/graph/meters/MeterInterfaces.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Wnd.h"

class CDC;
class CFont;
class CNWControl;

class CMeterHost {
public:
    virtual ~CMeterHost() = default;
    virtual void OnRangeChosen() = 0;
    // The client with a reference added, or null.
    virtual IVUMeter* GetMeter() = 0;
};

// Display options of the window meter.
enum : DWORD { kMeterCtrlScale = 1, kMeterCtrlHold = 2 };

// Menu of the ranges and its commands, 12 to 90 dB.
constexpr UINT kMeterRangeMenu = 16083;
constexpr UINT kMeterRangeFirst = 16086;
constexpr UINT kMeterRangeLast = 16091;

class CMeterCtrl : public CWnd {
public:
    explicit CMeterCtrl(CMeterHost* host);
    CMeterCtrl(CFont* scaleFont, CMeterHost* host);
    ~CMeterCtrl() override;

    virtual void Update();
    virtual void ResetLevels();
    virtual void DrawBars(CDC* dc) = 0;
    virtual void DrawScale(CDC* dc) = 0;
    virtual void LayoutBars(SIZE labelExtent) = 0;
    virtual void LayoutClipBoxes(int width, int height) = 0;
    virtual void LayoutMeterArea(int width, int height) = 0;
    virtual int ValueToPixel(float db) = 0;
    virtual RECT GetSpanRect(int channel, float a, float b) = 0;
    virtual RECT GetMarkerRect(int channel, float a, float b) = 0;
    virtual void ComputePixels();
    virtual void ApplyRange() = 0;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    using CWnd::SetFont;
    void SetRange(int db);
    int GetRange() const { return m_range; }
    int GetTickSpacing() const { return m_spacing; }
    void SetTickSpacing(int db);
    void SetFloor(float db);
    void SetCeiling(float db);
    float GetFloor() const { return m_floor; }
    float GetCeiling() const { return m_ceiling; }
    void SetShowClip(BOOL on);
    void SetOverlayScale(BOOL on);
    void SetLabelsBetween(BOOL on);
    void SetStereo(BOOL on);
    BOOL IsStereo() const { return m_stereo; }
    void SetColors(COLORREF unlitLow, COLORREF litLow, COLORREF unlitHigh, COLORREF litHigh);
    void SetFrameColors(COLORREF shadow, COLORREF highlight);
    void SetReadout(CNWControl* readout, COLORREF normal, COLORREF over);
    void SetReadoutColors(COLORREF normal, COLORREF over);
    void ResetReadings(BOOL all);
    void ResetAll();
    void ResetPeakReading();
    void Reset(BOOL peakReadingOnly);
    void ShowPeakReading(float db);
    // The host's "ShowMeterText" option: the reading text becomes the window text.
    void SetShowMeterText(BOOL on) { m_showMeterText = on; }
    DWORD m_displayOptions = 0;  // kMeterCtrl flags; the host writes it directly

    // What WM_PAINT draws: the bars, the clip boxes, the scale and the frames.
    void Paint(CDC* dc);
    const CString& GetReadingText() const { return m_readingText; }
    BOOL IsClipped(int channel) const { return m_clip[channel]; }
    const RECT& GetBarRect(int channel) const { return m_bar[channel]; }
    const RECT& GetClipRect(int channel) const { return m_clipBox[channel]; }
    const RECT& GetMeterArea() const { return m_area; }
    int GetPeakPixel(int channel) const { return m_peakPixel[channel]; }
    // Rebuilds the reading text from the held values.
    void BuildReadingText();

protected:
    void Construct();
    void Repaint();
    void MeasureLabels();
    void OnSize();
    void OnRangeMenu(POINT at);
    int Channels() const { return m_stereo ? 2 : 1; }

    BOOL m_showClip = TRUE;
    BOOL m_stereo = TRUE;
    BOOL m_labelsBetween = FALSE;
    BOOL m_overlay = TRUE;
    int m_spacing = 6;
    int m_range = 90;
    float m_floor = -90.0f;
    float m_ceiling = 0.0f;
    float m_highest = -90.0f;
    MeterLevels m_current[2];
    MeterLevels m_previous[2];
    MeterLevels m_held[2];
    DWORD m_mode = 7;
    CMeterHost* m_host;
    CNWControl* m_readout = nullptr;
    int m_peakPixel[2] = {};
    int m_rmsPixel[2] = {};
    int m_holdPixel[2] = {};
    SIZE m_labelExtent{0, 0};
    int m_gap = 0;
    int m_split = 0;
    CFont* m_scaleFont = nullptr;
    BOOL m_clip[2] = {FALSE, FALSE};
    COLORREF m_litLow = 0x60ff00, m_unlitLow = 0x008000, m_litHigh = 0x0040ff, m_unlitHigh = 0x002080;
    COLORREF m_clipLit = 0x4020ff, m_clipUnlit = 0x000080;
    COLORREF m_shadow, m_highlight;
    COLORREF m_readoutNormal = 0x000000, m_readoutOver = 0x0000ff;
    RECT m_clipBox[2]{};
    RECT m_client{};
    RECT m_area{};
    RECT m_bar[2]{};
    CString m_readingText;
    BOOL m_horizontal = TRUE;
    BOOL m_showMeterText = FALSE;
};

class CMeterCtrlEx : public CMeterCtrl {
public:
    CMeterCtrlEx(CFont* scaleFont, CMeterHost* host);

    void DrawBars(CDC* dc) override;
    void DrawScale(CDC* dc) override;
    void LayoutBars(SIZE labelExtent) override;
    void LayoutClipBoxes(int width, int height) override;
    void LayoutMeterArea(int width, int height) override;
    int ValueToPixel(float db) override;
    RECT GetSpanRect(int channel, float a, float b) override;
    RECT GetMarkerRect(int channel, float a, float b) override;
    void ApplyRange() override;

private:
    // Along-the-meter coordinates of a rectangle: [from, to) between quiet and loud ends.
    RECT Along(const RECT& bar, int from, int to) const;
    void Fill(CDC* dc, const RECT& r, COLORREF colour);
};

class CHorizontalMeterCtrl : public CMeterCtrlEx {
public:
    CHorizontalMeterCtrl(CFont* scaleFont, CMeterHost* host) : CMeterCtrlEx(scaleFont, host) { m_horizontal = TRUE; }
};

class CVerticalMeterCtrl : public CMeterCtrlEx {
public:
    CVerticalMeterCtrl(CFont* scaleFont, CMeterHost* host) : CMeterCtrlEx(scaleFont, host) { m_horizontal = FALSE; }
};

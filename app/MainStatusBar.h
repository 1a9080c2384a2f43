// The main frame's status bar: the prompt, the track view's text, owner-drawn indicators of
// dropouts, muted, soloed and armed tracks (a click clears them), the recording format, the free
// disk space and the processor and disk meters; and a wait mode in which a key cancels a long
// operation.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/mfc/StatusBar.h"

class CFenwirthDoc;

// What the bar reads of the program; the frame gives the program's own answers.
class IMainStatusSite {
public:
    virtual CFenwirthDoc* GetActiveProjectDoc() = 0;
    virtual BOOL IsTransportPlaying() = 0;
    virtual BOOL IsTransportRecording() = 0;
    virtual BOOL IsAudioEngineRunning() = 0;
    // The dropout count of the project bound to the engine; FALSE when none is bound or it has no
    // audio document.
    virtual BOOL GetEngineDropouts(LONG* count) = 0;
    virtual LONG GetEngineBitDepth() = 0;
    // The active project's rate, or the engine settings' without one.
    virtual LONG GetSampleRate(CFenwirthDoc* doc) = 0;
    // Fractions of real time; 0 for a missing source.
    virtual float GetProcessorLoad() = 0;
    virtual float GetDiskLoad() = 0;
    // The active project's audio folder, or the program's default one without a project.
    virtual CString GetAudioFolder(CFenwirthDoc* doc) = 0;
    // The dropout dialog: showAgain in and out; TRUE when it ended with OK.
    virtual BOOL RunDropoutDialog(BOOL* showAgain) = 0;
    // Stops the transport around an edit (begin TRUE) and lets it go on after (FALSE).
    virtual void StopTransportForEdit(CFenwirthDoc* doc, BOOL begin) = 0;
    virtual void OpenHelpTopic(DWORD topic) = 0;

protected:
    ~IMainStatusSite() = default;
};

// The indicator panes' indexes.
enum MainStatusPane { kPaneMessage, kPaneTrackView, kPaneDropout, kPaneMute, kPaneSolo, kPaneArm, kPaneFormat,
                      kPaneDisk, kPaneMeters, kMainStatusPanes };

// 22050 gives "22.05", 44100 "44.1", 48000 "48".
CString SampleRateText(LONG rate);

// The three zones of a meter of width w at value v: colours of each column.
struct MeterColumn {
    COLORREF lit, unlit;
};
MeterColumn MeterZoneColours(int column, int width);
inline int MeterLitColumns(float value, int width) {
    const float lit = value * static_cast<float>(width);
    return lit >= width ? width : lit <= 0 ? 0 : static_cast<int>(lit);
}

class CMainStatusBar : public CStatusBar {
    DECLARE_DYNAMIC(CMainStatusBar)
public:
    static constexpr UINT kMeterPaneId = 33490;
    static constexpr UINT kBarId = 59393;

    CMainStatusBar();
    ~CMainStatusBar() override;

    // The bar at the bottom of the frame with its nine panes.
    BOOL CreateMainBar(CWnd* frame, IMainStatusSite* site, BOOL japanese);
    // w: half the width of "SOLO" in the bar's font.
    int GetUnitWidth() const { return m_unit; }

    void CheckDropouts();
    void ResetDropoutIndicator();
    // The transport started a pass: the indicator clears and the pass may bring the notice up
    // once (a stop too short for the timer to see would otherwise keep the last pass's notice).
    void StartOfPass();
    void RedrawMeters();
    void BeginWaitMode();
    void EndWaitMode();
    static BOOL IsWaitMode();
    void ShowWaitPrompt();
    BOOL PollWaitCancel();

    // The states as drawn: panes 3 to 5, the dropout counts, pane 6's values.
    BOOL GetMuteState() const { return m_mute; }
    BOOL GetSoloState() const { return m_solo; }
    int GetArmState() const { return m_arm; }
    LONG GetPreviousDropouts() const { return m_prevDropouts; }
    LONG GetCurrentDropouts() const { return m_curDropouts; }
    BOOL IsDropoutWhilePlaying() const { return m_dropoutPlaying; }
    BOOL GetShowDropoutDialog() const { return m_showDropoutDialog; }

    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void DoPaint(CDC* dc) override;

protected:
    void OnLButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void UpdateDiskSpace();
    void UpdateTrackStates();
    void UpdateFormat();
    void ClickPane(int pane, BOOL shift);
    void DrawIndicator(HDC dc, const RECT& rc, int pane);
    void DrawMeters(HDC dc, const RECT& rc);
    void RepaintPane(int pane);

    IMainStatusSite* m_site = nullptr;
    int m_unit = 0;
    BOOL m_mute = FALSE, m_solo = FALSE;
    int m_arm = 0;
    LONG m_prevDropouts = 0, m_curDropouts = 0;
    BOOL m_dropoutPlaying = FALSE;
    BOOL m_noticedThisPass = FALSE;  // the notice came up since the transport started
    CFenwirthDoc* m_lastDoc = nullptr;
    LONG m_docStamp = -1;
    LONG m_bitDepth = -1, m_sampleRate = -1;
    BOOL m_showDropoutDialog = TRUE;
    float m_cpuLoad = -1.0f, m_diskLoad = -1.0f;
    DWORD m_lastMeterFetch = 0;
    BOOL m_metersFetched = FALSE;
    RECT m_meterRect = {0, 0, 0, 0};
    HBITMAP m_meterBitmap = nullptr;
    DWORD m_lastDiskCheck = 0;
    BOOL m_diskChecked = FALSE;
};

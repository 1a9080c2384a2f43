// The floating transport panel: fifteen picture buttons for the transport's commands, the now
// time twice (measure:beat:tick and SMPTE), a slider over the song's measures, the meter at the
// now time, the From/Thru, loop and tempo fields and the loop's status. It never docks: it
// floats in a frame without a caption and is dragged by its body. One refresh pass at idle
// keeps every control in step with the transport project, touching a window only on change.
#pragma once

#include <memory>

#include "foundation/FakeEdit.h"
#include "foundation/props/TimeHost.h"
#include "platform/mfc/CommonControls.h"
#include "ui/controls/NWDialogBar.h"
#include "ui/framework/BmpBtn.h"

class CFenwirthDoc;
class CSeq;
class COurToolTipCtrl;
class CProperty;
class CTransportCommands;

// What the buttons' enable and check states are worked from.
struct TransportPanelState {
    BOOL project = FALSE;          // a transport project
    BOOL playing = FALSE;
    BOOL recording = FALSE;
    BOOL canPlay = FALSE;          // the play command's own rule (an active project or a play list)
    BOOL canRecord = FALSE;        // the record command's own rule (armed tracks, or the current one)
    BOOL canRecordAutomation = FALSE;
    BOOL automationRecording = FALSE;
    BOOL autoPunch = FALSE;
    BOOL engineStreaming = FALSE;
    BOOL looping = FALSE;
};

struct TransportButtonState {
    UINT command;
    BOOL enabled;
    BOOL checked;
};

constexpr int kTransportPanelButtons = 15;
// The buttons' states, in the panel's creation order.
void TransportPanelButtonStates(const TransportPanelState& s, TransportButtonState out[kTransportPanelButtons]);

class CTransportBar : public CNWDialogBar, protected ITimePropertyHostProvider {
public:
    static constexpr UINT kBarId = 59417, kTemplate = 475;
    static constexpr UINT kNowMbt = 1502, kNowSmpte = 1503, kSlider = 1504, kMeter = 1505, kFrom = 1506,
                          kThru = 1507, kLoopStart = 1508, kLoopEnd = 1509, kTempo = 1510, kClose = 1958;

    CTransportBar();
    ~CTransportBar() override;

    // Made from its template, never docked; FALSE when a part could not be made.
    BOOL Create(CWnd* parent, UINT style, UINT id);
    // Docks nowhere; its commands go to the main window.
    void EnableFloatingOnly();
    // Floats hidden at that screen point, in a frame without a title bar.
    BOOL FloatIn(CFrameWnd* site, POINT at);
    // The frame it floats in loses its caption: the panel is dragged by its body.
    void OnFloat();

    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // A disabled button takes no mouse: its tip is shown from the panel's own moves.
    BOOL PreTranslateMessage(MSG* msg) override;

    CBmpBtn* Button(UINT command);
    CString FieldText(UINT id) const;
    // Where each part sits in the bar (its client coordinates); empty when not made.
    RECT PartRect(UINT id) const;
    int SliderPos() const { return m_slider.m_hWnd ? m_slider.GetPos() : 0; }
    // Window updates made by the refresh passes so far (texts, states, repaints asked).
    long Touches() const { return m_touches; }

    // The transport project: the one playing, else the active document's.
    static CSeq* TransportProject();

private:
    ITimePropertyHost* GetTimePropertyHost() override;
    static CTransportCommands* Transport();
    CFenwirthDoc* DocumentOf(CSeq* project) const;

    BOOL MakeButton(int index);
    BOOL MakeField(UINT id, DWORD style, CFont* font, UINT tip);
    void MakeBackgrounds();
    void Refresh();
    void FitFloatingFrame();
    void UpdateNow(LONG ticks, CSeq* project);
    void UpdateSliderRange(CSeq* project);
    void SetFieldText(UINT id, const CString& text);
    void SetEnabled(UINT id, BOOL on);
    void OnSlider(int code, int pos);
    void EditField(UINT id);
    std::unique_ptr<CProperty> FieldValue(UINT id, CSeq* project);
    void CommitField(UINT id, CSeq* project, const CProperty& value, UINT exitKey);
    void Paint();
    void DrawGround(HDC dc, const RECT& client);
    void DrawMeter(HDC dc, const RECT& r);
    void DrawClose(HDC dc, const RECT& r);
    CFakeEdit* Field(UINT id);

    CFakeEdit m_fields[7];
    std::unique_ptr<CBmpBtn> m_buttons[kTransportPanelButtons];
    CSliderCtrl m_slider;
    HBITMAP m_thumb = nullptr;
    std::unique_ptr<COurToolTipCtrl> m_tips;
    HBITMAP m_rangeBack = nullptr, m_tempoBack = nullptr, m_nowBack = nullptr, m_close = nullptr;
    HBITMAP m_fieldBacks[7] = {};
    // The panel's own picture (its face, the fields' grounds, the loop text), drawn again only
    // when one of them changes.
    HBITMAP m_ground = nullptr;
    SIZE m_groundSize{};
    COLORREF m_groundFace = 0, m_groundText = 0;
    CString m_groundLoop;
    BOOL m_groundValid = FALSE;
    CImageList* m_altPlay = nullptr;
    CImageList* m_savedPlay = nullptr;
    RECT m_recordRect{}, m_loopRect{};
    CString m_loopText;
    LONG m_lastMeasure = 0;
    LONG m_cachedNow = -1;
    DWORD m_lastHeavy = 0;
    BOOL m_heavyDone = FALSE;
    LONG m_meterNum = 4, m_meterDen = 2, m_meterKey = 0;
    BOOL m_editing = FALSE;
    BOOL m_floated = FALSE;
    long m_touches = 0;
};

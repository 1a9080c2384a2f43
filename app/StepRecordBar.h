// The step record bar: a floating window from which notes played on a MIDI keyboard go into a new
// clip of the chosen track one step at a time. Its buttons pick the note value, dots and a step
// of its own; its fields give tuplets, the duration, fixed key, velocity and channel, the offset,
// the rhythm pattern and the position. Switched on, it starts the engine's step recorder and
// enters each chord it reports as one undo step.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "app/StepEntry.h"
#include "foundation/props/TimeHost.h"
#include "platform/mfc/CommonControls.h"
#include "platform/mfc/DialogBar.h"
#include "ui/framework/BmpBtn.h"

class CFenwirthDoc;
class CLiveMidiInput;
class COurToolTipCtrl;
class CSeq;
class CStream;

class CStepRecordBar : public CDialogBar, protected ITimePropertyHostProvider {
public:
    static constexpr UINT kBarId = 59416, kTemplate = 8216;
    // Commands of its own: the note values whole to sixty-fourth, the dots, a custom step, on/off,
    // the moves, the layouts.
    static constexpr UINT kWhole = 34121, kHalf = 34122, kQuarter = 34123, kEighth = 34125, kSixteenth = 34126,
                          kThirtySecond = 34128, kSixtyFourth = 34129, kDotted = 34130, kDoubleDotted = 34131,
                          kCustom = 34132, kOnOff = 34134, kStepForward = 34136, kStepBack = 34240,
                          kPrevBeat = 34142, kNextBeat = 34143, kPrevBar = 34139, kNextBar = 34141,
                          kBasicLayout = 34239, kAdvancedLayout = 34175, kToggleLayout = 34236;
    static constexpr UINT kTrackList = 1926, kPattern = 1927, kPosition = 2328, kSlider = 1959, kStepText = 2333,
                          kInputText = 2361;

    CStepRecordBar();
    ~CStepRecordBar() override;

    BOOL Create(CWnd* parent, UINT style, UINT id);
    // Floats hidden at that screen point; it never docks.
    BOOL FloatIn(CFrameWnd* site, POINT at);
    // Shown: bound to the active project and switched on; hidden: settings kept and switched off.
    void OnShowChanged(BOOL shown);
    // The main window closes: the settings are kept.
    void SaveSettings();
    void OnDocClosing(CFenwirthDoc* doc);
    // The document is being deleted, its project may be gone: nothing of it is touched.
    void OnDocGone(CFenwirthDoc* doc);

    BOOL IsActive() const { return m_active; }
    BOOL IsAdvanced() const { return m_entry.settings.advancedUI; }
    BOOL IsRecording() const { return m_clip != nullptr; }
    const stepentry::CStepEntry& Entry() const { return m_entry; }
    // The window or one of its parents is a step record bar.
    static BOOL IsBarWindow(HWND window);

    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    ITimePropertyHost* GetTimePropertyHost() override;
    static CLiveMidiInput* LiveInput();
    static CSeq* StepRecordSeq();
    static BOOL TransportRunning();

    BOOL MakeButton(UINT id, UINT bitmap, BOOL toggle);
    void ToggleActive();
    void Bind(CSeq* project);
    void BeginStepRecording();
    void EndStepRecording();
    // The clip is still on a track of the project (a deleted track or clip takes it away).
    BOOL ClipStillThere();
    void ForgetGoneClip();
    void OnChord();
    void FillTrackList();
    // Values from the fields into the step entry; FALSE (focus on the field) when one is refused.
    BOOL ReadValues();
    void WriteValues();
    void EnableControls();
    void ShowStep();
    void ShowPosition();
    void ShowButtons();
    void ShowInputText();
    void UpdateCaption();
    void UpdateMeasureRange();
    void HighlightPattern();
    void PatternEdited();
    void PatternLeft();
    void PressNoteValue(UINT id);
    void Move(UINT command);
    void OnSlider(int code);
    // The position moved: the now time follows in follow-now mode.
    void PositionMoved();
    void SyncWithNow();
    void Enable(UINT id, BOOL on);
    // The advanced layout shows every control, the basic one the step, duration, track and
    // position alone, in a smaller bar.
    void ApplyLayout(BOOL advanced);

    stepentry::CStepEntry m_entry;
    std::map<UINT, std::unique_ptr<CBmpBtn>> m_buttons;
    CSliderCtrl m_slider;
    std::unique_ptr<COurToolTipCtrl> m_tips;
    CSeq* m_project = nullptr;
    CFenwirthDoc* m_doc = nullptr;
    CStream* m_clip = nullptr;
    std::map<CSeq*, LONG> m_tracks;  // the last track chosen per project
    std::vector<StepCapture> m_played;
    BOOL m_active = FALSE, m_boundOnce = FALSE, m_additive = FALSE, m_firstEdit = TRUE, m_shown = FALSE;
    BOOL m_writing = FALSE;
    BOOL m_entered = FALSE;  // a chord went into the clip: the history knows of it
    LONG m_lastNow = -1;
    LONG m_measures = 0;
    DWORD m_lastSlow = 0;
    int m_slowCount = 0;
    CString m_inputText;
    std::map<UINT, RECT> m_advancedRects;  // the template's places, with the picture buttons made
    CSize m_advancedSize;
};

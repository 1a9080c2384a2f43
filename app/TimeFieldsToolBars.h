// The transport's toolbars with fields between their strip's buttons, each field showing a value
// of the transport project and, clicked, editing it in place (Tab from the first field goes on to
// the second). A text the field refuses comes back in the editor until the user corrects it or
// gives up; the value is then kept.
//   loop: the loop's start and end; a start at or after the end moves the end one tick after
//     it, an end before the start moves the start onto it.
//   record: the From and Thru times; a From after the Thru moves the Thru onto it, a Thru before
//     the From moves the From onto it.
//   now: the now time as measure:beat:tick and as SMPTE, and a slider over the song's measures;
//     a time typed in either field, or the slider moved, moves it. While the transport plays the
//     fields follow where it plays; stopped, they look again at most every 100 ms (80 ms SMPTE).
//   select: the document's time selection; a start after the end, or an end not after the
//     start, collapses the selection onto the time typed.
//   tempo: the tempo in effect at the now time, 8.00 to 1000.00; a change is one undo step.
// Time fields refuse a text that names no such time (a beat or tick beyond its measure); their
// edits are settings of the transport, not steps of the undo history.
#pragma once

#include <memory>

#include "app/StripToolBar.h"
#include "foundation/ComboBoxCD.h"
#include "foundation/FakeEdit.h"
#include "platform/mfc/CommonControls.h"
#include "foundation/props/TimeHost.h"
#include "model/TempoMap.h"

class CFont;
class CProperty;
class CWnd;
class CSeq;
class CTransportCommands;

class CFieldsToolBar : public CStripToolBar, protected ITimePropertyHostProvider {
public:
    static constexpr int kMaxFields = 2;

    ~CFieldsToolBar() override;

    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    CString GetFieldText(UINT id);
    static CTransportCommands* Transport();
    // While the transport plays, the project it plays; else the active document's.
    static CSeq* TransportProject();
    // A field's cell grown to about one line of the font plus 4 pixels, centred on the field, for
    // the editor that opens over it.
    static void FitEditCell(CWnd* owner, CFont* font, RECT* cell);
    // A slider's scroll code moves the project's now time: a beat, a bar, to the thumb's measure,
    // to the start or to the end. FALSE for a code that moves nothing.
    static BOOL ScrollNowTime(CSeq* project, int code, int thumb);

protected:
    struct Layout {
        UINT resource;
        int index;      // the strip position the fields go before
        int count;      // 1 or 2
        int chars;      // each field's width in characters
        UINT firstId;   // the fields' ids follow it
        UINT tips[kMaxFields];
    };
    explicit CFieldsToolBar(const Layout& layout);
    // The field's value (0 the first field, 1 the second) as an editable property.
    virtual std::unique_ptr<CProperty> FieldValue(CSeq* project, int field) = 0;
    // Whether the text typed is what the property read from it means.
    virtual BOOL Accepts(const CString& typed, const CProperty& read) { return TRUE; }
    // The value confirmed.
    virtual void Commit(CSeq* project, int field, const CProperty& value) = 0;
    // Whether the fields may be typed into while recording.
    virtual BOOL EditsWhileRecording() const { return FALSE; }
    // Whether the editor has spin buttons and tells the bar of each step (WM_VSCROLL from the
    // editor), and what follows when the edit is given up.
    virtual BOOL StepsLive() const { return FALSE; }
    virtual void Cancelled(CSeq* project, int field) {}
    // The editor open over a field, or null.
    class CCellPropEditCtrl* OpenEditor() const { return m_editor; }
    static class CFenwirthDoc* DocumentOf(CSeq* project);

    int OnCreate(LPCREATESTRUCT lpcs);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnUpdateField(CCmdUI* ui);
    void OnUpdateNowField(CCmdUI* ui);
    DECLARE_MESSAGE_MAP()

protected:
    // Brings the fields to the project's values.
    virtual void Refresh();
    CFakeEdit& Field(int i) { return m_fields[i]; }
    const Layout& FieldLayout() const { return m_layout; }

private:
    ITimePropertyHost* GetTimePropertyHost() override;
    int FieldIndex(UINT id) const;
    // FALSE when the edit was cancelled or nothing could be edited.
    BOOL EditField(int field);

    Layout m_layout;
    CFakeEdit m_fields[kMaxFields];
    BOOL m_editing = FALSE;
    class CCellPropEditCtrl* m_editor = nullptr;
};

class CTimeFieldsToolBar : public CFieldsToolBar {
protected:
    using CFieldsToolBar::CFieldsToolBar;
    // The field's time in whole ticks, and the time confirmed.
    virtual LONG FieldTicks(CSeq* project, int field) = 0;
    virtual void CommitTicks(CSeq* project, int field, LONG ticks) = 0;

private:
    std::unique_ptr<CProperty> FieldValue(CSeq* project, int field) override;
    BOOL Accepts(const CString& typed, const CProperty& read) override;
    void Commit(CSeq* project, int field, const CProperty& value) override;
};

class CToolBarLoop : public CTimeFieldsToolBar {
public:
    static constexpr UINT kToolbarResource = 390;
    CToolBarLoop() : CTimeFieldsToolBar(Layout{kToolbarResource, 1, 2, 11, 1200, {16471, 16472}}) {}

private:
    LONG FieldTicks(CSeq* project, int field) override;
    void CommitTicks(CSeq* project, int field, LONG ticks) override;
};

class CToolBarRecord : public CTimeFieldsToolBar {
public:
    static constexpr UINT kToolbarResource = 364;
    static constexpr UINT kRecordModeList = 98;
    CToolBarRecord() : CTimeFieldsToolBar(Layout{kToolbarResource, 1, 2, 11, 1200, {16474, 16475}}) {}

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    int OnCreate(LPCREATESTRUCT lpcs);
    DECLARE_MESSAGE_MAP()

private:
    LONG FieldTicks(CSeq* project, int field) override;
    void CommitTicks(CSeq* project, int field, LONG ticks) override;
    void Refresh() override;

    // Whether recording adds to what a track holds (line 0) or replaces it (line 1).
    CComboBoxCD m_mode;
};

class CToolBarNow : public CFieldsToolBar {
public:
    static constexpr UINT kToolbarResource = 395;
    static constexpr UINT kNowMbt = 50, kNowSmpte = 51, kSlider = 52;
    static constexpr DWORD kMbtEveryMs = 100, kSmpteEveryMs = 80, kSliderEveryMs = 100;
    CToolBarNow() : CFieldsToolBar(Layout{kToolbarResource, 0, 2, 12, kNowMbt, {33046, 33047}}) {}
    ~CToolBarNow() override;

    // While playing: the fields and the slider show where the transport plays, written only when
    // that tick changed.
    void UpdateNowDisplay(LONG ticks, CSeq* project);
    int SliderPos() const { return m_slider.m_hWnd ? m_slider.GetPos() : 0; }
    int SliderMax() const { return m_slider.m_hWnd ? m_slider.GetRangeMax() : 0; }
    // Texts, positions and ranges written so far.
    long Writes() const { return m_writes; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    int OnCreate(LPCREATESTRUCT lpcs);
    DECLARE_MESSAGE_MAP()

private:
    void Refresh() override;
    void SetText(int field, const CString& text);
    void UpdateSlider(CSeq* project, LONG ticks, BOOL range);
    std::unique_ptr<CProperty> FieldValue(CSeq* project, int field) override;
    void Commit(CSeq* project, int field, const CProperty& value) override;
    BOOL EditsWhileRecording() const override { return TRUE; }

    CSliderCtrl m_slider;
    LONG m_cachedNow = -1;
    LONG m_lastMeasure = 0;
    // When each part last looked at the now time, and whether it has yet.
    DWORD m_mbtAt = 0, m_smpteAt = 0, m_sliderAt = 0;
    BOOL m_looked = FALSE;
    long m_writes = 0;
    // The slider stands on the bar's own ground.
    HBRUSH m_ground = nullptr;
    COLORREF m_groundColor = 0;
};

class CToolBarSelect : public CTimeFieldsToolBar {
public:
    static constexpr UINT kToolbarResource = 392;
    CToolBarSelect() : CTimeFieldsToolBar(Layout{kToolbarResource, 1, 2, 11, 1200, {16476, 16477}}) {}

private:
    LONG FieldTicks(CSeq* project, int field) override;
    void CommitTicks(CSeq* project, int field, LONG ticks) override;
};

// The count-in, in the metronome's units, typed in place as a whole number from 0 to 99; it is
// the project's metronome setting, not part of the undo history.
class CToolBarMetronome : public CFieldsToolBar {
public:
    static constexpr UINT kToolbarResource = 553;
    static constexpr UINT kCountInField = 100;
    static constexpr LONG kHighest = 99;
    CToolBarMetronome() : CFieldsToolBar(Layout{kToolbarResource, 0, 1, 6, kCountInField, {16951, 0}}) {}

protected:
    void OnUpdateCountIn(CCmdUI* ui);
    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<CProperty> FieldValue(CSeq* project, int field) override;
    void Commit(CSeq* project, int field, const CProperty& value) override;
};

class CToolBarTempo : public CFieldsToolBar {
public:
    static constexpr UINT kToolbarResource = 360;
    static constexpr UINT kTempoField = 1420;
    static constexpr LONG kLowest = 800, kHighest = 100000;
    CToolBarTempo() : CFieldsToolBar(Layout{kToolbarResource, 0, 1, 10, kTempoField, {16478, 0}}) {}

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::unique_ptr<CProperty> FieldValue(CSeq* project, int field) override;
    void Commit(CSeq* project, int field, const CProperty& value) override;
    BOOL StepsLive() const override { return TRUE; }
    void Cancelled(CSeq* project, int field) override;
    // A step of the spin: the tempo in the editor, heard at once, out of the history.
    void StepLive();
    // Puts back the tempo the spin started from; FALSE when no spin changed it.
    BOOL EndLive(CSeq* project);

    // While a spin has changed the tempo: the project, the entry's index and what it held before.
    CSeq* m_liveProject = nullptr;
    LONG m_liveIndex = -1;
    TempoEntry m_liveBefore{};
    // The tempo entry in effect at the now time and its index (-1: none).
    static LONG EntryAtNow(CSeq* project, TempoEntry* entry);
};

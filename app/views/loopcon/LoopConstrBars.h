// The loop construction frame's two bars: the loop's beats, tempo, root note and pitch with the
// beat and tempo mode buttons; the slicing and the selected slice's gain, pan and pitch with the
// slice buttons and the lane switches. A field shows the model's value; what the user types is
// committed by Enter, Tab, Space or by leaving the field, as one undoable loop edit, and a value
// the loop cannot take is refused and the stored one shown again. Escape puts the shown value
// back without a commit.
#pragma once

#include <memory>

#include "foundation/PropEditCtrl.h"
#include "foundation/props/PropDouble.h"
#include "foundation/props/PropInt.h"
#include "platform/mfc/Controls.h"
#include "ui/framework/bars/FlatBar.h"

class CFrameWnd;
class CLoopConstrBars;
class CLoopConstrView;

// A field of a bar. Ending the edit hands the keyboard to the frame.
class CToolbarEdit : public CPropEditCtrl {
public:
    CToolbarEdit(CLoopConstrBars* owner, int field, CProperty* property);
    // The text the field shows for the stored value; Escape puts it back.
    void ShowText(const CString& text);
    const CString& ShownText() const { return m_shown; }
    // Ends editing and gives the keyboard to the frame: the typed text is committed when
    // accepted, else the stored value is shown again.
    void EndEdit(BOOL accept);
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    static constexpr UINT kCommitMessage = WM_APP + 1;
    void OnFocusGone();

    CLoopConstrBars* m_owner;
    int m_field;
    CString m_shown;
    // How the edit ended: by a key (accepting or Escape), or by the focus going elsewhere.
    BOOL m_ended = FALSE, m_accept = FALSE;
};

class CLCVToolBar : public CFlatBar {
public:
    explicit CLCVToolBar(CLoopConstrBars* owner) : m_owner(owner) {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CLoopConstrBars* m_owner;
};

class CLoopConstrBars {
public:
    enum Field { kBeats, kTempo, kSemitones, kCents, kSensitivity, kSliceGain, kSlicePan, kSliceSemitones, kSliceCents, kFields };
    static constexpr UINT kLoopBar = 683, kSliceBar = 801;
    static constexpr UINT kRootNoteBox = 33593, kSliceGridBox = 33985, kPreviewBusBox = 33607;

    CLoopConstrBars();
    ~CLoopConstrBars();
    // Both bars over the frame's view, with their labels and fields; FALSE when any cannot be made.
    BOOL Create(CFrameWnd* frame);
    // Every field shows the view's clip's values (the defaults without a loop).
    void UpdateFields();
    // The typed text of a field becomes a loop edit; a refused one shows the stored value again.
    void CommitField(int field);
    // A combo box's choice.
    void OnSelChange(UINT id);
    // Typing in the sensitivity field shows the slices the typed value would give; Escape there
    // puts the stored slicing back.
    void OnSensitivityTyped();
    void EditCancelled(int field);
    // The preview's bus box lists the project's buses and then the outputs', the view's bus chosen.
    void FillBusCombo();
    CFrameWnd* Frame() const { return m_frame; }
    CLoopConstrView* View() const;

private:
    BOOL CreateControls(CLCVToolBar& bar, int barIndex);
    void Show(int field, const CString& text);

    CFrameWnd* m_frame = nullptr;
    CLCVToolBar m_loopBar{this}, m_sliceBar{this};
    CPropInt m_beats{0, 0, 2147483647}, m_semitones{0, -24, 24}, m_sensitivity{0, 0, 100}, m_sliceSemitones{0, -24, 24};
    CPropDouble m_tempo{0.0, 0.0, 2147483647.0}, m_cents{0.0, -50.0, 50.0}, m_sliceGain{1.0, -100.0, 12.0},
        m_slicePan{0.5, -100.0, 100.0}, m_sliceCents{0.0, -50.0, 50.0};
    std::unique_ptr<CToolbarEdit> m_fields[kFields];
    CStatic m_labels[10];
    CComboBox m_rootNote, m_sliceGrid, m_previewBus;
    BOOL m_updating = FALSE;
};

// What both loop construction frames carry.
class CLoopConstrViewFrame {
public:
    CLoopConstrBars& Bars() { return m_bars; }

protected:
    ~CLoopConstrViewFrame() = default;
    CLoopConstrBars m_bars;
};

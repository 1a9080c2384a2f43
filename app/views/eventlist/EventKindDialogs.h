// The event list's two kind dialogs: one choosing the kind an event becomes, and the panel of
// kinds shown, whose boxes hide and show whole kinds in the list while it is open.
#pragma once

#include "ui/framework/GenDialog.h"

class CEventView;

// The kinds in the order of the kind dialog's choices.
BYTE EventKindOfChoice(int choice);
// The choice of a kind; 0 (note) for a kind without one.
int EventKindChoice(BYTE kind);

class CEventKindDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 239;
    static constexpr int kFirstChoice = 1125, kChoices = 18, kAudioChoice = 13, kShapeChoice = 14;

    CEventKindDlg(BOOL audioAllowed, CWnd* parent);
    void SetKind(BYTE kind) { m_choice = EventKindChoice(kind); }
    BYTE GetKind() const { return EventKindOfChoice(m_choice); }
    // Whether the choice can be taken: audio and shape events keep their kind, audio only where
    // allowed, a shape never chosen.
    BOOL IsChoiceEnabled(int choice) const;

    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    int m_choice = 0;
    BOOL m_audioAllowed;
};

class CEventListManagerDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 567;
    static constexpr int kMidiGroup = 1757, kSpecialGroup = 1758, kNotationGroup = 1759;

    CEventListManagerDlg(CEventView* view, CWnd* parent);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // A group button: every kind of the group shown, or hidden when its first box is checked.
    void SwitchGroup(int groupButton);

private:
    CEventView* m_view;
};

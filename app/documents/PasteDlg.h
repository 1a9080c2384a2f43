// The Paste command's options: where the clipboard lands (time, starting track), how often, what
// becomes of the material already there and which kinds are pasted. One dialog serves the whole
// program and keeps its choices between runs; those marked so are kept under "PasteOptions".
#pragma once

#include <utility>
#include <vector>

#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

class CSeq;

struct PasteDialogValues {
    BOOL markers = TRUE;
    BOOL tempos = TRUE;
    BOOL alignToMeasures = FALSE;
    int repetitions = 1;
    BOOL automationToBus = FALSE;
    int destinationBus = 1;
    BOOL toOneTrack = FALSE;
    BOOL linkRepetitions = FALSE;
    BOOL linkToSource = FALSE;
    BOOL events = TRUE;
    BOOL clipAutomation = TRUE;
    BOOL trackAutomation = TRUE;
    BOOL meters = TRUE;
    LONGLONG pasteTime = 0;     // fixed-point ticks
    LONGLONG repeatLength = 0;  // fixed-point ticks
    int doWithExisting = 0;     // 0 blend, 1 replace, 2 slide
    int method = 0;             // 0 new clips, 1 existing clips
    int startingTrack = 0;      // display index; the track count for a new track
    BOOL advanced = FALSE;
};

// What the clipboard holds, as the dialog offers it.
struct PasteClipboardFacts {
    BOOL midi = FALSE;
    BOOL audio = FALSE;
    BOOL tempos = FALSE;
    BOOL meters = FALSE;
    BOOL clipAutomation = FALSE;
    BOOL trackAutomation = FALSE;
    BOOL markers = FALSE;
    LONG trackCount = 0;
    BOOL fromThisProject = FALSE;
    // The project's buses (id, name) that track automation can go to.
    std::vector<std::pair<LONG, CString>> buses;
};

class CEditPasteDlg : public CDialog {
public:
    enum : int { kDialogId = 182 };
    CEditPasteDlg();

    // The project the dialog shows, what the clipboard holds and its length before any rounding.
    void PrepareForDocument(CSeq* project, const PasteClipboardFacts& facts, LONGLONG unalignedLength);
    PasteDialogValues& Values() { return m_values; }
    // The kept options under "PasteOptions"; defaults where the store has none.
    void LoadOptions();
    void SaveOptions();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The options change only here: Cancel leaves them, and the store, as they were.
    void OnOK() override;

private:
    BOOL Checked(int id) const;
    void Enable(int id, BOOL on);
    void ApplyRules();
    void OnAlign();
    void Layout(BOOL fromInit);

    CSeq* m_project = nullptr;
    PasteClipboardFacts m_facts;
    LONGLONG m_unaligned = 0;
    PasteDialogValues m_values;
    // What the controls show while the dialog is open.
    PasteDialogValues m_work;
};

// The program's one Paste dialog, made on first use; null when it cannot be made.
CEditPasteDlg* GetPasteDialog();
void DestroyPasteDialog();

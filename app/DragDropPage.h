// The drop options: what a drop does with the material already at the drop position, measure
// alignment, whether to ask at every drop, linked clips and automatic crossfades. Kept in the
// registry key "DragDrop" (the crossfade setting is the program's own option), and edited on the
// drop options page, in the options or at a drop.
#pragma once

#include "ui/framework/dialogs/GenPropertyPage.h"

class CRegKeyBase;

struct DragDropOptions {
    LONG dropBehavior = 0;  // 0 blend with what is there, 1 replace it, 2 slide it later
    BOOL measureAlign = TRUE;
    BOOL askEveryTime = TRUE;
    BOOL linkedClipsWhenPossible = FALSE;
    BOOL autoCrossfade = FALSE;
};
// From and to "DragDrop" ("DropBehavior", "MeasureAlign", "AskEveryTime",
// "LinkedClipsWhenPossible"); a behaviour outside 0..2 reads as 0. The crossfade flag is not read
// or written here.
void LoadDragDropOptions(CRegKeyBase& key, DragDropOptions* options);
void SaveDragDropOptions(CRegKeyBase& key, const DragDropOptions& options);

// The options at a drop: the page at the mouse in a sheet of its own over the options (the drop's
// crossfade setting included), kept under "DragDrop" on OK. noLink (a move, or a drop that cannot
// link) offers no linked clips and leaves the stored choice as it was. FALSE on Cancel, options
// unchanged.
BOOL ShowDragDropOptions(DragDropOptions* options, BOOL noLink, BOOL hasAudio);

class CEditPropPage : public CGenPropertyPage {
public:
    enum : int { kPopupNoLink = 0, kPopup = 1, kSheet = 2 };
    // record: edited on OK only. hasAudio: the active selection holds audio (outside the sheet,
    // the crossfade box is offered only then).
    CEditPropPage(DragDropOptions* record, int mode, BOOL noLink, BOOL hasAudio);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnApply() override;
    // What the page shows now (the record changes only on OK).
    const DragDropOptions& Values() const { return m_values; }

private:
    void ApplyEnableRule();

    DragDropOptions* m_record;
    DragDropOptions m_values;
    int m_mode;
    BOOL m_noLink;
    BOOL m_hasAudio;
};

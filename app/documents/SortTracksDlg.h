// The Sort Tracks dialog: the key (radio group 1044) and the order (radio group 1437) of the
// caller's settings, given back on Cancel.
#pragma once

#include "commands/undo/TrackSort.h"
#include "foundation/props/PropEnum.h"
#include "ui/framework/GenDialog.h"

class CSortTracksDlg : public CGenDialog {
public:
    enum : UINT { kTemplate = 3001, kSortByGroup = 1044, kOrderGroup = 1437 };
    enum ESortBy : int { kName, kMute, kArchive, kSelection, kSize, kOutput, kChannel };
    enum EOrder : int { kDescending = kSortDescending, kAscending = kSortAscending };

    // The settings the dialog edits in place: the next sort offers the last choice.
    struct Settings {
        CPropEnum<ESortBy> sortBy{kName, kName, kChannel};
        CPropEnum<EOrder> order{kAscending, kDescending, kAscending};
    };

    explicit CSortTracksDlg(Settings* settings, CWnd* parent = nullptr);
};

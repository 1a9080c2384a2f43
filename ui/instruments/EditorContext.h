// What the instrument editor's dialogs and tree nodes share while one editor is open, and what
// the program hands the dialogs when it makes them.
#pragma once

#include <map>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct IInstrMgrHostApp;
class CTreeViewNode;
struct _IMAGELIST;

// Given by the program: the host, the folder of MASTER.INS and INSTRMAP.INI (the program's own
// folder), and the folder the import and export dialogs start in, kept between openings.
struct InstrumentEditorServices {
    IInstrMgrHostApp* host = nullptr;
    CString definitionsFolder;
    CString lastFolder;
    // The assignment dialog's "save as defaults" option, kept for the run of the program.
    BOOL saveAssignments = TRUE;
};

// The drag of a node from one tree to a node of either tree.
struct NodeDragState {
    bool dragging = false;
    CTreeViewNode* node = nullptr;
    HWND source = nullptr, other = nullptr;
    int rowHeight = 0;
    _IMAGELIST* cursors = nullptr;  // move, copy, no drop
    _IMAGELIST* picture = nullptr;  // the tree's drag image of the item
    int cursorPicture = 0;          // which of the three the target calls for
};

struct InstrumentEditorContext {
    explicit InstrumentEditorContext(InstrumentEditorServices& s) : services(s) {}
    InstrumentEditorServices& services;
    HWND dialog = nullptr;
    HWND instrumentsTree = nullptr, namesTree = nullptr;
    HWND instrumentsCaption = nullptr, namesCaption = nullptr;
    std::map<int, int> images;  // icon resource id -> image-list index
    bool labelEdit = false;
    bool newInstrument = false, newBank = false, newPatch = false, newList = false, newName = false;
    NodeDragState drag;
    // A change of expansion the program started, and the answer that allowed it.
    bool programExpand = false, programAnswer = false;

    int Image(int iconId) const {
        auto it = images.find(iconId);
        return it == images.end() ? -1 : it->second;
    }
    void Warn(UINT stringId) const;
    void WarnText(LPCWSTR text) const;
    // OK and Cancel with the exclamation or the stop icon; TRUE for OK.
    BOOL Confirm(LPCWSTR text, bool stop) const;
};

// The "refused" sounds.
void BeepRefused();
void BeepStop();

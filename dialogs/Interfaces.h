// What the program's dialogs ask of the windows that open them.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct IDrumMap;

// The rows of a drum grid, as its row properties window edits them.
struct IDrumRowSite {
    // The drum map the grid's rows come from, with a reference the caller releases; null when
    // the grid has none.
    virtual IDrumMap* GetRowDrumMap() = 0;
    // The note the grid shows on the row and the name a new entry for it takes; FALSE when the
    // grid has no such row.
    virtual BOOL GetRowNote(int row, int* note, CString* newName) = 0;
    // After a change to the map: the project is modified and its views hear of it.
    virtual void OnDrumMapEdited() = 0;

protected:
    ~IDrumRowSite() = default;
};

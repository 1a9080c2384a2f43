// What an effects bin's control asks of the chain it shows, whatever the chain is: the audio
// bin of a graph node or a MIDI track's chain of MIDI effects. Edits act on the chain at once,
// outside the undo history; each marks the document modified and tells the views (hint 0x18).
#pragma once

#include "platform/mfc/Ole.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFenwirthDoc;
class CMenu;

class IFxBinChain {
public:
    virtual ~IFxBinChain() = default;

    virtual CFenwirthDoc* GetDocument() const = 0;
    virtual LONG GetCount() const = 0;
    // The entry's name as the bin shows it; a placeholder's in parentheses.
    virtual CString GetDisplayName(LONG index) const = 0;
    virtual BOOL IsPlugInBypassed(LONG index) const = 0;
    virtual BOOL IsChainBypassed() const = 0;

    // The insert popups of the plug-ins the chain may hold.
    virtual void AppendInsertMenus(CMenu* menu, BOOL enabled) = 0;
    virtual BOOL IsInsertCommand(UINT command) const = 0;
    // index -1: the end. S_OK, or the failure after the user was told.
    virtual HRESULT InsertFromCommand(UINT command, LONG index) = 0;
    virtual HRESULT RemovePlugIn(LONG index) = 0;
    // The entry's own property pages in its view (the open one brought forward); S_FALSE for an
    // entry without pages, E_NOTIMPL where the chain's plug-ins cannot be shown yet.
    virtual HRESULT ShowProperties(LONG) { return E_NOTIMPL; }
    virtual HRESULT SetPlugInBypass(LONG index, BOOL bypass) = 0;
    virtual HRESULT ToggleChainBypass() = 0;
    // The index of the last insertion or drop, -1 before any.
    virtual LONG LastPlaced() const = 0;

    // Drags between bins of the chain's kind: S_OK when the drag ended in a drop, S_FALSE when
    // not, E_FAIL when the entry cannot be described.
    virtual HRESULT BeginDrag(LONG index, BOOL copy, const RECT* startScreen) = 0;
    virtual BOOL AcceptsDrop(COleDataObject* data) const = 0;
    // The drop at a destination index (-1: the end). TRUE when the chain changed.
    virtual BOOL Drop(COleDataObject* data, DROPEFFECT effect, LONG destination) = 0;
};

// What every effects bin of the program does with its chain, whatever draws it (a console
// strip's rows, a track-view strip's list): the chain of one graph node (a bus or a track's
// bus) found afresh at each use, its entries as the user sees them (the built-in EQ left out),
// inserting from the plug-in menus, removing, bypassing one entry or the whole chain, and
// dragging entries between bins: a plain drop moves, a Ctrl drop copies (a new instance with the
// source's saved state).
//
// Edits act on the chain at once and are not entered in the undo history; each marks the
// document modified and tells the views (hint 0x18). A failure leaves the chain as it was and
// tells the user.
#pragma once

#include <functional>
#include <memory>

#include "app/views/strips/FxBinChain.h"
#include "app/views/strips/FxBinRecords.h"
#include "app/views/strips/PlugInMenus.h"
#include "platform/mfc/Ole.h"

class CEffectsBin;
class CFenwirthDoc;
class CMenu;
class CWnd;
struct IEditableFxChain;
struct EffectOwner;

inline constexpr UINT kFxCmdRemove = 33239, kFxCmdBypassAll = 56063, kFxCmdEnvelopes = 55808;
inline constexpr LONG kFxHintEffectsChanged = 0x18, kFxHintRouting = 0x09, kFxHintBusState = 0x07,
                      kFxHintPlugInsListed = 0x1C;

class CStripFxBinCore final : public IFxBinChain {
public:
    CStripFxBinCore(CFenwirthDoc* doc, LONG nodeId);
    // A bin owned by no graph node (a clip's): find gives it afresh at each use (null when it is
    // gone); edited runs after each change of its chain. Such a bin is never surround.
    CStripFxBinCore(CFenwirthDoc* doc, std::function<CEffectsBin*()> find, std::function<void()> edited);
    ~CStripFxBinCore() override;
    CStripFxBinCore(const CStripFxBinCore&) = delete;
    CStripFxBinCore& operator=(const CStripFxBinCore&) = delete;

    void SetNodeId(LONG id) { m_nodeId = id; }
    LONG GetNodeId() const { return m_nodeId; }
    CFenwirthDoc* GetDocument() const override { return m_doc; }
    // The node's effects bin, or null (no graph, no such node).
    CEffectsBin* Bin() const;

    // ---- The entries as shown ----
    LONG GetCount() const override;
    BOOL GetInfo(LONG index, PlugInInfo* info) const;
    // The plug-in object of an entry, one reference added; null for a stand-in or a bad index.
    IUnknown* GetPlugInObject(LONG index) const;
    // Where the chain files its plug-ins' automation groups; FALSE without a chain.
    BOOL GetAutomationOwner(GUID* containerId, LONG* containerNumber) const;
    // The entry's name; a placeholder's in parentheses.
    CString GetDisplayName(LONG index) const override;
    BOOL IsPlugInBypassed(LONG index) const override;
    BOOL IsChainBypassed() const override;
    // The node is a surround bus (its bin runs in surround).
    BOOL IsSurround() const;
    // The channels out of entry index, 0 when it cannot be told.
    DWORD GetOutputChannels(LONG index) const;

    // ---- Edits ----
    // The context menu's insert popups (audio effects; soft synths unless surround), enabled or
    // greyed; FALSE when there was nothing to offer.
    void AppendInsertMenus(CMenu* menu, BOOL enabled) override;
    // Whether a command is one of the insert menus' and inserts it at index (-1: the end).
    BOOL IsInsertCommand(UINT command) const override;
    HRESULT InsertFromCommand(UINT command, LONG index) override;
    // index -1: the end. S_OK, or the failure after the user was told.
    HRESULT InsertPlugIn(const PlugInInfo& info, LONG index);
    HRESULT RemovePlugIn(LONG index) override;
    HRESULT ShowProperties(LONG index) override;
    // Who the entry's plug-in belongs to, as its property view names and tells it.
    void DescribeOwner(IUnknown* object, EffectOwner* owner) const;
    HRESULT SetPlugInBypass(LONG index, BOOL bypass) override;
    HRESULT ToggleChainBypass() override;
    // Whether a plug-in of a class may be inserted in this bin (the five-main-channel limit of
    // surround; soft synths stay out of surround bins). warn: say why not.
    BOOL MayHold(const GUID& clsid, BOOL placeholder, BOOL warn) const;

    // ---- Drag and drop ----
    // Runs the drag of entry index from inside a rectangle of the screen (the drag begins when
    // the pointer leaves it); copy: only a copy is allowed, else only a move. S_OK when it ended
    // in a drop, S_FALSE when not, E_FAIL when the entry cannot be described.
    HRESULT BeginDrag(LONG index, BOOL copy, const RECT* startScreen) override;
    // The record a drag over this bin carries, when this bin may take it: ours (this process,
    // a live chain), of this bin's kind, and a plug-in the bin may hold.
    BOOL CanAccept(COleDataObject* data, PlugInDragData* record = nullptr) const;
    BOOL AcceptsDrop(COleDataObject* data) const override { return CanAccept(data); }
    // The drop at a destination index (-1: the end). TRUE when the chain changed.
    BOOL Drop(COleDataObject* data, DROPEFFECT effect, LONG destination) override;
    // The moves and copies a drop makes, between live chains; the outcome as it was.
    HRESULT MovePlugIn(CEffectsBin* source, LONG sourceIndex, LONG destination);
    HRESULT CopyPlugIn(CEffectsBin* source, LONG sourceIndex, const PlugInInfo& info, LONG destination);

    // The index of the last insertion or drop, -1 before any.
    LONG LastPlaced() const override { return m_lastPlaced; }

    static CLIPFORMAT PlugInFormat();
    static CLIPFORMAT ProcessFormat();

private:
    IEditableFxChain* Editable() const;
    // The index in the bin's own list of a shown index; -1 for none.
    LONG RawIndex(LONG shown) const;
    void Changed(LONG hint);

    CFenwirthDoc* m_doc;
    LONG m_nodeId;
    LONG m_lastPlaced = -1;
    std::function<CEffectsBin*()> m_find;
    std::function<void()> m_edited;
    std::unique_ptr<COleDataSource> m_source;
    // A clip's bin offers the clip list of audio plug-ins, under its own command ids.
    CPlugInManager& Audio() const { return PlugInManager(m_find ? PlugInKind::ClipAudio : PlugInKind::Audio); }
    static CPlugInManager& Synths() { return PlugInManager(PlugInKind::Synth); }
};

// A text of the resources, the fallback when it is missing or empty.
CString FxBinText(UINT id, const char16_t* fallback);
// The project's transport records: bins take no edits then.
BOOL FxBinRecording(CFenwirthDoc* doc);

// A plug-in of the bin whose state was loaded anew: its parameters' groups learn its values.
void FxBinPlugInChanged(CEffectsBin* bin, IUnknown* object);

// The shown index of an entry of a bin (the built-in EQ left out), -1 for none; and back.
LONG FxBinShownToRaw(CEffectsBin* bin, LONG shown);

// Waits, pumping the thread's messages, until the pointer leaves a rectangle of the screen with
// the left button held (TRUE: a drag begins) or the press ends otherwise (FALSE; the message that
// ended it is left for its window).
BOOL FxBinDragLeaves(HWND capture, const RECT& screen);

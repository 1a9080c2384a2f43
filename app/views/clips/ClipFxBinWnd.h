// A clip's effects bin, floating over the clips pane: a title row (a close box, the clip's name)
// by which it moves, then one row per plug-in of the clip's chain with its bypass box; or set in
// a dialog (the clip's properties), the rows alone. A right
// click offers Delete, Bypass Bin and the plug-in lists; Delete removes the focused plug-in;
// Ctrl with Up or Down carries the focused plug-in along, put in its new place when Ctrl is let
// go. An audio clip's bin holds audio plug-ins, a MIDI clip's its own chain of MIDI effects,
// which goes when its last effect does. The chain work is the shared bin cores'; edits are not
// entered in the undo history.
//
// The bin names its clip by the clip's identity and looks it up in the project at each use, so
// a clip that left the project leaves the bin with nothing to reach: the pane closes it then.
#pragma once

#include <memory>

#include "app/views/strips/MidiFxBinChain.h"
#include "app/views/strips/StripEffectsBin.h"
#include "platform/mfc/Ole.h"
#include "platform/mfc/Wnd.h"

class CClip;
class CFenwirthDoc;
class CMenu;
class CMidiFxChain;
class CStream;

class CClipFxBinWnd;
class CClipsView;

// The drop target the bin registers on its window: plug-ins dragged from other bins.
class CClipFxBinDropTarget : public COleDropTarget {
public:
    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    void OnDragLeave(CWnd* wnd) override;

    CClipFxBinWnd* m_bin = nullptr;
    BOOL m_accept = FALSE;
};

class CClipFxBinWnd : public CWnd {
public:
    static constexpr UINT kControlId = 2366;
    static constexpr int kRowHeight = 15, kDefaultWidth = 130;

    CClipFxBinWnd(CFenwirthDoc* doc, CStream* clip);
    ~CClipFxBinWnd() override;

    // The window at a point of the parent, sized to the chain.
    BOOL CreateFloating(CWnd* parent, POINT at);
    // The window in a rectangle of a dialog, without a title row; view: the clips pane whose clip
    // it shows (its badge follows the bin), or null.
    BOOL CreateEmbedded(CWnd* parent, const RECT& rc, CClipsView* view);
    const GUID& ClipId() const { return m_clipId; }
    // The clip's stream while it is in the project, else null.
    CStream* FindClip() const;
    CStripFxBinCore& Core() { return m_core; }
    // The chain the rows show: the audio core, or a MIDI clip's chain.
    IFxBinChain& Chain() { return m_midi ? static_cast<IFxBinChain&>(*m_midi) : m_core; }
    const IFxBinChain& Chain() const { return m_midi ? static_cast<const IFxBinChain&>(*m_midi) : m_core; }
    BOOL IsMidiClip() const { return m_midi ? TRUE : FALSE; }
    // The rows follow the chain; the height follows the rows.
    void Reload();
    // Heights: three rows at least, twelve at most.
    static int HeightFor(LONG count);

    // ---- Drops (client points) ----
    BOOL CanTake(COleDataObject* data) const { return Chain().AcceptsDrop(data); }
    // The row under a client point, -1 for none.
    int HitRowAt(POINT pt) const { return HitRow(pt); }
    BOOL Drop(POINT client, COleDataObject* data, DROPEFFECT effect);
    void SetDropMark(int row);  // -2: none; -1: after the last row

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    // On a row's name: the plug-in's properties; elsewhere a second press.
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    UINT OnGetDlgCode();

protected:
    DECLARE_MESSAGE_MAP()

private:
    CClip* ClipObject() const;  // no reference kept
    CEffectsBin* FindBin() const;
    // The MIDI clip's chain; create: made when the clip has none.
    CMidiFxChain* FindMidiChain(BOOL create) const;
    // After an edit of a MIDI clip's chain: an empty chain leaves the clip, and the play follows.
    void MidiChainEdited();
    // Whether the chain the rows show exists.
    BOOL HasChain() const;
    // The focused plug-in moved to the row it was carried to.
    void EndReorder();
    void TrackTakesChain();
    RECT RowRect(int index) const;
    RECT BoxRect(int index) const;
    RECT CloseBox() const;
    // The rows' top: under the title row of a floating bin.
    int RowsTop() const { return m_floating ? kRowHeight + 1 : 1; }
    CClipsView* OwnerView() const;
    int HitRow(POINT pt) const;
    void ShowContextMenu(POINT client);
    // The modal move by the title row; Escape or a lost capture puts the bin back.
    void RunMove(POINT start);

    CFenwirthDoc* m_doc;
    GUID m_clipId{};
    CStripFxBinCore m_core;
    std::unique_ptr<CMidiFxBinChain> m_midi;  // a MIDI clip's, else null
    std::unique_ptr<CMenu> m_menu;
    UINT m_menuLists = 0;
    CClipFxBinDropTarget m_dropTarget;
    int m_dropRow = -2;
    int m_focus = -1;
    int m_reorderFrom = -1;  // the row a Ctrl reorder started at
    int m_count = 0;
    BOOL m_closing = FALSE;
    BOOL m_floating = TRUE;
    CClipsView* m_view = nullptr;  // an embedded bin's clips pane, not owned
    BOOL m_closePressed = FALSE;
};

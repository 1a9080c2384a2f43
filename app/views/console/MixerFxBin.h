// The effects bin of a console strip: the box in module row 5 that lists the plug-ins of the
// strip's chain, one windowless row each (its bypass box at the left), with two scroll buttons
// when there are more plug-ins than rows. It is no window: the strip draws its ground, lays it
// out and hands it clicks, keys and document hints. The chain work is the chain's: the shared
// audio bin core of a graph node, or a MIDI track's chain of MIDI effects.
#pragma once

#include <memory>
#include <vector>

#include "app/views/strips/StripEffectsBin.h"
#include "platform/mfc/Ole.h"
#include "ui/controls/NWFxControl.h"

class CDC;
class CFenwirthDoc;
class CMenu;
class CMixerBaseStrip;
class CMixerFxBin;
class CNWBitmapButton;
class CNWControl;
class CNWHorizGradientCtrl;

// The drop target the strip registers on its window for the bin.
class CMixerBinDropTarget : public COleDropTarget {
public:
    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    void OnDragLeave(CWnd* wnd) override;

    BOOL m_bAccept = FALSE;
    CMixerFxBin* m_pBin = nullptr;
};

class CMixerFxBin : public IFxBinControlSite {
public:
    static constexpr int kRowHeight = 15;
    // The rows' ground; the value bars stand under it.
    static constexpr int kGroundHeight = 63;
    static constexpr COLORREF kGround = 0x00403020, kBypassedGround = 0x00303030;

    // viewKind: 0 from track strips, 6 from bus strips. nodeId: the graph node of the chain.
    CMixerFxBin(CMixerBaseStrip* strip, int viewKind, CFenwirthDoc* doc, LONG nodeId);
    // Any other chain (a MIDI track's); its entries have no value bars nor channel marks.
    CMixerFxBin(CMixerBaseStrip* strip, int viewKind, std::unique_ptr<IFxBinChain> chain);
    ~CMixerFxBin() override;

    IFxBinChain& Chain() { return *m_chain; }
    // The audio bin core, null for a chain of another kind.
    CStripFxBinCore* AudioCore() { return m_audio; }

    // ---- What the strip calls ----
    void Draw(const RECT& rect, CDC* dc);
    // mode: module row 5's state (0 hidden, 1 shown, 2 shown with value bars).
    void Layout(int mode, const RECT& rect);
    void ReloadItems();
    void UpdateItemsEnabled();
    void UpdateItemChannels();
    // The rows' and value bars' colours from the screen colours.
    void ApplyColors();
    void DiscardMenu();
    BOOL OnControlClick(CNWControl* control);
    BOOL OnScrollButton(CNWControl* control);
    BOOL ContainsItem(CNWControl* control) const { return IndexOfItem(control) >= 0; }
    BOOL OnItemRightClick(CNWControl* control);
    // x, y in the strip's client coordinates; index -1 for the empty part of the bin.
    void ShowContextMenu(int x, int y, int index);
    // What a strip with a bin hands it: a control's command (a scroll button, a row), a control's
    // context menu (a row, a value bar), a right click in module row 5 outside its controls. TRUE
    // when the bin took it.
    BOOL TakeControlCommand(CNWControl* control) { return OnScrollButton(control) || ContainsItem(control); }
    // A value bar's menu is its strip's bound-control menu, which takes the bar's parameters.
    BOOL TakeControlContextMenu(CNWControl* control) { return OnItemRightClick(control); }
    BOOL TakeRowContextMenu(POINT client);
    BOOL ContainsPoint(POINT client) const;

    // ---- Drag and drop (the drop target's) ----
    BOOL OnDragEnter(POINT point, COleDataObject* data);
    BOOL OnDragOver(POINT point, COleDataObject* data);
    BOOL DoDrop(POINT point, COleDataObject* data, DROPEFFECT effect);
    void SetDropHighlight(BOOL on);

    // ---- The rest ----
    int SetSelection(int index);
    HRESULT SetFirstVisible(int index);
    void EnsureSelectionVisible();
    int IndexOfItem(CNWControl* control) const;
    int GetSelection() const { return m_nSel; }
    int GetFirstVisible() const { return m_nFirst; }
    int GetItemCount() const { return int(m_items.size()); }
    CNWFxControl* GetItem(int index) const;
    // The rows that fit.
    int VisibleRows() const;
    const RECT& GetRect() const { return m_rcBin; }
    int GetDropIndex() const { return m_nDropIndex; }
    BOOL IsDropHighlighted() const { return m_bDropHighlight; }
    CNWBitmapButton* GetScrollUp() const { return m_pScrollUp; }
    CNWBitmapButton* GetScrollDown() const { return m_pScrollDown; }

    // ---- Value bars (module row 5's third state): up to four, for the selected plug-in ----
    static constexpr int kParamBarHeight = 14;
    // S_FALSE without a selection or a plug-in with parameter faces; E_FAIL when the selected
    // plug-in or its record cannot be had; else the failure that ended it (the bars made stay).
    HRESULT RebuildParamBars();
    // The bars made again from the console's lists after they were replaced, and placed.
    void OnParamListsReplaced();
    // The bar's parameter items (command k + 1 for parameter k), the one it shows checked.
    void BuildParamMenu(CNWControl* control, CMenu* menu);
    HRESULT OnParamMenuCommand(CNWControl* control, UINT command);
    // E_INVALIDARG for a parameter the plug-in lacks; the bar keeps its place.
    HRESULT AssignParam(CNWControl* control, int parameter);
    int IndexOfParamBar(CNWControl* control) const;
    // A right click on a bar: its parameter menu shown and the choice taken. FALSE for another control.
    BOOL OnParamBarContextMenu(CNWControl* control);
    const std::vector<CNWHorizGradientCtrl*>& GetParamBars() const { return m_paramBars; }

    // ---- IFxBinControlSite ----
    void SelectControl(CNWFxControl* control) override;
    void OnBoxClicked(CNWFxControl* control) override;
    void OpenControl(CNWFxControl* control) override;
    void DeleteControl(CNWFxControl* control) override;
    int DragControl(CNWFxControl* control, UINT flags) override;

private:
    struct SelectedParams;
    HRESULT GetSelectedParams(SelectedParams* out) const;
    // The list the bars show: 0 .. n - 1 (n = min(count, 4)), or the stored one cut to n.
    HRESULT GetParamList(const SelectedParams& sel, std::vector<int32_t>* list) const;
    void StoreParamList(const SelectedParams& sel, const std::vector<int32_t>& list);
    HRESULT BindParamBar(CNWHorizGradientCtrl* bar, const SelectedParams& sel, DWORD parameter, BOOL twoState);
    void DiscardParamBars();
    void PruneParamLists();
    int DropIndexAt(POINT point);
    void RelayoutStrip();
    void InvalidateBin();

    CMixerBaseStrip* m_pStrip;
    int m_nViewKind;
    std::unique_ptr<IFxBinChain> m_chain;
    CStripFxBinCore* m_audio = nullptr;  // m_chain's, when it is the audio core
    std::vector<CNWFxControl*> m_items;
    std::vector<CNWHorizGradientCtrl*> m_paramBars;
    CNWBitmapButton* m_pScrollUp = nullptr;
    CNWBitmapButton* m_pScrollDown = nullptr;
    int m_nSel = -1;
    int m_nFirst = 0;
    int m_nDropIndex = -1;
    BOOL m_bDropHighlight = FALSE;
    int m_nMode = 1;
    RECT m_rcBin{0, 0, 0, 0};
    std::unique_ptr<CMenu> m_pMenu;
    UINT m_menuLists = 0;
};

// The effects bin inside a track-view strip, in its list layout: a title at the left ("FX"),
// then one line per effect of the strip's chain with its bypass box, the selected one framed.
// A right click opens the bin's menu (remove, bypass the whole bin, the plug-in lists); Delete
// removes the selected effect; a press on an effect that leaves it drags the effect to another
// bin (Ctrl from the press: a copy). The chain work is the shared bin core's.
#pragma once

#include <memory>

#include "app/views/strips/FxBinChain.h"
#include "app/views/strips/StripEffectsBin.h"
#include "platform/mfc/Ole.h"
#include "ui/controls/NWControl.h"

class CFenwirthDoc;
class CMenu;
class CTVFXChainControl;

// The drop target a strip registers on its window for its bin.
class CTVFxBinDropTarget : public COleDropTarget {
public:
    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    void OnDragLeave(CWnd* wnd) override;

    CTVFXChainControl* m_bin = nullptr;
    BOOL m_accept = FALSE;
};

class CTVFXChainControl : public CNWControl {
public:
    // Lines of the list: their height; the rows that show.
    static constexpr int kLineHeight = 15, kVisibleLines = 3;
    static constexpr COLORREF kRule = 0x00C08040;

    // The audio bin of a graph node.
    CTVFXChainControl(CNWControlSite* site, CFenwirthDoc* doc, LONG nodeId);
    CTVFXChainControl(CNWControlSite* site, std::unique_ptr<IFxBinChain> chain);
    ~CTVFXChainControl() override;

    IFxBinChain& Core() { return *m_chain; }
    int GetSelectedIndex() const { return m_selected; }
    int GetTopIndex() const { return m_top; }
    // The height the strip gives the bin.
    static int PreferredHeight() { return 2 + kLineHeight * kVisibleLines; }
    // The effect line under a point of the site window, -1 for none.
    int HitItem(POINT pt) const;
    RECT ItemRect(int index) const;
    RECT BoxRect(int index) const;
    int TitleWidth() const;

    // The chain changed (hint 24): the lines follow it.
    void Reload();
    void ShowContextMenu(POINT client);

    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    // A quick second click comes as a double click: it is one more press.
    // On a row: the plug-in's properties; on its box, a second flip.
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;

    // ---- Drops ----
    BOOL DragOver(POINT client, COleDataObject* data);
    BOOL Drop(POINT client, COleDataObject* data, DROPEFFECT effect);
    void SetDropMark(BOOL on);

    // A strip's key: Delete while the bin has the strip's focus removes the selected effect
    // rather than going on to the pane. TRUE when the bin took it.
    BOOL TakeDeleteKey(UINT message, WPARAM wParam);
    // The strip's answer to WM_GETDLGCODE: it keeps Delete while the bin has its focus.
    LRESULT KeptKeys(LPARAM message) const;

private:
    void Select(int index);
    void Redraw();

    std::unique_ptr<IFxBinChain> m_chain;
    int m_top = 0;
    int m_selected = -1;
    int m_count = 0;
    int m_pressBox = -1;  // the line whose box the press was in
    int m_dropLine = -2;  // -2: no mark; -1: after the last line
    std::unique_ptr<CMenu> m_menu;
    UINT m_menuLists = 0;
};

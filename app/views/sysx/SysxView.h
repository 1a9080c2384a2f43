// The system-exclusive librarian: the project's 8192 bank slots a line each, with the bank's
// name, size, whether it goes out when the project is loaded, and its output port. From here a
// bank is edited as text, loaded from a file, sent (one or all), renamed, routed, marked for
// sending at load and deleted. One per project, in an MDI child or a floating frame.
#pragma once

#include "app/FloatingFrame.h"
#include "app/views/markers/SmallListView.h"
#include "platform/mfc/Controls.h"
#include "ui/framework/views/ChildFrame.h"

class CSeq;
class CSysxBank;
class CSysxView;

// The list: 8192 owner-drawn lines holding no text; line n shows bank slot n.
class CListBoxSx : public CListBox {
public:
    static constexpr UINT kControlId = CSmallListView::kListId;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void DrawItem(LPDRAWITEMSTRUCT draw) override;
    void MeasureItem(LPMEASUREITEMSTRUCT measure) override;
    CSysxView* m_view = nullptr;
    BOOL m_publish = FALSE;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CSysxView : public CSmallListView {
    DECLARE_DYNCREATE(CSysxView)
public:
    static constexpr int kBanks = 8192;
    static constexpr UINT kCmdSend = 33264, kCmdSendAll = 33265, kCmdAutoSend = 33266, kCmdPort = 33267,
                          kCmdDelete = 33269, kCmdReceive = 33270, kCmdRename = 33271, kCmdEdit = 33272,
                          kCmdLoad = 33275;

    CSysxView();
    ~CSysxView() override;

    CBaseAppViewFactory* GetFactory() override;
    // The view's own keys (table 399) before the program's.
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    int GetViewCommandId() override { return 32885; }
    void RefreshContents() override { RefreshRows(-1); }
    void OnInitialUpdate() override;
    void OnUpdate(CView*, LPARAM, CObject*) override {}
    void OnDraw(CDC* pDC) override;

    CSeq* GetProject() const;
    CSysxBank* FindBank(int n) const;
    // The selected slot, -1 for none.
    int Selected() const;
    // "%3d", the name (or the empty slot's text), "%7u" of the size, the auto-send mark and the
    // port, tab-separated.
    CString FormatRow(int n) const;
    void PublishLines();

    // -1 fills the whole list again; else row n is drawn again and selected.
    void RefreshRows(int n);
    BOOL SendBank(int n);
    void SendAllBanks();
    BOOL EditBank(int n);
    void LoadBank(int n);
    void ReceiveBank(int n);
    void DeleteSelected() override;
    void EditSelected() override;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnSize(UINT type, int cx, int cy);
    void OnSend();
    void OnSendAll() { SendAllBanks(); }
    void OnAutoSend();
    void OnPort();
    void OnReceive();
    void OnRename();
    void OnEdit() { EditSelected(); }
    void OnLoad();
    void OnUpdateSend(CCmdUI* ui);
    void OnUpdateSendAll(CCmdUI* ui);
    void OnUpdateAutoSend(CCmdUI* ui);
    void OnUpdateHasBank(CCmdUI* ui);
    void OnUpdateDelete(CCmdUI* ui);
    void OnUpdateNotPlaying(CCmdUI* ui);

protected:
    DECLARE_MESSAGE_MAP()

private:
    void OnListSelectionChange() override {}
    CPlacementCache& Placements() override;
    void Modified();
    // An empty bank left behind by a command goes.
    void DropIfEmpty(int n);

    CListBoxSx m_list;
    HACCEL m_accel = nullptr;
};

class CSysxViewFactory : public CSmallListViewFactory {
public:
    static int GetViewKey() { return 32885; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetFloatingResourceId() override { return 417; }
    UINT GetResourceId() override { return 417; }
    UINT GetNameStringId() override { return 16862; }
    UINT GetAltResourceId() override { return 399; }
};

CSysxViewFactory& SysxViewFactory();

class CSysxViewMDIFrame : public CChildFrame {
    DECLARE_DYNCREATE(CSysxViewMDIFrame)
public:
    CSysxViewMDIFrame();
    void RehostView(const RECT* at, BOOL dock) override;
};

class CSysxViewFloatingFrame : public CFloatingFrame {
    DECLARE_DYNCREATE(CSysxViewFloatingFrame)
public:
    CSysxViewFloatingFrame();
};

// The console window: a one-row splitter of four columns (the module labels, then the track, bus
// and mains strip panes) in an MDI child or a floating frame. The frame logic (CMixerViewFrame)
// is a mix-in of both frame classes; it owns the console manager, fits the strips' height, keeps
// the console's layout with the window layouts and its settings in the project.
#pragma once

#include <string>

#include "app/FloatingFrame.h"
#include "app/views/console/MixerManager.h"
#include "platform/mfc/View.h"
#include "ui/framework/bars/SplitterWndEx.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CFenwirthDoc;
class CFrameWnd;
class CMixerBaseView;

// The module label column: a column in the pane colour beside the strips: in its right half each
// shown row's rule and name beside the row, in its left half, at its bottom, one button per module
// row (module 0 lowest) that cycles the row through its states; above them
// the meters switch with the meter-options drop-down on its right, and above those the width
// switch. The label column's commands click the buttons. A right click on the EQ plot row's
// button offers the plots' range.
class CMixerModuleLabelView : public CView {
    DECLARE_DYNCREATE(CMixerModuleLabelView)
public:
    static constexpr int kButtonHeight = 16, kInset = 2;
    // The ten module buttons and the two rows of switches above them, from 2 above the foot.
    static constexpr int kSwitchesHeight = 2 * kInset + 12 * kButtonHeight + 2;
    static constexpr UINT kCmdMeters = 34075, kCmdWidth = 34076, kCmdMeterMenu = 34077, kMeterOptionsMenu = 709;
    // The meter-options menu's item that clears the peaks of every strip of the project.
    static constexpr UINT kCmdResetAllMeters = 33901;
    // The command of a module row's button, and back (-1 for none).
    static UINT CommandOfModule(int module);
    static int ModuleOfCommand(UINT command);
    void OnInitialUpdate() override;
    void OnDraw(CDC* dc) override;
    void OnUpdate(CView*, LPARAM, CObject*) override { Invalidate(FALSE); }
    // The button of a module row in client coordinates.
    RECT ButtonRect(int module) const;
    // The left edge of the half beside the strips where the rows' names and rules are drawn; the
    // switches take the half left of it.
    int NamesLeft() const;
    // The column's width that shows every switch's and row's name whole, in the view's font.
    int WidthForNames();
    RECT MetersButtonRect() const;
    RECT MeterMenuButtonRect() const;
    RECT WidthButtonRect() const;
    // The row's next state, as its button does.
    void CycleModule(int module);
    // The meters switch: every meter record of the console (tracks, the tracks' second meters,
    // buses, mains) takes the switch's new state, on when none was on.
    void ClickMeters();
    BOOL MetersMarked() const;
    // The width switch: every strip narrow when the track strips are wide, else wide.
    void ClickWidth();
    BOOL WidthMarked() const;
    // The meter-options menu at the drop-down: each of the four record groups (the track strips'
    // meters, their second meters, the buses', the mains') marked from its pane's record; a
    // choice changes one field of that group's records.
    void ShowMeterMenu();
    void PrepareMeterMenu(CMenu* menu) const;
    void OnMeterMenuCommand(UINT id);
    // The same over any console frame's panes (the inspector's too): S_OK when a record changed,
    // S_FALSE for a command of none of the groups, and for the reset of all meters, which changes
    // no record and tells the project's views to clear every strip's peaks.
    static void PrepareMeterMenuOf(CMixerViewFrame* frame, CMenu* menu);
    static HRESULT ApplyMeterMenuCommand(CMixerViewFrame* frame, UINT id);
    void ShowEqRangeMenu();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    // The drawing fills the whole column: nothing to erase under it.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;

protected:
    CMixerViewFrame* Frame() const;
    // Group 0 the track strips, 1 their second meters, 2 the buses, 3 the mains: the pane's record.
    static BOOL GroupRecordOf(CMixerViewFrame* frame, int group, MixerMeterRecord* record);
    DECLARE_MESSAGE_MAP()

private:
    // Its labels and buttons as last drawn, put on its window as the strips put their cells.
    std::u16string m_publishedCells;
};

class CMixerSplitterWnd : public CSplitterWndEx {
public:
    CMixerSplitterWnd(CMixerManager* manager, IRecalcLayoutHook* hook);
    // The bar between the labels and the track strips takes no drag.
    int HitTest(CPoint pt) const override;
    // The label column has no bar; a strip column's bar shows while its strips overflow it.
    void ShowScrollBars(BOOL show) override;
    // Where a column's bar is hidden its band shows how much of the column the strips fill.
    void OnPaint();

protected:
    DECLARE_MESSAGE_MAP()

private:
    CMixerManager* m_manager;
};

class CMixerViewFrame : public CAppView, public CSplitterWndEx::IRecalcLayoutHook {
public:
    enum : int { kColumnLabels = 0, kColumnTracks = 1, kColumnBuses = 2, kColumnMains = 3 };
    static const GUID kViewType;

    explicit CMixerViewFrame(CFrameWnd* owner);
    ~CMixerViewFrame() override;
    CMixerViewFrame(const CMixerViewFrame&) = delete;
    CMixerViewFrame& operator=(const CMixerViewFrame&) = delete;

    CMixerManager& GetManager() { return m_manager; }
    CFenwirthDoc* GetDocument() const { return m_doc; }
    CFrameWnd* GetFrame() const { return m_owner; }
    // 0 the track pane, 1 the bus pane, 2 the mains pane; null when absent.
    virtual CMixerBaseView* GetPane(int index) const;
    virtual CMixerModuleLabelView* GetLabelView() const;
    virtual BOOL IsInspectorFrame() const { return FALSE; }
    virtual BOOL AreStripsLive() const { return TRUE; }
    // The panes' client area, in the coordinates of the strips inside them; at least as tall as
    // the module rows and the name band.
    virtual void GetStripAreaRect(RECT* out) const;
    // The window height that holds the module rows and the scroll bar band.
    int GetPreferredHeight() const;
    // The window's height fitted to the module rows (not with Shift held or a maximized child).
    virtual void FitToContents() {}
    // The track and mains columns as wide as their strips where the console has the room, the
    // tracks served first; the bus column takes the rest: every strip in view.
    void FitColumnsToStrips();
    static constexpr int kBusInsertRoom = 48;
    // A width the console was not fitted to is the user's: it stays.
    void NoteFrameSized();
    // Strips added, removed or widened: the columns and the window follow while the user has not
    // sized the window (a saved placement counts as the user's).
    void FollowStripWidths();
    void RefreshStripPanes();
    // Row 2's height follows whether the graph has a surround node: on a change the window is
    // fitted to the new rows and the panes laid out again. TRUE when it changed.
    BOOL FollowSurroundNode();
    // Which keys still stand for a track, bus or hardware output of the project.
    static BOOL KeyStillExists(void* frame, int key);
    // The manager's settings into the project's bag.
    HRESULT StoreInProject();

    // ---- application view ----
    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 0; }
    void GetViewTitle(CString& title) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;
    void OnBeforeDocumentSave() override { StoreInProject(); }
    void OnRecalcLayout(CSplitterWndEx*) override {}

    BOOL CreatePanes(CCreateContext* context);
    BOOL TranslateKeys(MSG* msg);
    // The label column's commands reach it whichever pane is active (keys bound to them are
    // sent to the frame).
    BOOL RouteLabelCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info);

protected:
    // The height of the band the splitter keeps for its horizontal scroll bars, 0 before it has one.
    int ScrollBandHeight() const;

    CFrameWnd* m_owner;
    CMixerManager m_manager;
    CMixerSplitterWnd m_splitter;
    CFenwirthDoc* m_doc = nullptr;
    BOOL m_panesCreated = FALSE;
    // The window follows its strips' width until the user or a saved placement sizes it.
    BOOL m_userSized = FALSE;
    BOOL m_fitting = FALSE;
    int m_fittedWidth = 0;
    // The height is fitted to the rows once when the console first lays out its strips.
    BOOL m_heightFitted = FALSE;
    // The track and mains columns as last fitted: a bar the user dragged leaves them otherwise.
    int m_fittedColumns[2] = {-1, -1};
    HACCEL m_accel = nullptr;
};

class CMixerViewMDIFrame : public CChildFrame, public CMixerViewFrame {
    DECLARE_DYNCREATE(CMixerViewMDIFrame)
public:
    CMixerViewMDIFrame();
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
    void OnUpdateFrameTitle(BOOL addToTitle) override;
    void RehostView(const RECT* at, BOOL dock) override;
    void FitToContents() override;
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);

protected:
    DECLARE_MESSAGE_MAP()

protected:
};

class CMixerViewFloatingFrame : public CFloatingFrame, public CMixerViewFrame {
    DECLARE_DYNCREATE(CMixerViewFloatingFrame)
public:
    CMixerViewFloatingFrame();
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
    void OnUpdateFrameTitle(BOOL addToTitle) override;
    void FitToContents() override;
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);

protected:
    DECLARE_MESSAGE_MAP()

protected:
};

class CMixerViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 32809; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 420; }
    UINT GetNameStringId() override { return 18170; }
    UINT GetAltResourceId() override { return 508; }
    BOOL IsSingleInstance() override { return TRUE; }
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;
};

CMixerViewFactory& MixerViewFactory();

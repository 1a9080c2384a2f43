// The panel view: one control panel of a project, its widgets in a scrolled panel window. It opens
// with a strip per track chosen in the project (View > Panel, any number of them), travels in the
// project's layout as the panel's block, and floats or docks with its widgets, modes and tracks.
#pragma once

#include <memory>

#include "app/FloatingFrame.h"
#include "panels/PanelRecording.h"
#include "platform/mfc/String.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CChkBit;
class CFenwirthDoc;
class COurToolTipCtrl;
class CPanel;
class CPanelWindow;
class CTrack;
class CWidget;
struct PanelEvent;

class CPanelView : public CView, public CAppView {
    DECLARE_DYNCREATE(CPanelView)
public:
    CPanelView();
    ~CPanelView() override;

    void OnDraw(CDC* pDC) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    // A new panel's frame fits its content and the toolbar.
    void OnInitialUpdate() override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32877; }
    // The project's name, " - ", and the panel's name (the default panel's name for one built
    // from tracks).
    void GetViewTitle(CString& title) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;

    CFenwirthDoc* GetProjectDocument() const;
    CPanel* GetPanel() const { return m_panel.get(); }
    CPanelWindow* GetPanelWindow() const { return m_window.get(); }
    // The height of the strip above the panel window.
    static int StripHeight();

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd* old);
    BOOL OnEraseBkgnd(CDC* pDC);

    // The toolbar's commands: a snapshot of every widget's value at the now time as one undo
    // step; record mode (gestures made while the transport plays are recorded); update mode.
    static constexpr UINT kCmdSnapshot = 33031, kCmdRecordMode = 33032, kCmdUpdateMode = 33033;
    static constexpr UINT kSnapshotButton = 33623, kRecordButton = 33624, kUpdateButton = 33625;
    // The panel saved as a panel file of the panels folder, under a name the user gives.
    static constexpr UINT kCmdSavePanelAs = 33034, kSaveAsButton = 33626;
    void OnSavePanelAs();
    void OnUpdateSavePanelAs(CCmdUI* ui);
    // The panel as a file of the folder under the name (checked as panel names are), asking before
    // it replaces a file; FALSE, the user told why, when not saved.
    BOOL SavePanelAs(const CString& folder, CString name);
    void OnSnapshot();
    void OnUpdateSnapshot(CCmdUI* ui);
    void OnRecordMode();
    void OnUpdateMode();
    void OnUpdateRecordModeUI(CCmdUI* ui);
    void OnUpdateUpdateModeUI(CCmdUI* ui);
    BOOL GetRecordMode() const { return m_recordMode; }
    BOOL GetUpdateMode() const { return m_updateMode; }
    // Every open panel's takes go into its project, one undo step a panel: the transport stopped.
    static void CommitAllRecordings();
    // Update mode: the widgets take the newest event of their tracks that their actions match,
    // from the last chase's time to ticks (from the start when ticks is earlier, or on reset).
    void ChaseTo(DWORD ticks, BOOL reset);
    // An event from the MIDI input (update mode on): every action matching it takes its values,
    // and a panel so changed marks its project modified.
    void OnPanelInput(const PanelEvent& event);

protected:
    DECLARE_MESSAGE_MAP()

private:
    void BindPanelToProject();
    CTrack* TrackAt(int index) const;
    void RefreshTitle();
    BOOL CreateToolbar();
    void SaveMode(BOOL record);
    void LoadModes();
    void ShowModes();
    void RecordTakes(PanelRecordTakes& takes);
    DWORD NowTicks() const;

    std::unique_ptr<CPanel> m_panel;
    std::unique_ptr<CPanelWindow> m_window;
    BOOL m_recordMode = TRUE, m_updateMode = TRUE;
    std::unique_ptr<CChkBit> m_buttons[4];
    std::unique_ptr<COurToolTipCtrl> m_tips;
};

class CPanelViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 32877; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetNameStringId() override;
    BOOL IsSingleInstance() override { return FALSE; }
    BOOL SupportsHostKind(int) override { return TRUE; }
};

CPanelViewFactory& PanelViewFactory();

class CPanelViewMDIFrame : public CChildFrame {
    DECLARE_DYNCREATE(CPanelViewMDIFrame)
public:
    CPanelViewMDIFrame();
    void RehostView(const RECT* at, BOOL dock) override;
};

class CPanelViewFloatingFrame : public CFloatingFrame {
    DECLARE_DYNCREATE(CPanelViewFloatingFrame)
public:
    CPanelViewFloatingFrame();
};

// The media browser: a folder tree beside a list of the folder's subfolders and media files,
// with a one-pane status bar, in an MDI child or a floating frame (which docks into the track
// window). Selected files preview through 16 slots; wave files play through the wave output
// and MIDI files through the sequencer device, each slot's file kept open between previews.
// Opening a browser changes nothing in the project. User-interface thread only.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/FloatingFrame.h"
#include "app/views/browser/ExplorerState.h"
#include "app/views/browser/PreviewSlots.h"
#include "platform/mfc/SplitterWnd.h"
#include "platform/mfc/StatusBar.h"
#include "platform/mfc/String.h"
#include "platform/mfc/View.h"
#include "ui/framework/shell/ShellBrowser.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CFenwirthDoc;
class CExplorerViewHost;

// The folder pane: a caption over the shell tree.
class CFolderTreeView : public CView {
    DECLARE_DYNCREATE(CFolderTreeView)
public:
    static constexpr int kCaptionHeight = 19;
    CFolderTreeView();
    ~CFolderTreeView() override;
    COurShellTree* GetTree() { return m_tree.get(); }
    void OnInitialUpdate() override;
    void OnDraw(CDC* pDC) override;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);

protected:
    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<COurShellTree> m_tree;
};

// Plays the slots' files: an MCI device of its own per slot.
class CMciPreviewPlayer final : public IPreviewPlayer {
public:
    void SetNotifyWindow(HWND window) { m_notify = window; }
    BOOL Load(int slot, const std::u16string& path) override;
    void Switch(int slot, BOOL on) override;
    void Unload(int slot) override;
    // Every play asked for a notice, which comes at its end or on its stop: the plays whose
    // notice has not come yet.
    void NoticeCame() { m_outstanding = std::max(0, m_outstanding - 1); }
    int Outstanding() const { return m_outstanding; }

private:
    HWND m_notify = nullptr;
    std::array<BOOL, CPreviewSlots::kCount> m_open{};
    int m_outstanding = 0;
};

class CExplorerView : public CView, public CAppView, public IShellListOwner {
    DECLARE_DYNCREATE(CExplorerView)
public:
    static constexpr UINT kPreviewCommand = 33538, kStopPreviewCommand = 33539, kAutoPreviewCommand = 33542,
                          kTogglePreviewCommand = 33812;
    CExplorerView();
    ~CExplorerView() override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 33432; }
    void GetViewTitle(CString& title) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;
    void OnInitialUpdate() override;
    void OnDraw(CDC*) override {}

    CFenwirthDoc* GetProjectDocument() const;
    COurShellList* GetList() { return m_list.get(); }
    CExplorerViewHost* GetBrowser() const;

    // The selection's previewable files switched on and played; whether anything plays.
    BOOL PreviewSelected();
    BOOL StopPreview();
    BOOL IsPreviewing() const { return m_previewing; }
    const CPreviewSlots& Slots() const { return m_slots; }

    // IShellListOwner
    void OnChosenFilesChanged(const std::vector<std::u16string>& files) override;
    void InsertAudioFile(const std::u16string& path, BOOL invertTimestampOption) override;
    void InsertMidiFile(const std::u16string& path) override;
    CWnd* GetViewWindow() override { return this; }

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    std::vector<std::u16string> SelectedFiles() const;

    std::unique_ptr<COurShellList> m_list;
    CMciPreviewPlayer m_player;
    CPreviewSlots m_slots{m_player};
    BOOL m_previewing = FALSE;
};

// What both browser frames share: the splitter of the two panes, the status bar, the browser's
// commands and its saved state.
class CExplorerViewHost {
public:
    CFolderTreeView* GetFolderPane() const;
    CExplorerView* GetFileView() const;
    std::u16string CurrentFolder() const;
    BOOL IsFolderPaneHidden() const { return m_folderHidden; }
    BOOL IsAutoPreview() const { return m_autoPreview; }
    void SetAutoPreview(BOOL on) { m_autoPreview = on; }
    int GetListMode() const { return m_listMode; }
    CStatusBar& GetStatusBar() { return m_status; }
    void ShowFolderPane(BOOL show);
    void SetListMode(int mode);
    ExplorerRecord MakeRecord(CBaseAppView* view) const;
    void ApplyRecord(CBaseAppView* view, const ExplorerRecord& record, int mode);
    virtual CFrameWnd* HostFrame() = 0;

protected:
    virtual ~CExplorerViewHost() = default;
    BOOL CreatePanes(CCreateContext* context);
    BOOL HostCommand(UINT id, int code, void* extra);
    void LayoutStatus();
    // The browser's own keys, wherever in its frame the focus is.
    BOOL TranslateKeys(MSG* msg);
    void UpdateTitle(BOOL addToTitle);

private:
    HACCEL m_accel = nullptr;
    CSplitterWnd m_splitter;
    CStatusBar m_status;
    BOOL m_panes = FALSE;
    BOOL m_folderHidden = FALSE;
    BOOL m_autoPreview = FALSE;
    int m_listMode = 1;
    int m_folderWidth = 200;
};

#define EXPLORER_HOST_FRAME_DECLS()                                                   \
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;       \
    CFrameWnd* HostFrame() override { return this; }                                  \
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override; \
    void OnSize(UINT type, int cx, int cy);                                           \
    BOOL PreTranslateMessage(MSG* msg) override;                                      \
    void OnUpdateFrameTitle(BOOL addToTitle) override;

class CExplorerViewMDIFrame : public CChildFrame, public CExplorerViewHost {
    DECLARE_DYNCREATE(CExplorerViewMDIFrame)
public:
    CExplorerViewMDIFrame();
    EXPLORER_HOST_FRAME_DECLS()
    void RehostView(const RECT* at, BOOL dock) override;

protected:
    DECLARE_MESSAGE_MAP()
};

class CExplorerViewFloatingFrame : public CFloatingFrame, public CExplorerViewHost {
    DECLARE_DYNCREATE(CExplorerViewFloatingFrame)
public:
    CExplorerViewFloatingFrame();
    EXPLORER_HOST_FRAME_DECLS()

protected:
    DECLARE_MESSAGE_MAP()
};

class CExplorerViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 33432; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    // The frame's resources (menu and icon), and the toolbar's, keys' and help's.
    UINT GetResourceId() override { return 771; }
    UINT GetFloatingResourceId() override { return 771; }
    UINT GetAltResourceId() override { return 130; }
    UINT GetNameStringId() override { return 17376; }
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;
    BOOL IsSingleInstance() override { return FALSE; }
};

CExplorerViewFactory& ExplorerViewFactory();

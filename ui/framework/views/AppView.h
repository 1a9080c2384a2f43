// The mix-in every application view carries beside its window base: its view-type key, its host
// frame, its factory, and the state hooks window layouts and per-type defaults use. Live views are
// kept in process-wide lists in construction order (managed windows) and by address (views).
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/com/Guid.h"

class CBaseAppFrame;
class CBaseAppViewFactory;
class CDocument;
class CFile;

// The document's name as every frame of its views begins its title: "*" follows it while the
// document has changes not saved. Empty without a document.
CString DocumentFrameTitle(CDocument* doc);

class CManagedWindow {
public:
    CManagedWindow();
    virtual ~CManagedWindow();
    CManagedWindow(const CManagedWindow&) = delete;
    CManagedWindow& operator=(const CManagedWindow&) = delete;

    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    virtual void SetFocusIfTarget(CManagedWindow* target, BOOL flag) = 0;
};

struct CManagedWindowList {
    int cascade = 0;
    std::vector<CManagedWindow*> windows;
};
extern CManagedWindowList g_managedWindows;

class CBaseAppView : public CManagedWindow {
public:
    explicit CBaseAppView(int key);
    ~CBaseAppView() override;

    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}
    void Reserved4() override {}
    void SetFocusIfTarget(CManagedWindow*, BOOL) override {}

    virtual CBaseAppViewFactory* GetFactory() = 0;
    virtual void SetHostFrame(CBaseAppFrame* frame) { m_hostFrame = frame; }
    virtual BOOL CanCloseForLayout() { return TRUE; }
    virtual int GetViewCommandId() = 0;
    virtual void GetViewTitle(CString& title) = 0;
    virtual BOOL WantsKeyboardInput() { return FALSE; }
    // mode: 0 a project's layout, 1 a layout file (and the saved default), 2 the default read back.
    virtual BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode);
    virtual BOOL SaveState(CFile* file, int mode);
    virtual BOOL ShouldSaveInstance() { return TRUE; }
    virtual void OnBeforeDocumentSave() {}

    CBaseAppFrame* GetHostFrame() const { return m_hostFrame; }
    int GetViewKey() const { return m_key; }

private:
    CBaseAppFrame* m_hostFrame = nullptr;
    const int m_key;
};

// Sorted by address.
extern std::vector<CBaseAppView*> g_appViews;

class CAppView : public CBaseAppView {
public:
    using CBaseAppView::CBaseAppView;
    virtual void RefreshContents() {}
    virtual BOOL SupportsEditContext(int) { return FALSE; }
    virtual BOOL IsFocusedTarget(BOOL) { return FALSE; }
};

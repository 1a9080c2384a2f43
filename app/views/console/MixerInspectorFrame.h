// The track window's inspector: a panel at the window's left holding the inspector pane and,
// below it, four flat buttons that cycle module rows of its strip. It is a console frame of one
// pane with its own console manager; the track window shows and hides it and keeps its settings
// in its own state, never in window layouts.
#pragma once

#include "app/views/console/MixerViewFrame.h"
#include "platform/mfc/FrameWnd.h"

class CMixerInspectorView;

class CMixerViewInspectorFrame : public CFrameWnd, public CMixerViewFrame {
public:
    // The track window's command that shows and hides the inspector.
    static constexpr UINT kCmdInspector = 33863;
    static constexpr UINT kCmdPictureRow = 34108;
    static constexpr int kButtonWidth = 18, kButtonHeight = 16;
    struct Button {
        UINT command;
        int module;
        const char16_t* label;
    };
    // In their laid-out order.
    static const Button kButtons[4];

    CMixerViewInspectorFrame();
    // Made hidden as a child of the track window with its creation context.
    BOOL CreateIn(CFrameWnd* parent, CCreateContext* context);

    CMixerInspectorView* GetInspectorView() const { return m_view; }
    BOOL IsShown() const { return m_shown; }
    // Showing it after it was hidden shows the current target's strip made anew.
    void SetShown(BOOL show);
    // The width the track window gives it: its strip's, at least its buttons'.
    int GetLayoutWidth() const;
    // Inside the track window's state; modes 0 and 2 read, others write: kSaveAsTemplate without
    // the lock and the target (the user's default), any other all of it.
    static constexpr int kSaveWhole = 1, kSaveAsTemplate = 3;
    BOOL PersistViewSettings(CFile* file, int mode);
    // The buttons in client coordinates, in their order.
    RECT ButtonRect(int index) const;
    int ButtonRows() const;
    // The command's module row stepped on; the sends' button takes the EQ row along.
    BOOL RunCommand(UINT id);

    // ---- console frame ----
    CMixerBaseView* GetPane(int index) const override;
    CMixerModuleLabelView* GetLabelView() const override { return nullptr; }
    BOOL IsInspectorFrame() const override { return TRUE; }
    // A hidden inspector holds no strip: a strip's controls join the project's automation groups,
    // which the project saves.
    BOOL AreStripsLive() const override { return m_shown; }
    void GetStripAreaRect(RECT* out) const override;
    void FitToContents() override {}
    BOOL SaveState(CFile* file, int mode) override;
    BOOL ShouldSaveInstance() override { return FALSE; }
    BOOL CanCloseForLayout() override { return FALSE; }
    // The console's settings in the project are the console's, not the inspector's.
    void OnBeforeDocumentSave() override {}

    // ---- window ----
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    void RecalcLayout(BOOL notify = TRUE) override;
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    BOOL WideStrip() const;
    CMixerInspectorView* m_view = nullptr;
    CFrameWnd* m_parent = nullptr;
    BOOL m_shown = FALSE;
};

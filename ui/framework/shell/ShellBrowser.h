// The media browser's two panes: a tree of folders (no files, no network) and a list of the
// selected folder's subfolders and media files, with a one-line summary of the selected file in
// the browser's status bar, a drag of the chosen media files and a double click that opens a
// folder or inserts a file into the project.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/mfc/CommonControls.h"
#include "platform/mfc/String.h"
#include "ui/framework/shell/MediaFileSummary.h"
#include "platform/user/ShellNamespace.h"
#include "ui/framework/shell/ShellFolders.h"

class CFrameWnd;
class CStatusBar;
class COurShellList;

// The media browser view that hosts the list (it is above this library).
struct IShellListOwner {
    virtual void OnChosenFilesChanged(const std::vector<std::u16string>& files) = 0;
    // A double-clicked file goes into the project at the Now time; the flag inverts the
    // broadcast-wave time-stamp placement option (Shift held).
    virtual void InsertAudioFile(const std::u16string& path, BOOL invertTimestampOption) = 0;
    virtual void InsertMidiFile(const std::u16string& path) = 0;
    // The window updated before a press that may start a drag.
    virtual CWnd* GetViewWindow() = 0;

protected:
    ~IShellListOwner() = default;
};

class COurShellTree : public CWnd {
public:
    static constexpr UINT kStopPreviewCommand = 0x8303;

    // The folders' places are the shell desktop's, whose folders the tree shows.
    explicit COurShellTree(const CShellFolders& folders);
    ~COurShellTree() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void AssociateList(COurShellList* list) { m_list = list; }
    void SetOwnerFrame(CFrameWnd* frame) { m_ownerFrame = frame; }

    // Rebuilds the tree from the desktop; while the flag holds, selection changes do nothing
    // beyond selecting, until a tunnel or a subfolder opening.
    void Refresh(BOOL ignoreSelection);
    // Inserts a shell folder's subfolders under a tree item, in the folder's order; absolute is
    // the folder's own id list (null for the desktop, whose places go under TVI_ROOT).
    void FillTreeView(IShellFolder* folder, LPCITEMIDLIST absolute, HTREEITEM parent);
    // Selects the folder of a path, expanding the way down from the desktop place that holds it
    // most closely; a missing folder is reported.
    void TunnelTree(const std::u16string& path);
    void GoUp();
    void OpenSubfolder(const std::u16string& name);

    HTREEITEM GetSelectedItem() const;
    // The folder of the last handled selection: the browser's current folder. The process's own
    // current folder is never changed.
    const std::u16string& GetSelectedFolder() const { return m_selectedFolder; }
    std::u16string GetItemPath(HTREEITEM item) const;
    HTREEITEM FindChild(HTREEITEM parent, const std::u16string& name) const;
    void Expand(HTREEITEM item);

protected:
    LRESULT OnGetDlgCodeFor(WPARAM key, LPARAM message);
    void OnRightClick(NMHDR* header, LRESULT* result);
    void OnSelChanged(NMHDR* header, LRESULT* result);
    void OnItemExpanding(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    // An item's data: the folder that holds it (one reference), its id list there and its
    // absolute id list, both from the shell allocator.
    struct TreeRecord {
        IShellFolder* folder = nullptr;
        LPITEMIDLIST relative = nullptr;
        LPITEMIDLIST absolute = nullptr;
        TreeRecord() = default;
        TreeRecord(const TreeRecord&) = delete;
        TreeRecord& operator=(const TreeRecord&) = delete;
        ~TreeRecord();
    };
    void SetRedraw(BOOL redraw);
    const TreeRecord* RecordOf(HTREEITEM item) const;
    // The child of parent (TVI_ROOT: the root level) whose item equals the first item of ids.
    HTREEITEM FindChildByItem(HTREEITEM parent, LPCITEMIDLIST ids) const;
    void ClearRecords();

    const CShellFolders& m_folders;
    COurShellList* m_list = nullptr;
    CFrameWnd* m_ownerFrame = nullptr;
    BOOL m_ignoreSelection = FALSE;
    std::u16string m_selectedFolder;
    std::deque<TreeRecord> m_records;  // item data: an index into these
};

class COurShellList : public CListCtrl {
public:
    static constexpr UINT_PTR kSelectionTimer = 1;
    static constexpr UINT kSelectionDelay = 50;
    static constexpr UINT kFirstColumnTitle = 27725;

    explicit COurShellList(const IAudioVideoExtensions& media);
    ~COurShellList() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void AssociateTree(COurShellTree* tree) { m_tree = tree; }
    void SetStatusBar(CStatusBar* bar) { m_statusBar = bar; }
    void SetOwnerView(IShellListOwner* owner) { m_owner = owner; }

    void SetupColumns();
    BOOL SortList(int column, BOOL ascending);
    // Lists the folder's subfolders and (with the filter on, media) files; FALSE when the folder
    // cannot be read, which leaves the list empty.
    BOOL FillListView(const std::u16string& folder);

    BOOL GetItemPath(int item, std::u16string& path, BOOL* folder = nullptr) const;
    int GetNextSelectedPath(int start, std::u16string& path) const;
    int HitTestItem(POINT point) const;
    // The selected media files in selection order; the sum of their lengths plus one per path.
    int CollectChosenFiles(std::vector<std::u16string>& files) const;
    void RefreshChosenFiles();
    void AddChosenFile(const std::u16string& path);
    void RemoveChosenFile(const std::u16string& path);
    void UpdateSelectionInfo();
    void ShowFileInfo(const std::u16string& path);
    void OpenItem(int item);
    BOOL IsSorting() const { return m_sorting; }
    const std::vector<std::u16string>& GetChosenFiles() const { return m_chosen; }

    BOOL m_filter = TRUE;

protected:
    LRESULT OnGetDlgCodeFor(WPARAM key, LPARAM message);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    void OnIgnoredNotify(NMHDR* header, LRESULT* result);
    void OnItemChanged(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    struct Record {
        ShellItem item;
        std::u16string type;  // the Type column's text, also what that column sorts by
    };
    const Record* RecordOf(int item) const;
    std::vector<std::u16string> SelectedPaths() const;
    void SetStatusText(LPCWSTR text);
    void StartDrag();
    void ReleaseOwnCapture();

    const IAudioVideoExtensions& m_media;
    COurShellTree* m_tree = nullptr;
    CStatusBar* m_statusBar = nullptr;
    IShellListOwner* m_owner = nullptr;
    std::vector<std::u16string> m_chosen;
    POINT m_dragStart{0, 0};
    BOOL m_updatePending = FALSE;
    BOOL m_sorting = FALSE;
    std::vector<Record> m_records;  // item data: an index into these
};

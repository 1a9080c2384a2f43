// A folder on disk as a cascading pop-up: sub-folders holding matching files become sub-menus and
// matching files items, each with a command id that maps back to the file's path. The folder is
// read on a worker thread, so opening a menu never waits for the disk; the worker hands over the
// finished node tree and the menu is built from it on the user-interface thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/mfc/Array.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/String.h"
#include "platform/win/Errors.h"
#include "ui/framework/shell/ShellTreeNode.h"

// A worker that runs Refresh once for each Signal until it is stopped. What Refresh touches must
// be owned by the shared state, not by the object: a worker that does not end within Stop's waits
// is set loose and may still be running after the object is gone.
class CRefreshThread {
public:
    CRefreshThread();
    virtual ~CRefreshThread();
    CRefreshThread(const CRefreshThread&) = delete;
    CRefreshThread& operator=(const CRefreshThread&) = delete;

    struct Shared;
    void Start(std::shared_ptr<Shared> shared);
    void Stop();
    void Signal();
    BOOL IsStopping() const;
    BOOL IsBusy() const;

private:
    std::shared_ptr<Shared> m_shared;
};

// Visits the folder's node tree, which the worker enumerated and handed over whole: the user-interface
// thread builds the menu from it and owns it from then on.
class CDirectoryMenu : public CTreeVisitor {
public:
    CDirectoryMenu(const CString& folder, const CStringArray& extensions, int depth);
    ~CDirectoryMenu() override;
    CDirectoryMenu(const CDirectoryMenu&) = delete;
    CDirectoryMenu& operator=(const CDirectoryMenu&) = delete;

    void RequestRefresh();
    BOOL IsRefreshing() const;
    // E_FAIL before the folder was read (or when it could not be), E_UNEXPECTED when the parent
    // has no item with the text or no pop-up can be made.
    HRESULT AttachToMenu(CMenu* parent, const CString& itemText, UINT firstId, BOOL resetMaps);
    // Empty for an id not handed out by the newest build.
    void GetPathForId(CString& path, UINT commandId) const;
    const CString& GetFolder() const { return m_folder; }

    // Builds the pop-up being attached from the node's children.
    BOOL Visit(ITreeNode* node) override;

    // A folder read to depth levels with its files: the root and the folder's node (a child of the
    // root that is not among its children). Null when the folder gives no node, cannot be read or
    // stop was asked.
    struct Tree;
    static std::shared_ptr<Tree> ReadFolder(const std::u16string& folder, int depth, const CRefreshThread::Shared* stop);

private:
    struct State;
    void BuildMenu(ITreeNode* node, HMENU menu);
    // Whether a folder node holds a file with the extension within the levels left.
    static bool HoldsExtension(ITreeNode* folder, const std::u16string& extension, int levels);
    // The snapshot the maps belong to is still the newest.
    bool MapsCurrent() const;

    CString m_folder;
    std::shared_ptr<State> m_state;
    CRefreshThread m_worker;
    int m_depth = 0;
    int m_nesting = 0;
    HMENU m_building = nullptr;
    UINT m_nextId = 0;
    unsigned long long m_mapsGeneration = 0;
    std::map<UINT, CString> m_paths, m_names;
};

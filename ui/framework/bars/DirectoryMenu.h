// A folder on disk as a cascading pop-up: sub-folders holding matching files become sub-menus and
// matching files items, each with a command id that maps back to the file's path. The folder is
// read on a worker thread, so opening a menu never waits for the disk; the worker hands over a
// finished snapshot and the menu is built from it on the user-interface thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/Array.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/String.h"
#include "platform/win/Errors.h"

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

class CDirectoryMenu {
public:
    struct Node {
        std::u16string path, name;  // name: a folder's name, a file's name without its extension
        bool folder = false;
        std::vector<Node> children;
    };

    CDirectoryMenu(const CString& folder, const CStringArray& extensions, int depth);
    ~CDirectoryMenu();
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

    // The folder's matching tree: files with a listed extension (lower-case, with the dot) and the
    // folders holding one, to depth levels; null when the folder cannot be read or stop was asked.
    static std::shared_ptr<const Node> ReadFolder(const std::u16string& folder, const std::vector<std::u16string>& extensions,
                                                  int depth, const CRefreshThread::Shared* stop);

private:
    struct State;
    void BuildMenu(const Node& node, HMENU menu);
    // The snapshot the maps belong to is still the newest.
    bool MapsCurrent() const;

    CString m_folder;
    std::shared_ptr<State> m_state;
    CRefreshThread m_worker;
    UINT m_nextId = 0;
    unsigned long long m_mapsGeneration = 0;
    std::map<UINT, CString> m_paths, m_names;
};

#include "ui/framework/bars/DirectoryMenu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/win/Module.h"
#include "platform/win/Text.h"
#include "ui/framework/shell/ShellTreeNode.h"

struct CRefreshThread::Shared {
    std::function<void()> refresh;
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
    bool done = false;
    std::atomic<int> stop{0};
    std::atomic<int> busy{0};
    std::thread thread;

    bool Stopping() const { return stop.load() > 0; }

    void Run() {
        std::unique_lock<std::mutex> held(lock);
        while (!Stopping()) {
            changed.wait(held, [&] { return signalled || Stopping(); });
            if (Stopping()) break;
            signalled = false;
            held.unlock();
            ++busy;
            refresh();
            --busy;
            held.lock();
        }
        done = true;
        changed.notify_all();
    }
};

CRefreshThread::CRefreshThread() = default;

CRefreshThread::~CRefreshThread() { Stop(); }

void CRefreshThread::Start(std::shared_ptr<Shared> shared) {
    if (m_shared || !shared) return;
    m_shared = std::move(shared);
    // The worker keeps the shared state alive for as long as it runs.
    m_shared->thread = std::thread([s = m_shared] { s->Run(); });
}

void CRefreshThread::Signal() {
    if (!m_shared) return;
    {
        std::lock_guard<std::mutex> held(m_shared->lock);
        m_shared->signalled = true;
    }
    m_shared->changed.notify_all();
}

void CRefreshThread::Stop() {
    if (!m_shared) return;
    Shared& s = *m_shared;
    ++s.stop;
    bool ended;
    {
        std::unique_lock<std::mutex> held(s.lock);
        s.changed.notify_all();
        ended = s.changed.wait_for(held, std::chrono::milliseconds(5000), [&] { return s.done; });
        for (int more = 0; !ended && more < 3 && s.busy.load() > 0; ++more)
            ended = s.changed.wait_for(held, std::chrono::milliseconds(5000), [&] { return s.done; });
    }
    // A worker stuck in the file system is set loose; it owns everything it touches.
    if (ended) s.thread.join();
    else s.thread.detach();
    m_shared.reset();
}

BOOL CRefreshThread::IsStopping() const { return m_shared && m_shared->Stopping(); }

BOOL CRefreshThread::IsBusy() const { return m_shared && m_shared->busy.load() > 0; }

struct CDirectoryMenu::Tree {
    // Declared in this order so the folder's node goes before the root it points to.
    std::unique_ptr<CShellTreeNode> root, folder;
};

struct CDirectoryMenu::State {
    std::u16string folder, fallback;
    std::vector<std::u16string> extensions;
    int depth = 0;
    mutable std::mutex lock;
    std::shared_ptr<Tree> tree;
    unsigned long long generation = 0;
};

namespace {

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

// The last component of a path, and a file name split at its extension's dot as _wsplitpath
// splits it (a name that is only a dot and letters has no file name).
std::u16string LastComponent(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

void SplitExtension(const std::u16string& name, std::u16string& stem, std::u16string& extension) {
    const size_t dot = name.rfind(u'.');
    stem = dot == std::u16string::npos ? name : name.substr(0, dot);
    extension = dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

// Ends the enumeration once the worker is asked to stop.
class StopWatch final : public ITreeEnumSubscriber {
public:
    explicit StopWatch(const CRefreshThread::Shared* stop) : m_stop(stop) {}
    HRESULT OnItem(LPCWSTR) override { return m_stop && m_stop->Stopping() ? E_ABORT : S_OK; }

private:
    const CRefreshThread::Shared* m_stop;
};

}  // namespace

std::shared_ptr<CDirectoryMenu::Tree> CDirectoryMenu::ReadFolder(const std::u16string& folder, int depth,
                                                                 const CRefreshThread::Shared* stop) {
    if (folder.empty()) return nullptr;
    auto tree = std::make_shared<Tree>();
    tree->root = std::make_unique<CShellTreeNode>();
    if (!tree->root->IsValid()) return nullptr;
    tree->folder = CShellTreeNode::CreateForPath(tree->root.get(), folder.c_str());
    if (!tree->folder || !tree->folder->IsFolder()) return nullptr;
    tree->folder->SetFlags(tree->folder->GetFlags() | TN_INCLUDEFILES);
    tree->folder->SetDepth(depth);
    StopWatch watch(stop);
    if (FAILED(tree->folder->EnumerateAll(&watch)) || (stop && stop->Stopping())) return nullptr;
    return tree;
}

CDirectoryMenu::CDirectoryMenu(const CString& folder, const CStringArray& extensions, int depth)
    : m_folder(folder), m_state(std::make_shared<State>()) {
    m_state->folder = m_folder.GetString();
    for (INT_PTR i = 0; i < extensions.GetSize(); ++i) m_state->extensions.push_back(Lower(extensions[i].GetString()));
    m_state->depth = depth;
    m_depth = depth;
    WCHAR program[1024] = {};
    const DWORD n = GetModuleFileNameW(nullptr, program, 1023);
    const std::u16string file(program, n < 1024 ? n : 0);
    m_state->fallback = file.substr(0, file.rfind(u'/') == std::u16string::npos ? 0 : file.rfind(u'/'));
    auto shared = std::make_shared<CRefreshThread::Shared>();
    // The refresh reaches only the state and the worker's own record, never this object. A folder
    // that cannot be read is stood in for by the program's own folder this time only: the user's
    // setting stays and is tried again at the next refresh.
    shared->refresh = [state = m_state, s = shared.get()] {
        auto tree = ReadFolder(state->folder, state->depth, s);
        if (!tree && !s->Stopping()) tree = ReadFolder(state->fallback, state->depth, s);
        if (s->Stopping()) return;
        std::lock_guard<std::mutex> held(state->lock);
        state->tree = std::move(tree);
        ++state->generation;
    };
    m_worker.Start(std::move(shared));
    RequestRefresh();
}

CDirectoryMenu::~CDirectoryMenu() {
    m_worker.Stop();
    // A tree still in use elsewhere keeps the services it was made under.
    CShellServices::FreeInstance();
}

void CDirectoryMenu::RequestRefresh() { m_worker.Signal(); }

BOOL CDirectoryMenu::IsRefreshing() const { return m_worker.IsBusy(); }

bool CDirectoryMenu::MapsCurrent() const {
    std::lock_guard<std::mutex> held(m_state->lock);
    return m_state->generation == m_mapsGeneration;
}

HRESULT CDirectoryMenu::AttachToMenu(CMenu* parent, const CString& itemText, UINT firstId, BOOL resetMaps) {
    std::shared_ptr<Tree> tree;
    unsigned long long generation;
    {
        std::lock_guard<std::mutex> held(m_state->lock);
        tree = m_state->tree;
        generation = m_state->generation;
    }
    if (!tree) return E_FAIL;
    if (!parent || !parent->GetSafeHmenu()) return E_UNEXPECTED;
    int position = -1;
    const int count = parent->GetMenuItemCount();
    for (int i = 0; i < count && position < 0; ++i) {
        CString text;
        parent->GetMenuString(UINT(i), text, MF_BYPOSITION);
        if (text == itemText) position = i;
    }
    if (position < 0) return E_UNEXPECTED;
    HMENU popup = CreatePopupMenu();
    if (!popup) return E_UNEXPECTED;
    m_nextId = firstId;
    if (resetMaps || generation != m_mapsGeneration) {
        m_paths.clear();
        m_names.clear();
    }
    m_mapsGeneration = generation;
    // The tree is ours once handed over: the visit drops from it what the menu does not show.
    m_building = popup;
    m_nesting = 0;
    tree->folder->Accept(this);
    m_building = nullptr;
    if (!::ModifyMenuW(parent->GetSafeHmenu(), UINT(position), MF_BYPOSITION | MF_POPUP,
                       reinterpret_cast<UINT_PTR>(popup), itemText.GetString())) {
        DestroyMenu(popup);
        return E_UNEXPECTED;
    }
    return S_OK;
}

BOOL CDirectoryMenu::Visit(ITreeNode* node) {
    if (!node || !m_building) return FALSE;
    ++m_nesting;
    BuildMenu(node, m_building);
    --m_nesting;
    return TRUE;
}

bool CDirectoryMenu::HoldsExtension(ITreeNode* folder, const std::u16string& extension, int levels) {
    if (levels <= 0) return false;
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        ITreeNode* child = folder->GetChild(i);
        if (child->GetChildCount() > 0) {
            if (HoldsExtension(child, extension, levels - 1)) return true;
            continue;
        }
        if (child->IsFolder()) continue;
        std::u16string stem, ext;
        SplitExtension(LastComponent(child->GetPath()), stem, ext);
        if (!stem.empty() && Lower(ext) == extension) return true;
    }
    return false;
}

void CDirectoryMenu::BuildMenu(ITreeNode* node, HMENU menu) {
    const std::vector<std::u16string>& extensions = m_state->extensions;
    // A removed child closes the gap, so the index stays for the one after it.
    for (int i = 0; i < node->GetChildCount();) {
        ITreeNode* child = node->GetChild(i);
        const std::u16string path = child->GetPath();
        const std::u16string name = LastComponent(path);
        bool shown = false;
        if (child->IsFolder()) {
            bool holds = false;
            if (child->HasChildren())
                for (size_t e = 0; e < extensions.size() && !holds; ++e)
                    holds = HoldsExtension(child, extensions[e], m_depth - m_nesting);
            HMENU sub = holds ? CreatePopupMenu() : nullptr;
            if (sub && AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), name.c_str())) {
                ++m_nextId;
                ++m_nesting;
                BuildMenu(child, sub);
                --m_nesting;
                shown = true;
            } else if (sub) {
                DestroyMenu(sub);
            }
        } else {
            std::u16string stem, ext;
            SplitExtension(name, stem, ext);
            if (!stem.empty() && std::find(extensions.begin(), extensions.end(), Lower(ext)) != extensions.end() &&
                AppendMenuW(menu, MF_STRING, m_nextId, stem.c_str())) {
                m_paths[m_nextId] = CString(child->GetFileSystemPath());
                m_names[m_nextId] = CString(stem.c_str());
                ++m_nextId;
                shown = true;
            }
        }
        if (shown) ++i;
        else node->RemoveChild(i);
    }
}

void CDirectoryMenu::GetPathForId(CString& path, UINT commandId) const {
    path.Empty();
    if (!MapsCurrent()) return;
    auto it = m_paths.find(commandId);
    if (it != m_paths.end()) path = it->second;
}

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

struct CDirectoryMenu::State {
    std::u16string folder, fallback;
    std::vector<std::u16string> extensions;
    int depth = 0;
    mutable std::mutex lock;
    std::shared_ptr<const Node> tree;
    unsigned long long generation = 0;
};

namespace {

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

bool LessNoCase(const CDirectoryMenu::Node& a, const CDirectoryMenu::Node& b) {
    const std::u16string x = Lower(a.path), y = Lower(b.path);
    return x != y ? x < y : a.path < b.path;
}

// Ends the enumeration once the worker is asked to stop.
class StopWatch final : public ITreeEnumSubscriber {
public:
    explicit StopWatch(const CRefreshThread::Shared* stop) : m_stop(stop) {}
    HRESULT OnItem(LPCWSTR) override { return m_stop && m_stop->Stopping() ? E_ABORT : S_OK; }

private:
    const CRefreshThread::Shared* m_stop;
};

// Copies what matches from the enumerated nodes: files with a listed extension and the folders
// that hold one.
void Collect(ITreeNode* from, CDirectoryMenu::Node& into, const std::vector<std::u16string>& extensions) {
    for (int i = 0; i < from->GetChildCount(); ++i) {
        ITreeNode* node = from->GetChild(i);
        CDirectoryMenu::Node child;
        child.path = node->GetFileSystemPath();
        const std::u16string name = node->GetDisplayName();
        if (node->IsFolder()) {
            child.folder = true;
            child.name = name;
            Collect(node, child, extensions);
            if (child.children.empty()) continue;  // no matching file within the depth
        } else {
            const size_t dot = name.rfind(u'.');
            if (dot == std::u16string::npos || dot == 0) continue;
            if (std::find(extensions.begin(), extensions.end(), Lower(name.substr(dot))) == extensions.end()) continue;
            child.name = name.substr(0, dot);
        }
        into.children.push_back(std::move(child));
    }
    std::sort(into.children.begin(), into.children.end(), LessNoCase);
}

}  // namespace

std::shared_ptr<const CDirectoryMenu::Node> CDirectoryMenu::ReadFolder(const std::u16string& folder,
                                                                        const std::vector<std::u16string>& extensions,
                                                                        int depth,
                                                                        const CRefreshThread::Shared* stop) {
    if (folder.empty()) return nullptr;
    CShellTreeNode root;
    if (!root.IsValid()) return nullptr;
    std::unique_ptr<CShellTreeNode> node = CShellTreeNode::CreateForPath(&root, folder.c_str());
    if (!node || !node->IsFolder()) return nullptr;
    node->SetFlags(node->GetFlags() | TN_INCLUDEFILES);
    node->SetDepth(depth);
    StopWatch watch(stop);
    if (FAILED(node->EnumerateAll(&watch)) || (stop && stop->Stopping())) return nullptr;
    auto tree = std::make_shared<Node>();
    tree->path = folder;
    tree->folder = true;
    Collect(node.get(), *tree, extensions);
    return tree;
}

CDirectoryMenu::CDirectoryMenu(const CString& folder, const CStringArray& extensions, int depth)
    : m_folder(folder), m_state(std::make_shared<State>()) {
    m_state->folder = m_folder.GetString();
    for (INT_PTR i = 0; i < extensions.GetSize(); ++i) m_state->extensions.push_back(Lower(extensions[i].GetString()));
    m_state->depth = depth;
    WCHAR program[1024] = {};
    const DWORD n = GetModuleFileNameW(nullptr, program, 1023);
    const std::u16string file(program, n < 1024 ? n : 0);
    m_state->fallback = file.substr(0, file.rfind(u'/') == std::u16string::npos ? 0 : file.rfind(u'/'));
    auto shared = std::make_shared<CRefreshThread::Shared>();
    // The refresh reaches only the state and the worker's own record, never this object. A folder
    // that cannot be read is stood in for by the program's own folder this time only: the user's
    // setting stays and is tried again at the next refresh.
    shared->refresh = [state = m_state, s = shared.get()] {
        auto tree = ReadFolder(state->folder, state->extensions, state->depth, s);
        if (!tree && !s->Stopping()) tree = ReadFolder(state->fallback, state->extensions, state->depth, s);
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
    std::shared_ptr<const Node> tree;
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
    BuildMenu(*tree, popup);
    if (!::ModifyMenuW(parent->GetSafeHmenu(), UINT(position), MF_BYPOSITION | MF_POPUP,
                       reinterpret_cast<UINT_PTR>(popup), itemText.GetString())) {
        DestroyMenu(popup);
        return E_UNEXPECTED;
    }
    return S_OK;
}

void CDirectoryMenu::BuildMenu(const Node& node, HMENU menu) {
    for (const Node& child : node.children) {
        if (child.folder) {
            HMENU sub = CreatePopupMenu();
            if (!sub) continue;
            if (!AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), child.name.c_str())) {
                DestroyMenu(sub);
                continue;
            }
            ++m_nextId;
            BuildMenu(child, sub);
        } else if (AppendMenuW(menu, MF_STRING, m_nextId, child.name.c_str())) {
            m_paths[m_nextId] = CString(child.path.c_str());
            m_names[m_nextId] = CString(child.name.c_str());
            ++m_nextId;
        }
    }
}

void CDirectoryMenu::GetPathForId(CString& path, UINT commandId) const {
    path.Empty();
    if (!MapsCurrent()) return;
    auto it = m_paths.find(commandId);
    if (it != m_paths.end()) path = it->second;
}

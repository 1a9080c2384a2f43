#include "app/RemoteControlInput.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "platform/mfc/Wnd.h"
#include "seqengine/SeqCoreNotices.h"
#include "surfaces/MidiInConnectionImpl.h"
#include "surfaces/MidiInConnectionMgr.h"

namespace {

// One worker posts for every project: the input thread only queues the notice. One post stands
// for any number of messages until the idle pass takes them.
class CIdleWake final : public IRemoteInputWake {
public:
    void Wake() override {
        if (m_pending.exchange(true, std::memory_order_acq_rel)) return;
        const HWND window = m_window.load(std::memory_order_acquire);
        if (window) m_notices.Post(window, WM_NULL, 0);
    }
    // The window thread, before it drains.
    void Taken(HWND window) {
        if (!m_started) {
            m_notices.Start();
            m_started = true;
        }
        m_window.store(window, std::memory_order_release);
        m_pending.store(false, std::memory_order_release);
    }

private:
    std::atomic<bool> m_pending{false};
    std::atomic<HWND> m_window{nullptr};
    seqcore::CSeqCoreNotices m_notices;
    bool m_started = false;
};

CIdleWake& Waker() {
    static CIdleWake wake;
    return wake;
}

class CRemoteSurface;
// The window thread's.
std::vector<CRemoteSurface*>& Surfaces() {
    static std::vector<CRemoteSurface*> all;
    return all;
}

class CRemoteSurface final : public CControlSurface {
public:
    explicit CRemoteSurface(CSeqPerProjectHost* host) : m_host(host) {
        m_manager.SetWake(&Waker());
        Surfaces().push_back(this);
    }
    ~CRemoteSurface() override {
        m_manager.StopMonitoring();
        auto& all = Surfaces();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    CMidiInConnection* CreateConnection(LONG) override {
        IUnknown* document = m_host ? m_host->GetAudioDocument() : nullptr;
        CMidiInConnectionImpl* c = nullptr;
        if (FAILED(CMidiInConnectionImpl::Create(document, &m_manager, &c))) return nullptr;
        m_manager.StartMonitoring();
        return c;
    }
    CMidiInConnectionMgr* Manager() { return &m_manager; }
    int Drain() {
        CRemoteControlMgr* list = m_host ? m_host->GetRemoteControlMgr() : nullptr;
        if (!m_manager.IsMonitoring()) m_manager.StartMonitoring();
        if (list && list->IsActive()) {
            if (m_manager.GetRegisteredCount() > 0) HearRemoteControlInput(m_host->GetProject());
            const int handled = m_manager.Drain();
            // A parameter moved by its controller is a change to the project, as a move of its
            // control is; it is no undo step.
            if (m_manager.TakeMoved() > 0) MarkChanged();
            return handled;
        }
        m_manager.Discard();
        return 0;
    }
    CSeqPerProjectHost* Host() const { return m_host; }

private:
    void MarkChanged() {
        CFenwirthApp* app = GetFenwirthApp();
        CFenwirthDoc* doc = app && m_host ? app->DocumentOfProject(m_host->GetProject()) : nullptr;
        if (doc && !doc->IsModified()) doc->SetModifiedFlag(TRUE);
    }

    CSeqPerProjectHost* m_host;
    CMidiInConnectionMgr m_manager;
};

}  // namespace

CControlSurface* CreateRemoteControlSurface(CSeqPerProjectHost* host) { return new (std::nothrow) CRemoteSurface(host); }

CMidiInConnectionMgr* GetRemoteInputManager(CSeq* project) {
    CSeqPerProjectHost* host = project ? project->GetPerProjectHost() : nullptr;
    auto* surface = host ? dynamic_cast<CRemoteSurface*>(host->GetSurface()) : nullptr;
    return surface ? surface->Manager() : nullptr;
}

void HearRemoteControlInput(CSeq* project) {
    if (CTransportCommands* transport = ProgramTransport()) transport->HearInputWhileStopped(project, TRUE);
}

int DrainRemoteControlInput() {
    CWnd* main = AfxGetMainWnd();
    Waker().Taken(main ? main->m_hWnd : nullptr);
    int handled = 0;
    // A copy: a notification may close a project.
    const std::vector<CRemoteSurface*> all = Surfaces();
    for (CRemoteSurface* s : all)
        if (std::find(Surfaces().begin(), Surfaces().end(), s) != Surfaces().end()) handled += s->Drain();
    return handled;
}

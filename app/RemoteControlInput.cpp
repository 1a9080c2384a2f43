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
#include "model/Event.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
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

class CRemoteSurface final : public CControlSurface, public IMidiFeedbackOut {
public:
    explicit CRemoteSurface(CSeqPerProjectHost* host) : m_host(host) {
        m_manager.SetWake(&Waker());
        m_manager.SetFeedbackOut(this);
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

    // Feedback goes to the output paired by name with the input the assignment heard last, or
    // with each open input before it has heard one (or once that input is closed); an input without a paired open output gets
    // none. Only the project the engine's ports belong to sends.
    void SendFeedback(const CEvent& event, DWORD heardDevice) override {
        CSeq* project = m_host ? m_host->GetProject() : nullptr;
        if (!project || GetCurrentPortProject() != project) return;
        std::vector<CMidiInDev*> inputs;
        // An input closed since it was heard: as if none had been.
        if (CMidiInDev* heard = heardDevice == kAnyInput ? nullptr : FindMidiInDevById(heardDevice))
            inputs.push_back(heard);
        else
            inputs = GetOpenedMidiInDevices();
        std::vector<std::u16string> names;
        std::vector<CMidiOutDev*> outputs;
        for (int k = 0, n = GetMidiOutDevCount(); k < n; ++k) {
            CMidiOutDev* dev = GetMidiOutDev(k);
            if (!dev || std::find(outputs.begin(), outputs.end(), dev) != outputs.end()) continue;
            outputs.push_back(dev);
            names.push_back(dev->GetName() ? std::u16string(dev->GetName()) : std::u16string());
        }
        std::vector<CMidiOutDev*> sent;
        for (CMidiInDev* in : inputs) {
            const int k = in ? PairedOutputIndex(in->GetName() ? in->GetName() : u"", names) : -1;
            if (k < 0 || std::find(sent.begin(), sent.end(), outputs[size_t(k)]) != sent.end()) continue;
            sent.push_back(outputs[size_t(k)]);
            // The event's own channel: the assignment's, never another status.
            SendEventToOutput(outputs[size_t(k)], -1, event, 0, 0, project);
        }
    }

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

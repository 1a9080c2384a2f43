#include "app/ProgramLiveInput.h"

#include "app/ProgramAudioClick.h"

#include <atomic>
#include <new>

#include "app/AppOptions.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/DebugLog.h"
#include "foundation/ModuleVersion.h"
#include "midiplugins/host/LiveInputEngine.h"
#include "midiplugins/host/ProjectLiveInput.h"
#include "model/RecordStreams.h"
#include "model/SeqEngineSettings.h"
#include "seqengine/PlayThread.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/SysxInput.h"

// Each input pass, once recorded and echoed, goes to the bound project's MP clients.
class CProgramLiveInput::Passes final : public ILiveInputPasses {
public:
    explicit Passes(CProgramLiveInput* owner) : m_owner(owner) {}
    void OnInputPass(CMidiDataQueue* messages) override {
        CSeqEngineHost* host = m_owner->m_host.load(std::memory_order_acquire);
        if (host) DeliverLiveInputToProject(host->GetEngineSeq(), messages, 0);
    }

private:
    CProgramLiveInput* m_owner;
};

// The effects' side of the input thread: its pulse passes reach the bound project's clients; the
// input ring is the live path's to read. When input arrives, the engine's timed events due at the
// play position go out from here too (banks, MCI command events, held-back and deferred MIDI).
class CProgramLiveInput::Effects final : public IMidiInputEngine {
public:
    explicit Effects(CProgramLiveInput* owner) : m_owner(owner) {}
    void RunDueScheduledActions() override {
        CSeqEngineHost* host = m_owner->m_host.load(std::memory_order_acquire);
        IPlayThreadHost* due = m_owner->m_due.load(std::memory_order_acquire);
        if (host && due && host->GetEngineSeq()) due->PerformDueEvents();
    }
    BOOL HasUnreadInput() override { return FALSE; }
    HRESULT ProcessMidiInputRing() override { return S_OK; }
    HRESULT RunMidiInputPass(CMidiDataQueue* queue, LONG offset) override {
        CSeqEngineHost* host = m_owner->m_host.load(std::memory_order_acquire);
        return DeliverLiveInputToProject(host ? host->GetEngineSeq() : nullptr, queue, offset);
    }

private:
    CProgramLiveInput* m_owner;
};

// The engine's input event, known once the engine has started. An effect's live event wakes the
// input thread through it from any thread.
class CProgramLiveInput::Waiter final : public IPulseWaiter, public ILiveInputWake {
public:
    void SetEvent(HANDLE event) {
        m_inner.reset(event ? new (std::nothrow) CInputEventWaiter(event) : nullptr);
        m_event.store(m_inner ? event : nullptr, std::memory_order_release);
    }
    void WakeInput() override {
        if (HANDLE event = m_event.load(std::memory_order_acquire)) ::SetEvent(event);
    }
    ULONGLONG NowMilliseconds() override { return m_inner ? m_inner->NowMilliseconds() : 0; }
    BOOL WaitForInput(DWORD timeoutMs) override { return m_inner ? m_inner->WaitForInput(timeoutMs) : FALSE; }
    void SignalInput() override {
        if (m_inner) m_inner->SignalInput();
    }

private:
    std::unique_ptr<CInputEventWaiter> m_inner;
    std::atomic<HANDLE> m_event{nullptr};
};

// A plug-in's live events enter the input path as if a MIDI input had sent them.
class CProgramLiveInput::Injection final : public IMfxLiveInput {
public:
    explicit Injection(CProgramLiveInput* owner) : m_owner(owner) {}
    void InjectPlugInInput(DWORD source, IMfxBufferFactory*, const MfxEvent& event, const IMfxInputPort* port) override {
        if (CLiveMidiInput* live = m_owner->m_live.get())
            live->SendLiveMfxEvent(nullptr, static_cast<int>(source & 0xFF), event, port);
    }

private:
    CProgramLiveInput* m_owner;
};

// The program's version and a project's file, as MP clients ask for them.
class CProgramLiveInput::Documents final : public IMfxHostDocumentInfo {
public:
    std::u16string GetProgramVersion() override {
        CString version;
        if (!GetModuleVersionString(nullptr, u"FileVersion", &version)) return u"0.0.0.0";
        return std::u16string(version.GetString());
    }
    std::u16string GetDocumentPath(CSeq* project) override {
        CFenwirthDoc* doc = project ? CFenwirthDoc::FromSeq(project) : nullptr;
        return doc ? std::u16string(doc->GetPathName().GetString()) : std::u16string();
    }
};

void CProgramLiveInput::PlugIns::DetachProject(CSeq* project) {
    if (m_click) m_click->DetachProject(project);
}

void CProgramLiveInput::PlugIns::AttachProject(CSeq* project) {
    if (m_click) m_click->AttachProject(project);
}

BOOL CProgramLiveInput::PlugIns::HasAudioClick(CSeq* project) {
    return m_click ? m_click->HasAudioClick(project) : FALSE;
}

void CProgramLiveInput::PlugIns::SetAudioClick(CSeq* project, BOOL on) {
    if (m_click) m_click->SetAudioClick(project, on);
}

void CProgramLiveInput::PlugIns::SuspendInputThread() {
    if (m_owner->m_pulse) m_owner->m_pulse->Suspend();
}

void CProgramLiveInput::PlugIns::ResumeInputThread() {
    if (m_owner->m_pulse) m_owner->m_pulse->Resume();
}

BOOL CProgramLiveInput::Sysx::IsRecordingSysx() {
    CSeqEngineHost* host = m_owner->m_host.load(std::memory_order_acquire);
    return host && host->IsPlaying() && host->IsRecording() ? TRUE : FALSE;
}

// The time is the input log's tick of the message, as for the short messages of the same pass.
void CProgramLiveInput::Sysx::RecordSysx(DWORD time, DWORD device, const BYTE* bytes, DWORD length) {
    if (!bytes || length == 0 || length > kMaxSysxInputMessage) return;
    if (CRecordStreams* record = m_owner->GetRecordStreams())
        record->RecordSysexMessage(static_cast<LONG>(time), static_cast<int>(device), bytes, static_cast<int>(length));
}

void CProgramLiveInput::Sysx::SysxToPluginInput(DWORD time, CMidiInDev* device, const BYTE* bytes, DWORD length) {
    CSeqEngineHost* host = m_owner->m_host.load(std::memory_order_acquire);
    if (host) DeliverSysxInputToProject(host->GetEngineSeq(), static_cast<LONG>(time), device, bytes, length);
}

CProgramLiveInput::CProgramLiveInput(ISeqHostProject* inner, ISeqProjectLink* link, COpenMidiOutputs* outputs,
                                     COpenMidiInputs* inputs, CSysxInput* sysx)
    : m_recording(inner, link), m_trackPorts(outputs, link, inputs), m_devices(inputs, sysx),
      m_monitor(sysx ? sysx->Monitor() : nullptr) {}

CProgramLiveInput::~CProgramLiveInput() { StopThread(); }

BOOL CProgramLiveInput::Compose(ISeqCore* core, CPlaybackPump* pump, CSeqEngineHost* host) {
    m_host.store(host, std::memory_order_release);
    m_recording.SetHost(host);
    m_trackPorts.SetHost(host);
    // Input echoes through the current track only while the option says so: its default until
    // the application applies the stored one.
    m_trackPorts.SetEchoCurrentTrack(AppOptionBlock{}.alwaysEchoCurrTrk);
    m_passesObject.reset(new (std::nothrow) Passes(this));
    m_effectsObject.reset(new (std::nothrow) Effects(this));
    m_waiterObject.reset(new (std::nothrow) Waiter);
    m_injectionObject.reset(new (std::nothrow) Injection(this));
    m_documentsObject.reset(new (std::nothrow) Documents);
    if (!m_passesObject || !m_effectsObject || !m_waiterObject || !m_injectionObject || !m_documentsObject) return FALSE;
    LiveInputServices live;
    live.core = core;
    live.queues = pump ? &pump->GetQueues() : nullptr;
    live.host = &m_recording;
    m_devices.SetCore(core);
    live.devices = &m_devices;
    live.record = m_recording.GetRecordStreams();
    live.passes = m_passesObject.get();
    live.wake = m_waiterObject.get();
    live.monitor = m_monitor;
    m_live.reset(new (std::nothrow) CLiveMidiInput(live));
    if (!m_live) return FALSE;
    m_engine.reset(new (std::nothrow) CLiveInputEngine(m_live.get(), m_effectsObject.get()));
    if (!m_engine) return FALSE;
    InputPulseServices ps;
    ps.engine = m_engine.get();
    ps.waiter = m_waiterObject.get();
    ps.pulseIntervalMs = GetMfxPulseInterval();
    ps.priorityOption = GetSeqOptionInt(u"InputThreadPriority", -1);
    m_pulse.reset(new (std::nothrow) CMfxInputPulseThread(ps));
    return m_pulse ? TRUE : FALSE;
}

void CProgramLiveInput::FillMidiFxServices(MidiFxContextServices* services) {
    services->pulse = m_pulse.get();
    services->liveInput = m_injectionObject.get();
    services->documentInfo = m_documentsObject.get();
}

BOOL CProgramLiveInput::StartThread(HANDLE inputEvent) {
    if (!m_pulse || !m_waiterObject || IsThreadRunning()) return FALSE;
    m_waiterObject->SetEvent(inputEvent);
    // Parked until a project is bound.
    return m_pulse->Start();
}

void CProgramLiveInput::StopThread() {
    if (m_pulse) m_pulse->Stop();
    ReportDroppedLiveEvents();
}

// The editing thread says what the input thread's queue had no room for (the senders only count).
void CProgramLiveInput::ReportDroppedLiveEvents() {
    const DWORD dropped = m_live ? m_live->GetDroppedLiveEvents() : 0;
    if (dropped == m_reportedDrops) return;
    LogClientPrintf(g_sequencerEngineLog.GetClient(), 1, "MIDI effects' live events lost, the input queue full: %lu",
                    static_cast<unsigned long>(dropped - m_reportedDrops));
    m_reportedDrops = dropped;
}

BOOL CProgramLiveInput::IsThreadRunning() const { return m_pulse && m_pulse->IsRunning(); }

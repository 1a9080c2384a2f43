// The engine's clock managers as the host drives them: the four timer managers over the core's
// timer face, the bound project and the playback pump, each behind the host's clock-manager face,
// and the timer transport through which the managers reach the host (busy, recording), the pump
// and machine control. The composition root makes one set, hands its faces to the host, then
// tells the set its host.
#pragma once

#include <atomic>
#include <memory>

#include "seqengine/AutomationSender.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/SeqEngineHost.h"
#include "seqengine/SeqTimerProject.h"
#include "seqengine/TimerManager.h"

class CMachineControl;
class CPlaybackPump;
class CSeqClockManagers;

// What the timer managers ask of the transport around them.
class CSeqTimerTransport final : public ITimerTransport {
public:
    // mmc: the engine's machine control (null: none, nothing is sent to a machine).
    CSeqTimerTransport(CSeqClockManagers* set, CPlaybackPump* pump, CMachineControl* mmc)
        : m_set(set), m_pump(pump), m_mmc(mmc) {}
    BOOL IsSequencerBusy() override;
    BOOL PumpPlaybackWindow(SeqPlayBuffer* window) override;
    CTimerManager* GetCurrentTimerManager() override;
    void ClearCountInFlag() override;
    BOOL IsRecording() override;
    void MmcLocate(LONG ticks) override;
    void MmcStop() override;
    void MmcFollowLocate(LONG ticks, BOOL recording) override;
    // The engine project's automation run, through the set's sender.
    BOOL BeginAutomationPlayback(LONGLONG fixedTicks) override;
    void EndAutomationPlayback() override;
    void RestoreTrackPlayState() override;
    // Deferred play to the project's machine, with the host's punch region.
    void MmcDeferredPlay();

private:
    CSeqClockManagers* m_set;
    CPlaybackPump* m_pump;
    CMachineControl* m_mmc;
};

// One timer manager behind the host's face. A locate while stopped only positions (the start
// follows, after any count-in); the time-code manager has the machine locate and play deferred
// when it starts.
class CSeqClockManager final : public ISeqTimerManager {
public:
    CSeqClockManager(CSeqClockManagers* set, CTimerManager* manager) : m_set(set), m_manager(manager) {}
    CTimerManager* Manager() const { return m_manager; }

    BOOL IsExternalSync() override { return m_manager->IsExternalSync(); }
    BOOL SupportsLoop() override { return m_manager->CanLoop(); }
    BOOL SupportsCountIn() override { return m_manager->CanCountIn(); }
    BOOL UsesMetronome() override { return m_manager->UsesMetronome(); }
    BOOL CanStartAnywhere() override { return m_manager->CanSendSongPosition(); }
    void SetSampleRate(LONG rate) override { m_manager->SetSampleRate(rate); }
    BOOL HasClockStopped() override { return m_manager->IsDone(); }
    BOOL Open(CSeq* project) override;
    void Close() override;
    BOOL Locate(LONG tick, BOOL relocate) override;
    BOOL Start(LONG tick) override;
    void Stop() override;
    BOOL Pump(BOOL first) override;
    void SetTempo(LONG hundredthsBpm) override;
    BOOL OnRecordStart(BOOL) override { return m_manager->OnRecordStart(); }
    BOOL OnRecordStop(BOOL) override { return m_manager->OnRecordStop(); }
    LONG GetNowTick() override;
    LONGLONG GetLastTickTime() override { return 0; }

private:
    CSeqClockManagers* m_set;
    CTimerManager* m_manager;
};

class CSeqClockManagers final : public ISeqTimerChoice {
public:
    // core: the core's timer face; media: the audio engine and video side (null: absent); mmc:
    // the engine's machine control the time-code manager drives (null: none); timing: the
    // engine's pump interval and latency the managers look ahead by (null: the defaults).
    CSeqClockManagers(ITimerCore* core, CPlaybackPump* pump, ITimerMedia* media = nullptr, CMachineControl* mmc = nullptr,
                      const CSeqPumpTiming* timing = nullptr);
    ~CSeqClockManagers();
    CSeqClockManagers(const CSeqClockManagers&) = delete;
    CSeqClockManagers& operator=(const CSeqClockManagers&) = delete;

    // The four faces in clock-source order, for the host's services record.
    void FillHostTimers(SeqHostServices* services);
    // The host, whose audio side the managers' project view asks about the audio engine.
    void SetHost(CSeqEngineHost* host) {
        m_host.store(host, std::memory_order_release);
        m_project.SetAudio(host ? host->GetServices().audio : nullptr);
    }
    CSeqEngineHost* GetHost() const { return m_host.load(std::memory_order_acquire); }
    // The manager behind the host's current clock (null: none), for the play thread.
    CTimerManager* GetCurrentManager() const { return m_current.load(std::memory_order_acquire); }
    void SetCurrentManager(CTimerManager* m) { m_current.store(m, std::memory_order_release); }
    // The engine's glue asks the same.
    CTimerManager* GetCurrentTimerManager() override { return GetCurrentManager(); }
    void ClearCurrentTimerManager() override { SetCurrentManager(nullptr); }
    CSeqClockManager* GetFace(int kind) { return kind >= 0 && kind < 4 ? m_faces[kind].get() : nullptr; }
    CTimerManagers& Managers() { return *m_managers; }
    // The automation run of the engine project; the pump hands it each window it fills.
    AutomationSender& Automation() { return m_automation; }
    CSeqTimerProject& Project() { return m_project; }
    CSeqTimerTransport& Transport() { return m_transport; }
    ITimerCore* Core() const { return m_core; }

private:
    ITimerCore* m_core;
    CPlaybackPump* m_pump;
    std::atomic<CSeqEngineHost*> m_host{nullptr};
    // The opened manager: the play thread reads it without the host's state.
    std::atomic<CTimerManager*> m_current{nullptr};
    CSeqTimerProject m_project;
    std::unique_ptr<CAbsentTimerMedia> m_absentMedia;
    CSeqTimerTransport m_transport;
    CSeqAutomationSendHost m_automationHost{this};
    AutomationSender m_automation{&m_automationHost};
    std::unique_ptr<CTimerManagers> m_managers;
    std::unique_ptr<CSeqClockManager> m_faces[4];
};

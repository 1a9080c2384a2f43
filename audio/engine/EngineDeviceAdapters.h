// The engine's own device set and audio thread behind the faces the engine root drives
// (IEngineDeviceSet, IEngineAudioThread), and the root's side of both (IWaveDevSetHost,
// IAudioThreadHost) forwarding to the open engine's render engine. The program or a test makes
// one CEngineDeviceStack, puts its two faces into the EngineServices record and opens the engine.
#pragma once

#include <atomic>
#include <memory>

#include "audio/engine/AudioThread.h"
#include "audio/engine/EngineServices.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/record/Scrub.h"

class CAudConfig;
class CConfig;
class CRenderGate;

// The root's side of the device set and of the audio thread. Everything the audio thread calls
// reads atomics or the render engine's atomics; nothing blocks or allocates.
class CEngineRootHosts final : public IWaveDevSetHost, public IAudioThreadHost {
public:
    // output: the graph's output as the audio thread pulls it (null: the current document's graph);
    // settings: the engine's "Aud" settings, whose disk buffer size the set asks for.
    // renderGate: the gate of the engine the hosts serve (null: they find no render engine).
    CEngineRootHosts(IAudioOutputPull* output, const CAudConfig& settings, const CRenderGate* renderGate = nullptr)
        : m_output(output), m_settings(settings), m_renderGate(renderGate) {}

    // IWaveDevSetHost
    BOOL IsGraphUnderEdit() override;
    void SendDocumentNotice(DWORD code) override;
    LONG GetDiskBufferBytes() override;
    void Sleep(DWORD milliseconds) override;
    void ShowMessage(UINT stringId, LONG insert1, LONG insert2) override;
    INT_PTR ShowBadFormatDialog(CWaveDevSet& set) override;
    void SetWaitCursor(BOOL on) override;

    // IAudioThreadHost
    HRESULT GetDocument() override;
    IAudioOutputPull* GetGraphOutput() override;
    BOOL CanRender() override;
    BOOL IsRunning() override;
    void RequestDeviceRestart() override;
    void OnEngineEvent(LONG code, HRESULT hr) override;
    void SetBreak() override;
    BOOL StopOnBreak() override { return FALSE; }
    void RequestStop() override;
    int GetDiskThreadPriority() override;
    void SetDiskThreadPriority(int priority) override;
    void RegisterRenderThread(DWORD) override {}  // no mix scheduler thread table yet
    void StopRecorderAtDevicePosition() override {}  // no recorder records yet

    // Document notices sent while no document sink exists (the last code, 0 for none).
    DWORD LastNotice() const { return m_lastNotice.load(std::memory_order_acquire); }
    // Times the audio thread ended streaming (event 3) since construction.
    LONG EndedCount() const { return m_ended.load(std::memory_order_acquire); }

private:
    IAudioOutputPull* m_output;
    const CAudConfig& m_settings;
    const CRenderGate* m_renderGate;
    std::atomic<DWORD> m_lastNotice{0};
    std::atomic<LONG> m_ended{0};
};

// IEngineDeviceSet over the CWaveDevSet its creator gives. Initialize selects the driver core,
// hands the set and the core the engine's settings and attaches the root's host and the audio
// thread; Shutdown takes them back.
class CWaveDevSetEngine final : public IEngineDeviceSet {
public:
    // asioHost: the installed ASIO drivers the ASIO model is opened over (null: that model is absent).
    // meters: told while the engine is open (null: none are).
    // renderGate: the gate of the engine that scrubs (null: scrubbing finds no render engine).
    CWaveDevSetEngine(CWaveDevSet& set, IWaveDevSetHost* host, CAudioThread* audioThread,
                      talvo::asio::AsioHost* asioHost = nullptr, CCpuDiskMeters* meters = nullptr,
                      const CRenderGate* renderGate = nullptr)
        : m_set(set), m_host(host), m_thread(audioThread), m_scrubSteps(set, renderGate), m_asioHost(asioHost),
          m_meters(meters) {}

    HRESULT Initialize(LONG driverMode, CConfig* config) override;
    void Shutdown() override;
    void CloseHandles() override { m_set.CloseHandles(); }
    HRESULT Stop() override { return m_set.Stop(); }
    HRESULT Prepare(BOOL input) override { return m_set.Prepare(input); }
    HRESULT Run(BOOL record) override { return m_set.Run(record); }
    LONG GetState() override { return m_set.m_state.load(std::memory_order_acquire); }
    BOOL HasOpenOutputOrEnabledInput() override;
    void SetRecorder(IEngineRecorder* recorder) override;
    IEngineRecorder* GetRecorder() override { return m_recorder; }
    HRESULT GetPosition(LONGLONG* position) override;
    HRESULT SetLoopRange(LONG start, LONG end) override { return m_set.SetLoopRange(start, end); }
    HRESULT SetFormat(LONG rate, LONG bits) override { return m_set.SetFormat(rate, bits); }
    HRESULT SetSampleRate(LONG rate) override { return m_set.SetFormat(rate, m_set.m_bitsPerSample); }
    void SetPosition(LONGLONG position) override {
        if (m_set.m_state.load() != CWaveDevSet::kRunning) m_set.SetPosition(position);
    }
    void StopSync() override { m_set.StopSync(); }
    void DeferPositionReports(BOOL defer) override { m_set.DeferPositionReports(defer); }
    void BeginPositionReports(LONGLONG position) override { m_set.BeginPositionReports(position); }
    // The sink and clock are asked for their faces (E_NOINTERFACE for an object without them);
    // no reference is kept: they belong to the caller.
    HRESULT SetSyncTarget(IUnknown* sink, IUnknown* clock, LONG flag) override;
    BOOL IsScrubbing() override { return m_set.IsScrubbing(); }
    HRESULT SetScrubMode(BOOL on, LONG position) override;
    HRESULT ScrubTo(LONG position) override;
    LONG GetBufferBytes() override { return m_set.m_bufferBytes; }
    LONG GetMinFrameBytes() override { return m_set.m_minFrameBytes; }
    LONG GetBufferFrames() override { return m_set.m_bufferFrames; }
    LONG GetOutputDeviceCount() override { return m_set.GetOutputDeviceCount(); }
    LONG GetOutputChannelCount(LONG output) override;
    LONG GetRecordInputCount() override { return m_set.GetInputCount(); }
    LONG GetRecordInputChannelCount(LONG input) override;
    LONG GetInputEntryIndex(LONG input) override { return m_set.GetInputEntryIndex(input); }
    HRESULT GetOutputName(LONG output, LPWSTR buffer, LONG capacity) override {
        return m_set.GetOutputName(output, buffer, capacity);
    }
    HRESULT GetInputName(LONG input, LPWSTR buffer, LONG capacity) override {
        return m_set.GetInputName(input, buffer, capacity);
    }
    CoreStatistics* GetStatistics() override { return m_set.m_driverStats; }
    CAudCoreAdvise* GetCoreAdvise() override;
    void ResetLoadMeters() override;
    HRESULT SetOfflineCapture(IOfflineCapture* capture, LONG* bufferFrames) override {
        if (bufferFrames) *bufferFrames = m_set.m_bufferFrames;
        if (capture && GetState() == CWaveDevSet::kRunning) return E_UNEXPECTED;
        m_set.SetOfflineCapture(capture);
        return S_OK;
    }

private:
    // Scrubbing's steps over the open engine's render engine; the set scrubs from the start.
    class ScrubSteps final : public IScrubTransport {
    public:
        ScrubSteps(CWaveDevSet& set, const CRenderGate* renderGate) : m_set(set), m_renderGate(renderGate) {}
        HRESULT StopAll() override;
        HRESULT StartAt(LONG position) override;
        HRESULT RestartDevices() override;
        HRESULT SetStreamsScrubMode(LONG mode) override;
        void AfterScrub() override;
        BOOL CanRender() override;
        LONG GetRenderState() override;

    private:
        CWaveDevSet& m_set;
        const CRenderGate* m_renderGate;
    };

    CWaveDevSet& m_set;
    IWaveDevSetHost* m_host;
    CAudioThread* m_thread;
    IEngineRecorder* m_recorder = nullptr;
    ScrubSteps m_scrubSteps;
    CScrub m_scrub{m_scrubSteps};
    bool m_selectedCore = false;
    CConfig* m_config = nullptr;  // handed in by Initialize, until Shutdown
    talvo::asio::AsioHost* m_asioHost;
    CCpuDiskMeters* m_meters;
};

// IEngineAudioThread over a CAudioThread.
class CAudioThreadEngine final : public IEngineAudioThread {
public:
    explicit CAudioThreadEngine(CAudioThread& thread) : m_thread(thread) {}
    HRESULT Start() override { return m_thread.Start(); }
    HRESULT Stop() override { return m_thread.Stop(); }
    // With ASIO the driver's buffer switch runs the cycles: the thread streams while that runs.
    BOOL IsPaused() override { return m_thread.IsAsioActive() ? FALSE : m_thread.IsPaused(); }
    HANDLE GetDiskWakeEvent() override { return m_thread.GetDiskWakeEvent(); }

private:
    CAudioThread& m_thread;
};

// The host, the audio thread and the two faces, made together.
class CEngineDeviceStack {
public:
    // *hr: S_OK, or the audio thread's failure (the stack is then not usable). asioHost: the
    // installed ASIO drivers, kept by the caller while the stack lives (null: no ASIO model).
    // set: the device set the stack drives, kept by the caller while the stack lives.
    // renderGate: the gate of the engine the stack serves, which outlives the stack (null: the
    // hosts and the scrub find no render engine).
    CEngineDeviceStack(CWaveDevSet& set, IAudioOutputPull* output, HRESULT* hr,
                       talvo::asio::AsioHost* asioHost = nullptr, const CRenderGate* renderGate = nullptr);
    CEngineDeviceStack(const CEngineDeviceStack&) = delete;
    CEngineDeviceStack& operator=(const CEngineDeviceStack&) = delete;

    // Puts the device set and the audio thread into a services record.
    void FillServices(EngineServices& services);
    CEngineRootHosts& Hosts() { return m_hosts; }
    CAudioThread* Thread() { return m_thread.get(); }
    CWaveDevSet& DeviceSet() { return m_set; }
    // The processor and disk loads of this stack's engine.
    CCpuDiskMeters& Meters() { return m_meters; }

private:
    CWaveDevSet& m_set;
    CCpuDiskMeters m_meters;
    CEngineRootHosts m_hosts;
    std::unique_ptr<CAudioThread> m_thread;
    std::unique_ptr<CAudioThreadEngine> m_threadFace;
    std::unique_ptr<CWaveDevSetEngine> m_devices;
};

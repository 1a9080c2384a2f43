// An engine brought up the way the program brings its own up: StartSequencerEngine with the
// test's core as the start services' core (no audio engine, no pump threads), and taken down by
// the same stop at the end. The start makes the device lists, enumerates the devices and opens
// those of the settings file; the opened lists, the port owner and the system-exclusive input are
// the test's, handed in as the services.
#pragma once

#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/SeqEngineStart.h"

class StartedSeqEngine final : public ISeqStartServices {
public:
    StartedSeqEngine(ISeqCore* core, const SeqEngineServices& services, ISeqHost* host = nullptr,
                     ISeqEngineParts* parts = nullptr)
        : m_core(core), m_host(host), m_parts(parts) {
        SeqEngineServices given = services;
        given.start = this;
        m_result = StartSequencerEngine(given, kDriverModeMme, nullptr, TRUE);
    }
    ~StartedSeqEngine() override { StopSequencerEngine(this); }
    StartedSeqEngine(const StartedSeqEngine&) = delete;
    StartedSeqEngine& operator=(const StartedSeqEngine&) = delete;

    int Result() const { return m_result; }
    bool Running() const { return IsSeqEngineRunning() != FALSE; }

    BOOL IsKernelStreamingUsable() override { return FALSE; }
    int OpenAudioEngine(int, const DWORD*) override { return 0; }
    IUnknown* GetAudioDriverObject() override { return nullptr; }
    void ShowKernelStreamingNotice() override {}
    ISeqCore* GetCore() override { return m_core; }
    ISeqHost* GetHost() override { return m_host; }
    ISeqEngineParts* GetEngineParts() override { return m_parts; }
    BOOL StartPumpThreads(BOOL) override { return TRUE; }
    void StopPumpThreads() override {}
    void ReadRackOptions() override {}
    void StartInstrumentDefinitions(DWORD) override {}

private:
    ISeqCore* m_core;
    ISeqHost* m_host;
    ISeqEngineParts* m_parts;
    int m_result = kSeqStartFailed;
};

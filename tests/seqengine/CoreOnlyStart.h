// The start services of an engine bound by the start's first stage alone: a core and the engine
// parts given, nothing else (no audio engine, no pump threads, no host).
#pragma once

#include "seqengine/SeqEngineStart.h"

class CoreOnlyStart final : public ISeqStartServices {
public:
    BOOL IsKernelStreamingUsable() override { return FALSE; }
    int OpenAudioEngine(int, const DWORD*) override { return -1; }
    IUnknown* GetAudioDriverObject() override { return nullptr; }
    void ShowKernelStreamingNotice() override {}
    ISeqCore* GetCore() override { return core; }
    ISeqHost* GetHost() override { return nullptr; }
    ISeqEngineParts* GetEngineParts() override { return parts; }
    BOOL StartPumpThreads(BOOL) override { return FALSE; }
    void StopPumpThreads() override {}
    void ReadRackOptions() override {}
    void StartInstrumentDefinitions(DWORD) override {}

    ISeqCore* core = nullptr;
    ISeqEngineParts* parts = nullptr;
};

// Test stand-ins for the sequencer core and the engine parts the glue reaches: each call is
// logged by name so that tests can check the order.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "model/SeqEngineThread.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "seqengine/EngineParts.h"
#include "seqengine/SeqCore.h"

// One list that the core and the parts can both write to, so their shutdown steps appear in a
// single sequence. It takes no lock of its own.
struct FakeCallLog {
    std::vector<std::string> calls;
    void Add(const std::string& s) { calls.push_back(s); }
};

// Logs commands with their arguments and answers queries with fixed or preset values.
class FakeSeqCore : public ISeqCore {
public:
    explicit FakeSeqCore(FakeCallLog* log) : log(log) {}
    WORD GetMidiActivity(DWORD ms) override { log->Add("activity " + std::to_string(ms)); return activity; }
    // The three time-keeping values and the clock differ from one another, so a caller that mixes
    // them up is noticed. The setters below just log and do not change them.
    DWORD GetTimeKeepingFirst() override { return 11; }
    DWORD GetTimeKeepingSecond() override { return 22; }
    DWORD GetTimeKeepingThird() override { return 33; }
    DWORD GetClock() override { return 44; }
    void SetTimeKeepingFirst(DWORD v) override { log->Add("set1 " + std::to_string(v)); }
    void SetTimeKeepingSecond(DWORD v) override { log->Add("set2 " + std::to_string(v)); }
    void SetTimeKeepingThird(DWORD v) override { log->Add("set3 " + std::to_string(v)); }
    void StopEngine(DWORD v) override { log->Add("StopEngine " + std::to_string(v)); }
    void Shutdown() override { log->Add("Shutdown"); }
    // Null unless a test supplies a queue; not logged.
    CInputQueue* GetInputQueue() override { return inputQueue; }
    LONG GetStateValue() override { return state; }

    FakeCallLog* log;
    WORD activity = 3;
    CInputQueue* inputQueue = nullptr;
    LONG state = 0;
};

// Logs each teardown and set-up step, and supplies bodies for the play and input threads that run
// until asked to end.
class FakeEngineParts : public ISeqEngineParts {
public:
    explicit FakeEngineParts(FakeCallLog* log) : log(log) {}
    void ShutdownAudioConfig() override { log->Add("ShutdownAudioConfig"); }
    void FreeSysxBanks() override { log->Add("FreeSysxBanks"); }
    void FreeMidiDeviceCollections() override { log->Add("FreeMidiDeviceCollections"); }
    void FreeTransport() override { log->Add("FreeTransport"); }
    void CloseMidiOutDevices() override { log->Add("CloseMidiOutDevices"); }
    void DeleteMidiOutDevices() override { log->Add("DeleteMidiOutDevices"); }
    void FreeInstrumentDefinitions() override { log->Add("FreeInstrumentDefinitions"); }
    CRefTimeSource* GetRefTimeSource() override { return refTime; }
    // Logs just whether a source was given; refTime, which GetRefTimeSource returns, stays the
    // same.
    void SetAudioRefTimeSource(CRefTimeSource* s) override { log->Add(s ? "RefTime set" : "RefTime null"); }
    void SetupTimerHost() override { log->Add("SetupTimerHost"); }
    void ReleaseTimerHost() override { log->Add("ReleaseTimerHost"); }
    // The bodies wait for their end and then linger a little, so a join that gives up early shows.
    DWORD RunPlayThread(CSeqEngineThread* t) override { return Body(t, &playEnded); }
    DWORD RunInputThread(CSeqEngineThread* t) override { return Body(t, &inputEnded); }
    // kind indexes the array directly and must be 0 to 3.
    CTimerManager* GetTimerManagerOfKind(int kind) override { return managers[kind]; }
    void StopAllTimers() override { log->Add("StopAllTimers"); }
    void StopTimerManager(CTimerManager*) override { log->Add("StopTimerManager"); }
    void ClearAudioClockHook() override { log->Add("ClearAudioClockHook"); }
    DWORD GetActiveTimerCount() override { return 1234; }
    SHORT GetActiveTimerState() override { return 7; }
    // The object's own address serves as a non-null value that a test can recognise.
    void* GetInputDispatcher() override { return this; }
    HRESULT QueryAudioLatency(LONG* ms) override {
        // Without a configuration the call fails and ms is not written. Otherwise ms is set even
        // when queryResult is an error, so the two can be varied separately.
        if (!haveConfig) return E_FAIL;
        *ms = latency;
        return queryResult;
    }

    DWORD Body(CSeqEngineThread* t, std::atomic<bool>* ended) {
        while (!t->EndRequested()) WaitForSingleObject(t->GetWakeEvent(), INFINITE);
        // At least some 20 ms pass between the end request and the flag. A caller that did not
        // truly wait for the thread would still find the flag false.
        for (int i = 0; i < 20; ++i) Sleep(1);
        // Stored last, as the sign that the body ran to its end. It is atomic because another
        // thread reads it.
        ended->store(true);
        return 0;
    }

    FakeCallLog* log;
    // Made-up addresses, here and in managers, good for comparing and for null tests but never to
    // be dereferenced.
    CRefTimeSource* refTime = reinterpret_cast<CRefTimeSource*>(0x10);
    CTimerManager* managers[4] = {reinterpret_cast<CTimerManager*>(0x100), reinterpret_cast<CTimerManager*>(0x200),
                                  reinterpret_cast<CTimerManager*>(0x300), reinterpret_cast<CTimerManager*>(0x400)};
    // Starts false, so QueryAudioLatency fails until a test turns this on.
    bool haveConfig = false;
    HRESULT queryResult = S_OK;
    LONG latency = 300;
    std::atomic<bool> playEnded{false};
    std::atomic<bool> inputEnded{false};
};

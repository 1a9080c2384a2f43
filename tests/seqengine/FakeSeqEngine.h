// Test stand-ins for the sequencer core and the engine parts the glue reaches: each call is
// logged by name so that tests can check the order.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

#include "model/SeqEngineThread.h"
#include "platform/win/Errors.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "seqengine/EngineParts.h"
#include "seqengine/SeqCore.h"
#include "tests/support/NullSeqCore.h"

// Entries stay in call order, with any argument after the name, as in "StopEngine 1", so a test
// can compare the whole vector.
struct FakeCallLog {
    std::vector<std::string> calls;
    void Add(const std::string& s);
};

// What isn't overridden here comes from NullSeqCore. The public fields are the test's controls:
// set them before the code under test asks.
class FakeSeqCore : public NullSeqCore {
public:
    ITimerCore* GetTimerFace() override { return nullptr; }
    explicit FakeSeqCore(FakeCallLog* log);
    WORD GetMidiActivity(DWORD ms) override;
    DWORD GetTimeKeepingFirst() override;
    DWORD GetTimeKeepingSecond() override;
    DWORD GetTimeKeepingThird() override;
    DWORD GetClock() override;
    void SetTimeKeepingFirst(DWORD v) override;
    void SetTimeKeepingSecond(DWORD v) override;
    void SetTimeKeepingThird(DWORD v) override;
    void StopEngine(DWORD v) override;
    void Shutdown() override;
    CInputQueue* GetInputQueue() override;
    LONG GetStateValue() override;

    // Not owned: the log must outlive this object's last logged call.
    FakeCallLog* log;
    // Returned whatever period is asked for; the period itself goes to the log.
    WORD activity = 3;
    CInputQueue* inputQueue = nullptr;
    LONG state = 0;
};

// Two kinds of evidence come out of this class: the log for the order of teardown calls, and the
// two ended flags for whether a stop really waited for its threads.
class FakeEngineParts : public ISeqEngineParts {
public:
    explicit FakeEngineParts(FakeCallLog* log);
    void ShutdownAudioConfig() override;
    void FreeSysxBanks() override;
    void FreeMidiDeviceCollections() override;
    void FreeTransport() override;
    void CloseMidiOutDevices() override;
    void DeleteMidiOutDevices() override;
    void FreeInstrumentDefinitions() override;
    CRefTimeSource* GetRefTimeSource() override;
    void SetAudioRefTimeSource(CRefTimeSource* s) override;
    void SetupTimerHost() override;
    void ReleaseTimerHost() override;
    // The bodies wait for their end and then linger a little, so a join that gives up early shows.
    DWORD RunPlayThread(CSeqEngineThread* t) override;
    DWORD RunInputThread(CSeqEngineThread* t) override;
    CTimerManager* GetTimerManagerOfKind(int kind) override;
    void StopAllTimers() override;
    void StopTimerManager(CTimerManager*) override;
    void ClearAudioClockHook() override;
    DWORD GetActiveTimerCount() override;
    SHORT GetActiveTimerState() override;
    void* GetInputDispatcher() override;
    HRESULT QueryAudioLatency(LONG* ms) override;

    // Runs on the engine thread itself; the flag passed in tells the play thread's end from the
    // input thread's.
    DWORD Body(CSeqEngineThread* t, std::atomic<bool>* ended);

    FakeCallLog* log;
    // A made-up address, fit only for comparing and null tests; dereferencing it would crash. Set
    // it to null to play an engine without a source.
    CRefTimeSource* refTime = reinterpret_cast<CRefTimeSource*>(0x10);
    // Distinct made-up addresses, so a test can tell which kind was fetched: kind 2 gives 0x300.
    CTimerManager* managers[4] = {reinterpret_cast<CTimerManager*>(0x100), reinterpret_cast<CTimerManager*>(0x200),
                                  reinterpret_cast<CTimerManager*>(0x300), reinterpret_cast<CTimerManager*>(0x400)};
    // False by default, so latency queries fail with E_FAIL until a test sets it.
    bool haveConfig = false;
    HRESULT queryResult = S_OK;
    LONG latency = 300;
    // Atomic because the engine thread writes it while the test's thread may read it. Nothing here
    // sets it back to false, so a second run on the same object needs that done first.
    std::atomic<bool> playEnded{false};
    std::atomic<bool> inputEnded{false};
    pid_t owner;  // the test's thread, which starts and stops the threads
};

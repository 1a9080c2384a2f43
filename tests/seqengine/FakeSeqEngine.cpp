#include "tests/seqengine/FakeSeqEngine.h"

#include "tests/support/ThreadStates.h"
#include "tests/support/WaitUntil.h"

// Appends without a lock, so calls from several threads at once would need outside ordering.
void FakeCallLog::Add(const std::string& s) { calls.push_back(s); }

FakeSeqCore::FakeSeqCore(FakeCallLog* log) : log(log) {}

WORD FakeSeqCore::GetMidiActivity(DWORD ms) {
    log->Add("activity " + std::to_string(ms));
    return activity;
}

// The four readings differ, so a mixed-up save and restore shows: the first value put back into
// its own place logs "set1 11". Reading logs nothing.
DWORD FakeSeqCore::GetTimeKeepingFirst() { return 11; }
DWORD FakeSeqCore::GetTimeKeepingSecond() { return 22; }
DWORD FakeSeqCore::GetTimeKeepingThird() { return 33; }
DWORD FakeSeqCore::GetClock() { return 44; }
void FakeSeqCore::SetTimeKeepingFirst(DWORD v) { log->Add("set1 " + std::to_string(v)); }
void FakeSeqCore::SetTimeKeepingSecond(DWORD v) { log->Add("set2 " + std::to_string(v)); }
void FakeSeqCore::SetTimeKeepingThird(DWORD v) { log->Add("set3 " + std::to_string(v)); }
void FakeSeqCore::StopEngine(DWORD v) { log->Add("StopEngine " + std::to_string(v)); }
void FakeSeqCore::Shutdown() { log->Add("Shutdown"); }
CInputQueue* FakeSeqCore::GetInputQueue() { return inputQueue; }
LONG FakeSeqCore::GetStateValue() { return state; }

// The constructing thread becomes the owner whose sleep Body waits for, so construct this on the
// thread that will stop the engine threads.
FakeEngineParts::FakeEngineParts(FakeCallLog* log) : log(log), owner(talvotest::CurrentThreadId()) {}
void FakeEngineParts::ShutdownAudioConfig() { log->Add("ShutdownAudioConfig"); }
void FakeEngineParts::FreeSysxBanks() { log->Add("FreeSysxBanks"); }
void FakeEngineParts::FreeMidiDeviceCollections() { log->Add("FreeMidiDeviceCollections"); }
void FakeEngineParts::FreeTransport() { log->Add("FreeTransport"); }
void FakeEngineParts::CloseMidiOutDevices() { log->Add("CloseMidiOutDevices"); }
void FakeEngineParts::DeleteMidiOutDevices() { log->Add("DeleteMidiOutDevices"); }
void FakeEngineParts::FreeInstrumentDefinitions() { log->Add("FreeInstrumentDefinitions"); }
CRefTimeSource* FakeEngineParts::GetRefTimeSource() { return refTime; }
// Logs only whether a source was given, not which one.
void FakeEngineParts::SetAudioRefTimeSource(CRefTimeSource* s) { log->Add(s ? "RefTime set" : "RefTime null"); }
void FakeEngineParts::SetupTimerHost() { log->Add("SetupTimerHost"); }
void FakeEngineParts::ReleaseTimerHost() { log->Add("ReleaseTimerHost"); }
DWORD FakeEngineParts::RunPlayThread(CSeqEngineThread* t) { return Body(t, &playEnded); }
DWORD FakeEngineParts::RunInputThread(CSeqEngineThread* t) { return Body(t, &inputEnded); }
// Unchecked index: kind must be 0 to 3.
CTimerManager* FakeEngineParts::GetTimerManagerOfKind(int kind) { return managers[kind]; }
void FakeEngineParts::StopAllTimers() { log->Add("StopAllTimers"); }
void FakeEngineParts::StopTimerManager(CTimerManager*) { log->Add("StopTimerManager"); }
void FakeEngineParts::ClearAudioClockHook() { log->Add("ClearAudioClockHook"); }
DWORD FakeEngineParts::GetActiveTimerCount() { return 1234; }
SHORT FakeEngineParts::GetActiveTimerState() { return 7; }
void* FakeEngineParts::GetInputDispatcher() { return this; }

HRESULT FakeEngineParts::QueryAudioLatency(LONG* ms) {
    // Without a configuration the caller's value stays untouched.
    if (!haveConfig) return E_FAIL;
    *ms = latency;
    // The latency is already written here, even when the result set by the test is a failure.
    return queryResult;
}

// The flag is tested again after each wake, since the wake event alone doesn't mean the end was
// requested.
DWORD FakeEngineParts::Body(CSeqEngineThread* t, std::atomic<bool>* ended) {
    while (!t->EndRequested()) WaitForSingleObject(t->GetWakeEvent(), INFINITE);
    // The end comes only once the thread that asked for it waits: a stop that did not join this
    // thread would return while 'ended' is still false.
    talvotest::WaitUntil([&] { return talvotest::ThreadAsleep(owner); });
    ended->store(true);
    return 0;
}

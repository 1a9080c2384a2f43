// Test doubles of the sequencer core and its host: each method answers as an object that cannot
// do it (MMSYSERR_NOTSUPPORTED, FALSE, 0, null, nothing done). A test derives from them and
// overrides what it observes; the interfaces themselves carry no bodies.
#pragma once

#include "seqengine/SeqCore.h"

// Every method of ISeqHost with the answer of an object that cannot do it.
struct NullSeqHost : ISeqHost {
    void DeliverThru(DWORD message, UINT device) override {}
    LONG TickForFrame(LONG frame) override { return 0; }
    LONG FrameForTick(LONG tick, LONG* frame) override { return -1; }
    LONG MetronomeCountAt(LONG tick) override { return 0; }
};

// Every method of ISeqCore with the answer of an object that cannot do it.
struct NullSeqCore : ISeqCore {
    BOOL Initialize(ISeqHost* host, HANDLE pumpEvent, HANDLE inputEvent) override { return FALSE; }
    void SetResyncObject(IUnknown* object) override {}
    void SetResyncTarget(ISeqResync* target) override {}
    void SetIgnoreInputTimeStamps(BOOL ignore) override {}
    MMRESULT OpenMidiOut(HMIDIOUT* out, UINT device) override { return kCoreNotSupported; }
    MMRESULT CloseMidiOut(HMIDIOUT out) override { return kCoreNotSupported; }
    MMRESULT SendShortMsg(HMIDIOUT out, DWORD message) override { return kCoreNotSupported; }
    MMRESULT ResetMidiOut(HMIDIOUT out) override { return kCoreNotSupported; }
    MMRESULT SendShortMsgData1(HMIDIOUT out, DWORD message, BYTE data1) override { return kCoreNotSupported; }
    MMRESULT SendShortMsgData12(HMIDIOUT out, DWORD message, BYTE data1, BYTE data2) override {
        return kCoreNotSupported;
    }
    MMRESULT PrepareOutHeader(HMIDIOUT out, MIDIHDR* header, UINT size) override { return kCoreNotSupported; }
    MMRESULT UnprepareOutHeader(HMIDIOUT out, MIDIHDR* header, UINT size) override { return kCoreNotSupported; }
    MMRESULT SendLongMsg(HMIDIOUT out, MIDIHDR* header, UINT size) override { return kCoreNotSupported; }
    MMRESULT GetMidiOutId(HMIDIOUT out, UINT* id) override { return kCoreNotSupported; }
    MMRESULT GetMidiInId(HMIDIIN in, UINT* id) override { return kCoreNotSupported; }
    MMRESULT CachePatches(HMIDIOUT out, UINT bank, WORD* patches, UINT flags) override { return kCoreNotSupported; }
    MMRESULT CacheDrumPatches(HMIDIOUT out, UINT patch, WORD* keys, UINT flags) override { return kCoreNotSupported; }
    MMRESULT OpenMidiIn(HMIDIIN* in, UINT device) override { return kCoreNotSupported; }
    MMRESULT CloseMidiIn(HMIDIIN in) override { return kCoreNotSupported; }
    MMRESULT StartMidiIn(HMIDIIN in) override { return kCoreNotSupported; }
    MMRESULT StopMidiIn(HMIDIIN in) override { return kCoreNotSupported; }
    void SetTrackMuteBits(WORD trackId, BYTE value, BYTE mask) override {}
    // A stand-in has no lock to wait for: the play thread's change is made at once.
    void PostTrackMuteBits(WORD trackId, BYTE value, BYTE mask) override { SetTrackMuteBits(trackId, value, mask); }
    void SetTrackKeyOffset(WORD trackId, int value) override {}
    void SetTrackKeyOffsetB(WORD trackId, int value) override {}
    void SetTrackVelocityOffset(WORD trackId, int value) override {}
    void SetTrackVelocityOffsetB(WORD trackId, int value) override {}
    BOOL SendLongMsgSync(HMIDIOUT out, const BYTE* data, DWORD size) override { return FALSE; }
    void AddSysxEchoTarget(HMIDIOUT out) override {}
    void RemoveSysxEchoTarget(HMIDIOUT out) override {}
    void ClearSysxEchoTargets() override {}
    BOOL AllocSysxInputRing(int buffers) override { return FALSE; }
    int AddSysxInputBuffers(int count, HMIDIIN in, DWORD size) override { return 0; }
    void ResetSysxInput(HMIDIIN in) override {}
    void FreeSysxInputRing() override {}
    BOOL AllocLongMsgPool(int ports, int headersPerPort) override { return FALSE; }
    int AddLongMsgBuffers(int count, HMIDIOUT out, DWORD size) override { return 0; }
    void FreeLongMsgPool() override {}
    BOOL ReadSysxInput(BYTE* buffer, DWORD capacity, DWORD* length, BOOL requeue, HMIDIIN* from) override {
        if (length) *length = 0;
        return FALSE;
    }
    BOOL IsSysxInputEmpty() override { return TRUE; }
    BOOL SelectSyncMode(int mode, const SeqSyncRecord& record) override { return FALSE; }
    BOOL PrepareStart(LONG tick) override { return FALSE; }
    BOOL BeginPlay(LONG tick) override { return FALSE; }
    BOOL StopPlay() override { return FALSE; }
    BOOL IsPlaybackDrained() override { return FALSE; }
    BOOL AdvanceNow() override { return FALSE; }
    void SetTempo(DWORD hundredthsBpm) override {}
    void SetPulsesPerQuarter(DWORD pulses) override {}
    void SetRate(DWORD rate64) override {}
    DWORD GetTimerPosition() override { return 0; }
    DWORD GetTimerIncrement() override { return 0; }
    DWORD GetPulsesPerQuarter() override { return 0; }
    void PauseTimerPulses() override {}
    void FollowExternalTime(DWORD position) override {}
    void SetTimerPosition(DWORD position) override {}
    void ShiftTimerPosition(DWORD position) override {}
    void ResetTimerPosition(DWORD position) override {}
    void ResumeTimerPulses() override {}
    int ConfigureSyncOutputs(BOOL clockOn, BOOL alwaysStart, int clockPorts,
                             const HMIDIOUT* clockOutputs, BOOL timeCodeOn,
                             int timeCodePorts, const HMIDIOUT* timeCodeOutputs) override { return 0; }
    void SetRecordFilter(DWORD mask) override {}
    void SetLoop(BOOL on, LONG startTick, LONG endTick) override {}
    int ReshapeQueuedBlocks(BOOL, LONG, LONG) override { return 0; }
    void EndQueuedBlockEdit() override {}
    void SetTransportHold(BOOL hold) override {}
    BOOL GetTransportHold() override { return FALSE; }
    void SetStartOffset(DWORD position) override {}
    void SetCountIn(LONG ticks) override {}
    LONG GetCountIn() override { return 0; }
    void SetSpareWord(DWORD value) override {}
    void SetLogWhileStopped(BOOL on) override {}
    void EnableResync(BOOL on) override {}
    BOOL GetPendingLocate(LONG* tick) override { return FALSE; }
    void Ready() override {}
    BOOL StartReceived() override { return FALSE; }
    BOOL StopReceived() override { return FALSE; }
    DWORD GetFrameCount() override { return 0; }
    void SetSyncNotify(HWND window, UINT message) override {}
    void ClearSyncNotify() override {}
    SeqPlayBuffer* GetPlayBuffer(int index) override { return nullptr; }
    void SelectPlayBuffer(int index) override {}
    void SetBlocksRefilled(BOOL on) override {}
    BOOL IsEndReached() override { return FALSE; }
    LONG GetCurrentTick() override { return 0; }
    const SeqInputLogEntry* GetInputLog() override { return nullptr; }
    DWORD GetInputDropped() override { return 0; }
    DWORD GetInputLogWriteIndex() override { return 0; }
    void ConfigureMetronome(LONG startCount, const SeqMetronomeSettings& settings) override {}
    void StopMetronome() override {}
    void SetMetronomeCount(LONG count) override {}
    void SetMetronomeClocksPerBeat(LONG clocks) override {}
    void SetMetronomeBeatsPerMeasure(LONG beats) override {}
    void SetInputFlags(HMIDIIN in, DWORD flags) override {}
    DWORD GetInputFlags(HMIDIIN in) override { return 0; }
    DWORD ClearInputFlags() override { return 0; }
    void SetShiftKey(HWND window, UINT message, int trigger) override {}
    DWORD ClearShiftKey() override { return 0; }
    BOOL GetCapturedInput(BYTE* key, BYTE* velocity) override { return FALSE; }
    void ScheduleShortMsgs(int count, const SeqDelayedMsg* records) override {}
    void SetTrackNoteFilter(WORD trackId, BOOL add, int channel, int key) override {}
    void SetTrackKeyPressureFilter(WORD trackId, BOOL add, int channel, int key) override {}
    void SetTrackControllerFilter(WORD trackId, BOOL add, int channel, int controller) override {}
    void SetTrackRpnFilter(WORD trackId, BOOL add, int channel, int parameter) override {}
    void SetTrackNrpnFilter(WORD trackId, BOOL add, int channel, int parameter) override {}
    void SetTrackWheelFilter(WORD trackId, BOOL add, int channel) override {}
    void SetTrackChannelPressureFilter(WORD trackId, BOOL add, int channel) override {}
};

// A core with nothing to keep time for: the time-keeping, activity and state questions answer 0
// or null and the engine calls do nothing; everything else as NullSeqCore.
struct IdleSeqCore : NullSeqCore {
    ITimerCore* GetTimerFace() override { return nullptr; }
    WORD GetMidiActivity(DWORD) override { return 0; }
    DWORD GetTimeKeepingFirst() override { return 0; }
    DWORD GetTimeKeepingSecond() override { return 0; }
    DWORD GetTimeKeepingThird() override { return 0; }
    DWORD GetClock() override { return 0; }
    void SetTimeKeepingFirst(DWORD) override {}
    void SetTimeKeepingSecond(DWORD) override {}
    void SetTimeKeepingThird(DWORD) override {}
    void StopEngine(DWORD) override {}
    void Shutdown() override {}
    CInputQueue* GetInputQueue() override { return nullptr; }
    LONG GetStateValue() override { return 0; }
};

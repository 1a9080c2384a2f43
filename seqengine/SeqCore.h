// The sequencer core: its face, reached by the engine's glue and devices, and what makes it.
#pragma once

#include <atomic>

#include "model/engine/SeqTrackFilters.h"
#include "platform/win/Types.h"

class CInputQueue;
struct ISeqHost;
struct ITimerCore;
struct IUnknown;
struct HMIDIOUT__;
struct HMIDIIN__;
typedef HMIDIOUT__* HMIDIOUT;
typedef HMIDIIN__* HMIDIIN;
typedef UINT MMRESULT;
struct HWND__;
typedef HWND__* HWND;
struct midihdr_tag;
typedef midihdr_tag MIDIHDR;

// Frame rate and start of incoming or outgoing time code.
struct SeqSyncRecord {
    LONG frameRate100 = 3000;   // 2400, 2500, 2997, 3000
    LONG framesPerSecond = 30;
    BOOL dropFrame = FALSE;
    LONG startFrame = 0;        // frame count of song time 0
    BYTE rateBits = 0x60;       // as in the hours byte: 0x00, 0x20, 0x40, 0x60
};

// Entry kinds in the top four bits of the second word.
enum : DWORD {
    kPlayShortMsg = 0x1,
    kPlayRpn = 0x2,
    kPlayNrpn = 0x3,
    kPlayTempo = 0x4,
    kPlayMeter = 0x5,
    kPlayMute = 0x7,
    kPlayKeyOffset = 0x8,
    kPlayVelocityOffset = 0x9,
};
inline DWORD SeqPlayKindMsg(DWORD kind, DWORD low24) { return (kind << 28) | (low24 & 0xFFFFFF); }

struct SeqPlayEntry {
    DWORD tick;
    DWORD kindMsg;
    HMIDIOUT out;
    DWORD duration;  // ticks for notes, parameter number for kinds 2 and 3
    WORD trackId;
};

// Filled by the pump thread, played by the timer thread. The pump writes the entries, then
// the write index (release); it writes the ticks and the wrap word, then 'filled' (release).
// The timer reads them behind acquiring loads, and hands a played buffer back through 'filled'.
struct SeqPlayBuffer {
    static constexpr int kEntries = 3584;
    LONG startTick = 0;
    LONG endTick = 0;
    WORD word1 = 0;
    WORD wrap = 0;
    WORD word2 = 0;
    std::atomic<WORD> filled{0};
    std::atomic<WORD> readIndex{0};
    std::atomic<WORD> writeIndex{0};
    SeqPlayEntry entries[kEntries] = {};
};

struct SeqInputLogEntry {
    static constexpr DWORD kLoopWrap = 0x10000000;
    static constexpr DWORD kSysx = 0x20000000;
    LONG tick;
    DWORD message;
    DWORD device;
};

struct SeqMetronomeSettings {
    DWORD unused = 0;
    BOOL speaker = TRUE;
    BOOL midi = FALSE;
    DWORD channel = 9;
    DWORD accentNote = 36;
    DWORD normalNote = 38;
    DWORD accentVelocity = 127;
    DWORD normalVelocity = 100;
    DWORD noteOffClock = 6;   // MIDI clocks (40 ticks) after the beat
    LONG restartCount = 0;    // the counter after a loop wrap
    HMIDIOUT out = nullptr;
};

struct SeqDelayedMsg {
    LONG remaining;  // milliseconds
    DWORD kindMsg;   // kind 0x1 is sent, others only wait
    HMIDIOUT out;
    DWORD word;
    WORD shortWord;
};

// What the core asks of the system.
struct ISeqHost {
    virtual ~ISeqHost() = default;
    // A channel message of an input that goes through to the outputs.
    virtual void DeliverThru(DWORD message, UINT device) = 0;
    // The tick of a time code frame count (the core rounds it up to 240 ticks).
    virtual LONG TickForFrame(LONG frame) = 0;
    // The frame count at or after a tick and the milliseconds until it; negative for none.
    virtual LONG FrameForTick(LONG tick, LONG* frame) = 0;
    virtual LONG MetronomeCountAt(LONG tick) = 0;
};
// The resynchronisation object's face: told of each relocation and of each start of rolling.
struct ISeqResync {
    virtual ~ISeqResync() = default;
    virtual void Relocated(LONG count) = 0;
    virtual void Resync() = 0;
};

struct ISeqCore : ISeqTrackFilters {
    virtual ~ISeqCore() = default;

    // Bit 0 when the first recorded activity stamp lies at most milliseconds before timeGetTime,
    // bit 1 for the second.
    virtual WORD GetMidiActivity(DWORD milliseconds) = 0;
    // Three consecutive time-keeping values of the core and its clock object.
    virtual DWORD GetTimeKeepingFirst() = 0;
    virtual DWORD GetTimeKeepingSecond() = 0;
    virtual DWORD GetTimeKeepingThird() = 0;
    virtual DWORD GetClock() = 0;
    virtual void SetTimeKeepingFirst(DWORD value) = 0;
    virtual void SetTimeKeepingSecond(DWORD value) = 0;
    virtual void SetTimeKeepingThird(DWORD value) = 0;
    // Stores a word of the core; the shutdown passes 0.
    virtual void StopEngine(DWORD value) = 0;
    // The core's own shutdown, called last.
    virtual void Shutdown() = 0;
    // The core's input queue, null when it has none.
    virtual CInputQueue* GetInputQueue() = 0;
    virtual LONG GetStateValue() = 0;

    // ---- Start-up, MIDI devices and system-exclusive echo --------------------------------
    // The WinMM wrappers answer MMSYSERR_NOTSUPPORTED where the core cannot do the call.
    virtual BOOL Initialize(ISeqHost* host, HANDLE pumpEvent, HANDLE inputEvent) = 0;
    virtual void SetResyncObject(IUnknown* object) = 0;
    // The face through which the core tells that object of relocations and of rolling starts.
    virtual void SetResyncTarget(ISeqResync* target) = 0;
    virtual void SetIgnoreInputTimeStamps(BOOL ignore) = 0;
    virtual MMRESULT OpenMidiOut(HMIDIOUT* out, UINT device) = 0;
    virtual MMRESULT CloseMidiOut(HMIDIOUT out) = 0;
    virtual MMRESULT SendShortMsg(HMIDIOUT out, DWORD message) = 0;
    virtual MMRESULT ResetMidiOut(HMIDIOUT out) = 0;
    // The first data byte, or both, replaced.
    virtual MMRESULT SendShortMsgData1(HMIDIOUT out, DWORD message, BYTE data1) = 0;
    virtual MMRESULT SendShortMsgData12(HMIDIOUT out, DWORD message, BYTE data1, BYTE data2) = 0;
    // Headers of the caller's long messages; the size argument is not used (the platform's is).
    virtual MMRESULT PrepareOutHeader(HMIDIOUT out, MIDIHDR* header, UINT size) = 0;
    virtual MMRESULT UnprepareOutHeader(HMIDIOUT out, MIDIHDR* header, UINT size) = 0;
    virtual MMRESULT SendLongMsg(HMIDIOUT out, MIDIHDR* header, UINT size) = 0;
    virtual MMRESULT GetMidiOutId(HMIDIOUT out, UINT* id) = 0;
    virtual MMRESULT GetMidiInId(HMIDIIN in, UINT* id) = 0;
    virtual MMRESULT CachePatches(HMIDIOUT out, UINT bank, WORD* patches, UINT flags) = 0;
    virtual MMRESULT CacheDrumPatches(HMIDIOUT out, UINT patch, WORD* keys, UINT flags) = 0;
    virtual MMRESULT OpenMidiIn(HMIDIIN* in, UINT device) = 0;
    virtual MMRESULT CloseMidiIn(HMIDIIN in) = 0;
    virtual MMRESULT StartMidiIn(HMIDIIN in) = 0;
    virtual MMRESULT StopMidiIn(HMIDIIN in) = 0;
    // Per-track play records (track ids below 2048).
    virtual void SetTrackMuteBits(WORD trackId, BYTE value, BYTE mask) = 0;
    // The same from the play thread, which must not wait for the state lock nor allocate: the
    // change is queued for the lock's next holder when another thread holds it, and a track without
    // a play record takes a spare one (the UI thread makes the records of a project's tracks
    // beforehand, with a SetTrackMuteBits that changes nothing).
    virtual void PostTrackMuteBits(WORD trackId, BYTE value, BYTE mask) = 0;
    virtual void SetTrackKeyOffset(WORD trackId, int value) = 0;
    virtual void SetTrackKeyOffsetB(WORD trackId, int value) = 0;
    virtual void SetTrackVelocityOffset(WORD trackId, int value) = 0;
    virtual void SetTrackVelocityOffsetB(WORD trackId, int value) = 0;
    // Sends a copy of the bytes and waits until the driver hands the buffer back.
    virtual BOOL SendLongMsgSync(HMIDIOUT out, const BYTE* data, DWORD size) = 0;
    virtual void AddSysxEchoTarget(HMIDIOUT out) = 0;
    virtual void RemoveSysxEchoTarget(HMIDIOUT out) = 0;
    virtual void ClearSysxEchoTargets() = 0;
    // System-exclusive input ring and the echo pool of output headers.
    virtual BOOL AllocSysxInputRing(int buffers) = 0;
    virtual int AddSysxInputBuffers(int count, HMIDIIN in, DWORD size) = 0;
    virtual void ResetSysxInput(HMIDIIN in) = 0;
    virtual void FreeSysxInputRing() = 0;
    virtual BOOL AllocLongMsgPool(int ports, int headersPerPort) = 0;
    virtual int AddLongMsgBuffers(int count, HMIDIOUT out, DWORD size) = 0;
    virtual void FreeLongMsgPool() = 0;
    // Copies the next filled system-exclusive input buffer (at most 'capacity' bytes; *from its
    // input) and puts the buffer back on its input with 'requeue', else frees it. Empty buffers
    // are recycled the same way and skipped. FALSE with *length 0 when none is waiting. Buffers
    // of all inputs come in the order they arrived. One reader at a time, taking no lock: the
    // input thread while the input side runs, the editing thread around its start and stop
    // (ResetSysxInput and FreeSysxInputRing read the same rings).
    virtual BOOL ReadSysxInput(BYTE* buffer, DWORD capacity, DWORD* length, BOOL requeue, HMIDIIN* from) = 0;
    virtual BOOL IsSysxInputEmpty() = 0;

    // ---- Transport, timer and sync modes ----------------------------------------------------
    // mode 0 internal, 1 MIDI clock, 2 MIDI time code, 3 audio; 0 on failure or another value.
    virtual BOOL SelectSyncMode(int mode, const SeqSyncRecord& record) = 0;
    virtual BOOL PrepareStart(LONG tick) = 0;
    virtual BOOL BeginPlay(LONG tick) = 0;
    virtual BOOL StopPlay() = 0;
    virtual BOOL IsPlaybackDrained() = 0;
    virtual BOOL AdvanceNow() = 0;
    virtual void SetTempo(DWORD hundredthsBpm) = 0;
    virtual void SetPulsesPerQuarter(DWORD pulses) = 0;
    virtual void SetRate(DWORD rate64) = 0;
    virtual DWORD GetTimerPosition() = 0;
    virtual DWORD GetTimerIncrement() = 0;
    virtual DWORD GetPulsesPerQuarter() = 0;
    virtual void PauseTimerPulses() = 0;
    virtual void FollowExternalTime(DWORD position) = 0;
    virtual void SetTimerPosition(DWORD position) = 0;
    virtual void ShiftTimerPosition(DWORD position) = 0;
    virtual void ResetTimerPosition(DWORD position) = 0;
    virtual void ResumeTimerPulses() = 0;
    // Returns the number of time code ports kept.
    virtual int ConfigureSyncOutputs(BOOL clockOn, BOOL alwaysStart, int clockPorts,
                                     const HMIDIOUT* clockOutputs, BOOL timeCodeOn,
                                     int timeCodePorts, const HMIDIOUT* timeCodeOutputs) = 0;
    virtual void SetRecordFilter(DWORD mask) = 0;
    virtual void SetLoop(BOOL on, LONG startTick, LONG endTick) = 0;
    // A loop edit while playing (rounded ticks, after SetLoop): the block the timer plays is cut
    // at a new loop end that falls inside it, or runs on past the old one it stopped at, and a
    // block queued behind it is emptied for the pump to fill again. Until EndQueuedBlockEdit the
    // timer waits at the played block's end for the new one rather than end the playback.
    // 0: nothing is to be filled again; 1: the queued block is to wrap to the loop start; 2: it
    // is to continue from the played block's new end, the pump seeking there.
    virtual int ReshapeQueuedBlocks(BOOL loopOn, LONG loopStart, LONG loopEnd) = 0;
    virtual void EndQueuedBlockEdit() = 0;
    virtual void SetTransportHold(BOOL hold) = 0;
    virtual BOOL GetTransportHold() = 0;
    virtual void SetStartOffset(DWORD position) = 0;
    // Ticks counted down while stopped (the count-in before a recording).
    virtual void SetCountIn(LONG ticks) = 0;
    virtual LONG GetCountIn() = 0;
    // A word the core keeps and never reads.
    virtual void SetSpareWord(DWORD value) = 0;
    virtual void SetLogWhileStopped(BOOL on) = 0;
    virtual void EnableResync(BOOL on) = 0;
    // The sync mode's pending locate (handed out once) and the host's readiness to roll.
    virtual BOOL GetPendingLocate(LONG* tick) = 0;
    virtual void Ready() = 0;
    virtual BOOL StartReceived() = 0;
    virtual BOOL StopReceived() = 0;
    virtual DWORD GetFrameCount() = 0;
    virtual void SetSyncNotify(HWND window, UINT message) = 0;
    virtual void ClearSyncNotify() = 0;
    // The two playback buffers the pump fills (index 0 or 1) and the selection of the current one.
    virtual SeqPlayBuffer* GetPlayBuffer(int index) = 0;
    virtual void SelectPlayBuffer(int index) = 0;
    // Whether a pump thread runs that refills the blocks the timer hands back. While one does, a
    // block the managers queued and that is not refilled in time is late, not the end of the
    // material; without one the blocks filled are all there is.
    virtual void SetBlocksRefilled(BOOL on) = 0;
    virtual BOOL IsEndReached() = 0;
    // The transport's position in whole ticks.
    virtual LONG GetCurrentTick() = 0;
    // The face the timer managers drive: play windows, timer clock, sync modes, halt handshake.
    virtual ITimerCore* GetTimerFace() = 0;
    // The input log the input thread reads behind the core's write index.
    virtual const SeqInputLogEntry* GetInputLog() = 0;
    // Messages dropped because the input queue was full between two timer passes.
    virtual DWORD GetInputDropped() = 0;
    virtual DWORD GetInputLogWriteIndex() = 0;

    // ---- Metronome -----------------------------------------------------------------------
    virtual void ConfigureMetronome(LONG startCount, const SeqMetronomeSettings& settings) = 0;
    virtual void StopMetronome() = 0;
    virtual void SetMetronomeCount(LONG count) = 0;
    virtual void SetMetronomeClocksPerBeat(LONG clocks) = 0;
    virtual void SetMetronomeBeatsPerMeasure(LONG beats) = 0;

    // ---- Input routing -------------------------------------------------------------------
    // Per input device: bit n keeps channel n from the thru path and logs it while stopped;
    // bit 16 logs system-exclusive input always.
    virtual void SetInputFlags(HMIDIIN in, DWORD flags) = 0;
    virtual DWORD GetInputFlags(HMIDIIN in) = 0;
    virtual DWORD ClearInputFlags() = 0;
    // MIDI shift key: trigger 0..127 a note, 128 + n controller n. Notes played while it is held
    // are posted to the window (key as first parameter) instead of going on.
    virtual void SetShiftKey(HWND window, UINT message, int trigger) = 0;
    virtual DWORD ClearShiftKey() = 0;
    virtual BOOL GetCapturedInput(BYTE* key, BYTE* velocity) = 0;
    // Short messages sent after a delay: records of {ms, kind and message, output, word, word}.
    virtual void ScheduleShortMsgs(int count, const SeqDelayedMsg* records) = 0;

    // The track play records' filters come from ISeqTrackFilters.

protected:
    static constexpr MMRESULT kCoreNotSupported = 8;  // MMSYSERR_NOTSUPPORTED
};

// The process's one core (static storage; lives until exit).
ISeqCore* GetTheSeqCore();
// A separate core (delete it when done): tests want a fresh one each.
ISeqCore* CreateSeqCore();

// The sequencer core as the data model reaches it: one process-wide object made by the engine
// start routine. Only the operations the model calls are listed here.
#pragma once

#include "platform/win/Types.h"

class CInputQueue;
struct ISeqHost;
struct IUnknown;
struct HMIDIOUT__;
struct HMIDIIN__;
typedef HMIDIOUT__* HMIDIOUT;
typedef HMIDIIN__* HMIDIIN;
typedef UINT MMRESULT;

struct ISeqCore {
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
    // Until the core implements them these answer as a core without devices would: the WinMM
    // wrappers MMSYSERR_NOTSUPPORTED, the BOOL operations FALSE.
    virtual BOOL Initialize(ISeqHost* host, HANDLE pumpEvent, HANDLE inputEvent) { return FALSE; }
    virtual void SetResyncObject(IUnknown* object) {}
    virtual void SetIgnoreInputTimeStamps(BOOL ignore) {}
    virtual MMRESULT OpenMidiOut(HMIDIOUT* out, UINT device) { return kCoreNotSupported; }
    virtual MMRESULT CloseMidiOut(HMIDIOUT out) { return kCoreNotSupported; }
    virtual MMRESULT SendShortMsg(HMIDIOUT out, DWORD message) { return kCoreNotSupported; }
    virtual MMRESULT ResetMidiOut(HMIDIOUT out) { return kCoreNotSupported; }
    virtual MMRESULT CachePatches(HMIDIOUT out, UINT bank, WORD* patches, UINT flags) { return kCoreNotSupported; }
    virtual MMRESULT CacheDrumPatches(HMIDIOUT out, UINT patch, WORD* keys, UINT flags) { return kCoreNotSupported; }
    virtual MMRESULT OpenMidiIn(HMIDIIN* in, UINT device) { return kCoreNotSupported; }
    virtual MMRESULT CloseMidiIn(HMIDIIN in) { return kCoreNotSupported; }
    virtual MMRESULT StartMidiIn(HMIDIIN in) { return kCoreNotSupported; }
    virtual MMRESULT StopMidiIn(HMIDIIN in) { return kCoreNotSupported; }
    // Per-track play records (track ids below 2048).
    virtual void SetTrackMuteBits(WORD trackId, BYTE value, BYTE mask) {}
    virtual void SetTrackKeyOffset(WORD trackId, int value) {}
    virtual void SetTrackKeyOffsetB(WORD trackId, int value) {}
    virtual void SetTrackVelocityOffset(WORD trackId, int value) {}
    virtual void SetTrackVelocityOffsetB(WORD trackId, int value) {}
    // Sends a copy of the bytes and waits until the driver hands the buffer back.
    virtual BOOL SendLongMsgSync(HMIDIOUT out, const BYTE* data, DWORD size) { return FALSE; }
    virtual void AddSysxEchoTarget(HMIDIOUT out) {}
    virtual void RemoveSysxEchoTarget(HMIDIOUT out) {}
    virtual void ClearSysxEchoTargets() {}
    // System-exclusive input ring and the echo pool of output headers.
    virtual BOOL AllocSysxInputRing(int buffers) { return FALSE; }
    virtual int AddSysxInputBuffers(int count, HMIDIIN in, DWORD size) { return 0; }
    virtual void ResetSysxInput(HMIDIIN in) {}
    virtual void FreeSysxInputRing() {}
    virtual BOOL AllocLongMsgPool(int ports, int headersPerPort) { return FALSE; }
    virtual int AddLongMsgBuffers(int count, HMIDIOUT out, DWORD size) { return 0; }
    virtual void FreeLongMsgPool() {}

protected:
    static constexpr MMRESULT kCoreNotSupported = 8;  // MMSYSERR_NOTSUPPORTED
};

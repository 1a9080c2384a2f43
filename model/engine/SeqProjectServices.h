// What a project asks of the sequencer engine for whole-project work: the instruments of its
// ports (under the output-device list lock), the opened hardware MIDI outputs' activity and patch
// caches, the sending of its system-exclusive banks, the metronome's settings and the MIDI input
// the engine captured for the property editors (GetCapturedMidiInput). A project reaches it through
// its services (seqProject); the absent one has no instruments, sends nothing and has no output.
// The count of opened hardware outputs is the transport services' GetMidiOutDevCount; hardware
// output n is port n.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSeq;
class CSysxBank;
struct IInstrument;

// The metronome as the project's services read it.
struct SeqMetronomeInfo {
    BOOL on = FALSE;
    LONG port = 0;
    LONG channel = 9;  // 9 is channel 10
    BYTE notes[2] = {0, 0};
    BOOL audioClick = FALSE;
};

// The modes of the WinMM patch caches.
inline constexpr UINT kMidiCacheBestFit = 2;
inline constexpr UINT kMidiCacheQuery = 3;
inline constexpr UINT kMidiUncache = 4;

struct ISeqProjectServices {
    // ---- Output devices and instruments -------------------------------------------------------
    virtual void LockOutputDevices() = 0;
    virtual void UnlockOutputDevices() = 0;
    // The instrument of the soft-synth output device behind a synth-rack port for a channel; null
    // when that device is not a soft-synth device.
    virtual IInstrument* GetSynthPortInstrument(CSeq* project, LONG port, LONG channel) = 0;
    // The instrument that the instrument definitions assign to a port and channel.
    virtual IInstrument* GetDefinedInstrument(LONG port, LONG channel) = 0;
    // The name that the defined instrument for a bank and patch on a port gives a note; FALSE
    // when there is no such instrument or it does not name the note.
    virtual BOOL GetDefinedNoteName(LONG port, LONG bank, LONG patch, LONG note, CString* name) = 0;

    // ---- Opened hardware MIDI outputs -----------------------------------------------------------
    virtual BOOL IsMidiOutActive(LONG index) = 0;
    // midiOutCachePatches and midiOutCacheDrumPatches over 128 channel masks; FALSE when the
    // device refuses.
    virtual BOOL CacheMidiOutPatches(LONG index, UINT bank, WORD* table, UINT mode) = 0;
    virtual BOOL CacheMidiOutDrumPatches(LONG index, UINT patch, WORD* table, UINT mode) = 0;

    // ---- Banks, metronome, captured input ---------------------------------------------------------
    virtual BOOL IsSysxBankAutoSend(CSysxBank* bank) = 0;
    // The bank to its own port, without progress; a SYSX_SEND_ result.
    virtual LONG SendSysxBank(CSysxBank* bank) = 0;
    virtual void GetMetronome(CSeq* project, SeqMetronomeInfo* out) = 0;
    // The last captured MIDI input pair, which is cleared; FALSE when nothing was captured.
    // Either out may be null.
    virtual BOOL GetCapturedMidiInput(BYTE* first, BYTE* second) = 0;

protected:
    ~ISeqProjectServices() = default;
};


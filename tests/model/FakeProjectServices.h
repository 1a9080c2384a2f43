// Test stand-ins for the engine services a whole project asks: a quiet transport that only counts
// inputs and hardware outputs, and the sequencer engine's project services (instruments, banks,
// the hardware outputs' patch caches, the metronome, the captured MIDI input), logging each call.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/SeqHosts.h"
#include "seqengine/SeqProjectServices.h"

// The engine side with audio inputs and opened hardware outputs; nothing else is asked.
struct QuietTransport : ISeqTransportServices {
    LONG audioInputs = 0;
    LONG midiOuts = 0;
    BOOL IsRecording() override;
    void GetTopologyState(CSeq*, BOOL* b, BOOL* l) override;
    void OnGraphUpdateBegin(CSeq*) override;
    void ResetPlaybackCursors() override;
    void SetDocumentPosition(CSeq*, LONGLONG, LONGLONG) override;
    void SetDocumentFrom(CSeq*, LONGLONG) override;
    void SetDocumentThru(CSeq*, LONGLONG) override;
    LONG GetSampleRate(CSeq*) override;
    LONG GetFramesPerFoot(CSeq*) override;
    BOOL RestartEngine(CSeq*, LONGLONG, BOOL) override;
    BOOL IsEngineRunning() override;
    void RebuildGraph(CSeq*, const std::set<LONG>&) override;
    LONG GetAudioInputCount(CSeq*) override;
    LONG GetMidiOutDevCount() override;
    BOOL IsRenderStreaming() override { return FALSE; }
};

// Instruments are tagged addresses: 0x1000 + 16 * port + channel for the definitions, 0x8000 + the
// same for a soft synth's. A cache call is logged as "<kind> <device> <bank or patch> <mode>" and
// its table kept by device and kind.
struct FakeProjectServices : ISeqProjectServices {
    std::vector<std::string> log;
    std::set<LONG> activeOutputs;
    std::set<LONG> noSynthDevice;  // synth-rack ports whose device is not a soft synth
    std::set<CSysxBank*> autoSend;
    std::vector<CSysxBank*> sent;
    std::map<std::pair<LONG, LONG>, CString> noteNames;  // by (patch, note), for any port and bank
    std::map<std::pair<LONG, std::string>, std::vector<WORD>> tables;
    std::string failing;  // a cache kind and mode ("patches 2") that fails
    SeqMetronomeInfo metronome;
    BOOL captured = FALSE;
    BYTE capturedPair[2] = {0, 0};

    static IInstrument* Tag(LONG base, LONG port, LONG channel);
    void LockOutputDevices() override;
    void UnlockOutputDevices() override;
    IInstrument* GetSynthPortInstrument(CSeq*, LONG port, LONG channel) override;
    IInstrument* GetDefinedInstrument(LONG port, LONG channel) override;
    BOOL GetDefinedNoteName(LONG, LONG, LONG patch, LONG note, CString* name) override;
    BOOL IsMidiOutActive(LONG index) override;
    BOOL CacheMidiOutPatches(LONG index, UINT bank, WORD* table, UINT mode) override;
    BOOL CacheMidiOutDrumPatches(LONG index, UINT patch, WORD* table, UINT mode) override;
    BOOL Cache(const std::string& kind, LONG index, UINT number, WORD* table, UINT mode);
    BOOL IsSysxBankAutoSend(CSysxBank* bank) override;
    LONG SendSysxBank(CSysxBank* bank) override;
    void GetMetronome(CSeq*, SeqMetronomeInfo* out) override;
    BOOL GetCapturedMidiInput(BYTE* first, BYTE* second) override;
};

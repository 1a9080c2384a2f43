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
    BOOL IsRecording() override { return FALSE; }
    void GetTopologyState(CSeq*, BOOL* b, BOOL* l) override { *b = *l = FALSE; }
    void OnGraphUpdateBegin(CSeq*) override {}
    void ResetPlaybackCursors() override {}
    void SetDocumentPosition(CSeq*, LONGLONG, LONGLONG) override {}
    void SetDocumentFrom(CSeq*, LONGLONG) override {}
    void SetDocumentThru(CSeq*, LONGLONG) override {}
    LONG GetSampleRate(CSeq*) override { return 0; }
    LONG GetFramesPerFoot(CSeq*) override { return 0; }
    BOOL RestartEngine(CSeq*, LONGLONG, BOOL) override { return FALSE; }
    BOOL IsEngineRunning() override { return TRUE; }
    void RebuildGraph(CSeq*, const std::set<LONG>&) override {}
    LONG GetAudioInputCount(CSeq*) override { return audioInputs; }
    LONG GetMidiOutDevCount() override { return midiOuts; }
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

    static CInstrument* Tag(LONG base, LONG port, LONG channel) {
        return reinterpret_cast<CInstrument*>(static_cast<uintptr_t>(base + 16 * port + channel));
    }
    void LockOutputDevices() override { log.push_back("lock"); }
    void UnlockOutputDevices() override { log.push_back("unlock"); }
    CInstrument* GetSynthPortInstrument(CSeq*, LONG port, LONG channel) override {
        log.push_back("synth instrument");
        return noSynthDevice.count(port) ? nullptr : Tag(0x8000, port, channel);
    }
    CInstrument* GetDefinedInstrument(LONG port, LONG channel) override {
        log.push_back("defined instrument");
        return Tag(0x1000, port, channel);
    }
    BOOL GetDefinedNoteName(LONG, LONG, LONG patch, LONG note, CString* name) override {
        auto it = noteNames.find({patch, note});
        if (it == noteNames.end()) return FALSE;
        *name = it->second;
        return TRUE;
    }
    BOOL IsMidiOutActive(LONG index) override { return activeOutputs.count(index) ? TRUE : FALSE; }
    BOOL CacheMidiOutPatches(LONG index, UINT bank, WORD* table, UINT mode) override {
        return Cache("patches", index, bank, table, mode);
    }
    BOOL CacheMidiOutDrumPatches(LONG index, UINT patch, WORD* table, UINT mode) override {
        return Cache("drums", index, patch, table, mode);
    }
    BOOL Cache(const std::string& kind, LONG index, UINT number, WORD* table, UINT mode) {
        log.push_back(kind + " " + std::to_string(index) + " " + std::to_string(number) + " " + std::to_string(mode));
        tables[{index, kind + " " + std::to_string(mode)}].assign(table, table + 128);
        return failing == kind + " " + std::to_string(mode) ? FALSE : TRUE;
    }
    BOOL IsSysxBankAutoSend(CSysxBank* bank) override { return autoSend.count(bank) ? TRUE : FALSE; }
    LONG SendSysxBank(CSysxBank* bank) override {
        sent.push_back(bank);
        return 0;
    }
    void GetMetronome(CSeq*, SeqMetronomeInfo* out) override { *out = metronome; }
    BOOL GetCapturedMidiInput(BYTE* first, BYTE* second) override {
        if (!captured) return FALSE;
        if (first) *first = capturedPair[0];
        if (second) *second = capturedPair[1];
        captured = FALSE;
        return TRUE;
    }
};

/*
 * Answers engine queries from fields a test fills in, and records requests for later checks. The
 * transport half does nothing beyond returning fixed values and two counts. The services half
 * looks up sets and maps, and its two patch-cache calls meet in one helper that logs, stores and
 * then decides on failure.
 */
#include "tests/model/FakeProjectServices.h"

BOOL QuietTransport::IsRecording() { return FALSE; }
void QuietTransport::GetTopologyState(CSeq*, BOOL* b, BOOL* l) { *b = *l = FALSE; }
void QuietTransport::OnGraphUpdateBegin(CSeq*) {}
void QuietTransport::ResetPlaybackCursors() {}
void QuietTransport::SetDocumentPosition(CSeq*, LONGLONG, LONGLONG) {}
void QuietTransport::SetDocumentFrom(CSeq*, LONGLONG) {}
void QuietTransport::SetDocumentThru(CSeq*, LONGLONG) {}
LONG QuietTransport::GetSampleRate(CSeq*) { return 0; }
LONG QuietTransport::GetFramesPerFoot(CSeq*) { return 0; }
BOOL QuietTransport::RestartEngine(CSeq*, LONGLONG, BOOL) { return FALSE; }
BOOL QuietTransport::IsEngineRunning() { return TRUE; }
void QuietTransport::RebuildGraph(CSeq*, const std::set<LONG>&) {}
LONG QuietTransport::GetAudioInputCount(CSeq*) { return audioInputs; }
LONG QuietTransport::GetMidiOutDevCount() { return midiOuts; }

IInstrument* FakeProjectServices::Tag(LONG base, LONG port, LONG channel) {
    // Builds a distinguishable value, not a real object, so it may be compared but never
    // dereferenced. Base 0x1000, port 2 and channel 5 give 0x1025; steps of 16 keep channels 0 to
    // 15 of neighbouring ports apart.
    return reinterpret_cast<IInstrument*>(static_cast<uintptr_t>(base + 16 * port + channel));
}

void FakeProjectServices::LockOutputDevices() { log.push_back("lock"); }
void FakeProjectServices::UnlockOutputDevices() { log.push_back("unlock"); }

IInstrument* FakeProjectServices::GetSynthPortInstrument(CSeq*, LONG port, LONG channel) {
    log.push_back("synth instrument");
    return noSynthDevice.count(port) ? nullptr : Tag(0x8000, port, channel);
}

IInstrument* FakeProjectServices::GetDefinedInstrument(LONG port, LONG channel) {
    log.push_back("defined instrument");
    return Tag(0x1000, port, channel);
}

BOOL FakeProjectServices::GetDefinedNoteName(LONG, LONG, LONG patch, LONG note, CString* name) {
    auto it = noteNames.find({patch, note});
    // name stays untouched when the pair is unknown.
    if (it == noteNames.end()) return FALSE;
    *name = it->second;
    return TRUE;
}

BOOL FakeProjectServices::IsMidiOutActive(LONG index) { return activeOutputs.count(index) ? TRUE : FALSE; }

BOOL FakeProjectServices::CacheMidiOutPatches(LONG index, UINT bank, WORD* table, UINT mode) {
    return Cache("patches", index, bank, table, mode);
}

BOOL FakeProjectServices::CacheMidiOutDrumPatches(LONG index, UINT patch, WORD* table, UINT mode) {
    return Cache("drums", index, patch, table, mode);
}

BOOL FakeProjectServices::Cache(const std::string& kind, LONG index, UINT number, WORD* table, UINT mode) {
    log.push_back(kind + " " + std::to_string(index) + " " + std::to_string(number) + " " + std::to_string(mode));
    // Reads 128 entries, so the table must hold that many. A later call with the same device, kind
    // and mode replaces the copy, whatever its bank or patch.
    tables[{index, kind + " " + std::to_string(mode)}].assign(table, table + 128);
    // Failure is decided last: a call matching failing, such as "drums 1", is still logged and its
    // table kept.
    return failing == kind + " " + std::to_string(mode) ? FALSE : TRUE;
}

BOOL FakeProjectServices::IsSysxBankAutoSend(CSysxBank* bank) { return autoSend.count(bank) ? TRUE : FALSE; }

LONG FakeProjectServices::SendSysxBank(CSysxBank* bank) {
    sent.push_back(bank);
    return 0;
}

void FakeProjectServices::GetMetronome(CSeq*, SeqMetronomeInfo* out) { *out = metronome; }

BOOL FakeProjectServices::GetCapturedMidiInput(BYTE* first, BYTE* second) {
    if (!captured) return FALSE;
    // Either pointer may be null when the caller wants just the other byte.
    if (first) *first = capturedPair[0];
    if (second) *second = capturedPair[1];
    // Delivers a captured pair once; the next call returns FALSE until a test sets captured again.
    captured = FALSE;
    return TRUE;
}

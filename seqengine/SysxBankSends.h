// The bank sends of an engine that has outputs: a bank event sent at once and a project's
// auto-send banks go out through the paced send, from the copy of its bytes and port the bank last
// published, on that port of its project's engine.
#pragma once

#include "model/engine/SeqProjectServices.h"
#include "seqengine/SeqProjectLink.h"

// A project link that sends a bank of the project by its number; every other answer is the wrapped
// link's (null: the absent one).
class CSysxBankProjectLink final : public CForwardingProjectLink {
public:
    explicit CSysxBankProjectLink(ISeqProjectLink* other) : CForwardingProjectLink(other) {}
    // FALSE when the project has no bank of that number or the bank did not go out whole.
    BOOL SendSysxBank(CSeq* project, int bank) override;
};

// The project services' bank answers (the bank's own flag, its own send); every other answer is
// the wrapped services'.
class CSysxBankSeqServices final : public ISeqProjectServices {
public:
    explicit CSysxBankSeqServices(ISeqProjectServices* rest) : m_rest(rest) {}
    void LockOutputDevices() override { m_rest->LockOutputDevices(); }
    void UnlockOutputDevices() override { m_rest->UnlockOutputDevices(); }
    IInstrument* GetSynthPortInstrument(CSeq* project, LONG port, LONG channel) override {
        return m_rest->GetSynthPortInstrument(project, port, channel);
    }
    IInstrument* GetDefinedInstrument(LONG port, LONG channel) override {
        return m_rest->GetDefinedInstrument(port, channel);
    }
    BOOL GetDefinedNoteName(LONG port, LONG bank, LONG patch, LONG note, CString* name) override {
        return m_rest->GetDefinedNoteName(port, bank, patch, note, name);
    }
    BOOL IsMidiOutActive(LONG index) override { return m_rest->IsMidiOutActive(index); }
    BOOL CacheMidiOutPatches(LONG index, UINT bank, WORD* table, UINT mode) override {
        return m_rest->CacheMidiOutPatches(index, bank, table, mode);
    }
    BOOL CacheMidiOutDrumPatches(LONG index, UINT patch, WORD* table, UINT mode) override {
        return m_rest->CacheMidiOutDrumPatches(index, patch, table, mode);
    }
    BOOL IsSysxBankAutoSend(CSysxBank* bank) override;
    LONG SendSysxBank(CSysxBank* bank) override;
    void GetMetronome(CSeq* project, SeqMetronomeInfo* out) override { m_rest->GetMetronome(project, out); }
    BOOL GetCapturedMidiInput(BYTE* first, BYTE* second) override { return m_rest->GetCapturedMidiInput(first, second); }

private:
    ISeqProjectServices* m_rest;
};

// The sequencer engine's project services as the program hands them to its projects: the
// instruments of the soft synths behind synth ports and those that the instrument definitions
// assign to the other ports answer the instrument lookups, and everything else goes to the
// services given (the engine's, or its absent stand-in).
#pragma once

#include "model/engine/SeqProjectServices.h"

class COpenMidiOutputs;
struct ISeqProjectLink;

class CInstrumentSeqServices final : public ISeqProjectServices {
public:
    // outputs and link: the engine's opened outputs and project link a project's synth ports are
    // found over (null: none open, the absent link). All three must outlive this object.
    CInstrumentSeqServices(ISeqProjectServices* rest, COpenMidiOutputs* outputs, ISeqProjectLink* link)
        : m_rest(rest), m_outputs(outputs), m_link(link) {}

    void LockOutputDevices() override { m_rest->LockOutputDevices(); }
    void UnlockOutputDevices() override { m_rest->UnlockOutputDevices(); }
    // The channel's instrument of the soft-synth device at the project's port; null when the port
    // has no such device (or it was made without instruments).
    IInstrument* GetSynthPortInstrument(CSeq* project, LONG port, LONG channel) override;
    // The assigned instrument, or "<default>"; null before the definitions are loaded.
    IInstrument* GetDefinedInstrument(LONG port, LONG channel) override;
    // Through the instrument of the port's drum channel (channel 10), whose note names a drum map
    // takes over.
    BOOL GetDefinedNoteName(LONG port, LONG bank, LONG patch, LONG note, CString* name) override;
    BOOL IsMidiOutActive(LONG index) override { return m_rest->IsMidiOutActive(index); }
    BOOL CacheMidiOutPatches(LONG index, UINT bank, WORD* table, UINT mode) override {
        return m_rest->CacheMidiOutPatches(index, bank, table, mode);
    }
    BOOL CacheMidiOutDrumPatches(LONG index, UINT patch, WORD* table, UINT mode) override {
        return m_rest->CacheMidiOutDrumPatches(index, patch, table, mode);
    }
    BOOL IsSysxBankAutoSend(CSysxBank* bank) override { return m_rest->IsSysxBankAutoSend(bank); }
    LONG SendSysxBank(CSysxBank* bank) override { return m_rest->SendSysxBank(bank); }
    void GetMetronome(CSeq* project, SeqMetronomeInfo* out) override { m_rest->GetMetronome(project, out); }
    BOOL GetCapturedMidiInput(BYTE* first, BYTE* second) override { return m_rest->GetCapturedMidiInput(first, second); }

private:
    ISeqProjectServices* m_rest;
    COpenMidiOutputs* m_outputs;
    ISeqProjectLink* m_link;
};

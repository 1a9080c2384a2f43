// The engine's project questions about synth ports, answered from the project's rack: one port
// per rack entry, after the hardware outputs. The count is the rack's published figure, read
// without a lock, so the pump and the interface thread number the ports alike while the rack is
// edited. The rack's inputs, which audio tracks take, are its synths' outputs in rack order
// (rack input k is synth output -2 - k). Every other question goes to the link it wraps.
#pragma once

#include "seqengine/SeqProjectLink.h"

class CSynthRack;

class CSynthRackProjectLink final : public CForwardingProjectLink {
public:
    // other: what answers the questions that are not about synth ports (null: the absent link).
    explicit CSynthRackProjectLink(ISeqProjectLink* other = nullptr) : CForwardingProjectLink(other) {}

    int GetSynthPortCount(CSeq* project) override;
    // The entry's port as the rack's last edit published it, held (never waited for: the pump asks).
    CMidiOutUse GetSynthPortDevice(CSeq* project, int index) override;
    std::u16string GetSynthPortName(CSeq* project, int index) override;
    int GetRackInputCount(CSeq* project) override;
    // Some track of the project (not archived) takes the input.
    BOOL IsRackInputInUse(CSeq* project, int index) override;
    std::u16string GetRackInputName(CSeq* project, int index) override;
};
